// Prints the 80x50 cells of a tracker window as text, one line per row, so
// that a shell script can wait for what the screen shows.
//   xwd -id WINDOW -silent | screen_text
// Characters outside printable ASCII (the frame lines) print as '#'. Exit
// status 1 when the picture holds no readable screen.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "tests/e2e/cell_reader.h"
#include "tests/e2e/xwd_image.h"

int main() {
    std::ios::sync_with_stdio(false);
    const std::string bytes{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    std::string error;
    const e2e::RgbImage image = e2e::parseXwd(bytes, error);
    if (image.pixels.empty()) {
        std::fprintf(stderr, "screen_text: %s\n", error.c_str());
        return 1;
    }
    const e2e::CellPicture picture = e2e::readCells(image);
    if (!picture.valid) {
        std::fprintf(stderr, "screen_text: %s\n", picture.error.c_str());
        return 1;
    }
    for (int y = 0; y < e2e::screenRows; ++y) {
        std::string line = picture.text(0, y, e2e::screenColumns);
        for (char& c : line)
            if (c < ' ' || c > '~') c = '#';
        std::cout << line << '\n';
    }
    return 0;
}
