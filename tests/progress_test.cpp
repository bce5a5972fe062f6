// tracker-render's progress line as a console shows it: the bar goes on one
// line, and whatever replaces it leaves nothing of it, with no escape code
// that a Windows console would print as it stands.
#ifdef TRACKER_RENDERER

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "render/progress.h"

namespace {

constexpr int32_t rate = 44100;

// What a plain console shows for `output`: a carriage return goes back to
// the line's start, a newline to the next line, every other character
// (a UTF-8 sequence is one) takes the next cell. Trailing blanks dropped.
std::vector<std::string> screenOf(const std::string& output) {
    std::vector<std::vector<std::string>> lines(1);
    size_t column = 0;
    for (size_t i = 0; i < output.size();) {
        const char c = output[i];
        if (c == '\r' || c == '\n') {
            column = 0;
            if (c == '\n') lines.emplace_back();
            ++i;
            continue;
        }
        size_t length = 1;
        while (i + length < output.size() && (static_cast<unsigned char>(output[i + length]) & 0xC0) == 0x80) ++length;
        auto& line = lines.back();
        if (line.size() <= column) line.resize(column + 1, " ");
        line[column++] = output.substr(i, length);
        i += length;
    }
    std::vector<std::string> shown;
    for (const auto& cells : lines) {
        std::string text;
        for (const auto& cell : cells) text += cell;
        text.erase(text.find_last_not_of(' ') + 1);
        shown.push_back(text);
    }
    while (!shown.empty() && shown.back().empty()) shown.pop_back();
    return shown;
}

render::TickInfo tickAt(int32_t position, int32_t row, int64_t frames) {
    render::TickInfo tick;
    tick.position = position;
    tick.row = row;
    tick.frames = frames;
    tick.songLength = 4;
    return tick;
}

TEST(ProgressLine, WhatFollowsTheBarLeavesNothingOfItAndNoEscapeCode) {
    const std::string folder = "\xD0\x9D\xD0\xBE\xD0\xB2\xD0\xB0\xD1\x8F";  // Cyrillic "Novaya"
    using Steps = std::function<void(render::ProgressBar&)>;
    const struct {
        const char* what;
        Steps steps;
        std::vector<std::string> shown;
    } cases[] = {
        {"the file's line",
         [](render::ProgressBar& bar) {
             bar.begin("ch3 2/9", 1, 0, rate);
             bar.update(tickAt(2, 0x21, 3 * rate));
             bar.end("Wrote a.ch3.wav (0:03.0)");
         },
         {"Wrote a.ch3.wav (0:03.0)"}},
        {"a name in other letters, shorter in columns than in bytes",
         [&](render::ProgressBar& bar) {
             bar.begin("", 1, 0, rate);
             bar.update(tickAt(1, 2, rate));
             bar.end("Wrote " + folder + "\\" + folder + ".wav");
         },
         {"Wrote " + folder + "\\" + folder + ".wav"}},
        {"a message while the bar shows",
         [](render::ProgressBar& bar) {
             bar.begin("", 1, 0, rate);
             bar.update(tickAt(0, 1, rate / 10));
             bar.message("stopped");
         },
         {"tracker-render: stopped"}},
        {"the bar of the next file, with a shorter label, after one that said nothing",
         [](render::ProgressBar& bar) {
             bar.begin("ch0 1/2", 1, 0, rate);
             bar.update(tickAt(3, 0x3F, 600 * rate));
             bar.end("");
             bar.begin("", 1, 0, rate);
             bar.update(tickAt(0, 0, 0));
             bar.end("Wrote b.wav (0:00.0)");
         },
         {"Wrote b.wav (0:00.0)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::FILE* stream = std::tmpfile();
        ASSERT_NE(stream, nullptr);
        render::ProgressBar bar(stream, true);
        c.steps(bar);
        std::fflush(stream);
        std::rewind(stream);
        std::string output;
        for (int ch; (ch = std::fgetc(stream)) != EOF;) output.push_back(static_cast<char>(ch));
        std::fclose(stream);
        EXPECT_NE(output.find("] pos "), std::string::npos) << "no bar was drawn: " << output;
        EXPECT_EQ(output.find('\x1b'), std::string::npos) << output;
        EXPECT_EQ(screenOf(output), c.shown) << output;
    }
}

}  // namespace

#endif
