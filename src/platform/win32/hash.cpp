#include "platform/hash.h"

#include "platform/win32/windows_api.h"

namespace platform {

// Each CryptoAPI handle is given back when its owner goes.
struct HashProvider {
  explicit HashProvider(HCRYPTPROV h) : handle(h) {}
  HashProvider(const HashProvider&) = delete;
  HashProvider& operator=(const HashProvider&) = delete;
  ~HashProvider() { ::CryptReleaseContext(handle, 0); }
  HCRYPTPROV handle;
};

struct HashObject {
  explicit HashObject(HCRYPTHASH h) : handle(h) {}
  HashObject(const HashObject&) = delete;
  HashObject& operator=(const HashObject&) = delete;
  ~HashObject() { ::CryptDestroyHash(handle); }
  HCRYPTHASH handle;
};

namespace {

ALG_ID AlgorithmId(HashAlgorithm algorithm) {
  return algorithm == HashAlgorithm::Sha1 ? CALG_SHA1 : CALG_MD5;
}

}  // namespace

bool AcquireHashContext(HashAlgorithm, HashProvider** out) {
  // A verify-only context: no key container is opened or created, and the
  // default RSA_FULL provider does both SHA-1 and MD5.
  HCRYPTPROV handle = 0;
  if (!::CryptAcquireContextW(&handle, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) {
    return false;
  }
  *out = std::make_unique<HashProvider>(handle).release();
  return true;
}

bool CreateHash(HashProvider* provider, HashAlgorithm algorithm, HashObject** out) {
  HCRYPTHASH handle = 0;
  if (!::CryptCreateHash(provider->handle, AlgorithmId(algorithm), 0, 0, &handle)) return false;
  *out = std::make_unique<HashObject>(handle).release();
  return true;
}

bool HashData(HashObject* object, const std::uint8_t* data, std::uint32_t length) {
  return ::CryptHashData(object->handle, data, length, 0) != FALSE;
}

bool GetHashValue(HashObject* object, std::uint8_t* digest, std::uint32_t* length) {
  DWORD size = *length;
  if (!::CryptGetHashParam(object->handle, HP_HASHVAL, digest, &size, 0)) return false;
  *length = size;
  return true;
}

void DestroyHash(HashObject* object) { delete object; }

void ReleaseHashContext(HashProvider* provider) { delete provider; }

}  // namespace platform
