#pragma once
// The pattern editor's help page, drawn at column 59 from row 3 down to row 48.
#include <cstdint>

namespace patterneditor {

constexpr const char* patternHelpText =
    "<1EPattern Editor<n<n"
    "<06(Ctl+)Cursor,<n"
    "PgUp/Down,Home,End<n"
    "<07- move around<n<n"
    "<06Ins,Del,Backspace<n"
    "<07- edit<n<n"
    "<06F1<07  - edit order<n"
    "<06F3<07  - edit instr.<n"
    "<06F4<07  - load module<n"
    "<06F5<07  - save module<n"
    "<06F6<07  - cut ptn.<n"
    "<06F7<07  - copy ptn.<n"
    "<06F8<07  - paste ptn.<n<n"
    "<06-<07   - prev. ptn.<n"
    "<06+<07   - next ptn.<n"
    "<06/<07 - octave down<n"
    "<06*<07 - octave up<n"
    "<06<<<07 - prev. instrument<n"
    "<06><07 - next instrument<n<n"
    "<06Space<07 - play<n<n"
    "<06Sh+Up,Sh+Down<07<n"
    "- mark block<n<n"
    "<06Sh+F6,Sh+F7,Sh+F8<07<n"
    "- cut/copy/paste<n"
    "  block<n<n"
    "<06Sh+F5,Ctl+F5<07<n"
    "- exch. instrument in<n"
    "  this ptrn/all ptrns<n<n"
    "<06Ctl+F6,Ctl+F7,Ctl+F8<07<n"
    "- cut/copy/paste<n"
    "  effect commands<n<n"
    "<06Sh+F1,Sh+F2<07<n"
    "- transpose pattern<n<n"
    "<06Ctl+F2<07 - zap song<n"
    "<06Ctl+F3<07 - zap instrs.";

// Keys added since fill the one row left under the page, right of the
// status line's last column.
constexpr int32_t newKeysColumn = 60;
constexpr int32_t newKeysRow = 49;
constexpr const char* patternNewKeysText = "<06F10<07 chip <06Ctl+R<07 exp.";

}  // namespace patterneditor
