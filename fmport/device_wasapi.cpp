// The sound device on Windows: WASAPI in shared mode, driven by the
// engine's event. An audio thread of our own waits for the event and fills
// what the device's buffer has free, as SDL's callback does on Linux.
#include "fmport/device_internal.h"
#include "fmport/wasapi_internal.h"

// clang-format off: windows.h comes first.
#include <windows.h>
#include <audioclient.h>
#include <avrt.h>
#include <ksmedia.h>
#include <mmdeviceapi.h>
#include <mmreg.h>
// clang-format on

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace fmport {

namespace wasapi {

int32_t Layout::bytesPerFrame() const {
    return channels * (kind == Kind::int16 ? int32_t(sizeof(int16_t)) : int32_t(sizeof(float)));
}

void convert(const int16_t* stereo, int32_t frames, const Layout& layout, void* out) {
    if (layout.kind == Layout::Kind::int16 && layout.channels == 2) {
        std::memcpy(out, stereo, size_t(frames) * 2 * sizeof(int16_t));
        return;
    }
    const int32_t channels = layout.channels;
    auto* ints = static_cast<int16_t*>(out);
    auto* floats = static_cast<float*>(out);
    for (int32_t f = 0; f < frames; ++f) {
        const int32_t left = stereo[2 * f];
        const int32_t right = stereo[2 * f + 1];
        for (int32_t c = 0; c < channels; ++c) {
            const int32_t sample = channels == 1 ? (left + right) / 2 : c == 0 ? left : c == 1 ? right : 0;
            const size_t at = size_t(f) * size_t(channels) + size_t(c);
            if (layout.kind == Layout::Kind::int16) {
                ints[at] = static_cast<int16_t>(sample);
            } else {
                // Exact: every 16-bit sample is a float, and so is its 2^-15th.
                floats[at] = float(sample) / 32768.0f;
            }
        }
    }
}

int32_t choosePeriod(int32_t fundamental, int32_t shortest, int32_t longest, int32_t limit) {
    if (fundamental <= 0) return 0;
    const int32_t most = std::min(longest, limit);
    const int32_t period = most / fundamental * fundamental;
    return period >= shortest && period > 0 ? period : 0;
}

}  // namespace wasapi

namespace {

// Holds a COM interface and releases it.
template <typename T>
class Com {
public:
    Com() = default;
    ~Com() { reset(); }
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;

    T* operator->() const { return pointer; }
    T* get() const { return pointer; }
    void** put() {
        reset();
        return reinterpret_cast<void**>(&pointer);
    }
    void reset() {
        if (pointer != nullptr) pointer->Release();
        pointer = nullptr;
    }

private:
    T* pointer = nullptr;
};

struct FreeTaskMemory {
    void operator()(WAVEFORMATEX* format) const { CoTaskMemFree(format); }
};
using MixFormat = std::unique_ptr<WAVEFORMATEX, FreeTaskMemory>;

// What a failed call means to the user, and the system's code for it.
struct Failure {
    const char* what = nullptr;
    HRESULT code = S_OK;
};

// What the common ends of the search for a sound output mean in words: no
// output at all, or none the program may use. Other codes are shown as
// they are, for whoever helps.
const char* plainReason(HRESULT code) {
    switch (code) {
        case HRESULT_FROM_WIN32(ERROR_NOT_FOUND): return "no sound output is connected or turned on";
        case REGDB_E_CLASSNOTREG: return "this system has no audio service";
        case AUDCLNT_E_SERVICE_NOT_RUNNING: return "the Windows Audio service is not running";
        case AUDCLNT_E_DEVICE_INVALIDATED: return "the sound output was removed or turned off";
        case AUDCLNT_E_DEVICE_IN_USE: return "another program holds the sound output for itself";
        default: return nullptr;
    }
}

constexpr REFERENCE_TIME unitsPerSecond = 10'000'000;  // REFERENCE_TIME counts 100 ns

// The mix format's samples, if we can write them ourselves.
std::optional<wasapi::Layout> layoutOf(const WAVEFORMATEX& format) {
    WORD tag = format.wFormatTag;
    if (tag == WAVE_FORMAT_EXTENSIBLE && format.cbSize >= 22) {
        const auto& extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(format);
        if (IsEqualGUID(extensible.SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)) tag = WAVE_FORMAT_IEEE_FLOAT;
        if (IsEqualGUID(extensible.SubFormat, KSDATAFORMAT_SUBTYPE_PCM)) tag = WAVE_FORMAT_PCM;
    }
    wasapi::Layout layout;
    layout.channels = format.nChannels;
    if (tag == WAVE_FORMAT_IEEE_FLOAT && format.wBitsPerSample == 32) {
        layout.kind = wasapi::Layout::Kind::float32;
    } else if (tag == WAVE_FORMAT_PCM && format.wBitsPerSample == 16) {
        layout.kind = wasapi::Layout::Kind::int16;
    } else {
        return std::nullopt;
    }
    if (layout.channels < 1 || format.nBlockAlign != layout.bytesPerFrame()) return std::nullopt;
    return layout;
}

// One stream on the default output, opened and played on the audio thread
// (COM objects of the multithreaded apartment stay on it).
class Session {
public:
    ~Session() {
        // The engine holds the event until the client goes.
        renderer.reset();
        client.reset();
        if (event != nullptr) CloseHandle(event);
    }

    Failure open() {
        Com<IMMDeviceEnumerator> enumerator;
        HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                      __uuidof(IMMDeviceEnumerator), enumerator.put());
        if (FAILED(hr)) return {"the system's audio service is not available", hr};
        Com<IMMDevice> endpoint;
        hr = enumerator->GetDefaultAudioEndpoint(eRender, eConsole,
                                                 reinterpret_cast<IMMDevice**>(endpoint.put()));
        if (hr == HRESULT_FROM_WIN32(ERROR_NOT_FOUND)) return {"no sound output", hr};
        if (FAILED(hr)) return {"the default sound output is not available", hr};
        hr = endpoint->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.put());
        if (FAILED(hr)) return {"the default sound output would not open", hr};
        WAVEFORMATEX* mix = nullptr;
        hr = client->GetMixFormat(&mix);
        if (FAILED(hr)) return {"the sound output has no mix format", hr};
        const MixFormat mixFormat(mix);

        REFERENCE_TIME defaultPeriod = 0;
        hr = client->GetDevicePeriod(&defaultPeriod, nullptr);
        if (FAILED(hr)) return {"the sound output has no period", hr};
        periodFrames = static_cast<int32_t>((defaultPeriod * sampleRate + unitsPerSecond - 1) / unitsPerSecond);

        const std::optional<wasapi::Layout> mixLayout = layoutOf(*mix);
        if (mixLayout && int32_t(mix->nSamplesPerSec) == sampleRate) {
            // Our rate: we write the mix format ourselves, and a short period
            // (Windows 10's low-latency engine) keeps the write delay as
            // short as on SDL.
            layout = *mixLayout;
            if (!initialiseShortPeriod(*mix)) {
                hr = client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 0, 0,
                                        mix, nullptr);
                if (FAILED(hr)) return {"the sound output refused its own mix format", hr};
            }
        } else {
            // Another rate or sample type: the engine converts from ours.
            layout = {wasapi::Layout::Kind::int16, 2};
            WAVEFORMATEX ours{};
            ours.wFormatTag = WAVE_FORMAT_PCM;
            ours.nChannels = 2;
            ours.nSamplesPerSec = sampleRate;
            ours.wBitsPerSample = 16;
            ours.nBlockAlign = 4;
            ours.nAvgBytesPerSec = sampleRate * 4;
            hr = client->Initialize(AUDCLNT_SHAREMODE_SHARED,
                                    AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM |
                                        AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY,
                                    0, 0, &ours, nullptr);
            if (FAILED(hr)) return {"the sound output refused 48000 Hz stereo", hr};
        }

        UINT32 frames = 0;
        hr = client->GetBufferSize(&frames);
        if (FAILED(hr)) return {"the sound output has no buffer", hr};
        bufferFrames = static_cast<int32_t>(frames);
        event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (event == nullptr) return {"no event for the audio thread", HRESULT_FROM_WIN32(GetLastError())};
        hr = client->SetEventHandle(event);
        if (FAILED(hr)) return {"the sound output takes no event", hr};
        hr = client->GetService(__uuidof(IAudioRenderClient), renderer.put());
        if (FAILED(hr)) return {"the sound output takes no samples", hr};
        scratch.assign(2 * size_t(bufferFrames), 0);
        return {};
    }

    // Fills the buffer with silence and starts the engine.
    Failure start() {
        BYTE* data = nullptr;
        HRESULT hr = renderer->GetBuffer(UINT32(bufferFrames), &data);
        if (SUCCEEDED(hr)) hr = renderer->ReleaseBuffer(UINT32(bufferFrames), AUDCLNT_BUFFERFLAGS_SILENT);
        if (SUCCEEDED(hr)) hr = client->Start();
        if (FAILED(hr)) return {"the sound output would not start", hr};
        return {};
    }

    // Renders what the buffer has room for, begun at `nowNs`.
    Failure fill(LiveStream& live, int64_t nowNs) {
        UINT32 padding = 0;
        HRESULT hr = client->GetCurrentPadding(&padding);
        if (FAILED(hr)) return {"the sound output stopped", hr};
        const int32_t frames = bufferFrames - static_cast<int32_t>(padding);
        if (frames <= 0) return {};
        BYTE* data = nullptr;
        hr = renderer->GetBuffer(UINT32(frames), &data);
        if (FAILED(hr)) return {"the sound output stopped", hr};
        live.fill(scratch.data(), frames, nowNs);
        wasapi::convert(scratch.data(), frames, layout, data);
        hr = renderer->ReleaseBuffer(UINT32(frames), 0);
        if (FAILED(hr)) return {"the sound output stopped", hr};
        return {};
    }

    void stop() { client->Stop(); }

    HANDLE ready() const { return event; }
    int32_t period() const { return periodFrames; }

private:
    // IAudioClient3's shared stream with a period of at most our buffer.
    // False where the system has none (before Windows 10, and Wine) or
    // offers none that short; the client is then still uninitialised.
    bool initialiseShortPeriod(const WAVEFORMATEX& mix) {
        Com<IAudioClient3> client3;
        if (FAILED(client->QueryInterface(__uuidof(IAudioClient3), client3.put()))) return false;
        UINT32 defaultFrames = 0, fundamental = 0, shortest = 0, longest = 0;
        if (FAILED(client3->GetSharedModeEnginePeriod(&mix, &defaultFrames, &fundamental, &shortest, &longest)))
            return false;
        const int32_t period = wasapi::choosePeriod(int32_t(fundamental), int32_t(shortest), int32_t(longest),
                                                    timing::bufferFrames);
        if (period == 0) return false;
        if (FAILED(client3->InitializeSharedAudioStream(AUDCLNT_STREAMFLAGS_EVENTCALLBACK, UINT32(period), &mix,
                                                        nullptr)))
            return false;
        periodFrames = period;
        return true;
    }

    Com<IAudioClient> client;
    Com<IAudioRenderClient> renderer;
    HANDLE event = nullptr;
    wasapi::Layout layout;
    int32_t periodFrames = 0;
    int32_t bufferFrames = 0;
    std::vector<int16_t> scratch;  // one buffer of our stereo frames
};

// "what (error 0x...)": the words for the user, the code for whoever helps;
// only words where the code means no usable output.
std::array<char, 160> describe(const Failure& failure) {
    std::array<char, 160> text{};
    if (const char* plain = plainReason(failure.code)) {
        std::snprintf(text.data(), text.size(), "%s", plain);
    } else {
        std::snprintf(text.data(), text.size(), "%s (error 0x%08lX)", failure.what,
                      static_cast<unsigned long>(failure.code));
    }
    return text;
}

// The engine's own scheduling class for music makers, for as long as it
// lives; without it, at least ahead of the program's other threads.
class ProAudioPriority {
public:
    ProAudioPriority() : task(AvSetMmThreadCharacteristicsW(L"Pro Audio", &index)) {
        if (task == nullptr) SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    }
    ~ProAudioPriority() {
        if (task != nullptr) AvRevertMmThreadCharacteristics(task);
    }
    ProAudioPriority(const ProAudioPriority&) = delete;
    ProAudioPriority& operator=(const ProAudioPriority&) = delete;

private:
    DWORD index = 0;
    HANDLE task;
};

}  // namespace

struct Device::System {
    enum class State { starting, playing, failed };

    std::thread thread;
    HANDLE stop = nullptr;  // set by close: the audio thread ends
    // The audio thread's answer to open.
    std::mutex lock;
    std::condition_variable answered;
    State state = State::starting;
    Failure failure;

    void answer(State s, Failure f = {}) {
        {
            std::lock_guard<std::mutex> guard(lock);
            state = s;
            failure = f;
        }
        answered.notify_all();
    }

    void run(Device& device);
    void play(Session& session, Device& device);
};

// The audio thread.
void Device::System::run(Device& device) {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(com)) {
        answer(State::failed, {"COM would not start on the audio thread", com});
        return;
    }
    {
        Session session;
        const Failure failed = session.open();
        if (failed.what == nullptr) {
            play(session, device);
        } else {
            answer(State::failed, failed);
        }
    }
    CoUninitialize();
}

// Fills the device each time it asks, until close. A failure before the
// first fill is open's answer; one after it ends the sound.
void Device::System::play(Session& session, Device& device) {
    const ProAudioPriority priority;
    // The stream starts before the first fill can run; a period longer than
    // our buffer lengthens the write delay to match.
    device.live.start(LiveStream::Mode::device, timing::nowNs(), LiveStream::Pace::realTime,
                      timing::writeDelayFor(session.period()));
    Failure failed = session.start();
    if (failed.what != nullptr) {
        answer(State::failed, failed);
        return;
    }
    device.playing = true;
    answer(State::playing);

    const HANDLE waits[] = {stop, session.ready()};
    for (;;) {
        const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        if (woke == WAIT_OBJECT_0) break;
        if (woke != WAIT_OBJECT_0 + 1) {
            failed = {"the audio thread cannot wait", HRESULT_FROM_WIN32(GetLastError())};
            break;
        }
        failed = session.fill(device.live, timing::nowNs());
        if (failed.what != nullptr) break;
    }
    session.stop();
    if (failed.what != nullptr) {
        // Unplugged or taken away: on silently, as without a device.
        device.setReason("no audio device: ", describe(failed).data());
        device.live.start(LiveStream::Mode::direct, timing::nowNs());
        device.playing = false;
    }
}

Device::Device(LiveStream& live) : live(live), system(std::make_unique<System>()) {}

Device::~Device() { close(); }

void Device::setReason(const char* what, const char* detail) {
    std::snprintf(reason.data(), reason.size(), "%s%s", what, detail);
    // The caller shows it on one line.
    std::replace(reason.begin(), reason.end(), '\n', ' ');
    std::replace(reason.begin(), reason.end(), '\r', ' ');
}

bool Device::open() {
    close();
    System& s = *system;
    s.state = System::State::starting;
    s.stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Failure failed;
    if (s.stop == nullptr) {
        failed = {"no event for the audio thread", HRESULT_FROM_WIN32(GetLastError())};
    } else {
        try {
            s.thread = std::thread([this] { system->run(*this); });
        } catch (const std::system_error& e) {
            failed = {"no audio thread", HRESULT(e.code().value())};
        }
    }
    if (s.thread.joinable()) {
        std::unique_lock<std::mutex> guard(s.lock);
        s.answered.wait(guard, [&] { return s.state != System::State::starting; });
        if (s.state == System::State::playing) return true;
        failed = s.failure;
        guard.unlock();
        s.thread.join();
    }
    setReason("no audio device: ", describe(failed).data());
    live.start(LiveStream::Mode::direct, timing::nowNs());
    return false;
}

void Device::close() {
    System& s = *system;
    if (s.thread.joinable()) {
        SetEvent(s.stop);
        s.thread.join();
        setReason("no audio device: the library has shut down", "");
    }
    if (s.stop != nullptr) {
        CloseHandle(s.stop);
        s.stop = nullptr;
    }
    playing = false;
    live.stop();
}

const char* Device::error() const { return playing ? nullptr : reason.data(); }

}  // namespace fmport
