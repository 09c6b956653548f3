// SHA-256 from OpenSSL's libcrypto, which uses the processor's SHA instructions where it has
// them. Its digest functions of one algorithm keep their whole state in place: unlike the EVP
// interface, they allocate nothing and load no provider, which can fail (and, as memory runs
// out, end the program) half-way through a run.
#define OPENSSL_API_COMPAT 10101
#include "platform/sha256.h"

#include <openssl/sha.h>

#include <algorithm>

namespace platform {
namespace {

static_assert(sizeof(SHA256_CTX) <= 128 && alignof(SHA256_CTX) <= 16, "the state fits in place");

SHA256_CTX* Context(unsigned char* state) {
  return reinterpret_cast<SHA256_CTX*>(state);
}

}  // namespace

Sha256::Sha256() {
  ok_ = SHA256_Init(Context(state_)) == 1;
}

Sha256::~Sha256() = default;

void Sha256::Add(const void* data, std::size_t length) {
  SHA256_Update(Context(state_), data, length);
}

Sha256Digest Sha256::Finish() {
  Sha256Digest digest;
  SHA256_Final(digest.bytes.data(), Context(state_));
  SHA256_Init(Context(state_));
  return digest;
}

}  // namespace platform
