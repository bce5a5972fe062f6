#pragma once
// Windows only. Our names are UTF-8; Windows' wide calls take any name the
// user can type, and its ANSI calls hand back names in the process's code
// page (UTF-8 where the program's manifest is honoured).
#include <windows.h>

#include <string>
#include <string_view>

namespace platform {

// `text` in `codePage` (CP_ACP: the process's ANSI code page) as UTF-16.
inline std::wstring wideFrom(std::string_view text, UINT codePage) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
    if (length <= 0) return {};
    std::wstring result(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), size, result.data(), length);
    return result;
}

inline std::wstring wide(std::string_view text) { return wideFrom(text, CP_UTF8); }

inline std::string narrow(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string result(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, result.data(), length, nullptr, nullptr);
    return result;
}

// A name an ANSI call gave, in `codePage`, as UTF-8: the same bytes when the
// code page is UTF-8 already; on a Windows that ignores the manifest, the
// names its ANSI code page can hold still arrive whole.
inline std::string utf8From(std::string_view text, UINT codePage) { return narrow(wideFrom(text, codePage)); }

}  // namespace platform
