// What the Windows file and folder services make of a Win32 error code, and
// how a file's open makes two of them more precise by what the name is.
#include "platform/windows_errors.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using platform::ErrorKind;

namespace {

// The codes as winerror.h numbers them, so a constant with a wrong number
// fails here too, not only under the Windows build's checks.
TEST(WindowsErrors, EveryCodeTheTableTellsApart) {
  const struct {
    std::uint32_t code;
    ErrorKind kind;
    const char* what;
  } cases[] = {
      {2, ErrorKind::Missing, "ERROR_FILE_NOT_FOUND"},
      {3, ErrorKind::Missing, "ERROR_PATH_NOT_FOUND"},
      {123, ErrorKind::Missing, "ERROR_INVALID_NAME"},
      {53, ErrorKind::Missing, "ERROR_BAD_NETPATH"},
      {267, ErrorKind::NotADirectory, "ERROR_DIRECTORY"},
      {206, ErrorKind::NameTooLong, "ERROR_FILENAME_EXCED_RANGE"},
      {1921, ErrorKind::SymlinkLoop, "ERROR_CANT_RESOLVE_FILENAME"},
      {433, ErrorKind::NoDevice, "ERROR_NO_SUCH_DEVICE"},
      {4, ErrorKind::TooManyOpen, "ERROR_TOO_MANY_OPEN_FILES"},
      {1117, ErrorKind::DeviceError, "ERROR_IO_DEVICE"},
      {23, ErrorKind::DeviceError, "ERROR_CRC"},
      {5, ErrorKind::AccessDenied, "ERROR_ACCESS_DENIED"},
      {32, ErrorKind::InUse, "ERROR_SHARING_VIOLATION"},
      {33, ErrorKind::InUse, "ERROR_LOCK_VIOLATION"},
      {87, ErrorKind::Other, "ERROR_INVALID_PARAMETER: not an open's"},
      {0, ErrorKind::Other, "no error code"},
      {0xFFFFFFFF, ErrorKind::Other, "an unknown code"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::KindOfWin32Error(c.code), c.kind) << c.what;
}

// ERROR_PATH_NOT_FOUND from a file's open: the nearest folder of the name
// that exists says whether the file is missing or the name is wrong.
TEST(WindowsErrors, PathNotFoundIsNotADirectoryWhereTheNearestFolderIsAFile) {
  constexpr std::uint32_t kFile = 0x20;
  constexpr std::uint32_t kFolder = 0x10;
  const struct {
    std::u16string name;
    std::map<std::u16string, std::uint32_t> existing;  // attributes of the folders that exist
    ErrorKind kind;
  } cases[] = {
      {u"a\\b\\x", {}, ErrorKind::Missing},
      {u"a\\b\\x", {{u"a\\b", kFile}}, ErrorKind::NotADirectory},
      {u"a\\b\\x", {{u"a", kFile}}, ErrorKind::NotADirectory},             // "a\b" missing: the next one tells
      {u"a\\b\\x", {{u"a\\b", kFolder}, {u"a", kFile}}, ErrorKind::Missing},  // the nearest that exists decides
      {u"a\\b\\x", {{u"a", 0x11}}, ErrorKind::Missing},                    // a read-only folder is a folder
      {u"C:\\f\\x", {{u"C:\\f", 0x21}}, ErrorKind::NotADirectory},          // a read-only file
      {u"x", {{u"x", kFile}}, ErrorKind::Missing},                         // no folder to ask about
  };
  for (const auto& c : cases) {
    const auto attributesOf = [&c](std::u16string_view folder) {
      const auto found = c.existing.find(std::u16string(folder));
      return found == c.existing.end() ? platform::kNoAttributes : found->second;
    };
    EXPECT_EQ(platform::KindOfPathNotFound(c.name, attributesOf), c.kind)
        << std::string(c.name.begin(), c.name.end()) << " with " << c.existing.size() << " existing";
  }
}

// ERROR_ACCESS_DENIED from a file's open: a folder, or a file refused.
TEST(WindowsErrors, AccessDeniedIsIsDirectoryForAFolder) {
  const struct {
    std::uint32_t attributes;
    ErrorKind kind;
    const char* what;
  } cases[] = {
      {0x10, ErrorKind::IsDirectory, "folder"},
      {0x16, ErrorKind::IsDirectory, "hidden system folder"},
      {0x20, ErrorKind::AccessDenied, "file"},
      {0x01, ErrorKind::AccessDenied, "read-only file"},
      {platform::kNoAttributes, ErrorKind::AccessDenied, "no attributes: every bit set, yet no folder"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::KindOfAccessDenied(c.attributes), c.kind) << c.what;
}

}  // namespace
