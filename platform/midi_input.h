#pragma once
// MIDI sources: on Linux through RtMidi, the ALSA sequencer, else JACK
// (midi_input.cpp); on Windows the WinMM input devices (midi_input_win32.cpp).
// Each source's notes go to midi::incoming() (midi_events.h) and wake the
// key wait. Linked only into the programs.
#include <memory>
#include <string>
#include <vector>

namespace midi {

class Input {
public:
    // Opens input ports named `name` and connects them to every MIDI source
    // present now whose name contains `filter` ("" takes all). Tries the
    // ALSA sequencer, then JACK, and keeps the first with a source to
    // connect; with none anywhere, one unconnected port of the first system
    // that opened waits for a connection made by hand. Without any MIDI
    // system it opens nothing and says nothing. On Windows it opens each
    // input device whose name contains `filter`; `name` is not used there.
    Input(const std::string& name, const std::string& filter);
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // "ALSA", "JACK", "WinMM", or "" when nothing opened.
    std::string system() const { return systemName; }
    // The names of the sources connected.
    const std::vector<std::string>& sources() const { return sourceNames; }

    struct Port;

private:
    std::vector<std::unique_ptr<Port>> ports;
    std::string systemName;
    std::vector<std::string> sourceNames;
};

}  // namespace midi
