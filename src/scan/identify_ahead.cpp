#include "scan/identify_ahead.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "common/banned.h"

namespace {

// Finished results waiting for the run beyond one per worker: enough to keep
// every worker busy while the run is slow on one candidate (a move across
// devices), without holding more memory than that needs.
constexpr int kSpareSlots = 2;

}  // namespace

int defaultThreadCount() {
  const unsigned cores = std::thread::hardware_concurrency();
  if (cores == 0) return 1;
  return static_cast<int>(std::min<unsigned>(cores, kMaxDefaultThreads));
}

IdentifyAhead::IdentifyAhead(const RunOptions& options, const std::string& extensionList, int threads)
    : sourceOptions_(options),
      sourceExtensions_(extensionList),
      options_(options),
      extensionList_(extensionList) {
  threads = std::clamp(threads, 1, kMaxThreads);
  for (int i = 0; i < threads + kSpareSlots; ++i) {
    slots_.push_back(std::make_unique<ImageBuffer>());
    freeSlots_.push_back(i);
  }
  // A thread the system will not give is done without: fewer workers read
  // ahead, and with none at all every candidate is identified in line.
  for (int i = 0; i < threads; ++i) {
    try {
      workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;
    }
  }
}

IdentifyAhead::~IdentifyAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  workAvailable_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void IdentifyAhead::releaseHeldSlot() {
  if (heldSlot_ < 0) return;
  freeSlots_.push_back(heldSlot_);
  heldSlot_ = -1;
  workAvailable_.notify_one();
}

void IdentifyAhead::plan(const std::vector<WalkCandidate>& upcoming) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Nothing more is started; what is being read is waited for, since its
  // name resolves against the current folder.
  nextToStart_ = tasks_.size();
  progress_.wait(lock, [this] { return reading_ == 0; });
  releaseHeldSlot();
  for (size_t i = nextToTake_; i < tasks_.size(); ++i) {
    if (tasks_[i].slot >= 0) freeSlots_.push_back(tasks_[i].slot);
  }
  tasks_.clear();
  nextToStart_ = 0;
  nextToTake_ = 0;
  if (workers_.empty()) return;
  options_ = sourceOptions_;
  extensionList_ = sourceExtensions_;
  tasks_.reserve(upcoming.size());
  for (const WalkCandidate& candidate : upcoming) {
    Task task;
    task.candidate = candidate;
    tasks_.push_back(std::move(task));
  }
  workAvailable_.notify_all();
}

const Identification* IdentifyAhead::take(const std::string& name) {
  std::unique_lock<std::mutex> lock(mutex_);
  releaseHeldSlot();
  if (nextToTake_ >= tasks_.size() || tasks_[nextToTake_].candidate.name != name) return nullptr;
  Task& task = tasks_[nextToTake_];
  progress_.wait(lock, [&task] { return task.ready; });
  ++nextToTake_;
  heldSlot_ = task.slot;
  task.slot = -1;
  if (task.inLine) return nullptr;
  lock.unlock();
  // Effects of the candidates before this one (a move, a parked file) may
  // have put another file under this name since it was listed. A name the
  // result does not depend on needs no look.
  const ScanContext context{options_, extensionList_};
  if (identificationReadsFile(name.c_str(), context)) {
    FolderEntry now;
    if (describePath(name, now) != kPlatformOk || !now.isRegular || !(now.identity == task.candidate.identity))
      return nullptr;
  }
  return &task.result;
}

void IdentifyAhead::settle() {
  std::unique_lock<std::mutex> lock(mutex_);
  progress_.wait(lock,
                 [this] { return reading_ == 0 && (nextToStart_ >= tasks_.size() || freeSlots_.empty()); });
}

void IdentifyAhead::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    workAvailable_.wait(lock,
                        [this] { return closing_ || (nextToStart_ < tasks_.size() && !freeSlots_.empty()); });
    if (closing_) return;
    Task& task = tasks_[nextToStart_++];
    task.slot = freeSlots_.back();
    freeSlots_.pop_back();
    ++reading_;
    lock.unlock();
    // The task stays where it is: tasks_ is only replaced by plan, which
    // waits until no worker reads.
    ImageBuffer& buffer = *slots_[static_cast<size_t>(task.slot)];
    // Sized once for any ordinary image, as the run's own buffer is: a buffer
    // grown image by image would be given back and faulted in afresh each
    // time. Pages never written cost no memory.
    if (buffer.capacity() == 0) (void)buffer.allocate(kInitialImageCapacity);
    readAhead(task, buffer);
    lock.lock();
    --reading_;
    task.ready = true;
    progress_.notify_all();
  }
}

void IdentifyAhead::readAhead(Task& task, ImageBuffer& buffer) const {
  const ScanContext context{options_, extensionList_};
  const char* path = task.candidate.name.c_str();
  if (identificationReadsNeighbours(path, context)) {
    task.inLine = true;
    return;
  }
  task.result = identifyCandidate(path, task.candidate.size, context, buffer);
}
