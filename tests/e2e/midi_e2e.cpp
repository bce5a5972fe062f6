// Notes from a MIDI keyboard: a JACK server of the test's own (dummy
// backend), a small JACK client of the test's playing notes 60, 61, 62, and
// tracker_prompt connected to it at start.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

constexpr const char* sender = "midikeys";

class Midi : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        // A server name of this test's own: tests run in parallel.
        server = "trk" + std::to_string(getpid());
        jackEnv = {"JACK_DEFAULT_SERVER=" + server, "JACK_NO_START_SERVER=1"};
        SpawnOptions options;
        options.env = withOverrides(desktop.env, jackEnv);
        options.logPath = desktop.logDir + "/jackd.log";
        jackd = spawn({"jackd", "-n", server, "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "256"}, options);
        ASSERT_GT(jackd, 0) << "could not start jackd";
        ASSERT_TRUE(waitUntil([&] { return !jackPorts().empty(); }, "the JACK server to answer", Millis(20000)))
            << readFile(options.logPath);
    }
    void TearDown() override {
        if (midiSend > 0) stop(midiSend);
        ProgramTest::TearDown();  // the program goes before its server
        if (jackd > 0) stop(jackd);
    }

    // jack_lsp's answer, "" while the server does not answer.
    std::string jackPorts() {
        const auto r = runCommand({"jack_lsp"}, withOverrides(desktop.env, jackEnv), Millis(5000));
        return r.status == 0 ? r.out : std::string();
    }

    std::string server;
    Env jackEnv;
    pid_t jackd = -1;
    pid_t midiSend = -1;
};

std::function<bool(const CellPicture&)> rowsShow(std::initializer_list<std::pair<int, const char*>> rows) {
    return [rows](const CellPicture& p) {
        return std::all_of(rows.begin(), rows.end(), [&](const auto& r) { return p.text(3, r.first, 6) == r.second; });
    };
}

// Frequency of the left channel of 16-bit stereo frames, from its upward
// swings through zero (with a margin, so the chip's noise counts none).
double frequencyOf(const std::string& frames) {
    constexpr int margin = 200;
    const auto* samples = reinterpret_cast<const int16_t*>(frames.data());
    const size_t count = frames.size() / 4;
    int32_t cycles = 0;
    bool below = false;
    size_t first = 0, last = 0;
    for (size_t i = 0; i < count; ++i) {
        const int value = samples[2 * i];
        if (value < -margin) below = true;
        if (below && value > margin) {
            below = false;
            if (cycles++ == 0) first = i;
            last = i;
        }
    }
    return cycles < 2 ? 0.0 : (cycles - 1) * 48000.0 / static_cast<double>(last - first);
}

bool anySound(const std::string& samples, size_t from) {
    return samples.size() > from &&
           std::any_of(samples.begin() + static_cast<long>(from), samples.end(), [](char c) { return c != 0; });
}

TEST_F(Midi, NotesFromAJackKeyboardAreEnteredAndHeard) {
    const std::string go = rootDir + "/go";
    const std::string sendLog = desktop.logDir + "/midi_send.log";
    SpawnOptions options;
    options.env = withOverrides(desktop.env, jackEnv);
    options.logPath = desktop.logDir + "/midi_send.out";
    midiSend = spawn({MIDI_SEND_PATH, sender, go, sendLog, "400", "60", "61", "62"}, options);
    ASSERT_GT(midiSend, 0);
    // The keyboard must be there when the program starts.
    ASSERT_TRUE(waitUntil([&] { return jackPorts().find(std::string(sender) + ":out") != std::string::npos; },
                          "the keyboard's port"));

    const std::string audio = rootDir + "/audio.raw";
    ASSERT_NO_FATAL_FAILURE(launch(Program::trackerPrompt, audio, {"--midi", sender}, jackEnv));
    ASSERT_TRUE(waitUntil([&] { return jackPorts().find("tracker_prompt") != std::string::npos; },
                          "the program's MIDI port"))
        << jackPorts();

    // The all-zero instrument never sounds (attack rate 0); give the carrier
    // the fastest attack.
    keys({"F3"});
    ASSERT_TRUE(waitForScreen(showsText(12, 17, "Nr.01"), "the instrument window"));
    keys({"ctrl+Right", "Down", "Down"});
    type("f");
    ASSERT_TRUE(waitForScreen(showsText(37, 22, "F0"), "Op.2 Att / Dec set to F0"));
    keys({"F2"});
    ASSERT_TRUE(waitForScreen(showsText(59, 3, "Pattern Editor"), "the pattern editor"));

    ASSERT_TRUE(waitUntil([&] { return !readFile(audio).empty(); }, "the audio stream to start"));
    const std::string before = readFile(audio);
    EXPECT_FALSE(anySound(before, 0)) << "the chip should be silent before any note";

    std::ofstream(go).put('\n');
    const auto entered = waitForScreen(rowsShow({{25, "C-4 01"}, {26, "C#4 01"}, {27, "D-4 01"}, {28, "... .."}}),
                                       "C-4, C#4, D-4 on rows 00-02");
    ASSERT_TRUE(entered);
    EXPECT_EQ(entered->text(0, 28, 2), "03");  // the cursor moved down once a note
    EXPECT_EQ(entered->text(0, 25, 2), "00");
    EXPECT_TRUE(waitUntil([&] { return anySound(readFile(audio), before.size()); }, "the notes in the audio"));

    EXPECT_EQ(waitExit(midiSend, Millis(20000)), 0) << readFile(options.logPath);
    EXPECT_NE(readFile(sendLog).find("done"), std::string::npos) << readFile(sendLog);
    // The instrument's carrier alone sounds (the modulator has no attack), a
    // sine at half the note's frequency while the key is held: C-4 130.1 Hz,
    // C#4 137.7 Hz, D-4 146.0 Hz, in this order. (A note-off keys the channel
    // off with frequency bits cleared; the release of rate 0 then hums at 3 Hz.)
    const size_t afterNotes = readFile(audio).size();
    constexpr size_t window = 2400 * 4;  // 50 ms
    ASSERT_TRUE(waitUntil([&] { return readFile(audio).size() >= afterNotes + 4 * window; }, "more audio"));
    const std::string all = readFile(audio);
    const double pitches[] = {130.1, 137.7, 146.0};
    std::vector<int> heard;
    for (size_t at = before.size() / 4 * 4; at + window <= all.size(); at += window) {
        const double f = frequencyOf(all.substr(at, window));
        for (int n = 0; n < 3; ++n)
            if (std::abs(f - pitches[n]) < 2.0 && (heard.empty() || heard.back() != n)) heard.push_back(n);
    }
    EXPECT_EQ(heard, (std::vector<int>{0, 1, 2})) << "C-4, C#4, D-4 in the audio, each held for a while";

    // The keyboard is gone (its client closed), then the whole JACK server:
    // the program goes on taking keys and leaves as always.
    stop(jackd);
    keys({"Down"});
    EXPECT_TRUE(waitForScreen(showsText(0, 28, "04"), "the cursor on row 04 without the JACK server"));
    keys({"Escape"});
    EXPECT_EQ(waitForExit(), 0);
}

}  // namespace
}  // namespace e2e
