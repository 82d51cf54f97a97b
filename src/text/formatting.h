// The text of a message, before any stream takes it: its arguments put into
// its format, and names escaped as a terminal or a stored line needs them.
// Pure functions of their arguments.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// Which line breaks in a name make a stored line escaped, GNU style: a
// backslash before the line, and the name's backslashes, LFs and CRs as
// "\\", "\n" and "\r". Only UTF-8 stored text escapes; a terminal shows
// names its own way, and standard error keeps them as they are.
enum class LineEscape {
  None,
  BackslashOrBreak,  // a compute line: a backslash, an LF or a CR
  Break,             // a verdict line: an LF or a CR
};

// One argument of a format: "%s" takes text, "%d" a signed 32-bit integer.
struct FormatArg {
  FormatArg(std::u16string_view s) : text(s) {}
  FormatArg(const char16_t* s) : text(s) {}
  FormatArg(const std::u16string& s) : text(s) {}
  FormatArg(std::int32_t n) : number(n), isNumber(true) {}

  // A line as read, whose own final line break ends the message.
  static FormatArg EchoedLine(std::u16string_view line) {
    FormatArg arg(line);
    arg.keepsLineBreak = true;
    return arg;
  }
  // A name that starts a line of standard output, escaped there as `escape` says.
  static FormatArg LineName(std::u16string_view name, LineEscape escape) {
    FormatArg arg(name);
    arg.escape = escape;
    return arg;
  }

  std::u16string_view text;
  std::int32_t number = 0;
  bool isNumber = false;
  bool keepsLineBreak = false;
  LineEscape escape = LineEscape::None;
};

// The name written in a GNU escaped line: backslash, LF and CR (either
// spelling) as "\\", "\n" and "\r"; empty when `escape` finds nothing to escape.
std::u16string EscapedLineName(std::u16string_view name, LineEscape escape);

// What a terminal or console is shown of a text from outside: the text itself
// unless it holds a control character (U+0000-U+001F, U+007F, U+0080-U+009F)
// or an escape unit (U+DC00-U+DCFF); then each of those as \x and two
// lowercase hex digits (an escape unit as the byte it stands for), and each
// backslash as \\. With `keepsLineBreak`, a final LF stays a line break.
std::u16string ShownOnConsole(std::u16string_view text, bool keepsLineBreak = false);

// Expands "%s", "%d" and "%%"; every other character is copied unchanged.
// Arguments are taken in order and inserted as they are.
std::u16string FormatText(std::u16string_view format, std::initializer_list<FormatArg> args);
std::u16string FormatText(std::u16string_view format, const FormatArg* first, const FormatArg* last);

// The text a terminal is shown: each text argument as ShownOnConsole shows it
// (an echoed line keeping its final line break).
std::u16string FormatShown(std::u16string_view format, std::initializer_list<FormatArg> args);

// The text of a message stored as UTF-8: names that name no file lose their
// lone surrogates, and, with `escapesLines` (standard output), a line whose
// name holds a line break (or, in a compute line, a backslash) is escaped so
// that it stays one line and reads back.
std::u16string FormatStored(std::u16string_view format, std::initializer_list<FormatArg> args, bool escapesLines);
