#include "platform/file_dialog_win32.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <commdlg.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "platform/wide_names_win32.h"

namespace {

TEST(Win32FileDialog, TheRecordHoldsExactlyWhatTheDialogIsToShow) {
    OPENFILENAMEA record;
    std::memset(&record, 0xAB, sizeof record);  // every member must be set, not left over
    platform::DialogName name;
    name.fill('x');
    platform::fillDialogRecord(&record, name);

    // The older, shorter layout: up to lpTemplateName, 76 bytes with 32-bit
    // pointers.
    EXPECT_EQ(record.lStructSize, offsetof(OPENFILENAMEA, lpTemplateName) + sizeof(void*));
    EXPECT_EQ(record.lStructSize, static_cast<DWORD>(OPENFILENAME_SIZE_VERSION_400A));
    EXPECT_EQ(record.hwndOwner, nullptr);  // no owner given
    EXPECT_EQ(record.hInstance, GetModuleHandleA(nullptr));
    const char filters[] = "All Files, (*.*)\0*.*\0PIS Files, (*.PIS)\0*.pis\0INS Files, (*.INS)\0*.ins\0";
    ASSERT_NE(record.lpstrFilter, nullptr);
    EXPECT_EQ(std::string(record.lpstrFilter, sizeof filters), std::string(filters, sizeof filters));
    EXPECT_EQ(record.nFilterIndex, 1U);
    EXPECT_EQ(record.lpstrFile, name.data());
    EXPECT_EQ(record.nMaxFile, 261U);
    EXPECT_EQ(name.size(), 261U);
    EXPECT_EQ(std::string(name.data(), name.size()), std::string(261, '\0'));
    ASSERT_NE(record.lpstrTitle, nullptr);
    EXPECT_STREQ(record.lpstrTitle, "Choose Path");
    EXPECT_EQ(record.Flags, static_cast<DWORD>(OFN_PATHMUSTEXIST));
    EXPECT_EQ(record.Flags, 0x800U);
    // Nothing else: no custom filter, file title, folder, extension, hook or template.
    EXPECT_EQ(record.lpstrCustomFilter, nullptr);
    EXPECT_EQ(record.nMaxCustFilter, 0U);
    EXPECT_EQ(record.lpstrFileTitle, nullptr);
    EXPECT_EQ(record.nMaxFileTitle, 0U);
    EXPECT_EQ(record.lpstrInitialDir, nullptr);
    EXPECT_EQ(record.nFileOffset, 0U);
    EXPECT_EQ(record.nFileExtension, 0U);
    EXPECT_EQ(record.lpstrDefExt, nullptr);
    EXPECT_EQ(record.lCustData, 0);
    EXPECT_EQ(record.lpfnHook, nullptr);
    EXPECT_EQ(record.lpTemplateName, nullptr);
}

// An export offers the formats written on Windows, WAV first, and a name
// typed without an ending becomes a WAV file; the rest as for a song.
TEST(Win32FileDialog, AnExportOffersTheSoundFormats) {
    OPENFILENAMEA record;
    platform::DialogName name;
    platform::fillDialogRecord(&record, name, platform::FileChoice::exportSound);
    const char filters[] =
        "WAV Files, (*.WAV)\0*.wav\0VGM Files, (*.VGM;*.VGZ)\0*.vgm;*.vgz\0DRO Files, (*.DRO)\0*.dro\0"
        "All Files, (*.*)\0*.*\0";
    ASSERT_NE(record.lpstrFilter, nullptr);
    EXPECT_EQ(std::string(record.lpstrFilter, sizeof filters), std::string(filters, sizeof filters));
    EXPECT_EQ(record.nFilterIndex, 1U);
    ASSERT_NE(record.lpstrDefExt, nullptr);
    EXPECT_STREQ(record.lpstrDefExt, "wav");
    EXPECT_EQ(record.Flags, static_cast<DWORD>(OFN_PATHMUSTEXIST));
    EXPECT_EQ(record.lpstrFile, name.data());
}

// The instrument editor's F4 offers the banks it reads as well; nothing
// else changes from a song's dialog.
TEST(Win32FileDialog, AnInstrumentToLoadOffersTheBanksToo) {
    OPENFILENAMEA record;
    platform::DialogName name;
    platform::fillDialogRecord(&record, name, platform::FileChoice::loadInstrument);
    const char filters[] =
        "All Files, (*.*)\0*.*\0PIS Files, (*.PIS)\0*.pis\0INS Files, (*.INS)\0*.ins\0"
        "Bank Files, (*.SB;*.SBI;*.IBK;*.OP2;*.BNK;*.WOPL)\0*.sb;*.sbi;*.ibk;*.op2;*.bnk;*.wopl\0";
    ASSERT_NE(record.lpstrFilter, nullptr);
    EXPECT_EQ(std::string(record.lpstrFilter, sizeof filters), std::string(filters, sizeof filters));
    EXPECT_EQ(record.nFilterIndex, 1U);
    EXPECT_EQ(record.lpstrDefExt, nullptr);
    EXPECT_EQ(record.Flags, static_cast<DWORD>(OFN_PATHMUSTEXIST));
    EXPECT_FALSE(platform::forWriting(platform::FileChoice::loadInstrument));
    EXPECT_FALSE(platform::forWriting(platform::FileChoice::load));
    EXPECT_TRUE(platform::forWriting(platform::FileChoice::save));
    EXPECT_TRUE(platform::forWriting(platform::FileChoice::exportSound));
}

// The program's window owns the dialog, which then opens over it.
TEST(Win32FileDialog, TheProgramsWindowOwnsTheDialog) {
    OPENFILENAMEA record;
    platform::DialogName name;
    const HWND window = GetDesktopWindow();  // any window's handle will do
    for (const auto choice : {platform::FileChoice::load, platform::FileChoice::save, platform::FileChoice::exportSound}) {
        platform::fillDialogRecord(&record, name, choice, window);
        EXPECT_EQ(record.hwndOwner, window);
    }
}

// The dialog's ANSI call gives the name in the process's code page: UTF-8
// with the programs' manifest, the system's own where Windows ignores it.
TEST(Win32FileDialog, NamesInAnyAnsiCodePageArriveAsTheSameUtf8) {
    const std::string beetle = "\xD0\x96\xD1\x83\xD0\xBA.pis";  // Cyrillic "Zhuk"
    const struct {
        UINT codePage;
        std::string given;
        std::string utf8;
    } cases[] = {
        {CP_UTF8, "Z:\\songs\\" + beetle, "Z:\\songs\\" + beetle},
        {1251, "\xC6\xF3\xEA.pis", beetle},
        {1252, "M\xFCller.pis", "M\xC3\xBCller.pis"},
        // A double-byte code page: the second byte of a letter may be a backslash's.
        {932, "\x95\x5C\\a.pis", "\xE8\xA1\xA8\\a.pis"},
        {1252, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("code page " + std::to_string(c.codePage) + ": " + c.utf8);
        EXPECT_EQ(platform::utf8From(c.given, c.codePage), c.utf8);
    }
}

}  // namespace
