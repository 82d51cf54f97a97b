// The result collector: prints each file's line as it arrives and decides the exit status.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pipeline/intake_window.h"
#include "pipeline/polled_queue.h"
#include "platform/exit_status.h"
#include "platform/hex_digits.h"
#include "text/progress.h"

// The digest's text form: lowercase hexadecimal, high nibble first.
void FormatDigest(const std::uint8_t (&digest)[DigestBytes], char16_t (&text)[DigestHexChars + 1]);

// One checksum file of a check run: its label and how many files it listed.
struct CheckSource {
  std::u16string label;
  std::size_t jobs = 0;
};

// How a run reports, as the command line asks.
struct ReportOptions {
  bool ignoreMissing = false;        // a listed file that is missing: no line, no count, no failure
  bool quiet = false;                // no line for a file that matched
  bool statusOnly = false;           // nothing on standard output and no summary; the status tells
  bool tag = false;                  // compute lines as "SHA1 (name) = digest"
  bool zero = false;                 // compute lines end with NUL, their names unescaped
  std::vector<CheckSource> sources;  // in command-line order; Job::source indexes it
};

// What the results of a run came to.
struct Tally {
  std::int32_t resultCount = 0;
  std::int32_t unopenedCount = 0;
  std::int32_t unreadCount = 0;
  std::int32_t computedCount = 0;
  std::int32_t mismatchCount = 0;
  bool checkSeen = false;              // a result of a check job was taken: a check run
  std::vector<std::int32_t> verified;  // by checksum file: files hashed, matched or not
};

// Prints one file's line and counts it.
void ReportResult(const ResultMessage& result, const ReportOptions& options, Tally& tally);

// Writes what a check run ends with ("no file was verified" for each checksum
// file that needs it, then the summary warnings); returns Failure when any
// file failed to open or read or did not match, in either mode, else Success.
ExitStatus WriteSummary(const Tally& tally, const ReportOptions& options);

// Takes results until intake has ended and every job's result is reported,
// giving intake room as results go out (IntakeWindow::Release). `options.sources` may
// be incomplete while intake goes on: only WriteSummary reads it.
// The lines written out are counted in `counts.writtenOut`, the one count
// of them (the progress line reads it).
Tally CollectResults(ResultQueue& results, IntakeWindow& window, ProgressCounts& counts,
                     const ReportOptions& options = {});

// CollectResults, then WriteSummary.
ExitStatus RunCollector(ResultQueue& results, IntakeWindow& window, ProgressCounts& counts,
                        const ReportOptions& options = {});
