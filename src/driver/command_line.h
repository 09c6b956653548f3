// The banner, the usage text, the command line and the validation of the two folders.
#pragma once

#include <span>

#include "job/job.h"

// One switch of the command line: its letter (after '-', read without regard to case), what it
// does to the settings (0, or 1 after saying why the argument is refused), and its lines in the
// usage text where the usage text's first lines don't describe it.
struct SwitchRule {
  char letter;
  int (*apply)(Settings* settings, const char* argument);
  const char* help;
};

// Every switch the command line accepts.
std::span<const SwitchRule> SwitchRules();

void PrintBanner();
void PrintUsage();

// True when any argument is "--version"; the banner line alone is then printed.
bool AsksForVersion(int argc, const char* const* argv);
void PrintVersion();

// Sets the defaults of a new run: sequential fitting into 700 MB units, no clusters.
void SetDefaults(Settings* settings);

// Reads every argument after the program name into the settings. Returns 0 when all were
// accepted, or 1 after saying why the first bad one was not; no argument after it is read.
int ParseCommandLine(Settings* settings, int argc, const char* const* argv);

// Refuses switches that mean nothing without another: -r and -v without a destination, -z
// without a plan file, and -l=- (standard output holds the messages); and -c with a second
// folder or a switch that would write (-m, -r, -v, -l, -z). Returns 0, or 1 after saying why.
int CheckSwitchesGoTogether(const Settings& settings);

// Turns both folders into full paths, source first, and refuses a destination that is the
// source. Returns 0, 1 after saying why, or 5 when memory runs out.
int ResolveFolders(Job* job);

// Starts the plan file of -l=FILE under no name, refusing a name that exists, except with -r,
// which keeps it to compare with this run's plan. Returns 0, 1 after saying why, or 5 when
// memory runs out.
int OpenPlanFile(Job* job);

// Removes a plan file that was started but never published, so that a failed run leaves no
// partial plan behind.
void DiscardPlanFile(Job* job);
