#pragma once
// The command line of tracker-render and the names of the files it writes.
#include <cstdint>
#include <string>
#include <vector>

#include "render/render.h"

namespace render {

struct Options {
    std::string song;
    std::string out;  // as given; "" = the song's name with .wav
    int32_t loops = 1;
    double seconds = 0;  // > 0: exactly this long
    bool stems = false;
    // Stems rendered at once, each on its own thread; 1 renders them in turn.
    int32_t jobs = 1;
    int32_t sampleRate = defaultSampleRate;
    ChannelSet mute{};
    ChannelSet solo{};
    bool soloGiven = false;
    int32_t imfRate = 0;  // --imf-rate; 0: not given (an IMF plays at its name's rate)
    std::string instruments;  // --instruments: the SBI bank to write in place of sound; "" none
};

enum class Action { render, help, version, usageError };

struct CommandLine {
    Action action = Action::render;
    Options options;
    std::string error;  // for usageError: what was wrong, one line
};

// `args` without the program name.
// `defaultJobs`: --jobs when not given (the machine's cores).
CommandLine parseCommandLine(const std::vector<std::string>& args, int32_t defaultJobs = 1);
std::string usageText();
std::string versionText();

// Why the options do not fit a register log given in place of the song, or
// "": it holds every channel's writes as they were made, and plays to sound.
std::string logOptionsError(const Options& options);

// Channels the options keep silent: those not soloed, and those muted.
ChannelSet silentChannels(const Options& options);

// OUT ends in a folder separator ('/'; on Windows '\\' too): a folder.
bool namesFolder(const std::string& out);

// Where the mix goes: OUT, a file in the folder OUT, or the song's name
// with .wav. `outIsFolder`: OUT names an existing folder.
std::string mixFileName(const Options& options, bool outIsFolder);
// Channel c's stem: ".ch<c>" before the extension of the mix's name.
std::string stemFileName(const std::string& mixName, int32_t channel);
// FLAC for names ending in .flac (any case), WAV for all others.
bool isFlacName(const std::string& fileName);

}  // namespace render
