#include "scan/identify_ahead.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "common/banned.h"

namespace {

// Buffers beyond one per thread hold finished results waiting for the run,
// so that a thread that is done need not sleep until the run takes one (a
// wake-up costs more than a small file). With few threads a few spares are
// what keeps them busy; with many, two suffice, and each buffer may hold a
// whole image, so memory decides.
constexpr int kSpareSlots = 2;
constexpr int kFewestSlots = 6;

int slotCount(int threads) { return std::max(threads + kSpareSlots, kFewestSlots); }

}  // namespace

int defaultThreadCount() {
  const unsigned cores = std::thread::hardware_concurrency();
  if (cores == 0) return 1;
  return static_cast<int>(std::min<unsigned>(cores, kMaxDefaultThreads));
}

IdentifyAhead::IdentifyAhead(const ScanContext& context, int threads) : context_(context) {
  threads = std::clamp(threads, 1, kMaxThreads);
  for (int i = 0; i < slotCount(threads); ++i) {
    slots_.push_back(std::make_unique<Slot>());
    freeSlots_.push_back(i);
  }
  // The run's own thread identifies too while it waits, so it is one of the
  // threads asked for. A thread the system will not give is done without.
  for (int i = 1; i < threads; ++i) {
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
  slot.inUse = false;
  slot.ready = false;
  slot.inLine = false;
  slot.result = Identification{};
  freeSlots_.push_back(index);
}

int IdentifyAhead::slotOf(size_t task) const {
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i]->inUse && slots_[i]->task == task && static_cast<int>(i) != heldSlot_)
      return static_cast<int>(i);
  }
  return -1;
}

void IdentifyAhead::releaseHeldSlot() {
  if (heldSlot_ < 0) return;
  freeSlot(heldSlot_);
  heldSlot_ = -1;
  wakeWorker();
}

void IdentifyAhead::plan(const std::vector<const FolderEntry*>& upcoming) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Nothing more is started; what is being read is waited for, since its
  // name resolves against the current folder.
  nextToStart_ = plannedCount();
  runWaiting_ = true;
  progress_.wait(lock, [this] { return reading_ == 0; });
  runWaiting_ = false;
  releaseHeldSlot();
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i]->inUse) freeSlot(static_cast<int>(i));
  }
  planned_ = upcoming.empty() ? nullptr : &upcoming;
  nextToStart_ = 0;
  nextToTake_ = 0;
  if (idleWorkers_ > 0 && planned_) workAvailable_.notify_all();
}

// Waking a thread costs a system call (more under a hypervisor), so only a
// thread that sleeps is woken.
void IdentifyAhead::wakeWorker() {
  if (idleWorkers_ > 0 && nextToStart_ < plannedCount() && !freeSlots_.empty()) workAvailable_.notify_one();
}

bool IdentifyAhead::startNext(std::unique_lock<std::mutex>& lock, ZipInflater& inflater) {
  if (nextToStart_ >= plannedCount() || freeSlots_.empty()) return false;
  const size_t task = nextToStart_++;
  const int index = freeSlots_.back();
  freeSlots_.pop_back();
  Slot& slot = *slots_[static_cast<size_t>(index)];
  slot.task = task;
  slot.inUse = true;
  const FolderEntry& entry = *(*planned_)[task];
  ++reading_;
  lock.unlock();
  // The entry and the slot stay put: the plan is only replaced by plan(),
  // which waits until nothing is being read, and the slot is this thread's
  // until the run takes it.
  readAhead(entry, slot, inflater);
  lock.lock();
  --reading_;
  slot.ready = true;
  return true;
}

const Identification* IdentifyAhead::take(const std::string& name) {
  std::unique_lock<std::mutex> lock(mutex_);
  releaseHeldSlot();
  if (nextToTake_ >= plannedCount() || (*planned_)[nextToTake_]->name != name) return nullptr;
  const size_t task = nextToTake_;
  int index = slotOf(task);
  // Rather than sleep until a worker is done, the run's thread reads the
  // next candidate no one has started: this one, or one further on.
  while (index < 0 || !slots_[static_cast<size_t>(index)]->ready) {
    if (!startNext(lock, runInflater_)) {
      runWaiting_ = true;
      progress_.wait(lock, [&] {
        index = slotOf(task);
        return index >= 0 && slots_[static_cast<size_t>(index)]->ready;
      });
      runWaiting_ = false;
    }
    index = slotOf(task);
  }
  ++nextToTake_;
  heldSlot_ = index;
  const Slot& slot = *slots_[static_cast<size_t>(index)];
  if (slot.inLine) return nullptr;
  lock.unlock();
  // Effects of the candidates before this one (a move, a parked file) may
  // have put another file under this name since it was read, or changed it.
  // A name the result does not depend on needs no look.
  const ScanContext& context = context_;
  if (identificationReadsFile(name.c_str(), context)) {
    FileIdentity now;
    if (identifyPath(name, now) != kPlatformOk || !(now == slot.identity)) return nullptr;
  }
  return &slot.result;
}

void IdentifyAhead::settle() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (startNext(lock, runInflater_)) {
  }
  runWaiting_ = true;
  progress_.wait(lock, [this] { return reading_ == 0; });
  runWaiting_ = false;
}

void IdentifyAhead::work() {
  ZipInflater inflater;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (closing_) return;
    if (startNext(lock, inflater)) {
      if (runWaiting_) progress_.notify_one();
      continue;
    }
    ++idleWorkers_;
    workAvailable_.wait(
        lock, [this] { return closing_ || (nextToStart_ < plannedCount() && !freeSlots_.empty()); });
    --idleWorkers_;
  }
}

void IdentifyAhead::readAhead(const FolderEntry& entry, Slot& slot, ZipInflater& inflater) const {
  // Sized once for any ordinary image, as the run's own buffer is: a buffer
  // grown image by image would be given back and faulted in afresh each
  // time. Pages never written cost no memory.
  if (slot.buffer.capacity() == 0) (void)slot.buffer.allocate(kInitialImageCapacity);
  const ScanContext& context = context_;
  const char* path = entry.name.c_str();
  // The file's identity before the read: if the run later finds the same,
  // the file was neither changed nor replaced since, the read included.
  if (identificationReadsNeighbours(path, context) ||
      (identificationReadsFile(path, context) && identifyPath(entry.name, slot.identity) != kPlatformOk)) {
    slot.inLine = true;
    return;
  }
  slot.buffer.lendInflater(&inflater);
  slot.result = identifyCandidate(path, entry.size, context, slot.buffer);
  slot.buffer.lendInflater(nullptr);
}
