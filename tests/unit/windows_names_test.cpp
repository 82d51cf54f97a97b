#include "platform/windows_names.h"

#include <gtest/gtest.h>

#include <string>

using platform::HasTrimmedComponent;
using platform::NamesDosDevice;
using platform::RefusedOnWindows;

namespace {

std::string Shown(std::u16string_view name) {
  std::string out;
  for (char16_t c : name) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

TEST(WindowsNames, DosDevicesInEveryDisguise) {
  const std::u16string devices[] = {
      u"NUL", u"nul", u"con", u"Prn", u"aUx", u"COM1", u"com9", u"LPT1", u"lpt9",
      u"COM\u00B9", u"lpt\u00B2", u"COM\u00B3",                  // superscript digits
      u"nul.txt", u"Aux.c", u"con.h", u"nul.tar.gz",              // extensions
      u"CON .txt", u"nul ", u"nul...", u"nul. .", u"COM1  .log",  // trailing blanks and dots
      u"nul:", u"com1:", u"nul:stream",                           // colons
      u"dir\\nul", u"dir/aux.c", u"C:\\x\\NUL.txt", u"C:nul", u"\\\\.\\COM1", u"\\\\?\\NUL",
  };
  for (const std::u16string& name : devices) {
    EXPECT_TRUE(NamesDosDevice(name)) << Shown(name);
    EXPECT_TRUE(RefusedOnWindows(name)) << Shown(name);
  }
}

TEST(WindowsNames, OrdinaryNamesThatLookAlike) {
  const std::u16string files[] = {
      u"nul1", u"null", u"NULL.txt", u"connect", u"conx.h", u"auxiliary", u"xnul", u" nul", u"_con",
      u"COM", u"COM0", u"COM10", u"LPT", u"lpt0", u"com\u2071", u"COM\u00BC",  // not a port digit
      u"nul\\file", u"aux/x.c", u"con.d\\x",                                // a directory of that name
      u"a.nul", u"dir\\c:nul", u"",
  };
  for (const std::u16string& name : files) {
    EXPECT_FALSE(NamesDosDevice(name)) << Shown(name);
  }
}

TEST(WindowsNames, ComponentsEndingInADotOrABlank) {
  const std::u16string trimmed[] = {
      u"dot.", u"blank ", u"a. ", u"a..", u"...", u"dir.\\x", u"dir \\x", u"x/dir./y", u"C:\\a.\\b",
      u"\\\\.\\pipe\\p.", u"dir\\x.\\", u"file:stream.",
  };
  for (const std::u16string& name : trimmed) {
    EXPECT_TRUE(HasTrimmedComponent(name)) << Shown(name);
    EXPECT_TRUE(RefusedOnWindows(name)) << Shown(name);
  }
  const std::u16string kept[] = {
      u"a.b", u".profile", u" lead", u"a b", u".", u"..", u"..\\x", u".\\x", u"a\\.\\b", u"dir\\",
      u"C:\\x\\y.txt", u"\\\\.\\pipe\\p", u"\\\\server\\share\\f",
      // Names in the \\?\ form reach the file system as they are.
      u"\\\\?\\C:\\dot.", u"\\\\?\\C:\\dir \\blank ",
  };
  for (const std::u16string& name : kept) {
    EXPECT_FALSE(HasTrimmedComponent(name)) << Shown(name);
    EXPECT_FALSE(RefusedOnWindows(name)) << Shown(name);
  }
}

}  // namespace
