#pragma once
// The instrument editor's help page, drawn at column 59 from row 14.
namespace instreditor {

constexpr const char* instrumentHelpText =
    "<1EInstr. Editor<n<n"
    "<06(Ctl+)Cursor<n"
    "<07- move around<n<n"
    "<06Cursor,0..F<n"
    "<07- edit<n<n"
    "<06F1<07  - edit order<n<n"
    "<06F2<07  - edit pattern<n"
    "<06F4<07  - load instr.<n"
    "<06F5<07  - save instr.<n"
    "<06F7<07  - copy instr.<n"
    "<06F8<07  - paste instr.<n<n"
    "<06<<<07 - prev. instrument<n"
    "<06><07 - next instrument<n"
    "<06-<07 - test note down<n"
    "<06+<07 - test note up<n<n"
    "<06Space<07<n - play test note";

}  // namespace instreditor
