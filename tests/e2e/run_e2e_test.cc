// Whole runs: scan, plan, copy and report, checked in the output, the exit status and the
// destination tree.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "fixtures.h"

namespace e2e {
namespace {

// The fixture's a.txt and sub/b.txt are 6,000 bytes each, as the scan-only test below shows.
// Sequentially, a.txt fills unit 1, and 6,000 + 6,000 = 12,000 will not fit in 10,000, so
// sub/b.txt opens unit 2 and sub/c.txt follows it there. Progress lines end in \r so each
// overwrites the last, and the padding after "files" is part of the expected output.
TEST_F(SmallTreeTest, CopiesEachFileIntoItsUnit) {
  const ToolRun run = RunQuorvel({src(), dest(), "-u=10000"});
  EXPECT_EQ(run.output, kBanner + "* Creating units in \"" + dest() + "\"\n" + "* Scanning \"" +
                            src() + "\"\n" +
                            "* Sequentially distributing to units of 10,000 bytes\n"
                            "* Source folder will be redistributed to 2 units\n"
                            "* Making folders and copying files for unit 1\n"
                            "Copying to unit 1, file 1 of 3\r"
                            "* Making folders and copying files for unit 2\n"
                            "Copying to unit 2, file 2 of 3\r"
                            "Copying to unit 2, file 3 of 3\r"
                            "* Successfully redistributed files              \n" +
                            Summary(3, 1, 2, "10,000"));
  EXPECT_EQ(run.status, 0);
  const Files expected = {InUnit("Unit 01", "a.txt"), InUnit("Unit 02", "sub/b.txt"),
                          InUnit("Unit 02", "sub/c.txt")};
  ASSERT_EQ(ListFiles(dest()), expected);
  // Only a.txt starts with 'a', so it alone is looked for in Unit 01; both files under sub are in
  // Unit 02.
  for (const std::string relative : {"a.txt", "sub/b.txt", "sub/c.txt"}) {
    const fs::path copy = fs::path(dest()) / (relative[0] == 'a' ? InUnit("Unit 01", relative)
                                                                 : InUnit("Unit 02", relative));
    EXPECT_EQ(ReadFile(copy), ReadFile(Src(relative))) << relative;
    // Besides the contents, a copy must carry its source's permission bits and modification time.
    EXPECT_EQ(fs::status(copy).permissions(), fs::status(Src(relative)).permissions());
    EXPECT_EQ(fs::last_write_time(copy), fs::last_write_time(Src(relative)));
  }
}

// Each file gets its own mode. Here 0666 would lose group and other write to a umask of 022 if it
// were only set at creation, and 04755 carries the set-user-ID bit.
TEST_F(RunTest, KeepsEveryModeWhateverTheUmask) {
  // Some modes survive the umask at creation, the others are set after the contents.
  // A file its owner may not read is readable only by root.
  std::vector<fs::perms> modes = {fs::perms(0751), fs::perms(0666), fs::perms(0604),
                                  fs::perms(04755), fs::perms(0400)};
  // Root reads a mode-0 file regardless of its bits, so the case is only added when running as
  // root.
  if (geteuid() == 0) {
    modes.push_back(fs::perms(0));
  } else {
    SkipPart("a file of mode 0", "only root can read it");
  }
  for (std::size_t i = 0; i < modes.size(); ++i) {
    WriteFile(Src("f" + std::to_string(i)), 10);
    fs::permissions(Src("f" + std::to_string(i)), modes[i]);
  }
  // The umask is set only around the run and restored at once, so no later test inherits 022.
  const mode_t previous = umask(022);
  const ToolRun run = RunQuorvel({src(), dest()});
  umask(previous);
  ASSERT_EQ(run.status, 0) << run.output;
  for (std::size_t i = 0; i < modes.size(); ++i) {
    const fs::path copy = fs::path(dest()) / InUnit("Unit 01", "f" + std::to_string(i));
    EXPECT_EQ(fs::status(copy).permissions(), modes[i]) << i;
  }
}

// Best fit puts sub/c.txt beside a.txt in unit 1, which still has room, where sequential
// distribution had moved on to unit 2 after sub/b.txt.
TEST_F(SmallTreeTest, BestFitFillsTheLowestUnitWithRoom) {
  const ToolRun run = RunQuorvel({"-b", src(), dest(), "-u=10000"});
  EXPECT_NE(run.output.find("* Best fit distributing to units of 10,000 bytes\n"),
            std::string::npos);
  EXPECT_EQ(run.status, 0);
  const Files expected = {InUnit("Unit 01", "a.txt"), InUnit("Unit 01", "sub/c.txt"),
                          InUnit("Unit 02", "sub/b.txt")};
  EXPECT_EQ(ListFiles(dest()), expected);
}

TEST_F(SmallTreeTest, ScanOnlyCreatesNothing) {
  // -u=4kb is read as 4,096 bytes, and with no destination the run only scans. Both 6,000-byte
  // files are reported, -i leaves them out, and sub/c.txt alone fills the single unit.
  const ToolRun run = RunQuorvel({"-u=4kb", "-i", src()});
  EXPECT_EQ(run.output, kBanner + "* Scan only - not creating units\n" + "* Scanning \"" + src() +
                            "\"\n" + "File larger than unit: \"" + src() +
                            "/a.txt\" (6,000 bytes)\n" + "File larger than unit: \"" + src() +
                            "/sub/b.txt\" (6,000 bytes)\n" +
                            "* Sequentially distributing to units of 4,096 bytes\n"
                            "* Source folder will be redistributed to 1 units\n" +
                            Summary(3, 1, 1, "4,096") +
                            "Ignored 2 files which were larger than the unit size\n");
  EXPECT_EQ(run.status, 0);
  // A scan-only run must not create the destination.
  EXPECT_FALSE(fs::exists(dest()));
}

// The first run fills Unit 01 and Unit 02. Overwriting a copy and adding a source file then makes
// the second run refuse each non-empty unit, and exit 9, rather than add to either.
TEST_F(SmallTreeTest, NeverAddsToAUnitOrLeavesAPartialCopy) {
  ASSERT_EQ(RunQuorvel({src(), dest(), "-u=10000"}).status, 0);
  const fs::path first = fs::path(dest()) / InUnit("Unit 01", "a.txt");
  WriteFile(first, 10);
  // A file added to the source since: the second run would have put it into a finished unit.
  WriteFile(Src("new.txt"), 10);
  const ToolRun again = RunQuorvel({src(), dest(), "-u=10000"});
  EXPECT_EQ(again.output.substr(again.output.find("* Source")),
            "* Source folder will be redistributed to 2 units\n\"" + dest() +
                "/Unit 01\" is not empty: a unit is never added to\n\"" + dest() +
                "/Unit 02\" is not empty: a unit is never added to\n"
                "Quorvel failed: A unit folder already holds something\n");
  EXPECT_EQ(again.status, 9);
  // The 10-byte overwrite survives and no fourth file appears, so the refusal happened before any
  // copy.
  EXPECT_EQ(fs::file_size(first), 10u);
  EXPECT_EQ(ListFiles(dest()).size(), 3u);

  // A copy that breaks off half-way (the file size limit) leaves nothing under the name.
  TempDir other;
  // The 4,000-byte file size limit stops the 6,000-byte a.txt part-way with "File too large". The
  // empty listing shows that neither a truncated copy nor a leftover temporary remains.
  const ToolRun cut =
      RunQuorvel({src(), other.str() + "/units", "-u=10000"}, {.fileSizeLimit = 4000});
  EXPECT_NE(cut.output.find("\nFailed to copy \"" + src() + "/a.txt\""), std::string::npos);
  EXPECT_NE(cut.output.find("\n            (File too large)\nQuorvel failed"), std::string::npos);
  EXPECT_EQ(cut.status, 9);
  EXPECT_EQ(ListFiles(other.path()), Files{});
}

// Each case must fail with status 2 and the same final line. A path below a regular file is
// reported as missing, not as "not a folder".
TEST_F(RunTest, ReportsWhatIsWrongWithTheSource) {
  WriteFile(temp_.path() / "plain.txt", 5);
  fs::create_directories(temp_.path() / "shut/inside");
  fs::permissions(temp_.path() / "shut", fs::perms::none);
  const std::string plain = temp_.str() + "/plain.txt";
  const struct {
    std::string source;
    std::string message;
    bool unprivileged;
  } cases[] = {
      {src(), "Source folder \"" + src() + "\" does not exist\n", false},
      {plain + "/below", "Source folder \"" + plain + "/below\" does not exist\n", false},
      {plain, "Source folder \"" + plain + "\" is not a folder\n", false},
      {temp_.str() + "/shut/inside",
       "Couldn't read source folder \"" + temp_.str() + "/shut/inside\"\n" +
           "            (Permission denied)\n",
       true},
  };
  for (const auto& c : cases) {
    // The unreadable folder runs unprivileged, since root would be allowed to read it.
    const ToolRun run = RunQuorvel({c.source}, {.unprivileged = c.unprivileged});
    EXPECT_EQ(run.output, kBanner + c.message + "Quorvel failed: Bad source folder\n");
    EXPECT_EQ(run.status, 2);
  }
}

// An empty source still plans one unit but writes nothing, so the destination is never made. The
// default unit size is 700 × 1,048,576 = 734,003,200 bytes.
TEST_F(RunTest, EmptySourceNeedsOneUnitAndCreatesNothing) {
  fs::create_directories(Src());
  const ToolRun run = RunQuorvel({src(), dest()});
  EXPECT_EQ(run.output, kBanner + "* Creating units in \"" + dest() + "\"\n" + "* Scanning \"" +
                            src() + "\"\n" +
                            "* Sequentially distributing to units of 734,003,200 bytes\n"
                            "* Source folder will be redistributed to 1 units\n"
                            "* Making folders and copying files for unit 1\n"
                            "* Successfully redistributed files              \n" +
                            Summary(0, 0, 1, "734,003,200"));
  EXPECT_EQ(run.status, 0);
  EXPECT_FALSE(fs::exists(dest()));
}

TEST_F(RunTest, TooLargeFilesFailTheRunUnlessIgnored) {
  // Names run from big10 to big21, all of two digits, so their sorted order is also the order of
  // i. Sparse files give them size without using disk.
  for (int i = 0; i < 12; ++i) WriteSparseFile(Src("big" + std::to_string(i + 10)), 5000);
  WriteFile(Src("small"), 10);
  std::string nineLines;
  std::string listed;
  for (int i = 0; i < 12; ++i) {
    listed += "File larger than unit: \"" + src() + "/big" + std::to_string(i + 10) +
              "\" (5,000 bytes)\n";
    // At i == 8 the first nine lines are saved, the most a failing run prints before "... and 3
    // more".
    if (i == 8) nineLines = listed;
  }
  // Without -i, too-large files fail the run with status 6 before any distribution.
  ToolRun run = RunQuorvel({"-u=4096", src()});
  EXPECT_EQ(run.output, kBanner + "* Scan only - not creating units\n* Scanning \"" + src() +
                            "\"\n" + nineLines + "... and 3 more\n" +
                            "Quorvel failed: File larger than the "
                            "destination unit size\n");
  EXPECT_EQ(run.status, 6);

  // With -i every ignored file is listed in full, none is copied, and the summary still counts all
  // 13 files.
  run = RunQuorvel({"-u=4096", "-i", src(), dest()});
  EXPECT_NE(run.output.find(listed + "* Sequentially"), std::string::npos);
  EXPECT_NE(run.output.find(Summary(13, 0, 1, "4,096") +
                            "Ignored 12 files which were larger than the unit size\n"),
            std::string::npos);
  EXPECT_NE(run.output.find("Copying to unit 1, file 1 of 13\r* Successfully"), std::string::npos);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ListFiles(dest()), Files{InUnit("Unit 01", "small")});

  fs::remove_all(dest());
  for (int i = 1; i < 12; ++i) fs::remove(Src("big" + std::to_string(i + 10)));
  // One and then zero ignored files check the singular and plural wording of the final line.
  run = RunQuorvel({"-u=4096", "-i", src()});
  EXPECT_NE(run.output.find("Ignored 1 file which was larger than the unit size\n"),
            std::string::npos);
  fs::remove(Src("big10"));
  run = RunQuorvel({"-u=4096", "-i", src()});
  EXPECT_NE(run.output.find("Ignored 0 files which were larger than the unit size\n"),
            std::string::npos);
}

TEST_F(RunTest, CatalogsSizesAboveFourGigabytes) {
  // 4,400,000,000 is above 4,294,967,295, the largest unsigned 32-bit value, so sizes must be held
  // in 64 bits. "cd" rejects the file with status 6; "dvd" (4,300 × 1,048,576 = 4,508,876,800)
  // takes it.
  WriteSparseFile(Src("disc.iso"), 4400000000);
  ToolRun run = RunQuorvel({"-u=cd", src()});
  EXPECT_NE(
      run.output.find("File larger than unit: \"" + src() + "/disc.iso\" (4,400,000,000 bytes)\n"),
      std::string::npos);
  EXPECT_EQ(run.status, 6);
  run = RunQuorvel({"-u=dvd", src()});
  EXPECT_NE(run.output.find(Summary(1, 0, 1, "4,508,876,800")), std::string::npos);
  EXPECT_EQ(run.status, 0);
}

TEST_F(RunTest, FillsFiveHundredUnitsAndNoMore) {
  // 500 files of exactly one unit's size give one file per unit, spread over seven folders d0 to
  // d6.
  for (int i = 0; i < 500; ++i)
    WriteFile(Src("d" + std::to_string(i % 7) + "/f" + std::to_string(i)), 4096);
  ToolRun run = RunQuorvel({"-u=4096", src(), dest()});
  EXPECT_NE(run.output.find("Copying to unit 500, file 500 of 500\r"), std::string::npos);
  EXPECT_NE(run.output.find(Summary(500, 7, 500, "4,096")), std::string::npos);
  EXPECT_EQ(run.status, 0);
  const Files copied = ListFiles(dest());
  ASSERT_EQ(copied.size(), 500u);
  // Unit names are padded to two digits ("Unit 01", "Unit 99") and grow past that ("Unit 100",
  // "Unit 500").
  for (const char* unit : {"Unit 01", "Unit 99", "Unit 100", "Unit 500"}) {
    EXPECT_TRUE(fs::is_directory(fs::path(dest()) / unit)) << unit;
  }

  // A 501st file needs unit 501, which fails planning with status 7, even in a scan-only run.
  WriteFile(Src("last"), 1);
  run = RunQuorvel({"-u=4096", src()});
  EXPECT_EQ(run.output.substr(run.output.find("* Seq")),
            "* Sequentially distributing to units of 4,096 bytes\nThe plan needs more than 500 "
            "units\nQuorvel failed: Out of units\n");
  EXPECT_EQ(run.status, 7);
}

// Sizes are rounded up to whole clusters of -t. 9,000 bytes take 3 × 4,096 = 12,288 > 10,000.
// 4,699,999,000 bytes take 2,294,922 clusters of 2,048, which is 4,700,000,256, 256 bytes over.
// With 1 GB clusters even the 1-byte file is too large.
TEST_F(RunTest, CountsWholeClustersWhenCheckingSizes) {
  // 9,000 bytes fit 10,000, but not as three clusters of 4,096; and a file that fills a
  // 4.7 GB disc but for one cluster's slack is too large once rounded.
  WriteFile(Src("small/a"), 9000);
  WriteFile(Src("small/b"), 0);
  WriteFile(Src("small/c"), 1);
  WriteSparseFile(Src("large/disc.img"), 4699999000);
  const struct {
    std::vector<std::string> args;
    std::string tooLarge;
  } cases[] = {
      {{"-u=10000", "-t=4kb", Src("small").string()},
       "\"" + Src("small/a").string() + "\" (9,000 bytes)"},
      {{"-u=4700000000", "-t=2kb", Src("large").string()},
       "\"" + Src("large/disc.img").string() + "\" (4,699,999,000 bytes)"},
      {{"-u=10000", "-t=1gb", Src("small").string()},
       "\"" + Src("small/c").string() + "\" (1 bytes)"},
  };
  for (const auto& c : cases) {
    const ToolRun run = RunQuorvel(c.args);
    // The expected line is followed directly by the failure, so it is the last one reported. In
    // the third case the 0-byte small/b is therefore not too large: an empty file takes no
    // cluster.
    EXPECT_NE(run.output.find("File larger than unit: " + c.tooLarge + "\nQuorvel failed"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.status, 6);
  }
  // Left out, the rest go into the first unit: none is left empty.
  const ToolRun run = RunQuorvel({"-u=10000", "-t=4kb", "-i", Src("small").string(), dest()});
  EXPECT_NE(run.output.find("* Source folder will be redistributed to 1 units\n"),
            std::string::npos);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ListFiles(dest()), (Files{InUnit("Unit 01", "small/b"), InUnit("Unit 01", "small/c")}));
}

TEST_F(RunTest, FollowsLinksAndSkipsWhatIsNoRegularFile) {
  WriteFile(Src("data/file"), 100);
  // Links to files and folders are followed and copied as what they point to. data/loop points
  // back at the source, so it and its path through link-to-data are folder loops.
  fs::create_symlink(Src("data/file"), Src("data/link-to-file"));
  fs::create_directory_symlink(Src("data"), Src("link-to-data"));
  fs::create_directory_symlink(Src(), Src("data/loop"));
  fs::create_symlink(Src("nowhere"), Src("dangling"));
  // A link to itself, one through a regular file, a dangling one and one whose target name is 300
  // characters long all fail to resolve, and each is skipped as not a regular file.
  fs::create_symlink("self", Src("self"));
  fs::create_symlink(Src("data/file/x"), Src("through-file"));
  fs::create_symlink(std::string(300, 'x'), Src("too-long"));
  ASSERT_EQ(mkfifo(Src("fifo").c_str(), 0644), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = Src("socket").string();
  // The path must fit sun_path. The address was zero-filled, so copying without the terminator
  // still leaves a NUL after it.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  const ToolRun run = RunQuorvel({src(), dest()});
  // The socket stays bound until the run ends, so the scan meets it as a socket.
  close(sock);
  const std::string s = src();
  // Skipped entries are expected in sorted path order, before the distribution starts.
  EXPECT_EQ(run.output.substr(0, run.output.find("* Sequentially")),
            kBanner + "* Creating units in \"" + dest() + "\"\n* Scanning \"" + s + "\"\n" +
                "Skipping \"" + s + "/dangling\" (not a regular file)\n" + "Skipping \"" + s +
                "/data/loop\" (folder loop)\n" + "Skipping \"" + s +
                "/fifo\" (not a regular file)\n" + "Skipping \"" + s +
                "/link-to-data/loop\" (folder loop)\n" + "Skipping \"" + s +
                "/self\" (not a regular file)\n" + "Skipping \"" + s +
                "/socket\" (not a regular file)\n" + "Skipping \"" + s +
                "/through-file\" (not a regular file)\n" + "Skipping \"" + s +
                "/too-long\" (not a regular file)\n");
  // The four copies are the file and its link, each reached both through data and through
  // link-to-data.
  EXPECT_NE(run.output.find(Summary(4, 2, 1, "734,003,200")), std::string::npos);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ListFiles(dest()),
            (Files{InUnit("Unit 01", "data/file"), InUnit("Unit 01", "data/link-to-file"),
                   InUnit("Unit 01", "link-to-data/file"),
                   InUnit("Unit 01", "link-to-data/link-to-file")}));
}

TEST_F(RunTest, FailsTheScanOnALinkIntoWhatItMayNotRead) {
  WriteFile(Src("file"), 10);
  WriteFile(temp_.path() / "shut/secret", 10);
  fs::permissions(temp_.path() / "shut", fs::perms::none);
  fs::create_symlink(temp_.path() / "shut/secret", Src("into-shut"));
  // Unprivileged, the followed link cannot be read through the mode-0 folder, and this fails the
  // whole scan with status 4 instead of skipping the entry.
  const ToolRun run = RunQuorvel({src()}, {.unprivileged = true});
  EXPECT_EQ(run.output, kBanner + "* Scan only - not creating units\n* Scanning \"" + src() +
                            "\"\nCouldn't read \"" + src() + "/into-shut\"\n" +
                            "            (Permission denied)\n" +
                            "Quorvel failed: Error scanning source folder tree\n");
  EXPECT_EQ(run.status, 4);
}

TEST_F(RunTest, NeverCataloguesItsOwnOutput) {
  WriteFile(Src("a"), 10);
  WriteFile(Src("b"), 10);
  fs::create_directories(Src("units"));
  fs::create_directory_symlink(Src("units"), Src("link-to-units"));
  // The destination inside the source is skipped both by its own path and through a link to it, so
  // no unit is ever catalogued.
  const std::string skipped = "Skipping \"" + src() +
                              "/link-to-units\" (the destination folder)\n" + "Skipping \"" +
                              src() + "/units\" (the destination folder)\n";
  ToolRun run = RunQuorvel({src(), Src("units").string()});
  EXPECT_NE(run.output.find(skipped + "* Sequentially"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(Summary(2, 0, 1, "734,003,200")), std::string::npos);
  EXPECT_EQ(run.status, 0);
  // Run again, with another file: the units are not scanned, nor added to.
  WriteFile(Src("c"), 10);
  run = RunQuorvel({src(), Src("units").string()});
  EXPECT_NE(run.output.find(skipped), std::string::npos) << run.output;
  // The second plan places the new file in Unit 01, which already holds copies, so the run fails
  // with status 9 and the units keep only a and b.
  EXPECT_EQ(run.status, 9);
  EXPECT_EQ(ListFiles(Src("units")), (Files{InUnit("Unit 01", "a"), InUnit("Unit 01", "b")}));

  // The source itself, however it is spelled, is no destination.
  fs::create_directory_symlink(Src(), temp_.path() / "same");
  // The plain path, a spelling with "/./" and a link to the source are all recognised as the
  // source, and the run stops with status 1.
  for (const std::string& destination : {src(), src() + "/./", temp_.str() + "/same"}) {
    run = RunQuorvel({src(), destination});
    EXPECT_EQ(run.output, kBanner + "The destination folder can't be the source folder.\n");
    EXPECT_EQ(run.status, 1);
  }

  // A plan file written inside the source is not part of the plan.
  fs::remove_all(Src("units"));
  fs::remove(Src("link-to-units"));
  run = RunQuorvel({"-l=" + src() + "/plan.tsv", src()});
  // Three files are counted, a, b and c: the plan file written into the source is left out.
  EXPECT_NE(run.output.find(Summary(3, 0, 1, "734,003,200")), std::string::npos) << run.output;
  EXPECT_EQ(run.status, 0);
  fs::remove(Src("plan.tsv"));
  // Where it is written under a hidden name (no /proc), that name is passed over, said by the
  // plan's own name.
  if (!WithoutProcUnavailable().empty()) {
    SkipPart("a plan file under a hidden name", WithoutProcUnavailable());
    return;
  }
  // Without /proc the plan file is written under a hidden name, and the scan reports the entry
  // under the plan's own name.
  run = RunQuorvel({"-l=" + src() + "/plan.tsv", src()}, {.withoutProc = true});
  EXPECT_NE(run.output.find("Skipping \"" + src() + "/plan.tsv\" (the plan file)\n"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find(Summary(3, 0, 1, "734,003,200")), std::string::npos);
  EXPECT_EQ(run.status, 0);
}

TEST_F(RunTest, FailsTheScanOnAFolderItCannotList) {
  WriteFile(Src("a/file"), 10);
  WriteFile(Src("b/locked/file"), 10);
  WriteFile(Src("c/file"), 10);
  fs::permissions(Src("b/locked"), fs::perms::none);
  // One folder that cannot be listed fails the scan with status 4 before anything is created. That
  // is why neither a/file nor c/file is copied and no destination exists.
  const ToolRun run = RunQuorvel({src(), dest()}, {.unprivileged = true});
  EXPECT_EQ(run.output, kBanner + "* Creating units in \"" + dest() + "\"\n* Scanning \"" + src() +
                            "\"\n" + "Couldn't list folder \"" + src() + "/b/locked\"\n" +
                            "            (Permission denied)\n" +
                            "Quorvel failed: Error scanning source folder tree\n");
  EXPECT_EQ(run.status, 4);
  EXPECT_FALSE(fs::exists(dest()));
}

TEST_F(RunTest, RunningOutOfMemoryEndsTheRunCleanly) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer reserves more address space than the limit allows";
  // 20,000 long names need far more than 12 MB to catalogue; the program itself needs less.
  fs::create_directories(Src());
  const std::string longName(240, 'x');
  for (int i = 0; i < 20000; ++i) std::ofstream(Src(std::to_string(i) + longName));
  // 12u << 20 is 12,582,912 bytes. The run must end with "Out of memory" and status 5, and the
  // unlimited rerun shows that the tree itself scans without error.
  const ToolRun run = RunQuorvel({src()}, {.memoryLimit = 12u << 20});
  EXPECT_EQ(run.output, kBanner + "* Scan only - not creating units\n* Scanning \"" + src() +
                            "\"\nQuorvel failed: Out of memory\n");
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(RunQuorvel({src()}).status, 0);
}

TEST_F(RunTest, ReportsTheFolderItCannotCreate) {
  WriteFile(Src("file"), 10);
  fs::create_directories(dest());
  // Mode 0555 lets an unprivileged run list the destination but not create Unit 01 in it. That
  // failure comes after the scan and is reported as a copy failure, status 9.
  fs::permissions(dest(), fs::perms(0555));
  const ToolRun run = RunQuorvel({src(), dest()}, {.unprivileged = true});
  EXPECT_EQ(run.output.substr(run.output.find("* Making")),
            "* Making folders and copying files for unit 1\n"
            "Couldn't create folder \"" +
                dest() + "/Unit 01\"\n" + "            (Permission denied)\n" +
                "Quorvel failed: Couldn't copy file\n");
  EXPECT_EQ(run.status, 9);
}

}  // namespace
}  // namespace e2e
