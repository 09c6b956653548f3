// The ending signals (Ctrl-C, a hang-up, a termination, a quit, a closed pipe), taken on a
// thread of their own; and the hidden temporaries in flight, which that thread removes before
// the signal ends the program.
//
// Every temporary is created, named and removed with g_lock held, and is held in g_held under
// its name for as long as it exists; a nameless copy or a link is named with it shared, by
// many threads at once. The signal thread takes the lock for good before it looks:
// no temporary can be made once it has, and every one that exists is held there. The other
// threads go on until then, but none gives a copy its name once a signal has come, and the
// program does not end of itself while one waits: the signal ends the run, as soon as it comes.
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "platform/platform.h"
#include "platform/posix/posix.h"

namespace platform {
namespace posix {
namespace {

// One hold per temporary that can be in flight at once: a copy per worker, the reporting
// thread's, the plan file's and a probe, with room to spare.
constexpr int kHolds = 64;

struct HeldTemporary {
  bool held = false;
  int folderFd = -1;
  char name[NAME_MAX + 1] = {};
};

std::shared_mutex g_lock;
HeldTemporary g_held[kHolds];  // REQUIRES g_lock held

struct EndingSignal {
  int signal;
  const char* name;
};

constexpr EndingSignal kEndingSignals[] = {
    {SIGINT, "SIGINT"},   {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"},
    {SIGQUIT, "SIGQUIT"}, {SIGPIPE, "SIGPIPE"},
};

// Set before the signal thread starts, and only read afterwards.
sigset_t g_awaited;
pthread_t g_signalThread;
std::atomic<void (*)(const char*)> g_say{nullptr};
// An ending signal has come: set as the signal thread takes it, or as a closed pipe's is
// passed on to it.
std::atomic<bool> g_ending{false};

const char* NameOf(int signal) {
  for (const EndingSignal& ending : kEndingSignals) {
    if (ending.signal == signal) return ending.name;
  }
  return "a signal";
}

// Ends the program with `signal` itself, so that its exit status says which signal it was.
[[noreturn]] void EndWith(int signal) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  ::sigaction(signal, &byDefault, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);  // only where the signal's default is not to end the program
}

void* TakeEndingSignals(void*) {
  int signal = 0;
  while (::sigwait(&g_awaited, &signal) != 0) {
  }
  g_ending.store(true);
  // Never given back: from here on no temporary is made, named or removed but by this thread.
  g_lock.lock();
  for (HeldTemporary& temporary : g_held) {
    if (temporary.held) ::unlinkat(temporary.folderFd, temporary.name, 0);
  }
  if (void (*say)(const char*) = g_say.load()) say(NameOf(signal));
  EndWith(signal);
}

// A closed pipe raises its signal in the thread that wrote to it, where no other thread can wait
// for it; this passes it on to the signal thread.
void PassOn(int signal) {
  const int saved = errno;
  g_ending.store(true);
  ::pthread_kill(g_signalThread, signal);
  errno = saved;
}

// At exit: a run that got to its end while a signal waited for the signal thread is ended by the
// signal all the same.
void AwaitAPendingEnd() {
  if (EndingRequested()) {
    for (;;) ::pause();
  }
}

}  // namespace

bool EndingRequested() {
  if (g_ending.load()) return true;
  sigset_t pending;
  if (::sigpending(&pending) != 0) return false;
  for (const EndingSignal& ending : kEndingSignals) {
    if (sigismember(&g_awaited, ending.signal) && sigismember(&pending, ending.signal)) return true;
  }
  return false;
}

void AwaitTheEnd(std::unique_lock<std::shared_mutex>* lock) {
  lock->unlock();
  for (;;) ::pause();
}

void AwaitTheEnd(std::shared_lock<std::shared_mutex>* lock) {
  lock->unlock();
  for (;;) ::pause();
}

std::unique_lock<std::shared_mutex> LockTemporaries() {
  return std::unique_lock<std::shared_mutex>(g_lock);
}

std::shared_lock<std::shared_mutex> ShareTemporariesLock() {
  return std::shared_lock<std::shared_mutex>(g_lock);
}

int HoldTemporary(int folderFd, const std::string& name) {
  for (int i = 0; i < kHolds; ++i) {
    if (g_held[i].held) continue;
    g_held[i].held = true;
    g_held[i].folderFd = folderFd;
    std::snprintf(g_held[i].name, sizeof g_held[i].name, "%s", name.c_str());
    return i;
  }
  return -1;
}

void ReleaseTemporary(int hold) {
  if (hold >= 0) g_held[hold].held = false;
}

}  // namespace posix

void SayWhenEnding(void (*say)(const char* signalName)) {
  posix::g_say.store(say);
}

void CatchEndingSignals() {
  sigemptyset(&posix::g_awaited);
  // All but the closed pipe's, which is raised in the thread that wrote and can't be blocked
  // there without being lost.
  sigset_t blocked;
  sigemptyset(&blocked);
  for (const posix::EndingSignal& ending : posix::kEndingSignals) {
    struct sigaction previous {};
    // A signal the caller chose to ignore (nohup, or a closed pipe meant to fail writes) stays
    // ignored.
    if (::sigaction(ending.signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) {
      continue;
    }
    sigaddset(&posix::g_awaited, ending.signal);
    if (ending.signal != SIGPIPE) sigaddset(&blocked, ending.signal);
  }
  // Blocked in this thread before any other starts: every thread inherits its creator's mask.
  // The signal thread blocks them all.
  sigset_t previous;
  ::pthread_sigmask(SIG_BLOCK, &posix::g_awaited, &previous);
  pthread_attr_t detached;
  ::pthread_attr_init(&detached);
  ::pthread_attr_setdetachstate(&detached, PTHREAD_CREATE_DETACHED);
  const bool started =
      ::pthread_create(&posix::g_signalThread, &detached, posix::TakeEndingSignals, nullptr) == 0;
  ::pthread_attr_destroy(&detached);
  if (!started) {
    // The signals end the program at once, as they would without a handler; -r removes what
    // they leave.
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    sigemptyset(&posix::g_awaited);
    return;
  }
  std::atexit(posix::AwaitAPendingEnd);
  sigset_t mask = previous;
  for (const posix::EndingSignal& ending : posix::kEndingSignals) {
    if (sigismember(&blocked, ending.signal)) sigaddset(&mask, ending.signal);
  }
  ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  if (sigismember(&posix::g_awaited, SIGPIPE)) {
    struct sigaction passOn {};
    passOn.sa_handler = posix::PassOn;
    passOn.sa_flags = SA_RESTART;
    sigemptyset(&passOn.sa_mask);
    ::sigaction(SIGPIPE, &passOn, nullptr);
  }
}

}  // namespace platform
