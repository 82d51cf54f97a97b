// The result collector: prints each file's line as it arrives and decides the exit status.
#pragma once

#include <cstdint>
#include <string>

#include "pipeline/pipeline.h"

inline constexpr char16_t kHexDigits[] = u"0123456789abcdef";

// The digest's text form: lowercase hexadecimal, high nibble first.
void FormatDigest(const std::uint8_t (&digest)[DigestBytes], char16_t (&text)[DigestHexChars + 1]);

// Takes results until the end message; returns 0 or 1.
int RunCollector(Pipeline& pipeline);

int Collector();
