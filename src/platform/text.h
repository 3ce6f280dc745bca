// Wide texts in the library's ANSI text.
#pragma once

#include <string>
#include <string_view>

namespace densitor::platform {

// The wide text (UTF-16 where wchar_t has 16 bits, code points where it has 32) as the library's
// ANSI text: UTF-8 on POSIX, independent of the locale; on Win32 the system's ANSI code page
// (WideCharToMultiByte with CP_ACP), as the text operations built on it promise, not the UTF-8 that
// paths are held in. Characters that cannot be encoded (lone surrogates, values
// beyond U+10FFFF, characters missing from the code page) become '?'. False when the conversion
// fails; narrow is then empty.
bool WideToNarrow(std::wstring_view wide, std::string& narrow);

}  // namespace densitor::platform
