#include "driver/command_line.h"

#include <cstring>
#include <utility>

#include "job/result.h"
#include "media/medium.h"
#include "platform/platform.h"
#include "report/report.h"
#include "text/size_text.h"

namespace {

constexpr std::uint64_t kMinimumUnitSize = 4096;

// Only A to Z are folded; any other character is taken as it is.
char ToLowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsSwitch(const char* argument) {
  return argument[0] != '\0' && std::strchr(platform::kSwitchChars, argument[0]) != nullptr;
}

int RefuseSwitch(const char* argument) {
  report::Tell(report::Event::kUnknownSwitch, argument);
  return 1;
}

int SetSequential(Settings* settings, const char*) {
  settings->fitMode = FIT_SEQUENTIAL;
  return 0;
}

int SetBestFit(Settings* settings, const char*) {
  settings->fitMode = FIT_BEST;
  return 0;
}

int SetPacked(Settings* settings, const char*) {
  settings->fitMode = FIT_PACKED;
  return 0;
}

int SetKeepDepth(Settings* settings, const char* argument) {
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
    report::Tell(report::Event::kBadDepth);
    return 1;
  }
  settings->keepDepth = static_cast<std::int32_t>(depth);
  return 0;
}

int SetIgnoreOversize(Settings* settings, const char*) {
  settings->ignoreOversize = true;
  return 0;
}

int AskForHelp(Settings*, const char*) {
  return 0;  // the usage text follows, since no source folder is given
}

// A size switch with nothing after its letter: the size was most likely given as the next
// argument, which shells make of "-u 700mb".
int RefuseSize(const char* argument, report::Event message) {
  report::Tell(message);
  if (argument[2] == '\0') report::Tell(report::Event::kSizeApart);
  return 1;
}

int SetUnitSize(Settings* settings, const char* argument) {
  // A negative size is refused too: as an unsigned size it would be huge, not at least 4096.
  const std::int64_t size = ParseSize(argument + 2);
  if (size < 0 || static_cast<std::uint64_t>(size) < kMinimumUnitSize) {
    return RefuseSize(argument, report::Event::kBadUnitSize);
  }
  settings->unitSize = static_cast<std::uint64_t>(size);
  return 0;
}

int SetClusterSize(Settings* settings, const char* argument) {
  // A cluster size that says nothing, or a negative one, would be taken as no clusters or a
  // huge one: the plan would not match the medium.
  bool hasNumber = false;
  const std::int64_t size = ParseSize(argument + 2, &hasNumber);
  if (!hasNumber || size < 0) return RefuseSize(argument, report::Event::kBadClusterSize);
  settings->clusterSize = static_cast<std::uint64_t>(size);
  settings->clusterSizeGiven = true;
  return 0;
}

bool EqualsIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (ToLowerAscii(*a) != ToLowerAscii(*b)) return false;
  }
  return *a == *b;
}

int SetFileSystem(Settings* settings, const char* argument) {
  const char* name = argument[2] == '=' ? argument + 3 : argument + 2;
  if (EqualsIgnoringCase(name, "iso")) {
    settings->fileSystem = FileSystem::kIso;
  } else if (EqualsIgnoringCase(name, "fat32")) {
    settings->fileSystem = FileSystem::kFat32;
  } else {
    report::Tell(report::Event::kUnknownFileSystem, name);
    return 1;
  }
  return 0;
}

// "-l" alone lists the plan; "-l=FILE" also writes it to FILE.
int SetListing(Settings* settings, const char* argument) {
  const char* rest = argument + 2;
  if (rest[0] == '=' && rest[1] != '\0') {
    settings->planPath = rest + 1;
  } else if (rest[0] != '\0') {
    return RefuseSwitch(argument);
  }
  settings->listUnits = true;
  return 0;
}

int SetNulRecords(Settings* settings, const char*) {
  settings->planRecordsEndInNul = true;
  return 0;
}

int SetResume(Settings* settings, const char*) {
  settings->resume = true;
  return 0;
}

int SetVerify(Settings* settings, const char*) {
  settings->verify = true;
  return 0;
}

int SetManifest(Settings* settings, const char*) {
  settings->manifest = true;
  return 0;
}

// "-c FOLDER" checks the folder given as the source; "-c=FOLDER" names it with the switch.
int SetCheck(Settings* settings, const char* argument) {
  const char* rest = argument + 2;
  if (rest[0] == '=' && rest[1] != '\0' && settings->source.empty()) {
    settings->source = rest + 1;
  } else if (rest[0] == '=' && rest[1] != '\0') {
    report::Tell(report::Event::kTwoFolders);
    return 1;
  } else if (rest[0] != '\0') {
    return RefuseSwitch(argument);
  }
  settings->check = true;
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
    {'m', SetManifest,
     "  -m           Manifest: SHA256SUMS and CATALOGUE.tsv at the root of every unit.\n"},
    {'c', SetCheck,
     "  -c FOLDER    Check a unit or a disc against its SHA256SUMS, without the source.\n"},
    {'?', AskForHelp, nullptr},
    {'h', AskForHelp,
     "  -?, -h       Print this text.  --version prints the version.\n"
     "  --           Take every argument after it as a folder name.\n"
     "  Sizes: a number with kb, mb or gb; or cd, dvd, floppy, or, exact to the\n"
     "  sector, cd74, cd80, dvd5, dvd9, bd25, bd50, bd100 or bd128.\n"},
};

int ApplySwitch(Settings* settings, const char* argument) {
  // Shells expand "-?" as a pattern, so help has the spellings users try first as well.
  if (std::strcmp(argument, "--help") == 0) return 0;
  const char letter = ToLowerAscii(argument[1]);
  for (const SwitchRule& rule : kSwitchRules) {
    if (rule.letter == letter) return rule.apply(settings, argument);
  }
  return RefuseSwitch(argument);
}

}  // namespace

std::span<const SwitchRule> SwitchRules() {
  return kSwitchRules;
}

namespace {

// What is said of a folder argument that can't be used: the source's or the destination's.
struct FolderMessages {
  report::Event invalid;
  report::Event notRooted;
};

int ResolveFolder(std::string* folder, const FolderMessages& messages) {
  // Where names hold no double quote, one in a folder argument is cmd's "C:\folder\" keeping
  // the quote after a last backslash.
  if (!platform::kQuotesInNames && folder->find('"') != std::string::npos) {
    report::Tell(messages.invalid, *folder);
    report::Tell(report::Event::kQuoteInFolder);
    return 1;
  }
  std::string full;
  platform::SystemError error = 0;
  if (!platform::FullPath(*folder, &full, &error)) {
    if (platform::IsOutOfMemory(error)) return RESULT_OUT_OF_MEMORY;
    report::Tell(messages.invalid, *folder);
    return 1;
  }
  if (!platform::HasRootForm(full)) {
    report::Tell(messages.notRooted);
    return 1;
  }
  *folder = std::move(full);
  return 0;
}

}  // namespace

void PrintBanner() {
  report::Tell(report::Event::kBanner);
}

bool AsksForVersion(int argc, const char* const* argv) {
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) return true;
  }
  return false;
}

void PrintVersion() {
  report::Tell(report::Event::kVersion);
}

void PrintUsage() {
  std::string lines;
  for (const SwitchRule& rule : kSwitchRules) {
    if (rule.help != nullptr) lines += rule.help;
  }
  report::Report usage;
  usage.event = report::Event::kUsage;
  usage.text = lines;
  report::Tell(usage);
}

void SetDefaults(Settings* settings) {
  settings->fitMode = FIT_SEQUENTIAL;
  settings->unitSize = static_cast<std::uint64_t>(ParseSize("700mb"));
}

namespace {

int ParseArguments(Settings* settings, int argc, const char* const* argv) {
  bool switchesEnded = false;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    // "--" ends the switches, so that a folder named "-photos" can be given.
    if (!switchesEnded && std::strcmp(argument, "--") == 0) {
      switchesEnded = true;
    } else if (!switchesEnded && IsSwitch(argument)) {
      if (ApplySwitch(settings, argument) != 0) return 1;
    } else if (settings->source.empty()) {
      settings->source = argument;
    } else if (settings->destination.empty()) {
      settings->destination = argument;
    } else {
      report::Tell(report::Event::kTwoFolders);
      return 1;
    }
  }
  return 0;
}

}  // namespace

int ParseCommandLine(Settings* settings, int argc, const char* const* argv) {
  const int result = ParseArguments(settings, argc, argv);
  // A file system's own block is the cluster unless -t names another: its files take whole
  // blocks of it whatever -t says, so -t=0 means the block too.
  if (result == 0 && (!settings->clusterSizeGiven || settings->clusterSize == 0)) {
    if (settings->fileSystem == FileSystem::kIso) settings->clusterSize = kIsoBlock;
    if (settings->fileSystem == FileSystem::kFat32) settings->clusterSize = kFat32DefaultCluster;
  }
  return result;
}

int CheckSwitchesGoTogether(const Settings& settings) {
  const auto refuse = [](report::Event why, const char* text = "") {
    report::Report said;
    said.event = why;
    said.text = text;
    report::Tell(said);
    report::Tell(report::Event::kUseHelp);
    return 1;
  };
  if (settings.planPath == "-") return refuse(report::Event::kPlanToStandardOutput);
  if (settings.check) {
    // A check reads one folder and writes nothing.
    const struct {
      bool given;
      const char* what;
    } others[] = {{!settings.destination.empty(), "second folder"},
                  {settings.manifest, "-m"},
                  {settings.resume, "-r"},
                  {settings.verify, "-v"},
                  {settings.listUnits, "-l"},
                  {settings.planRecordsEndInNul, "-z"}};
    for (const auto& other : others) {
      if (other.given) return refuse(report::Event::kCheckAlone, other.what);
    }
  }
  if (settings.destination.empty() && settings.resume) {
    return refuse(report::Event::kNeedsDestination, "-r");
  }
  if (settings.destination.empty() && settings.verify) {
    return refuse(report::Event::kNeedsDestination, "-v");
  }
  if (settings.planRecordsEndInNul && settings.planPath.empty()) {
    return refuse(report::Event::kNeedsPlanFile);
  }
  return 0;
}

int ResolveFolders(Job* job) {
  Settings& settings = job->settings;
  int status = ResolveFolder(&settings.source,
                             {report::Event::kInvalidSource, report::Event::kSourceNotRooted});
  if (status != 0 || settings.destination.empty()) return status;
  status = ResolveFolder(&settings.destination, {report::Event::kInvalidDestination,
                                                 report::Event::kDestinationNotRooted});
  if (status != 0) return status;
  // Units written into the source would be scanned by the next run, and the source is never
  // written to.
  platform::FileId source;
  platform::QueryPath(settings.source, nullptr, &source);
  if (platform::QueryPath(settings.destination, nullptr, &job->own.destinationId) !=
      platform::PathKind::kFolder) {
    job->own.destinationId = {};
  }
  if (settings.destination == settings.source ||
      platform::SameFile(source, job->own.destinationId)) {
    report::Tell(report::Event::kDestinationIsSource);
    return 1;
  }
  return 0;
}

int OpenPlanFile(Job* job) {
  const std::string& path = job->settings.planPath;
  if (path.empty()) return 0;
  // Started here, under no name, so that a name already taken is refused before the scan
  // starts, and so that the name appears only once the plan is whole.
  bool exists = false;
  platform::SystemError error = 0;
  if (platform::StartNewFile(path, &job->own.planFile, &exists, &error)) return 0;
  // The plan file of the run -r finishes is compared with this run's plan once it is made.
  if (exists && job->settings.resume &&
      platform::QueryPath(path, &error, &job->own.planFile.id) == platform::PathKind::kFile) {
    job->own.planFileKept = true;
    return 0;
  }
  if (exists) {
    report::Tell(report::Event::kPlanFileExists, path);
    return 1;
  }
  if (platform::IsOutOfMemory(error)) return RESULT_OUT_OF_MEMORY;
  report::TellFailure(report::Event::kPlanFileNotCreated, path, error);
  return 1;
}

void DiscardPlanFile(Job* job) {
  platform::DiscardNewFile(&job->own.planFile);
}
