#include "platform/midi_input_win32.h"

#include <array>
#include <cstdint>

#include "platform/wide_names_win32.h"

namespace midi {

namespace {

constexpr const char* systemWinmm = "WinMM";
constexpr uint8_t statusBit = 0x80;
constexpr uint8_t sysexStart = 0xF0;
constexpr uint8_t timeCode = 0xF1;
constexpr uint8_t songPosition = 0xF2;
constexpr uint8_t songSelect = 0xF3;

// A short message comes packed in one DWORD, status in the low byte; the
// bytes past its own length are not data and must not reach the decoder,
// where a clock (F8 00 00) would make zeros of the running status's data.
size_t lengthOf(uint8_t status) {
    // WinMM expands running status; a driver that passes it through sends
    // the data bytes first, which the decoder's running status takes.
    if (status < statusBit) return 2;
    if (status < sysexStart) return 1 + static_cast<size_t>(dataBytesOf(status));
    if (status == songPosition) return 3;
    if (status == timeCode || status == songSelect) return 2;
    return 1;
}

}  // namespace

void CALLBACK onWinmmInput(HMIDIIN, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
    if (message != MIM_DATA || instance == 0) return;
    Input::Port& port = *reinterpret_cast<Input::Port*>(instance);
    const auto packed = static_cast<uint32_t>(param1);
    const std::array<uint8_t, 3> bytes{static_cast<uint8_t>(packed), static_cast<uint8_t>(packed >> 8),
                                       static_cast<uint8_t>(packed >> 16)};
    receive(port.decoder, bytes.data(), lengthOf(bytes[0]));
}

Input::Input(const std::string&, const std::string& filter) {
    const UINT count = midiInGetNumDevs();
    for (UINT id = 0; id < count; ++id) {
        MIDIINCAPSW caps{};
        if (midiInGetDevCapsW(id, &caps, sizeof caps) != MMSYSERR_NOERROR) continue;
        const std::string source = platform::narrow(caps.szPname);
        if (source.find(filter) == std::string::npos) continue;
        auto port = std::make_unique<Port>();
        if (midiInOpen(&port->device, id, reinterpret_cast<DWORD_PTR>(&onWinmmInput),
                       reinterpret_cast<DWORD_PTR>(port.get()), CALLBACK_FUNCTION) != MMSYSERR_NOERROR) {
            continue;
        }
        if (midiInStart(port->device) != MMSYSERR_NOERROR) {
            midiInClose(port->device);
            continue;
        }
        ports.push_back(std::move(port));
        sourceNames.push_back(source);
    }
    if (!ports.empty()) systemName = systemWinmm;
}

Input::~Input() {
    // Once midiInClose returns WinMM calls no more: only then may the port,
    // the callback's instance, go.
    for (auto& port : ports) {
        midiInStop(port->device);
        midiInReset(port->device);
        midiInClose(port->device);
    }
}

}  // namespace midi
