// The digits of hexadecimal text, lowercase: a digest's text form and the \x
// escapes both write them.
#pragma once

inline constexpr char16_t kHexDigits[] = u"0123456789abcdef";
