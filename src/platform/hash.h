// The platform hash service: the six operations the digest thread relies on.
#pragma once

#include <cstdint>
#include <memory>

namespace platform {

enum class HashAlgorithm { Sha1, Md5 };

struct HashProvider;  // opaque, one per run
struct HashObject;    // opaque, one per file

// Each returns false on failure; out-parameters are set only on success.
bool AcquireHashContext(HashAlgorithm algorithm, HashProvider** provider);
bool CreateHash(HashProvider* provider, HashAlgorithm algorithm, HashObject** object);
bool HashData(HashObject* object, const std::uint8_t* data, std::uint32_t length);
// `length` holds the buffer size on entry and the digest size on success.
bool GetHashValue(HashObject* object, std::uint8_t* digest, std::uint32_t* length);
void DestroyHash(HashObject* object);
void ReleaseHashContext(HashProvider* provider);

// Owners that give the object back through the service that made it (a test
// may stand in for the platform's).
struct HashObjectDestroyer {
  void (*destroy)(HashObject*) = DestroyHash;
  void operator()(HashObject* object) const { destroy(object); }
};
using HashObjectPtr = std::unique_ptr<HashObject, HashObjectDestroyer>;

struct HashProviderReleaser {
  void (*release)(HashProvider*) = ReleaseHashContext;
  void operator()(HashProvider* provider) const { release(provider); }
};
using HashProviderPtr = std::unique_ptr<HashProvider, HashProviderReleaser>;

}  // namespace platform
