// Files written under a hidden temporary name beside their target, and the console handler that
// stops the run. Where the system can take a delete-on-close back, a temporary is deleted on
// close from its birth, so that a kill or a closed console leaves nothing; elsewhere (Wine, some
// file systems) the run removes it, and the handler gives the copies time to do so.
#include <atomic>
#include <cstdio>

#include "platform/platform.h"
#include "platform/win32/calls.h"
#include "platform/win32/win32.h"

namespace platform {
namespace win32 {
namespace {

// FileDispositionInfoEx and its flags (Windows 10, version 1709 and later): the ON_CLOSE flag
// sets or takes back the delete-on-close of an open file.
constexpr auto kDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD kDispositionDelete = 0x1;
constexpr DWORD kDispositionOnClose = 0x8;

enum DeleteOnClose { kUntried, kWorks, kRefused };
std::atomic<int> g_deleteOnClose{kUntried};  // learnt from the first temporary, kept for the run

volatile LONG g_stop = 0;      // set by the console handler
volatile LONG g_inFlight = 0;  // temporaries not yet published or removed
volatile LONG g_made = 0;      // temporaries made, so that two at once get two names

BOOL WINAPI StopTheRun(DWORD event) {
  ::InterlockedExchange(&g_stop, 1);
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;  // the run ends itself
  // The console is closing, or the user logging off: the program ends once this returns, and
  // Windows waits five seconds at most. The copies stop at their next piece and remove their
  // temporaries meanwhile.
  for (int wait = 0; wait < 45 && g_inFlight != 0; ++wait) ::Sleep(100);
  return FALSE;
}

bool SetDeleteOnClose(HANDLE file, bool deleted) {
  DWORD flags = kDispositionOnClose | (deleted ? kDispositionDelete : 0);
  return calls.SetFileInformationByHandle(file, kDispositionInfoEx, &flags, sizeof flags) != 0;
}

// "QVXXXXXX.TMP": as short as an 8.3 name, and no dot in front, which some systems take for
// hidden.
std::wstring TemporaryName(unsigned attempt) {
  const auto made = static_cast<unsigned long>(::InterlockedIncrement(&g_made));
  const unsigned long tag = (::GetTickCount() * 2654435761ul + made * 40503ul + attempt * 7919ul +
                             ::GetCurrentProcessId() * 97ul) &
                            0xfffffful;
  wchar_t name[16];
  std::swprintf(name, sizeof name / sizeof name[0], L"QV%06lX.TMP", tag);
  return name;
}

HANDLE CreateHidden(HANDLE folder, const std::wstring& name, bool deletedOnClose,
                    SystemError* error) {
  constexpr ACCESS_MASK kAccess = GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES;
  const ULONG options =
      FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY | (deletedOnClose ? FILE_DELETE_ON_CLOSE : 0);
  return OpenIn(folder, name, kAccess, FILE_CREATE, options,
                FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE, error);
}

}  // namespace

bool CreateTemporary(HANDLE folder, Temporary* temporary, SystemError* error) {
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const bool deletedOnClose = g_deleteOnClose.load() != kRefused;
    temporary->name = TemporaryName(attempt);
    HANDLE file = CreateHidden(folder, temporary->name, deletedOnClose, error);
    if (file == INVALID_HANDLE_VALUE) {
      if (*error == ERROR_FILE_EXISTS || *error == ERROR_ALREADY_EXISTS) continue;
      return false;
    }
    ::InterlockedIncrement(&g_inFlight);
    temporary->file = file;
    temporary->deletedOnClose = false;
    if (!deletedOnClose) return true;
    // Taken back and given again at once: only where the system can take it back when the copy
    // is whole may the temporary be deleted on close.
    if (!SetDeleteOnClose(file, false)) {
      g_deleteOnClose.store(kRefused);
      calls.CloseHandle(file);  // deleted, empty: made again without
      ::InterlockedDecrement(&g_inFlight);
      continue;
    }
    temporary->deletedOnClose = SetDeleteOnClose(file, true);
    if (temporary->deletedOnClose) g_deleteOnClose.store(kWorks);
    return true;
  }
  return false;
}

bool PublishTemporary(Temporary* temporary, HANDLE folder, std::wstring_view name,
                      SystemError* error) {
  if (temporary->deletedOnClose && !SetDeleteOnClose(temporary->file, false)) {
    *error = LastError();
    return false;
  }
  if (!RenameIn(temporary->file, folder, name, error)) {
    if (temporary->deletedOnClose) SetDeleteOnClose(temporary->file, true);
    return false;
  }
  temporary->deletedOnClose = false;
  temporary->name = name;
  ::InterlockedDecrement(&g_inFlight);
  return true;
}

bool CloseTemporary(Temporary* temporary, SystemError* error) {
  const bool closed = calls.CloseHandle(temporary->file) != 0;
  if (!closed) *error = LastError();
  temporary->file = INVALID_HANDLE_VALUE;
  return closed;
}

void DiscardTemporary(Temporary* temporary) {
  if (temporary->file == INVALID_HANDLE_VALUE) return;
  SystemError error = 0;
  if (!temporary->deletedOnClose) DeleteWhenClosed(temporary->file, &error);
  calls.CloseHandle(temporary->file);
  temporary->file = INVALID_HANDLE_VALUE;
  ::InterlockedDecrement(&g_inFlight);
}

bool StopRequested() {
  return g_stop != 0;
}

void ForgetWhatCallsTaught() {
  g_deleteOnClose.store(kUntried);
}

}  // namespace win32

void CatchEndingSignals() {
  ::SetConsoleCtrlHandler(win32::StopTheRun, TRUE);
}

bool Interrupted() {
  return win32::StopRequested();
}

void SayWhenEnding(void (*)(const char*)) {
  // Ctrl-C ends the run through Interrupted(), which says so where the run stops.
}

bool IsTemporaryName(const std::string& name) {
  // "QVXXXXXX.TMP", XXXXXX six hexadecimal digits: the name a copy is written under.
  if (name.size() != 12 || name.compare(0, 2, "QV") != 0 || name.compare(8, 4, ".TMP") != 0) {
    return false;
  }
  for (std::size_t i = 2; i < 8; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace platform
