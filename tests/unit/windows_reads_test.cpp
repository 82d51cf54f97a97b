// The Windows read loop over injected ReadFile and ReadConsoleW results.
#include "platform/windows_reads.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "text/text_input.h"

using platform::FileHandle;
using platform::ObjectKind;
using platform::ReadMode;
using test_support::Utf16Bytes;

namespace {

constexpr std::uint32_t kErrorCrc = 23;  // ERROR_CRC: a real read error

// One answer of the object: data, a failure with its error code (and the
// bytes ReadFile still counts, as with ERROR_MORE_DATA), or a success that
// leaves an error behind. Data longer than a read asks for is handed out
// over several reads, as a pipe does.
struct Answer {
  bool failed = false;
  std::uint32_t error = 0;
  std::u16string units;  // ReadConsoleW
  std::string bytes;     // ReadFile
};

// The calls behind one object, scripted; it records what the loop asked.
struct FakeObject final : platform::WindowsReadCalls {
  std::deque<Answer> answers;
  std::vector<std::uint32_t> asked;  // the size of every read
  int reopens = 0;
  bool reopenWorks = true;
  std::vector<std::uint32_t> pauses;  // every wait, in milliseconds

  // The next answer; an object asked more often than scripted fails the test
  // (rather than hanging it) with ERROR_INVALID_HANDLE.
  Answer NextAnswer(std::uint32_t size) {
    asked.push_back(size);
    if (answers.empty()) {
      ADD_FAILURE() << "read once more than the object answers";
      return {true, platform::kErrorInvalidHandle, {}, {}};
    }
    Answer answer = answers.front();
    answers.pop_front();
    return answer;
  }

  platform::ReadCall ReadBytes(FileHandle&, void* buffer, std::uint32_t size) override {
    Answer answer = NextAnswer(size);
    if (answer.bytes.size() > size) {
      answers.push_front({false, 0, {}, answer.bytes.substr(size)});
      answer.bytes.resize(size);
    }
    answer.bytes.copy(static_cast<char*>(buffer), answer.bytes.size());
    return {answer.failed, static_cast<std::uint32_t>(answer.bytes.size()), answer.error};
  }

  platform::ReadCall ReadUnits(FileHandle&, char16_t* units, std::uint32_t count) override {
    Answer answer = NextAnswer(count);
    if (answer.units.size() > count) {
      answers.push_front({false, 0, answer.units.substr(count), {}});
      answer.units.resize(count);
    }
    answer.units.copy(units, answer.units.size());
    return {answer.failed, static_cast<std::uint32_t>(answer.units.size()), answer.error};
  }

  platform::Result<void> ReopenCached(FileHandle& file) override {
    ++reopens;
    if (!reopenWorks) return platform::SystemError{platform::kErrorAccessDenied, platform::ErrorKind::Other};
    file.native = 99;
    return {};
  }

  void Pause(std::uint32_t millis) override { pauses.push_back(millis); }
};

Answer Bytes(std::string bytes) { return {false, 0, {}, std::move(bytes)}; }
Answer Units(std::u16string units) { return {false, 0, std::move(units), {}}; }
Answer Error(std::uint32_t code) { return {true, code, {}, {}}; }
// Part of a message longer than the read, from a message-mode pipe.
Answer MoreData(std::string bytes) { return {true, platform::kErrorMoreData, {}, std::move(bytes)}; }
// ReadConsoleW after Ctrl+C: success, no characters, ERROR_OPERATION_ABORTED.
Answer Aborted() { return {false, platform::kErrorOperationAborted, {}, {}}; }

struct Outcome {
  bool ok = false;
  std::string bytes;
  platform::ErrorKind kind = platform::ErrorKind::Other;  // when not ok
};

Outcome ReadOnce(FakeObject& object, ObjectKind kind, FileHandle& file, std::uint32_t capacity) {
  std::string buffer(capacity, '\0');
  platform::ReadResult read = platform::ReadWindowsObject(file, kind, object, buffer.data(), capacity);
  EXPECT_LE(read.count, capacity);
  Outcome outcome;
  outcome.ok = read.status.ok();
  outcome.bytes = buffer.substr(0, read.count);
  if (!outcome.ok) outcome.kind = read.status.error().kind;
  return outcome;
}

struct FileCase {
  const char* what;
  ObjectKind kind;
  std::vector<Answer> answers;
  std::uint32_t capacity;
  bool ok;
  std::string bytes;
  std::size_t reads;  // how many reads the loop makes
  std::uint64_t sizeAtOpen = 0;  // a disk file's size at open; 0: not known
};

TEST(WindowsReads, EachKindEndsWhereItShould) {
  const FileCase cases[] = {
      // Only a read of nothing ends a file, or reaching its size at open.
      {"a file short at its size at open", ObjectKind::Disk, {Bytes("abc"), Bytes("never")}, 8, true, "abc", 1, 3},
      {"a file of unknown size ends at nothing", ObjectKind::Disk, {Bytes("abc"), Bytes("")}, 8, true, "abc", 2},
      {"a short read before the size is no end", ObjectKind::Disk, {Bytes("ab"), Bytes("c"), Bytes("de")}, 8, true,
       "abcde", 3, 5},
      {"a file that grew past its size reads to nothing", ObjectKind::Disk, {Bytes("abcde"), Bytes("")}, 8, true,
       "abcde", 2, 3},
      {"a file read in full", ObjectKind::Disk, {Bytes("abcdefgh")}, 8, true, "abcdefgh", 1},
      {"an empty message on a pipe is no end", ObjectKind::NamedPipe,
       {Bytes("ab"), Bytes(""), Bytes("cd"), Error(platform::kErrorPipeNotConnected)}, 8, true, "abcd", 4},
      {"a server that disconnected", ObjectKind::NamedPipe, {Bytes("ab"), Error(platform::kErrorPipeNotConnected)},
       8, true, "ab", 2},
      {"a writer that went away", ObjectKind::NamedPipe, {Bytes("ab"), Error(platform::kErrorBrokenPipe)}, 8, true,
       "ab", 2},
      {"a pipe fills the buffer across messages", ObjectKind::NamedPipe, {Bytes("ab"), Bytes("cdef")}, 4, true,
       "abcd", 2},
      {"a socket's empty read is its end", ObjectKind::OtherPipe, {Bytes("ab"), Bytes(""), Bytes("never")}, 8, true,
       "ab", 2},
      {"a device's empty read is its end", ObjectKind::Device, {Bytes("ab"), Bytes("")}, 8, true, "ab", 2},
      {"end of file as an error", ObjectKind::Disk, {Error(platform::kErrorHandleEof)}, 8, true, "", 1},
      {"a read error after data", ObjectKind::NamedPipe, {Bytes("ab"), Error(kErrorCrc)}, 8, false, "ab", 2},
      {"a message longer than the read reads on", ObjectKind::NamedPipe,
       {MoreData("abc"), MoreData("de"), Bytes("f"), Error(platform::kErrorBrokenPipe)}, 8, true, "abcdef", 4},
      {"a refused parameter on a cached read is an error", ObjectKind::Disk,
       {Error(platform::kErrorInvalidParameter)}, 8, false, "", 1},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.what);
    FakeObject object;
    object.answers.assign(c.answers.begin(), c.answers.end());
    FileHandle file{7, ReadMode::Ordinary};
    file.leftAtOpen = c.sizeAtOpen == 0 ? 0 : c.sizeAtOpen + 1;
    Outcome got = ReadOnce(object, c.kind, file, c.capacity);
    EXPECT_EQ(got.ok, c.ok);
    EXPECT_EQ(got.bytes, c.bytes);
    EXPECT_EQ(object.asked.size(), c.reads);
    EXPECT_EQ(object.reopens, 0);
    EXPECT_EQ(file.mode, ReadMode::Ordinary);
  }
}

// A byte-range lock of another program (LockFileEx) fails the read; the
// cause is the program, not the disk.
TEST(WindowsReads, ALockedRangeIsAFileInUse) {
  const struct {
    std::uint32_t error;
    platform::ErrorKind kind;
  } cases[] = {{platform::kErrorLockViolation, platform::ErrorKind::InUse}, {kErrorCrc, platform::ErrorKind::ReadFailed}};
  for (const auto& c : cases) {
    FakeObject object;
    object.answers = {Bytes("ab"), Error(c.error)};
    FileHandle file{7, ReadMode::Ordinary};
    file.leftAtOpen = 9;
    Outcome got = ReadOnce(object, ObjectKind::Disk, file, 8);
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.bytes, "ab");
    EXPECT_EQ(got.kind, c.kind) << c.error;
  }
}

TEST(WindowsReads, RefusedUncachedReadsGoOnThroughTheCache) {
  FakeObject object;
  object.answers = {Error(platform::kErrorInvalidParameter), Bytes("abc"), Bytes("")};
  FileHandle file{7, ReadMode::Unbuffered};
  Outcome got = ReadOnce(object, ObjectKind::Disk, file, 8);
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(got.bytes, "abc");
  EXPECT_EQ(object.reopens, 1);
  EXPECT_EQ(file.native, 99) << "the reopened handle replaces the first";
  EXPECT_EQ(file.mode, ReadMode::Ordinary) << "for the rest of the file";
  EXPECT_EQ(object.asked, (std::vector<std::uint32_t>{8, 8, 5})) << "the refused read is made again";

  // Once cached, the same error is a read error: no second reopen.
  object.answers = {Error(platform::kErrorInvalidParameter)};
  EXPECT_FALSE(ReadOnce(object, ObjectKind::Disk, file, 8).ok);
  EXPECT_EQ(object.reopens, 1);
}

// A volume that hands out 1 MiB of a 2 MiB uncached read (a network
// redirector, a user-mode file system): the rest is read too, through the
// cache once the position is unaligned, and nothing after the size at open.
TEST(WindowsReads, AShortUncachedReadGoesOnToTheSizeAtOpen) {
  const std::uint32_t MiB = 1024 * 1024;
  FakeObject object;
  std::string content(2 * MiB, 'c');
  object.answers = {Bytes(content.substr(0, MiB)), Bytes(content.substr(MiB)), Bytes("never")};
  FileHandle file{7, ReadMode::Unbuffered};
  file.leftAtOpen = 2 * MiB + 1;
  Outcome got = ReadOnce(object, ObjectKind::Disk, file, 2 * MiB);
  EXPECT_TRUE(got.ok);
  EXPECT_TRUE(got.bytes == content);
  EXPECT_EQ(object.asked, (std::vector<std::uint32_t>{2 * MiB, MiB}));

  // An odd short read leaves the position unaligned: the system refuses the
  // next uncached read, and the rest comes through the cache.
  FakeObject odd;
  odd.answers = {Bytes(content.substr(0, 1000)), Error(platform::kErrorInvalidParameter),
                 Bytes(content.substr(1000, 3000))};
  FileHandle second{7, ReadMode::Unbuffered};
  second.leftAtOpen = 4001;
  got = ReadOnce(odd, ObjectKind::Disk, second, 2 * MiB);
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(got.bytes, content.substr(0, 4000));
  EXPECT_EQ(odd.reopens, 1);
}

// A non-blocking pipe (PIPE_NOWAIT, from MSYS2 or Cygwin) with nothing yet
// says ERROR_NO_DATA: waited for, 1 ms and then twice as long each time.
TEST(WindowsReads, ANonBlockingPipeWithNoDataYetIsWaitedFor) {
  for (ObjectKind kind : {ObjectKind::NamedPipe, ObjectKind::OtherPipe}) {
    FakeObject object;
    object.answers = {Error(platform::kErrorNoData), Error(platform::kErrorNoData), Bytes("ab"),
                      Error(platform::kErrorNoData), Bytes("cd"), Error(platform::kErrorBrokenPipe)};
    FileHandle file{7, ReadMode::Ordinary};
    Outcome got = ReadOnce(object, kind, file, 8);
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.bytes, "abcd");
    EXPECT_EQ(object.pauses, (std::vector<std::uint32_t>{1, 2, 1})) << "data starts the waits afresh";
  }
  FakeObject slow;
  for (int i = 0; i < 10; ++i) slow.answers.push_back(Error(platform::kErrorNoData));
  slow.answers.push_back(Error(platform::kErrorBrokenPipe));
  FileHandle file{7, ReadMode::Ordinary};
  EXPECT_TRUE(ReadOnce(slow, ObjectKind::NamedPipe, file, 8).ok);
  EXPECT_EQ(slow.pauses, (std::vector<std::uint32_t>{1, 2, 4, 8, 16, 32, 50, 50, 50, 50}));
  // On a file the same error is a read error.
  FakeObject disk;
  disk.answers = {Error(platform::kErrorNoData)};
  EXPECT_FALSE(ReadOnce(disk, ObjectKind::Disk, file, 8).ok);
}

// Writes: a full non-blocking pipe takes zero bytes and says success.
struct FakeWrites final : platform::WindowsWriteCalls {
  std::deque<std::pair<std::uint32_t, std::uint32_t>> writes;  // error, bytes taken
  std::string written;
  std::vector<std::uint32_t> pauses;

  platform::Result<std::uint32_t> Write(std::intptr_t, const void* data, std::uint32_t size) override {
    auto [error, taken] = writes.empty() ? std::pair<std::uint32_t, std::uint32_t>{0, size} : writes.front();
    if (!writes.empty()) writes.pop_front();
    if (error != 0) return platform::SystemError{error, platform::ErrorKind::Other};
    const std::uint32_t put = std::min(taken, size);
    written.append(static_cast<const char*>(data), put);
    return put;
  }
  void Pause(std::uint32_t millis) override { pauses.push_back(millis); }
};

TEST(WindowsWrites, AFullNonBlockingPipeIsWaitedFor) {
  struct Case {
    const char* what;
    bool isPipe;
    std::deque<std::pair<std::uint32_t, std::uint32_t>> writes;
    platform::WriteOutcome outcome;
    std::string written;
    std::vector<std::uint32_t> pauses;
  } cases[] = {
      {"zero bytes, then all", true, {{0, 0}, {0, 0}, {0, 100}}, platform::WriteOutcome::Written, "abcdef", {1, 2}},
      {"a part, zero, the rest", true, {{0, 2}, {0, 0}, {0, 100}}, platform::WriteOutcome::Written, "abcdef", {1}},
      {"a reader that went away", true, {{0, 2}, {platform::kErrorNoData, 0}}, platform::WriteOutcome::Closed, "ab", {}},
      {"a broken pipe", true, {{platform::kErrorBrokenPipe, 0}}, platform::WriteOutcome::Closed, "", {}},
      {"an invalid handle", true, {{platform::kErrorInvalidHandle, 0}}, platform::WriteOutcome::Failed, "", {}},
      {"not open for writing", false, {{platform::kErrorAccessDenied, 0}}, platform::WriteOutcome::Failed, "", {}},
      // A pipe's read end handed over as output: refused, with the reader still there.
      {"a pipe not open for writing", true, {{platform::kErrorAccessDenied, 0}}, platform::WriteOutcome::Failed, "", {}},
      {"a file that takes nothing", false, {{0, 0}}, platform::WriteOutcome::Failed, "", {}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeWrites calls;
    calls.writes = c.writes;
    EXPECT_EQ(platform::WriteWindowsObject(7, c.isPipe, calls, "abcdef", 6), c.outcome);
    EXPECT_EQ(calls.written, c.written);
    EXPECT_EQ(calls.pauses, c.pauses);
  }
}

// Whether standard output and error are one file, from what the system
// answers; a pipe is never asked for a file id (two pipes may both say 0).
TEST(WindowsStreams, OneFileByObjectOrForDiskFilesById) {
  struct Calls final : platform::WindowsStreamPairCalls {
    std::optional<bool> sameObject, sameFileId;
    bool outDisk = false, errDisk = false;
    std::optional<bool> SameObject() override { return sameObject; }
    bool IsDiskFile(platform::StandardStream stream) override {
      return stream == platform::StandardStream::Output ? outDisk : errDisk;
    }
    std::optional<bool> SameFileId() override {
      EXPECT_TRUE(outDisk && errDisk) << "file ids asked of a pipe";
      return sameFileId;
    }
  };
  const std::optional<bool> none;
  const struct {
    const char* what;
    std::optional<bool> sameObject;
    bool outDisk, errDisk;
    std::optional<bool> sameFileId;
    bool oneFile;
  } cases[] = {
      {"2>&1 to a pipe", true, false, false, none, true},
      {"two pipes", false, false, false, true, false},
      {"two pipes, no CompareObjectHandles", none, false, false, true, false},
      {"a file and a pipe", false, true, false, true, false},
      {"2>&1 to a file", true, true, true, none, true},
      {">>log 2>>log", false, true, true, true, true},
      {">>log 2>>log, no CompareObjectHandles", none, true, true, true, true},
      {"two files", false, true, true, false, false},
      {"two files without ids", false, true, true, none, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Calls calls;
    calls.sameObject = c.sameObject;
    calls.outDisk = c.outDisk;
    calls.errDisk = c.errDisk;
    calls.sameFileId = c.sameFileId;
    EXPECT_EQ(platform::OutputAndErrorAreOneFile(calls), c.oneFile);
  }
}

TEST(WindowsReads, AFailedReopenIsAReadError) {
  FakeObject object;
  object.reopenWorks = false;
  object.answers = {Error(platform::kErrorInvalidParameter)};
  FileHandle file{7, ReadMode::Unbuffered};
  EXPECT_FALSE(ReadOnce(object, ObjectKind::Disk, file, 8).ok);
  EXPECT_EQ(object.reopens, 1);
  EXPECT_EQ(file.native, 7);
}

// Ctrl+Z ends the input where it was typed: nothing from it on is handed
// out, and nothing is read after it, also by a later read of the same input.
TEST(WindowsReads, ConsoleEndsAtCtrlZ) {
  const struct {
    const char* what;
    std::vector<Answer> answers;
    std::string bytes;
    std::size_t reads;
  } cases[] = {
      {"Ctrl+Z on a line of its own", {Units(u"ab\r\n"), Units(u"\u00E9\U0001F600\r\n"), Units(u"\x1A\r\n"), Units(u"never\r\n")},
       Utf16Bytes(u"ab\r\n\u00E9\U0001F600\r\n"), 3},
      {"Ctrl+Z after text on its line", {Units(u"ab\r\n"), Units(u"cd\x1A\r\n"), Units(u"never\r\n")},
       Utf16Bytes(u"ab\r\ncd"), 2},
      {"Ctrl+Z first", {Units(u"\x1A\r\n"), Units(u"never\r\n")}, "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeObject object;
    object.answers.assign(c.answers.begin(), c.answers.end());
    FileHandle file{7, ReadMode::Ordinary};
    Outcome got = ReadOnce(object, ObjectKind::ConsoleInput, file, 64 * 1024);
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.bytes, c.bytes);
    EXPECT_EQ(object.asked.size(), c.reads);
    EXPECT_TRUE(file.consoleEnded);
    got = ReadOnce(object, ObjectKind::ConsoleInput, file, 64 * 1024);
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.bytes, "");
    EXPECT_EQ(object.asked.size(), c.reads) << "the console is not read after Ctrl+Z";
  }
}

TEST(WindowsReads, ConsoleReadsInPiecesUntilTheBufferIsFull) {
  FakeObject object;
  std::u16string typed(20000, u'x');
  object.answers = {Units(typed)};
  FileHandle file{7, ReadMode::Ordinary};
  const std::uint32_t capacity = 3 * 2 * platform::kConsolePieceUnits + 100;
  Outcome got = ReadOnce(object, ObjectKind::ConsoleInput, file, capacity);
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(got.bytes, Utf16Bytes(typed.substr(0, capacity / 2)));
  const std::uint32_t piece = platform::kConsolePieceUnits;
  EXPECT_EQ(object.asked, (std::vector<std::uint32_t>{piece, piece, piece, 50}));
}

// Ctrl+C ends ReadConsoleW with nothing read and ERROR_OPERATION_ABORTED (or
// fails it with that error), a moment before the control handler ends the
// process: the read waits for the handler and, if none comes, fails; it is
// never the end of the input. A console that closes gives nothing, no error.
TEST(WindowsReads, ConsoleCtrlCWaitsForTheHandlerAndFails) {
  const struct {
    const char* what;
    Answer last;
    bool ok;
    std::vector<std::uint32_t> pauses;
  } cases[] = {
      {"nothing read, the operation aborted", Aborted(), false, {platform::kInterruptWaitMillis}},
      {"the read failed, the operation aborted", Error(platform::kErrorOperationAborted), false,
       {platform::kInterruptWaitMillis}},
      {"another failure", Error(platform::kErrorInvalidHandle), false, {}},
      {"a console that closed", Units(u""), true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeObject object;
    object.answers = {Units(u"ab\r\n"), c.last};
    FileHandle file{7, ReadMode::Ordinary};
    Outcome got = ReadOnce(object, ObjectKind::ConsoleInput, file, 64);
    EXPECT_EQ(got.ok, c.ok);
    EXPECT_EQ(got.bytes, Utf16Bytes(u"ab\r\n"));
    EXPECT_EQ(object.pauses, c.pauses);
    EXPECT_FALSE(file.consoleEnded);
  }
}

// The text reader over these reads, as the system's files make them: it reads
// what has come, a console's line at a time, so every line must arrive, and
// reading must stop at Ctrl+Z.
struct ThroughLoop final : platform::ByteSource {
  FakeObject& object;
  ObjectKind kind;
  ThroughLoop(FakeObject& o, ObjectKind k) : object(o), kind(k) {}
  platform::ReadResult Read(FileHandle& file, void* buffer, std::uint32_t capacity) override {
    return platform::ReadWindowsObject(file, kind, object, buffer, capacity);
  }
  platform::ReadResult ReadSome(FileHandle& file, void* buffer, std::uint32_t capacity) override {
    return platform::ReadWindowsObject(file, kind, object, buffer, capacity, false);
  }
};

std::vector<std::u16string> Lines(FakeObject& object, ObjectKind kind, bool* failed = nullptr) {
  ThroughLoop source(object, kind);
  auto input = OpenTextInputFrom(FileHandle{7, ReadMode::Ordinary}, source, kTextReadBytes);
  SkipByteOrderMark(input.get());
  std::vector<std::u16string> lines;
  char16_t buffer[300];
  int stored;
  while ((stored = ReadLinePiece(input.get(), buffer, 300)) >= 0) lines.emplace_back(buffer, stored);
  if (failed != nullptr) *failed = input->readFailed;
  return lines;
}

TEST(WindowsReads, TextReaderGetsEveryLine) {
  FakeObject console;
  console.answers = {Units(u"a.iso\r\n"), Units(u"b c.iso\r\n"), Units(u"\x1A\r\n"), Units(u"never\r\n")};
  EXPECT_EQ(Lines(console, ObjectKind::ConsoleInput), (std::vector<std::u16string>{u"a.iso\n", u"b c.iso\n"}));
  EXPECT_EQ(console.answers.size(), 1u) << "nothing read after Ctrl+Z";

  // Ctrl+C while names are typed: the lines typed so far are no whole input.
  FakeObject interrupted;
  interrupted.answers = {Units(u"a.iso\r\n"), Aborted()};
  bool failed = false;
  EXPECT_EQ(Lines(interrupted, ObjectKind::ConsoleInput, &failed), (std::vector<std::u16string>{u"a.iso\n"}));
  EXPECT_TRUE(failed) << "a read failure, not the end of the input";

  FakeObject pipe;
  std::string text = "\xFF\xFE" + Utf16Bytes(u"a.iso\r\nb.iso\r\n");
  pipe.answers = {Bytes(text.substr(0, 5)), Bytes(""), Bytes(text.substr(5)),
                  Error(platform::kErrorPipeNotConnected)};
  EXPECT_EQ(Lines(pipe, ObjectKind::NamedPipe), (std::vector<std::u16string>{u"a.iso\n", u"b.iso\n"}));
}

}  // namespace
