/*
 * Builds message text from a format and its arguments, for the console or for lines that are
 * stored. Both routes change the text arguments first and then fill the format through FormatText,
 * so the wording of the format itself is never escaped. The console route works by code point and
 * shows unsafe characters as hex; the stored route works by UTF-16 unit and marks an escaped line
 * with a leading backslash. No state is kept between calls.
 */
#include "text/formatting.h"

#include <algorithm>
#include <vector>

#include "platform/hex_digits.h"
#include "platform/native_names.h"
#include "platform/text_form.h"
#include "platform/utf8.h"

namespace {

// A code point a terminal must not be given as it is: a control character, or
// a lone U+DC00-U+DCFF (an escape unit; NextCodePoint joins a valid pair).
bool NeedsEscape(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0xDC00 && c <= 0xDCFF); }

// True for a valid pair as well as a lone half, so a name with an emoji also takes FormatStored's
// longer path.
bool HasSurrogate(std::u16string_view text) { return std::any_of(text.begin(), text.end(), IsSurrogate); }

// Formats with each text argument replaced by `change(arg)`.
template <typename Change>
std::u16string FormatChanged(std::u16string_view format, std::initializer_list<FormatArg> args, Change change) {
  std::vector<std::u16string> kept;
  std::vector<FormatArg> changed(args);
  // Growth would move the strings, and a short one may hold its characters inside itself, leaving
  // an earlier argument's view dangling. One slot per argument is enough, as numbers add none.
  kept.reserve(changed.size());  // never grown again: the arguments view its strings
  for (FormatArg& arg : changed) {
    if (arg.isNumber) continue;
    kept.push_back(change(arg));
    arg.text = kept.back();
  }
  return FormatText(format, changed.data(), changed.data() + changed.size());
}

}  // namespace

std::u16string ShownOnConsole(std::u16string_view text, bool keepsLineBreak) {
  std::u16string_view body = text;
  // Only one final line feed is spared; an earlier one is still shown as \x0a.
  if (keepsLineBreak && !body.empty() && body.back() == u'\n') body.remove_suffix(1);
  // By code point: the second half of a surrogate pair is part of a character
  // (an emoji), only a lone U+DC00-U+DCFF is an escape unit.
  bool plain = true;
  for (std::size_t i = 0; i < body.size() && plain;) plain = !NeedsEscape(NextCodePoint(body, i));
  // Text with nothing to escape keeps its backslashes single: a\b stays a\b, but followed by
  // U+0007 it becomes a\\b\x07, so that a real backslash can be told from an escape.
  if (plain) return std::u16string(text);
  std::u16string out;
  out.reserve(text.size() * 2);
  for (std::size_t i = 0; i < body.size();) {
    std::size_t start = i;
    char32_t c = NextCodePoint(body, i);
    if (c == u'\\') {
      out += u"\\\\";
    } else if (NeedsEscape(c)) {
      // U+DC80 gives 0x80 and is shown as \x80, the same as the control character U+0080.
      unsigned byte = c & 0xFF;  // an escape unit shows the byte it stands for
      out += u"\\x";
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 0x0F];
    } else {
      out.append(body.substr(start, i - start));
    }
  }
  out.append(text.substr(body.size()));
  return out;
}

// An empty result means the name can be used as it is. With LineEscape::Break a backslash alone
// calls for no escaping, yet it is doubled once a line break does.
std::u16string EscapedLineName(std::u16string_view name, LineEscape escape) {
  auto isLineFeed = [](char16_t c) { return c == u'\n' || c == platform::kLineFeedInName; };
  auto isReturn = [](char16_t c) { return c == u'\r' || c == platform::kCarriageReturnInName; };
  if (escape == LineEscape::None) return {};
  bool needed = false;
  for (char16_t c : name) {
    needed = needed || isLineFeed(c) || isReturn(c) || (escape == LineEscape::BackslashOrBreak && c == u'\\');
  }
  if (!needed) return {};
  std::u16string out;
  out.reserve(name.size() + 8);
  for (char16_t c : name) {
    if (c == u'\\') {
      out += u"\\\\";
    } else if (isLineFeed(c)) {
      out += u"\\n";
    } else if (isReturn(c)) {
      out += u"\\r";
    } else {
      out += c;
    }
  }
  return out;
}

std::u16string FormatText(std::u16string_view format, std::initializer_list<FormatArg> args) {
  return FormatText(format, args.begin(), args.end());
}

std::u16string FormatText(std::u16string_view format, const FormatArg* first, const FormatArg* last) {
  std::u16string out;
  out.reserve(format.size() + 64);
  const FormatArg* next = first;
  std::size_t i = 0;
  while (i < format.size()) {
    std::size_t percent = format.find(u'%', i);
    if (percent == std::u16string_view::npos || percent + 1 == format.size()) {
      out.append(format.substr(i));
      break;
    }
    out.append(format.substr(i, percent - i));
    char16_t kind = format[percent + 1];
    i = percent + 2;
    if (kind == u'%') {
      out += u'%';
    } else if (kind == u's' && next != last) {
      // Inserted text is not scanned again, so a file named %d comes out unchanged.
      out += (next++)->text;
    } else if (kind == u'd' && next != last) {
      std::int64_t n = (next++)->number;
      if (n < 0) {
        out += u'-';
        n = -n;
      }
      char16_t digits[12];
      int count = 0;
      do {
        digits[count++] = static_cast<char16_t>(u'0' + n % 10);
        n /= 10;
      } while (n != 0);
      while (count > 0) out += digits[--count];
    } else {
      // An unknown marker, or one left without an argument, stays as written and uses up no
      // argument.
      out += u'%';
      out += kind;
    }
  }
  return out;
}

std::u16string FormatShown(std::u16string_view format, std::initializer_list<FormatArg> args) {
  return FormatChanged(format, args, [](const FormatArg& arg) { return ShownOnConsole(arg.text, arg.keepsLineBreak); });
}

std::u16string FormatStored(std::u16string_view format, std::initializer_list<FormatArg> args, bool escapesLines) {
  bool plain = true;
  for (const FormatArg& arg : args) {
    plain = plain && (arg.isNumber || (!HasSurrogate(arg.text) && EscapedLineName(arg.text, arg.escape).empty()));
  }
  if (plain) return FormatText(format, args);
  bool escaped = false;
  std::u16string text = FormatChanged(format, args, [&](const FormatArg& arg) {
    // Escaping comes second, so that it sees the characters that will really be written.
    std::u16string name = platform::WritableName(arg.text);
    std::u16string line = escapesLines ? EscapedLineName(name, arg.escape) : std::u16string();
    if (line.empty()) return name;
    escaped = true;
    return line;
  });
  // One backslash leads the whole text, however many names were escaped.
  return escaped ? u"\\" + text : text;
}
