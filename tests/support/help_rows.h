#pragma once
// A help page as the musician reads it: the text of each row of the help
// area (columns 59..79) from the page's first row, blank rows as "". A cell
// in attribute 0 is hidden, whatever character it holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "screen/cell_screen.h"

namespace helprows {

constexpr int32_t helpColumn = 59;
constexpr int32_t helpWidth = 21;

inline void expectRows(const std::vector<std::string>& rows, int32_t top) {
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto y = top + static_cast<int32_t>(i);
        std::string shown;
        for (int32_t x = helpColumn; x < helpColumn + helpWidth; ++x) {
            const int32_t c = screen::charAt(x, y);
            shown.push_back(c == 0 || screen::attrAt(x, y) == 0 ? ' ' : static_cast<char>(c));
        }
        EXPECT_EQ(shown, rows[i] + std::string(helpWidth - rows[i].size(), ' ')) << "row " << y;
    }
}

}  // namespace helprows
