#include "platform/hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

namespace platform {
namespace {

template <auto Free>
struct OpenSslFree {
  template <typename T>
  void operator()(T* object) const { Free(object); }
};

void UnloadProvider(OSSL_PROVIDER* provider) { OSSL_PROVIDER_unload(provider); }

}  // namespace

// A library context of our own: no configuration file and no environment
// setting of the system's OpenSSL can change which implementation we get.
// Members are released in reverse order: the digest, the provider, the context.
struct HashProvider {
  std::unique_ptr<OSSL_LIB_CTX, OpenSslFree<OSSL_LIB_CTX_free>> library;
  std::unique_ptr<OSSL_PROVIDER, OpenSslFree<UnloadProvider>> provider;
  std::unique_ptr<EVP_MD, OpenSslFree<EVP_MD_free>> digest;
};

struct HashObject {
  std::unique_ptr<EVP_MD_CTX, OpenSslFree<EVP_MD_CTX_free>> context;
};

bool AcquireHashContext(HashAlgorithm algorithm, HashProvider** out) {
  // Neither the configuration file nor the tables of every cipher and digest
  // by name, which the first fetch would otherwise build (about 0.6 ms of
  // every start); the digest is fetched from our own context by name.
  constexpr std::uint64_t kInit =
      OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ADD_ALL_CIPHERS | OPENSSL_INIT_NO_ADD_ALL_DIGESTS;
  if (OPENSSL_init_crypto(kInit, nullptr) != 1) return false;
  auto p = std::make_unique<HashProvider>();
  p->library.reset(OSSL_LIB_CTX_new());
  if (p->library == nullptr) return false;
  p->provider.reset(OSSL_PROVIDER_load(p->library.get(), "default"));
  if (p->provider == nullptr) return false;
  p->digest.reset(EVP_MD_fetch(p->library.get(),
                               algorithm == HashAlgorithm::Sha1 ? "SHA1" : "MD5", nullptr));
  if (p->digest == nullptr) return false;
  *out = p.release();
  return true;
}

bool CreateHash(HashProvider* provider, HashAlgorithm, HashObject** out) {
  auto object = std::make_unique<HashObject>();
  object->context.reset(EVP_MD_CTX_new());
  if (object->context == nullptr) return false;
  if (EVP_DigestInit_ex2(object->context.get(), provider->digest.get(), nullptr) != 1) return false;
  *out = object.release();
  return true;
}

bool HashData(HashObject* object, const std::uint8_t* data, std::uint32_t length) {
  return EVP_DigestUpdate(object->context.get(), data, length) == 1;
}

bool GetHashValue(HashObject* object, std::uint8_t* digest, std::uint32_t* length) {
  if (*length < static_cast<std::uint32_t>(EVP_MD_CTX_get_size(object->context.get()))) return false;
  unsigned int written = 0;
  if (EVP_DigestFinal_ex(object->context.get(), digest, &written) != 1) return false;
  *length = written;
  return true;
}

void DestroyHash(HashObject* object) { delete object; }

void ReleaseHashContext(HashProvider* provider) { delete provider; }

}  // namespace platform
