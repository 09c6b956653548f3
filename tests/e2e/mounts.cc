/*
 * Builds a scratch volume of a chosen file system and size for tests to write into, and tears it
 * down. The constructor gives the image and mount point their own folder, then Make formats and
 * mounts it: tmpfs or ext4 through the kernel, FAT32 and exFAT through FUSE drivers, all only as
 * root. When a step fails, why_ keeps its reason, often the last line a command printed through
 * RunCommand. The destructor unmounts, retrying while a FUSE daemon is busy, then detaches any
 * loop device.
 */
#include "mounts.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

namespace e2e {
namespace fs = std::filesystem;

namespace {

// A mount point is on a different device than its parent folder; a path that can't be statted
// counts as none.
bool IsMountPoint(const fs::path& path) {
  struct stat self {};
  struct stat parent {};
  return stat(path.c_str(), &self) == 0 && stat(path.parent_path().c_str(), &parent) == 0 &&
         self.st_dev != parent.st_dev;
}

// Drops trailing line feeds and spaces, then keeps only the last line, so a tool's final message
// becomes the reason: "x\ny\n" gives "y".
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  const std::size_t lastLine = text.rfind('\n');
  return lastLine == std::string::npos ? text : text.substr(lastLine + 1);
}

// The FUSE drivers need to read and write /dev/fuse; the reason carries the errno text.
bool FuseUsable(std::string* why) {
  if (access("/dev/fuse", R_OK | W_OK) != 0) {
    *why = std::string("FUSE can't be used here: /dev/fuse: ") + std::strerror(errno);
    return false;
  }
  return true;
}

// Stops at the first missing tool and names it with its package.
bool HaveTools(std::initializer_list<std::pair<const char*, const char*>> tools, std::string* why) {
  for (const auto& [tool, package] : tools) {
    if (!HaveTool(tool)) {
      *why = std::string(tool) + " is not installed (Debian package " + package + ")";
      return false;
    }
  }
  return true;
}

}  // namespace

const char* MediumName(Medium medium) {
  switch (medium) {
    case Medium::kFat32:
      return "FAT32";
    case Medium::kExfat:
      return "exFAT";
    case Medium::kExt4SmallInodes:
      return "ext4 -I 128";
    case Medium::kTmpfs:
      return "tmpfs";
  }
  return "?";
}

std::string MediumTestName(const testing::TestParamInfo<Medium>& param) {
  std::string name;
  // Keeps only letters and digits, which gtest parameter names accept: "ext4 -I 128" gives
  // "ext4I128".
  for (const char c : std::string(MediumName(param.param))) {
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  }
  return name;
}

int RunCommand(const std::vector<std::string>& command, std::string* output) {
  // A file rather than a pipe: a FUSE daemon may keep what it was started with open long after
  // the command returned.
  std::string log = (fs::temp_directory_path() / "quorvel-command-XXXXXX").string();
  const int logFd = mkstemp(log.data());
  if (logFd < 0) return -1;
  std::vector<std::string> args = command;
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    // Standard input from /dev/null so no tool waits for input; both output streams go to the log.
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    dup2(logFd, STDOUT_FILENO);
    dup2(logFd, STDERR_FILENO);
    execvp(argv[0], argv.data());
    // 127 when execvp fails, as a shell reports a command it can't find.
    _exit(127);
  }
  close(logFd);
  int status = 0;
  // A failed fork or wait gives -1, as does a child ended by a signal below.
  if (child < 0 || waitpid(child, &status, 0) != child) status = -1;
  *output = ReadFile(log);
  fs::remove(log);
  return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool MountedMedium::Run(const std::vector<std::string>& command, const std::string& what) {
  std::string output;
  const int status = RunCommand(command, &output);
  if (status == 0) return true;
  // The reason names the step, the program and its status, then its last line of output.
  why_ = what + " failed (" + command[0] + ", status " + std::to_string(status) +
         "): " + Trimmed(output);
  return false;
}

MountedMedium::MountedMedium(Medium medium, std::uint64_t bytes) {
  image_ = folder_.path() / "image";
  mountPoint_ = folder_.path() / "mount";
  fs::create_directories(mountPoint_);
  if (!Make(medium, bytes)) {
    // Make can fail without a reason; either way the medium is named first, as in "no FAT32
    // volume: ...".
    if (why_.empty()) why_ = "can't mount a file system here";
    why_ = std::string("no ") + MediumName(medium) + " volume: " + why_;
  }
}

bool MountedMedium::Make(Medium medium, std::uint64_t bytes) {
  if (geteuid() != 0) {
    why_ = "only root can mount a file system";
    return false;
  }
  if (medium == Medium::kTmpfs) {
    const std::string options = "size=" + std::to_string(bytes);
    if (mount("tmpfs", mountPoint_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      why_ = std::string("the kernel refused a tmpfs mount: ") + std::strerror(errno);
      return false;
    }
    isMounted_ = true;
    return true;
  }
  { std::ofstream image(image_, std::ios::binary); }
  fs::resize_file(image_, bytes);
  switch (medium) {
    case Medium::kFat32:
      if (!FuseUsable(&why_) ||
          !HaveTools({{"fusefat", "fusefat"}, {"mkfs.vfat", "dosfstools"}}, &why_) ||
          !Run({"mkfs.vfat", "-F", "32", image_.string()}, "mkfs.vfat") ||
          !Run({"fusefat", "-o", "rw+", image_.string(), mountPoint_.string()}, "fusefat")) {
        return false;
      }
      break;
    case Medium::kExfat: {
      if (!FuseUsable(&why_) ||
          !HaveTools({{"mount.exfat-fuse", "exfat-fuse"}, {"mkfs.exfat", "exfatprogs"}}, &why_) ||
          !Run({"mkfs.exfat", image_.string()}, "mkfs.exfat")) {
        return false;
      }
      // On a loop device, as a stick would be; the driver reads an image file as well.
      std::string device = image_.string();
      std::string output;
      // Without a loop device, the exFAT driver mounts the image file itself.
      if (RunCommand({"losetup", "--find", "--show", image_.string()}, &output) == 0) {
        loopDevice_ = Trimmed(output);
        device = loopDevice_;
      }
      if (!Run({"mount.exfat-fuse", device, mountPoint_.string()}, "mount.exfat-fuse")) {
        return false;
      }
      break;
    }
    case Medium::kExt4SmallInodes: {
      if (!HaveTools({{"mkfs.ext4", "e2fsprogs"}, {"losetup", "mount"}}, &why_) ||
          !Run({"mkfs.ext4", "-q", "-F", "-I", "128", image_.string()}, "mkfs.ext4")) {
        return false;
      }
      std::string output;
      if (RunCommand({"losetup", "--find", "--show", image_.string()}, &output) != 0) {
        why_ = "no loop device to be had: " + Trimmed(output);
        return false;
      }
      loopDevice_ = Trimmed(output);
      if (mount(loopDevice_.c_str(), mountPoint_.c_str(), "ext4", 0, nullptr) != 0) {
        why_ = std::string("the kernel refused to mount ext4: ") + std::strerror(errno);
        return false;
      }
      break;
    }
    case Medium::kTmpfs:
      break;
  }
  // A mount command can succeed with nothing mounted, so the device comparison decides.
  isMounted_ = IsMountPoint(mountPoint_);
  if (!isMounted_) why_ = "the mount command succeeded, yet nothing is mounted";
  return isMounted_;
}

MountedMedium::~MountedMedium() {
  if (isMounted_ || IsMountPoint(mountPoint_)) {
    // A FUSE daemon may still be answering the last calls of a killed program for a moment.
    bool unmounted = false;
    for (int attempt = 0; attempt < 50 && !unmounted; ++attempt) {
      // EINVAL means nothing is mounted there any more, which counts as done; 50 tries 100 ms
      // apart wait about five seconds before a lazy detach.
      unmounted = umount(mountPoint_.c_str()) == 0 || errno == EINVAL;
      if (!unmounted) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!unmounted) umount2(mountPoint_.c_str(), MNT_DETACH);
  }
  // Detached even when mounting failed, since Make may have attached it before a later step
  // failed.
  if (!loopDevice_.empty()) {
    std::string ignored;
    RunCommand({"losetup", "--detach", loopDevice_}, &ignored);
  }
}

}  // namespace e2e
