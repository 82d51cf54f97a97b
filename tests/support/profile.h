// The build profile's values as the tests compare them, so one test source
// runs against both programs' cores.
#pragma once

#include <cstdint>
#include <string>

#include "catalogue/digest_profile.h"
#include "support/bytes.h"

namespace test_support {

// The tool name as ASCII bytes ("tolvane" or "vintor").
inline std::string Tool() {
  std::u16string name(ToolName);
  return std::string(name.begin(), name.end());
}
inline std::u16string Tool16() { return ToolName; }

// The profile's digest of a known test file ("abc", "empty", ...), as hex text.
inline std::string HexOf(const std::string& file) {
  const KnownDigest& known = KnownDigests().at(file);
  return DigestBytes == 20 ? known.sha1 : known.md5;
}
inline std::u16string Hex16Of(const std::string& file) {
  std::string hex = HexOf(file);
  return std::u16string(hex.begin(), hex.end());
}

// The raw bytes of a hex digest.
inline std::string BytesOfHex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

}  // namespace test_support
