#include "platform/hash.h"

// The low-level calls are deprecated in OpenSSL 3 but present through 4.0;
// they reach the same implementation as the default provider's without its
// start-up (a library context, a provider and a fetch: about 1 ms of every
// run). A build that defines OPENSSL_NO_DEPRECATED has the EVP path alone.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#ifndef OPENSSL_NO_DEPRECATED_3_0
#include <openssl/md5.h>
#include <openssl/sha.h>
#endif

namespace platform {
namespace {

// OpenSSL keeps its own error queue; errno says nothing about its calls.
constexpr SystemError kFailed{0, ErrorKind::Other};

#ifndef OPENSSL_NO_DEPRECATED_3_0
// One algorithm's low-level calls.
template <typename State, int (*Init)(State*), int (*Update)(State*, const void*, std::size_t),
          int (*Final)(unsigned char*, State*), std::uint32_t kValueBytes>
class LowLevelObject final : public HashObject {
 public:
  bool Start() { return Init(&state_) == 1; }

  Result<void> AddData(const std::uint8_t* data, std::uint32_t length) override {
    if (Update(&state_, data, length) != 1) return kFailed;
    return {};
  }

  Result<std::uint32_t> GetValue(std::uint8_t* value, std::uint32_t capacity) override {
    if (capacity < kValueBytes || Final(value, &state_) != 1) return kFailed;
    return kValueBytes;
  }

 private:
  State state_{};
};

using Sha1Object = LowLevelObject<SHA_CTX, SHA1_Init, SHA1_Update, SHA1_Final, SHA_DIGEST_LENGTH>;
using Md5Object = LowLevelObject<MD5_CTX, MD5_Init, MD5_Update, MD5_Final, MD5_DIGEST_LENGTH>;

template <typename Object>
class LowLevelContext final : public HashContext {
 public:
  Result<std::unique_ptr<HashObject>> CreateObject() override {
    auto object = std::make_unique<Object>();
    if (!object->Start()) return kFailed;
    return object;
  }
};

// The low-level calls need no initialisation of the library (its
// configuration, providers, error strings): nothing to acquire, nothing that
// fails before the first object.
class LowLevelService final : public HashService {
 public:
  Result<std::unique_ptr<HashContext>> AcquireContext(HashAlgorithm algorithm) override {
    if (algorithm == HashAlgorithm::Sha1) return std::make_unique<LowLevelContext<Sha1Object>>();
    return std::make_unique<LowLevelContext<Md5Object>>();
  }
};
#else
template <auto Free>
struct OpenSslFree {
  template <typename T>
  void operator()(T* object) const {
    Free(object);
  }
};

void UnloadProvider(OSSL_PROVIDER* provider) { OSSL_PROVIDER_unload(provider); }

class OpenSslObject final : public HashObject {
 public:
  explicit OpenSslObject(EVP_MD_CTX* context) : context_(context) {}

  Result<void> AddData(const std::uint8_t* data, std::uint32_t length) override {
    if (EVP_DigestUpdate(context_.get(), data, length) != 1) return kFailed;
    return {};
  }

  Result<std::uint32_t> GetValue(std::uint8_t* value, std::uint32_t capacity) override {
    if (capacity < static_cast<std::uint32_t>(EVP_MD_CTX_get_size(context_.get()))) return kFailed;
    unsigned int written = 0;
    if (EVP_DigestFinal_ex(context_.get(), value, &written) != 1) return kFailed;
    return std::uint32_t{written};
  }

 private:
  std::unique_ptr<EVP_MD_CTX, OpenSslFree<EVP_MD_CTX_free>> context_;
};

// A library context of our own: no configuration file and no environment
// setting of the system's OpenSSL can change which implementation we get.
// Members are released in reverse order: the digest, the provider, the library.
class OpenSslContext final : public HashContext {
 public:
  Result<std::unique_ptr<HashObject>> CreateObject() override {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (context == nullptr) return kFailed;
    auto object = std::make_unique<OpenSslObject>(context);
    if (EVP_DigestInit_ex2(context, digest.get(), nullptr) != 1) return kFailed;
    return object;
  }

  std::unique_ptr<OSSL_LIB_CTX, OpenSslFree<OSSL_LIB_CTX_free>> library;
  std::unique_ptr<OSSL_PROVIDER, OpenSslFree<UnloadProvider>> provider;
  std::unique_ptr<EVP_MD, OpenSslFree<EVP_MD_free>> digest;
};

class OpenSslService final : public HashService {
 public:
  Result<std::unique_ptr<HashContext>> AcquireContext(HashAlgorithm algorithm) override {
    // Neither the configuration file nor the tables of every cipher and digest
    // by name, which the first fetch would otherwise build (about 0.6 ms of
    // every start); the digest is fetched from our own context by name.
    constexpr std::uint64_t kInit =
        OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ADD_ALL_CIPHERS | OPENSSL_INIT_NO_ADD_ALL_DIGESTS;
    if (OPENSSL_init_crypto(kInit, nullptr) != 1) return kFailed;
    auto context = std::make_unique<OpenSslContext>();
    context->library.reset(OSSL_LIB_CTX_new());
    if (context->library == nullptr) return kFailed;
    context->provider.reset(OSSL_PROVIDER_load(context->library.get(), "default"));
    if (context->provider == nullptr) return kFailed;
    context->digest.reset(
        EVP_MD_fetch(context->library.get(), algorithm == HashAlgorithm::Sha1 ? "SHA1" : "MD5", nullptr));
    if (context->digest == nullptr) return kFailed;
    return context;
  }
};

#endif

}  // namespace

HashService& SystemHashes() {
#ifndef OPENSSL_NO_DEPRECATED_3_0
  static LowLevelService service;
#else
  static OpenSslService service;
#endif
  return service;
}

}  // namespace platform
