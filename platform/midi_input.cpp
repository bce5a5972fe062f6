#include "platform/midi_input.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <RtMidi.h>

#include <atomic>
#include <iostream>
#include <streambuf>

#include "platform/midi_events.h"

namespace midi {

namespace {

// RtMidi writes its errors to std::cerr before it throws, and the ALSA and
// JACK libraries print their own; a program without a MIDI system says
// nothing. Opening happens on the main thread before anything else writes
// to std::cerr.
class NullBuffer final : public std::streambuf {
protected:
    int overflow(int c) override { return c == traits_type::eof() ? 0 : c; }
};

void quietAlsa(const char*, int, const char*, int, const char*, ...) {}
void quietJack(const char*) {}

class QuietOpening {
public:
    QuietOpening() : saved(std::cerr.rdbuf(&nothing)) {
        // The libraries' own reports stay quiet for the whole run: a source
        // or server that goes away must not print either.
        snd_lib_error_set_handler(quietAlsa);
        jack_set_error_function(quietJack);
        jack_set_info_function(quietJack);
    }
    ~QuietOpening() { std::cerr.rdbuf(saved); }
    QuietOpening(const QuietOpening&) = delete;
    QuietOpening& operator=(const QuietOpening&) = delete;

private:
    NullBuffer nothing;
    std::streambuf* saved;
};

struct System {
    RtMidi::Api api;
    const char* name;
};
constexpr System systems[] = {{RtMidi::LINUX_ALSA, "ALSA"}, {RtMidi::UNIX_JACK, "JACK"}};

}  // namespace

// One RtMidi input: a port of ours, connected to at most one source.
struct Input::Port {
    explicit Port(RtMidi::Api api, const std::string& name) : in(api, name) {
        // With a callback set RtMidi reports instead of throwing: a failure
        // is remembered and the port is given up.
        in.setErrorCallback(onError, this);
        in.setCallback(onMessage, this);
        in.ignoreTypes(true, true, true);
    }

    // On RtMidi's thread (the ALSA input thread or JACK's process
    // callback): decode, queue, wake. Nothing here allocates or locks.
    static void onMessage(double, std::vector<unsigned char>* message, void* self) {
        if (message == nullptr || message->empty()) return;
        Port& port = *static_cast<Port*>(self);
        receive(port.decoder, message->data(), message->size());
    }
    static void onError(RtMidiError::Type type, const std::string&, void* self) {
        if (type != RtMidiError::DEBUG_WARNING) static_cast<Port*>(self)->failed.store(true);
    }

    RtMidiIn in;
    Decoder decoder;
    std::atomic<bool> failed{false};
};

Input::Input(const std::string& name, const std::string& filter) {
    QuietOpening quiet;
    std::unique_ptr<Port> fallback;  // the first system that opened, for a port connected by hand
    const char* fallbackName = "";
    for (const System& system : systems) {
        std::unique_ptr<Port> probe;
        try {
            probe = std::make_unique<Port>(system.api, name);
        } catch (const RtMidiError&) {
            continue;  // ALSA without /dev/snd/seq throws
        }
        std::vector<unsigned int> matching;
        std::vector<std::string> names;
        const unsigned int count = probe->in.getPortCount();
        // JACK without a server reports rather than throws.
        if (probe->failed.load()) continue;
        for (unsigned int i = 0; i < count; ++i) {
            const std::string source = probe->in.getPortName(i);
            if (source.find(filter) == std::string::npos) continue;
            matching.push_back(i);
            names.push_back(source);
        }
        if (matching.empty()) {
            if (!fallback) {
                fallback = std::move(probe);
                fallbackName = system.name;
            }
            continue;
        }
        for (size_t k = 0; k < matching.size(); ++k) {
            std::unique_ptr<Port> port;
            try {
                port = k == 0 ? std::move(probe) : std::make_unique<Port>(system.api, name);
                port->in.openPort(matching[k], name);
            } catch (const RtMidiError&) {
                continue;
            }
            if (port->failed.load()) continue;
            ports.push_back(std::move(port));
            sourceNames.push_back(names[k]);
        }
        if (!ports.empty()) {
            systemName = system.name;
            return;
        }
    }
    if (!fallback) return;
    try {
        fallback->in.openVirtualPort(name);
    } catch (const RtMidiError&) {
        return;
    }
    if (fallback->failed.load()) return;
    ports.push_back(std::move(fallback));
    systemName = fallbackName;
}

Input::~Input() {
    // Closing stops RtMidi's threads before the queue's wake goes.
    for (auto& port : ports) {
        try {
            port->in.closePort();
        } catch (const RtMidiError&) {
        }
    }
}

}  // namespace midi
