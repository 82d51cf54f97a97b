#include "platform/windows_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::HasListedColon;
using platform::HasTrimmedComponent;
using platform::NamesDevice;
using platform::NamesDosDevice;
using platform::NameToOpen;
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
    // As Windows 10 resolves them: to the device.
    EXPECT_TRUE(RefusedOnWindows(name, u"\\\\.\\NUL")) << Shown(name);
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
    EXPECT_TRUE(RefusedOnWindows(name, u"C:\\x")) << Shown(name);
  }
  const std::u16string kept[] = {
      u"a.b", u".profile", u" lead", u"a b", u".", u"..", u"..\\x", u".\\x", u"a\\.\\b", u"dir\\",
      u"C:\\x\\y.txt", u"\\\\.\\pipe\\p", u"\\\\server\\share\\f",
      // Names in the \\?\ form reach the file system as they are.
      u"\\\\?\\C:\\dot.", u"\\\\?\\C:\\dir \\blank ",
  };
  for (const std::u16string& name : kept) {
    EXPECT_FALSE(HasTrimmedComponent(name)) << Shown(name);
    EXPECT_FALSE(RefusedOnWindows(name, u"C:\\x")) << Shown(name);
  }
}

// The running system decides, through the full path it makes of a name.
TEST(WindowsNames, DevicesAsTheRunningSystemSaysThem) {
  const struct {
    std::u16string name, fullPath;
    bool device;
  } cases[] = {
      {u"nul.txt", u"\\\\.\\nul", true},                // Windows 10
      {u"nul.txt", u"C:\\dir\\nul.txt", false},            // Windows 11: a file
      {u"\\\\?\\C:\\x\\nul.txt", u"\\\\?\\C:\\x\\nul.txt", false},
      {u"\\\\server\\share\\con", u"\\\\server\\share\\con", false},
      {u"CONIN$", u"\\\\.\\CONIN$", true},
      {u"plain.txt", u"C:\\dir\\plain.txt", false},
      {u"odd", u"\\\\?\\COM5", true},
      {u"odd", u"\\\\.\\C:\\dir\\odd", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NamesDevice(c.name, c.fullPath), c.device) << Shown(c.name) << " -> " << Shown(c.fullPath);
  }
}

// Written in the device namespace, a name is decided as written, whatever
// the full path says (none here): every spelling of a port, and everything
// there but a path below a drive, a share or a volume, or a pipe. Only a name
// that begins exactly with \\?\ is taken unresolved, and never as a pipe.
TEST(WindowsNames, DeviceNamespaceSpellings) {
  const std::u16string devices[] = {
      u"\\\\.\\COM1", u"\\\\?\\NUL", u"\\\\.\\\\COM5", u"\\\\.\\.\\COM5", u"//?/COM5", u"//./COM5", u"\\\\./COM5",
      u"\\\\.\\COM10", u"\\\\?\\COM10", u"\\\\.\\LPT42", u"\\\\.\\pipe\\..\\COM5", u"\\\\.\\C:\\..\\..\\COM5",
      u"\\\\?\\PhysicalDrive0", u"\\\\.\\PhysicalDrive0", u"\\\\?\\GLOBALROOT\\Device\\Serial0",
      u"\\\\.\\C:", u"\\\\?\\C:", u"\\\\?\\C:\\", u"\\\\?\\UNC\\server\\share", u"\\\\?\\UNC\\server",
      u"\\\\?\\Volume{0b1c7f9e-0000-0000-0000-100000000000}", u"\\\\?\\pipe\\p", u"\\\\.", u"\\\\?\\",
      u"\\\\?\\.\\C:\\x",
  };
  for (const std::u16string& name : devices) {
    EXPECT_TRUE(NamesDevice(name, u"")) << Shown(name);
    EXPECT_TRUE(RefusedOnWindows(name, u"")) << Shown(name);
  }
  const std::u16string files[] = {
      u"\\\\?\\C:\\x\\nul.txt", u"\\\\?\\c:\\COM10", u"\\\\?\\UNC\\server\\share\\f",
      u"\\\\?\\Volume{0b1c7f9e-0000-0000-0000-100000000000}\\f", u"\\\\.\\C:\\x\\nul.txt", u"//./C:/x",
      u"\\\\.\\UNC\\server\\share\\f", u"\\\\.\\pipe\\p", u"//./pipe/p", u"\\\\server\\share\\COM10", u"COM10",
  };
  for (const std::u16string& name : files) EXPECT_FALSE(NamesDevice(name, u"")) << Shown(name);
}

// A name whose full path does not fit MAX_PATH (260 units with the end) opens
// through the \\?\ form of that full path: resolved, backslashes only, the
// UNC form for a share. Names already in the \\?\ form go as they are.
TEST(WindowsNames, LongNamesOpenThroughTheirFullPathsVerbatimForm) {
  const std::u16string edge = u"d\\" + std::u16string(250, u'e');  // C:\ and this: 255 units
  const std::u16string deep = u"d\\" + std::u16string(300, u'e');
  const struct {
    std::u16string name, fullPath, opened;
  } cases[] = {
      // Up to 259 units the name is opened as given, however it is written.
      {u"x/../f", u"C:\\" + edge + u"\\f", u"x/../f"},                  // 257 units
      {u"x/../fff", u"C:\\" + edge + u"\\fff", u"x/../fff"},            // 259
      {u"x/../ffff", u"C:\\" + edge + u"\\ffff", u"\\\\?\\C:\\" + edge + u"\\ffff"},  // 260
      {u"d/e/../" + deep, u"Z:\\t\\d\\" + deep, u"\\\\?\\Z:\\t\\d\\" + deep},
      {u"\\\\srv\\share\\" + deep, u"\\\\srv\\share\\" + deep, u"\\\\?\\UNC\\srv\\share\\" + deep},
      {u"\\\\.\\C:\\" + deep, u"\\\\.\\C:\\" + deep, u"\\\\?\\C:\\" + deep},
      {u"//?/C:/" + deep, u"\\\\?\\C:\\" + deep, u"\\\\?\\C:\\" + deep},
      // Already verbatim: as given, even where the full path resolves it otherwise.
      {u"\\\\?\\C:\\x\\..\\" + deep, u"\\\\?\\C:\\" + deep, u"\\\\?\\C:\\x\\..\\" + deep},
      // No full path to be had: the name as given, to fail as it will.
      {u"x/" + deep, u"", u"x/" + deep},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NameToOpen(c.name, c.fullPath), c.opened) << Shown(c.name) << " -> " << Shown(c.fullPath);
  }
}

// Names from lists and checksum files: a colon only in a drive prefix with a separator.
TEST(WindowsNames, ListedNamesWithAColon) {
  const std::u16string refused[] = {u"z:abc", u"a:b", u"C:", u"file:stream", u"C:\\x:stream", u"dir\\a:b", u"1:\\x"};
  for (const std::u16string& name : refused) EXPECT_TRUE(HasListedColon(name)) << Shown(name);
  const std::u16string kept[] = {u"abc", u"C:\\x", u"c:/x/y", u"\\\\?\\C:\\x:y", u"\\\\server\\share\\f", u""};
  for (const std::u16string& name : kept) EXPECT_FALSE(HasListedColon(name)) << Shown(name);
}

// The folders to ask, when a folder of a name was not found, whether one of
// them is a file: the nearest first, never a drive or the \\?\ prefix.
TEST(WindowsNames, FoldersANamePassesThrough) {
  using Folders = std::vector<std::u16string_view>;
  const struct {
    std::u16string name;
    Folders folders;
  } cases[] = {
      {u"abc", {}},
      {u"abc/x", {u"abc"}},
      {u"a\\b/c\\x", {u"a\\b/c", u"a\\b", u"a"}},
      {u"a//b\\\\x", {u"a//b", u"a"}},
      {u"C:\\a\\x", {u"C:\\a"}},
      {u"\\a\\x", {u"\\a"}},
      {u"\\\\?\\C:\\a\\x", {u"\\\\?\\C:\\a"}},
      {u"\\\\.\\pipe\\x", {u"\\\\.\\pipe"}},
      {u"abc/", {u"abc"}},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::FoldersOf(c.name), c.folders) << Shown(c.name);
}

}  // namespace
