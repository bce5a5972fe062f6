#pragma once
// The order editor's help page, drawn at column 59 from row 4.
namespace ordereditor {

constexpr const char* orderHelpText =
    "<1EOrder Editor<n<n"
    "<06(Ctl+)Cursor<n"
    "<07- move around<n<n"
    "<06Ins,Del,0..F<n"
    "<07- edit<n<n"
    "<06F2<07  - edit pattern<n"
    "<06F3<07  - edit instr.<n"
    "<06F6<07  - cut line<n"
    "<06F7<07  - copy line<n"
    "<06F8<07  - paste line<n<n"
    "<06-<07     - prev. ptn.<n"
    "<06+<07     - next ptn.";

}  // namespace ordereditor
