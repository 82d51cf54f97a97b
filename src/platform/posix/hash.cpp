#include "platform/hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

namespace platform {
namespace {

template <auto Free>
struct OpenSslFree {
  template <typename T>
  void operator()(T* object) const {
    Free(object);
  }
};

void UnloadProvider(OSSL_PROVIDER* provider) { OSSL_PROVIDER_unload(provider); }

// OpenSSL keeps its own error queue; errno says nothing about its calls.
constexpr SystemError kFailed{0, ErrorKind::Other};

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

}  // namespace

HashService& SystemHashes() {
  static OpenSslService service;
  return service;
}

}  // namespace platform
