// Names that Win32 would not open as the file they spell. Pure functions, so
// that the rules are tested on every platform; the Windows file service
// refuses such names before it opens anything.
#pragma once

#include <string_view>

namespace platform {

// The final component names a DOS device: CON, PRN, AUX, NUL, COM1-COM9 or
// LPT1-LPT9 (also with the digits ¹ ² ³), in any case, also followed by an
// extension, a colon, or trailing blanks and dots ("nul.txt", "Aux.c",
// "CON .txt", "com1:"). Win32 opens the device for every one of them. The
// \\?\ form is no exception: "\\?\NUL" is the device itself.
bool NamesDosDevice(std::u16string_view name);

// Some component ends in a dot or a blank ("dot.", "blank ", "dir.\x"), other
// than "." and "..". Win32 trims such endings and would open another file than
// the one named. Names in the \\?\ form reach the file system untrimmed and
// are never refused here.
bool HasTrimmedComponent(std::u16string_view name);

// Either of the two: the Windows file service fails such a name without opening it.
inline bool RefusedOnWindows(std::u16string_view name) {
  return NamesDosDevice(name) || HasTrimmedComponent(name);
}

}  // namespace platform
