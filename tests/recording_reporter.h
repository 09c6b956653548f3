// A reporter that keeps what the stages told instead of printing it, for tests that check what
// was reported rather than how it reads.
#pragma once

#include <string>
#include <vector>

#include "report/report.h"

namespace testing_report {

struct Recorded {
  report::Event event;
  std::string path;
  std::string other;
  std::array<std::int64_t, 6> numbers;
  bool withReason;
  platform::SystemError error;
};

// Takes the place of the reporter in use for as long as it lives.
class RecordingReporter final : public report::Reporter {
 public:
  RecordingReporter() : previous_(report::Use(this)) {}
  ~RecordingReporter() override { report::Use(previous_); }
  RecordingReporter(const RecordingReporter&) = delete;
  RecordingReporter& operator=(const RecordingReporter&) = delete;

  void Tell(const report::Report& told) override {
    recorded.push_back({told.event, std::string(told.path), std::string(told.other), told.numbers,
                        told.withReason, told.error});
  }
  void Refresh() override {}
  void EndProgressLine() override {}
  void Follow(const report::Meter*) override {}

  // The events told, in order.
  std::vector<report::Event> Events() const {
    std::vector<report::Event> events;
    for (const Recorded& r : recorded) events.push_back(r.event);
    return events;
  }

  std::vector<Recorded> recorded;

 private:
  report::Reporter* previous_;
};

}  // namespace testing_report
