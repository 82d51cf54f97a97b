// A Windows helper for the end-to-end tests: runs a program with standard
// input on a pipe in non-blocking mode (PIPE_NOWAIT), as Git Bash and other
// MSYS2 or Cygwin programs hand pipes over, and feeds it a file slowly.
// With "message" first, standard input is instead a named pipe in message
// mode, read as messages, and the file goes to it as one message, which a
// read shorter than the file gets in parts (ERROR_MORE_DATA).
//
//   nowait_pipe_win.exe [message] FILE PROGRAM [ARGUMENT...]
//
// The program's standard output and error are the helper's; the helper ends
// with the program's exit code (or 120 and up when something fails here).
#include <windows.h>

#include <string>

namespace {

// A command line word quoted as the C run-time splits it again.
std::wstring Quoted(const wchar_t* word) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t* p = word;; ++p) {
    if (*p == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes double only before a quote, the closing one included.
    out.append(*p == 0 || *p == L'"' ? backslashes * 2 : backslashes, L'\\');
    backslashes = 0;
    if (*p == 0) break;
    if (*p == L'"') out += L'\\';
    out += *p;
  }
  return out + L"\"";
}

}  // namespace

// A message-mode pipe of its own: the server end to write, the client end
// (inheritable, reading messages) for the program.
bool MessagePipe(HANDLE* readEnd, HANDLE* writeEnd) {
  const std::wstring name = L"\\\\.\\pipe\\nowait-pipe-win-" + std::to_wstring(::GetCurrentProcessId());
  *writeEnd = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                 1, 1 << 24, 1 << 24, 0, nullptr);
  if (*writeEnd == INVALID_HANDLE_VALUE) return false;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  *readEnd = ::CreateFileW(name.c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES, 0, &inherit, OPEN_EXISTING, 0, nullptr);
  if (*readEnd == INVALID_HANDLE_VALUE) return false;
  DWORD mode = PIPE_READMODE_MESSAGE;
  return ::SetNamedPipeHandleState(*readEnd, &mode, nullptr, nullptr) != FALSE;
}

int wmain(int argc, wchar_t** argv) {
  const bool message = argc > 1 && ::lstrcmpW(argv[1], L"message") == 0;
  if (message) {
    --argc;
    ++argv;
  }
  if (argc < 3) return 120;
  HANDLE file = ::CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 121;
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (message) {
    if (!MessagePipe(&readEnd, &writeEnd)) return 126;
  } else {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return 122;
    ::SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, 0);
    DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
    if (!::SetNamedPipeHandleState(readEnd, &mode, nullptr, nullptr)) return 123;
  }

  std::wstring line;
  for (int i = 2; i < argc; ++i) line += (i > 2 ? L" " : L"") + Quoted(argv[i]);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = readEnd;
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    return 124;
  }
  ::CloseHandle(readEnd);
  if (message) {
    // The whole file, one message; then the server flushes and disconnects.
    std::string all;
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got != 0) all.append(buffer, got);
    DWORD put = 0;
    if (!::WriteFile(writeEnd, all.data(), static_cast<DWORD>(all.size()), &put, nullptr)) return 127;
    ::FlushFileBuffers(writeEnd);
    ::DisconnectNamedPipe(writeEnd);
  } else {
    // Small pieces with pauses: the reader meets an empty pipe again and again.
    char buffer[700];
    DWORD got = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got != 0) {
      ::Sleep(5);
      DWORD put = 0;
      if (!::WriteFile(writeEnd, buffer, got, &put, nullptr)) break;
    }
  }
  ::CloseHandle(writeEnd);
  ::WaitForSingleObject(process.hProcess, 60000);
  DWORD code = 125;
  ::GetExitCodeProcess(process.hProcess, &code);
  return static_cast<int>(code);
}
