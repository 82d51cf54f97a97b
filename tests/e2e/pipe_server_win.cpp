// A Windows helper for the end-to-end tests: serves a file's bytes on a named
// pipe, as a server program would, while tolvane.exe or vintor.exe reads it.
//
//   pipe_server_win.exe PIPE FILE READY
//
// Creates the message pipe PIPE (\\.\pipe\...), then READY; to the one client
// that connects it sends the first 5 bytes of FILE (a UTF-16 unit split across
// messages), an empty message, and the rest, each message flushed (read by
// the client) before the next; then it disconnects.
// Gives up after a minute without a client, so a failed test never leaves it behind.
#include <windows.h>

#include <algorithm>

namespace {

DWORD WINAPI GiveUp(void*) {
  ::Sleep(60000);
  ::ExitProcess(5);
}

// One message, and a wait until the client has read it, so that the client
// meets each message (the empty one too) in a read of its own.
bool Send(HANDLE pipe, const char* data, DWORD size) {
  DWORD put = 0;
  return ::WriteFile(pipe, data, size, &put, nullptr) && put == size && ::FlushFileBuffers(pipe);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return 2;
  HANDLE file = ::CreateFileW(argv[2], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  static char content[8 << 20];
  DWORD size = 0;
  if (!::ReadFile(file, content, sizeof content, &size, nullptr)) return 3;
  ::CloseHandle(file);

  HANDLE pipe = ::CreateNamedPipeW(argv[1], PIPE_ACCESS_OUTBOUND, PIPE_TYPE_MESSAGE | PIPE_WAIT, 1, 65536, 65536,
                                   0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return 4;
  HANDLE ready = ::CreateFileW(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ready == INVALID_HANDLE_VALUE) return 4;
  ::CloseHandle(ready);

  ::CreateThread(nullptr, 0, GiveUp, nullptr, 0, nullptr);
  // A client may have connected between the creation and this call.
  if (!::ConnectNamedPipe(pipe, nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED) return 6;
  DWORD first = std::min<DWORD>(size, 5);
  if (!Send(pipe, content, first) || !Send(pipe, content, 0)) return 7;
  for (DWORD at = first; at < size;) {
    DWORD piece = std::min<DWORD>(size - at, 65536);
    if (!Send(pipe, content + at, piece)) return 7;
    at += piece;
  }
  // Every byte has been read by the client; the end as a server makes it.
  ::DisconnectNamedPipe(pipe);
  ::CloseHandle(pipe);
  return 0;
}
