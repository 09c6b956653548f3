// Extended attributes and the access control lists kept in them (system.posix_acl_access and,
// on folders, system.posix_acl_default), copied as cp -a copies them: the kernel's own format
// of an ACL is the attribute's value, so no library is needed.
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/calls.h"
#include "platform/posix/posix.h"

namespace platform::posix {
namespace {

constexpr const char* kAccessAcl = "system.posix_acl_access";
// The kernel's format: a 4-byte version (2), then entries of a 2-byte tag, a 2-byte permission
// and a 4-byte id.
constexpr std::size_t kAclHeader = 4;
constexpr std::size_t kAclEntry = 8;
constexpr std::uint16_t kGroupObject = 0x04;
constexpr std::uint16_t kMask = 0x10;

// Reads the whole value of one attribute; false, with errno set, when it can't.
bool ReadAttribute(int fd, const char* name, std::vector<char>* value) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t size = calls.fgetxattr(fd, name, nullptr, 0);
    if (size < 0) return false;
    value->resize(static_cast<std::size_t>(size));
    const ssize_t got = calls.fgetxattr(fd, name, value->data(), value->size());
    if (got >= 0) {
      value->resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;  // it grew meanwhile: again
  }
  return false;
}

// The names of a file's attributes, each ended by a NUL.
bool ListAttributes(int fd, std::vector<char>* names) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t size = calls.flistxattr(fd, nullptr, 0);
    if (size < 0) return false;
    names->resize(static_cast<std::size_t>(size));
    if (size == 0) return true;
    const ssize_t got = calls.flistxattr(fd, names->data(), names->size());
    if (got >= 0) {
      names->resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
  return false;
}

std::uint16_t Read16(const char* at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(at[0]) |
                                    static_cast<unsigned char>(at[1]) << 8);
}

// The group bits an ACL still grants its owning group: its group entry within its mask.
mode_t GroupBitsOf(const std::vector<char>& acl, mode_t mode) {
  mode_t group = (mode >> 3) & 07;
  mode_t mask = 07;
  for (std::size_t at = kAclHeader; at + kAclEntry <= acl.size(); at += kAclEntry) {
    const std::uint16_t tag = Read16(acl.data() + at);
    const std::uint16_t permissions = Read16(acl.data() + at + 2) & 07;
    if (tag == kGroupObject) group = permissions;
    if (tag == kMask) mask = permissions;
  }
  return group & mask;
}

bool IsRefused(int error) {
  return IsMetadataRefused(error) || error == ENOTSUP || error == ERANGE || error == E2BIG;
}

}  // namespace

bool CopyAttributes(int from, int to, mode_t* mode, MetadataLoss* loss) {
  std::vector<char> names;
  if (!ListAttributes(from, &names)) {
    // A source that keeps none has nothing to give.
    return IsRefused(errno);
  }
  std::vector<char> value;
  for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
    const char* name = names.data() + at;
    if (!ReadAttribute(from, name, &value)) {
      if (errno == ENODATA || IsRefused(errno)) continue;  // gone meanwhile, or not ours to read
      return false;
    }
    if (calls.fsetxattr(to, name, value.data(), value.size(), 0) == 0) continue;
    if (!IsRefused(errno) && errno != EINVAL) return false;
    loss->error = errno;
    // Without its ACL, the copy's group bits (the ACL's mask) would grant its group more than
    // the source does: they come down to what the ACL's group entry grants.
    if (std::strcmp(name, kAccessAcl) == 0) {
      *mode = (*mode & ~mode_t{070}) | (GroupBitsOf(value, *mode) << 3);
    }
  }
  return true;
}

}  // namespace platform::posix
