#include "platform/posix/calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform::posix {

namespace {

constexpr Calls RealCalls() {
  Calls real{};
  // open and openat take their mode through "...": a function of their own gives it a type.
  real.open = [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); };
  real.openat = [](int folder, const char* path, int flags, mode_t mode) {
    return ::openat(folder, path, flags, mode);
  };
  real.close = ::close;
  real.read = ::read;
  real.pread = ::pread;
  real.pwrite = ::pwrite;
  real.copy_file_range = ::copy_file_range;
  real.lseek = ::lseek;
  real.ftruncate = ::ftruncate;
  real.stat = ::stat;
  real.fstat = ::fstat;
  real.fstatat = ::fstatat;
  real.statx = ::statx;
  real.fchmod = ::fchmod;
  real.fchown = ::fchown;
  real.futimens = ::futimens;
  real.mkdir = ::mkdir;
  real.mkdirat = ::mkdirat;
  real.linkat = ::linkat;
  real.renameat = ::renameat;
  real.renameat2 = ::renameat2;
  real.unlinkat = ::unlinkat;
  real.syncfs = ::syncfs;
  real.flistxattr = ::flistxattr;
  real.fgetxattr = ::fgetxattr;
  real.fsetxattr = ::fsetxattr;
  return real;
}

}  // namespace

// Both set before any code runs, since they hold constants.
constinit const Calls kSystemCalls = RealCalls();
constinit Calls calls = RealCalls();

}  // namespace platform::posix
