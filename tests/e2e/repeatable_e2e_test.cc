// The scan lists folders and the copy writes files on several threads at once; whatever their
// timing, a run must print the same lines and leave the same units every time.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "fixtures.h"

namespace e2e {
namespace {

constexpr int kRuns = 6;

// Every file below `root` with its size, so that a copy cut short shows too.
std::vector<std::string> FilesAndSizes(const fs::path& root) {
  std::vector<std::string> found;
  if (!fs::exists(root)) return found;
  for (const std::string& file : ListFiles(root)) {
    found.push_back(file + " " + std::to_string(fs::file_size(root / file)));
  }
  return found;
}

class RepeatTest : public RunTest {
 protected:
  // 10,000 files of a few sizes in 250 folders, three levels deep.
  void SetUp() override {
    for (int top = 0; top < 10; ++top) {
      for (int mid = 0; mid < 5; ++mid) {
        for (int low = 0; low < 5; ++low) {
          const fs::path folder = Src("t" + std::to_string(top)) / ("m" + std::to_string(mid)) /
                                  ("l" + std::to_string(low));
          for (int file = 0; file < 40; ++file) {
            WriteFile(folder / ("f" + std::to_string(file)),
                      static_cast<std::uint64_t>(100 + 37 * ((top + file) % 50)));
          }
        }
      }
    }
  }

  // Runs the same command again and again, under `options`, and expects each run to print and
  // leave what the first did.
  void ExpectSameEveryTime(const std::vector<std::string>& args, const RunOptions& options,
                           int status) {
    std::string firstOutput;
    std::vector<std::string> firstUnits;
    for (int run = 0; run < kRuns; ++run) {
      SCOPED_TRACE("run " + std::to_string(run + 1));
      fs::remove_all(dest());
      const ToolRun result = RunQuorvel(args, options);
      EXPECT_EQ(result.status, status);
      const std::vector<std::string> units = FilesAndSizes(dest());
      if (run == 0) {
        firstOutput = result.output;
        firstUnits = units;
        continue;
      }
      EXPECT_EQ(result.output, firstOutput);
      EXPECT_EQ(units, firstUnits);
    }
    fs::remove_all(dest());
  }
};

TEST_F(RepeatTest, ScanAndCopyGiveTheSameOutputAndUnitsEveryTime) {
  const std::vector<std::string> args = {"-l", "-u=1000000", src(), dest()};
  for (const bool oneCore : {false, true}) {
    SCOPED_TRACE(oneCore ? "on one processor" : "on every processor");
    ExpectSameEveryTime(args, {.oneCore = oneCore}, 0);
  }
}

TEST_F(RepeatTest, AFailureInTheMiddleEndsTheRunTheSameWayEveryTime) {
  // Found while the listers are ahead of the scan, and while the workers copy the files after.
  const struct {
    const char* locked;
    int status;
  } cases[] = {{"t4/m2/l3", 4}, {"t6/m1/l2/f17", 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locked);
    fs::permissions(Src(c.locked), fs::perms::none);
    for (const bool oneCore : {false, true}) {
      SCOPED_TRACE(oneCore ? "on one processor" : "on every processor");
      ExpectSameEveryTime({"-u=1000000", src(), dest()},
                          {.withoutDacCapabilities = true, .oneCore = oneCore}, c.status);
    }
    fs::permissions(Src(c.locked), fs::perms::owner_all);
  }
}

}  // namespace
}  // namespace e2e
