// A Windows helper for the end-to-end tests: holds a file open for writing, as
// another program would, while tolvane.exe or vintor.exe runs under Wine.
//
//   hold_open_win.exe FILE READY STOP [exclusive]
//
// Creates READY once FILE is open, then waits until STOP exists (at most a
// minute, so a failed test never leaves it behind) and lets go. With
// "exclusive" it shares the file with nobody, not even readers.
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc != 4 && argc != 5) return 2;
  // The writer itself shares reads and writes, so a failure to open can only
  // come from the share mode of the program under test; unless it keeps
  // everybody out.
  const bool exclusive = argc == 5 && ::lstrcmpW(argv[4], L"exclusive") == 0;
  HANDLE file = ::CreateFileW(argv[1], GENERIC_WRITE, exclusive ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;

  HANDLE ready = ::CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ready == INVALID_HANDLE_VALUE) return 4;
  ::CloseHandle(ready);

  for (int waited = 0; waited < 6000; ++waited) {
    if (::GetFileAttributesW(argv[3]) != INVALID_FILE_ATTRIBUTES) break;
    ::Sleep(10);
  }
  ::CloseHandle(file);
  return 0;
}
