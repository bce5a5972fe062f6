/*
 * Turns the command line into Options or a usage error, and works out the output file names from
 * those options. parseCommandLine walks the arguments once, passing each option that takes a value
 * through splitOption and then takeValue, and checks what options allow together only after the
 * walk, so their order does not matter there. The helpers hand errors back as text, empty for
 * success, and the first one ends the parse. The naming functions work on the text of a path alone
 * and do not look at the disk.
 */
#include "render/options.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "files/byte_file.h"
#include "render/register_log.h"

#ifndef TRACKER_VERSION
#error "TRACKER_VERSION must name the version, e.g. \"0.9.0\""
#endif

namespace render {

namespace {

constexpr int32_t maxLoops = 1000;
constexpr int32_t maxJobs = 64;
// One day, 86400 seconds; the message in takeValue spells the number out, so the two change
// together.
constexpr double maxSeconds = 24 * 60 * 60;

// The first character must be a digit because strtoll itself would skip blanks and accept a sign:
// " 5", "+5" and "-1" all fail here. On failure `value` keeps what it held.
bool parseInt(const std::string& text, int64_t low, int64_t high, int64_t& value) {
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // errno catches a number too large for long long, and *end catches trailing text, as in "12x".
    if (errno != 0 || *end != 0 || v < low || v > high) return false;
    value = v;
    return true;
}

// A leading dot is allowed so that ".5" works; asking for a digit or dot also keeps out signs,
// "inf" and "nan". strtod takes exponents, so "1e3" is 1000 seconds. `value` changes only on
// success.
bool parseSeconds(const std::string& text, double& value) {
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.')) return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != 0 || !std::isfinite(v) || v <= 0 || v > maxSeconds) return false;
    value = v;
    return true;
}

// "0,4,8": channel numbers 0..8, at least one.
bool parseChannels(const std::string& text, ChannelSet& channels) {
    // For "0,4" the first item runs up to the comma at 1, then start becomes 2 and the last item
    // is "4".
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        int64_t channel = 0;
        // At the last item comma is npos, and npos - start still reaches past the end, so substr
        // takes all that is left. An empty item, as in "1,,4" or "1,", fails in parseInt.
        if (!parseInt(text.substr(start, comma - start), 0, song::lastChannel, channel)) return false;
        // Channels are only ever added, so a repeated option builds up its set: --mute 1 --mute 4
        // mutes both. Items before a bad one stay set, which is harmless only while the caller
        // gives up on false.
        channels[static_cast<size_t>(channel)] = true;
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

size_t baseStart(const std::string& path) {
    const size_t slash = path.find_last_of(files::folderSeparators);
    return slash == std::string::npos ? 0 : slash + 1;
}

// Where the extension of the file name starts (its dot), or npos; a name
// that only starts with a dot has none.
size_t extensionStart(const std::string& path) {
    const size_t base = baseStart(path);
    const size_t dot = path.rfind('.');
    // The dot must come after the first character of the file name: in "a.b/song" it belongs to
    // the folder, and in "dir/.wav" it starts the name, so neither has an extension.
    return dot == std::string::npos || dot <= base ? std::string::npos : dot;
}

// With no extension the count is npos and the whole path comes back unchanged.
std::string withoutExtension(const std::string& path) { return path.substr(0, extensionStart(path)); }

CommandLine usageError(std::string message) {
    CommandLine line;
    line.action = Action::usageError;
    line.error = std::move(message);
    return line;
}

// Each name here needs its own branch in takeValue, whose last branch treats whatever is left
// other than --mute as --solo.
constexpr std::array<std::string_view, 10> valueOptions{
    "-o", "--output", "--loops", "--seconds", "--rate", "--mute", "--solo", "--jobs", "--imf-rate", "--instruments",
};

// The option at args[i] and its value: "--name VALUE" (the next argument is
// taken) or "--name=VALUE". "" when it is one of valueOptions with a value,
// else why not.
std::string splitOption(const std::vector<std::string>& args, size_t& i, std::string& name, std::string& value) {
    const std::string& arg = args[i];
    name = arg;
    bool hasValue = false;
    const size_t equals = arg.find('=');
    // Only the long form splits, at the first '=': "--output=a=b" gives the value "a=b", while
    // "-o=x" stays whole and is unknown. "--output=" counts as having a value, an empty one, so
    // the next argument is not taken.
    if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
        name = arg.substr(0, equals);
        value = arg.substr(equals + 1);
        hasValue = true;
    }
    // Options without a value are not in the list, so "--stems=1" is refused here too.
    if (std::find(valueOptions.begin(), valueOptions.end(), name) == valueOptions.end())
        return "unknown option '" + arg + "'";
    if (!hasValue) {
        if (i + 1 >= args.size()) return "option " + name + " needs a value";
        // Moving i makes the caller's loop skip the value. It is taken whatever it looks like: "-o
        // --stems" names a file "--stems".
        value = args[++i];
    }
    return {};
}

// A value checked and kept in the options; "" when it fits, else why not.
std::string takeValue(const std::string& name, const std::string& value, Options& o, bool& loopsGiven) {
    int64_t number = 0;
    if (name == "-o" || name == "--output") {
        if (value.empty()) return "option " + name + " needs a file name";
        o.out = value;
    } else if (name == "--loops") {
        if (!parseInt(value, 1, maxLoops, number))
            return "--loops takes a whole number from 1 to " + std::to_string(maxLoops) + ", not '" + value + "'";
        o.loops = static_cast<int32_t>(number);
        // Kept apart from the number, since --loops 1 must also clash with --seconds.
        loopsGiven = true;
    } else if (name == "--seconds") {
        // Written only when it parses, and then above 0, so o.seconds > 0 tells later code that a
        // length was given.
        if (!parseSeconds(value, o.seconds))
            return "--seconds takes a number of seconds above 0 and up to 86400, not '" + value + "'";
    } else if (name == "--jobs") {
        if (!parseInt(value, 1, maxJobs, number))
            return "--jobs takes a whole number from 1 to " + std::to_string(maxJobs) + ", not '" + value + "'";
        o.jobs = static_cast<int32_t>(number);
    } else if (name == "--rate") {
        if (!parseInt(value, minSampleRate, maxSampleRate, number))
            return "--rate takes a sample rate from " + std::to_string(minSampleRate) + " to " +
                   std::to_string(maxSampleRate) + ", not '" + value + "'";
        o.sampleRate = static_cast<int32_t>(number);
    } else if (name == "--instruments") {
        if (value.empty()) return "option --instruments needs a file name";
        o.instruments = value;
    } else if (name == "--imf-rate") {
        // The range only keeps the number small enough for the cast below; the list decides which
        // rates are known.
        const bool known = parseInt(value, 0, maxSampleRate, number) &&
                           std::find(imfRates.begin(), imfRates.end(), number) != imfRates.end();
        if (!known) return "--imf-rate takes 280, 560 or 700 ticks a second, not '" + value + "'";
        o.imfRate = static_cast<int32_t>(number);
    } else {
        ChannelSet& set = name == "--mute" ? o.mute : o.solo;
        if (!parseChannels(value, set))
            return name + " takes channel numbers 0 to 8 separated by commas, not '" + value + "'";
        // Tells silentChannels to look at the solo set at all.
        if (name == "--solo") o.soloGiven = true;
    }
    return {};
}

// What the output, the instruments and the song's kind allow together; ""
// when they fit.
std::string combinationError(const Options& o) {
    // IMF and RAW logs can be read but not written, so they are refused as output before anything
    // else is weighed.
    const LogFormat out = logFormatOfName(o.out);
    if (out == LogFormat::imf || out == LogFormat::raw)
        return "register logs are written as VGM, VGZ or DRO, not as '" + o.out + "'";
    // An empty mute set means --mute was not given, as parseChannels accepts no empty list.
    if (!o.instruments.empty() && (!o.out.empty() || o.stems || o.soloGiven || o.mute != ChannelSet{}))
        return "--instruments writes only the bank: no -o, --stems, --mute or --solo with it";
    // An imfRate of 0 stands for not given.
    if (o.imfRate != 0 && logFormatOfName(o.song) != LogFormat::imf)
        return "--imf-rate takes an IMF log (.imf or .wlf), not '" + o.song + "'";
    // From here on a log has its own rules; the check below it is reached by songs alone.
    if (logFormatOfName(o.song) != LogFormat::none) return logOptionsError(o);
    if (out != LogFormat::none && o.stems) return "--stems writes sound files; a VGM or DRO holds all channels";
    return {};
}

}  // namespace

// The ranges and defaults are typed into the text, not built from the constants the parser checks,
// so a changed limit must be changed here as well.
std::string usageText() {
    return "Usage: tracker-render SONG.pis [-o OUT] [--loops N | --seconds S] [--stems]\n"
           "                      [--jobs N] [--rate HZ] [--mute LIST] [--solo LIST]\n"
           "       tracker-render LOG.vgm|.vgz|.dro|.imf|.raw [-o OUT] [--loops N | --seconds S]\n"
           "                      [--rate HZ] [--imf-rate 280|560|700]\n"
           "       tracker-render LOG --instruments BANK.sb [--imf-rate 280|560|700]\n"
           "Plays a song offline through the editor's player and chip and writes the\n"
           "sound to a file: 16-bit stereo, FLAC when OUT ends in .flac (not on\n"
           "Windows), else WAV.\n"
           "OUT ending in .vgm, .vgz or .dro gets the chip's register writes instead\n"
           "of sound. A VGM, DRO, IMF or RAW log given in place of the song plays\n"
           "through the chip.\n"
           "\n"
           "  -o OUT, --output=OUT\n"
           "                 the file to write (a name ending in / is a folder);\n"
           "                 default: the song's name with .wav. A link is followed;\n"
           "                 a device, pipe or write-protected file is refused\n"
           "  --loops N      play the song N times through (default 1); a pass that\n"
           "                 has not ended after 10 minutes stops the song there\n"
           "  --seconds S    exactly S seconds, however long the song is\n"
           "  --stems        one file per channel that sounds: OUT.ch0.wav ...\n"
           "  --jobs N       stems rendered at once (default: the machine's cores)\n"
           "  --rate HZ      sample rate, 8000 to 192000 (default 48000)\n"
           "  --mute LIST    silence these channels, e.g. 1,4 (channels 0 to 8)\n"
           "  --solo LIST    let only these channels sound\n"
           "  --imf-rate HZ  an IMF log's ticks a second: 280, 560 or 700 (default:\n"
           "                 700 for .wlf, else 560)\n"
           "  --instruments BANK\n"
           "                 write the instruments the log keys on as an SBI bank\n"
           "                 instead of sound\n"
           "  --help         show this text\n"
           "  --version      show the version\n"
           "\n"
           "Exit status: 0 written, 1 the song or the output file failed, 2 wrong usage,\n"
           "130 interrupted (nothing written).\n";
}

std::string versionText() { return std::string("tracker-render ") + TRACKER_VERSION + "\n"; }

CommandLine parseCommandLine(const std::vector<std::string>& args, int32_t defaultJobs) {
    CommandLine line;
    Options& o = line.options;
    // The default is forced into the range --jobs accepts: 0 becomes 1 and 100 becomes 64.
    o.jobs = std::clamp(defaultJobs, 1, maxJobs);
    bool loopsGiven = false;
    bool songGiven = false;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" counts as a song name, and after "--" so does an argument that starts with a
        // dash.
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            if (songGiven) return usageError("more than one song: '" + o.song + "' and '" + arg + "'");
            o.song = arg;
            songGiven = true;
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Returns at once, so a missing song or a bad option further on is no error; a bad option
        // before it has already ended the parse.
        if (arg == "--help" || arg == "-h") {
            line.action = Action::help;
            return line;
        }
        if (arg == "--version") {
            line.action = Action::version;
            return line;
        }
        if (arg == "--stems") {
            o.stems = true;
            continue;
        }
        std::string name;
        std::string value;
        std::string error = splitOption(args, i, name, value);
        if (error.empty()) error = takeValue(name, value, o, loopsGiven);
        if (!error.empty()) return usageError(std::move(error));
    }
    // This waits for the end of the loop because either option may come first.
    if (loopsGiven && o.seconds > 0) return usageError("--loops and --seconds exclude each other");
    if (!songGiven) return usageError("no song given");
    std::string error = combinationError(o);
    if (!error.empty()) return usageError(std::move(error));
    return line;
}

// combinationError ends with this check when the song is a register log.
std::string logOptionsError(const Options& options) {
    if (options.stems || options.soloGiven || options.mute != ChannelSet{})
        return "--stems, --mute and --solo take a song, not a register log";
    if (logFormatOfName(options.out) != LogFormat::none)
        return "a register log is rendered to WAV or FLAC, not to '" + options.out + "'";
    return {};
}

// Mute wins over solo: --solo 1,4 --mute 4 leaves only channel 1 sounding. Without --solo only the
// mute set counts.
ChannelSet silentChannels(const Options& options) {
    ChannelSet silent{};
    for (int32_t c = 0; c < song::channelCount; ++c)
        silent[c] = options.mute[c] || (options.soloGiven && !options.solo[c]);
    return silent;
}

// Judges by the last character alone, so "mix/" names a folder whether or not it exists.
bool namesFolder(const std::string& out) {
    return !out.empty() && files::folderSeparators.find(out.back()) != std::string_view::npos;
}

// For the song "a/tune.pis", no output name gives "a/tune.wav" beside the song, and "mix/" gives
// "mix/tune.wav". `outIsFolder` is the caller's word that a name without a closing separator is a
// folder.
std::string mixFileName(const Options& options, bool outIsFolder) {
    const std::string& out = options.out;
    if (!out.empty() && !namesFolder(out) && !outIsFolder) return out;
    const std::string songName = withoutExtension(options.song) + ".wav";
    if (out.empty()) return songName;
    const std::string folder = namesFolder(out) ? out : out + "/";
    return folder + songName.substr(baseStart(songName));
}

// Channel 3 of "a/tune.wav" becomes "a/tune.ch3.wav", keeping the extension last so that a stem
// has the same format ending as the mix; "tune" becomes "tune.ch3".
std::string stemFileName(const std::string& mixName, int32_t channel) {
    const size_t dot = extensionStart(mixName);
    const std::string tag = ".ch" + std::to_string(channel);
    if (dot == std::string::npos) return mixName + tag;
    return mixName.substr(0, dot) + tag + mixName.substr(dot);
}

// Case does not matter, so "take.FLAC" counts; a file named just ".flac" has no extension and does
// not.
bool isFlacName(const std::string& fileName) {
    const size_t dot = extensionStart(fileName);
    return dot != std::string::npos && files::lowerCase(fileName.substr(dot)) == ".flac";
}

}  // namespace render
