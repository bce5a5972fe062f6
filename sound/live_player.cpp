// The live player: its thread wakes on the chip library's clock and places
// every write of a tick on that tick's frame.
#include <pthread.h>
#include <sched.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "fmport/chip.h"
#include "fmport/fmport.h"
#include "shell/song.h"
#include "sound/player.h"
#include "sound/voice.h"

namespace player {

namespace {

using Clock = std::chrono::steady_clock;
// Ticks lie on a grid of the chip's sample frames, the audio device's own
// clock: 960 frames a tick at 48 kHz and the default tempo, each tick as
// long as the tempo in force makes it. The thread wakes by the wall time the
// chip library maps each tick's frame to, and every write of the tick
// carries that frame, so the tempo is the device's and no tick moves when
// the thread wakes a little late.
constexpr int64_t defaultFramesPerTick = fmport::sampleRate / ticksPerSecond;
static_assert(defaultFramesPerTick * ticksPerSecond == fmport::sampleRate);
// A thread resumed further behind its grid than this starts a new grid
// rather than playing the missed ticks in a burst.
constexpr int64_t maxCatchUpFrames = 5 * defaultFramesPerTick;
// oplwritten's "no timed writer running".
constexpr int64_t noWriter = -1;
// oplsongend's "where a write made now sounds".
constexpr int64_t soundsNow = -1;

Clock::time_point deadlineOf(int64_t frame) {
    return Clock::time_point(std::chrono::nanoseconds(oplframens(frame)));
}

// A late tick is a late note: ask for real-time scheduling, and settle
// silently for the normal one where the system does not allow it.
void raisePriority() {
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO);
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0) {
        errno = 0;  // not allowed here: the normal priority will do
    }
}

// Runs the tick of nextTickFrame, its writes placed on its frame. Called
// with wakeMutex held; releases it meanwhile.
void runTick(Player& p, std::unique_lock<std::mutex>& lock) {
    const int64_t frame = p.thread.nextTickFrame;
    lock.unlock();
    playerTick(p, frame);
    // As long as the tempo the tick played at (a row tick may have changed it).
    const int64_t end = frame + p.thread.frameClock.next(p.doc.shared.tempo.load());
    oplwritten(end);
    lock.lock();
    p.thread.nextTickFrame = end;
}

void playerThread(Player& p) {
    raisePriority();
    LiveThread& t = p.thread;
    std::unique_lock<std::mutex> lock(t.wakeMutex);
    oplwritten(t.nextTickFrame);
    while (p.shared.stopRequested.load() == 0) {
        if (Clock::now() >= deadlineOf(t.nextTickFrame)) {
            // Advance by one tick, never to now: a late thread catches up
            // tick by tick and no tick is skipped.
            runTick(p, lock);
        } else {
            const int64_t wakeFrame = t.nextTickFrame + t.frameClock.ahead(quietTicksAhead(p));
            oplwritten(wakeFrame);  // the quiet ticks write nothing
            t.wakeUp.wait_until(lock, deadlineOf(wakeFrame), [&p] { return p.shared.stopRequested.load() == 1; });
        }
    }
    // Stopped or paused: the quiet ticks already due count as played, as
    // they would have been had the thread woken for each. A song that ended
    // by itself plays no tick after its last.
    if (!p.state.endedBySong)
        while (quietTicksAhead(p) > 0 && Clock::now() >= deadlineOf(t.nextTickFrame)) runTick(p, lock);
    oplwritten(noWriter);
    // Ended by itself (F00): after the tick that ended it, as a render ends.
    if (p.state.endedBySong) oplsongend(t.nextTickFrame);
}

void endThread(Player& p) {
    {
        std::lock_guard<std::mutex> lock(p.thread.wakeMutex);
        p.shared.stopRequested.store(1);
    }
    p.thread.wakeUp.notify_all();
    if (p.thread.handle.joinable()) p.thread.handle.join();
}

// Starts the thread on the grid nextTickFrame belongs to.
void launchThread(Player& p) {
    endThread(p);
    const int64_t now = oplclock();
    if (now - p.thread.nextTickFrame > maxCatchUpFrames) p.thread.nextTickFrame = now;
    p.shared.stopRequested.store(0);
    p.state.endedBySong = false;
    p.thread.handle = std::thread(playerThread, std::ref(p));
}

}  // namespace

void LiveChip::write(int32_t reg, int32_t value, int64_t frame) {
    if (frame != sound::noFrame) oploutat(reg, value, frame);
    else oplout(reg, value);
}

void startPlayer(Player& p) {
    endThread(p);
    p.thread.nextTickFrame = oplclock();
    p.thread.frameClock = TickClock(fmport::sampleRate);
    // Before the first tick's writes: the chip restarts under them.
    oplsongstart(p.thread.nextTickFrame);
    launchThread(p);
}

void stopPlayer(Player& p) { endThread(p); }

PlayerPause::PlayerPause(Player& player) : p(player), outermost(p.thread.pauseDepth++ == 0) {
    if (!outermost) return;
    stopPlayer(p);
    resume = p.doc.shared.isPlaying.load() == 1;
}

PlayerPause::~PlayerPause() {
    --p.thread.pauseDepth;
    // A song stopped inside the pause stays stopped.
    if (outermost && resume && p.doc.shared.isPlaying.load() == 1) launchThread(p);
}

void togglePlayback(Player& p) {
    resetClock(p);
    if (p.doc.shared.isPlaying.load() == 0) {
        // A song that ended by itself (F00) may leave its thread to be
        // collected; the play state is the main thread's only after that.
        stopPlayer(p);
        song::storeEditBuffer(p.doc);
        prepareToPlay(p);
        p.shared.viewsVisible.store(1);
        startPlayer(p);
    } else {
        p.doc.shared.isPlaying.store(0);
        stopPlayer(p);
        resetClock(p);  // a tick may have run between the first reset and the stop
        sound::silenceAll(p.voices);
        oplsongend(soundsNow);
    }
}

void stopPlayback(Player& p) {
    stopPlayer(p);
    sound::silenceAll(p.voices);
    p.doc.shared.isPlaying.store(0);
    oplsongend(soundsNow);
}

void startFromTop(Player& p) {
    stopPlayback(p);
    rewind(p);
}

void resetPlayer(Player& p) {
    stopPlayer(p);
    resetPlayState(p);
}

}  // namespace player
