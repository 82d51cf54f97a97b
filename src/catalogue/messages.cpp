/*
 * Holds the fixed wording of the program's messages in one compile-time table and turns a message
 * id into output. A caller passes an id and arguments; the id is used directly as an index into
 * the table, and the entry found supplies both the format and the stream. MessageText stops at the
 * finished text, while WriteMessage sends it to the entry's stream. WriteOpenFailure first picks
 * an id from the kind of a system error, and FatalError writes and then ends the process. The
 * table is constant, so no setup call has to come first.
 */
#include "catalogue/messages.h"

#include "catalogue/digest_profile.h"

namespace {

// The usage text of either program. Line 9 says "GNU vintor" in both: it is
// fixed text there, not the program's own name.
// clang-format off
#define USAGE_TEXT(NAME, ALGORITHM) \
    u"[ " NAME u" ] Version " TOOLS_VERSION u" - print or check " ALGORITHM u" checksums.\n" \
    u"Independent implementation, provided as is, without warranty of any kind.\n" \
    u"\n" \
    u"To calculate and print " ALGORITHM u" value of files:\n" \
    u"\n" \
    u"  %% " NAME u" [-b] [--tag] [-z] [--] file [file2 ...]\n" \
    u"\n" \
    u"   A file named '-' reads standard input.\n" \
    u"   Each input file is processed as a binary file. (GNU vintor's -t option is\n" \
    u"   not supported, and -b option is always specified.)\n" \
    u"   --tag  lines in the BSD form: " ALGORITHM u" (file) = checksum\n" \
    u"   -z     lines end with NUL, and no name is escaped (also --zero)\n" \
    u"   --     every later word is a file name\n" \
    u"   --no-progress  no progress line on the terminal (any run)\n" \
    u"\n" \
    u"Same as previous case, but to feed filename list with a text file:\n" \
    u"\n" \
    u"  %% " NAME u" -l [--tag] [-z] [list-file list-file2 ...]\n" \
    u"\n" \
    u"   The list-files must be one-filename-per-one-line style; with -z, names\n" \
    u"   end with NUL (find -print0).\n" \
    u"   If no list-file specified or '-' specified, stdin is used for input.\n" \
    u"\n" \
    u"To check hash file:\n" \
    u"\n" \
    u"  %% " NAME u" -c [--ignore-missing] [--quiet] [--status] [--strict] [checksum-file ...]\n" \
    u"\n" \
    u"   The checksum-files must be GNU style. --check is the same as -c.\n" \
    u"   If no checksum-file specified or '-' specified, stdin is used for input.\n" \
    u"   --ignore-missing  no line and no failure for a listed file that is missing\n" \
    u"   --quiet           no line for a file that matched\n" \
    u"   --status          nothing on standard output; the exit status tells\n" \
    u"   --strict          a line that is no checksum line fails the run\n" \
    u"\n" \
    u"To print this message, or the version:\n" \
    u"\n" \
    u"  %% " NAME u" --help\n" \
    u"  %% " NAME u" --version\n" \
    u"\n" \
    u"Exit with status 0      => no error occurred.\n" \
    u"                 1      => some open/read/hash-check failed.\n" \
    u"                 others => some error occurred.\n"
// clang-format on

#if defined(TOOL_PROFILE_SHA1)
#define TOOL u"tolvane"
// Must match AlgorithmWord in digest_profile.h. TagLine prints this spelling and ParseTagged
// compares a line's start with AlgorithmWord, so if the two differed, -c would no longer recognise
// lines written with --tag.
#define ALGORITHM u"SHA1"
#else
// A macro and not the ToolName constant, because only literals standing side by side are joined by
// the compiler into one format.
#define TOOL u"vintor"
#define ALGORITHM u"MD5"
#endif
// This text is itself used as a format when it is written, which is why the prompt signs in it are
// doubled as "%%".
constexpr std::u16string_view kUsageText = USAGE_TEXT(TOOL, ALGORITHM);
using namespace std::string_view_literals;  // u"...\0"sv keeps its NUL

// One row of the table: the position in the table finds it, and the id in it serves to prove that
// position right.
struct CatalogueEntry {
  MessageId id;
  OutStream stream;
  // A view with its own length, so that a format may contain NUL. u"%s *%s\0"sv has 7 units, the
  // last one NUL; without the sv suffix the view would be measured up to the NUL, giving 6, and
  // the -z lines would lose their terminator.
  std::u16string_view format;
};

// In message-id order, so an id indexes its entry.
constexpr CatalogueEntry kCatalogue[] = {
    {MessageId::DigestLine, OutStream::Output, u"%s *%s\n"},
    {MessageId::CheckLine, OutStream::Output, u"%s: %s\n"},
    {MessageId::FailedOpenLine, OutStream::Output, u"%s: FAILED open\n"},
    {MessageId::FailedReadLine, OutStream::Output, u"%s: FAILED read\n"},
    {MessageId::NoSuchFile, OutStream::Error, TOOL u": %s: No such file or directory\n"},
    {MessageId::FileReadError, OutStream::Error, TOOL u": %s: File read error\n"},
    {MessageId::UnknownFormatLine, OutStream::Error, TOOL u": unknown format line in %s: %s"},
    {MessageId::WarnUnopened, OutStream::Error, TOOL u": WARNING: %d of %d listed files could not be opened\n"},
    {MessageId::WarnUnread, OutStream::Error, TOOL u": WARNING: %d of %d listed files could not be read\n"},
    {MessageId::WarnMismatch, OutStream::Error, TOOL u": WARNING: %d of %d computed checksum did NOT match\n"},
    {MessageId::NotEnoughMemory, OutStream::Error, kNotEnoughMemoryText},
    {MessageId::BufferAllocError, OutStream::Error, TOOL u": internal buffer allocation error.\n"},
    {MessageId::BufferFreeError, OutStream::Error, TOOL u": internal buffer free error.\n"},
    {MessageId::AcquireContextFailed, OutStream::Error, TOOL u": CryptAcquireContext() failed\n"},
    {MessageId::CannotStartThread, OutStream::Error, TOOL u": cannot start a thread: %s\n"},
    {MessageId::CreateHashFailed, OutStream::Error, TOOL u": CryptCreateHash() failed\n"},
    {MessageId::HashDataFailed, OutStream::Error, TOOL u": CryptHashData() failed\n"},
    {MessageId::GetHashParamFailed, OutStream::Error, TOOL u": CryptGetHashParam() failed\n"},
    {MessageId::UsageText, OutStream::Output, kUsageText},
    {MessageId::ListReadError, OutStream::Error, TOOL u": %s: File read error\n"},
    {MessageId::NoChecksumLines, OutStream::Error, TOOL u": %s: no well-formed checksum line found\n"},
    {MessageId::WriteError, OutStream::Error, TOOL u": write error\n"},
    {MessageId::PermissionDenied, OutStream::Error, TOOL u": %s: Permission denied\n"},
    {MessageId::IsADirectory, OutStream::Error, TOOL u": %s: Is a directory\n"},
    {MessageId::FileInUse, OutStream::Error, TOOL u": %s: The file is in use by another program\n"},
    {MessageId::NotADirectory, OutStream::Error, TOOL u": %s: Not a directory\n"},
    {MessageId::FileNameTooLong, OutStream::Error, TOOL u": %s: File name too long\n"},
    {MessageId::SymlinkLoop, OutStream::Error, TOOL u": %s: Too many levels of symbolic links\n"},
    {MessageId::NoSuchDevice, OutStream::Error, TOOL u": %s: No such device or address\n"},
    {MessageId::DeviceIoError, OutStream::Error, TOOL u": %s: Input/output error\n"},
    {MessageId::TooManyOpenFiles, OutStream::Error, TOOL u": %s: Too many open files\n"},
    {MessageId::OpenFailedWhy, OutStream::Error, TOOL u": %s: %s\n"},
    {MessageId::NoFileVerified, OutStream::Error, TOOL u": %s: no file was verified\n"},
    {MessageId::VersionLine, OutStream::Output, TOOL u" " TOOLS_VERSION u"\n"},
    {MessageId::NameTooLong, OutStream::Error, TOOL u": %s: name too long\n"},
    {MessageId::TextAfterEndMark, OutStream::Error, TOOL u": %s: text after the end mark was not read\n"},
    {MessageId::FileSystemLoop, OutStream::Error, TOOL u": %s: File system loop detected\n"},
    {MessageId::TagLine, OutStream::Output, ALGORITHM u" (%s) = %s\n"},
    {MessageId::DigestLineZero, OutStream::Output, u"%s *%s\0"sv},
    {MessageId::TagLineZero, OutStream::Output, ALGORITHM u" (%s) = %s\0"sv},
    {MessageId::ZeroNotWithCheck, OutStream::Error,
     TOOL u": the --zero option is not supported when verifying checksums\n"},
    {MessageId::IsOutputFile, OutStream::Error, TOOL u": %s: is the output file\n"},
    {MessageId::IsAnInputFile, OutStream::Error, TOOL u": %s: is an input file\n"},
};

#undef TOOL
#undef ALGORITHM
#undef USAGE_TEXT

// Compares each row's id with its index. If the first two rows were swapped, row 0 would hold
// CheckLine, whose value is 1, and the result would be false. The loop walks the rows and not the
// enum, so a new id at the end of MessageId needs its row added in the same change.
constexpr bool CatalogueInOrder() {
  for (std::size_t i = 0; i < std::size(kCatalogue); ++i) {
    if (static_cast<std::size_t>(kCatalogue[i].id) != i) return false;
  }
  return true;
}
// Stops the build when a row is out of place; otherwise an id would silently select another
// message's text and stream.
static_assert(CatalogueInOrder());

}  // namespace

// Leaves the entry's stream unused. RunTool calls this early to hand over the out-of-memory and
// write-error texts, so they are already built when such a failure happens.
std::u16string MessageText(MessageId id, std::initializer_list<FormatArg> args) {
  return FormatText(kCatalogue[static_cast<std::size_t>(id)].format, args);
}

// The arguments must fit the format's placeholders in number, kind and order: WarnMismatch takes
// two numbers, OpenFailedWhy a name and then a reason.
void WriteMessage(MessageId id, std::initializer_list<FormatArg> args) {
  const CatalogueEntry& entry = kCatalogue[static_cast<std::size_t>(id)];
  WriteFormatted(entry.stream, entry.format, args);
}

// Writes exactly one message on every path. SendOutputToFile also uses it, for an -o file that
// cannot be opened or started.
void WriteOpenFailure(const platform::SystemError& failure, std::u16string_view name) {
  // The answer for the cases below that leave the id alone.
  MessageId id = MessageId::NoSuchFile;
  switch (failure.kind) {
    case platform::ErrorKind::AccessDenied:
      id = MessageId::PermissionDenied;
      break;
    case platform::ErrorKind::IsDirectory:
      id = MessageId::IsADirectory;
      break;
    case platform::ErrorKind::NotADirectory:
      id = MessageId::NotADirectory;
      break;
    case platform::ErrorKind::NameTooLong:
      id = MessageId::FileNameTooLong;
      break;
    case platform::ErrorKind::SymlinkLoop:
      id = MessageId::SymlinkLoop;
      break;
    case platform::ErrorKind::NoDevice:
      id = MessageId::NoSuchDevice;
      break;
    case platform::ErrorKind::DeviceError:
      id = MessageId::DeviceIoError;
      break;
    case platform::ErrorKind::TooManyOpen:
      id = MessageId::TooManyOpenFiles;
      break;
    case platform::ErrorKind::InUse:
      id = MessageId::FileInUse;
      break;
    case platform::ErrorKind::IsOutputFile:
      id = MessageId::IsOutputFile;
      break;
    case platform::ErrorKind::Missing:
    case platform::ErrorKind::RefusedName:  // no such file can be opened
      break;
    default:
      // A cause without words of our own has the system's; one without a
      // code (no handle was given at all) has nothing to name but absence.
      if (failure.code != 0) {
        // The only choice with two placeholders, name first and then the system's reason, so it
        // cannot share the one-argument call at the end.
        WriteMessage(MessageId::OpenFailedWhy, {name, platform::DescribeError(failure)});
        // Returning here keeps the call after the switch from adding a second message, "No such
        // file or directory", for the same failure.
        return;
      }
      break;
  }
  // Each id that arrives here has a single placeholder, the name. A new case must choose such a
  // format or write its own message and return, as the default does.
  WriteMessage(id, {name});
}

// Passes no arguments, so it suits messages without placeholders, such as BufferAllocError. The
// message goes first because nothing after EndProcess runs.
void FatalError(MessageId id) {
  WriteMessage(id);
  EndProcess(ExitStatus::Fatal);
}
