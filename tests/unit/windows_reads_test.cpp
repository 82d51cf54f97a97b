// The Windows read loop over injected ReadFile and ReadConsoleW results.
#include "platform/windows_reads.h"

#include <gtest/gtest.h>

#include <deque>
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

// One answer of the object: an error code, or data. Data longer than a read
// asks for is handed out over several reads, as a pipe does.
struct Answer {
  std::uint32_t error = 0;
  std::u16string units;  // ReadConsoleW
  std::string bytes;     // ReadFile
};

struct FakeObject {
  std::deque<Answer> answers;
  std::vector<std::uint32_t> asked;  // the size of every read
  int reopens = 0;
  bool reopenWorks = true;
};

FakeObject* gObject = nullptr;

// The next answer; an object asked more often than scripted fails the test
// (rather than hanging it) with ERROR_INVALID_HANDLE.
bool NextAnswer(std::uint32_t size, Answer* answer) {
  gObject->asked.push_back(size);
  if (gObject->answers.empty()) {
    ADD_FAILURE() << "read once more than the object answers";
    return false;
  }
  *answer = gObject->answers.front();
  gObject->answers.pop_front();
  return true;
}

std::uint32_t FakeReadFile(FileHandle&, void* buffer, std::uint32_t size, std::uint32_t* got) {
  Answer answer;
  if (!NextAnswer(size, &answer)) return 6;
  if (answer.error != 0) return answer.error;
  if (answer.bytes.size() > size) {
    gObject->answers.push_front({0, {}, answer.bytes.substr(size)});
    answer.bytes.resize(size);
  }
  answer.bytes.copy(static_cast<char*>(buffer), answer.bytes.size());
  *got = static_cast<std::uint32_t>(answer.bytes.size());
  return 0;
}

std::uint32_t FakeReadConsole(FileHandle&, char16_t* units, std::uint32_t count, std::uint32_t* got) {
  Answer answer;
  if (!NextAnswer(count, &answer)) return 6;
  if (answer.error != 0) return answer.error;
  if (answer.units.size() > count) {
    gObject->answers.push_front({0, answer.units.substr(count), {}});
    answer.units.resize(count);
  }
  answer.units.copy(units, answer.units.size());
  *got = static_cast<std::uint32_t>(answer.units.size());
  return 0;
}

bool FakeReopen(FileHandle& file) {
  ++gObject->reopens;
  if (gObject->reopenWorks) file.native = 99;
  return gObject->reopenWorks;
}

constexpr platform::WindowsReadCalls kFakeCalls{FakeReadFile, FakeReadConsole, FakeReopen};

Answer Bytes(std::string bytes) { return {0, {}, std::move(bytes)}; }
Answer Units(std::u16string units) { return {0, std::move(units), {}}; }
Answer Error(std::uint32_t code) { return {code, {}, {}}; }

struct Outcome {
  bool ok = false;
  std::string bytes;
};

Outcome ReadOnce(FakeObject& object, ObjectKind kind, FileHandle& file, std::uint32_t capacity) {
  gObject = &object;
  std::string buffer(capacity, '\0');
  std::uint32_t count = 12345;
  Outcome outcome;
  outcome.ok = platform::ReadWindowsObject(file, kind, kFakeCalls, buffer.data(), capacity, &count);
  EXPECT_LE(count, capacity);
  outcome.bytes = buffer.substr(0, count);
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
};

TEST(WindowsReads, EachKindEndsWhereItShould) {
  const FileCase cases[] = {
      {"a file reads short only at its end", ObjectKind::Disk, {Bytes("abc"), Bytes("never")}, 8, true, "abc", 1},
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
      {"a refused parameter on a cached read is an error", ObjectKind::Disk,
       {Error(platform::kErrorInvalidParameter)}, 8, false, "", 1},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.what);
    FakeObject object;
    object.answers.assign(c.answers.begin(), c.answers.end());
    FileHandle file{7, ReadMode::Ordinary};
    Outcome got = ReadOnce(object, c.kind, file, c.capacity);
    EXPECT_EQ(got.ok, c.ok);
    EXPECT_EQ(got.bytes, c.bytes);
    EXPECT_EQ(object.asked.size(), c.reads);
    EXPECT_EQ(object.reopens, 0);
    EXPECT_EQ(file.mode, ReadMode::Ordinary);
  }
}

TEST(WindowsReads, RefusedUncachedReadsGoOnThroughTheCache) {
  FakeObject object;
  object.answers = {Error(platform::kErrorInvalidParameter), Bytes("abc")};
  FileHandle file{7, ReadMode::Unbuffered};
  Outcome got = ReadOnce(object, ObjectKind::Disk, file, 8);
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(got.bytes, "abc");
  EXPECT_EQ(object.reopens, 1);
  EXPECT_EQ(file.native, 99) << "the reopened handle replaces the first";
  EXPECT_EQ(file.mode, ReadMode::Ordinary) << "for the rest of the file";
  EXPECT_EQ(object.asked, (std::vector<std::uint32_t>{8, 8})) << "the refused read is made again";

  // Once cached, the same error is a read error: no second reopen.
  object.answers = {Error(platform::kErrorInvalidParameter)};
  EXPECT_FALSE(ReadOnce(object, ObjectKind::Disk, file, 8).ok);
  EXPECT_EQ(object.reopens, 1);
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

TEST(WindowsReads, ConsoleLinesUntilCtrlZ) {
  FakeObject object;
  // Typed: two lines, Ctrl+Z with Enter, then a line nobody should wait for.
  object.answers = {Units(u"ab\r\n"), Units(u"\u00E9\U0001F600\r\n"), Units(u"\x1A\r\n"), Units(u"never\r\n")};
  FileHandle file{7, ReadMode::Ordinary};
  Outcome got = ReadOnce(object, ObjectKind::ConsoleInput, file, 64 * 1024);
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(got.bytes, Utf16Bytes(u"ab\r\n\u00E9\U0001F600\r\n\x1A\r\n"));
  EXPECT_EQ(object.asked.size(), 3u);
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

TEST(WindowsReads, ConsoleEndsAndFails) {
  FakeObject ended;
  ended.answers = {Units(u"ab\r\n"), Units(u"")};
  FileHandle file{7, ReadMode::Ordinary};
  Outcome got = ReadOnce(ended, ObjectKind::ConsoleInput, file, 64);
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(got.bytes, Utf16Bytes(u"ab\r\n"));

  FakeObject failing;
  failing.answers = {Units(u"ab\r\n"), Error(995)};  // ERROR_OPERATION_ABORTED
  got = ReadOnce(failing, ObjectKind::ConsoleInput, file, 64);
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(got.bytes, Utf16Bytes(u"ab\r\n"));
}

// The text reader over these reads: it takes a short read for the end of its
// source, so every line must arrive, and reading must stop at Ctrl+Z.
ObjectKind gKind = ObjectKind::Disk;

bool ReadThroughLoop(FileHandle& file, void* buffer, std::uint32_t capacity, std::uint32_t* count) {
  return platform::ReadWindowsObject(file, gKind, kFakeCalls, buffer, capacity, count);
}

std::vector<std::u16string> Lines(FakeObject& object, ObjectKind kind) {
  gObject = &object;
  gKind = kind;
  auto input = OpenTextInputFrom(FileHandle{7, ReadMode::Ordinary}, ReadThroughLoop, kTextReadBytes);
  SkipByteOrderMark(input.get());
  std::vector<std::u16string> lines;
  char16_t buffer[300];
  int stored;
  while ((stored = ReadLinePiece(input.get(), buffer, 300)) >= 0) lines.emplace_back(buffer, stored);
  return lines;
}

TEST(WindowsReads, TextReaderGetsEveryLine) {
  FakeObject console;
  console.answers = {Units(u"a.iso\r\n"), Units(u"b c.iso\r\n"), Units(u"\x1A\r\n"), Units(u"never\r\n")};
  EXPECT_EQ(Lines(console, ObjectKind::ConsoleInput), (std::vector<std::u16string>{u"a.iso\n", u"b c.iso\n"}));
  EXPECT_EQ(console.answers.size(), 1u) << "nothing read after Ctrl+Z";

  FakeObject pipe;
  std::string text = "\xFF\xFE" + Utf16Bytes(u"a.iso\r\nb.iso\r\n");
  pipe.answers = {Bytes(text.substr(0, 5)), Bytes(""), Bytes(text.substr(5)),
                  Error(platform::kErrorPipeNotConnected)};
  EXPECT_EQ(Lines(pipe, ObjectKind::NamedPipe), (std::vector<std::u16string>{u"a.iso\n", u"b.iso\n"}));
}

}  // namespace
