#include "platform/file_dialog_win32.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <commdlg.h>

#include <cstddef>
#include <cstring>
#include <string>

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
    EXPECT_EQ(record.hwndOwner, nullptr);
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

}  // namespace
