#include "render/render.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "fmport/chip.h"
#include "sound/effects.h"
#include "sound/play_state.h"
#include "sound/player.h"
#include "sound/registers.h"
#include "sound/voice.h"

namespace render {

namespace {

// Release: the output ends early once it has been exactly zero this long.
constexpr int32_t quietSecondsDivisor = 10;  // a tenth of a second

// The render's register target: its own chip, and what the render needs to
// know of the writes (key-ons, the last B0-B8 values, the observer).
class ChipTarget final : public sound::RegisterTarget {
public:
    explicit ChipTarget(int32_t sampleRate) : chip(sampleRate) {
        // The core runs through silences too, so every render of a song
        // (a mix, its stems) keeps the same time inside the chip.
        chip.setIdleSkipping(false);
    }

    void write(int32_t reg, int32_t value, int64_t /*frame*/) override {
        const int32_t channel = reg - reg::keyBlock(0);
        if (channel >= 0 && channel < song::channelCount) {
            keyBlock[channel] = value;
            if ((value & reg::keyOnBit) != 0) keyedOn[channel] = true;
        }
        if (observer != nullptr && *observer) (*observer)(tick, reg, value);
        chip.write(reg, value);
    }

    fmport::Chip chip;
    const WriteObserver* observer = nullptr;
    int64_t tick = 0;  // the tick the writes belong to
    // Last values of B0-B8 (key-on, block, F-number high bits).
    std::array<int32_t, song::channelCount> keyBlock{};
    ChannelSet keyedOn{};
};

// Counts passes through the song by the row ticks it is about to play.
class PassCounter {
public:
    // True when the row tick about to play, `tick`, starts pass number
    // `wanted` + 1.
    bool completes(const player::Player& p, int32_t wanted, int64_t tick) {
        const uint64_t key = rowState(p);
        const auto [first, isNew] = seen.emplace(key, tick);
        if (isNew) return false;
        if (done == 0) repeatStart = first->second;
        ++done;
        if (done >= wanted) return true;
        seen.clear();
        seen.emplace(key, tick);
        return false;
    }
    int32_t passesDone() const { return done; }
    // The tick where the first pass's repeated row was first played.
    int64_t loopTick() const { return repeatStart; }

private:
    // The speed the row about to play runs at: its own Fxx counts, so that a
    // song setting its speed on its first row ends its pass before that row
    // comes round again (effects run in channel order; the last Fxx wins).
    static int32_t speedOfNextRow(const player::Player& p) {
        int32_t speed = p.doc.shared.speed.load();
        for (int32_t c = 0; c < song::channelCount; ++c) {
            const song::TrackRow row = song::editRow(p.doc, c, p.doc.shared.currentRow.load());
            if (row.effect == effects::setSpeed && row.param != 0) speed = row.param;
        }
        return speed;
    }

    // Where the song stands, with what makes a repeated row a different one:
    // the speed, the tempo, and the repeat of a running pattern loop.
    static uint64_t rowState(const player::Player& p) {
        const auto position = static_cast<uint64_t>(p.doc.shared.currentPosition.load() & 0xFF);
        const auto row = static_cast<uint64_t>(p.doc.shared.currentRow.load() & 0x3F);
        const auto speed = static_cast<uint64_t>(speedOfNextRow(p) & 0xFF);
        const int32_t loop = p.state.loopActive == 1 ? p.state.loopCount : -1;
        const int32_t tempo = p.state.pendingTempo != 0 ? p.state.pendingTempo : p.doc.shared.tempo.load();
        return position | row << 8 | speed << 14 | static_cast<uint64_t>((loop + 1) & 0xFF) << 22 |
               static_cast<uint64_t>(tempo & 0xFF) << 30;
    }

    std::unordered_map<uint64_t, int64_t> seen;  // row state, the tick it was first played
    int32_t done = 0;
    int64_t repeatStart = -1;
};

void startLikeThePlayKey(player::Player& p, const Request& request) {
    // What start-up writes there: waveform select enabled.
    sound::writeRegister(p.voices, reg::waveformEnable, reg::waveformEnableBit);
    for (int32_t c = 0; c < song::channelCount; ++c)
        if (request.muted[c]) sound::setMuted(p.voices, c, true);
    // As a song load leaves the chip: every channel silent.
    sound::silenceAll(p.voices);
    player::rewind(p);
    player::prepareToPlay(p);
}

// Key-off that keeps block and F-number, so each note releases at its pitch.
void releaseNotes(player::Player& p, const ChipTarget& target) {
    for (int32_t c = 0; c < song::channelCount; ++c)
        if ((target.keyBlock[c] & reg::keyOnBit) != 0)
            sound::writeRegister(p.voices, reg::keyBlock(c), target.keyBlock[c] & ~reg::keyOnBit);
}

int64_t trailingSilentFrames(const int16_t* stereo, int32_t frames) {
    int32_t n = 0;
    while (n < frames && stereo[2 * (frames - 1 - n)] == 0 && stereo[2 * (frames - 1 - n) + 1] == 0) ++n;
    return n;
}

}  // namespace

int64_t framesBeforeTick(int64_t tick, int32_t sampleRate) {
    return tick * sampleRate / player::ticksPerSecond;
}

int64_t longestTickFrames(int32_t sampleRate) {
    player::TickClock slowest(sampleRate);
    slowest.next(song::minTempo);
    return slowest.ahead(1) + 1;
}

int64_t maxRenderFrames(const Request& request) {
    const int32_t rate = request.sampleRate;
    if (request.seconds > 0) return std::llround(request.seconds * rate);
    // A pass stops at the first tick past its time limit, which may run on
    // for most of a tick.
    const int64_t song = int64_t{request.passes} * (int64_t{request.timeLimitSeconds} * rate + longestTickFrames(rate) - 1);
    return std::max(request.frames, song + int64_t{maxTailSeconds} * rate);
}

namespace {

// One render: its own copy of the song, its own player and chip. The song
// plays tick by tick until it ends as the request says (playSong), then its
// notes ring out (ringOut).
class SongRender {
public:
    SongRender(const song::Song& song, const Request& request, const FrameSink& sink, const TickObserver& observer,
               const WriteObserver& writes)
        : request(request),
          sink(sink),
          observer(observer),
          rate(request.sampleRate),
          fixedSeconds(request.seconds > 0),
          length(fixedSeconds ? std::llround(request.seconds * rate) : std::max<int64_t>(request.frames, 0)),
          doc(song),
          target(rate),
          player(doc, target),
          frameClock(rate),
          buffer(2 * static_cast<size_t>(longestTickFrames(rate))) {
        target.observer = &writes;
    }

    Result run() {
        startLikeThePlayKey(player, request);
        // As the live chip does under the first tick of a song.
        target.chip.startSong();
        if (!playSong()) return result;
        result.songFrames = result.frames;
        result.keyedOn = target.keyedOn;
        if (!request.sound && length == 0) return result;
        releaseNotes(player, target);
        ringOut();
        return result;
    }

private:
    // Whether the song ends before the next tick; sets the ending if so.
    bool endsBeforeTick() {
        if (fixedSeconds) {
            if (result.frames < length) return false;
            result.ending = Ending::lengthReached;
            return true;
        }
        // The limit is for a song that never comes round: each pass may
        // take that long, however many passes were asked for.
        if (result.frames - passStartFrames >= int64_t{request.timeLimitSeconds} * rate) {
            result.ending = Ending::timeLimit;
            return true;
        }
        if (player::nextTickIsRowTick(player)) {
            if (passes.completes(player, request.passes, tick)) {
                result.ending = Ending::passesPlayed;
                result.loopTick = passes.loopTick();
                return true;
            }
            if (passes.passesDone() != passesBefore) {
                passesBefore = passes.passesDone();
                passStartFrames = result.frames;
            }
        }
        // In song time, which the tempo makes ticks of any length.
        if (request.totalLimitSeconds > 0 && result.frames >= int64_t{request.totalLimitSeconds} * rate) {
            result.ending = Ending::totalLimit;
            return true;
        }
        return false;
    }

    // Plays the song to its end; false if the sink cancelled.
    bool playSong() {
        while (!endsBeforeTick()) {
            player::playerTick(player);
            if (!renderTick(length)) return cancel();
            report(false);
            if (doc.shared.isPlaying.load() == 0) {
                result.ending = Ending::songStopped;
                break;
            }
        }
        return true;
    }

    // The released notes ring on until the length given (or for the tail
    // given), or until the chip is idle or the output has been silent a
    // while, at most maxTailSeconds.
    void ringOut() {
        const bool exactTail = length == 0 && request.tailFrames >= 0;
        const int64_t end =
            length > 0 ? length : result.frames + (exactTail ? request.tailFrames : int64_t{maxTailSeconds} * rate);
        const int64_t quietFrames = rate / quietSecondsDivisor;
        int64_t quiet = 0;
        while (result.frames < end) {
            const int64_t before = result.frames;
            if (!renderTick(end)) {
                cancel();
                return;
            }
            report(true);
            if (length > 0 || exactTail) continue;  // the length is given: no early end
            if (target.chip.idle()) break;
            const auto frames = static_cast<int32_t>(result.frames - before);
            const int64_t silent = trailingSilentFrames(buffer.data(), frames);
            quiet = silent == frames ? quiet + silent : silent;
            if (quiet >= quietFrames) break;
        }
    }

    bool cancel() {
        result.ending = Ending::cancelled;
        return false;
    }

    // One tick of samples, cut at `limit` (> 0); false when the sink says stop.
    bool renderTick(int64_t limit) {
        // As long as the tempo in force makes it: the default's ticks are
        // exactly framesBeforeTick's.
        int64_t frames = frameClock.next(doc.shared.tempo.load());
        if (limit > 0) frames = std::min(frames, limit - result.frames);
        target.tick = ++tick;
        if (frames <= 0 || !request.sound) {
            result.frames += std::max<int64_t>(frames, 0);
            return true;
        }
        target.chip.render(buffer.data(), static_cast<int32_t>(frames));
        if (!sink(buffer.data(), static_cast<int32_t>(frames))) return false;
        result.frames += frames;
        return true;
    }

    void report(bool releasing) {
        if (!observer) return;
        TickInfo info;
        info.position = doc.shared.currentPosition.load();
        info.row = doc.shared.currentRow.load();
        info.passesDone = passes.passesDone();
        info.frames = result.frames;
        info.releasing = releasing;
        info.songLength = doc.song.songLength.load();
        info.tempo = doc.shared.tempo.load();
        observer(info);
    }

    const Request& request;
    const FrameSink& sink;
    const TickObserver& observer;
    const int32_t rate;
    const bool fixedSeconds;
    const int64_t length;
    song::Document doc;
    ChipTarget target;
    player::Player player;
    player::TickClock frameClock;
    std::vector<int16_t> buffer;
    PassCounter passes;
    Result result;
    int64_t tick = 0;
    int64_t passStartFrames = 0;
    int32_t passesBefore = 0;
};

}  // namespace

Result renderSong(const song::Song& song, const Request& request, const FrameSink& sink, const TickObserver& observer,
                  const WriteObserver& writes) {
    return SongRender(song, request, sink, observer, writes).run();
}

}  // namespace render
