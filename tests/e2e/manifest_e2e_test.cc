// Units that prove themselves (-m): SHA256SUMS and CATALOGUE.tsv on every unit, checked by GNU
// sha256sum and by the program's own check (-c), which names every file that is no longer as
// written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "fixtures.h"

namespace e2e {
namespace {

// Runs a shell command; its exit status.
int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The unit folders of a destination, in order.
std::vector<fs::path> UnitsOf(const std::string& dest) {
  std::vector<fs::path> units;
  for (const auto& entry : fs::directory_iterator(dest)) units.push_back(entry.path());
  std::sort(units.begin(), units.end());
  return units;
}

// The paths a checksum file lists, its escapes undone: what the test reads, not the program.
Files ListedPaths(const std::string& sums) {
  Files paths;
  std::istringstream lines(sums);
  for (std::string line; std::getline(lines, line);) {
    const bool escaped = line[0] == '\\';
    std::string path = line.substr(escaped ? 67 : 66);
    if (escaped) path = Unescaped(path);
    paths.push_back(path);
  }
  return paths;
}

// A file's contents, read without changing its last access.
std::string ReadLeavingAccess(const fs::path& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOATIME | O_CLOEXEC);
  std::string contents;
  char buffer[65536];
  for (ssize_t got; fd >= 0 && (got = read(fd, buffer, sizeof buffer)) > 0;) {
    contents.append(buffer, static_cast<std::size_t>(got));
  }
  if (fd >= 0) close(fd);
  return contents;
}

// What a folder holds, entry by entry (kind and mode, size, last write, last change and last
// access of files, contents), to show that a check changed nothing.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> snapshot;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    lstat(entry.path().c_str(), &st);
    std::ostringstream state;
    state << st.st_mode << ' ' << st.st_size << ' ' << st.st_mtim.tv_sec << '.'
          << st.st_mtim.tv_nsec << ' ' << st.st_ctim.tv_sec << '.' << st.st_ctim.tv_nsec;
    if (S_ISREG(st.st_mode)) {
      state << ' ' << st.st_atim.tv_sec << '.' << st.st_atim.tv_nsec << ' '
            << std::hash<std::string>()(ReadLeavingAccess(entry.path()));
    }
    snapshot[fs::relative(entry.path(), root).string()] = state.str();
  }
  return snapshot;
}

// Names that take escapes in a checksum file or a plan file, or many bytes, in several folders:
// a space, a tab, a line feed, a carriage return inside a name and at its end, a backslash, UTF-8.
const std::vector<std::string> kOddNames = {
    "plain.txt",
    "with space.jpg",
    "tab\there",
    "new\nline",
    "carriage\rreturn",
    "ends in return\r",
    "back\\slash",
    "Z\xc3\xbcrich/\xe6\x97\xa5\xe6\x9c\xac.txt",
    "deep/er/still.bin",
    "quo\"te and 'apostrophe'",
    "\xf0\x9f\x98\x80 emoji",
};

class ManifestTest : public RunTest {
 protected:
  void SetUp() override {
    int i = 0;
    for (const std::string& name : kOddNames) {
      WriteFile(Src(name), 3000 + 700 * static_cast<std::uint64_t>(i++));
      fs::last_write_time(Src(name), std::chrono::file_clock::from_sys(std::chrono::sys_seconds(
                                         std::chrono::seconds(1100000000 + i))));
    }
  }
  // The run that writes the units: -m, several units, and the plan listed.
  ToolRun WriteUnits(std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"-m", "-l", "-u=16000", src(), dest()};
    args.insert(args.end(), more.begin(), more.end());
    return RunQuorvel(args);
  }
  std::string Unit(int number) const {
    char name[16];
    std::snprintf(name, sizeof name, "/Unit %02d", number);
    return dest() + name;
  }
};

TEST_F(ManifestTest, EveryUnitChecksWithSha256sumAndWithItsOwnCheck) {
  const ToolRun run = WriteUnits();
  ASSERT_EQ(run.status, 0) << run.output;
  const std::vector<fs::path> units = UnitsOf(dest());
  ASSERT_GE(units.size(), 3u);
  // The listing's bytes are each unit's files and its manifest, to the byte.
  const std::regex listed("Unit (\\d+): [\\d,]+ files?, ([\\d,]+) bytes");
  std::map<int, std::uint64_t> planned;
  for (auto it = std::sregex_iterator(run.output.begin(), run.output.end(), listed);
       it != std::sregex_iterator(); ++it) {
    std::string bytes = (*it)[2];
    bytes.erase(std::remove(bytes.begin(), bytes.end(), ','), bytes.end());
    planned[std::stoi((*it)[1])] = std::stoull(bytes);
  }
  ASSERT_EQ(planned.size(), units.size());
  const std::string catalogue = ReadFile(units[0] / "CATALOGUE.tsv");
  Files everyListed;
  for (std::size_t u = 0; u < units.size(); ++u) {
    SCOPED_TRACE(units[u].string());
    const std::string quoted = "'" + units[u].string() + "'";
    EXPECT_EQ(Shell("cd " + quoted + " && sha256sum --strict --quiet -c SHA256SUMS"), 0);
    const ToolRun check = RunQuorvel({"-c", units[u].string()});
    EXPECT_EQ(check.status, 0) << check.output;
    const Files paths = ListedPaths(ReadFile(units[u] / "SHA256SUMS"));
    EXPECT_NE(check.output.find("Checked " + std::to_string(paths.size()) +
                                (paths.size() == 1 ? " file" : " files") +
                                " listed in SHA256SUMS: " + std::to_string(paths.size()) +
                                " as written\n"),
              std::string::npos)
        << check.output;
    // The manifest lists exactly the unit's files.
    Files held = ListFiles(units[u]);
    std::erase(held, "SHA256SUMS");
    std::erase(held, "CATALOGUE.tsv");
    Files sorted = paths;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, held);
    everyListed.insert(everyListed.end(), paths.begin(), paths.end());
    EXPECT_EQ(ReadFile(units[u] / "CATALOGUE.tsv"), catalogue);
    std::uint64_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(units[u])) {
      if (entry.is_regular_file()) bytes += entry.file_size();
    }
    EXPECT_EQ(bytes, planned[static_cast<int>(u) + 1]);
  }
  // Each file in exactly one manifest.
  Files expected;
  for (const std::string& name : kOddNames) expected.push_back(src().substr(1) + "/" + name);
  std::sort(expected.begin(), expected.end());
  std::sort(everyListed.begin(), everyListed.end());
  EXPECT_EQ(everyListed, expected);
  // The catalogue: its line that says what it is, and one record a file, in copy order.
  std::istringstream lines(catalogue);
  std::string header;
  std::getline(lines, header);
  EXPECT_TRUE(std::regex_match(
      header, std::regex("# Quorvel catalogue: 11 files in " + std::to_string(units.size()) +
                         " units from \".*\", written "
                         "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ; "
                         "a line a file: unit, size, path, modified "
                         "\\(UTC\\)")))
      << header;
  int records = 0;
  for (std::string record; std::getline(lines, record); ++records) {
    EXPECT_TRUE(std::regex_match(record, std::regex("\\d+\t\\d+\t[^\t]+\t2004-11-09T\\d\\d:\\d\\d:"
                                                    "\\d\\dZ")))
        << record;
  }
  EXPECT_EQ(records, 11);
  EXPECT_NE(catalogue.find("/back\\\\slash\t"), std::string::npos);
  EXPECT_NE(catalogue.find("/tab\\there\t"), std::string::npos);
  EXPECT_NE(catalogue.find("/ends in return\\r\t"), std::string::npos);
}

TEST_F(ManifestTest, TheCheckNamesWhatChangedAndWritesNothing) {
  ASSERT_EQ(WriteUnits({"-u=60000"}).status, 0);
  const std::string unit = Unit(1);
  const fs::path inside = fs::path(unit) / src().substr(1);
  const Files paths = ListedPaths(ReadFile(fs::path(unit) / "SHA256SUMS"));
  ASSERT_GE(paths.size(), 3u);
  // A byte flipped, a file removed, a folder where a file was, a file and a link added.
  const fs::path flipped = fs::path(unit) / paths[0];
  std::string bytes = ReadFile(flipped);
  bytes[bytes.size() / 2] ^= 1;
  fs::permissions(flipped, fs::perms::owner_write, fs::perm_options::add);
  std::ofstream(flipped, std::ios::binary | std::ios::trunc) << bytes;
  fs::remove(fs::path(unit) / paths[1]);
  fs::remove(fs::path(unit) / paths[2]);
  fs::create_directory(fs::path(unit) / paths[2]);
  WriteFile(inside / "added.txt", 10);
  fs::create_symlink("added.txt", inside / "added link");
  const auto before = Snapshot(dest());
  const ToolRun run = RunQuorvel({"-c", unit});
  const std::string n = std::to_string(paths.size());
  std::string expected = kBanner + "* Checking \"" + unit + "\" against its SHA256SUMS\n";
  for (std::size_t i = 1; i <= paths.size(); ++i) {
    expected += "Checking file " + std::to_string(i) + " of " + n + "\r";
    if (i == 1) expected += "\"" + unit + "/" + paths[0] + "\" has changed\n";
    if (i == 2) expected += "\"" + unit + "/" + paths[1] + "\" is missing\n";
    if (i == 3) expected += "\"" + unit + "/" + paths[2] + "\" is no longer a file\n";
  }
  expected += "\"" + (inside / "added link").string() + "\" is not listed in SHA256SUMS\n\"" +
              (inside / "added.txt").string() + "\" is not listed in SHA256SUMS\n" + "Checked " +
              n + " files listed in SHA256SUMS: " + std::to_string(paths.size() - 3) +
              " as written, 2 changed, 1 missing; 2 files " +
              "not listed\nQuorvel failed: Files differ from the manifest\n";
  EXPECT_EQ(run.output, expected);
  EXPECT_EQ(run.status, 10);
  EXPECT_EQ(Snapshot(dest()), before);
  // Found by sha256sum too.
  EXPECT_NE(Shell("cd '" + unit + "' && sha256sum --strict --quiet -c SHA256SUMS >/dev/null 2>&1"),
            0);
}

TEST_F(ManifestTest, TheCheckRefusesAManifestItCantUse) {
  ASSERT_EQ(WriteUnits().status, 0);
  const std::string unit = Unit(1);
  const fs::path sums = fs::path(unit) / "SHA256SUMS";
  const std::string good = ReadFile(sums);
  const std::string line = good.substr(0, good.find('\n') + 1);
  const std::string hex = line[0] == '\\' ? line.substr(1, 64) : line.substr(0, 64);
  const struct {
    const char* what;
    std::string sums;  // empty: none
    std::string said;
  } cases[] = {
      {"no manifest", "", "\"" + unit + "\" holds no SHA256SUMS to check it against\n"},
      {"a line of another format", good + "SHA256 (x) = " + hex + "\n",
       "\"" + sums.string() + "\", line " +
           std::to_string(std::count(good.begin(), good.end(), '\n') + 1) +
           ": not a line of sha256sum's format\n"},
      {"an empty line", line + "\n" + good,
       "\"" + sums.string() + "\", line 2: not a line of sha256sum's format\n"},
      {"a path out of the folder", hex + "  ../../etc/passwd\n",
       "\"" + sums.string() + "\", line 1: a path that leads out of the folder\n"},
      {"an absolute path", hex + "  /etc/passwd\n",
       "\"" + sums.string() + "\", line 1: a path that leads out of the folder\n"},
      {"a path listed twice", good + line,
       "\"" + sums.string() + "\", line " +
           std::to_string(std::count(good.begin(), good.end(), '\n') + 1) +
           ": a path listed twice\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(sums);
    if (!c.sums.empty()) std::ofstream(sums, std::ios::binary) << c.sums;
    const ToolRun run = RunQuorvel({"-c", unit});
    EXPECT_EQ(run.output, kBanner + "* Checking \"" + unit + "\" against its SHA256SUMS\n" +
                              c.said + "Quorvel failed: No manifest to check against\n");
    EXPECT_EQ(run.status, 12);
  }
  // Lines that went through a Windows editor end in a carriage return: they are read as lines.
  std::string crlf;
  for (const char c : good) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::ofstream(sums, std::ios::binary | std::ios::trunc) << crlf;
  EXPECT_EQ(RunQuorvel({"-c", unit}).status, 0);
  // A file that can't be read, even as root.
  std::ofstream(sums, std::ios::binary | std::ios::trunc) << good;
  const fs::path first = fs::path(unit) / ListedPaths(good)[0];
  fs::permissions(first, fs::perms::none);
  const ToolRun unreadable = RunQuorvel({"-c", unit}, {.withoutDacCapabilities = true});
  EXPECT_NE(unreadable.output.find("Couldn't read \"" + first.string() +
                                   "\"\n            (Permission denied)\n"),
            std::string::npos)
      << unreadable.output;
  EXPECT_NE(unreadable.output.find(" as written, 1 unreadable\nQuorvel failed: Couldn't check "
                                   "every file the manifest lists\n"),
            std::string::npos)
      << unreadable.output;
  EXPECT_EQ(unreadable.status, 11);
}

TEST_F(ManifestTest, TheCheckShowsItsProgressOnATerminal) {
  WriteFile(Src("large.bin"), 30 << 20);
  ASSERT_EQ(RunQuorvel({"-m", src(), dest()}).status, 0);
  const ToolRun run = RunQuorvel({"-c", Unit(1)}, {.terminal = true});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Checking file "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(" of 12 \xE2\x80\x94 "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(" of 31."), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Checked 12 files listed in SHA256SUMS: 12 as written\n"),
            std::string::npos);
}

TEST_F(ManifestTest, ChecksAFolderNamedWithTheSwitchOrAfterIt) {
  ASSERT_EQ(WriteUnits().status, 0);
  for (const auto& args :
       {std::vector<std::string>{"-c=" + Unit(2)}, std::vector<std::string>{"-C", Unit(2)},
        std::vector<std::string>{Unit(2), "-c"}}) {
    const ToolRun run = RunQuorvel(args);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("* Checking \"" + Unit(2) + "\" against its SHA256SUMS\n"),
              std::string::npos);
  }
  const ToolRun missing = RunQuorvel({"-c", temp_.str() + "/missing"});
  EXPECT_EQ(missing.output, kBanner + "Source folder \"" + temp_.str() +
                                "/missing\" does not exist\n" +
                                "Quorvel failed: Bad source folder\n");
  EXPECT_EQ(missing.status, 2);
}

TEST_F(ManifestTest, AUnitWithoutItsManifestIsNotAddedToAndAPlanWithoutItIsAnother) {
  // Units written with -m are not those of the same command without it, and the other way.
  ASSERT_EQ(WriteUnits().status, 0);
  const ToolRun without = RunQuorvel({"-r", "-u=16000", src(), dest()});
  EXPECT_NE(without.output.find("\"" + Unit(1) + "/SHA256SUMS\" is not part of this plan\n"),
            std::string::npos)
      << without.output;
  EXPECT_EQ(without.status, 9);
  // A SHA256SUMS that is not the one this run writes is a conflict of -r -m, named.
  std::ofstream(fs::path(Unit(1)) / "SHA256SUMS", std::ios::app) << "\n";
  const ToolRun resumed = WriteUnits({"-r"});
  EXPECT_NE(resumed.output.find("\"" + Unit(1) +
                                "/SHA256SUMS\" is not the manifest of this plan's unit\n"
                                "Quorvel failed: A unit is not as the plan says\n"),
            std::string::npos)
      << resumed.output;
  EXPECT_EQ(resumed.status, 9);
}

TEST_F(RunTest, AFileOfSeveralNamesIsListedByEachNameWithItsOneDigest) {
  WriteFile(Src("a/first.bin"), 5000);
  fs::create_directories(Src("b"));
  fs::create_hard_link(Src("a/first.bin"), Src("b/second.bin"));
  WriteFile(Src("other.bin"), 3000);
  const ToolRun run = RunQuorvel({"-m", "-v", src(), dest()});
  ASSERT_EQ(run.status, 0) << run.output;
  const fs::path unit = fs::path(dest()) / "Unit 01";
  EXPECT_TRUE(fs::equivalent(dest() + "/" + InUnit("Unit 01", "a/first.bin"),
                             dest() + "/" + InUnit("Unit 01", "b/second.bin")));
  const std::string sums = ReadFile(unit / "SHA256SUMS");
  const std::string base = src().substr(1);
  const std::size_t first = sums.find("  " + base + "/a/first.bin\n");
  const std::size_t second = sums.find("  " + base + "/b/second.bin\n");
  ASSERT_NE(first, std::string::npos) << sums;
  ASSERT_NE(second, std::string::npos) << sums;
  EXPECT_EQ(sums.substr(first - 64, 64), sums.substr(second - 64, 64));
  EXPECT_EQ(Shell("cd '" + unit.string() + "' && sha256sum --strict --quiet -c SHA256SUMS"), 0);
  EXPECT_EQ(RunQuorvel({"-c", unit.string()}).status, 0);
  // A manifest lost after the copies is written again by -r -m from the copies it keeps, the
  // link's line from the copy it is a link of.
  fs::remove(unit / "SHA256SUMS");
  const ToolRun resumed = RunQuorvel({"-r", "-m", "-v", src(), dest()});
  EXPECT_EQ(resumed.status, 0) << resumed.output;
  EXPECT_EQ(ReadFile(unit / "SHA256SUMS"), sums);
}

}  // namespace
}  // namespace e2e
