// The only door to the operating system. Everything above this header is the same code on
// every platform; the facts that differ between them are constants exported here.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// Separator used in every path the program builds and prints.
extern const char kPathSeparator;
// Characters that begin a switch on the command line.
extern const char* const kSwitchChars;
// The example line at the end of the usage text, with this platform's folders.
extern const char* const kUsageExample;
// Characters dropped from the front of a full path when it is mapped into a unit folder
// (the drive letter and colon on Windows, nothing on POSIX).
extern const std::size_t kMappedPrefixLength;
// Index from which the folder-creation walk looks for separators, so that the root of the
// path is passed over.
extern const std::size_t kFolderWalkStart;
// True where a backslash can be part of a name (POSIX), so that it is shown escaped.
extern const bool kBackslashInNames;
// True where a double quote can be part of a name (POSIX); elsewhere one in a folder argument
// is a shell's quoting gone wrong.
extern const bool kQuotesInNames;

// The code of a failed call: errno on POSIX, GetLastError() on Windows; 0 for none.
using SystemError = int;

// The system's own description of an error, such as "No space left on device".
std::string ErrorText(SystemError error);

// True when the error means that memory ran out.
bool IsOutOfMemory(SystemError error);

// True when the error means that the file system has no room left (or none for this user, or
// for a file this large).
bool IsOutOfSpace(SystemError error);

// Resolves a typed folder name to a full path against the current directory, without
// touching the disk; every name typed is kept as it is (on Windows, one that ends in a dot or a
// space too). Returns false, with the reason, when it can't (or when the result can't be
// represented).
bool FullPath(const std::string& typed, std::string* full, SystemError* error);

// True when a full path has the form this platform's run needs (a drive letter, a colon and a
// separator on Windows; a leading '/' on POSIX).
bool HasRootForm(const std::string& full);

// Identity of a file or folder on its device: a folder that contains itself through a link is
// noticed by it, and so is a file replaced between the scan and its copy.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool known = false;
};

bool SameFile(const FileId& a, const FileId& b);

enum class PathKind { kMissing, kFile, kFolder, kUnreadable };

// What exists at a path, links followed. kFile stands for anything that is not a folder;
// kMissing also when a component of the path is not a folder; kUnreadable, with the reason in
// *error, when the system can't tell. *id is set where something exists.
PathKind QueryPath(const std::string& path, SystemError* error = nullptr, FileId* id = nullptr);

// --- The source tree.

enum class ItemKind {
  kFile,        // a regular file, possibly through a link
  kFolder,      // a folder, possibly through a link
  kOther,       // anything else, a link to nothing or to what can't be resolved included
  kUnreadable,  // a link whose target the run may not look at; the reason is in `error`
  kUnholdable,  // a name Windows can't hold (Windows): named before anything is written
};

struct FolderItem {
  std::uint32_t nameAt = 0;  // where its name begins in the listing's `names`
  std::uint32_t nameLength = 0;
  ItemKind kind = ItemKind::kOther;
  std::uint64_t size = 0;     // files only
  FileId id;                  // files and folders, links followed
  std::int64_t modified = 0;  // files: the last write, in this platform's own units
  std::int64_t changed = 0;   // files: the last change of data or metadata, where kept; else 0
  // A regular file or a folder that readdir listed as one: no link is involved.
  bool direct = false;
  bool oneName = false;       // a file no other hard link names, where the platform tells
  bool systemFolder = false;  // a folder that is both hidden and system (Windows)
  SystemError error = 0;      // kUnreadable only
};

// One folder's entries. Their names are kept in one buffer, each ended by a NUL, so that a
// folder of many files costs few allocations and the names can stay where they are.
struct FolderListing {
  FileId self;
  std::vector<char> names;
  std::vector<FolderItem> items;     // in the order the folder keeps them
  std::vector<std::uint32_t> order;  // indexes of `items`, sorted as this platform lists
  // Names that differ only in case, which would be one file on Windows.
  std::vector<std::pair<std::string, std::string>> collisions;

  const char* NameOf(const FolderItem& item) const { return names.data() + item.nameAt; }
  std::string_view ViewOf(const FolderItem& item) const {
    return std::string_view(names.data() + item.nameAt, item.nameLength);
  }
};

enum class ListStatus { kOk, kFailed, kOutOfMemory };

// Reads a whole folder and closes it before returning. Links are followed; an entry that is
// neither a regular file nor a folder (or a link to nothing) comes back as kOther. Safe to call
// from several threads at once.
ListStatus ListFolder(const std::string& path, FolderListing* listing, SystemError* error);

// --- The destination. Below the destination folder nothing is reached through a link: each
// folder is opened relative to the one above it, and copies are named relative to theirs.

// A folder of the destination, held open.
struct Folder {
  std::intptr_t handle = -1;    // a descriptor on POSIX, a handle on Windows
  std::string path;             // its full path, for messages
  std::int64_t fileGroup = -1;  // platform data: the group a new file gets here, if known
  std::intptr_t lock = -1;      // platform data: what holds a lock taken on it (Windows)
};

// Opens the destination folder (a link is followed: the user named it), creating it and any
// missing parents as a plain mkdir would. On failure *failedPath is the path cut after the
// folder that could not be created or opened.
bool OpenDestination(const std::string& path, Folder* folder, std::string* failedPath,
                     SystemError* error);

enum class OpenStatus { kOpened, kCreated, kMissing, kFailed };

enum class CreateMode {
  kNone,     // open only; kMissing when there is nothing
  kDefault,  // create as a plain mkdir would, but never writable by others (a unit's folder)
  kPrivate,  // create readable by its owner only, until its final mode is given
};

// Opens `name` in `parent` without following a link. A link, or anything else that is not a
// folder, fails with the error of a component that is not a folder; kMissing comes with the
// error of a name that does not exist.
OpenStatus OpenFolderIn(const Folder& parent, const std::string& name, CreateMode create,
                        Folder* folder, SystemError* error);

void CloseFolder(Folder* folder);

// Takes an exclusive lock on a folder for as long as it is open, so that two runs never write
// into one destination at once (Windows: a hidden lock file in it, removed when it is closed).
// False with *busy set where another process holds it; false with the reason where the lock can't
// be taken for another reason (a file system without locks is not one: the folder is then taken as
// locked).
bool LockFolder(Folder* folder, bool* busy, SystemError* error);

// True when a folder belongs to the user running the program and nobody else may write in it,
// or lies on a file system whose owners and modes are the mount's (FAT, exFAT, FUSE, SMB): a
// unit folder this run did not make is used only then.
bool FolderIsOurs(const Folder& folder);

// What the last metadata call refused, where the file system keeps no owners, permissions or
// times; the data are whole all the same.
struct MetadataLoss {
  SystemError error = 0;
};

// Gives a folder the run created the permission bits, the owner and group (running as root)
// and the times of `source`; sticky goes where the owner is not the source's, setgid where the
// group is not. Returns false, with the reason, when a call fails for another reason than a file
// system that keeps no such things (those are reported in *loss).
bool CopyFolderMetadata(const std::string& source, const Folder& folder, MetadataLoss* loss,
                        SystemError* error);

enum class EntryKind { kMissing, kFile, kFolder, kOther };

// What a folder holds under one name, no link followed (a link is kOther).
struct EntryState {
  EntryKind kind = EntryKind::kMissing;
  std::uint64_t size = 0;            // files only
  std::int64_t modifiedSeconds = 0;  // files only
  std::uint32_t modifiedNanoseconds = 0;
};

struct FolderEntryState {
  std::string name;
  EntryState state;
};

// Every entry of a folder (not "." or ".."), sorted by name, no link followed. Returns false,
// with the reason, when the folder can't be read.
bool ReadFolder(const Folder& folder, std::vector<FolderEntryState>* entries, SystemError* error);

// Gives a copy an earlier run made the permission bits and (running as root) the owner of its
// source where they differ, as a new copy gets them. Returns false, with the reason, when a
// call fails for another reason than a file system that keeps no such things (in *loss).
bool RestoreFileMetadata(const std::string& source, const Folder& folder, const std::string& name,
                         MetadataLoss* loss, SystemError* error);

// Removes a file from a folder. Returns false, with the reason, on failure.
bool RemoveFileIn(const Folder& folder, const std::string& name, SystemError* error);

// Makes a folder the run is about to fill again readable by its owner only, as a folder it
// creates is, where the run gives folders their permissions (POSIX, on a file system that keeps
// them); on Windows a folder's access is inherited from the destination and is left as it is.
// Returns false, with the reason, on failure.
bool RestrictToOwner(const Folder& folder, SystemError* error);

// True for the name of a temporary an interrupted copy of this platform can leave behind.
bool IsTemporaryName(const std::string& name);

// The modification time of a source file, links followed.
bool ModificationTime(const std::string& path, std::int64_t* seconds, std::uint32_t* nanoseconds,
                      SystemError* error);

// A file's time as the system reports it.
struct FileTime {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
};

// How finely a file system keeps the modification times it is given.
struct TimeResolution {
  bool kept = true;  // false: it keeps none, or not the ones it is given
  // A time given comes back as a multiple of this step, truncated or rounded: 2 s on FAT,
  // 10 ms on exFAT (1 s through some drivers), 1 s on ext4 with 128-byte inodes, 100 ns on NTFS.
  std::int64_t nanoseconds = 1;
};

// Learns how finely the file system of `folder` keeps modification times: from its kind where
// that tells (FAT, exFAT, NTFS, tmpfs and a few more), otherwise by giving a hidden file in the
// folder a time and reading it back (ext4, whose inodes may be small, FUSE and network file
// systems); the folder's own time then changes. Returns false, with the reason, when neither
// can tell, as on a read-only file system of another kind.
bool LearnTimeResolution(const Folder& folder, TimeResolution* resolution, SystemError* error);

// True when `kept` is what a file system of `resolution` may make of `given`: a multiple of its
// step, less than a step from it. Any time matches where no times are kept.
inline bool SameTimeAt(const TimeResolution& resolution, const FileTime& given,
                       const FileTime& kept) {
  if (!resolution.kept) return true;
  constexpr std::int64_t kSecond = 1000000000;
  const std::int64_t step = resolution.nanoseconds;
  if (step >= kSecond && step % kSecond == 0) {
    if (kept.nanoseconds != 0 || kept.seconds % (step / kSecond) != 0) return false;
  } else if (step < kSecond && kSecond % step == 0 && kept.nanoseconds % step != 0) {
    return false;
  }
  // Told apart in whole seconds first, so that no difference of far-off times can overflow.
  const std::uint64_t apartSeconds =
      given.seconds > kept.seconds
          ? static_cast<std::uint64_t>(given.seconds) - static_cast<std::uint64_t>(kept.seconds)
          : static_cast<std::uint64_t>(kept.seconds) - static_cast<std::uint64_t>(given.seconds);
  if (apartSeconds > static_cast<std::uint64_t>(step / kSecond + 1)) return false;
  std::int64_t apart = (given.seconds - kept.seconds) * kSecond +
                       (static_cast<std::int64_t>(given.nanoseconds) - kept.nanoseconds);
  if (apart < 0) apart = -apart;
  return apart < step;
}

// What the scan saw of a file, checked again when it is copied.
struct FileStamp {
  std::uint64_t size = 0;
  FileId id;                  // always known where the scan found the file
  bool direct = false;        // no link involved: none may be followed when it is opened again
  std::int64_t modified = 0;  // the last write the scan saw
  std::int64_t changed = 0;   // its last change (FolderItem::changed); 0: not compared
};

enum class CopyStatus { kCopied, kFailed, kChanged, kOutOfMemory, kInterrupted };

struct CopyOutcome {
  CopyStatus status = CopyStatus::kFailed;
  SystemError error = 0;  // kFailed: the reason
  MetadataLoss loss;      // kCopied: permissions, owners or times the file system refused
};

// An outcome with nothing lost besides.
inline CopyOutcome Outcome(CopyStatus status, SystemError error = 0) {
  return CopyOutcome{status, error, {}};
}

struct Sha256Digest;

// Copies a file's contents, permission bits, times and (running as root) owner to a new file
// `name` in `folder`. Never replaces or writes into an existing target, and publishes the
// name only once the copy is whole: a failure or an interruption leaves nothing under it.
// Holes of a sparse source stay holes. kChanged when the source is no longer the regular file
// of that identity and size that the scan saw, or was written to while it was copied. The bytes
// copied are added to *progress as they go, where it is given. Where `digest` is given, the
// bytes are copied through memory and *digest is their SHA-256 (kOutOfMemory when no hash can
// be started). Safe to call from several threads at once.
CopyOutcome CopyNewFile(const std::string& from, const Folder& folder, const std::string& name,
                        const FileStamp& scanned, std::atomic<std::uint64_t>* progress = nullptr,
                        Sha256Digest* digest = nullptr);

// Makes `name` in `folder` another name of the copy `copyName` in `copyFolder` (a hard link), as
// a copy of `from` would be made: once `from` is checked to be still the file the scan saw (the
// one the copy was made of), never replacing anything, and a link at `copyName` taken as it is.
// kChanged as for a copy; kFailed, with the reason, where the link can't be made (a file system
// that holds no links among them). Safe to call from several threads at once.
CopyOutcome LinkNewFile(const std::string& from, const FileStamp& scanned, const Folder& copyFolder,
                        const std::string& copyName, const Folder& folder, const std::string& name);

// The identity of what `folder` holds under `name`, no link followed: two names of one file have
// the same. Returns false, with the reason, when it can't be told.
bool IdentityOf(const Folder& folder, const std::string& name, FileId* id, SystemError* error);

// Writes everything written so far on the file system that holds `folder` to its device
// (POSIX: the whole file system; Windows: each copy was flushed before it got its name, so
// nothing is left). Returns false, with the reason, on failure.
bool SyncFileSystem(const Folder& folder, SystemError* error);

enum class VerifyStatus { kSame, kDiffers, kFailed, kOutOfMemory };

// Starts reading the flushed copy at `copyPath` back from its device, and `from` from its own,
// at most `length` bytes of each: the copy's cached pages are dropped and both are read ahead
// while earlier files are compared. True when the copy's pages were dropped; false where
// nothing was started (it is only a hint: VerifyCopy does the work either way).
bool StartReadBack(const std::string& from, const std::string& copyPath, std::uint64_t length);

// Reads the copy `name` in `folder` back from its device (its cached pages dropped first, unless
// `dropped` says StartReadBack did that, so that the device's own data are read) and compares
// it byte for byte with `from`. kFailed, with the reason, when either can't be read.
VerifyStatus VerifyCopy(const std::string& from, const Folder& folder, const std::string& name,
                        bool dropped, SystemError* error);

// --- Files the run writes whole: the plan file.

// A new file being written under no name (or a hidden one) until it is published.
struct NewFile {
  std::FILE* stream = nullptr;
  std::intptr_t handle = -1;      // platform data: the folder it goes in, held open
  std::intptr_t fileHandle = -1;  // platform data: the file itself (Windows)
  int hold = -1;                  // platform data: how its temporary is held
  std::string path;               // the name it will have
  std::string temporary;          // its hidden name while it is written; empty when it has none
  FileId id;                      // its identity, so that a scan passing by can leave it out
};

// Starts a new file that will be named `path`. Refuses a name that exists (*exists set).
// Returns false, with the reason, when it can't be created.
bool StartNewFile(const std::string& path, NewFile* file, bool* exists, SystemError* error);

// Flushes and closes the file and gives it its name, never replacing anything. On failure the
// file is discarded. Returns false, with the reason, on failure.
bool PublishNewFile(NewFile* file, SystemError* error);

// Closes and removes a file that was started but not published.
void DiscardNewFile(NewFile* file);

// --- Proving what a unit holds (-m, -c): SHA-256 from the system's own library (libcrypto on
// POSIX, BCrypt on Windows), and reading a unit without writing to it.

struct Sha256Digest {
  std::array<std::uint8_t, 32> bytes{};
  friend bool operator==(const Sha256Digest&, const Sha256Digest&) = default;
};

// The SHA-256 of `length` bytes. False when no hash can be started (out of memory).
bool Sha256Of(const void* data, std::size_t length, Sha256Digest* digest);

enum class ReadStatus { kRead, kMissing, kNotAFile, kFailed, kOutOfMemory };

// Reads the file `name` in `folder` (no link followed) and gives its SHA-256; with `fromDevice`
// its cached pages are dropped first, so that the device's own data are read. The bytes read go
// to *progress, where it is given. kMissing when nothing is there, kNotAFile for anything but a
// regular file, kFailed with the reason. Safe to call from several threads at once.
ReadStatus HashFileIn(const Folder& folder, const std::string& name, bool fromDevice,
                      Sha256Digest* digest, std::atomic<std::uint64_t>* progress,
                      SystemError* error);

// Reads the whole file `name` in `folder` (no link followed), as HashFileIn reads it, into
// *bytes.
ReadStatus ReadFileIn(const Folder& folder, const std::string& name, bool fromDevice,
                      std::string* bytes, SystemError* error);

// Starts reading a file ahead of its turn, at most `length` bytes, its cached pages dropped
// first with `fromDevice`. True when they were dropped (a hint only, as StartReadBack).
bool StartReading(const std::string& path, std::uint64_t length, bool fromDevice);

// Opens a folder that exists, to read it only (a link is followed: the user named it).
bool OpenFolderToRead(const std::string& path, Folder* folder, SystemError* error);

// True for an entry the system keeps for itself in a folder, such as "System Volume
// Information" at a Windows drive's root (hidden and system); never on POSIX.
bool IsSystemEntry(const Folder& folder, const std::string& name);

// Starts a new file `name` in `folder` (a unit's manifest), written under no name or a hidden
// one until PublishNewFile names it, never over anything. Returns false, with the reason.
bool StartNewFileIn(const Folder& folder, const std::string& name, NewFile* file,
                    SystemError* error);

// A last write as the scan keeps it (FolderItem::modified), as a time since 1970 in UTC.
FileTime ScannedTime(std::int64_t modified);

// --- Output and the process.

// True when standard output is a terminal, so that progress must be flushed at once.
bool StdoutIsTerminal();

// The columns of the terminal standard output shows in; 80 where that can't be told.
int TerminalWidth();

// Readies standard output for the program's UTF-8 text (the console's code page on Windows),
// and has it put back when the program ends.
void PrepareOutput();

// True once the user has asked the run to stop where the system lets the program finish the
// job itself (Ctrl-C on Windows); on POSIX a signal ends the program instead.
bool Interrupted();

// Makes an interruption (Ctrl-C, a hang-up, a closed pipe) remove every temporary of the run
// before it ends the program. Called once, before the first temporary is made and before any
// other thread starts (on POSIX the signals are taken by a thread of their own, and blocked in
// every other).
void CatchEndingSignals();

// Has an ending signal say why the run ends before it ends it (POSIX): once every temporary is
// removed, `say` is called with the signal's name ("SIGTERM") on the thread that took it, while
// the others go on. It must not make a temporary, nor wait for another thread; it should flush
// what it prints. The signal then ends the program, so that its exit status tells which.
void SayWhenEnding(void (*say)(const char* signalName));

}  // namespace platform
