#pragma once
// What the pattern editor keeps between keys; set afresh at each entry.
#include <cstdint>

namespace patterneditor {

// Which of a row's fields the typed keys go to.
enum class EditField { note, instrument, effect };

struct State {
    int32_t cursorSubColumn = 0;  // 0 note .. 9 the param's low digit
    EditField editField = EditField::note;
};

}  // namespace patterneditor
