// The system calls the POSIX platform layer makes on files and folders, in one table. It holds
// the real calls; a test puts its own in their place to make a call fail or wait, and puts the
// table back afterwards. Only calls made while nothing else runs may be replaced.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace platform::posix {

struct Calls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*openat)(int folder, const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  ssize_t (*read)(int fd, void* buffer, std::size_t length);
  ssize_t (*pread)(int fd, void* buffer, std::size_t length, off_t at);
  ssize_t (*pwrite)(int fd, const void* data, std::size_t length, off_t at);
  ssize_t (*copy_file_range)(int in, off_t* inAt, int out, off_t* outAt, std::size_t length,
                             unsigned flags);
  off_t (*lseek)(int fd, off_t at, int whence);
  int (*ftruncate)(int fd, off_t length);
  int (*stat)(const char* path, struct stat* st);
  int (*fstat)(int fd, struct stat* st);
  int (*fstatat)(int folder, const char* path, struct stat* st, int flags);
  int (*statx)(int folder, const char* path, int flags, unsigned mask, struct statx* st);
  int (*fchmod)(int fd, mode_t mode);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  int (*futimens)(int fd, const struct timespec times[2]);
  int (*mkdir)(const char* path, mode_t mode);
  int (*mkdirat)(int folder, const char* path, mode_t mode);
  int (*linkat)(int fromFolder, const char* from, int toFolder, const char* to, int flags);
  int (*renameat)(int fromFolder, const char* from, int toFolder, const char* to);
  int (*renameat2)(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags);
  int (*unlinkat)(int folder, const char* path, int flags);
  int (*syncfs)(int fd);
  ssize_t (*flistxattr)(int fd, char* names, std::size_t length);
  ssize_t (*fgetxattr)(int fd, const char* name, void* value, std::size_t length);
  int (*fsetxattr)(int fd, const char* name, const void* value, std::size_t length, int flags);
};

// The real calls.
extern const Calls kSystemCalls;

// The table every call of the layer goes through.
extern Calls calls;

}  // namespace platform::posix
