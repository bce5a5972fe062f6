// Any bytes as a module file. A rejected file must leave the song exactly as
// it was; an accepted one must leave every value in its range, its save must
// load again, and that load saved once more must give the same bytes (a save
// keeps only what the song uses, so the first save may drop some of a file).
// A recovery copy of an accepted song loads back as the very same song.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "files/module_file.h"
#include "editors/desk/desk.h"
#include "files/recovery.h"
#include "fuzz/song_snapshot.h"
#include "app/startup.h"

namespace {
void fail(const char* what) {
    std::fprintf(stderr, "fuzz_module_load: %s\n", what);
    std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static desk::Desk* const editing = new desk::Desk;
    app::prepareDesk(*editing);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    fuzzsnapshot::take();
    if (!files::loadModuleBytes(desk::doc().song, bytes).ok) {
        fuzzsnapshot::expectUnchanged("a rejected file changed the song");
        return 0;
    }
    fuzzsnapshot::expectValuesInRange();
    std::vector<uint8_t> copy;
    if (!recovery::encodeCopy(desk::doc().song, "/songs/fuzz.pis", copy).ok) fail("a loaded song has no recovery copy");
    if (recovery::songPathOfCopy(copy) != "/songs/fuzz.pis") fail("a recovery copy lost the song's name");
    fuzzsnapshot::take();
    if (!files::loadModuleBytes(desk::doc().song, copy).ok) fail("a recovery copy is rejected");
    fuzzsnapshot::expectUnchanged("a recovery copy lost part of the song");
    std::vector<uint8_t> saved, savedAgain;
    if (!files::encodeModule(desk::doc().song, saved).ok) fail("a loaded song cannot be saved");
    if (!files::loadModuleBytes(desk::doc().song, saved).ok) fail("a saved song is rejected");
    if (!files::encodeModule(desk::doc().song, savedAgain).ok) fail("a reloaded song cannot be saved");
    if (savedAgain != saved) fail("save, load and save again gave other bytes");
    return 0;
}
