// The dry run: a layer of the platform seam that holds every write back.
// Moves and new folders (and the one file the walk creates, a joined image)
// are recorded in memory instead of made, reports and state files are
// written into the null device, and every later question about the disk (is
// this name taken? list this folder; describe, identify or open this path)
// is answered as if the recorded changes had been made: an overlay of added
// and removed names over the seam beneath. The rest of the program runs
// unchanged, with as many threads as a real run, so its decisions
// (collisions, numbered names, parking and the second walk) are those of a
// real run.
//
// The walk really changes folders (reading changes nothing), so a relative
// path is taken against the real current folder; the steps are told relative
// to the folder the dry run started in.
#pragma once

#include <memory>
#include <string>

#include "platform/seam.h"

struct DryRunStep {
  enum class Kind { kMove, kFolder, kFile };
  Kind kind = Kind::kMove;
  std::string from;  // kMove only
  std::string to;    // the destination, the new folder or the new file
};

// Hears each step as it is recorded, on the thread that made it, one at a
// time.
class DryRunListener {
 public:
  virtual ~DryRunListener() = default;
  virtual void heard(const DryRunStep& step) = 0;
};

class DryRunSeam final : public SeamAbove {
 public:
  // startFolder is the absolute path the steps are told relative to;
  // listener may be null.
  DryRunSeam(PlatformSeam& beneath, const std::string& startFolder, DryRunListener* listener);
  ~DryRunSeam() override;
  DryRunSeam(const DryRunSeam&) = delete;
  DryRunSeam& operator=(const DryRunSeam&) = delete;

  int listFolder(const std::string& path, std::vector<FolderEntry>& entries) override;
  int describePath(const std::string& path, FolderEntry& entry) override;
  int identifyPath(const std::string& path, FileIdentity& identity) override;
  int openForReading(const std::string& path, PlatformFile*& file) override;
  int readWholeFile(const std::string& path, uint64_t limit, std::string& contents) override;
  int openForAppend(const std::string& path, bool text, FILE*& file) override;
  int createExclusive(const std::string& path, bool text, FILE*& file) override;
  int syncAndCloseFile(FILE* file) override;
  int removeFile(const std::string& path) override;
  int beginReplacement(const std::string& finalPath, bool text, Replacement& replacement) override;
  int commitReplacement(Replacement& replacement) override;
  void abandonReplacement(Replacement& replacement) override;
  int moveNoReplace(const std::string& from, const std::string& to) override;
  int makeFolder(const std::string& path, bool privateToUser) override;
  int lockFolder(const std::string& folder, bool wait, FolderLock*& lock) override;

 private:
  class Overlay;
  // Where the bytes of a path really are, or the refusal of a name the dry
  // run took away or made without bytes.
  [[nodiscard]] int realPathFor(const std::string& path, std::string& real);
  std::unique_ptr<Overlay> overlay_;
};
