// What undo costs per key and per step, side by side with a full copy of
// the song, and what writing a recovery copy costs.
//   history_bench [rounds]   (default 2000)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/startup.h"
#include "editors/desk/desk.h"
#include "editors/history/history.h"
#include "files/module_file.h"
#include "files/recovery.h"
#include "shell/song.h"

namespace {

using Clock = std::chrono::steady_clock;

// Nine busy tracks at each of 20 positions, as a full song would be.
void makeSong() {
    desk::doc().song.songLength.store(20);
    for (int32_t p = 0; p < 20; ++p)
        for (int32_t c = 0; c < 9; ++c) {
            const int32_t track = 1 + 9 * p + c;
            desk::doc().song.orderTable[song::orderIndex(c, p)].store(track);
            for (int32_t r = 0; r < 64; ++r) song::writeTrackRow(desk::doc().song, track, r, {(r + c) % 12, 3, 1 + c, r % 16, r});
        }
    for (int32_t slot = 1; slot <= song::lastInstrument; ++slot)
        song::writeInstrument(desk::doc(), slot, {slot, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    song::computeTrackBases(desk::doc());
    song::loadEditBuffer(desk::doc());
}

template <typename Work>
double medianMicros(int32_t rounds, Work work) {
    std::vector<double> times;
    times.reserve(rounds);
    for (int32_t i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        work(i);
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::nth_element(times.begin(), times.begin() + rounds / 2, times.end());
    return times[rounds / 2];
}

}  // namespace

int main(int argc, char** argv) {
    desk::Desk editing;
    desk::attach(editing);
    history::History& history = editing.history;
    const int32_t rounds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
    makeSong();
    history.clear();
    const history::Place here = history.currentPlace();

    // A full copy of the song per key, for comparison: what a snapshot design costs.
    std::vector<int32_t> copy(song::trackCount * song::trackSize + desk::doc().song.orderTable.size() + 1 + 31 * 11);
    const double fullCopy = medianMicros(rounds, [&](int32_t) {
        size_t n = 0;
        {
            std::lock_guard<std::mutex> lock(desk::doc().editBufferMutex);
            for (int32_t i = 0; i < song::trackCount * song::trackSize; ++i) copy[n++] = desk::doc().song.trackData[i].load();
        }
        for (const auto& v : desk::doc().song.orderTable) copy[n++] = v.load();
        copy[n++] = desk::doc().song.songLength.load();
        for (int32_t slot = 1; slot <= 31; ++slot)
            for (const auto& v : desk::doc().song.instrumentBank[slot]) copy[n++] = v.load();
    });
    const double unchangedKey = medianMicros(rounds, [&](int32_t) { history.recordStep(here); });
    const double typedKey = medianMicros(rounds, [&](int32_t i) {
        song::setSharedCell(desk::doc(), 0, i % 64, song::fieldNote, i % 12);
        song::setSharedCell(desk::doc(), 0, i % 64, song::fieldOctave, i % 8);
        song::setSharedCell(desk::doc(), 0, i % 64, song::fieldInstrument, 1 + i % 31);
        history.recordStep(here);
    });
    const size_t typedSteps = history.undoCount();
    const double bytesPerTypedStep = static_cast<double>(history.bytesUsed()) / static_cast<double>(typedSteps);
    const double undoTyped = medianMicros(std::min<int32_t>(rounds, static_cast<int32_t>(typedSteps)),
                                          [&](int32_t) { history.undo(); });

    // The largest step: every track value of a full song replaced.
    history.clear();
    for (int32_t t = 0; t < song::trackCount; ++t)
        for (int32_t r = 0; r < 64; ++r) song::writeTrackRow(desk::doc().song, t, r, {(t + r) % 12, 5, 2, 7, t & 255});
    song::loadEditBuffer(desk::doc());
    const auto bulkStart = Clock::now();
    history.recordStep(here);
    const double bulkRecord = std::chrono::duration<double, std::micro>(Clock::now() - bulkStart).count();
    const size_t bulkBytes = history.bytesUsed();
    const auto undoStart = Clock::now();
    history.undo();
    const double bulkUndo = std::chrono::duration<double, std::micro>(Clock::now() - undoStart).count();

    // A recovery copy of the full song: encoding on the main thread, then the safe write.
    char folderName[] = "/tmp/history-bench-XXXXXX";
    const std::string folder = mkdtemp(folderName) != nullptr ? folderName : "/tmp";
    const std::string path = recovery::copyPath(folder, "history_bench", getpid());
    std::vector<uint8_t> bytes;
    const int32_t writes = std::max(10, rounds / 100);
    const double encode = medianMicros(writes, [&](int32_t) { (void)files::encodeModule(desk::doc().song, bytes); });
    const double write = medianMicros(writes, [&](int32_t) { (void)recovery::writeCopy(path, bytes); });
    recovery::removeCopy(path);
    rmdir(folder.c_str());

    std::printf("history_bench, %d rounds, medians\n", rounds);
    std::printf("  full copy of the song (67,926 values)   %8.1f us\n", fullCopy);
    std::printf("  key that changed nothing (scan)         %8.1f us   (%.2fx the full copy)\n", unchangedKey,
                unchangedKey / fullCopy);
    std::printf("  key that typed a note (scan + step)     %8.1f us   (%.2fx the full copy)\n", typedKey,
                typedKey / fullCopy);
    std::printf("  undo of a typed note                    %8.1f us\n", undoTyped);
    std::printf("  memory of a typed-note step             %8.1f bytes (%zu steps kept of %d)\n", bytesPerTypedStep,
                typedSteps, rounds);
    std::printf("  whole-song step: record %.0f us, undo %.0f us, %zu bytes\n", bulkRecord, bulkUndo, bulkBytes);
    std::printf("  recovery copy (%zu bytes): encode %.1f us, safe write %.1f us\n", bytes.size(), encode, write);
    return 0;
}
