// The folder walk: hands every regular file of the current folder to the
// run's handler and descends into subfolders when the mode asks for it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "context/run_context.h"
#include "platform/platform.h"
#include "run/run_options.h"

// What the run does with each file the walk meets; the walk itself only
// decides which files and folders are visited.
class WalkHandler {
 public:
  virtual ~WalkHandler() = default;
  // The candidates onCandidate will be called with next, in order, all in
  // the current folder, as listed; it replaces any earlier announcement, and
  // the list and its entries stay valid until the next one. The walk announces an empty
  // list before it changes folder and when it ends, so a handler reading
  // ahead stops reading before a relative name would resolve elsewhere.
  virtual void onUpcoming(const std::vector<const FolderEntry*>& upcoming) { (void)upcoming; }
  // `name` is a regular file (or a link to one) in the current folder.
  virtual void onCandidate(const std::string& name, uint64_t size) = 0;
  // The walk made its subfolder `name` the current folder, and later went
  // back up from it, so a handler can tell where a file lies in the tree.
  virtual void onEnterFolder(const std::string& name) { (void)name; }
  virtual void onLeaveFolder() {}
};

// folder is relative to the current folder; callers pass ".". The current
// folder is the same on return as on entry. extensionList only completes the
// "Scanning" lines. The walk stops between files once a stop is requested
// (stopped is then set). The second pass hands over only files the first
// one parked.
void walkFolder(const char* folder, const RunOptions& options, const std::string& extensionList,
                WalkPass pass, WalkHandler& handler, bool& stopped, Console& console);
