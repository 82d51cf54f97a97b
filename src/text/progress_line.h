// The text of the progress line a terminal shows while a run goes on: files,
// bytes, rate, time left and the name the output waits for, fitted to the
// terminal's width. Pure formatting; text/progress.h draws it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The counters as they stand at one tick.
struct ProgressFigures {
  std::uint64_t filesDone = 0;
  std::uint64_t filesPosted = 0;
  bool filesFinal = false;  // intake has ended: filesPosted is the whole count
  std::uint64_t bytesDone = 0;
  std::uint64_t bytesTotal = 0;
  bool bytesTotalKnown = false;
  double bytesPerSecond = -1;  // below 0: not measured yet
  std::u16string_view name;    // the oldest file not finished; empty: none
};

// "[ 1,234 of 10,000 files | 12.3 of 45.6 GiB | 1.42 GiB/s | 0:21 left ]  name",
// at most `columns` - 1 terminal columns wide. A field without its figures is
// left out, as is the file count of a run of one file; the name, shown as a
// terminal is shown names (ShownOnConsole), is shortened in the middle to fit,
// and on a narrow terminal the fields go from the right.
std::u16string ProgressLine(const ProgressFigures& figures, std::size_t columns);

// The terminal columns `text` takes: 2 for a wide character, 0 for a
// combining mark, 1 for the rest.
std::size_t TerminalColumns(std::u16string_view text);
