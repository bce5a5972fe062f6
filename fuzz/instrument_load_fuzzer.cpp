// Any bytes as an instrument file, loaded into the slot named by the first
// byte. Only exactly eleven bytes (ours) and an SBI instrument load: that
// slot, and only to the file's eleven values; a bank is refused without its
// list, and anything refused changes nothing.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "editors/instrument/instrument_file.h"
#include "editors/desk/desk.h"
#include "files/instrument_bank.h"
#include "fuzz/file_test_support.h"
#include "fuzz/song_snapshot.h"
#include "shell/song.h"
#include "app/startup.h"

namespace {

std::string filePath;

void fail(const char* what) {
    std::fprintf(stderr, "fuzz_instrument_load: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static desk::Desk* const editing = new desk::Desk;
    app::prepareDesk(*editing);
    const char* tmp = std::getenv("TMPDIR");
    filePath = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/fuzz_instrument_" +
               std::to_string(getpid()) + ".ins";
    std::atexit([] { unlink(filePath.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int32_t slot = data[0] % 36 - 2;  // -2..33: the bank slots and a few either side
    const filetest::Bytes file(data + 1, data + size);
    filetest::writeBytes(filePath, file);

    const bool bankSlot = slot >= 1 && slot < song::instrumentSlots;
    if (!bankSlot) fuzzsnapshot::take();
    std::array<tables::Instrument, song::instrumentSlots> bank{};
    for (int32_t n = 0; n < song::instrumentSlots; ++n) bank[n] = song::readInstrument(desk::doc(), n);

    const banks::FileKind kind = banks::classify(file);
    constexpr size_t sbiValuesAt = 36;
    const bool loads = kind == banks::FileKind::ourInstrument ||
                       (kind == banks::FileKind::sbi && file.size() >= sbiValuesAt + tables::instrumentByteCount);
    const bool ok = instreditor::loadInstrumentFile(filePath, slot).ok;
    if (ok != (bankSlot && loads)) fail("a file was refused or taken wrongly");
    if (!ok) {
        // A refused slot is checked against the whole song; for the others
        // the instruments are what a load could touch (the snapshot of the
        // whole song for every input would double the run).
        if (!bankSlot) fuzzsnapshot::expectUnchanged("a refused load changed the song");
        for (int32_t n = 0; n < song::instrumentSlots; ++n)
            if (song::readInstrument(desk::doc(), n) != bank[n]) fail("a refused file changed an instrument");
        return 0;
    }
    const size_t from = kind == banks::FileKind::sbi ? sbiValuesAt : 0;
    tables::Instrument expected{};
    for (size_t i = 0; i < expected.size(); ++i) expected[i] = file[from + i];
    if (song::readInstrument(desk::doc(), slot) != expected) fail("the slot does not hold the file's bytes");
    for (int32_t n = 0; n < song::instrumentSlots; ++n)
        if (n != slot && song::readInstrument(desk::doc(), n) != bank[n]) fail("the load changed another slot");
    return 0;
}
