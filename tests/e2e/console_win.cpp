// A Windows helper for the end-to-end tests: types into its console, as a
// user would, then runs a program with standard input from that console.
//
//   console_win.exe KEYS PROGRAM [ARGS...]
//
// KEYS are typed as they are, except '#' (Enter) and '^' (Ctrl+Z). The
// program's output and error streams are this helper's; it is ended after a
// minute. The helper ends with the program's exit status (9: no console,
// 10: the program could not start, 11: it was ended).
#include <windows.h>

#include <string>

namespace {

void AddKey(INPUT_RECORD* records, DWORD* count, wchar_t c) {
  WORD key = 0;
  DWORD control = 0;
  if (c == L'#') {
    c = L'\r';
    key = VK_RETURN;
  } else if (c == L'^') {
    c = 0x1A;
    key = 'Z';
    control = LEFT_CTRL_PRESSED;
  }
  for (BOOL down : {TRUE, FALSE}) {
    INPUT_RECORD& record = records[(*count)++];
    record = {};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = key;
    record.Event.KeyEvent.uChar.UnicodeChar = c;
    record.Event.KeyEvent.dwControlKeyState = control;
  }
}

// One word of a command line, quoted as the run-time splits it again.
void AppendQuoted(std::wstring& line, const wchar_t* word) {
  line += L'"';
  std::size_t slashes = 0;
  for (const wchar_t* p = word; *p != 0; ++p) {
    if (*p == L'\\') {
      ++slashes;
      continue;
    }
    line.append(*p == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    line += *p;
  }
  line.append(slashes * 2, L'\\');
  line += L"\" ";
}

HANDLE Inheritable(HANDLE handle) {
  HANDLE copy = nullptr;
  ::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS);
  return copy;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE input = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE) return 9;

  std::wstring keys = argv[1];
  INPUT_RECORD records[512];
  DWORD count = 0;
  for (wchar_t c : keys) {
    if (count + 2 > sizeof records / sizeof records[0]) return 2;
    AddKey(records, &count, c);
  }
  DWORD written = 0;
  if (!::WriteConsoleInputW(input, records, count, &written) || written != count) return 9;

  std::wstring line;
  for (int i = 2; i < argc; ++i) AppendQuoted(line, argv[i]);
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = input;
  start.hStdOutput = Inheritable(::GetStdHandle(STD_OUTPUT_HANDLE));
  start.hStdError = Inheritable(::GetStdHandle(STD_ERROR_HANDLE));
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &process)) {
    return 10;
  }
  if (::WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
    ::TerminateProcess(process.hProcess, 11);
    return 11;
  }
  DWORD status = 11;
  ::GetExitCodeProcess(process.hProcess, &status);
  return static_cast<int>(status);
}
