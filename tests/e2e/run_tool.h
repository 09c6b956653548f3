// Runs the built program the way a user does, and builds the trees it runs on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace e2e {

inline const std::string kBanner =
    "Quorvel 1.1 - the Quorvel team          https://quorvel.example.org\n\n";

// The program is built with a sanitizer, which brings its own allocator, reserves far more
// address space than it uses, and can't start without /proc.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

struct ToolRun {
  std::string output;  // everything the program wrote to standard output
  int status = -1;     // exit status, or -1 when it did not exit normally
  int signal = 0;      // the signal that ended it, where one did
};

struct RunOptions {
  std::string program;                   // empty: the Linux program
  std::filesystem::path workingDir;      // empty: the test's own
  bool unprivileged = false;             // run as nobody, without root's capabilities
  bool removeWorkingDir = false;         // remove workingDir once the program stands in it
  std::uint64_t fileSizeLimit = 0;       // RLIMIT_FSIZE for the program; 0: none
  bool fileSizeLimitKills = false;       // SIGXFSZ ends the program instead of failing the write
  std::uint64_t memoryLimit = 0;         // RLIMIT_AS for the program; 0: none
  bool withoutDacCapabilities = false;   // root, but held to permission bits
  bool withoutProc = false;              // in a mount namespace whose /proc is an empty folder
  bool oneCore = false;                  // held to one processor, by taskset
  bool terminal = false;                 // standard output is a pseudo-terminal, not a pipe
  int columns = 80;                      // the width of that terminal
  std::string stdoutFile;                // standard output goes to this file instead (not read)
  std::vector<std::string> environment;  // NAME=VALUE, set for the program
  // Options of strace, which the program then runs under, for its fault injections.
  std::vector<std::string> strace;
  // Called, with the program's pid, once an injected SIGSTOP has stopped the program; it must
  // let the program go on or end it.
  std::function<void(int programPid)> onStop;
  // Called, with the program's pid, while it runs (strace unused): to watch or signal it.
  std::function<void(int programPid)> whileRunning;
};

// Runs the program. Run by an ordinary user, `unprivileged` and `withoutDacCapabilities` need
// nothing more: the program is held to permissions anyway.
ToolRun RunQuorvel(const std::vector<std::string>& args, const RunOptions& options = {});

// Why a run without /proc can't be made here, or "" when it can: it needs root, to make its
// mount namespace, and AddressSanitizer can't start without /proc.
std::string WithoutProcUnavailable();

// The environment that preloads `library` into the program, with `variables` (NAME=VALUE); a
// program built with AddressSanitizer is told to start though its runtime is not loaded first.
std::vector<std::string> Preloading(const std::string& library, std::vector<std::string> variables);

// Says in the test's output that a part of it can't run here, and why.
void SkipPart(const std::string& what, const std::string& why);

// The README's recipe that writes each unit's image straight from the plan file: the lines of
// the block marked <!-- xorriso recipe -->, or "" when there is none; or of the block marked
// <!-- `marker` --> instead.
std::string ReadmeRecipe(const std::string& marker = "xorriso recipe");

// True when `tool` can be run from the PATH.
bool HaveTool(const std::string& tool);

// Runs `script` in bash in `work` (made here) with the built program first on the PATH; empty
// when it succeeds, else what it wrote.
std::string RunScript(const std::string& script, const std::filesystem::path& work);

// Unpacks an ISO image as it would be read from its disc; true where xorriso could.
bool UnpackImage(const std::filesystem::path& image, const std::filesystem::path& folder);

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// Writes a file of `size` bytes with contents that differ from file to file.
void WriteFile(const std::filesystem::path& path, std::uint64_t size);
// A file of `size` bytes that takes no room on disk.
void WriteSparseFile(const std::filesystem::path& path, std::uint64_t size);
std::string ReadFile(const std::filesystem::path& path);
// A path as a plan file or a checksum file writes it, its backslash escapes undone.
std::string Unescaped(const std::string& path);
// Every regular file below `root`, as paths relative to it, sorted.
std::vector<std::string> ListFiles(const std::filesystem::path& root);

}  // namespace e2e
