// Test tool: a JACK client with one MIDI output port that plays notes.
//   midi_send CLIENT GO_FILE LOG_FILE GAP_MS NOTE...
// Registers CLIENT:out, waits until something connects to it and GO_FILE
// exists, then plays each NOTE (note-on velocity 100, note-off half a gap
// later) GAP_MS apart, each at the start of a JACK cycle. LOG_FILE gets
// "clock OFFSET" (JACK's clock minus CLOCK_MONOTONIC, microseconds), then
// "on NOTE MICROSECONDS" per note, the JACK time the note entered the graph,
// and "done" at the end. Exits 0 when every note went out.
#include <jack/jack.h>
#include <jack/midiport.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

jack_client_t* client = nullptr;
jack_port_t* out = nullptr;
// A message for the next cycle: 0 none, else 1 << 24 | status << 16 | note << 8 | velocity.
std::atomic<uint32_t> pending{0};
std::atomic<int64_t> sentAtUs{0};

int process(jack_nframes_t frames, void*) {
    void* buffer = jack_port_get_buffer(out, frames);
    jack_midi_clear_buffer(buffer);
    const uint32_t message = pending.load();
    if (message == 0) return 0;
    jack_midi_data_t* data = jack_midi_event_reserve(buffer, 0, 3);
    if (data == nullptr) return 0;  // try again next cycle
    data[0] = static_cast<jack_midi_data_t>(message >> 16);
    data[1] = static_cast<jack_midi_data_t>(message >> 8);
    data[2] = static_cast<jack_midi_data_t>(message);
    // When the note enters the graph; the program's port reads it later in
    // this same cycle. (The frame time's estimate of the cycle start can lie
    // a period off with the dummy backend.)
    sentAtUs.store(static_cast<int64_t>(jack_get_time()));
    pending.store(0);
    return 0;
}

int64_t monotonicUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

template <class Ready>
bool waitFor(Ready ready, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

bool send(uint8_t status, uint8_t note, uint8_t velocity) {
    pending.store(1u << 24 | uint32_t(status) << 16 | uint32_t(note) << 8 | velocity);
    return waitFor([] { return pending.load() == 0; }, 5000ms);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: midi_send CLIENT GO_FILE LOG_FILE GAP_MS NOTE...\n");
        return 2;
    }
    const std::string goFile = argv[2];
    std::FILE* log = std::fopen(argv[3], "w");
    const auto gap = std::chrono::milliseconds(std::atoi(argv[4]));
    if (log == nullptr) return 2;

    jack_status_t status{};
    client = jack_client_open(argv[1], JackNoStartServer, &status);
    if (client == nullptr) {
        std::fprintf(stderr, "midi_send: no JACK server (status 0x%x)\n", unsigned(status));
        return 1;
    }
    out = jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (out == nullptr || jack_set_process_callback(client, process, nullptr) != 0 || jack_activate(client) != 0) {
        std::fprintf(stderr, "midi_send: cannot set up the port\n");
        return 1;
    }
    // JACK's clock against CLOCK_MONOTONIC, for whoever compares the log with other times.
    const int64_t before = monotonicUs();
    const int64_t jackNow = static_cast<int64_t>(jack_get_time());
    std::fprintf(log, "clock %lld\n", static_cast<long long>(jackNow - (before + monotonicUs()) / 2));
    std::fflush(log);

    if (!waitFor([] { return jack_port_connected(out) > 0; }, 30000ms)) {
        std::fprintf(stderr, "midi_send: nothing connected to %s:out\n", argv[1]);
        return 1;
    }
    if (!waitFor([&] { return access(goFile.c_str(), F_OK) == 0; }, 120000ms)) {
        std::fprintf(stderr, "midi_send: %s never appeared\n", goFile.c_str());
        return 1;
    }
    for (int i = 5; i < argc; ++i) {
        const auto note = static_cast<uint8_t>(std::atoi(argv[i]) & 127);
        if (!send(0x90, note, 100)) return 1;
        std::fprintf(log, "on %d %lld\n", note, static_cast<long long>(sentAtUs.load()));
        std::fflush(log);
        std::this_thread::sleep_for(gap / 2);
        if (!send(0x80, note, 64)) return 1;
        std::this_thread::sleep_for(gap - gap / 2);
    }
    std::fprintf(log, "done\n");
    std::fclose(log);
    jack_client_close(client);
    return 0;
}
