// The folders of one unit: "Unit NN" under the destination and, below it, the source paths of
// its files. Every folder below the destination is opened relative to the one above it,
// without following a link, and the folders a unit creates stay private until its files are
// in; then they get the modes, owners and times of their sources.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "job/job.h"
#include "job/result.h"
#include "platform/platform.h"
#include "report/report.h"

// The folder of unit `unit` (an index) under the destination: "DEST/Unit NN".
std::string UnitFolderPath(const std::string& destination, int unit);

// Where a source path lands in a unit folder: the unit folder, then the full source path.
std::string PlaceInUnit(const std::string& unitPath, const std::string& sourcePath);

// Where a source path lands in unit `unit` under the destination.
std::string UnitPath(const std::string& destination, int unit, const std::string& sourcePath);

// The open folders from a unit's folder down to one source folder's place in it. Moving to
// another folder closes and opens only the part of the path that differs.
struct UnitCursor {
  platform::Folder unit;                // "Unit NN"
  std::string unitPath;                 // its path, as messages show it
  const FolderEntry* folder = nullptr;  // the source folder whose place is open, if any
  std::string at;                       // that source folder's path
  std::vector<std::size_t> ends;        // where each of its components ends in `at`
  std::vector<platform::Folder> open;   // one per component, the deepest last
};

// A folder a cursor could not reach: what failed, where, and why.
struct FolderFailure {
  report::Event what = report::Event::kFolderNotCreated;
  std::string place;
  platform::SystemError error = 0;
};

// Opens the folder of unit `unit` under `destination`, creating it (as a plain mkdir would, but
// not writable by others) when `create` is set. One that exists is used only when it is the
// running user's and nobody else may write in it. Returns 0, 3 after saying why it can't be
// opened, or 20 after saying whose it is (or, where `failure` is given, after leaving that
// there).
ResultCode OpenUnit(const platform::Folder& destination, int unit, bool create, UnitCursor* cursor,
                    FolderFailure* failure = nullptr);

void ReportFolderFailure(const FolderFailure& failure);

// Moves the cursor to the place of source folder `path`; with kPrivate, creates what is
// missing and appends each folder it creates (by its source path) to *created, and with
// `claim` also each folder it finds there (made private, to be given its mode again once
// filled). Returns 0, or 3 after saying which folder can't be created or opened and why (or,
// where `failure` is given, after leaving that there for the caller to report).
ResultCode MoveTo(UnitCursor* cursor, const std::string& path, platform::CreateMode create,
                  std::vector<std::string>* created, bool claim = false,
                  FolderFailure* failure = nullptr);

// The folder the cursor stands in.
const platform::Folder& CursorFolder(const UnitCursor& cursor);

void CloseUnit(UnitCursor* cursor);

// Opens the destination (a link is followed: the user named it), creating it and its parents as
// needed, and locks it against other runs for as long as it is open. Returns 0, 3 after saying
// which folder can't be created and why, 19 after saying that another run holds it, or 9 when
// it can't be locked.
ResultCode OpenDestinationFolder(const std::string& path, platform::Folder* destination);

// Says the folder-making line of unit `unit`, opens its folder (and the destination, if it is
// not open yet) and creates the folders that hold at least one of its files, with their
// parents, recording each one it creates, and with `claim` each one it finds (see MoveTo).
// Returns 0, or 3 when a folder can't be created.
ResultCode MakeUnitFolders(const std::string& destinationPath, int unit,
                           std::span<FileEntry* const> files, platform::Folder* destination,
                           UnitCursor* cursor, std::vector<std::string>* created, bool claim);

// Gives every folder in `created` the mode, owner and times of its source, deepest first.
// Returns 0, or 9 after saying which folder failed and why.
ResultCode FinishUnitFolders(UnitCursor* cursor, const std::vector<std::string>& created);
