// Preloaded into the program by the tests: makes its n-th allocation fail, to show that running
// out of memory anywhere ends the run with its own result instead of a crash.
//
//   QUORVEL_FAIL_ALLOCATION=n        the n-th allocation after start-up returns no memory
//   QUORVEL_COUNT_ALLOCATIONS=path   the number of allocations is written there at exit
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

bool g_armed = false;  // allocations before start-up are the loader's and the runtime's
long g_failAt = -1;
long g_count = 0;

bool FailThisOne() {
  return g_armed && ++g_count == g_failAt;
}

__attribute__((constructor)) void Arm() {
  const char* failAt = std::getenv("QUORVEL_FAIL_ALLOCATION");
  if (failAt != nullptr) g_failAt = std::atol(failAt);
  g_armed = true;
}

__attribute__((destructor)) void Report() {
  const char* path = std::getenv("QUORVEL_COUNT_ALLOCATIONS");
  if (path == nullptr) return;
  char text[32];
  const int length = std::snprintf(text, sizeof text, "%ld\n", g_count);
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t written = write(fd, text, static_cast<std::size_t>(length));
  close(fd);
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
  if (FailThisOne()) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
  if (FailThisOne()) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_calloc(count, size);
}

void* realloc(void* pointer, std::size_t size) {
  if (FailThisOne()) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_realloc(pointer, size);
}

void* memalign(std::size_t alignment, std::size_t size) {
  if (FailThisOne()) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
  return memalign(alignment, size);
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size) {
  void* pointer = memalign(alignment, size);
  if (pointer == nullptr) return ENOMEM;
  *result = pointer;
  return 0;
}

}  // extern "C"
