#include "editors/export/song_export.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "editors/desk/desk.h"
#include "editors/session/session.h"
#include "files/byte_file.h"
#include "files/export_target.h"
#include "files/file_prompt.h"
#include "platform/platform.h"
#include "render/options.h"
#include "render/program.h"
#include "render/progress.h"
#include "render/register_log.h"
#include "screen/cell_screen.h"
#include "shell/song.h"
#include "sound/voice.h"

namespace songexport {

namespace {

using Clock = std::chrono::steady_clock;
// The bottom line changes at most this often while an export runs: often
// enough to see it move, rarely enough to cost the editor nothing.
constexpr std::chrono::milliseconds progressInterval(100);
constexpr int32_t pollMs = 5;
// What an export of a song never saved is named after.
constexpr const char* untitledSong = "untitled.pis";

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of(files::folderSeparators);
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

bool endsWith(const std::string& text, const std::string& ending) {
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// One export: its copy of the song, what to write, and what its thread
// tells the editor.
struct Job {
    render::Options options;
    song::Song song;
    std::string mixName;
    std::string mutedNote;  // ", ch 2 5 muted" or ""
    std::atomic<bool> cancelled{false};
    std::thread thread;

    // Written by the export's thread, read by the editor's.
    std::mutex lock;
    std::string line;
    int64_t version = 0;
    bool finished = false;

    int64_t shownVersion = -1;  // the editor's thread only

    // The folder of the file written is left out of what the line says:
    // the line is short, and the musician chose the folder just now.
    std::string shortened(std::string text) const {
        const std::string folder = folderOf(mixName);
        if (folder.empty()) return text;
        for (size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at))
            text.erase(at, folder.size());
        return text;
    }

    void say(const std::string& text, bool last = false) {
        {
            std::lock_guard<std::mutex> guard(lock);
            line = text;
            ++version;
            finished = last;
        }
        platform::wakeCurrent();
    }
};

namespace {

// The render's progress and messages, turned into bottom lines.
class BottomLineReport final : public render::Report {
public:
    explicit BottomLineReport(Job& job) : job(job) {}

    void begin(const std::string& newLabel, int32_t newPasses, int64_t newLength, int32_t) override {
        label = newLabel.empty() ? job.shortened(job.mixName) : newLabel;
        passes = newPasses;
        length = newLength;
        shownPercent = -1;
    }

    void update(const render::TickInfo& tick) override {
        const auto percent = static_cast<int32_t>(render::doneFraction(tick, passes, length) * 100);
        const Clock::time_point now = Clock::now();
        if (percent == shownPercent || now - shownAt < progressInterval) return;
        shownPercent = percent;
        shownAt = now;
        job.say("Exporting " + label + " " + std::to_string(percent) + "%" + job.mutedNote + "; Ctrl+C stops");
    }

    void end(const std::string& line) override {
        if (!line.empty()) written = line;
    }

    void message(const std::string& line) override {
        lastMessage = line;
        if (line == render::timeLimitNote()) stoppedAtLimit = true;
    }

    // The line the export ends with, for the render's exit status.
    std::string outcome(int status) const {
        if (status == render::exitInterrupted) return "Export stopped; nothing written";
        if (status != render::exitWritten) return "Export failed: " + job.shortened(lastMessage);
        // No stems written (no channel plays a note) ends with a message only.
        if (written.empty()) return "Export: " + lastMessage;
        std::string line = job.shortened(written);
        line[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
        // A song that never ends is cut where tracker-render cuts it, and says so.
        return line + job.mutedNote + (stoppedAtLimit ? "; " + render::timeLimitNote() : std::string());
    }

private:
    Job& job;
    std::string label;
    int32_t passes = 1;
    int64_t length = 0;
    int32_t shownPercent = -1;
    Clock::time_point shownAt{};
    std::string written;
    std::string lastMessage;
    bool stoppedAtLimit = false;
};

void runJob(Job& job) {
    BottomLineReport report(job);
    const int status = render::renderSongFiles(job.song, job.options, job.mixName, report, job.cancelled);
    job.say(report.outcome(status), true);
}

// The editor's thread only.
Exports& exports() { return desk::current().exports; }

std::string bottomRow() { return files::statusCells(); }

void showLine(const std::string& line) {
    exports().shownLine = line;
    files::showStatus(line);
    exports().shownRow = bottomRow();
}

// A warning, a question or a failure said on the bottom line since the
// export last spoke stays there until the musician's next key; the
// progress (and the end) waits for it. A line blanked by a redraw is no message.
bool anotherMessageShows() {
    Exports& e = exports();
    const std::string row = bottomRow();
    const bool blank = row.find_first_not_of(std::string(" \0", 2)) == std::string::npos;
    if (e.shownRow.empty() || row == e.shownRow || blank) {
        e.heldSinceKey.reset();
        return false;
    }
    if (!e.heldSinceKey) e.heldSinceKey = session::keysHandedOut();
    if (*e.heldSinceKey == session::keysHandedOut()) return true;
    e.heldSinceKey.reset();
    return false;
}

bool finished(Job& j) {
    std::lock_guard<std::mutex> guard(j.lock);
    return j.finished;
}

// Channels silent in the editor, as the export makes them silent.
render::ChannelSet mutedChannels(std::string& note) {
    render::ChannelSet muted{};
    note.clear();
    for (int32_t c = 0; c < song::channelCount; ++c) {
        muted[c] = sound::isMuted(desk::player().voices, c);
        if (muted[c]) note += " " + std::to_string(c);
    }
    if (!note.empty()) note = ", ch" + note + " muted";
    return muted;
}

}  // namespace

Exports::Exports() = default;

Exports::~Exports() {
    if (job == nullptr) return;
    job->cancelled.store(true);
    if (job->thread.joinable()) job->thread.join();
}

bool isExportName(const std::string& name, std::string& refusal) {
    const std::string lower = files::lowerCase(name);
    // An export over a song or an instrument would lose it.
    for (const char* kept : {".pis", ".ins"}) {
        if (endsWith(lower, kept)) {
            refusal = "Export takes .wav, .flac, .vgm, .vgz or .dro, not " + std::string(kept);
            return false;
        }
    }
    refusal.clear();
    return true;
}

bool running() { return exports().job != nullptr && !finished(*exports().job); }

bool refuseWhileRunning() {
    showProgress();  // a finished export's thread is joined first
    if (!running()) return false;
    files::showStatus("An export is running; Ctrl+C stops it");
    return true;
}

std::optional<std::string> askName(bool stems) {
    std::string& name = exports().fileName;
    if (!files::askFileName(name, stems ? "Stems to" : "Export to", platform::FileChoice::exportSound)) return std::nullopt;
    return name;
}

void start(const std::string& name, bool stems, const std::string& songPath) {
    if (refuseWhileRunning()) return;
    std::string refusal;
    if (!isExportName(name, refusal)) {
        files::showStatus(refusal);
        return;
    }
    if (stems && render::logFormatOfName(name) != render::LogFormat::none) {
        // As tracker-render --stems: a register log holds every channel.
        files::showStatus("Stems are sound files; a VGM or DRO holds all channels");
        return;
    }
    std::unique_ptr<Job>& job = exports().job;
    job = std::make_unique<Job>();
    Job& j = *job;
    // Files named after the song; an untitled song's are "untitled.wav"...
    j.options.song = songPath.empty() ? std::string(untitledSong) : songPath;
    j.options.out = name;
    j.options.stems = stems;
    // One thread besides the editor and the sound: the export must not take
    // the machine from them.
    j.options.jobs = std::max<int32_t>(1, static_cast<int32_t>(std::thread::hardware_concurrency()) - 1);
    j.options.mute = mutedChannels(j.mutedNote);
    j.mixName = render::mixFileName(j.options, false);
    if (const std::string why = files::exportTargetRefusal(j.mixName); !why.empty()) {
        files::showStatus("Not exported: " + j.shortened(j.mixName) + ": " + why);
        job.reset();
        return;
    }
    // The song as it is now, with the rows being edited: later edits are
    // not in the export.
    j.song = song::snapshot(desk::doc());
    j.say("Exporting " + j.shortened(j.mixName) + j.mutedNote + "; Ctrl+C stops");
    j.thread = std::thread(runJob, std::ref(j));
    showProgress();
}

void cancel() {
    if (running()) exports().job->cancelled.store(true);
}

void showProgress() {
    std::unique_ptr<Job>& job = exports().job;
    if (job == nullptr || anotherMessageShows()) return;
    bool done = false;
    {
        std::lock_guard<std::mutex> guard(job->lock);
        if (job->version != job->shownVersion) {
            job->shownVersion = job->version;
            showLine(job->line);
        }
        done = job->finished;
    }
    if (done) {
        job->thread.join();
        job.reset();
    }
}

void stop() {
    std::unique_ptr<Job>& job = exports().job;
    if (job == nullptr) return;
    job->cancelled.store(true);
    if (job->thread.joinable()) job->thread.join();
    job.reset();
}

bool waitUntilDone(int32_t timeoutMs) {
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (exports().job != nullptr && !finished(*exports().job)) {
        if (Clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
    showProgress();
    return true;
}

std::string statusText() { return exports().shownLine; }

}  // namespace songexport
