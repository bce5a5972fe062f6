#pragma once
// Windows only: what WinMM calls for an opened input device, apart so that
// the tests can call it as WinMM would.
#include <windows.h>

#include <mmsystem.h>

#include "platform/midi_events.h"
#include "platform/midi_input.h"

namespace midi {

// One opened input device. Its address is the callback's instance value:
// it stays put from midiInOpen until midiInClose has returned.
struct Input::Port {
    HMIDIIN device = nullptr;
    Decoder decoder;
};

// On WinMM's thread: a short message (MIM_DATA) goes to the port's decoder,
// the note queue and the key wait. Everything else is dropped: system
// exclusive among it, as no buffers are given for it. Allocates nothing and
// takes no lock; of Windows' calls it makes only SetEvent, through the wake.
void CALLBACK onWinmmInput(HMIDIIN device, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2);

}  // namespace midi
