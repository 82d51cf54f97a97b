// Names that Win32 would not open as the file they spell. Pure functions, so
// that the rules are tested on every platform; the Windows file service
// refuses such names before it opens anything.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// By the names alone (the rules of Windows 7 to 10): the final component names a DOS device: CON, PRN, AUX, NUL,
// COM1-COM9 or LPT1-LPT9 (also with the digits ¹ ² ³), in any case, also followed by an extension, a colon, or trailing
// blanks and dots ("nul.txt", "Aux.c", "CON .txt", "com1:"). Win32 opens the device for every one of them. The
// \\?\ form is no exception: "\\?\NUL" is the device itself.
bool NamesDosDevice(std::u16string_view name);

// Some component ends in a dot or a blank ("dot.", "blank ", "dir.\x"), other
// than "." and "..". Win32 trims such endings and would open another file than
// the one named. Names in the \\?\ form reach the file system untrimmed and
// are never refused here.
bool HasTrimmedComponent(std::u16string_view name);

// Whether a name opens a device, decided before it is opened (opening a port
// has effects: it raises DTR, which resets many boards). A name written in the
// device namespace (\\.\ or \\?\, with either separator) is decided as
// written: it names a file only as a path below a drive, a share or a volume
// ("\\.\C:\x", "\\?\UNC\server\share\x", "\\?\Volume{...}\x"), or
// outside the verbatim form a pipe ("\\.\pipe\x"); anything else there is a
// device (\\.\COM10, \\?\PhysicalDrive0, \\?\GLOBALROOT\...). Only a
// name that begins exactly with \\?\ reaches the system unresolved; others
// are read with their "." and ".." resolved, as GetFullPathNameW reads them
// ("\\.\.\COM5", "//?/COM5"). Then the running system's word: given
// GetFullPathNameW's result for `name`, a full path in the device namespace
// is decided the same way (Windows 10 makes "nul.txt" \\.\nul, Windows 11
// leaves it a file).
bool NamesDevice(std::u16string_view name, std::u16string_view fullPath);

// Either: the Windows file service fails such a name without opening it.
inline bool RefusedOnWindows(std::u16string_view name, std::u16string_view fullPath) {
  return NamesDevice(name, fullPath) || HasTrimmedComponent(name);
}

// A ":" anywhere but in a drive prefix followed by a separator ("C:\", "C:/"),
// in a name not in the \\?\ form: a drive-relative name ("z:abc") or an
// alternate stream ("a:b"). Refused in names read from lists and checksum files.
bool HasListedColon(std::u16string_view name);

// The folders a name passes through, the nearest first: "a\b/c" gives
// "a\b" and "a". Where a name does not open because a folder is not there
// (ERROR_PATH_NOT_FOUND), Windows says the same whether a folder is missing or
// is a file; the nearest of these that exists tells which. A drive ("C:") and
// the \\?\ or \\.\ prefix are no folders to ask about.
std::vector<std::u16string_view> FoldersOf(std::u16string_view name);

// The longest name the wide calls open: a path in the \\?\ form of up to
// 32,767 units (what an NT name holds).
inline constexpr std::size_t kLongestWindowsName = 32767;

// The name to open for `name`, given GetFullPathNameW's result for it. While
// the full path fits MAX_PATH (260 units with the end), the name as given.
// Past that, the \\?\ form of the full path, which every Windows opens up to
// kLongestWindowsName units whether long paths are enabled or not: "\\?\"
// before a drive's path ("\\?\C:\..."), "\\?\UNC\" in place of the two
// backslashes of a UNC path, "\\?\" in place of "\\.\". The full path has
// its "." and ".." resolved and its "/" turned to "\", which the \\?\ form
// would take literally. A name already in the \\?\ form, and one without a
// full path, are opened as given. The rules above apply to the name as given,
// before this.
std::u16string NameToOpen(std::u16string_view name, std::u16string_view fullPath);

}  // namespace platform
