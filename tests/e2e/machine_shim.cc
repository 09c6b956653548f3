// Preloaded into the program by the tests, to run it as on another machine:
//
//   QUORVEL_REFUSE_TMPFILE=1   every open with O_TMPFILE fails with EOPNOTSUPP, as on a file
//                              system without nameless files (vfat, exFAT, most network ones)
//   QUORVEL_PROCESSORS=n       the processors the program is told of, and so its copy workers
//
// Its own definitions of open and openat must not meet the inline ones of fortified headers.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/sysinfo.h>

#include <cstdarg>
#include <cstdlib>

namespace {

bool IsNameless(int flags) {
  return (flags & O_TMPFILE) == O_TMPFILE;
}

bool Refused(int flags) {
  static const bool refuse = std::getenv("QUORVEL_REFUSE_TMPFILE") != nullptr;
  if (!refuse || !IsNameless(flags)) return false;
  errno = EOPNOTSUPP;
  return true;
}

mode_t ModeOf(int flags, va_list args) {
  return (flags & O_CREAT) != 0 || IsNameless(flags) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

int Processors(int (*next)()) {
  const char* told = std::getenv("QUORVEL_PROCESSORS");
  return told != nullptr ? std::atoi(told) : next();
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  if (Refused(flags)) return -1;
  static const auto next = Next<int (*)(const char*, int, ...)>("open");
  return next(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  if (Refused(flags)) return -1;
  static const auto next = Next<int (*)(const char*, int, ...)>("open64");
  return next(path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  if (Refused(flags)) return -1;
  static const auto next = Next<int (*)(int, const char*, int, ...)>("openat");
  return next(folder, path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  if (Refused(flags)) return -1;
  static const auto next = Next<int (*)(int, const char*, int, ...)>("openat64");
  return next(folder, path, flags, mode);
}

int get_nprocs() {
  static const auto next = Next<int (*)()>("get_nprocs");
  return Processors(next);
}

int get_nprocs_conf() {
  static const auto next = Next<int (*)()>("get_nprocs_conf");
  return Processors(next);
}

}  // extern "C"
