// What the Windows folder service makes of a listed entry and of a failed
// open, apart from the Win32 calls: win32/folder.cpp hands in what they
// gave, and unit tests on any platform tables of it.
#pragma once

#include <cstdint>

#include "platform/folder.h"
#include "platform/result.h"
#include "platform/windows_reads.h"

namespace platform {

// The attribute bits the kind is read from, as winnt.h numbers them.
inline constexpr std::uint32_t kAttributeDirectory = 0x10;
inline constexpr std::uint32_t kAttributeDevice = 0x40;
inline constexpr std::uint32_t kAttributeReparsePoint = 0x400;

// Reparse tags. A name surrogate (a symbolic link, a junction, a mount
// point, a WSL link) stands for another file or folder.
inline constexpr std::uint32_t kReparseTagNameSurrogate = 0x20000000;
// Unix sockets, and the FIFOs and devices that WSL keeps on NTFS: no files to read.
inline constexpr std::uint32_t kReparseTagUnixSocket = 0x80000023;
inline constexpr std::uint32_t kReparseTagWslFifo = 0x80000024;
inline constexpr std::uint32_t kReparseTagWslCharDevice = 0x80000025;
inline constexpr std::uint32_t kReparseTagWslBlockDevice = 0x80000026;

// What a walk does with an entry of these attributes; `reparseTag` counts
// only for a reparse point. Links are neither entered nor read, so a walk
// never leaves its tree or goes round in a loop. Any other reparse point
// (a cloud placeholder, a deduplicated file) reads as its file or folder.
// A reparse point without a tag (0, a reserved value no reparse point
// has) is taken for a link: Wine marks links to folders that way.
inline EntryKind KindOfEntry(std::uint32_t attributes, std::uint32_t reparseTag) {
  if ((attributes & kAttributeDevice) != 0) return EntryKind::Other;
  if ((attributes & kAttributeReparsePoint) != 0) {
    if (reparseTag == 0 || (reparseTag & kReparseTagNameSurrogate) != 0) return EntryKind::Other;
    if (reparseTag == kReparseTagUnixSocket || reparseTag == kReparseTagWslFifo ||
        reparseTag == kReparseTagWslCharDevice || reparseTag == kReparseTagWslBlockDevice) {
      return EntryKind::Other;
    }
  }
  return (attributes & kAttributeDirectory) != 0 ? EntryKind::Folder : EntryKind::File;
}

// An identity from a volume serial number and a file index; unknown where
// the file system has no index to give (0, or all ones), so that two such
// files are never taken for one.
inline FileId FileIdOf(std::uint64_t volume, std::uint64_t index) {
  return {volume, index, index != 0 && index != ~std::uint64_t{0}};
}

// The Win32 error codes that a folder's open tells apart, as winerror.h
// numbers them (ERROR_ACCESS_DENIED, ERROR_LOCK_VIOLATION: windows_reads.h).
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

// The kind of error a failed look-up or open of a folder is, told apart as
// the file service tells a file's (win32/file.cpp), except that a refusal
// is AccessDenied: a folder is what was asked for.
inline ErrorKind FolderErrorKind(std::uint32_t code) {
  switch (code) {
    case kErrorFileNotFound:
    case kErrorPathNotFound:  // also a name whose folder is a file
    case kErrorInvalidName:
    case kErrorBadNetPath:
      return ErrorKind::Missing;
    case kErrorDirectory:
      return ErrorKind::NotADirectory;
    case kErrorFilenameExcedRange:
      return ErrorKind::NameTooLong;
    case kErrorCantResolveFilename:
      return ErrorKind::SymlinkLoop;
    case kErrorNoSuchDevice:
      return ErrorKind::NoDevice;
    case kErrorTooManyOpenFiles:
      return ErrorKind::TooManyOpen;
    case kErrorIoDevice:
    case kErrorCrc:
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

}  // namespace platform
