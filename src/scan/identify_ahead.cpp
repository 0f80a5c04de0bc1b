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
    slots_.push_back(std::make_unique<Slot>());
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

void IdentifyAhead::freeSlot(int index) {
  Slot& slot = *slots_[static_cast<size_t>(index)];
  slot.ready = false;
  slot.inLine = false;
  slot.result = Identification{};
  freeSlots_.push_back(index);
  workAvailable_.notify_one();
}

void IdentifyAhead::releaseHeldSlot() {
  if (heldSlot_ < 0) return;
  freeSlot(heldSlot_);
  heldSlot_ = -1;
}

void IdentifyAhead::plan(const std::vector<const FolderEntry*>& upcoming) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Nothing more is started; what is being read is waited for, since its
  // name resolves against the current folder.
  nextToStart_ = tasks_.size();
  progress_.wait(lock, [this] { return reading_ == 0; });
  releaseHeldSlot();
  for (size_t i = nextToTake_; i < tasks_.size(); ++i) {
    if (tasks_[i].slot >= 0) freeSlot(tasks_[i].slot);
  }
  tasks_.clear();
  nextToStart_ = 0;
  nextToTake_ = 0;
  if (workers_.empty()) return;
  options_ = sourceOptions_;
  extensionList_ = sourceExtensions_;
  tasks_.reserve(upcoming.size());
  for (const FolderEntry* entry : upcoming) tasks_.push_back(Task{entry, -1});
  workAvailable_.notify_all();
}

const Identification* IdentifyAhead::take(const std::string& name) {
  std::unique_lock<std::mutex> lock(mutex_);
  releaseHeldSlot();
  if (nextToTake_ >= tasks_.size() || tasks_[nextToTake_].entry->name != name) return nullptr;
  Task& task = tasks_[nextToTake_];
  progress_.wait(lock,
                 [this, &task] { return task.slot >= 0 && slots_[static_cast<size_t>(task.slot)]->ready; });
  ++nextToTake_;
  heldSlot_ = task.slot;
  task.slot = -1;
  const Slot& slot = *slots_[static_cast<size_t>(heldSlot_)];
  if (slot.inLine) return nullptr;
  lock.unlock();
  // Effects of the candidates before this one (a move, a parked file) may
  // have put another file under this name since it was listed, or changed
  // it. A name the result does not depend on needs no look.
  const ScanContext context{options_, extensionList_};
  if (identificationReadsFile(name.c_str(), context)) {
    FolderEntry now;
    if (describePath(name, now) != kPlatformOk || !now.isRegular || !(now.identity == task.entry->identity))
      return nullptr;
  }
  return &slot.result;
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
    Slot& slot = *slots_[static_cast<size_t>(task.slot)];
    const FolderEntry& entry = *task.entry;
    ++reading_;
    lock.unlock();
    // The task, its entry and its slot stay put: tasks_ is only replaced by
    // plan, which waits until no worker reads, and the slot is this
    // worker's until the run takes it.
    readAhead(entry, slot);
    lock.lock();
    --reading_;
    slot.ready = true;
    progress_.notify_all();
  }
}

void IdentifyAhead::readAhead(const FolderEntry& entry, Slot& slot) const {
  // Sized once for any ordinary image, as the run's own buffer is: a buffer
  // grown image by image would be given back and faulted in afresh each
  // time. Pages never written cost no memory.
  if (slot.buffer.capacity() == 0) (void)slot.buffer.allocate(kInitialImageCapacity);
  const ScanContext context{options_, extensionList_};
  const char* path = entry.name.c_str();
  if (identificationReadsNeighbours(path, context)) {
    slot.inLine = true;
    return;
  }
  slot.result = identifyCandidate(path, entry.size, context, slot.buffer);
}
