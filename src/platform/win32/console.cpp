#include "platform/console.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "platform/utf8.h"
#include "platform/win32/windows_api.h"
#include "platform/windows_reads.h"

namespace platform {
namespace {

// Console text goes out in pieces: old consoles refuse very long WriteConsoleW calls.
constexpr std::size_t kConsoleUnitsPiece = 8192;

HANDLE HandleFor(StandardStream stream) {
  return ::GetStdHandle(stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

// A handle with an object behind it; GetFileType says unknown with an error
// for a closed or bogus handle, and unknown without one for odd but real objects.
bool HasObject(HANDLE handle, DWORD* type) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  ::SetLastError(NO_ERROR);
  *type = ::GetFileType(handle);
  return *type != FILE_TYPE_UNKNOWN || ::GetLastError() == NO_ERROR;
}

}  // namespace

StreamTraits InspectStandardStream(StandardStream stream) {
  StreamTraits traits;
  HANDLE handle = HandleFor(stream);
  DWORD type = FILE_TYPE_UNKNOWN;
  if (!HasObject(handle, &type)) return traits;
  traits.present = true;
  // Consoles, NUL and serial ports alike: no byte-order mark for them.
  traits.characterDevice = type == FILE_TYPE_CHAR;
  if (traits.characterDevice) {
    // GetConsoleMode needs read access, which a console handed down for
    // writing only ("> CON" in cmd, CONOUT$ opened with GENERIC_WRITE) lacks;
    // writing nothing to it with WriteConsoleW succeeds on a console alone.
    DWORD mode = 0;
    DWORD written = 0;
    traits.console = ::GetConsoleMode(handle, &mode) || ::WriteConsoleW(handle, L"", 0, &written, nullptr);
  }
  if (type == FILE_TYPE_DISK) {
    // cmd's >> moves the position to the end before the program starts, a
    // Unix shell's (Git Bash, MSYS2) leaves it at 0 on a handle that appends:
    // only the size tells of data already there.
    LARGE_INTEGER size{};
    traits.holdsData = ::GetFileSizeEx(handle, &size) != FALSE && size.QuadPart != 0;
  }
  return traits;
}

class SystemWriteCalls final : public WindowsWriteCalls {
 public:
  Result<std::uint32_t> Write(std::intptr_t handle, const void* data, std::uint32_t size) override {
    DWORD written = 0;
    if (!::WriteFile(HandleOf(handle), data, size, &written, nullptr)) return SystemError{::GetLastError()};
    return static_cast<std::uint32_t>(written);
  }
  void Pause(std::uint32_t millis) override { ::Sleep(millis); }
};

WriteOutcome WriteBytes(StandardStream stream, const void* data, std::size_t size) {
  HANDLE handle = HandleFor(stream);
  static SystemWriteCalls calls;
  return WriteWindowsObject(ValueOf(handle), ::GetFileType(handle) == FILE_TYPE_PIPE, calls, data, size);
}

bool AwaitWritable(StandardStream, int) { return true; }

std::u16string DescribeError(const SystemError& error) {
  wchar_t text[512];
  DWORD units = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                 static_cast<DWORD>(error.code), 0, text, static_cast<DWORD>(std::size(text)), nullptr);
  // Its texts end with a period and CR LF.
  while (units > 0 &&
         (text[units - 1] == L'\r' || text[units - 1] == L'\n' || text[units - 1] == L' ' || text[units - 1] == L'.')) {
    --units;
  }
  if (units == 0) return u"Unknown error";
  return std::u16string(reinterpret_cast<const char16_t*>(text), units);
}

void WriteConsoleText(StandardStream stream, const char16_t* text, std::size_t units) {
  HANDLE handle = HandleFor(stream);
  const auto* p = reinterpret_cast<const wchar_t*>(text);
  while (units != 0) {
    std::size_t piece = std::min(units, kConsoleUnitsPiece);
    // Keep a surrogate pair within one call so the console sees a whole character.
    if (piece < units && piece > 1 && IsHighSurrogate(p[piece - 1])) --piece;
    DWORD put = 0;
    if (!::WriteConsoleW(handle, p, static_cast<DWORD>(piece), &put, nullptr) || put == 0) return;
    p += put;
    units -= put;
  }
}

bool RedrawsLines() { return true; }

int TerminalWidth(StandardStream stream) {
  // Lines wrap at the width of the screen buffer, which may be wider than the window.
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(HandleFor(stream), &info)) return 0;
  return info.dwSize.X;
}

namespace {

// Virtual-terminal sequences when the console already takes them; its mode
// is shared with the shell, so it is never changed here.
bool TakesSequences(HANDLE handle) {
  DWORD mode = 0;
  return ::GetConsoleMode(handle, &mode) && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

// Blanks the cursor's row from column `from` on.
void BlankRow(HANDLE handle, SHORT from) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(handle, &info) || info.dwSize.X <= from) return;
  const COORD start{from, info.dwCursorPosition.Y};
  const auto count = static_cast<DWORD>(info.dwSize.X - from);
  DWORD done = 0;
  ::FillConsoleOutputCharacterW(handle, L' ', count, start, &done);
  ::FillConsoleOutputAttribute(handle, info.wAttributes, count, start, &done);
}

void ToRowStart(HANDLE handle) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (::GetConsoleScreenBufferInfo(handle, &info)) ::SetConsoleCursorPosition(handle, {0, info.dwCursorPosition.Y});
}

}  // namespace

void DrawConsoleLine(StandardStream stream, const char16_t* text, std::size_t units) {
  HANDLE handle = HandleFor(stream);
  if (TakesSequences(handle)) {
    std::u16string line = u"\r";
    line.append(text, units);
    line += u"\x1b[K";
    WriteConsoleText(stream, line.data(), line.size());
    return;
  }
  ToRowStart(handle);
  WriteConsoleText(stream, text, units);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (::GetConsoleScreenBufferInfo(handle, &info)) BlankRow(handle, info.dwCursorPosition.X);
}

void EraseConsoleLine(StandardStream stream) {
  HANDLE handle = HandleFor(stream);
  if (TakesSequences(handle)) {
    static constexpr char16_t kErase[] = u"\r\x1b[K";
    WriteConsoleText(stream, kErase, std::size(kErase) - 1);
    return;
  }
  BlankRow(handle, 0);
  ToRowStart(handle);
}

bool StandardInputIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) != FALSE;
}

namespace {

class SystemStreamPairCalls final : public WindowsStreamPairCalls {
 public:
  SystemStreamPairCalls(HANDLE out, HANDLE err) : out_(out), err_(err) {}

  std::optional<bool> SameObject() override {
    // Looked up, not linked: older Windows lack it. kernelbase is in every
    // process that has it, so nothing is loaded.
    using Compare = BOOL(WINAPI*)(HANDLE, HANDLE);
    HMODULE kernelBase = ::GetModuleHandleW(L"kernelbase.dll");
    auto compare =
        kernelBase == nullptr
            ? nullptr
            : reinterpret_cast<Compare>(reinterpret_cast<void*>(::GetProcAddress(kernelBase, "CompareObjectHandles")));
    if (compare == nullptr) return std::nullopt;
    return compare(out_, err_) != FALSE;
  }

  bool IsDiskFile(StandardStream stream) override {
    return ::GetFileType(stream == StandardStream::Output ? out_ : err_) == FILE_TYPE_DISK;
  }

  // The volume and the 128-bit file id; older systems and file systems give
  // the volume serial number and the 64-bit file index only.
  std::optional<bool> SameFileId() override {
    FILE_ID_INFO outId{}, errId{};
    if (::GetFileInformationByHandleEx(out_, FileIdInfo, &outId, sizeof outId) &&
        ::GetFileInformationByHandleEx(err_, FileIdInfo, &errId, sizeof errId)) {
      return outId.VolumeSerialNumber == errId.VolumeSerialNumber &&
             std::equal(std::begin(outId.FileId.Identifier), std::end(outId.FileId.Identifier),
                        std::begin(errId.FileId.Identifier));
    }
    BY_HANDLE_FILE_INFORMATION out, err;
    if (!::GetFileInformationByHandle(out_, &out) || !::GetFileInformationByHandle(err_, &err)) return std::nullopt;
    return out.dwVolumeSerialNumber == err.dwVolumeSerialNumber && out.nFileIndexHigh == err.nFileIndexHigh &&
           out.nFileIndexLow == err.nFileIndexLow;
  }

 private:
  HANDLE out_;
  HANDLE err_;
};

}  // namespace

bool OutputAndErrorShareObject() {
  HANDLE outHandle = HandleFor(StandardStream::Output), errHandle = HandleFor(StandardStream::Error);
  DWORD type = FILE_TYPE_UNKNOWN;
  if (!HasObject(outHandle, &type) || !HasObject(errHandle, &type)) return false;
  SystemStreamPairCalls calls(outHandle, errHandle);
  return OutputAndErrorAreOneFile(calls);
}

void PrepareProcess() {
  // Nothing to do: a write to a closed pipe fails with an error here rather
  // than ending the process.
}

// No signal for it here: a reader gone away is a write error.
void RaiseClosedReaderSignal() {}

void QuitProcess(int status) {
  // The exit code is the status's 32 bits: -1 is 0xFFFFFFFF. Ending the process
  // outright runs no destructors, at-exit handlers or DLL detach code under the
  // worker threads; the stream layer has written its buffers before this.
  UINT code = static_cast<UINT>(status);
  ::TerminateProcess(::GetCurrentProcess(), code);
  ::ExitProcess(code);
}

}  // namespace platform
