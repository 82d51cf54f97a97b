// The result collector: prints each file's line as it arrives and decides the exit status.
#pragma once

#include <cstdint>
#include <string>

#include "pipeline/pipeline.h"

inline constexpr char16_t kHexDigits[] = u"0123456789abcdef";

// The digest's text form: lowercase hexadecimal, high nibble first.
void FormatDigest(const std::uint8_t (&digest)[DigestBytes], char16_t (&text)[DigestHexChars + 1]);

// What the results of a run came to.
struct Tally {
  std::int32_t resultCount = 0;
  std::int32_t unopenedCount = 0;
  std::int32_t unreadCount = 0;
  std::int32_t computedCount = 0;
  std::int32_t mismatchCount = 0;
  bool checkSeen = false;    // a result of a check job was taken: a check run
};

// Prints one file's line and counts it.
void ReportResult(const ResultMessage& result, Tally& tally);

// Writes the summary warnings of a check run; returns the exit status: 1 when
// any file failed to open or read or did not match, in either mode, else 0.
int WriteSummary(const Tally& tally);

// Takes results until the end message; returns 0 or 1.
int RunCollector(Pipeline& pipeline);

int Collector();
