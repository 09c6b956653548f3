/*
 * Starts the built program under optional wrappers and limits, collects what it writes to standard
 * output, and prepares and inspects the trees that tests run it on. RunQuorvel builds a command
 * line by prefixing setpriv, unshare, taskset and strace to the program and its arguments. It
 * forks a child that applies redirections and resource limits before exec. The parent then reads
 * the child's output until end of file or a sixty-second deadline. When a fault injection stops
 * the program, WaitForStop and FindProgram locate its pid under strace so that the test's onStop
 * hook can act on it. TempDir, WriteFile and the other helpers create and read the files those
 * runs work on.
 */
#include "run_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace e2e {
namespace fs = std::filesystem;

namespace {

// No run in the tests takes a fraction of this; one that does has hung.
constexpr std::chrono::seconds kRunTimeLimit{60};

struct ProcessState {
  int parent = 0;
  std::string name;
};

// Reads the name and parent from "pid (name) state ppid ..." in /proc.
bool ReadProcessState(int pid, ProcessState* process) {
  // rfind finds the last ')' because the name may itself contain parentheses; after it come a
  // space, one state letter and a space, so the parent pid starts four bytes on. For example, "123
  // (a b) S 45 ..." gives name "a b" and parent 45.
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t open = stat.find('(');
  const std::size_t close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size()) {
    return false;
  }
  process->name = stat.substr(open + 1, close - open - 1);
  process->parent = std::atoi(stat.c_str() + close + 4);
  return true;
}

// The pid of the program among the descendants of `root`; 0 if there is none.
int FindProgram(int root) {
  // The name in /proc stat is cut to 15 characters, so the binary's file name is cut the same way
  // before comparing.
  const std::string programName = fs::path(QUORVEL_BINARY).filename().string().substr(0, 15);
  std::map<int, ProcessState> processes;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
    const int pid = std::atoi(entry.path().filename().c_str());
    ProcessState process;
    if (pid > 0 && ReadProcessState(pid, &process)) processes[pid] = process;
  }
  // The map is ordered by pid, so among several matches the lowest pid under `root` wins. The
  // climb stops at pid 1, at `root`, or at a parent that had already gone when /proc was scanned.
  for (const auto& [pid, process] : processes) {
    if (process.name != programName) continue;
    int above = process.parent;
    while (above > 1 && above != root && processes.count(above) != 0) {
      above = processes[above].parent;
    }
    if (above == root) return pid;
  }
  return 0;
}

// Waits until strace's log shows that the program stopped; false after a minute without.
bool WaitForStop(const std::string& straceLog) {
  // 6000 polls, 10 ms apart, make the one-minute limit.
  for (int attempt = 0; attempt < 6000; ++attempt) {
    if (ReadFile(straceLog).find("--- stopped by SIGSTOP ---") != std::string::npos) return true;
    usleep(10000);
  }
  return false;
}

}  // namespace

bool HaveTool(const std::string& tool) {
  // command -v is a shell builtin, so its exit status is zero only when the shell resolves the
  // name.
  return std::system(("command -v " + tool + " > /dev/null 2>&1").c_str()) == 0;
}

std::string WithoutProcUnavailable() {
  if (kSanitized) return "a sanitizer can't start without /proc";
  return geteuid() == 0 ? "" : "only root can give a run a mount namespace without /proc";
}

std::vector<std::string> Preloading(const std::string& library,
                                    std::vector<std::string> variables) {
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  variables.push_back("LD_PRELOAD=" + library);
  // Appends to the test's own ASAN_OPTIONS rather than replacing them.
  variables.push_back(std::string("ASAN_OPTIONS=") + (sanitizer != nullptr ? sanitizer : "") +
                      ":verify_asan_link_order=0");
  return variables;
}

void SkipPart(const std::string& what, const std::string& why) {
  std::printf("[ SKIPPED  ] %s: %s\n", what.c_str(), why.c_str());
}

ToolRun RunQuorvel(const std::vector<std::string>& args, const RunOptions& options) {
  std::vector<std::string> command;
  const bool root = geteuid() == 0;
  // Each wrapper is a prefix that ends in "--" or an exec, so the program and its arguments can
  // simply follow it.
  if (options.unprivileged && root) {
    command = {"setpriv",
               "--reuid=65534",
               "--regid=65534",
               "--clear-groups",
               "--inh-caps=-all",
               "--bounding-set=-all",
               "--"};
  }
  if (options.withoutDacCapabilities && root) {
    command = {"setpriv", "--inh-caps=-all", "--bounding-set=-dac_override,-dac_read_search", "--"};
  }
  if (options.withoutProc) {
    // sh receives the rest of the command as "$0" and "$@", so once tmpfs hides /proc it execs
    // exactly what follows in the namespace.
    const std::vector<std::string> wrapper = {"unshare",
                                              "--mount",
                                              "--propagation",
                                              "private",
                                              "--",
                                              "sh",
                                              "-c",
                                              "mount -t tmpfs none /proc && exec \"$0\" \"$@\""};
    command.insert(command.end(), wrapper.begin(), wrapper.end());
  }
  if (options.oneCore) command.insert(command.begin(), {"taskset", "--cpu-list", "0"});
  std::string straceLog;
  if (!options.strace.empty()) {
    straceLog = (fs::temp_directory_path() / "quorvel-strace-XXXXXX").string();
    // mkstemp fills in the XXXXXX of the string in place; only the unique name is kept, and strace
    // writes to that file.
    close(mkstemp(straceLog.data()));
    // -f: the copies are made by worker threads.
    command.insert(command.end(), {"strace", "-f", "-qq", "-o", straceLog});
    command.insert(command.end(), options.strace.begin(), options.strace.end());
  }
  command.push_back(options.program.empty() ? QUORVEL_BINARY : options.program);
  command.insert(command.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers point into `command`, which stays alive and unchanged until execvp.
  for (std::string& arg : command) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int pipeFds[2];
  // For a terminal, pipeFds[0] is the pty master, which the parent reads, and pipeFds[1] is the
  // slave, which becomes the child's stdout.
  if (options.terminal) {
    // Raw, so that the bytes read are the bytes written; 80 columns, as a plain terminal has.
    struct termios raw {};
    cfmakeraw(&raw);
    struct winsize size {};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(options.columns);
    if (openpty(&pipeFds[0], &pipeFds[1], nullptr, &raw, &size) != 0) {
      throw std::runtime_error("openpty");
    }
  } else if (pipe(pipeFds) != 0) {
    throw std::runtime_error("pipe");
  }
  const pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);  // its own group, so that a hang can be ended with everything it started
    if (!options.stdoutFile.empty()) {
      const int out = open(options.stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      // 126 marks a setup step that failed, and 127 an exec that failed, as a shell reports them.
      if (out < 0) _exit(126);
      dup2(out, STDOUT_FILENO);
      close(out);
    } else {
      dup2(pipeFds[1], STDOUT_FILENO);
    }
    close(pipeFds[0]);
    close(pipeFds[1]);
    // putenv keeps the pointer it is given, so each string is copied to outlive the loop.
    for (const std::string& variable : options.environment) putenv(strdup(variable.c_str()));
    // A signal that dumps core (SIGQUIT) leaves no core file behind.
    const struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (!options.workingDir.empty() && chdir(options.workingDir.c_str()) != 0) _exit(126);
    if (options.removeWorkingDir && rmdir(options.workingDir.c_str()) != 0) _exit(126);
    if (options.fileSizeLimit != 0) {
      // Unless it is meant to kill, a write past the limit fails with EFBIG instead.
      signal(SIGXFSZ, options.fileSizeLimitKills ? SIG_DFL : SIG_IGN);
      const struct rlimit limit = {options.fileSizeLimit, options.fileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    // LeakSanitizer stops the world with ptrace, which a traced program can't allow.
    if (!options.strace.empty()) setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    if (options.memoryLimit != 0) {
      const struct rlimit limit = {options.memoryLimit, options.memoryLimit};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }
  // The parent's copy of the write end is closed so that the read end reaches end of file once the
  // child and its descendants close theirs.
  close(pipeFds[1]);
  // This receives the forked child's pid, which is the program itself only when no wrapper runs
  // ahead of it.
  if (options.whileRunning) options.whileRunning(child);
  if (options.onStop) {
    // If the stop is not seen or the program can't be found, the child is killed so that the read
    // loop below ends instead of waiting out the deadline.
    const int program = WaitForStop(straceLog) ? FindProgram(child) : 0;
    if (program != 0) {
      options.onStop(program);
    } else {
      kill(child, SIGKILL);
    }
  }
  ToolRun run;
  char buffer[65536];
  const auto deadline = std::chrono::steady_clock::now() + kRunTimeLimit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // strace stops each thread at its own first traced call: a thread that gets there after the
    // program was let go stops it again, and is let go too.
    const int wait = options.onStop ? std::min<int>(static_cast<int>(left.count()), 20)
                                    : static_cast<int>(left.count());
    struct pollfd ready = {pipeFds[0], POLLIN, 0};
    // Once the deadline has passed, poll is skipped and counts as a timeout, which ends the run.
    const int polled = left.count() <= 0 ? 0 : poll(&ready, 1, wait);
    if (polled == 0 && options.onStop && left.count() > 0) {
      // Under onStop a quiet poll is not a hang: the whole group is continued, and only the
      // deadline ends the run.
      kill(-child, SIGCONT);
      continue;
    }
    if (polled == 0) {
      // The negative pid reaches the whole process group, wrappers and anything they started
      // included.
      kill(-child, SIGKILL);
      run.output += "[the program hung]";
      break;
    }
    // A terminal whose program has ended reports EIO instead of the end of the file.
    const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
    // Zero is end of file on a pipe; a pty reports -1 with EIO instead, and both end the reading.
    if (got <= 0) break;
    run.output.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  // Setting QUORVEL_KEEP_STRACE in the test's environment keeps the log for inspection.
  if (!straceLog.empty() && std::getenv("QUORVEL_KEEP_STRACE") == nullptr) fs::remove(straceLog);
  return run;
}

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "quorvel-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  // Open to everyone, so that a run as an unprivileged user can reach what it is meant to.
  fs::permissions(pattern, fs::perms::all);
  path_ = pattern;
}

TempDir::~TempDir() {
  // Tests take permissions away; give them back so that everything can be removed.
  std::error_code ignored;
  // Each directory gets owner rwx as it is visited, before the iterator descends into it, so its
  // contents can be listed and removed.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // Symlinks are skipped so that permissions are never changed on targets outside the tree.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path_, ignored);
}

std::string ReadmeRecipe(const std::string& marker) {
  const std::string readme = ReadFile(QUORVEL_SOURCE_DIR "/README.md");
  const std::string opening = "<!-- " + marker + " -->\n```sh\n";
  const std::size_t start = readme.find(opening);
  if (start == std::string::npos) return "";
  const std::size_t body = start + opening.size();
  // Returns the text between the opening fence and the next fence; with no closing fence, the rest
  // of the README is returned.
  return readme.substr(body, readme.find("```", body) - body);
}

void WriteFile(const fs::path& path, std::uint64_t size) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  const std::string seed = path.filename().string() + "|";
  std::string chunk;
  while (chunk.size() < 4096) chunk += seed;
  for (std::uint64_t left = size; left > 0;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
    out.write(chunk.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
}

void WriteSparseFile(const fs::path& path, std::uint64_t size) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).close();
  // Growing an empty file leaves a hole, so no data blocks are written.
  fs::resize_file(path, size);
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

std::vector<std::string> ListFiles(const fs::path& root) {
  std::vector<std::string> files;
  // is_regular_file follows symlinks, so a link to a regular file is listed. Errors throw because
  // no error_code is passed.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), root).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string Unescaped(const std::string& path) {
  std::string plain;
  for (std::size_t i = 0; i < path.size(); ++i) {
    // A backslash at the very end is kept as it stands.
    if (path[i] != '\\' || i + 1 == path.size()) {
      plain += path[i];
      continue;
    }
    const char code = path[++i];
    // \x needs two characters after it to be read as a hex byte; otherwise the x is kept
    // literally.
    if (code == 'x' && i + 2 < path.size()) {
      plain += static_cast<char>(std::stoi(path.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      // Any other escaped character, a backslash or a space for example, stands for itself.
      plain += code == 'n' ? '\n' : code == 't' ? '\t' : code == 'r' ? '\r' : code;
    }
  }
  return plain;
}

std::string RunScript(const std::string& script, const fs::path& work) {
  fs::create_directories(work);
  // set -e ends the script at its first failing command, and the binary's folder comes first on
  // PATH so that the recipe runs the built program.
  std::ofstream(work / "recipe.sh")
      << "set -e\nexport PATH='" << fs::path(QUORVEL_BINARY).parent_path().string()
      << "':\"$PATH\"\n"
      << script;
  // stdout and stderr both go to recipe.log, so a failure returns everything the script printed.
  const std::string run = "cd '" + work.string() + "' && bash recipe.sh > recipe.log 2>&1";
  return std::system(run.c_str()) == 0 ? "" : ReadFile(work / "recipe.log");
}

bool UnpackImage(const fs::path& image, const fs::path& folder) {
  // -osirrox on allows extraction to disk, and -extract / copies the whole image tree into
  // `folder`.
  const std::string extract = "xorriso -osirrox on -indev '" + image.string() + "' -extract / '" +
                              folder.string() + "' > /dev/null 2>&1";
  return std::system(extract.c_str()) == 0;
}

}  // namespace e2e
