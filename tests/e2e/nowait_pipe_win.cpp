// A Windows helper for the end-to-end tests: runs a program with standard
// input on a pipe in non-blocking mode (PIPE_NOWAIT), as Git Bash and other
// MSYS2 or Cygwin programs hand pipes over, and feeds it a file slowly.
//
//   nowait_pipe_win.exe FILE PROGRAM [ARGUMENT...]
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

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 120;
  HANDLE file = ::CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 121;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return 122;
  ::SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, 0);
  DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
  if (!::SetNamedPipeHandleState(readEnd, &mode, nullptr, nullptr)) return 123;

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
  // Small pieces with pauses: the reader meets an empty pipe again and again.
  char buffer[700];
  DWORD got = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got != 0) {
    ::Sleep(5);
    DWORD put = 0;
    if (!::WriteFile(writeEnd, buffer, got, &put, nullptr)) break;
  }
  ::CloseHandle(writeEnd);
  ::WaitForSingleObject(process.hProcess, 60000);
  DWORD code = 125;
  ::GetExitCodeProcess(process.hProcess, &code);
  return static_cast<int>(code);
}
