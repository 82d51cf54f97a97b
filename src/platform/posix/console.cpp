#include "platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/native_names.h"
#include "platform/posix/descriptors.h"
#include "platform/posix/signals.h"
#include "platform/result.h"

namespace platform {
namespace {

int DescriptorOf(StandardStream stream) { return stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO; }

bool gMissingAtStart[3] = {};       // standard input, output, error
bool gClosedReaderSignals = false;  // SIGPIPE was at its default and unblocked at start

}  // namespace

bool StandardDescriptorMissing(int fd) { return fd >= 0 && fd < 3 && gMissingAtStart[fd]; }
void StandardDescriptorReplaced(int fd) {
  if (fd >= 0 && fd < 3) gMissingAtStart[fd] = false;
}

StreamTraits InspectStandardStream(StandardStream stream) {
  StreamTraits traits;
  int fd = DescriptorOf(stream);
  struct stat info;
  if (::fstat(fd, &info) != 0) return traits;
  traits.present = true;
  traits.missing = StandardDescriptorMissing(fd);
  // A character device is what fstat says it is: /dev/null counts, unlike isatty.
  traits.characterDevice = S_ISCHR(info.st_mode);
  traits.console = ::isatty(fd) != 0;
  if (S_ISREG(info.st_mode)) {
    // A shell's >> opens with O_APPEND and leaves the position at 0 until the
    // first write, so both tell of data already there.
    int flags = ::fcntl(fd, F_GETFL);
    bool appending = flags != -1 && (flags & O_APPEND) != 0;
    traits.holdsData = (appending && info.st_size > 0) || ::lseek(fd, 0, SEEK_CUR) > 0;
  }
  return traits;
}

WriteOutcome WriteBytes(StandardStream stream, const void* data, std::size_t size) {
  int fd = DescriptorOf(stream);
  const char* p = static_cast<const char*>(data);
  while (size != 0) {
    ssize_t put = ::write(fd, p, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A non-blocking output handed down to us: wait until it takes more.
        pollfd ready{fd, POLLOUT, 0};
        ::poll(&ready, 1, -1);
        continue;
      }
      // A reader that went away is told apart: it may end the run by SIGPIPE.
      // A descriptor that cannot be written (closed, or opened for reading)
      // is a failure.
      return errno == EPIPE ? WriteOutcome::Closed : WriteOutcome::Failed;
    }
    p += put;
    size -= static_cast<std::size_t>(put);
  }
  return WriteOutcome::Written;
}

bool AwaitWritable(StandardStream stream, int millis) {
  // A pipe with room says so once a page is free, which takes any write of
  // kStreamChunkBytes (the size of a page) whole. A reader gone away is
  // ready too: the write fails at once.
  pollfd ready{DescriptorOf(stream), POLLOUT, 0};
  for (;;) {
    const int found = ::poll(&ready, 1, millis);
    if (found >= 0) return found > 0;
    if (errno != EINTR) return true;  // not a descriptor poll knows: write as before
  }
}

std::u16string DescribeError(const SystemError& error) {
  // strerrordesc_np, unlike strerror, is safe from any thread; its texts are ASCII.
  const char* text = error.code > 0 ? ::strerrordesc_np(static_cast<int>(error.code)) : nullptr;
  if (text == nullptr) text = "Unknown error";
  return std::u16string(text, text + ::strlen(text));
}

void WriteConsoleText(StandardStream stream, const char16_t* text, std::size_t units) {
  // A terminal takes bytes: UTF-8.
  std::string bytes = TextBytes(std::u16string_view(text, units));
  WriteBytes(stream, bytes.data(), bytes.size());
}

bool RedrawsLines() {
  // Asked once, at the start of the run, when no thread changes the environment.
  const char* term = std::getenv("TERM");  // NOLINT(concurrency-mt-unsafe)
  return term != nullptr && *term != '\0' && ::strcmp(term, "dumb") != 0;
}

int TerminalWidth(StandardStream stream) {
  winsize size{};
  if (::ioctl(DescriptorOf(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

// To the start of the line, then the text, then clear what an older, longer
// line left; one write, so the terminal never shows half of it.
void DrawConsoleLine(StandardStream stream, const char16_t* text, std::size_t units) {
  std::string bytes = "\r";
  AppendTextBytes(bytes, std::u16string_view(text, units));
  bytes += "\x1b[K";
  WriteBytes(stream, bytes.data(), bytes.size());
}

void EraseConsoleLine(StandardStream stream) {
  static constexpr char kErase[] = "\r\x1b[K";
  WriteBytes(stream, kErase, sizeof kErase - 1);
}

bool StandardInputIsTerminal() { return ::isatty(STDIN_FILENO) != 0; }

void PrepareProcess() {
  // Ignored so that the stream layer, not the write, ends the run: what
  // standard error holds goes out first. How SIGPIPE was set is what decides
  // how it ends (RaiseClosedReaderSignal); nohup or a shell's trap leaves it
  // ignored, and then the run ends as for a write error.
  struct sigaction atStart {};
  sigset_t blocked;
  gClosedReaderSignals = ::sigaction(SIGPIPE, nullptr, &atStart) == 0 && atStart.sa_handler == SIG_DFL &&
                         ::pthread_sigmask(SIG_BLOCK, nullptr, &blocked) == 0 && sigismember(&blocked, SIGPIPE) == 0;
  std::signal(SIGPIPE, SIG_IGN);
  for (int fd = 0; fd < 3; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null != fd && null >= 0) {
      ::dup2(null, fd);
      ::close(null);
    }
    gMissingAtStart[fd] = true;
  }
}

bool OutputAndErrorShareObject() {
  struct stat out, err;
  return ::fstat(STDOUT_FILENO, &out) == 0 && ::fstat(STDERR_FILENO, &err) == 0 && out.st_dev == err.st_dev &&
         out.st_ino == err.st_ino;
}

void RaiseClosedReaderSignal() {
  // The process ends as if the write itself had raised it.
  if (gClosedReaderSignals) RaiseWithDefaultAction(SIGPIPE);
}

void QuitProcess(int status) { std::_Exit(status); }

}  // namespace platform
