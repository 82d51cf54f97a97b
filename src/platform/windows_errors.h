// What a Win32 error code from a failed look-up or open is, among the kinds
// callers tell apart: one table for the file service (win32/file.cpp, and
// the output file through it) and the folder service (win32/folder.cpp),
// apart from the Win32 calls, so unit tests on any platform table it.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/result.h"
#include "platform/windows_folders.h"
#include "platform/windows_names.h"
#include "platform/windows_reads.h"

namespace platform {

// The Win32 error codes an open tells apart, as winerror.h numbers them
// (ERROR_ACCESS_DENIED, ERROR_LOCK_VIOLATION: windows_reads.h).
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorPathNotFound = 3;
inline constexpr std::uint32_t kErrorTooManyOpenFiles = 4;
inline constexpr std::uint32_t kErrorCrc = 23;
inline constexpr std::uint32_t kErrorSharingViolation = 32;
inline constexpr std::uint32_t kErrorBadNetPath = 53;
inline constexpr std::uint32_t kErrorInvalidName = 123;
inline constexpr std::uint32_t kErrorFilenameExcedRange = 206;
inline constexpr std::uint32_t kErrorDirectory = 267;  // "The directory name is invalid": no folder
inline constexpr std::uint32_t kErrorNoSuchDevice = 433;
inline constexpr std::uint32_t kErrorIoDevice = 1117;
inline constexpr std::uint32_t kErrorCantResolveFilename = 1921;

// GetFileAttributesW's answer for a name it finds nothing under
// (INVALID_FILE_ATTRIBUTES). Every bit is set, the folder's among them.
inline constexpr std::uint32_t kNoAttributes = 0xFFFFFFFF;

// The kind of error a failed look-up or open is, by its code alone. A
// folder's is this; a file's open makes two codes more precise by what the
// name is (below).
inline ErrorKind KindOfWin32Error(std::uint32_t code) {
  switch (code) {
    case kErrorFileNotFound:
    case kErrorPathNotFound:  // also a name whose folder is a file
    case kErrorInvalidName:   // a name Windows cannot hold
    case kErrorBadNetPath:
      return ErrorKind::Missing;
    case kErrorDirectory:  // a folder of the name is not one
      return ErrorKind::NotADirectory;
    case kErrorFilenameExcedRange:
      return ErrorKind::NameTooLong;
    case kErrorCantResolveFilename:  // symbolic links that lead round in a loop
      return ErrorKind::SymlinkLoop;
    case kErrorNoSuchDevice:
      return ErrorKind::NoDevice;
    case kErrorTooManyOpenFiles:
      return ErrorKind::TooManyOpen;
    case kErrorIoDevice:
    case kErrorCrc:  // the medium cannot be read
      return ErrorKind::DeviceError;
    case kErrorAccessDenied:
      return ErrorKind::AccessDenied;
    case kErrorSharingViolation:
    case kErrorLockViolation:
      return ErrorKind::InUse;
    default:
      return ErrorKind::Other;
  }
}

// A file's open that failed with ERROR_PATH_NOT_FOUND: Windows says that
// whether a folder of the name is missing or is a file. The nearest of its
// folders that exists (FoldersOf) tells: a file there ("abc\x" where "abc"
// is one) means the file is not missing, the name is wrong.
// `attributesOf(folder)` is GetFileAttributesW's answer for it.
template <typename AttributesOf>
ErrorKind KindOfPathNotFound(std::u16string_view name, AttributesOf&& attributesOf) {
  for (std::u16string_view folder : FoldersOf(name)) {
    const std::uint32_t attributes = attributesOf(folder);
    if (attributes == kNoAttributes) continue;
    return (attributes & kAttributeDirectory) != 0 ? ErrorKind::Missing : ErrorKind::NotADirectory;
  }
  return ErrorKind::Missing;
}

// A file's open that failed with ERROR_ACCESS_DENIED, given the name's
// attributes: opening a folder as a file fails this way.
inline ErrorKind KindOfAccessDenied(std::uint32_t attributes) {
  return attributes != kNoAttributes && (attributes & kAttributeDirectory) != 0 ? ErrorKind::IsDirectory
                                                                                : ErrorKind::AccessDenied;
}

}  // namespace platform
