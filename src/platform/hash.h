// The platform hash service. Its words: a context, acquired once per run,
// makes an object for each file; the object takes the file's data and gives
// its value, the digest. An object never outlives the context that made it.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/result.h"

namespace platform {

enum class HashAlgorithm { Sha1, Md5 };

class HashObject {
 public:
  virtual ~HashObject() = default;
  virtual Result<void> AddData(const std::uint8_t* data, std::uint32_t length) = 0;
  // Once all data is in: writes the value to `value` and returns its length;
  // an error when it fails or needs more than `capacity` bytes.
  virtual Result<std::uint32_t> GetValue(std::uint8_t* value, std::uint32_t capacity) = 0;
};

class HashContext {
 public:
  virtual ~HashContext() = default;
  virtual Result<std::unique_ptr<HashObject>> CreateObject() = 0;
};

class HashService {
 public:
  virtual ~HashService() = default;
  virtual Result<std::unique_ptr<HashContext>> AcquireContext(HashAlgorithm algorithm) = 0;
};

// The platform's: OpenSSL on Linux, CryptoAPI on Windows.
HashService& SystemHashes();

}  // namespace platform
