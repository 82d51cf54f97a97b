#include "harness.h"

#include "support/bytes.h"
#include "support/process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e {
namespace {

// A variable set to the empty string counts as unset, so the fallback applies to both.
std::string EnvOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}


// Makes each directory that ends at a slash, so "/a/b/c" makes "/a" and "/a/b" but not "c"; a
// trailing slash includes the last part too. The search starts at 1 to skip the root slash. The
// result of mkdir is ignored because the directories often exist already.
void MakeParents(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    ::mkdir(path.substr(0, slash).c_str(), 0755);
  }
}

std::string Encode16(const std::string& utf8, bool crlf) {
  std::u16string text = test_support::FromUtf8(utf8);
  if (crlf) {
    // With crlf set, "a\nb" becomes "a\r\nb". A "\r" already before the newline is kept, so "\r\n"
    // would come out as "\r\r\n".
    std::u16string withCr;
    for (char16_t c : text) {
      if (c == u'\n') withCr += u'\r';
      withCr += c;
    }
    text = withCr;
  }
  return test_support::Utf16Bytes(text);
}

// Returns a descriptor the caller must close, or -1, which Run passes on as a closed stream. A
// failed open gives -1 as well.
int OpenSink(Sink sink, const std::string& file) {
  if (sink == Sink::Closed) return -1;
  if (sink == Sink::DevNull) return ::open("/dev/null", O_WRONLY);
  if (sink == Sink::Full) return ::open("/dev/full", O_WRONLY);
  if (sink == Sink::BrokenPipe) {
    int ends[2];
    // With the read end closed, a write to the other end fails with EPIPE or raises SIGPIPE.
    if (::pipe(ends) != 0) return -1;
    ::close(ends[0]);
    return ends[1];
  }
  // The file is created first because O_RDONLY alone would fail on a missing one. The child then
  // gets a valid descriptor that refuses writes.
  if (sink == Sink::ReadOnly) {
    ::close(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    return ::open(file.c_str(), O_RDONLY);
  }
  if (sink == Sink::Append) return ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // Unlike Append, the offset is moved to the end just once, here; later writes follow the shared
  // offset instead of seeking to the end each time. Earlier content is kept in both cases.
  if (sink == Sink::AtEnd) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd >= 0) ::lseek(fd, 0, SEEK_END);
    return fd;
  }
  return ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
}

// The invocation's directory, with its files made.
std::string PrepareDirectory(const Invocation& inv) {
  std::string dir = inv.directory.empty() ? ScratchDirectory() : inv.directory;
  for (const FileSpec& f : inv.files) {
    std::string path = dir + "/" + f.path;
    if (f.directory) {
      // The added slash makes MakeParents create the last component as well.
      MakeParents(path + "/");
    } else if (!f.linkTo.empty()) {
      MakeParents(path);
      if (::symlink(f.linkTo.c_str(), path.c_str()) != 0) throw std::runtime_error("symlink failed: " + path);
    } else if (f.socket) {
      MakeParents(path);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      // The path must leave room for its terminating zero, which the copy below includes.
      if (path.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long: " + path);
      std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
      int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      // The socket file stays once the socket is closed; opening it fails all the same.
      bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
      if (fd >= 0) ::close(fd);
      if (!bound) throw std::runtime_error("bind failed: " + path);
    } else {
      WriteFile(path, f.content);
    }
    // A mode of 0 means the default permissions stay. For a link, chmod acts on the target.
    if (f.mode != 0) ::chmod(path.c_str(), f.mode);
  }
  return dir;
}

// The words to exec: the runner, if any, then the program and its arguments.
std::vector<std::string> CommandWords(const Invocation& inv) {
  // The environment can replace the built-in path of either program.
  std::string program = inv.tool == Tool::Tolvane ? EnvOr("TOLVANE_PROGRAM", TOLVANE_PATH)
                                                  : EnvOr("VINTOR_PROGRAM", VINTOR_PATH);
  std::vector<std::string> words;
  std::string runner = EnvOr("TOOL_RUNNER", "");
  if (!runner.empty()) words.push_back(runner);
  words.push_back(program);
  words.insert(words.end(), inv.args.begin(), inv.args.end());
  return words;
}

}  // namespace

// Any non-empty TOOL_RUNNER counts, whatever it names.
bool UnderWine() { return !EnvOr("TOOL_RUNNER", "").empty(); }

std::string ScratchDirectory() {
  std::string base = EnvOr("TMPDIR", "/tmp");
  std::string pattern = base + "/e2e-XXXXXX";
  // mkdtemp writes the final name over the X's, so it needs a writable, zero-terminated buffer.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return buffer.data();
}

void WriteFile(const std::string& path, const std::string& content) {
  MakeParents(path);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// Newlines become "\r\n" here, whereas Utf16 and Utf16Mark leave them as they are.
std::string Wide(const std::string& utf8, bool mark) {
  return (mark ? std::string("\xFF\xFE") : std::string()) + Encode16(utf8, true);
}
std::string Out(const std::string& text, bool mark) { return UnderWine() ? Wide(text, mark) : text; }
std::string Marked(const std::string& text) { return UnderWine() ? Wide(text) : "\xEF\xBB\xBF" + text; }
std::string Mark() { return UnderWine() ? std::string("\xFF\xFE") : std::string(); }
std::string Utf16(const std::string& utf8) { return Encode16(utf8, false); }
std::string Utf16Mark(const std::string& utf8) { return "\xFF\xFE" + Encode16(utf8, false); }

std::string Pattern(std::size_t size) { return test_support::Pattern(size); }

Outcome Run(const Invocation& inv) {
  std::string dir = PrepareDirectory(inv);
  std::string outPath = dir + "/.stdout", errPath = dir + "/.stderr", inPath = dir + "/.stdin";
  WriteFile(inPath, inv.stdinBytes);
  if (inv.unprivileged && ::getuid() == 0) ::chmod(dir.c_str(), 0755);  // mkdtemp's 0700 would keep nobody out

  test_support::ChildSetup setup;
  setup.directory = dir;
  setup.unprivileged = inv.unprivileged;
  setup.ignored = inv.ignored;
  int in = inv.stdinClosed ? test_support::kClosed
                           : ::open(inv.stdinFromFile ? inPath.c_str() : "/dev/null", O_RDONLY);
  int out = OpenSink(inv.out, outPath);
  int err = inv.err == Sink::SameAsOutput ? ::dup(out) : OpenSink(inv.err, errPath);
  setup.in = in;
  setup.out = out >= 0 ? out : test_support::kClosed;
  setup.err = err >= 0 ? err : test_support::kClosed;
  std::vector<std::string> words = CommandWords(inv);
  if (inv.unprivileged && ::getuid() == 0) {
    // The build may lie where nobody may not go (under /root): a copy of the
    // program in the scratch directory runs the same.
    std::string copy = dir + "/.program";
    WriteFile(copy, test_support::ReadWholeFile(words[0]));
    ::chmod(copy.c_str(), 0755);
    words[0] = copy;
  }
  pid_t child = test_support::StartChild(words, setup);
  for (int fd : {in, out, err}) {
    if (fd >= 0) ::close(fd);
  }
  test_support::ChildEnd end = test_support::WaitChild(child);
  Outcome outcome;
  outcome.status = end.status;
  outcome.signal = end.signal;
  outcome.timedOut = end.timedOut;
  if (inv.out == Sink::File || inv.out == Sink::Append || inv.out == Sink::AtEnd) {
    outcome.out = test_support::ReadWholeFile(outPath);
  }
  if (inv.err == Sink::File) outcome.err = test_support::ReadWholeFile(errPath);
  return outcome;
}

Outcome RunOnTerminal(const Invocation& inv, bool outputToFile) {
  std::string dir = PrepareDirectory(inv);
  std::string outPath = dir + "/.stdout";
  int terminal = -1, other = -1;
  if (::openpty(&terminal, &other, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
  test_support::ChildSetup setup;
  setup.directory = dir;
  setup.terminal = other;
  int out = outputToFile ? OpenSink(Sink::File, outPath) : -1;
  if (outputToFile) setup.out = out;
  pid_t child = test_support::StartChild(CommandWords(inv), setup);
  ::close(other);
  if (out >= 0) ::close(out);
  // Read until the child has ended and every writer has closed the terminal
  // (EIO): under Wine a console process of its own may still be writing after
  // the program has ended, and while the program starts its console no
  // process may hold the terminal for a moment. Closing it then would hang
  // the run up before it wrote anything. A run silent for a minute is killed
  // rather than stalling the suite.
  Outcome outcome;
  std::optional<test_support::ChildEnd> ended;
  int waited = 0;  // in tenths of a second of silence
  while (waited < 600) {
    pollfd ready{terminal, POLLIN, 0};
    int polled = ::poll(&ready, 1, 100);
    if (polled < 0 && errno == EINTR) continue;
    if (polled == 0) {
      ++waited;
      continue;
    }
    char buffer[4096];
    ssize_t got = ::read(terminal, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got > 0) {
      outcome.terminal.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (!ended) ended = test_support::EndedChild(child);
    if (ended) break;
    // No writer for now, and poll says so at once: look again in a tenth.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ++waited;
  }
  ::close(terminal);
  test_support::ChildEnd end = ended ? *ended : test_support::WaitChild(child, std::chrono::seconds(waited < 600 ? 10 : 0));
  outcome.status = end.status;
  outcome.signal = end.signal;
  outcome.timedOut = end.timedOut;
  if (outputToFile) outcome.out = test_support::ReadWholeFile(outPath);
  return outcome;
}

}  // namespace e2e
