#pragma once
// The dialog that replaces one instrument number by another in the rows of
// the track under the cursor (Shift+F5) or of every track the song uses.
#include <cstdint>

namespace exchangedialog {

// keyCode is the key that opened it: Shift+F5 works on the cursor channel's
// track at the current position, any other key on all tracks of the song.
// The caller writes the edit buffer back first; on confirmation the edit
// buffer is reloaded with the changed rows. The caller redraws the screen.
void exchangeInstrumentDialog(int32_t keyCode);

}  // namespace exchangedialog
