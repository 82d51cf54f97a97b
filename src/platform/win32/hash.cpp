/*
 * Computes SHA-1 and MD5 digests through CryptoAPI in three levels: the service acquires a
 * provider context tied to one algorithm, the context creates hash objects, and an object takes
 * its data in as many AddData calls as needed before GetValue reads the digest. Hash objects live
 * inside their context's provider, so they must be destroyed before the context is.
 */
#include "platform/hash.h"

#include "platform/win32/windows_api.h"

namespace platform {
namespace {

// Call it straight after the failed call: another API call may overwrite the thread's error code.
SystemError LastError() { return {::GetLastError(), ErrorKind::Other}; }

// Each CryptoAPI handle is given back when its owner goes.
class CryptoApiObject final : public HashObject {
 public:
  explicit CryptoApiObject(HCRYPTHASH handle) : handle_(handle) {}
  CryptoApiObject(const CryptoApiObject&) = delete;
  CryptoApiObject& operator=(const CryptoApiObject&) = delete;
  ~CryptoApiObject() override { ::CryptDestroyHash(handle_); }

  Result<void> AddData(const std::uint8_t* data, std::uint32_t length) override {
    if (!::CryptHashData(handle_, data, length, 0)) return LastError();
    return {};
  }

  Result<std::uint32_t> GetValue(std::uint8_t* value, std::uint32_t capacity) override {
    DWORD size = capacity;
    // Reading the value finishes the hash, so a later AddData on this object fails. `size` goes in
    // as the room in `value` and comes out as the digest's length, 20 for SHA-1 or 16 for MD5; too
    // little room is an error, not a shortened digest.
    if (!::CryptGetHashParam(handle_, HP_HASHVAL, value, &size, 0)) return LastError();
    return static_cast<std::uint32_t>(size);
  }

 private:
  HCRYPTHASH handle_;
};

class CryptoApiContext final : public HashContext {
 public:
  CryptoApiContext(HCRYPTPROV handle, ALG_ID algorithm) : handle_(handle), algorithm_(algorithm) {}
  CryptoApiContext(const CryptoApiContext&) = delete;
  CryptoApiContext& operator=(const CryptoApiContext&) = delete;
  ~CryptoApiContext() override { ::CryptReleaseContext(handle_, 0); }

  Result<std::unique_ptr<HashObject>> CreateObject() override {
    HCRYPTHASH handle = 0;
    // No key is passed, since neither algorithm is a keyed one.
    if (!::CryptCreateHash(handle_, algorithm_, 0, 0, &handle)) return LastError();
    return std::make_unique<CryptoApiObject>(handle);
  }

 private:
  HCRYPTPROV handle_;
  ALG_ID algorithm_;
};

class CryptoApiService final : public HashService {
 public:
  Result<std::unique_ptr<HashContext>> AcquireContext(HashAlgorithm algorithm) override {
    // A verify-only context: no key container is opened or created, and the
    // default RSA_FULL provider does both SHA-1 and MD5.
    HCRYPTPROV handle = 0;
    if (!::CryptAcquireContextW(&handle, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) return LastError();
    return std::make_unique<CryptoApiContext>(handle, algorithm == HashAlgorithm::Sha1 ? CALG_SHA1 : CALG_MD5);
  }
};

}  // namespace

HashService& SystemHashes() {
  // Built once, on the first call, even if threads race to it; it has no fields for callers to
  // contend over.
  static CryptoApiService service;
  return service;
}

}  // namespace platform
