// What the POSIX sources of the platform layer share.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <mutex>
#include <shared_mutex>
#include <string>

#include "platform/platform.h"

namespace platform::posix {

FileId IdOf(const struct stat& st);

// A time as one count of nanoseconds since 1970, as the scan keeps it.
std::int64_t Nanoseconds(const struct timespec& time);

// The same regular file, of the size and last write the scan saw: a file rewritten with the same
// size shows in its time. Its last change too, where the scan kept it.
bool StillAsScanned(const struct stat& st, const FileStamp& scanned);

// The process's umask, read once.
mode_t Umask();

// True when the error of a metadata call means that the file system keeps no such thing
// (FAT, exFAT, some network shares): the data are whole all the same.
bool IsMetadataRefused(int error);

// Running as root: copies and folders then get the owner and group of their sources.
bool RunningAsRoot();

// Gives an open file or folder, made with the mode `createdWith` and belonging to this process
// and to `group` (-1: not known), the permission bits, owner (as root) and times of `source`.
// Setuid and sticky bits are dropped where the owner differs from the source's, setgid where
// the group does. Returns false, with errno set, when a call fails for another reason than a file
// system that keeps no such things; those are reported in *loss.
bool ApplyMetadata(int fd, const struct stat& source, mode_t createdWith, std::int64_t group,
                   MetadataLoss* loss, int sourceFd = -1);

// Copies the extended attributes of the open file or folder `from` to `to`: user.* ones, the
// ACLs, and whatever else `to` takes. One the destination refuses is reported in *loss; where
// that is the ACL, *mode loses the group bits the ACL did not grant. Returns false, with errno
// set, when a call fails for another reason.
bool CopyAttributes(int from, int to, mode_t* mode, MetadataLoss* loss);

// --- Temporaries in flight, removed by the thread that takes an ending signal. Each is
// created, named and removed with the lock held, and held under its name while it exists; that
// thread takes the lock for good, so that it sees every temporary there is and no new one.
std::unique_lock<std::shared_mutex> LockTemporaries();
// The lock shared, for giving a copy its name where no temporary is held (a nameless file, a
// link): the workers do so side by side, and none once the signal thread has the lock.
std::shared_lock<std::shared_mutex> ShareTemporariesLock();
// True once an ending signal has come that the signal thread has yet to act on: nothing may be
// given its name any more.
bool EndingRequested();
// Lets go of the lock and waits for the signal thread to end the program.
[[noreturn]] void AwaitTheEnd(std::unique_lock<std::shared_mutex>* lock);
[[noreturn]] void AwaitTheEnd(std::shared_lock<std::shared_mutex>* lock);
// REQUIRES the lock. Returns the hold, or -1 when every hold is taken.
int HoldTemporary(int folderFd, const std::string& name);
// REQUIRES the lock.
void ReleaseTemporary(int hold);

// Creates a hidden file ".NAME.quorvel-XXXXXX" in `folderFd`, its name shortened to fit the
// limit of a name, held for removal by a signal. Returns the descriptor, or -1 with errno set.
int CreateHiddenTemporary(int folderFd, const std::string& name, mode_t mode,
                          std::string* temporary, int* hold);

// Gives a hidden temporary its final name `name`, never replacing a file there, where `publish`
// says so and otherwise removes it, and lets go of its hold. Returns false, with errno set, when
// it can't be named; it is then removed.
bool FinishTemporary(int folderFd, const std::string& temporary, int hold, const std::string& name,
                     bool publish);

// Naming a nameless (O_TMPFILE) file needs /proc, or a capability the program may lack.
bool NamelessFilesCanBeNamed();
bool IsNamelessRefused(int error);
// Gives a nameless file its name, unless an ending signal has come; never replaces, an existing
// name fails with EEXIST.
bool NameNameless(int fd, int folderFd, const std::string& name);

}  // namespace platform::posix
