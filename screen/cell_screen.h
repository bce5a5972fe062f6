#pragma once
// The 80x50 cell screen: the one image of what is on the window. Every write
// goes through putCell, which also draws the cell.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace screen {

constexpr int32_t columns = 80;
constexpr int32_t rows = 50;
constexpr int32_t entryCount = columns * rows * 2;

// Entry (y*80 + x)*2 is the character of cell (x, y), the next one its attribute.
using CellImage = std::array<int32_t, entryCount>;
// The window's cell image (read it; write through putCell).
CellImage& cells();

constexpr int32_t cellOffset(int32_t x, int32_t y) { return (y * columns + x) * 2; }

void clearCellScreen();
void putCell(int32_t offset, int32_t value);
void fillAttrRect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t attr);
void fillAttrRun(int32_t x, int32_t y, int32_t count, int32_t attr);
void fillCharRect(int32_t x, int32_t y, int32_t width, int32_t height, std::string_view text);
void drawBox(int32_t x, int32_t y, int32_t width, int32_t height, int32_t attr);
void setCellAttr(int32_t x, int32_t y, int32_t attr);
void printAt(std::string_view text, int32_t x, int32_t y);
void printHexAt(int32_t value, int32_t x, int32_t y);
// Upper-case hexadecimal: the digit of the low four bits, and the digits of
// a value without leading zeros but at least two (5 -> "05", 256 -> "100").
char hexDigit(int32_t value);
std::string hexText(int32_t value);
void printAtOffset(std::string_view text, int32_t offset);
// 6-bit components, widened to 8 bits.
void setPaletteEntry(int32_t index, int32_t red, int32_t green, int32_t blue);
void clearWindow();

// Reading back (tests and the status line).
int32_t charAt(int32_t x, int32_t y);
int32_t attrAt(int32_t x, int32_t y);

}  // namespace screen
