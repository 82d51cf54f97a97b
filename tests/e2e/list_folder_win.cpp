// A Windows helper for the end-to-end tests: the folder service of the
// programs (platform/folder.h), run under Wine, printing what it answers.
//
//   list_folder_win.exe list FOLDER     "self ID", then "KIND NAME ID" for every
//                                       entry in order; or "error KIND CODE"
//   list_folder_win.exe kind PATH...    "PATH: KIND" or "PATH: error KIND CODE", one a line
//   list_folder_win.exe streams RESULT  "out ID" and "err ID" of the standard streams, into RESULT
//
// An ID is "VOLUME:INDEX" in hexadecimal, or "unknown". Output is UTF-8 with LF.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/folder.h"

namespace {

using platform::EntryKind;
using platform::ErrorKind;
using platform::FileId;

std::string Utf8(const std::u16string& text) {
  const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
  const int size = static_cast<int>(text.size());
  std::string out(static_cast<std::size_t>(::WideCharToMultiByte(CP_UTF8, 0, wide, size, nullptr, 0, nullptr, nullptr)),
                  '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide, size, out.data(), static_cast<int>(out.size()), nullptr, nullptr);
  return out;
}

std::string Shown(EntryKind kind) {
  switch (kind) {
    case EntryKind::File: return "File";
    case EntryKind::Folder: return "Folder";
    case EntryKind::Other: return "Other";
  }
  return "?";
}

std::string Shown(const FileId& id) {
  if (!id.known) return "unknown";
  char text[40];
  std::snprintf(text, sizeof text, "%llx:%llx", static_cast<unsigned long long>(id.volume),
                static_cast<unsigned long long>(id.index));
  return text;
}

std::string Shown(const platform::SystemError& error) {
  const char* kinds[] = {"Missing", "AccessDenied", "IsDirectory", "NotADirectory", "NameTooLong",
                         "SymlinkLoop", "NoDevice", "DeviceError", "TooManyOpen", "InUse", "RefusedName", "ReadFailed",
                         "Refused", "Other"};
  return std::string("error ") + kinds[static_cast<int>(error.kind)] + " " + std::to_string(error.code);
}

void Write(HANDLE to, const std::string& text) {
  DWORD written = 0;
  ::WriteFile(to, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const std::wstring mode = argv[1];
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  auto word = [&](int i) { return std::u16string(reinterpret_cast<const char16_t*>(argv[i])); };
  if (mode == L"list") {
    FileId self;
    auto listed = platform::ListFolder(word(2), &self);
    if (!listed) {
      Write(out, Shown(listed.error()) + "\n");
      return 1;
    }
    std::sort(listed->begin(), listed->end(), [](const auto& a, const auto& b) { return a.order < b.order; });
    std::string text = "self " + Shown(self) + "\n";
    for (const platform::FolderEntry& entry : *listed) {
      text += Shown(entry.kind) + " " + Utf8(entry.name) + " " + Shown(entry.id) + "\n";
    }
    Write(out, text);
    return 0;
  }
  if (mode == L"kind") {
    std::string text;
    for (int i = 2; i < argc; ++i) {
      auto kind = platform::KindOfPath(word(i));
      text += Utf8(word(i)) + ": " + (kind ? Shown(*kind) : Shown(kind.error())) + "\n";
    }
    Write(out, text);
    return 0;
  }
  if (mode == L"streams") {
    std::vector<FileId> ids = platform::StandardStreamFiles();
    if (ids.size() != 2) return 3;
    HANDLE result = ::CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (result == INVALID_HANDLE_VALUE) return 4;
    Write(result, "out " + Shown(ids[0]) + "\nerr " + Shown(ids[1]) + "\n");
    ::CloseHandle(result);
    return 0;
  }
  return 2;
}
