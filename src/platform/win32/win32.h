// What the Windows sources of the platform layer share.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace platform::win32 {

// Whole sectors of any disk in common use: unbuffered reads are made in multiples of it.
constexpr DWORD kSector = 4096;

std::uint64_t SizeOf(DWORD high, DWORD low);

// Seconds and nanoseconds since 1970 of a file time.
void UnixTime(const FILETIME& time, std::int64_t* seconds, std::uint32_t* nanoseconds);

// A file time as one number, for comparisons.
std::int64_t Ticks(const FILETIME& time);

// What SetFileInformationByHandle gives a file or folder: these times and attributes (none
// given: the plain attribute), its creation and change times left as they are.
FILE_BASIC_INFO BasicInfo(const FILETIME& accessed, const FILETIME& written, DWORD attributes);

// Joins a folder and a name with one backslash, also after a drive's root.
std::string Join(const std::string& folder, const std::string& name);

// The error of the last call, as the platform layer reports it.
SystemError LastError();

// --- Names and paths (names.cc).

// A text in UTF-16, from the ANSI code page (UTF-8, by the manifest), and back.
std::wstring Wide(std::string_view text);
std::string Narrow(std::wstring_view text);

// The verbatim form of a full path, in UTF-16: "\\?\C:\..." (or "\\?\UNC\server\share\..."),
// which every call takes as it is: a name that ends in a dot or a space, or that is a device
// name (CON, nul.txt), is that name, and the path may be up to 32,767 characters long.
std::wstring CallPath(const std::string& path);

// True for a name that Windows can't hold, even in a verbatim path: one with a control
// character or one of \ / : * ? " < > |, the console's names CONIN$ and CONOUT$, and one that
// doesn't survive the way into the program's text and back (a lone UTF-16 surrogate).
bool IsUnholdable(std::wstring_view name);

// What a name sorts and compares by on NTFS: its UTF-16 form upper-cased as Windows does.
std::wstring UpperKey(std::wstring_view name);

// Opens a file or folder for its information only (no data access, so nothing is in the way),
// links followed.
HANDLE OpenForInformation(const std::string& path);

// The identity, size and last write of an open file or folder.
bool Describe(HANDLE handle, FileId* id, std::uint64_t* size, std::int64_t* modified,
              DWORD* attributes);

// --- Names relative to an open folder (handles.cc): nothing on the way to them can be swapped
// for a link once the folder is open.

// Opens or creates `name` in `folder` (NtCreateFile's disposition and options), never through a
// link at its own place (the options always hold FILE_OPEN_REPARSE_POINT). *created tells
// whether it was made. INVALID_HANDLE_VALUE, with the reason, on failure.
HANDLE OpenIn(HANDLE folder, std::wstring_view name, ACCESS_MASK access, ULONG disposition,
              ULONG options, ULONG attributes, SystemError* error, bool* created = nullptr);

// Gives an open file (opened with DELETE access) the name `name` in `folder`, never in place of
// another file.
bool RenameIn(HANDLE file, HANDLE folder, std::wstring_view name, SystemError* error);

// Gives an open file the further name `name` in `folder` (a hard link), never in place of
// another file.
bool LinkIn(HANDLE file, HANDLE folder, std::wstring_view name, SystemError* error);

// Deletes an open file (opened with DELETE and FILE_WRITE_ATTRIBUTES access) once it is closed,
// clearing its read-only attribute first, as Windows deletes no read-only file.
bool DeleteWhenClosed(HANDLE file, SystemError* error);

// True when `child`, opened as `name` in `folder`, is that name in that folder and was not
// reached through a link: its final path is the folder's and the name. True also where the
// system can't tell final paths.
bool IsDirectlyIn(HANDLE child, HANDLE folder, std::wstring_view name);

// --- Temporaries (temporaries.cc): a file being written under a hidden temporary name in the
// folder of its target, removed by the system when its handle closes where the system can take
// that back later (so that a kill leaves nothing), and by the run otherwise.

struct Temporary {
  HANDLE file = INVALID_HANDLE_VALUE;
  std::wstring name;
  bool deletedOnClose = false;  // the system removes it if the program ends
};

// Creates a temporary "QVXXXXXX.TMP" in `folder`, hidden from the start, open for writing.
bool CreateTemporary(HANDLE folder, Temporary* temporary, SystemError* error);

// Gives the temporary its final name in `folder`, never over a file, keeping it open. On
// failure it is still the temporary.
bool PublishTemporary(Temporary* temporary, HANDLE folder, std::wstring_view name,
                      SystemError* error);

// Closes a published temporary. False, with the reason, when the system reports a failure.
bool CloseTemporary(Temporary* temporary, SystemError* error);

// Removes a temporary that was not published, and closes it.
void DiscardTemporary(Temporary* temporary);

// True once Ctrl-C, a console close or a log-off asked the run to stop.
bool StopRequested();

}  // namespace platform::win32
