#include "driver/command_line.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "planner/medium.h"
#include "platform/platform.h"
#include "text/escape.h"
#include "text/reason.h"
#include "text/size_text.h"

namespace {

constexpr std::uint64_t kMinimumUnitSize = 4096;
constexpr const char* kBannerLine =
    "Quorvel 1.1 - the Quorvel team          https://quorvel.example.org";

// Only A to Z are folded; any other character is taken as it is.
char ToLowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsSwitch(const char* argument) {
  return argument[0] != '\0' && std::strchr(platform::kSwitchChars, argument[0]) != nullptr;
}

int RefuseSwitch(const char* argument) {
  std::printf("Don't know what to do with \"%s\".\n\n", Shown(argument).c_str());
  std::printf("  Use -? for help.\n");
  return 1;
}

int SetSequential(Job* job, const char*) {
  job->fitMode = FIT_SEQUENTIAL;
  return 0;
}

int SetBestFit(Job* job, const char*) {
  job->fitMode = FIT_BEST;
  return 0;
}

int SetPacked(Job* job, const char*) {
  job->fitMode = FIT_PACKED;
  return 0;
}

int SetKeepDepth(Job* job, const char* argument) {
  const char* digits = argument[2] == '=' ? argument + 3 : argument + 2;
  std::int64_t depth = 0;
  for (const char* at = digits; *at != '\0'; ++at) {
    if (*at < '0' || *at > '9' || depth > 1000000) {
      depth = 0;
      break;
    }
    depth = depth * 10 + (*at - '0');
  }
  if (depth < 1 || depth > 1000000) {
    std::printf("Invalid folder depth. Must be 1 or more\n");
    return 1;
  }
  job->keepDepth = static_cast<std::int32_t>(depth);
  return 0;
}

int SetIgnoreOversize(Job* job, const char*) {
  job->ignoreOversize = true;
  return 0;
}

int AskForHelp(Job*, const char*) {
  return 0;  // the usage text follows, since no source folder is given
}

// A size switch with nothing after its letter: the size was most likely given as the next
// argument, which shells make of "-u 700mb".
int RefuseSize(const char* argument, const char* message) {
  std::printf("%s", message);
  if (argument[2] == '\0')
    std::printf("  Write the size right after the switch, as in -u=700mb.\n");
  return 1;
}

int SetUnitSize(Job* job, const char* argument) {
  // A negative size is refused too: as an unsigned size it would be huge, not at least 4096.
  const std::int64_t size = ParseSize(argument + 2);
  if (size < 0 || static_cast<std::uint64_t>(size) < kMinimumUnitSize) {
    return RefuseSize(argument, "Invalid unit size. Must be at least 4096 bytes\n");
  }
  job->unitSize = static_cast<std::uint64_t>(size);
  return 0;
}

int SetClusterSize(Job* job, const char* argument) {
  // A cluster size that says nothing, or a negative one, would be taken as no clusters or a
  // huge one: the plan would not match the medium.
  bool hasNumber = false;
  const std::int64_t size = ParseSize(argument + 2, &hasNumber);
  if (!hasNumber || size < 0)
    return RefuseSize(argument, "Invalid cluster size. Must be 0 or more bytes\n");
  job->clusterSize = static_cast<std::uint64_t>(size);
  job->clusterSizeGiven = true;
  return 0;
}

bool EqualsIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (ToLowerAscii(*a) != ToLowerAscii(*b)) return false;
  }
  return *a == *b;
}

int SetFileSystem(Job* job, const char* argument) {
  const char* name = argument[2] == '=' ? argument + 3 : argument + 2;
  if (EqualsIgnoringCase(name, "iso")) {
    job->fileSystem = FileSystem::kIso;
  } else if (EqualsIgnoringCase(name, "fat32")) {
    job->fileSystem = FileSystem::kFat32;
  } else {
    std::printf("Unknown file system \"%s\": use -f=iso or -f=fat32\n", Shown(name).c_str());
    return 1;
  }
  return 0;
}

// "-l" alone lists the plan; "-l=FILE" also writes it to FILE.
int SetListing(Job* job, const char* argument) {
  const char* rest = argument + 2;
  if (rest[0] == '=' && rest[1] != '\0') {
    job->planPath = rest + 1;
  } else if (rest[0] != '\0') {
    return RefuseSwitch(argument);
  }
  job->listUnits = true;
  return 0;
}

int SetNulRecords(Job* job, const char*) {
  job->planRecordsEndInNul = true;
  return 0;
}

int SetResume(Job* job, const char*) {
  job->resume = true;
  return 0;
}

int SetVerify(Job* job, const char*) {
  job->verify = true;
  return 0;
}

// The lines of the usage text for the switches beyond its first ones, in the same columns.
constexpr SwitchRule kSwitchRules[] = {
    {'s', SetSequential, nullptr},
    {'b', SetBestFit, nullptr},
    {'i', SetIgnoreOversize, nullptr},
    {'u', SetUnitSize, nullptr},
    {'t', SetClusterSize, nullptr},
    {'p', SetPacked,
     "  -p           Pack into the fewest units: the largest first, then searching.\n"},
    {'k', SetKeepDepth,
     "  -k=depth     Keep each folder that deep below the source whole in one unit.\n"},
    {'f', SetFileSystem,
     "  -f=format    Count the file system the units become: iso (an ISO 9660\n"
     "               image with Rock Ridge and Joliet, -t 2kb) or fat32 (-t 32kb).\n"},
    {'l', SetListing,
     "  -l           List the plan: files, bytes and fullness of each unit.\n"
     "  -l=FILE      Also write the plan to FILE: unit, size and path per file.\n"},
    {'z', SetNulRecords, "  -z           End each record of the plan file with NUL, paths raw.\n"},
    {'r', SetResume,
     "  -r           Resume: finish the units an earlier run of this plan began.\n"},
    {'v', SetVerify, "  -v           Verify: read every copy back from its device and compare.\n"},
    {'?', AskForHelp, nullptr},
    {'h', AskForHelp,
     "  -?, -h       Print this text.  --version prints the version.\n"
     "  --           Take every argument after it as a folder name.\n"
     "  Sizes: a number with kb, mb or gb; or cd, dvd, floppy, or, exact to the\n"
     "  sector, cd74, cd80, dvd5, dvd9, bd25, bd50, bd100 or bd128.\n"},
};

int ApplySwitch(Job* job, const char* argument) {
  // Shells expand "-?" as a pattern, so help has the spellings users try first as well.
  if (std::strcmp(argument, "--help") == 0) return 0;
  const char letter = ToLowerAscii(argument[1]);
  for (const SwitchRule& rule : kSwitchRules) {
    if (rule.letter == letter) return rule.apply(job, argument);
  }
  return RefuseSwitch(argument);
}

}  // namespace

std::span<const SwitchRule> SwitchRules() {
  return kSwitchRules;
}

namespace {

int ResolveFolder(std::string* folder, const char* invalidFormat, const char* uncMessage) {
  // Where names hold no double quote, one in a folder argument is cmd's "C:\folder\" keeping
  // the quote after a last backslash.
  if (!platform::kQuotesInNames && folder->find('"') != std::string::npos) {
    std::printf(invalidFormat, Shown(*folder).c_str());
    std::printf(
        "(a backslash before a closing quote keeps the quote: leave the last backslash out)\n");
    return 1;
  }
  std::string full;
  platform::SystemError error = 0;
  if (!platform::FullPath(*folder, &full, &error)) {
    if (platform::IsOutOfMemory(error)) return RESULT_OUT_OF_MEMORY;
    std::printf(invalidFormat, Shown(*folder).c_str());
    return 1;
  }
  if (!platform::HasRootForm(full)) {
    std::printf("%s", uncMessage);
    return 1;
  }
  *folder = std::move(full);
  return 0;
}

}  // namespace

void PrintBanner() {
  std::printf("%s\n\n", kBannerLine);
}

bool AsksForVersion(int argc, const char* const* argv) {
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) return true;
  }
  return false;
}

void PrintVersion() {
  std::printf("%s\n", kBannerLine);
}

void PrintUsage() {
  std::printf(
      "Usage: quorvel [switches] {Source Folder} [Destination Folder]\n"
      "\n"
      "  -s           Fit the units sequentially (default).\n"
      "  -b           Fit the units using a \"best fit\" strategy.\n"
      "  -i           Ignore files that are larger than the unit size.\n"
      "  -u=unitsize  Select the unit size (default 700mb). You can suffix a\n"
      "               number with \"kb\", \"mb\" or \"gb\" to simplify them.\n"
      "  -t=cluster\tSet the target cluster size to use when fitting the units\n"
      "               (default is 0)\n");
  for (const SwitchRule& rule : kSwitchRules) {
    if (rule.help != nullptr) std::printf("%s", rule.help);
  }
  std::printf(
      "\n"
      "Make sure that your destination folder does not contain any files because\n"
      "Quorvel will not overwrite any existing files, instead it will fail.\n"
      "\n"
      "Examples:\n"
      "%s\n",
      platform::kUsageExample);
}

void SetJobDefaults(Job* job) {
  job->fitMode = 1;
  job->unitSize = static_cast<std::uint64_t>(ParseSize("700mb"));
}

namespace {

int ParseArguments(Job* job, int argc, const char* const* argv) {
  bool switchesEnded = false;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    // "--" ends the switches, so that a folder named "-photos" can be given.
    if (!switchesEnded && std::strcmp(argument, "--") == 0) {
      switchesEnded = true;
    } else if (!switchesEnded && IsSwitch(argument)) {
      if (ApplySwitch(job, argument) != 0) return 1;
    } else if (job->source.empty()) {
      job->source = argument;
    } else if (job->destination.empty()) {
      job->destination = argument;
    } else {
      std::printf("Already have two folder names.\n");
      return 1;
    }
  }
  return 0;
}

}  // namespace

int ParseCommandLine(Job* job, int argc, const char* const* argv) {
  const int result = ParseArguments(job, argc, argv);
  // A file system's own block is the cluster unless -t says otherwise.
  if (result == 0 && !job->clusterSizeGiven) {
    if (job->fileSystem == FileSystem::kIso) job->clusterSize = kIsoBlock;
    if (job->fileSystem == FileSystem::kFat32) job->clusterSize = kFat32DefaultCluster;
  }
  return result;
}

int ResolveFolders(Job* job) {
  int status = ResolveFolder(&job->source, "Invalid source folder \"%s\".\n",
                             "UNC pathnames are not supported for the source folder.\n");
  if (status != 0 || job->destination.empty()) return status;
  status = ResolveFolder(&job->destination, "Invalid destination folder \"%s\".\n",
                         "UNC pathnames are not supported for destination folder.\n");
  if (status != 0) return status;
  // Units written into the source would be scanned by the next run, and the source is never
  // written to.
  platform::FileId source;
  platform::QueryPath(job->source, nullptr, &source);
  if (platform::QueryPath(job->destination, nullptr, &job->destinationId) !=
      platform::PathKind::kFolder) {
    job->destinationId = {};
  }
  if (job->destination == job->source || platform::SameFile(source, job->destinationId)) {
    std::printf("The destination folder can't be the source folder.\n");
    return 1;
  }
  return 0;
}

int OpenPlanFile(Job* job) {
  if (job->planPath.empty()) return 0;
  // Started here, under no name, so that a name already taken is refused before the scan
  // starts, and so that the name appears only once the plan is whole.
  bool exists = false;
  platform::SystemError error = 0;
  if (platform::StartNewFile(job->planPath, &job->planFile, &exists, &error)) return 0;
  if (exists) {
    std::printf("Plan file \"%s\" already exists.\n", Shown(job->planPath).c_str());
    return 1;
  }
  if (platform::IsOutOfMemory(error)) return RESULT_OUT_OF_MEMORY;
  std::printf("Couldn't create plan file \"%s\".\n", Shown(job->planPath).c_str());
  PrintReason(error);
  return 1;
}

void DiscardPlanFile(Job* job) {
  platform::DiscardNewFile(&job->planFile);
}
