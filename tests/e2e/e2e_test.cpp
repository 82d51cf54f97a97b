// End-to-end cases: arguments, input files, exact stdout, exact stderr, exit status,
// run against the built programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>
#include <map>

#include "harness.h"
#include "support/bytes.h"
#include "support/joined_parts.h"

using namespace e2e;

namespace {

constexpr std::size_t MiB = 1024 * 1024;

std::string Hex(Tool tool, const std::string& key) {
  const test_support::KnownDigest& known = test_support::KnownDigests().at(key);
  return tool == Tool::Tolvane ? known.sha1 : known.md5;
}
std::string Name(Tool tool) { return tool == Tool::Tolvane ? "tolvane" : "vintor"; }

const std::vector<FileSpec> kSizedFiles = {
    {"abc", "abc"},
    {"empty", ""},
    {"million-a", std::string(1000000, 'a')},
    {"p1", Pattern(1)},
    {"p2M-1", Pattern(2 * MiB - 1)},
    {"p2M", Pattern(2 * MiB)},
    {"p2M+1", Pattern(2 * MiB + 1)},
    {"p5M", Pattern(5 * MiB)},
};

std::string Usage(Tool tool) {
  std::string t = Name(tool), a = tool == Tool::Tolvane ? "SHA1" : "MD5";
  return "[ " + t + " ] Version " TOOLS_VERSION " - print or check " + a + " checksums.\n"
         "Independent implementation, provided as is, without warranty of any kind.\n"
         "\n"
         "To calculate and print " + a + " value of files:\n"
         "\n"
         "  % " + t + " [-b] [--tag] [-z] [--] file [file2 ...]\n"
         "\n"
         "   A file named '-' reads standard input.\n"
         "   Each input file is processed as a binary file. (GNU vintor's -t option is\n"
         "   not supported, and -b option is always specified.)\n"
         "   --tag  lines in the BSD form: " + a + " (file) = checksum\n"
         "   -z     lines end with NUL, and no name is escaped (also --zero)\n"
         "   --     every later word is a file name\n"
         "   --no-progress  no progress line on the terminal (any run)\n"
         "\n"
         "Same as previous case, but to feed filename list with a text file:\n"
         "\n"
         "  % " + t + " -l [--tag] [-z] [list-file list-file2 ...]\n"
         "\n"
         "   The list-files must be one-filename-per-one-line style; with -z, names\n"
         "   end with NUL (find -print0).\n"
         "   If no list-file specified or '-' specified, stdin is used for input.\n"
         "\n"
         "To check hash file:\n"
         "\n"
         "  % " + t + " -c [--ignore-missing] [--quiet] [--status] [--strict] [checksum-file ...]\n"
         "\n"
         "   The checksum-files must be GNU style. --check is the same as -c.\n"
         "   If no checksum-file specified or '-' specified, stdin is used for input.\n"
         "   --ignore-missing  no line and no failure for a listed file that is missing\n"
         "   --quiet           no line for a file that matched\n"
         "   --status          nothing on standard output; the exit status tells\n"
         "   --strict          a line that is no checksum line fails the run\n"
         "\n"
         "To print this message, or the version:\n"
         "\n"
         "  % " + t + " --help\n"
         "  % " + t + " --version\n"
         "\n"
         "Exit with status 0      => no error occurred.\n"
         "                 1      => some open/read/hash-check failed.\n"
         "                 others => some error occurred.\n";
}

enum Platforms { Both, LinuxOnly, WindowsOnly };

struct Row {
  std::string name;
  Invocation run;
  std::string out;  // exact bytes
  std::string err;  // exact bytes
  int status;
  Platforms platforms = Both;
  bool computeFirst = false;  // run once over the row's files first; its output becomes "sums"
  int signal = 0;             // the signal that ends the run (Linux), status -1
};


// A name of `length` characters that Linux can hold: components of at most 200 bytes.
std::string LongName(std::size_t length, char fill = 'f') {
  std::string name;
  while (length - name.size() > 200) name += std::string(199, 'd') + "/";
  return name + std::string(length - name.size(), fill);
}

// What the rows are written with.
const Tool T = Tool::Tolvane, V = Tool::Vintor;
const auto run = [](Tool tool, std::vector<std::string> args, std::vector<FileSpec> files = {}) {
  Invocation inv;
  inv.tool = tool;
  inv.args = std::move(args);
  inv.files = std::move(files);
  return inv;
};
const auto digestLine = [](Tool tool, const std::string& key, const std::string& name) {
  return Hex(tool, key) + " *" + name + "\n";
};
const auto noSuch = [](Tool tool, const std::string& name) {
  return Name(tool) + ": " + name + ": No such file or directory\n";
};
const auto isDir = [](Tool tool, const std::string& name) { return Name(tool) + ": " + name + ": Is a directory\n"; };
const auto noLines = [](Tool tool, const std::string& label) {
  return Name(tool) + ": " + label + ": no well-formed checksum line found\n";
};

// The usage text, the version and the option words.
std::vector<Row> UsageRows() {
  std::vector<Row> rows;
  for (Tool tool : {T, V}) {
    rows.push_back({Name(tool) + " without arguments", run(tool, {}), Out(Usage(tool)), Mark(), 0});
  }
  for (std::string help : {"--help", "--HELP", "--Help"}) {
    rows.push_back({help + " as word 1 wins over what follows",
                    run(T, {help, "-c", "abc"}, {{"abc", "x"}}), Out(Usage(T)), Mark(), 0});
  }
  rows.push_back({"--help after -wbom- is a file name", run(T, {"-wbom-", "--help"}), "",
                  Out(noSuch(T, "--help"), false), 1});
  rows.push_back({"--version after -wbom- is a file name", run(T, {"-wbom-", "--version"}), "",
                  Out(noSuch(T, "--version"), false), 1});
  rows.push_back({"-wbom alone writes nothing", run(T, {"-wbom"}), "", "", 0});
  rows.push_back({"-wbom- alone writes nothing", run(T, {"-WBOM-"}), "", "", 0});
  rows.push_back({"-b alone writes the marks only", run(T, {"-b"}), Mark(), Mark(), 0});
  rows.push_back({"a second -b is a file name", run(T, {"-B", "-b", "abc"}, {{"abc", "abc"}}),
                  Out(digestLine(T, "abc", "abc")), Out(noSuch(T, "-b")), 1});
  rows.push_back({"words after a file name are file names",
                  run(T, {"abc", "-b", "-c", "-wbom-"}, {{"abc", "abc"}}),
                  Out(digestLine(T, "abc", "abc")),
                  Out(noSuch(T, "-b") + noSuch(T, "-c") + noSuch(T, "-wbom-")), 1});
  rows.push_back({"-wbom- before the action word drops the marks",
                  run(T, {"-wbom-", "abc"}, {{"abc", "abc"}}), Out(digestLine(T, "abc", "abc"), false),
                  "", 0});
  rows.push_back({"the last toggle counts", run(T, {"-wbom-", "-Wbom", "abc"}, {{"abc", "abc"}}),
                  Marked(digestLine(T, "abc", "abc")), Marked(""), 0});
  rows.push_back({"-wbom marks both streams, -wbom- neither",
                  run(V, {"-wbom", "abc", "nope"}, {{"abc", "abc"}}),
                  Marked(digestLine(V, "abc", "abc")), Marked(noSuch(V, "nope")), 1});
  rows.push_back({"wildcards are not expanded", run(T, {"*", "a?c"}, {{"abc", "abc"}}), Mark(),
                  Out(noSuch(T, "*") + noSuch(T, "a?c")), 1});
  for (Tool tool : {T, V}) {
    rows.push_back({Name(tool) + " --version", run(tool, {"--version", "x"}), Out(Name(tool) + " " TOOLS_VERSION "\n"), Mark(), 0});
  }
  return rows;
}

// Standard output appended, a device, closed or a closed pipe; standard input closed.
std::vector<Row> StreamRows() {
  std::vector<Row> rows;
  {
    // Output appended (>>) to a file: the mark only when the file is still empty.
    Row empty{"-wbom appended to an empty file: the mark", run(T, {"-wbom", "abc"}, {{"abc", "abc"}}),
              Marked(digestLine(T, "abc", "abc")), Marked(""), 0};
    empty.run.out = Sink::Append;
    rows.push_back(empty);
    // The shell leaves the position at 0 until the first write (on Windows
    // too, Git Bash's >>), where cmd moves it to the end; the harness opens
    // as the shell does.
    Row data{"-wbom appended to a file with data: no mark",
             run(T, {"-wbom", "abc"}, {{"abc", "abc"}, {".stdout", "old\n"}}),
             "old\n" + Out(digestLine(T, "abc", "abc"), false), Marked(""), 0};
    data.run.out = Sink::Append;
    rows.push_back(data);
    // Positioned at the end of a file with data, as cmd's >> leaves it: no mark,
    // asked for or by default, in the middle of the file. Linux marks only when asked.
    for (bool asked : {true, false}) {
      Row end{asked ? "-wbom at the end of a file with data: no mark" : "at the end of a file with data: no mark",
              run(T, asked ? std::vector<std::string>{"-wbom", "abc"} : std::vector<std::string>{"abc"},
                  {{"abc", "abc"}, {".stdout", "old\n"}}),
              "old\n" + Out(digestLine(T, "abc", "abc"), false), asked ? Marked("") : Mark(), 0,
              asked ? Both : WindowsOnly};
      end.run.out = Sink::AtEnd;
      rows.push_back(end);
    }
  }
  {
    Row r{"a character device gets no mark", run(T, {"abc", "nope"}, {{"abc", "abc"}}), "",
          Out(noSuch(T, "nope")), 1};
    r.run.out = Sink::DevNull;
    rows.push_back(r);
  }
  {
    // Standard output closed or opened for reading: the first line to write is a
    // write error. Linux only: Wine reuses a closed descriptor 1 for a directory
    // it opens itself, so a Windows program under Wine always has a standard output.
    for (Sink sink : {Sink::Closed, Sink::ReadOnly}) {
      Row r{sink == Sink::Closed ? "a closed standard output is a write error"
                                 : "a standard output opened for reading is a write error",
            run(T, {"-c", "S"}), "", "tolvane: write error\n", 255, LinuxOnly};
      r.run.files = {{"S", Hex(T, "abc") + " *abc\n" + Hex(T, "abc") + " *gone\n"}, {"abc", "abc"}};
      r.run.out = sink;
      rows.push_back(r);
    }
    Row quiet{"a closed standard output with nothing to write is no error",
              run(T, {"-c", "--status", "S"}, {{"S", Hex(T, "abc") + " *abc\n"}, {"abc", "abc"}}), "", "", 0, LinuxOnly};
    quiet.run.out = Sink::Closed;
    rows.push_back(quiet);
    Row noInput{"a closed standard input is a read error where it is read", run(T, {"-c"}), "",
                "tolvane: stdin: File read error\n", 1, LinuxOnly};
    noInput.run.stdinClosed = true;
    rows.push_back(noInput);
    Row noInputHashed{"a closed standard input hashed is a read error", run(T, {"-"}), "",
                      "tolvane: -: File read error\n", 1, LinuxOnly};
    noInputHashed.run.stdinClosed = true;
    rows.push_back(noInputHashed);
  }
  {
    // A reader gone away ends the run at standard output's first write, before
    // the summary: by SIGPIPE where that is the signal's default at start,
    // else as a write error; standard error's loss ends it only by the signal.
    const std::string sums = Utf16(Hex(T, "abc") + " *gone\n" + Hex(T, "abc") + " *abc\n");
    const std::string lines = "gone: FAILED open\nabc: OK\n";
    const struct {
      std::string name;
      Sink out, err;
      bool ignored;
      std::string wantOut, wantErr;
      int status, signal;
      Platforms platforms;
    } closed[] = {
        {"a closed pipe on standard output ends the run by SIGPIPE", Sink::BrokenPipe, Sink::File, false, "", "", -1, SIGPIPE, LinuxOnly},
        {"a closed pipe on standard output with SIGPIPE ignored is a write error", Sink::BrokenPipe, Sink::File, true, "", "tolvane: write error\n", 255, 0, LinuxOnly},
        {"a closed pipe on standard output is a write error", Sink::BrokenPipe, Sink::File, false, "", Out("tolvane: write error\n"), 255, 0, WindowsOnly},
        {"a closed pipe on standard error ends the run by SIGPIPE", Sink::File, Sink::BrokenPipe, false, lines, "", -1, SIGPIPE, LinuxOnly},
        {"a closed pipe on standard error with SIGPIPE ignored changes nothing", Sink::File, Sink::BrokenPipe, true, lines, "", 1, 0, LinuxOnly},
    };
    for (const auto& c : closed) {
      Row r{c.name, run(T, {"-c", "S"}, {{"S", sums}, {"abc", "abc"}}), c.wantOut, c.wantErr, c.status, c.platforms};
      r.signal = c.signal;
      r.run.out = c.out;
      r.run.err = c.err;
      if (c.ignored) r.run.ignored = {SIGPIPE};
      rows.push_back(r);
    }
  }
  return rows;
}

// Compute runs: digests, names, standard input.
std::vector<Row> DigestRows() {
  std::vector<Row> rows;
  for (Tool tool : {T, V}) {
    std::vector<std::string> names;
    std::string out;
    for (const FileSpec& f : kSizedFiles) {
      names.push_back(f.path);
      out += digestLine(tool, f.path, f.path);
    }
    rows.push_back({Name(tool) + " digests of known contents and chunk sizes",
                    run(tool, names, kSizedFiles), Out(out), Mark(), 0});
  }
  rows.push_back({"names are never formats",
                  run(V, {"%s%d%%x", "100%", "a b*: c"}, {{"%s%d%%x", "abc"}, {"100%", "abc"}}),
                  Out(digestLine(V, "abc", "%s%d%%x") + digestLine(V, "abc", "100%")),
                  Out(noSuch(V, "a b*: c")), 1});
  rows.push_back({"opened files keep their order around a missing one",
                  run(V, {"abc", "missing", "empty", "abc"}, {{"abc", "abc"}, {"empty", ""}}),
                  Out(digestLine(V, "abc", "abc") + digestLine(V, "empty", "empty") + digestLine(V, "abc", "abc")),
                  Out(noSuch(V, "missing")), 1});
  rows.push_back({"missing, empty and directory names fail to open",
                  run(T, {"missing", "", "dir", "abc"}, {{"dir", "", true}, {"abc", "abc"}}),
                  Out(digestLine(T, "abc", "abc")),
                  Out(noSuch(T, "missing") + noSuch(T, "") + isDir(T, "dir")), 1});
  // /proc exists only on Linux; Wine lets a file whose bytes another process has
  // locked be read all the same, so the Windows run has no such file to offer.
  rows.push_back({"a file that opens but cannot be read", run(T, {"/proc/self/mem", "abc"}, {{"abc", "abc"}}),
                  Out(digestLine(T, "abc", "abc")),
                  Out("tolvane: /proc/self/mem: File read error\n"), 1, LinuxOnly});
  rows.push_back({"non-ASCII names", run(T, {"é€😀"}, {{"é€😀", "abc"}}),
                  Out(digestLine(T, "abc", "é€😀")), Mark(), 0});
  {
    std::string h = Hex(T, "abc");
    // Linux only: Windows names are UTF-16 already, so no name is undecodable there.
    rows.push_back({"a name that is not UTF-8 is hashed and printed as its bytes",
                    run(T, {"n\xFF"}, {{"n\xFF", "abc"}}), h + " *n\xFF\n", "", 0, LinuxOnly});
    // The same name as a UTF-16 file of the Windows form carries it: an escape unit.
    std::string wide = "\xFF\xFE" + Utf16(h + " *n") + std::string("\xFF\xDC\r\0\n\0", 6);
    rows.push_back({"a name that is not UTF-8 checks OK, from UTF-8 and UTF-16 files",
                    run(T, {"-c", "S8", "S16"}, {{"S8", h + " *n\xFF\n"}, {"S16", wide}, {"n\xFF", "abc"}}),
                    "n\xFF: OK\nn\xFF: OK\n", "", 0, LinuxOnly});
    // Names no Linux file has: a lone surrogate, and escapes that spell valid
    // UTF-8 (U+DCC3 U+DCA9 is not how "é" is spelled); each surrogate shows as U+FFFD.
    std::string lone = "\xFF\xFE" + Utf16(h + " *a") + std::string("\x00\xD8", 2) + Utf16("\n" + h + " *b") +
                       std::string("\xC3\xDC\xA9\xDC", 4) + Utf16("\n");
    rows.push_back({"names that name no Linux file are never written as another name",
                    run(T, {"-c", "S"}, {{"S", lone}, {"a\xC3\xA9", "abc"}, {"b\xC3\xA9", "abc"}}),
                    "a\xEF\xBF\xBD: FAILED open\nb\xEF\xBF\xBD\xEF\xBF\xBD: FAILED open\n",
                    "tolvane: WARNING: 2 of 2 listed files could not be opened\n", 1, LinuxOnly});
  }
  Row stdinAbc{"- hashes standard input", run(T, {"-"}), Out(digestLine(T, "abc", "-")), Mark(), 0};
  stdinAbc.run.stdinBytes = "abc";
  stdinAbc.run.stdinFromFile = true;
  rows.push_back(stdinAbc);
  Row between{"- between two files, twice: the second finds it used up",
              run(T, {"b", "-", "b", "-"}, {{"b", ""}}),
              Out(digestLine(T, "empty", "b") + digestLine(T, "abc", "-") + digestLine(T, "empty", "b") +
                  digestLine(T, "empty", "-")),
              Mark(), 0};
  between.run.stdinBytes = "abc";
  between.run.stdinFromFile = true;
  rows.push_back(between);
  // Several lanes read at once; standard input still goes whole to the first.
  Row twice{"- twice, 5 MiB of standard input: the first takes it whole", run(T, {"-", "-"}),
            Out(digestLine(T, "p5M", "-") + digestLine(T, "empty", "-")), Mark(), 0};
  twice.run.stdinBytes = Pattern(5 * MiB);
  twice.run.stdinFromFile = true;
  rows.push_back(twice);
  return rows;
}

// Name lists.
std::vector<Row> NameListRows() {
  std::vector<Row> rows;
  // A last UTF-8 line ending in CR without an LF: the CR is part of the name.
  rows.push_back({"a last UTF-8 line ending in CR names a file ending in CR",
                  run(T, {"-l", "L"}, {{"L", "abc\nx\r"}, {"abc", "abc"}, {"x", "abc"}, {"x\r", ""}}),
                  digestLine(T, "abc", "abc") + "\\" + digestLine(T, "empty", "x\\r"), "", 0, LinuxOnly});
  // FE FF is read as UTF-16LE, as every unmarked input with a zero byte is:
  // big-endian text is not supported, and its units come out byte-swapped.
  rows.push_back({"an input that begins FE FF is read as UTF-16LE", run(T, {"-l", "L"}, {{"L", "\xFE\xFF" "ab"}}),
                  Mark(), Out(noSuch(T, "\xEF\xBF\xBE\xE6\x89\xA1")), 1});

  {
    std::string list = Utf16Mark("abc\r\n\r\n  \r\nempty\r\n-\r\n");
    rows.push_back({"a name list with a mark and CR LF", run(T, {"-l", "L"}, {{"L", list}, {"abc", "abc"}, {"empty", ""}}),
                    Out(digestLine(T, "abc", "abc") + digestLine(T, "empty", "empty")),
                    Out(noSuch(T, "  ") + noSuch(T, "-")), 1});
    rows.push_back({"a missing list, a directory, then a good list (LF, no mark)",
                    run(V, {"-L", "nolist", "dir", "L"}, {{"dir", "", true}, {"L", Utf16("abc\nempty")}, {"abc", "abc"}, {"empty", ""}}),
                    Out(digestLine(V, "abc", "abc") + digestLine(V, "empty", "empty")),
                    Out(noSuch(V, "nolist") + isDir(V, "dir")), 1});
    Row r{"standard input as the last word, and twice", run(T, {"-l", "-", "L", "-"}, {{"L", Utf16("empty\n")}, {"abc", "abc"}, {"empty", ""}}),
          Out(digestLine(T, "abc", "abc") + digestLine(T, "empty", "empty")), Mark(), 0};
    r.run.stdinBytes = Utf16Mark("abc\n");
    r.run.stdinFromFile = true;
    rows.push_back(r);
    Row last{"-l as the last word reads standard input", run(T, {"-l"}, {{"abc", "abc"}}),
             Out(digestLine(T, "abc", "abc")), Mark(), 0};
    last.run.stdinBytes = Utf16("abc");
    last.run.stdinFromFile = true;
    rows.push_back(last);
  }
  return rows;
}

// Checksum lines: their forms, the lines rejected, lines of the other digest.
std::vector<Row> CheckLineRows() {
  std::vector<Row> rows;
  for (Tool tool : {T, V}) {
    std::string h = Hex(tool, "abc"), n = Name(tool);
    std::string upper = h;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string tag = tool == T ? "SHA1" : "MD5";
    // Windows style: mark and CR LF; the line forms of the format: ours, GNU's
    // (text mark, a tab, blanks before, escaped), BSD's and OpenSSL's and the
    // mixed tags. "**abc" names "*abc", which fails to open (Windows names hold
    // no "*"), and so does the empty name of "() ="; their results come in
    // their lines' places. A digest with one blank and nothing after it, or a
    // name right after the digest, is malformed.
    std::string sums = h + " **abc\r\n" + h + " *abc\r\n" + h + " abc\r\n" + h + "  abc\r\n" + h + "\t*abc\r\n" +
                       upper + " *abc\r\n" + " \t" + h + "  abc\r\n" + "\\" + h + "  abc\r\n" + tag + " (abc) = " + h +
                       "\r\n" + tag + "(abc)= " + upper + "\r\n" + tag + "(abc) = " + h + "\r\n" + tag + " (abc)= " + h +
                       "\r\n" + "\\" + tag + " (abc) = " + h + "\r\n" + tag + " () = " + h + "\r\n" + h + " \r\n" + h +
                       "abc\r\n";
    std::string ok;
    for (int i = 0; i < 12; ++i) ok += "abc: OK\n";
    rows.push_back({n + " checks every line form", run(tool, {"-c", "S"}, {{"S", Utf16Mark(sums)}, {"abc", "abc"}}),
                    Out("*abc: FAILED open\n" + ok + ": FAILED open\n"),
                    Out(n + ": unknown format line in S: " + h + " \n" + n + ": unknown format line in S: " + h +
                        "abc\n" + n + ": WARNING: 2 of 14 listed files could not be opened\n"),
                    1});
  }
  {
    std::string h = Hex(T, "abc");
    // Each as it is reported: as read, with its line break (CR LF read as LF).
    const std::vector<std::string> bad = {
        "\n", h + " \n", h + "\n", h + "\r\n", "\\ " + h + " *abc\n", "\\" + h + " *a\\qc\n", "\\" + h + " *a\\\n",
        h.substr(0, 5) + "g" + h.substr(6) + " *abc\n", "SHA1 (abc) = " + h.substr(1) + "\n",
        "SHA1 (abc) = " + h + " \n", "MD5 (abc) = " + Hex(V, "abc") + "\n", "SHA1  (abc) = " + h + "\n", h + "x"};
    std::string report, file;
    for (const std::string& line : bad) {
      // The CR of CR CR LF stays in the line; the last line has no break, but its report does.
      file += line == h + "\r\n" ? h + "\r\r\n" : line;
      report += "tolvane: unknown format line in S: " + line + (line == h + "x" ? "\n" : "");
    }
    rows.push_back({"rejected lines are reported once each, as read", run(T, {"-c", "S"}, {{"S", Utf16(file)}}),
                    Mark(), Out(report + noLines(T, "S")), 1});
    Row r{"standard input is labelled stdin and read once", run(T, {"-c", "-", "-"}), Mark(),
          Out("tolvane: unknown format line in stdin: bad\n" + noLines(T, "stdin") + noLines(T, "stdin")), 1};
    r.run.stdinBytes = Utf16Mark("bad\r\n");
    r.run.stdinFromFile = true;
    rows.push_back(r);
    Row mixed{"a missing checksum file, then standard input as the last word",
              run(T, {"-c"}, {{"abc", "abc"}}), Out("abc: OK\n"), Mark(), 0};
    mixed.run.stdinBytes = Utf16(h + " *abc");
    mixed.run.stdinFromFile = true;
    rows.push_back(mixed);
    rows.push_back({"checksum files that cannot be opened: status 1",
                    run(T, {"-c", "nosums", "dir"}, {{"dir", "", true}}), Mark(),
                    Out(noSuch(T, "nosums") + isDir(T, "dir")), 1});
  }
  {
    // Cross-profile lines.
    std::string sha = Hex(T, "abc"), md5 = Hex(V, "abc");
    rows.push_back({"a SHA-1 line read by vintor is rejected: no blank after 32 digits",
                    run(V, {"-c", "S"}, {{"S", Utf16(sha + " *abc\n")}, {"abc", "abc"}}), Mark(),
                    Out("vintor: unknown format line in S: " + sha + " *abc\n" + noLines(V, "S")), 1});
    rows.push_back({"an MD5 line read by tolvane is rejected",
                    run(T, {"-c", "S"}, {{"S", Utf16(md5 + " *abc\n" + md5 + " *a-longer-name.txt\n")}}),
                    Mark(),
                    Out("tolvane: unknown format line in S: " + md5 + " *abc\n" +
                         "tolvane: unknown format line in S: " + md5 + " *a-longer-name.txt\n" + noLines(T, "S")),
                    1});
  }
  return rows;
}

// UTF-8 inputs, and checksum files joined from inputs of both encodings.
std::vector<Row> EncodingRows() {
  std::vector<Row> rows;
  {
    // UTF-8 name lists and checksum files, as other tools write them.
    Row find{"a find-style UTF-8 list on standard input", run(T, {"-l"}, {{"abc", "abc"}, {"with blank", "abc"},
                                                                        {"cr\rinside", "abc"}, {"n\xFF", "abc"}}),
             "", Mark(), 0, LinuxOnly};
    find.run.stdinBytes = "./abc\n./with blank\n./cr\rinside\n./n\xFF\n";
    find.run.stdinFromFile = true;
    const std::string h = Hex(T, "abc");
    // A name with a CR is written escaped, as GNU writes it; one that is not UTF-8 as its bytes.
    find.out = h + " *./abc\n" + h + " *./with blank\n\\" + h + " *./cr\\rinside\n" + h + " *./n\xFF\n";
    rows.push_back(find);
    for (Tool tool : {T, V}) {
      std::string sums = Hex(tool, "abc") + "  abc\n" + Hex(tool, "empty") + "  empty\n" +
                         Hex(tool, "abc") + " *changed\n";
      rows.push_back({Name(tool) + " checks a GNU-style UTF-8 checksum file",
                      run(tool, {"-c", tool == T ? "SHA1SUMS" : "MD5SUMS"},
                          {{tool == T ? "SHA1SUMS" : "MD5SUMS", sums}, {"abc", "abc"}, {"empty", ""}, {"changed", "abd"}}),
                      Out("abc: OK\nempty: OK\nchanged: FAILED\n"),
                      Out(Name(tool) + ": WARNING: 1 of 3 computed checksum did NOT match\n"), 1});
    }
    rows.push_back({"a UTF-8 checksum file with its mark, CR LF and a name that is not ASCII",
                    run(V, {"-c", "S"}, {{"S", "\xEF\xBB\xBF" + Hex(V, "abc") + " *\xC3\xA9t\xC3\xA9\r\n"}, {"\xC3\xA9t\xC3\xA9", "abc"}}),
                    Out("\xC3\xA9t\xC3\xA9: OK\n"), Mark(), 0});
    rows.push_back({"UTF-16 without a mark whose first line is not Latin stays UTF-16",
                    run(T, {"-l", "L"}, {{"L", Utf16("\xE4\xB8\xAD\xE6\x96\x87\nabc\n")}, {"\xE4\xB8\xAD\xE6\x96\x87", "abc"}, {"abc", "abc"}}),
                    Out(digestLine(T, "abc", "\xE4\xB8\xAD\xE6\x96\x87") + digestLine(T, "abc", "abc")), Mark(), 0});
  }
  {
    // Joined and appended checksum files: each line is read in its own encoding.
    std::string h = Hex(T, "abc");
    std::string utf8First = h + "  a\n" + "\xFF\xFE" + Utf16(h + " *b\r\n" + h + " *c\r\n");
    std::string utf16First = Utf16(h + " *a\r\n" + h + " *b\r\n") + h + "  c\n" + h + " *d";
    std::string marked16First = Utf16Mark(h + " *a\r\n") + "\xEF\xBB\xBF" + h + "  b\r\n" + Utf16(h + " *c\n");
    const std::vector<FileSpec> files = {{"a", "abc"}, {"b", "abc"}, {"c", "abc"}, {"d", "abc"}};
    auto with = [&](const std::string& sums) {
      std::vector<FileSpec> all = files;
      all.push_back({"S", sums});
      return all;
    };
    rows.push_back({"UTF-8 then UTF-16 with its mark: every line checked", run(T, {"-c", "S"}, with(utf8First)),
                    Out("a: OK\nb: OK\nc: OK\n"), Mark(), 0});
    rows.push_back({"UTF-16 then UTF-8 without a mark: every line checked", run(T, {"-c", "S"}, with(utf16First)),
                    Out("a: OK\nb: OK\nc: OK\nd: OK\n"), Mark(), 0});
    // GNU escapes a line whose name holds a backslash: the line then begins with one.
    rows.push_back({"UTF-16, then an escaped UTF-8 line",
                    run(T, {"-c", "S"}, with(Utf16(h + " *a\r\n") + "\\" + h + "  b\n")),
                    Out("a: OK\nb: OK\n"), Mark(), 0});
    rows.push_back({"UTF-16 with a mark, UTF-8 with its mark, UTF-16 again",
                    run(T, {"-c", "S"}, with(marked16First)), Out("a: OK\nb: OK\nc: OK\n"), Mark(), 0});
    // A name list joined from marked files (cat L1 L2 > L): a mark at a line start is no part of the name.
    const std::string bom = "\xEF\xBB\xBF";
    rows.push_back({"a UTF-8 name list joined from two marked lists",
                    run(T, {"-l", "S"}, with(bom + "a\r\nb\r\n" + bom + "c\r\n")),
                    Out(digestLine(T, "abc", "a") + digestLine(T, "abc", "b") + digestLine(T, "abc", "c")), Mark(), 0});
    rows.push_back({"a UTF-8 name list joined after a lone UTF-16 mark",
                    run(T, {"-l", "S"}, with("a\n" "\xFF\xFE" "b\n" "\xFF\xFE" "c\n")),
                    Out(digestLine(T, "abc", "a") + digestLine(T, "abc", "b") + digestLine(T, "abc", "c")), Mark(), 0});
    rows.push_back({"a UTF-16 name list joined from two marked lists",
                    run(T, {"-l", "S"}, with(Utf16Mark("a\r\nb\r\n") + Utf16Mark("c\r\n"))),
                    Out(digestLine(T, "abc", "a") + digestLine(T, "abc", "b") + digestLine(T, "abc", "c")), Mark(), 0});
    // U+001A ends a UTF-16 input; what follows it unread fails the run, unless it is blank.
    const std::string ended = Utf16Mark(h + " *a\r\n") + Utf16("\x1A");
    rows.push_back({"text after the end mark: a checksum file",
                    run(T, {"-c", "S"}, with(ended + h + "  b\n")), Out("a: OK\n"),
                    Out("tolvane: S: text after the end mark was not read\n"), 1});
    rows.push_back({"text after the end mark: a name list",
                    run(T, {"-l", "S"}, with(Utf16Mark("a\r\n") + Utf16("\x1A") + Utf16("b\r\n"))),
                    Out(digestLine(T, "abc", "a")), Out("tolvane: S: text after the end mark was not read\n"), 1});
    rows.push_back({"only blanks and line breaks after the end mark",
                    run(T, {"-c", "S"}, with(ended + Utf16(" \r\n\t") + "\n\r\n ")), Out("a: OK\n"), Mark(), 0});
  }
  {
    // Joined parts whose later checksum lines were once never read, the run
    // ending 0 with c changed: every line gets its verdict, as sha1sum -c gives
    // them for the checksum lines.
    const std::string h = Hex(T, "abc"), wrong = Hex(T, "empty");
    const std::vector<FileSpec> files = {{"a", "abc"}, {"b", "abc"}, {"c", "abc"}};
    auto with = [&](const std::string& sums) {
      std::vector<FileSpec> all = files;
      all.push_back({"S", sums});
      return all;
    };
    const std::string bc = h + "  b\n" + wrong + "  c\n";
    const std::string mismatch = "tolvane: WARNING: 1 of 3 computed checksum did NOT match\n";
    // A note in Cyrillic ends the UTF-16 part: read as UTF-8 to its first LF byte, as README says.
    const std::string note = "\xD0\x97\xD0\xB0\xD0\xBC\xD0\xB5\xD1\x82\xD0\xBA\xD0\xB0";  // Заметка
    rows.push_back({"a UTF-16 part ending in a note in Cyrillic, then UTF-8 lines",
                    run(T, {"-c", "S"}, with(Utf16Mark(h + "  a\r\n" + note + "\n") + bc)),
                    Out("a: OK\nb: OK\nc: FAILED\n"),
                    Out("tolvane: unknown format line in S: \x17\x04" "0\x04<\x04" "5\x04" "B\x04:\x04" "0\x04\n" +
                        mismatch), 1});
    rows.push_back({"a zero byte at a line start, before a comment",
                    run(T, {"-c", "S"}, with(h + "  a\n" + std::string(1, '\0') + "# note\n" + bc)),
                    Out("a: OK\nb: OK\nc: FAILED\n"), Out("tolvane: unknown format line in S: # note\n" + mismatch), 1});
    rows.push_back({"a lone UTF-16 mark as a part, then UTF-8 lines",
                    run(T, {"-c", "S"}, with(h + "  a\n" "\xFF\xFE" + bc)), Out("a: OK\nb: OK\nc: FAILED\n"),
                    Out(mismatch), 1});
    rows.push_back({"three zero bytes at a line start",
                    run(T, {"-c", "S"}, with(h + "  a\n" + std::string(3, '\0') + bc)), Out("a: OK\nb: OK\nc: FAILED\n"),
                    Out(mismatch), 1});
    // The mark decides a line that is no checksum line: its echo is the note as written.
    rows.push_back({"a UTF-16 file opening with a note in Cyrillic",
                    run(T, {"-c", "S"}, with(Utf16Mark(note + "\r\n" + h + " *a\r\n" + wrong + " *c\r\n"))),
                    Out("a: OK\nc: FAILED\n"),
                    Out("tolvane: unknown format line in S: " + note + "\n" +
                        "tolvane: WARNING: 1 of 2 computed checksum did NOT match\n"), 1});
  }
  return rows;
}

// The summaries and the per-file messages of a check run.
std::vector<Row> SummaryRows() {
  std::vector<Row> rows;
  {
    // The collector's summaries; the results come in the order of the lines.
    // Linux only for its /proc file.
    std::string a = Hex(T, "abc"), e = Hex(T, "empty");
    std::string sums = a + " *missing\n" + a + " */proc/self/mem\n" + a + " *empty\n" + a + " *abc\n" + e + " *empty\n";
    rows.push_back({"five files: missing, unreadable, mismatch and two matches",
                    run(T, {"-c", "S"}, {{"S", Utf16(sums)}, {"abc", "abc"}, {"empty", ""}}),
                    Out("missing: FAILED open\n/proc/self/mem: FAILED read\nempty: FAILED\nabc: OK\nempty: OK\n"),
                    Out("tolvane: WARNING: 1 of 5 listed files could not be opened\n"
                         "tolvane: WARNING: 2 of 5 listed files could not be read\n"
                         "tolvane: WARNING: 1 of 3 computed checksum did NOT match\n"),
                    1, LinuxOnly});
    rows.push_back({"every file missing: the warning all the same, status 1",
                    run(T, {"-c", "S"}, {{"S", Utf16(a + " *x\n" + a + " *y\n")}}),
                    Out("x: FAILED open\ny: FAILED open\n"),
                    Out("tolvane: WARNING: 2 of 2 listed files could not be opened\n"), 1});
    rows.push_back({"one mismatch", run(T, {"-c", "S"}, {{"S", Utf16(e + " *abc\n")}, {"abc", "abc"}}),
                    Out("abc: FAILED\n"), Out("tolvane: WARNING: 1 of 1 computed checksum did NOT match\n"), 1});
  }
  {
    std::string h = Hex(T, "abc");
    // The per-file message: each checksum file with nothing to check has its own, last for that file.
    rows.push_back({"an empty checksum file beside a good one",
                    run(T, {"-c", "GOOD", "EMPTY"}, {{"GOOD", h + " *a\n"}, {"EMPTY", ""}, {"a", "abc"}}),
                    Out("a: OK\n"), Out(noLines(T, "EMPTY")), 1});
    rows.push_back({"a BSD file read by the wrong program",
                    run(V, {"-c", "SHA1SUMS"}, {{"SHA1SUMS", "SHA1 (a) = " + h + "\n"}, {"a", "abc"}}), Mark(),
                    Out("vintor: unknown format line in SHA1SUMS: SHA1 (a) = " + h + "\n" +
                        noLines(V, "SHA1SUMS")), 1});
  }
  return rows;
}

// --ignore-missing, --quiet and --status.
std::vector<Row> CheckOptionRows() {
  std::vector<Row> rows;
  {
    // What users of the peers expect: a download's SUMS of five files, two of them here.
    std::string h = Hex(T, "abc");
    // Three missing, then the two that are here: the results come in the order of the lines.
    std::string sums = h + "  a.iso\n" + h + "  c.iso\n" + h + "  e.iso\n" + h + "  b.iso\n" + h + "  d.iso\n";
    const std::vector<FileSpec> two = {{"SUMS", sums}, {"b.iso", "abc"}, {"d.iso", "abc"}};
    std::vector<FileSpec> changed = two;
    changed[2].content = "abd";
    rows.push_back({"a download's SUMS without --ignore-missing", run(T, {"-c", "SUMS"}, two),
                    Out("a.iso: FAILED open\nc.iso: FAILED open\ne.iso: FAILED open\nb.iso: OK\nd.iso: OK\n"),
                    Out("tolvane: WARNING: 3 of 5 listed files could not be opened\n"), 1});
    rows.push_back({"--ignore-missing passes over the missing files", run(T, {"-c", "--ignore-missing", "SUMS"}, two),
                    Out("b.iso: OK\nd.iso: OK\n"), Mark(), 0});
    rows.push_back({"--ignore-missing with a changed file", run(T, {"--ignore-missing", "-c", "SUMS"}, changed),
                    Out("b.iso: OK\nd.iso: FAILED\n"),
                    Out("tolvane: WARNING: 1 of 2 computed checksum did NOT match\n"), 1});
    rows.push_back({"--ignore-missing with every listed file missing",
                    run(T, {"-c", "--ignore-missing", "SUMS", "S2"}, {{"SUMS", sums}, {"S2", sums}}), Mark(),
                    Out("tolvane: SUMS: no file was verified\ntolvane: S2: no file was verified\n"), 1});
    rows.push_back({"--ignore-missing: one checksum file verified, another not",
                    run(T, {"-c", "--ignore-missing", "S2", "SUMS"}, {{"SUMS", sums}, {"S2", h + "  x\n"}, {"b.iso", "abc"}}),
                    Out("b.iso: OK\n"), Out("tolvane: S2: no file was verified\n"), 1});
    // A file that did not match was verified all the same: its FAILED line fails the run.
    rows.push_back({"--ignore-missing with every present file changed: no \"no file was verified\"",
                    run(T, {"-c", "--ignore-missing", "S"}, {{"S", h + "  gone\n" + h + "  b\n"}, {"b", "abd"}}),
                    Out("b: FAILED\n"), Out("tolvane: WARNING: 1 of 1 computed checksum did NOT match\n"), 1});
    // An empty checksum file listed nothing: it has no well-formed line, and nothing to verify.
    rows.push_back({"--ignore-missing with an empty checksum file beside a good one",
                    run(T, {"-c", "--ignore-missing", "S", "EMPTY"}, {{"S", h + "  b\n"}, {"EMPTY", ""}, {"b", "abc"}}),
                    Out("b: OK\n"), Out(noLines(T, "EMPTY")), 1});
    // A file that is there but cannot be read is never missing.
    rows.push_back({"--ignore-missing keeps a directory's failure",
                    run(T, {"-c", "--ignore-missing", "S"}, {{"S", h + "  dir\n"}, {"dir", "", true}}),
                    Out("dir: FAILED open\n"),
                    Out("tolvane: S: no file was verified\ntolvane: WARNING: 1 of 1 listed files could not be opened\n"), 1});
    rows.push_back({"--quiet shows the failures only", run(T, {"-c", "--quiet", "SUMS"}, changed),
                    Out("a.iso: FAILED open\nc.iso: FAILED open\ne.iso: FAILED open\nd.iso: FAILED\n"),
                    Out("tolvane: WARNING: 3 of 5 listed files could not be opened\n"
                        "tolvane: WARNING: 1 of 2 computed checksum did NOT match\n"), 1});
    rows.push_back({"--status: only the status tells, and why a file failed",
                    run(T, {"--status", "-c", "SUMS"}, changed), Mark(),
                    Out(noSuch(T, "a.iso") + noSuch(T, "c.iso") + noSuch(T, "e.iso")), 1});
    rows.push_back({"--status with every file matching", run(T, {"-c", "--status", "S"}, {{"S", h + "  b\n"}, {"b", "abc"}}),
                    Mark(), Mark(), 0});
    // A signed file's header and signature lines are not checksum lines:
    // --status says nothing of them, and its status follows the files.
    const std::string sig = "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n\n" + h + "  b\n" +
                            "-----BEGIN PGP SIGNATURE-----\n\niQEzBAEBCAAdFiEE\n-----END PGP SIGNATURE-----\n";
    rows.push_back({"--status on a signed file: nothing written", run(T, {"-c", "--status", "S"}, {{"S", sig}, {"b", "abc"}}),
                    Mark(), Mark(), 0});
    rows.push_back({"--status on a signed file whose file changed: the status alone",
                    run(T, {"--status", "-c", "S"}, {{"S", sig}, {"b", "abd"}}), Mark(), Mark(), 1});
    // --strict: a line that is no checksum line fails the run; --check is -c.
    const std::string withHeader = "# made by hand\n" + h + "  b\n";
    rows.push_back({"--strict with a header line", run(T, {"-c", "--strict", "S"}, {{"S", withHeader}, {"b", "abc"}}),
                    Out("b: OK\n"), Out("tolvane: unknown format line in S: # made by hand\n"), 1});
    rows.push_back({"--strict and --status with a header line: the status alone",
                    run(T, {"--strict", "--status", "-c", "S"}, {{"S", withHeader}, {"b", "abc"}}), Mark(), Mark(), 1});
    rows.push_back({"--strict without one", run(T, {"--strict", "-c", "S"}, {{"S", h + "  b\n"}, {"b", "abc"}}),
                    Out("b: OK\n"), Mark(), 0});
    rows.push_back({"a header line without --strict", run(T, {"--check", "S"}, {{"S", withHeader}, {"b", "abc"}}),
                    Out("b: OK\n"), Out("tolvane: unknown format line in S: # made by hand\n"), 0});
    rows.push_back({"--check is -c, the letters' case aside", run(T, {"--CHECK", "--quiet", "SUMS"}, changed),
                    Out("a.iso: FAILED open\nc.iso: FAILED open\ne.iso: FAILED open\nd.iso: FAILED\n"),
                    Out("tolvane: WARNING: 3 of 5 listed files could not be opened\n"
                        "tolvane: WARNING: 1 of 2 computed checksum did NOT match\n"), 1});
    rows.push_back({"the options after the first checksum file are names",
                    run(T, {"-c", "S", "--quiet"}, {{"S", h + "  b\n"}, {"b", "abc"}}), Out("b: OK\n"),
                    Out(noSuch(T, "--quiet")), 1});
    rows.push_back({"the options are spelled exactly: --Quiet is a name",
                    run(T, {"-c", "--Quiet", "S"}, {{"S", h + "  b\n"}, {"b", "abc"}}), Out("b: OK\n"),
                    Out(noSuch(T, "--Quiet")), 1});
    // Not an option, so the first word of a compute run.
    rows.push_back({"--IGNORE-MISSING before -c is a name",
                    run(T, {"--IGNORE-MISSING", "-c", "b"}, {{"b", "abc"}}), Out(digestLine(T, "abc", "b")),
                    Out(noSuch(T, "--IGNORE-MISSING") + noSuch(T, "-c")), 1});
    rows.push_back({"options alone write nothing", run(T, {"--quiet", "--status", "--ignore-missing"}), "", "", 0});
    rows.push_back({"in a compute run the options change nothing",
                    run(T, {"-b", "--quiet", "--status", "b", "--quiet"}, {{"b", "abc"}}), Out(digestLine(T, "abc", "b")),
                    Out(noSuch(T, "--quiet")), 1});
  }
  return rows;
}

// Files, lists and checksum files that may not be read.
std::vector<Row> PermissionRows() {
  std::vector<Row> rows;
  std::string h = Hex(T, "abc");
  // Open failures say what happened; a check keeps its "FAILED open" verdict.
  // Linux only: under Wine every file is readable.
  auto denied = [&](const std::string& title, std::vector<std::string> args, unsigned sumsMode,
                    const std::string& out, const std::string& err) {
    Row r{title, run(T, std::move(args), {{"secret", "abc"}, {"b", "abc"}, {"S", h + "  secret\n" + h + "  b\n"},
                                          {"L", "b\n"}}),
          out, err, 1, LinuxOnly};
    r.run.files[0].mode = 0200;  // its owner may write it, nobody may read it
    r.run.files[2].mode = sumsMode;
    r.run.files[3].mode = sumsMode;
    r.run.unprivileged = true;
    rows.push_back(r);
  };
  denied("a file without read permission", {"secret", "b"}, 0644, digestLine(T, "abc", "b"),
         "tolvane: secret: Permission denied\n");
  denied("a listed file without read permission fails to open", {"-c", "S"}, 0644,
         "secret: FAILED open\nb: OK\n", "tolvane: WARNING: 1 of 2 listed files could not be opened\n");
  denied("a checksum file without read permission", {"-c", "S", "-l"}, 0200, "",
         "tolvane: S: Permission denied\ntolvane: -l: No such file or directory\n");
  denied("a name list without read permission", {"-l", "L", "secret"}, 0200, "",
         "tolvane: L: Permission denied\ntolvane: secret: Permission denied\n");
  return rows;
}

// Each open failure names its cause, in data files, name lists and checksum
// files; --ignore-missing passes over a file that is not there, never one
// that is there but does not open, such as a name that goes through a file
// as if it were a folder ("abc/x"). Under Wine a name with a component too
// long for Linux is missing; Wine calls a Unix socket a device that is not there.
std::vector<Row> OpenCauseRows() {
  std::vector<Row> rows;
  const bool windows = UnderWine();
  const std::string h = Hex(T, "abc"), tooLong(300, 'n');
  const std::vector<FileSpec> odd = {{.path = "loop", .linkTo = "loop"}, {.path = "sock", .socket = true}, {"abc", "abc"}};
  auto files = [&](std::vector<FileSpec> more) {
    more.insert(more.begin(), odd.begin(), odd.end());
    return more;
  };
  auto why = [](Tool tool, const std::string& name, const std::string& cause) {
    return Name(tool) + ": " + name + ": " + cause + "\n";
  };
  auto causes = [&](Tool tool, const std::string& inFile) {
    return why(tool, "loop", "Too many levels of symbolic links") + why(tool, "sock", "No such device or address") +
           why(tool, inFile, "Not a directory");
  };
  rows.push_back({"open failures name their cause", run(T, {"loop", "sock", "abc/x", tooLong, "abc"}, odd),
                  Out(digestLine(T, "abc", "abc")),
                  Out(causes(T, "abc/x") + (windows ? noSuch(T, tooLong) : why(T, tooLong, "File name too long"))), 1});
  rows.push_back({"name lists and checksum files that do not open name their cause",
                  run(V, {"-c", "loop", "sock", "abc/S"}, odd), Mark(), Out(causes(V, "abc/S")), 1});
  const std::string listed = h + "  abc/x\n" + h + "  gone\n" + h + "  loop\n" + h + "  sock\n";
  rows.push_back({"--ignore-missing passes over none that is there, and --status says why each failed",
                  run(T, {"-c", "--ignore-missing", "--status", "S"}, files({{"S", listed}})), Mark(),
                  Out(why(T, "abc/x", "Not a directory") + why(T, "loop", "Too many levels of symbolic links") +
                      why(T, "sock", "No such device or address") + "tolvane: S: no file was verified\n"),
                  1});
  rows.push_back({"--ignore-missing: a name whose folder is a file is not missing",
                  run(T, {"-c", "--ignore-missing", "S"}, files({{"S", h + "  abc/x\n" + h + "  gone\n" + h + "  abc\n"}})),
                  Out("abc/x: FAILED open\nabc: OK\n"), Out("tolvane: WARNING: 1 of 2 listed files could not be opened\n"), 1});
  return rows;
}

// Failures and their status.
std::vector<Row> ExitStatusRows() {
  std::vector<Row> rows;
  {
    // Nothing may end with status 0 when something was not opened, read, checked or written.
    std::string a = Hex(T, "abc");
    rows.push_back({"every file unreadable: FAILED read lines, the warning, status 1",
                    run(T, {"-c", "S"}, {{"S", Utf16(a + " */proc/self/mem\n" + a + " */proc/self/mem\n")}}),
                    Out("/proc/self/mem: FAILED read\n/proc/self/mem: FAILED read\n"),
                    Out("tolvane: WARNING: 2 of 2 listed files could not be read\n"), 1, LinuxOnly});
    rows.push_back({"a missing list: status 1", run(V, {"-l", "nolist"}), Mark(), Out(noSuch(V, "nolist")), 1});
    rows.push_back({"a checksum file that fails at its first read",
                    run(T, {"-c", "/proc/self/mem"}), Mark(),
                    Out("tolvane: /proc/self/mem: File read error\n"), 1, LinuxOnly});
    rows.push_back({"an empty checksum file checks nothing: status 1", run(T, {"-c", "S"}, {{"S", ""}}), Mark(),
                    Out(noLines(T, "S")), 1});
    rows.push_back({"a checksum file of its mark only checks nothing", run(V, {"-c", "S"}, {{"S", Mark()}}), Mark(),
                    Out(noLines(V, "S")), 1});
    rows.push_back({"an empty name list has nothing to fail: status 0", run(T, {"-l", "L"}, {{"L", ""}}), Mark(),
                    Mark(), 0});
    Row full{"standard output that cannot be written ends with write error and -1",
             run(T, {"abc"}, {{"abc", "abc"}}), "", Out("tolvane: write error\n"), 255, LinuxOnly};
    full.run.out = Sink::Full;
    rows.push_back(full);
    Row fullCheck{"a check run to a full output: -1 before any summary",
                  run(T, {"-c", "S"}, {{"S", Utf16(a + " *missing\n")}}), "",
                  Out("tolvane: write error\n"), 255, LinuxOnly};
    fullCheck.run.out = Sink::Full;
    rows.push_back(fullCheck);
    // What standard error held when standard output failed goes out first.
    Row fullAfterErr{"a full output keeps the messages held for standard error",
                     run(T, {"missing", "abc"}, {{"abc", "abc"}}), "",
                     Out(noSuch(T, "missing") + "tolvane: write error\n"), 255, LinuxOnly};
    fullAfterErr.run.out = Sink::Full;
    rows.push_back(fullAfterErr);
    // There is nowhere to say that standard error failed: the run goes on as it would.
    Row fullErr{"standard error that cannot be written changes nothing",
                run(T, {"missing", "abc"}, {{"abc", "abc"}}), digestLine(T, "abc", "abc"), "", 1, LinuxOnly};
    fullErr.run.err = Sink::Full;
    rows.push_back(fullErr);
    // Nor one closed at start (2>&-): its messages are lost and the run ends
    // as it would, standard output whole.
    Row closedErr{"standard error closed at start changes nothing",
                  run(T, {"abc", "missing", "abc"}, {{"abc", "abc"}}),
                  Out(digestLine(T, "abc", "abc") + digestLine(T, "abc", "abc")), "", 1};
    closedErr.run.err = Sink::Closed;
    rows.push_back(closedErr);
  }
  return rows;
}

// The longest names and lines, on Linux and on Windows.
std::vector<Row> LineLimitRows() {
  std::vector<Row> rows;
  {
    // Line limits on Windows: a checksum line holds a name of 32,768 characters
    // in its longest form (escaped, two units a character), so plain lines
    // naming 32,767, 32,768 and 32,769 characters are read whole. No such file
    // can be made (Wine maps names to Linux paths, at most 4,095 bytes), so each
    // fails to open, under its whole name.
    std::string h = Hex(T, "abc");
    std::string n1 = LongName(32767), n2 = LongName(32768), n3 = LongName(32769, 'g');
    std::string sums = h + " *" + n3 + "\n" + h + " *" + n1 + "\n" + h + " *" + n2 + "\n";
    rows.push_back({"names of 32,767, 32,768 and 32,769 characters are read whole",
                    run(T, {"-c", "S"}, {{"S", Utf16(sums)}}),
                    Out(n3 + ": FAILED open\n" + n1 + ": FAILED open\n" + n2 + ": FAILED open\n"),
                    Out("tolvane: WARNING: 3 of 3 listed files could not be opened\n"), 1, WindowsOnly});
    // Lines past their limit are rejected whole, never cut into a name that may
    // name another file: both sides of each limit. The limits: a name of 4,096
    // units on Linux, 32,768 on Windows; a checksum line holds such a name in its
    // longest form (escaped BSD).
    auto tooLong = [](const std::string& label) { return "tolvane: " + label + ": name too long\n"; };
    for (bool windows : {false, true}) {
      const std::size_t name = windows ? 32768 : 4096;
      const std::size_t line = 1 + 4 + 2 + 2 * name + 4 + 40;  // "\SHA1 (" name twice ") = " digest
      const Platforms where = windows ? WindowsOnly : LinuxOnly;
      const std::string at = LongName(name, 'a'), past = LongName(name + 1, 'b'), far = LongName(name + 38, 'c');
      const std::string ok = LongName(windows ? 1000 : 4000, 'o');
      // Windows opens no name at the limit (none whose \\?\ form passes 32,767
      // units) and says so; Linux opens a path past its 4,096 bytes a folder at
      // a time, so the name at the limit is simply not there.
      // The names too long first: their messages come from intake, the one for
      // the name at the limit from the results, which may overtake intake's.
      std::vector<FileSpec> files = {{"L", past + "\n" + far + "\n" + at + "\n" + ok + "\n"}, {ok, "abc"}};
      rows.push_back({std::string(windows ? "Windows" : "Linux") + " name lists: a name at the limit, and past it",
                      run(T, {"-l", "L"}, files), Out(digestLine(T, "abc", ok)),
                      Out(tooLong("L") + tooLong("L") +
                          (windows ? "tolvane: " + at + ": File name too long\n" : noSuch(T, at))),
                      1, where});
      const std::string fits = LongName(line - 42, 'f'), over = h + " *" + LongName(line - 41, 'x');
      files = {{"S", h + " *" + fits + "\n" + over + "\n" + h + " *" + far + "\n" + h + " *" + ok + "\n"}, {ok, "abc"}};
      rows.push_back({std::string(windows ? "Windows" : "Linux") + " checksum lines at the limit and past it",
                      run(T, {"-c", "S"}, files),
                      Out(fits + ": FAILED open\n" + far + ": FAILED open\n" + ok + ": OK\n"),
                      Out("tolvane: unknown format line in S: " + over.substr(0, line + 1) + "\n" +
                          "tolvane: WARNING: 2 of 3 listed files could not be opened\n"),
                      1, where});
      // The long line fails the run by itself, with nothing else failing beside it.
      if (!windows) {
        rows.push_back({"a checksum line past the limit fails a run whose other lines match",
                        run(T, {"-c", "S"}, {{"S", over + "\n" + h + " *a\n"}, {"a", "abc"}}), Out("a: OK\n"),
                        Out("tolvane: unknown format line in S: " + over.substr(0, line + 1) + "\n"), 1, where});
        rows.push_back({"--status: a checksum line past the limit fails the run without a word",
                        run(T, {"-c", "--status", "S"}, {{"S", over + "\n" + h + " *a\n"}, {"a", "abc"}}), "", "", 1,
                        where});
      }
    }
  }
  return rows;
}

// A compute run's output checked.
std::vector<Row> RoundTripRows() {
  std::vector<Row> rows;
  {
    // Compute, then check the output as it was written, with its mark and CR LF.
    // A name with "*", a control character or a trailing blank exists only on Linux:
    // Windows names cannot hold them.
    auto roundTrip = [&](const std::string& title, const std::vector<std::string>& names, Platforms where) {
      std::vector<FileSpec> files;
      std::string ok;
      for (std::size_t i = 0; i < names.size(); ++i) {
        files.push_back({names[i], Pattern(i * 1000)});
        ok += names[i] + ": OK\n";
      }
      Row r{title, run(T, {"-c", "sums"}, files), Out(ok), Mark(), 0, where};
      r.computeFirst = true;  // the test body makes "sums" with the program itself
      rows.push_back(r);
    };
    roundTrip("a compute run's output checks OK", {"plain", "with blank", " lead", "100%", "é€😀"}, Both);
    roundTrip("names Windows cannot hold round-trip too", {"*star", "tab\tend ", "a:b"}, LinuxOnly);
  }
  return rows;
}

// --tag, -z and --: the forms of the compute lines and where names begin.
std::vector<Row> OutputFormRows() {
  std::vector<Row> rows;
  const std::string nul(1, '\0');
  for (Tool tool : {T, V}) {
    const std::string a = tool == T ? "SHA1" : "MD5";
    rows.push_back({Name(tool) + " --tag", run(tool, {"--tag", "abc", "empty"}, {{"abc", "abc"}, {"empty", ""}}),
                    Out(a + " (abc) = " + Hex(tool, "abc") + "\n" + a + " (empty) = " + Hex(tool, "empty") + "\n"),
                    Mark(), 0});
    rows.push_back({Name(tool) + " -z", run(tool, {"-z", "abc", "empty"}, {{"abc", "abc"}, {"empty", ""}}),
                    Out(Hex(tool, "abc") + " *abc" + nul + Hex(tool, "empty") + " *empty" + nul), Mark(), 0});
  }
  rows.push_back({"--tag -z after -b", run(T, {"-b", "--zero", "--tag", "abc"}, {{"abc", "abc"}}),
                  Out("SHA1 (abc) = " + Hex(T, "abc") + nul), Mark(), 0});
  // GNU's escapes in a stored UTF-8 line; -z needs none.
  rows.push_back({"--tag escapes a backslash and a line break", run(T, {"--tag", "a\\b", "n\nl"}, {{"a\\b", "abc"}, {"n\nl", "abc"}}),
                  "\\SHA1 (a\\\\b) = " + Hex(T, "abc") + "\n\\SHA1 (n\\nl) = " + Hex(T, "abc") + "\n", "", 0, LinuxOnly});
  rows.push_back({"-z keeps a name's backslash and line break", run(T, {"-z", "a\\b", "n\nl"}, {{"a\\b", "abc"}, {"n\nl", "abc"}}),
                  Hex(T, "abc") + " *a\\b" + nul + Hex(T, "abc") + " *n\nl" + nul, "", 0, LinuxOnly});
  rows.push_back({"-z -l reads names ended by NUL, line breaks and CRs in them",
                  run(T, {"-z", "-l", "L"}, {{"L", "n\nl" + nul + "c\r" + nul + "abc"}, {"n\nl", "abc"}, {"c\r", "abc"}, {"abc", "abc"}}),
                  Hex(T, "abc") + " *n\nl" + nul + Hex(T, "abc") + " *c\r" + nul + Hex(T, "abc") + " *abc" + nul, "", 0,
                  LinuxOnly});
  rows.push_back({"-z -l: a list with the UTF-16 mark", run(T, {"-z", "-l", "L"}, {{"L", Wide("abc" + nul + "empty" + nul)}, {"abc", "abc"}, {"empty", ""}}),
                  Out(Hex(T, "abc") + " *abc" + nul + Hex(T, "empty") + " *empty" + nul), Mark(), 0});
  rows.push_back({"-z with -c is refused before any work", run(T, {"-c", "-z", "S"}, {{"S", Hex(T, "abc") + "  abc\n"}, {"abc", "abc"}}),
                  Mark(), Out("tolvane: the --zero option is not supported when verifying checksums\n"), 1});
  rows.push_back({"-- makes every later word a name", run(T, {"--", "-c", "--tag"}, {{"-c", "abc"}, {"--tag", ""}}),
                  Out(digestLine(T, "abc", "-c") + digestLine(T, "empty", "--tag")), Mark(), 0});
  rows.push_back({"-- after -c ends its options", run(T, {"-c", "--quiet", "--", "--status"}, {{"--status", Hex(T, "abc") + "  abc\n"}, {"abc", "abd"}}),
                  Out("abc: FAILED\n"), Out("tolvane: WARNING: 1 of 1 computed checksum did NOT match\n"), 1});
  return rows;
}

std::vector<Row> Rows() {
  std::vector<Row> rows;
  for (auto group : {UsageRows, StreamRows, DigestRows, NameListRows, CheckLineRows, EncodingRows, SummaryRows,
                     CheckOptionRows, PermissionRows, OpenCauseRows, ExitStatusRows, LineLimitRows, RoundTripRows, OutputFormRows}) {
    std::vector<Row> more = group();
    rows.insert(rows.end(), more.begin(), more.end());
  }
  return rows;
}

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class Cases : public ::testing::TestWithParam<Row> {};

TEST_P(Cases, MatchExactly) {
  const Row& row = GetParam();
  if (row.platforms == LinuxOnly && UnderWine()) GTEST_SKIP() << "Linux only";
  if (row.platforms == WindowsOnly && !UnderWine()) GTEST_SKIP() << "Windows only";
  Invocation inv = row.run;
  if (row.computeFirst) {
    // First compute, then hand the redirected output back to -c.
    Invocation compute = inv;
    compute.args.clear();
    for (const FileSpec& f : inv.files) compute.args.push_back(f.path);
    Outcome first = e2e::Run(compute);
    ASSERT_EQ(first.status, 0);
    ASSERT_EQ(first.err, Mark()) << "every file of the compute run must open";
    inv.files.push_back({"sums", first.out});
  }
  Outcome got = e2e::Run(inv);
  EXPECT_FALSE(got.timedOut) << "killed at the deadline: a time-out means the run hung";
  EXPECT_EQ(got.signal, row.signal);
  EXPECT_EQ(got.out, row.out);
  EXPECT_EQ(got.err, row.err);
  EXPECT_EQ(got.status, row.status);
}

// What decides a name list's encoding is its first 64 KiB exactly: a zero byte
// inside it makes the list UTF-16, one just past it leaves it UTF-8, as the
// names it opens show (read as UTF-8 the list names "abc").
TEST(Encoding, TheDecisionWindowIsExactly64KiB) {
  for (std::size_t zeroAt : {std::size_t{65535}, std::size_t{65536}}) {
    SCOPED_TRACE(zeroAt);
    std::string list = "abc\n" + std::string(zeroAt - 5, 'y') + "\n" + std::string(1, '\0') + "\n";
    ASSERT_EQ(list.find('\0'), zeroAt);
    Invocation inv;
    inv.args = {"-l", "L"};
    inv.files = {{"L", list}, {"abc", "abc"}};
    Outcome got = e2e::Run(inv);
    const std::string abcLine = Out(Hex(Tool::Tolvane, "abc") + " *abc\n", false);
    if (zeroAt < 65536) {
      EXPECT_EQ(got.out.find(abcLine), std::string::npos) << "read as UTF-8";
    } else {
      EXPECT_EQ(got.out, Out(Hex(Tool::Tolvane, "abc") + " *abc\n"));  // "yyy..." is too long a name
    }
  }
}

// Checksum files joined from parts of both encodings, each part opening with
// any kind of line: every checksum line of every part gets its verdict, in
// order, and the status follows them. A part: its encoding and mark, its line
// breaks, the lines before its checksum lines, and two files (the second
// listed with a wrong digest in every third part).
TEST(Encoding, JoinedPartsAreReadWhateverOpensThem) {
  struct Opening {
    const char* what;
    std::vector<std::string> lines;
  };
  const std::vector<Opening> openings = {
      {"a checksum line", {}},
      {"an empty line", {""}},
      {"a comment", {"# made on the build machine"}},
      {"a PGP header", {"-----BEGIN PGP SIGNED MESSAGE-----", "Hash: SHA256", ""}},
      {"text in another script", {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE4\xB8\xAD\xE6\x96\x87"}},
  };
  struct Part {
    bool utf16;
    std::size_t opening;
    bool mark;
    bool crlf;
  };
  const std::string good = Hex(Tool::Tolvane, "abc"), wrong = Hex(Tool::Tolvane, "empty");
  auto check = [&](const std::vector<Part>& parts) {
    Invocation inv;
    inv.args = {"-c", "S"};
    std::string sums, out, trace;
    std::size_t rejected = 0;
    bool failed = false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const Part& part = parts[i];
      const std::string a = "p" + std::to_string(i) + "a", b = "p" + std::to_string(i) + "b";
      const bool mismatch = (i + part.opening) % 3 == 2;
      std::string text;
      for (const std::string& line : openings[part.opening].lines) text += line + "\n";
      // GNU reads a line that blanks open: such a line may open a part too.
      text += std::string(i % 2 == 1 ? " \t" : "") + good + "  " + a + "\n" + (mismatch ? wrong : good) + " *" + b + "\n";
      if (part.crlf) {
        std::string withCr;
        for (char c : text) withCr += c == '\n' ? std::string("\r\n") : std::string(1, c);
        text = withCr;
      }
      sums += part.utf16 ? (part.mark ? Utf16Mark(text) : Utf16(text)) : (part.mark ? "\xEF\xBB\xBF" + text : text);
      inv.files.push_back({a, "abc"});
      inv.files.push_back({b, "abc"});
      out += a + ": OK\n" + b + (mismatch ? ": FAILED\n" : ": OK\n");
      rejected += openings[part.opening].lines.size();
      failed |= mismatch;
      trace += std::string(part.utf16 ? " UTF-16" : " UTF-8") + (part.mark ? " with its mark" : "") +
               (part.crlf ? ", CR LF, " : ", LF, ") + "opening with " + openings[part.opening].what + ";";
    }
    inv.files.push_back({"S", sums});
    SCOPED_TRACE(trace);
    Outcome got = e2e::Run(inv);
    EXPECT_EQ(got.out, Out(out));
    // Each line that is not a checksum line is reported, on a line of its own.
    const std::string needle = UnderWine() ? Utf16("unknown format line") : "unknown format line";
    std::size_t messages = 0;
    for (std::size_t at = got.err.find(needle); at != std::string::npos; at = got.err.find(needle, at + 1)) {
      ++messages;
    }
    EXPECT_EQ(messages, rejected) << got.err;
    EXPECT_EQ(got.status, failed ? 1 : 0);
  };
  // Every opening of a part in one encoding after a part in the other.
  for (bool utf16First : {false, true}) {
    for (std::size_t first = 0; first < openings.size(); ++first) {
      for (std::size_t second = 0; second < openings.size(); ++second) {
        const bool odd = (first + second) % 2 == 1;
        check({{utf16First, first, odd, !odd}, {!utf16First, second, !odd, odd}});
      }
    }
  }
  // Three parts, back and forth.
  for (std::size_t opening = 0; opening < openings.size(); ++opening) {
    check({{true, opening, false, true}, {false, opening, false, false}, {true, (opening + 1) % 5, false, true}});
    check({{false, opening, false, true}, {true, (opening + 2) % 5, false, false}, {false, opening, true, false}});
  }
}

// Checksum files joined from parts of random lines (support/joined_parts.h):
// zero bytes between parts and at line starts, lone marks, notes in several
// scripts. Every checksum line put in gets its verdict, in order, and the
// status follows them.
TEST(Encoding, JoinedPartsOfRandomLinesReadEveryChecksumLine) {
  const std::string good = Hex(T, "abc"), wrong = Hex(T, "empty");
  // "上" holds an LF byte in UTF-16; "été" is two bytes a letter in UTF-8.
  const std::vector<std::string> names = {"p0", "p1", "\xC3\xA9t\xC3\xA9", "\xE4\xB8\x8A"};
  test_support::JoinedOptions options;
  options.tag = u"SHA1";
  options.hexChars = good.size();
  for (const std::string& name : names) options.names.push_back(test_support::FromUtf8(name));
  options.digests = {good, good, wrong};
  std::vector<FileSpec> files;
  for (const std::string& name : names) files.push_back({name, "abc"});
  std::uint32_t state = 0x2545F491;
  auto next = [&]() -> std::uint8_t {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<std::uint8_t>(state >> 24);
  };
  for (int built = 0; built < 40; ++built) {
    const test_support::JoinedFile file = test_support::BuildJoinedFile(next, options);
    SCOPED_TRACE(file.trace);
    std::string out;
    bool failed = file.listed.empty();  // then no well-formed line
    for (const test_support::ListedLine& line : file.listed) {
      const auto at = std::find(options.names.begin(), options.names.end(), line.name) - options.names.begin();
      out += names[static_cast<std::size_t>(at)] + (line.hex == good ? ": OK\n" : ": FAILED\n");
      failed |= line.hex != good;
    }
    std::vector<FileSpec> all = files;
    all.push_back({"S", file.bytes});
    Outcome got = e2e::Run(run(T, {"-c", "S"}, all));
    EXPECT_EQ(got.out, Out(out));
    EXPECT_EQ(got.status, failed ? 1 : 0);
  }
}

// -o FILE: what standard output would get goes into FILE, in the form a
// redirected standard output gets; refused before any work when FILE cannot
// be written or is one of the run's inputs; never hashed while written.
TEST(OutputFile, TakesWhatStandardOutputWouldGet) {
  struct Case {
    std::string what;
    std::vector<std::string> args;
    std::vector<FileSpec> files;
    std::string file;  // the bytes FILE holds afterwards
    std::string out, err;
    int status;
    Platforms platforms = Both;
    std::string in{};  // standard input's bytes, read from the file .stdin when not empty
  };
  const std::string h = Hex(T, "abc");
  const std::string sep = UnderWine() ? "\\" : "/";
  const std::vector<Case> cases = {
      {"a compute run", {"-o", "F", "abc"}, {{"abc", "abc"}}, Out(digestLine(T, "abc", "abc")), "", Mark(), 0},
      {"-wbom- drops the mark", {"-wbom-", "-o", "F", "abc"}, {{"abc", "abc"}}, Out(digestLine(T, "abc", "abc"), false),
       "", "", 0},
      {"a list run, the option after -l", {"-l", "-o", "F", "L"}, {{"L", "abc\n"}, {"abc", "abc"}},
       Out(digestLine(T, "abc", "abc")), "", Mark(), 0},
      {"a check run, the file truncated first", {"-o", "F", "-c", "S"},
       {{"S", h + "  abc\n"}, {"abc", "abc"}, {"F", std::string(5000, 'x')}}, Out("abc: OK\n"), "", Mark(), 0},
      {"into a folder that does not exist", {"-o", "no/F", "abc"}, {{"abc", "abc"}}, "",
       "", Out("tolvane: no/F: No such file or directory\n", false), 255},
      {"the run's own checksum file", {"-o", "S", "-c", "S"}, {{"S", h + "  abc\n"}, {"abc", "abc"}},
       h + "  abc\n", "", Out("tolvane: S: is an input file\n", false), 255},
      {"the run's own name list", {"-o", "L", "-l", "L"}, {{"L", "abc\n"}, {"abc", "abc"}},
       "abc\n", "", Out("tolvane: L: is an input file\n", false), 255},
      {"the run's name list by another name", {"-o", "L", "-l", "abc-list", "./L"},
       {{"L", "abc\n"}, {"abc-list", "abc\n"}, {"abc", "abc"}}, "abc\n", "", Out("tolvane: L: is an input file\n", false), 255},
      // Linux only: Wine tells no identity of a standard input it was handed as a
      // Linux descriptor (GetFileInformationByHandle fails on it).
      {"standard input, redirected from it", {"-o", ".stdin", "-"}, {}, "abc", "",
       Out("tolvane: .stdin: is an input file\n", false), 255, LinuxOnly, "abc"},
      {"a walk passes over it", {"-o", "d/F", "-r", "d"}, {{"d/abc", "abc"}, {"d/e/z", ""}},
       Out(digestLine(T, "abc", "d" + sep + "abc") + digestLine(T, "empty", "d" + sep + "e" + sep + "z")), "",
       Mark(), 0},
      {"named in a compute run", {"-o", "F", "abc", "F"}, {{"abc", "abc"}}, Out(digestLine(T, "abc", "abc")), "",
       Out("tolvane: F: is the output file\n"), 1},
      {"named in a checksum file", {"-o", "F", "-c", "S"}, {{"S", h + "  F\n" + h + "  abc\n"}, {"abc", "abc"}},
       Out("F: FAILED open\nabc: OK\n"), "", Out("tolvane: WARNING: 1 of 2 listed files could not be opened\n"), 1},
      {"a port is refused", {"-o", "COM5", "abc"}, {{"abc", "abc"}}, "", "",
       Out("tolvane: COM5: No such file or directory\n", false), 255, WindowsOnly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if ((c.platforms == LinuxOnly && UnderWine()) || (c.platforms == WindowsOnly && !UnderWine())) continue;
    Invocation inv = run(T, c.args, c.files);
    inv.directory = ScratchDirectory();
    inv.stdinBytes = c.in;
    inv.stdinFromFile = !c.in.empty();
    Outcome got = e2e::Run(inv);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(got.status, c.status);
    const std::string file = *(std::find(c.args.begin(), c.args.end(), "-o") + 1);
    std::ifstream in(inv.directory + "/" + file, std::ios::binary);
    const std::string held((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(held, c.file);
  }
}

// The null device takes the output and discards it.
TEST(OutputFile, TheNullDeviceDiscardsIt) {
  Invocation inv = run(T, {"-o", UnderWine() ? "NUL" : "/dev/null", "abc"}, {{"abc", "abc"}});
  Outcome got = e2e::Run(inv);
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err, Mark());
  EXPECT_EQ(got.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, Cases, ::testing::ValuesIn(Rows()), [](const auto& row) {
  std::string name;
  for (char c : row.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
});

}  // namespace
