// SHA-256 from Windows' own BCrypt, which every Windows since Vista has.
#include "platform/sha256.h"

#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace platform {
namespace {

BCRYPT_ALG_HANDLE Algorithm() {
  static const BCRYPT_ALG_HANDLE algorithm = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (!BCRYPT_SUCCESS(
            ::BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
      handle = nullptr;
    }
    return handle;
  }();
  return algorithm;
}

// A hash object in memory of the program's own, so that any Windows (and Wine) takes it.
struct State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  UCHAR* object = nullptr;
  ULONG objectLength = 0;
};

bool Begin(State* state) {
  return BCRYPT_SUCCESS(::BCryptCreateHash(Algorithm(), &state->hash, state->object,
                                           state->objectLength, nullptr, 0, 0));
}

// The state is BCrypt's, in memory of its own: the object keeps where it is.
State* StateOf(const unsigned char* place) {
  State* state = nullptr;
  std::memcpy(&state, place, sizeof state);
  return state;
}

}  // namespace

Sha256::Sha256() {
  if (Algorithm() == nullptr) return;
  State* state = new (std::nothrow) State;
  if (state == nullptr) return;
  ULONG got = 0;
  if (BCRYPT_SUCCESS(::BCryptGetProperty(Algorithm(), BCRYPT_OBJECT_LENGTH,
                                         reinterpret_cast<PUCHAR>(&state->objectLength),
                                         sizeof state->objectLength, &got, 0))) {
    state->object = new (std::nothrow) UCHAR[state->objectLength];
  }
  if (state->object == nullptr || !Begin(state)) {
    delete[] state->object;
    delete state;
    return;
  }
  std::memcpy(state_, &state, sizeof state);
  ok_ = true;
}

Sha256::~Sha256() {
  if (!ok_) return;
  State* state = StateOf(state_);
  if (state->hash != nullptr) ::BCryptDestroyHash(state->hash);
  delete[] state->object;
  delete state;
}

void Sha256::Add(const void* data, std::size_t length) {
  const auto* bytes = static_cast<const UCHAR*>(data);
  while (length > 0) {
    const ULONG now = static_cast<ULONG>(std::min<std::size_t>(length, 1u << 30));
    // BCrypt takes the bytes as not const, but only reads them.
    ::BCryptHashData(StateOf(state_)->hash, const_cast<UCHAR*>(bytes), now, 0);
    bytes += now;
    length -= now;
  }
}

Sha256Digest Sha256::Finish() {
  State* state = StateOf(state_);
  Sha256Digest digest;
  ::BCryptFinishHash(state->hash, digest.bytes.data(), static_cast<ULONG>(digest.bytes.size()), 0);
  ::BCryptDestroyHash(state->hash);
  state->hash = nullptr;
  Begin(state);
  return digest;
}

}  // namespace platform
