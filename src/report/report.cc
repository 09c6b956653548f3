#include "report/report.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace report {
namespace {

Reporter* g_reporter = nullptr;  // set before the first thread starts; null: the console
std::atomic<bool> g_metadataLossSaid{false};
// Held while a reporter speaks: the run's own thread speaks, and a signal's thread may say, once,
// that the run ends.
std::mutex g_speaking;

Reporter& Current() {
  return g_reporter != nullptr ? *g_reporter : Console();
}

}  // namespace

Reporter* Use(Reporter* reporter) {
  Reporter* previous = g_reporter;
  g_reporter = reporter;
  g_metadataLossSaid = false;
  return previous;
}

void Tell(const Report& report) {
  const std::lock_guard<std::mutex> lock(g_speaking);
  Current().Tell(report);
}

void Tell(Event event) {
  Report report;
  report.event = event;
  Tell(report);
}

void Tell(Event event, std::string_view path) {
  Report report;
  report.event = event;
  report.path = path;
  Tell(report);
}

void Tell(Event event, std::string_view path, std::string_view other) {
  Report report;
  report.event = event;
  report.path = path;
  report.other = other;
  Tell(report);
}

void TellFailure(Event event, std::string_view path, platform::SystemError error) {
  Report report;
  report.event = event;
  report.path = path;
  report.withReason = true;
  report.error = error;
  Tell(report);
}

void TellCounts(Event event, std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d,
                std::int64_t e, std::int64_t f) {
  Report report;
  report.event = event;
  report.numbers = {a, b, c, d, e, f};
  Tell(report);
}

void TellPathCount(Event event, std::string_view path, std::int64_t count) {
  Report report;
  report.event = event;
  report.path = path;
  report.numbers[0] = count;
  Tell(report);
}

void MetadataLost(std::string_view path, platform::SystemError error) {
  if (g_metadataLossSaid.exchange(true)) return;
  TellFailure(Event::kMetadataLost, path, error);
}

void Refresh() {
  const std::lock_guard<std::mutex> lock(g_speaking);
  Current().Refresh();
}

void EndProgressLine() {
  const std::lock_guard<std::mutex> lock(g_speaking);
  Current().EndProgressLine();
}

void Follow(const Meter* meter) {
  const std::lock_guard<std::mutex> lock(g_speaking);
  Current().Follow(meter);
}

void SayEnding(const char* signalName, std::int32_t result, bool unitsBegun) {
  // Kept for good: the signal ends the program next, and nothing the run says after its closing
  // line may come out.
  g_speaking.lock();
  Reporter& reporter = Current();
  reporter.EndProgressLine();
  Report said;
  said.event = Event::kInterruptedBySignal;
  said.text = signalName;
  reporter.Tell(said);
  said = Report{};
  said.event = Event::kFailed;
  said.numbers[0] = result;
  reporter.Tell(said);
  if (unitsBegun) {
    said = Report{};
    said.event = Event::kResumeHint;
    reporter.Tell(said);
  }
  std::fflush(stdout);
}

}  // namespace report
