// SBI instrument files: F4 and F5 of the instrument editor read and write
// them for names ending in .sbi.
#include <gtest/gtest.h>

#include <string>

#include "editors/instrument/instrument_editor.h"
#include "editors/desk/desk.h"
#include "editors/instrument/instrument_file.h"
#include "editors/pattern/main_screen.h"
#include "files/file_prompt.h"
#include "fuzz/file_test_support.h"
#include "screen/keys.h"
#include "shell/song.h"
#include "tests/support/test_env.h"

namespace {

using filetest::Bytes;

// Eleven values, each below 0x100, so each fits in one file byte and a save followed by a load
// gives back the same instrument.
constexpr tables::Instrument sample{0x31, 0x12, 0x4F, 0x00, 0xF2, 0xE3, 0x74, 0x56, 0x03, 0x01, 0x0E};
constexpr size_t nameStart = 4;
// The values follow 4 marker bytes and 32 name bytes. Eleven of them end at offset 47, and five
// padding bytes fill the file up to 52.
constexpr size_t valuesStart = 36;
constexpr size_t sbiSize = 52;

// An SBI file as another program writes it: `name` in the name field with
// leftovers after its zero, our values, then padding that is not zero.
Bytes foreignSbi(const std::string& name, const tables::Instrument& values, size_t size = sbiSize) {
    Bytes bytes{'S', 'B', 'I', 0x1A};
    // For "Brass" the name takes offsets 4 to 8, offset 9 is the zero, and 10 to 35 are 'x'. A
    // reader that took the whole field as the name, or expected zeros after it, would meet the
    // leftovers.
    for (size_t i = 0; i < 32; ++i) bytes.push_back(i < name.size() ? name[i] : i == name.size() ? 0 : 'x');
    for (const int32_t v : values) bytes.push_back(static_cast<uint8_t>(v));
    while (bytes.size() < sbiSize) bytes.push_back(0xA5);
    // Cutting comes last, so `size` can reach back into the padding or the values: 51 drops one
    // padding byte, 47 drops all five, and 46 also loses the eleventh value.
    bytes.resize(size);
    return bytes;
}

std::string nameField(const Bytes& file) {
    // A short file yields a text that can't match an expected field, so the comparison fails
    // instead of building a string from iterators past the end.
    if (file.size() < valuesStart) return "(file too short)";
    return std::string(file.begin() + nameStart, file.begin() + valuesStart);
}

class SbiTest : public testenv::TrackerTest {
protected:
    void TearDown() override {
        // The mode is a global that outlives the fixture. Tests that set it to 0 would otherwise
        // pass that on to whichever test runs next.
        files::fileNameMode = 1;
        TrackerTest::TearDown();
    }
    filetest::TempFolder folder{::testing::TempDir()};
};

// The saved file is compared byte for byte before it is loaded, so a writer and a reader that
// shared the same mistake in the layout would still be caught.
TEST_F(SbiTest, SavesFiftyTwoBytesThatLoadBackIntoAnotherSlot) {
    tables::Instrument wide = sample;
    wide[tables::feedbackConnection] = 0x1FF;  // feedback FF with connection 1: the low 8 bits are kept
    song::writeInstrument(desk::doc(), 4, wide);
    const std::string path = folder.file("Bell Tone.SBI");
    ASSERT_TRUE(instreditor::saveInstrumentFile(path, 4).ok);

    Bytes expected{'S', 'B', 'I', 0x1A, 'B', 'e', 'l', 'l', ' ', 'T', 'o', 'n', 'e'};
    // "Bell Tone" ends at offset 13. Zeros fill the other 23 bytes of the name field, and the
    // extension is not part of the name.
    expected.resize(valuesStart, 0);
    for (const int32_t v : sample) expected.push_back(static_cast<uint8_t>(v));
    // The feedback and connection value is the last of the eleven, at offset 46. Of the 0x1FF put
    // in the slot only 0xFF reaches the file.
    expected.back() = 0xFF;
    expected.resize(sbiSize, 0);
    EXPECT_EQ(filetest::readBytes(path), expected);

    // Slot 9 was not written by this test, so the values found there must have come from the file
    // and not from slot 4.
    ASSERT_TRUE(instreditor::loadInstrumentFile(path, 9).ok);
    tables::Instrument loaded = sample;
    loaded[tables::feedbackConnection] = 0xFF;
    EXPECT_EQ(song::readInstrument(desk::doc(), 9), loaded);
}

// The 32-byte field keeps room for a closing zero, which leaves 31 bytes for the name. Only the
// last extension is taken off, so "v1.2.sbi" is named "v1.2".
TEST_F(SbiTest, NamesAreTheFileNameCutToThirtyOneBytes) {
    struct Case {
        std::string file;
        std::string name;
    };
    const std::string e = "\xC3\xA9";  // é, two bytes
    std::string sixteen;
    // Sixteen letters make 32 bytes, one more than fits. The cut falls back to 30 bytes, which is
    // fifteen whole letters.
    for (int i = 0; i < 16; ++i) sixteen += e;
    const Case cases[] = {
        {"organ.sbi", "organ"},
        {"v1.2.sbi", "v1.2"},
        {"abcdefghijklmnopqrstuvwxyz0123456789.sbi", "abcdefghijklmnopqrstuvwxyz01234"},
        {sixteen + ".sbi", sixteen.substr(0, 30)},  // 31 bytes would split the sixteenth é
    };
    song::writeInstrument(desk::doc(), 1, sample);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(instreditor::saveInstrumentFile(folder.file(c.file), 1).ok);
        std::string field = c.name;
        // Filling up to 32 with zeros makes the comparison cover the closing zero and the rest of
        // the field, not just the letters.
        field.resize(32, '\0');
        EXPECT_EQ(nameField(filetest::readBytes(folder.file(c.file))), field);
    }
}

TEST_F(SbiTest, ForeignFilesLoadTheirFirstElevenRegisterBytes) {
    struct Case {
        const char* what;
        Bytes bytes;
        const char* notice;  // what is said of the bytes left out
    };
    // Padding may be short or absent without a notice, and its content is not reported either.
    // Only bytes beyond offset 52 are counted: 80 - 52 gives the 28 in the last case.
    const Case cases[] = {
        {"with a name and padding", foreignSbi("Brass Section", sample), ""},
        {"one padding byte short", foreignSbi("Brass", sample, sbiSize - 1), ""},
        {"no padding at all", foreignSbi("", sample, valuesStart + sample.size()), ""},
        {"longer than 52 bytes",
         [] {
             Bytes b = foreignSbi("Extended", sample);
             b.resize(80, 0x77);
             return b;
         }(),
         "Loaded the SBI instrument; 28 bytes after it left out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The slot is emptied each time, otherwise the values loaded by the case before would
        // satisfy the comparison.
        song::clearInstrument(desk::doc(), 5);
        const std::string path = folder.file("in.Sbi");
        filetest::writeBytes(path, c.bytes);
        const files::FileResult result = instreditor::loadInstrumentFile(path, 5);
        ASSERT_TRUE(result.ok);
        EXPECT_EQ(result.notice, c.notice);
        EXPECT_EQ(song::readInstrument(desk::doc(), 5), sample);
    }
}

TEST_F(SbiTest, FilesThatAreNotWholeSbiInstrumentsChangeNothing) {
    Bytes oddMarker = foreignSbi("Piano", sample);
    oddMarker[3] = 0x1D;
    struct Case {
        const char* what;
        Bytes bytes;
        const char* reason;
    };
    // The reason depends on how far the file gets. Without the exact marker it is no known layout;
    // with the marker but only 46 bytes, one value short, it counts as an SBI file that was cut.
    const Case cases[] = {
        {"another marker byte", oddMarker, "neither an instrument, SBI nor a bank file"},
        {"empty", {}, "neither an instrument, SBI nor a bank file"},
        {"cut inside the values", foreignSbi("Piano", sample, valuesStart + 10), "SBI instrument cut short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        song::writeInstrument(desk::doc(), 2, sample);
        const std::string path = folder.file("x.sbi");
        filetest::writeBytes(path, c.bytes);
        const files::FileResult result = instreditor::loadInstrumentFile(path, 2);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.reason, c.reason);
        EXPECT_EQ(song::readInstrument(desk::doc(), 2), sample);
    }
}

// Loading goes by content: the marker makes SBI whatever the name, and
// eleven bytes named .sbi are an instrument of ours.
TEST_F(SbiTest, TheContentNotTheNameDecidesTheLayout) {
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"x.ins", foreignSbi("Marimba", sample)},
        {"x", foreignSbi("Marimba", sample)},
        {"y.sbi", Bytes(sample.begin(), sample.end())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        song::clearInstrument(desk::doc(), 6);
        filetest::writeBytes(folder.file(c.name), c.bytes);
        ASSERT_TRUE(instreditor::loadInstrumentFile(folder.file(c.name), 6).ok);
        EXPECT_EQ(song::readInstrument(desk::doc(), 6), sample);
    }
}

// "x.sbi.ins" has .sbi in the middle and gets the bare eleven bytes, while "y.sBi" shows that the
// case of the letters makes no difference.
TEST_F(SbiTest, OnlyNamesEndingInSbiGetTheSbiLayout) {
    song::writeInstrument(desk::doc(), 1, sample);
    ASSERT_TRUE(instreditor::saveInstrumentFile(folder.file("x.sbi.ins"), 1).ok);
    EXPECT_EQ(filetest::readBytes(folder.file("x.sbi.ins")), Bytes(sample.begin(), sample.end()));
    ASSERT_TRUE(instreditor::saveInstrumentFile(folder.file("y.sBi"), 1).ok);
    EXPECT_EQ(filetest::readBytes(folder.file("y.sBi")).size(), sbiSize);
}

TEST_F(SbiTest, F4InTheEditorSaysWhatItLeftOut) {
    files::fileNameMode = 0;
    Bytes bytes = foreignSbi("Tail", sample);
    // 70 bytes are 18 more than the layout's 52, the number the message must show.
    bytes.resize(70, 0x55);
    const std::string path = folder.file("tail.sbi");
    filetest::writeBytes(path, bytes);
    platform.dialogAnswers = {path};
    platform.key(keys::f4);
    platform.key(keys::f2);
    bool checked = false;
    // The hook runs before a queued key is handed out. Index 1 is F2, so by then F4 has been dealt
    // with and its message stands on the bottom row.
    platform.beforeKey = [&](int32_t index) {
        if (index != 1) return;
        checked = true;
        EXPECT_EQ(textAt(0, 49, 53), "Loaded the SBI instrument; 18 bytes after it left out");
        EXPECT_EQ(song::readInstrument(desk::doc(), 1), sample);
    };
    mainscreen::redrawAll();
    instreditor::runInstrumentEditor();
    // The expectations inside the hook count for nothing if it is not reached at index 1; this
    // flag makes that a failure.
    EXPECT_TRUE(checked);
}

TEST_F(SbiTest, F4InTheEditorSaysWhyAFileIsNoSbiInstrument) {
    files::fileNameMode = 0;
    song::writeInstrument(desk::doc(), 1, sample);
    const std::string path = folder.file("notes.sbi");
    // Five bytes without the marker fit neither the SBI layout nor the bare eleven values.
    filetest::writeBytes(path, {'h', 'e', 'l', 'l', 'o'});
    platform.dialogAnswers = {path};
    platform.key(keys::f4);
    platform.key(keys::f2);
    bool checked = false;
    tables::Instrument beforeLoad{};  // as the editor packed it on entry
    platform.beforeKey = [&](int32_t index) {
        // Taken before F4 is read, so the later comparison shows what the failed load did to the
        // slot, apart from anything the editor did to it on entry.
        if (index == 0) beforeLoad = song::readInstrument(desk::doc(), 1);
        if (index != 1) return;
        checked = true;
        EXPECT_EQ(textAt(0, 49, 55), "Load failed: neither an instrument, SBI nor a bank file");
        EXPECT_EQ(song::readInstrument(desk::doc(), 1), beforeLoad);
    };
    mainscreen::redrawAll();
    instreditor::runInstrumentEditor();
    EXPECT_TRUE(checked);
}

}  // namespace
