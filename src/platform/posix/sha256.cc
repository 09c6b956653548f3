// SHA-256 from OpenSSL's libcrypto, which uses the processor's SHA instructions where it has
// them.
#include "platform/sha256.h"

#include <openssl/evp.h>

#include <algorithm>

namespace platform {
namespace {

// Fetched once: an implicit fetch on every start would look the algorithm up each time.
const EVP_MD* Algorithm() {
  static const EVP_MD* const algorithm = [] {
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return fetched != nullptr ? fetched : EVP_sha256();
  }();
  return algorithm;
}

EVP_MD_CTX* Context(void* state) {
  return static_cast<EVP_MD_CTX*>(state);
}

}  // namespace

Sha256::Sha256() {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (context != nullptr && EVP_DigestInit_ex(context, Algorithm(), nullptr) != 1) {
    EVP_MD_CTX_free(context);
    context = nullptr;
  }
  state_ = context;
}

Sha256::~Sha256() {
  EVP_MD_CTX_free(Context(state_));
}

void Sha256::Add(const void* data, std::size_t length) {
  EVP_DigestUpdate(Context(state_), data, length);
}

void Sha256::AddZeros(std::uint64_t count) {
  static const unsigned char kZeros[1 << 16] = {};
  while (count > 0) {
    const std::size_t now = static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof kZeros));
    Add(kZeros, now);
    count -= now;
  }
}

Sha256Digest Sha256::Finish() {
  Sha256Digest digest;
  unsigned int length = 0;
  EVP_DigestFinal_ex(Context(state_), digest.bytes.data(), &length);
  EVP_DigestInit_ex(Context(state_), Algorithm(), nullptr);
  return digest;
}

}  // namespace platform
