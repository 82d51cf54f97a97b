#include "platform/hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

namespace platform {

// A library context of our own: no configuration file and no environment
// setting of the system's OpenSSL can change which implementation we get.
struct HashProvider {
  OSSL_LIB_CTX* library = nullptr;
  OSSL_PROVIDER* provider = nullptr;
  EVP_MD* digest = nullptr;
};

struct HashObject {
  EVP_MD_CTX* context = nullptr;
};

bool AcquireHashContext(HashAlgorithm algorithm, HashProvider** out) {
  if (OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) != 1) return false;
  auto* p = new HashProvider;
  p->library = OSSL_LIB_CTX_new();
  if (p->library != nullptr) p->provider = OSSL_PROVIDER_load(p->library, "default");
  if (p->provider != nullptr) {
    p->digest = EVP_MD_fetch(p->library, algorithm == HashAlgorithm::Sha1 ? "SHA1" : "MD5",
                             nullptr);
  }
  if (p->digest == nullptr) {
    ReleaseHashContext(p);
    return false;
  }
  *out = p;
  return true;
}

bool CreateHash(HashProvider* provider, HashAlgorithm, HashObject** out) {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (context == nullptr) return false;
  if (EVP_DigestInit_ex2(context, provider->digest, nullptr) != 1) {
    EVP_MD_CTX_free(context);
    return false;
  }
  *out = new HashObject{context};
  return true;
}

bool HashData(HashObject* object, const std::uint8_t* data, std::uint32_t length) {
  return EVP_DigestUpdate(object->context, data, length) == 1;
}

bool GetHashValue(HashObject* object, std::uint8_t* digest, std::uint32_t* length) {
  if (*length < static_cast<std::uint32_t>(EVP_MD_CTX_get_size(object->context))) return false;
  unsigned int written = 0;
  if (EVP_DigestFinal_ex(object->context, digest, &written) != 1) return false;
  *length = written;
  return true;
}

void DestroyHash(HashObject* object) {
  if (object == nullptr) return;
  EVP_MD_CTX_free(object->context);
  delete object;
}

void ReleaseHashContext(HashProvider* provider) {
  if (provider == nullptr) return;
  EVP_MD_free(provider->digest);
  if (provider->provider != nullptr) OSSL_PROVIDER_unload(provider->provider);
  OSSL_LIB_CTX_free(provider->library);
  delete provider;
}

}  // namespace platform
