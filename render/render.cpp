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

// The chip that receives the program's register writes while a song renders;
// the sink is a plain function, so it finds the chip here.
class ChipSession {
public:
    explicit ChipSession(int32_t sampleRate) : chip(sampleRate) {
        // The core runs through silences too, so every render of a song
        // (a mix, its stems) keeps the same time inside the chip.
        chip.setIdleSkipping(false);
        active = this;
        sound::setRegisterSink(&receive);
    }
    ~ChipSession() {
        observer = nullptr;  // stopping the player is no part of the render
        player::stopPlayback();
        sound::resetVoices();
        sound::setRegisterSink(nullptr);
        active = nullptr;
    }
    ChipSession(const ChipSession&) = delete;
    ChipSession& operator=(const ChipSession&) = delete;

    fmport::Chip chip;
    const WriteObserver* observer = nullptr;
    int64_t tick = 0;  // the tick the writes belong to
    // Last values of B0-B8 (key-on, block, F-number high bits).
    std::array<int32_t, song::channelCount> keyBlock{};
    ChannelSet keyedOn{};

private:
    static void receive(int32_t reg, int32_t value) { active->write(reg, value); }

    void write(int32_t reg, int32_t value) {
        const int32_t channel = reg - reg::keyBlock(0);
        if (channel >= 0 && channel < song::channelCount) {
            keyBlock[channel] = value;
            if ((value & reg::keyOnBit) != 0) keyedOn[channel] = true;
        }
        if (observer != nullptr && *observer) (*observer)(tick, reg, value);
        chip.write(reg, value);
    }

    static ChipSession* active;
};

ChipSession* ChipSession::active = nullptr;

// Counts passes through the song by the row ticks it is about to play.
class PassCounter {
public:
    // True when the row tick about to play, `tick`, starts pass number
    // `wanted` + 1.
    bool completes(int32_t wanted, int64_t tick) {
        const uint32_t key = rowState();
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
    static int32_t speedOfNextRow() {
        int32_t speed = song::shared.speed;
        for (int32_t c = 0; c < song::channelCount; ++c) {
            const song::TrackRow row = song::editRow(c, song::shared.currentRow);
            if (row.effect == effects::setSpeed && row.param != 0) speed = row.param;
        }
        return speed;
    }

    // Where the song stands, with what makes a repeated row a different one:
    // the speed, and the repeat of a running pattern loop.
    static uint32_t rowState() {
        const auto position = static_cast<uint32_t>(song::shared.currentPosition & 0xFF);
        const auto row = static_cast<uint32_t>(song::shared.currentRow & 0x3F);
        const auto speed = static_cast<uint32_t>(speedOfNextRow() & 0xFF);
        const int32_t loop = player::state.loopActive == 1 ? player::state.loopCount : -1;
        return position | row << 8 | speed << 14 | static_cast<uint32_t>((loop + 1) & 0xFF) << 22;
    }

    std::unordered_map<uint32_t, int64_t> seen;  // row state, the tick it was first played
    int32_t done = 0;
    int64_t repeatStart = -1;
};

bool nextTickIsRowTick() { return player::state.tickCounter + 1 >= song::shared.speed; }

void startLikeThePlayKey(const Request& request) {
    player::resetPlayer();
    sound::resetVoices();
    // What start-up writes there: waveform select enabled.
    sound::writeRegister(reg::waveformEnable, reg::waveformEnableBit);
    for (int32_t c = 0; c < song::channelCount; ++c)
        if (request.muted[c]) sound::setMuted(c, true);
    player::startFromTop();
    song::shared.isPlaying = 1;
    player::state.jumpPosition = -1;
    player::state.breakRow = -1;
}

// Key-off that keeps block and F-number, so each note releases at its pitch.
void releaseNotes(const ChipSession& session) {
    for (int32_t c = 0; c < song::channelCount; ++c)
        if ((session.keyBlock[c] & reg::keyOnBit) != 0)
            sound::writeRegister(reg::keyBlock(c), session.keyBlock[c] & ~reg::keyOnBit);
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

int64_t maxRenderFrames(const Request& request) {
    const int32_t rate = request.sampleRate;
    if (request.seconds > 0) return std::llround(request.seconds * rate);
    const int64_t passTicks = int64_t{request.timeLimitSeconds} * player::ticksPerSecond;
    const int64_t song = framesBeforeTick(int64_t{request.passes} * passTicks, rate);
    return std::max(request.frames, song + int64_t{maxTailSeconds} * rate);
}

Result renderSong(const Request& request, const FrameSink& sink, const TickObserver& observer,
                  const WriteObserver& writes) {
    const int32_t rate = request.sampleRate;
    const bool fixedSeconds = request.seconds > 0;
    const int64_t length =
        fixedSeconds ? std::llround(request.seconds * rate) : std::max<int64_t>(request.frames, 0);
    const int64_t tickLimit = int64_t{request.timeLimitSeconds} * player::ticksPerSecond;

    ChipSession session(rate);
    session.observer = &writes;
    startLikeThePlayKey(request);
    // As the live chip does under the first tick of a song.
    session.chip.startSong();
    PassCounter passes;
    std::vector<int16_t> buffer(2 * static_cast<size_t>(rate / player::ticksPerSecond + 1));
    Result result;
    int64_t tick = 0;
    int64_t passStartTick = 0;
    int32_t passesBefore = 0;
    TickInfo info;

    // One tick of samples; false when the sink says stop.
    auto renderTick = [&](int64_t limit) {
        int64_t frames = framesBeforeTick(tick + 1, rate) - framesBeforeTick(tick, rate);
        if (limit > 0) frames = std::min(frames, limit - result.frames);
        session.tick = ++tick;
        if (frames <= 0 || !request.sound) {
            result.frames += std::max<int64_t>(frames, 0);
            return true;
        }
        session.chip.render(buffer.data(), static_cast<int32_t>(frames));
        if (!sink(buffer.data(), static_cast<int32_t>(frames))) return false;
        result.frames += frames;
        return true;
    };
    auto report = [&](bool releasing) {
        if (!observer) return;
        info.position = song::shared.currentPosition;
        info.row = song::shared.currentRow;
        info.passesDone = passes.passesDone();
        info.frames = result.frames;
        info.releasing = releasing;
        observer(info);
    };

    for (;;) {
        if (fixedSeconds) {
            if (result.frames >= length) {
                result.ending = Ending::lengthReached;
                break;
            }
        } else {
            // The limit is for a song that never comes round: each pass may
            // take that long, however many passes were asked for.
            if (tick - passStartTick >= tickLimit) {
                result.ending = Ending::timeLimit;
                break;
            }
            if (nextTickIsRowTick()) {
                if (passes.completes(request.passes, tick)) {
                    result.ending = Ending::passesPlayed;
                    result.loopTick = passes.loopTick();
                    break;
                }
                if (passes.passesDone() != passesBefore) {
                    passesBefore = passes.passesDone();
                    passStartTick = tick;
                }
            }
        }
        player::playerTick();
        if (!renderTick(length)) {
            result.ending = Ending::cancelled;
            return result;
        }
        report(false);
        if (song::shared.isPlaying == 0) {
            result.ending = Ending::songStopped;
            break;
        }
    }
    result.songFrames = result.frames;
    result.keyedOn = session.keyedOn;
    if (!request.sound && length == 0) return result;

    releaseNotes(session);
    const int64_t end = length > 0 ? length : result.frames + int64_t{maxTailSeconds} * rate;
    const int64_t quietFrames = rate / quietSecondsDivisor;
    int64_t quiet = 0;
    while (result.frames < end) {
        const int64_t before = result.frames;
        if (!renderTick(end)) {
            result.ending = Ending::cancelled;
            return result;
        }
        report(true);
        if (length > 0) continue;  // the length is given: no early end
        if (session.chip.idle()) break;
        const auto frames = static_cast<int32_t>(result.frames - before);
        const int64_t silent = trailingSilentFrames(buffer.data(), frames);
        quiet = silent == frames ? quiet + silent : silent;
        if (quiet >= quietFrames) break;
    }
    return result;
}

}  // namespace render
