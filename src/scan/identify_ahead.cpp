#include "scan/identify_ahead.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>

#include "common/banned.h"

namespace {

// Buffers beyond one per thread hold finished results waiting for the run,
// so that a thread that is done need not sleep until the run takes one (a
// wake-up costs more than a small file). A result holds little (an image's
// head; an archive's member is inflated in the reading thread's own buffer),
// so the buffers can be many: with results waiting in order, one long read
// at the head of the line would otherwise stop every other thread once the
// buffers behind it are full.
constexpr int kSlotsPerThread = 8;
constexpr int kFewestAllSlots = 16;
constexpr int kMostAllSlots = 64;

// Past a dozen or so readers the budget, not the thread count, is what
// limits reads in flight, so more threads would only wait, each with a
// stack and the allocator's room of its own: the run's thread and fifteen.
constexpr int kMostReaders = 16;

int slotCount(int threads) { return std::clamp(threads * kSlotsPerThread, kFewestAllSlots, kMostAllSlots); }

// When files come from the disk, each read asks for the files up to this
// many places after it, so the disk has several requests to work on rather
// than one per reading thread. Two reads that waited, not one, switch this
// on: a single file that dropped out of the cache says little of the rest.
constexpr size_t kPrefetchAhead = 8;
constexpr uint64_t kColdAfterWaits = 2;

// Moves what the run looks at of an image read into `from` (its first
// kImageHeadKept bytes, behind the copier header they may follow) into
// `into`, pointing the result there. False when `into` cannot hold it.
bool keepImageHead(Identification& result, const ImageBuffer& from, ImageBuffer& into) {
  if (!result.image) return true;
  const size_t offset = static_cast<size_t>(result.image - from.data());
  const size_t kept = offset + std::min(result.length, kImageHeadKept);
  if (kept > kImageHeadRoom || !into.ensure(kImageHeadRoom)) return false;
  std::memcpy(into.data(), from.data(), kept);
  result.image = into.data() + offset;
  return true;
}

// The lock is held for a fraction of a microsecond at a time, but every file
// takes it three times over, so with many threads it is often taken.
// Sleeping on it then costs two system calls and a switch of threads, more
// than reading a small file: a thread tries a while before it sleeps (up to
// some tens of microseconds, so a holder the system has descheduled is not
// waited for long). 100,000 4 KiB images at 8 threads took 0.77 s sleeping
// at once, 0.25 s so.
constexpr int kSpinsBeforeSleep = 2000;

void pauseSpin() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

void lockSpinning(std::unique_lock<std::mutex>& lock) {
  for (int i = 0; i < kSpinsBeforeSleep; ++i) {
    if (lock.try_lock()) return;
    pauseSpin();
  }
  lock.lock();
}

}  // namespace

int defaultThreadCount() {
  const unsigned cores = std::thread::hardware_concurrency();
  if (cores == 0) return 1;
  return static_cast<int>(std::min<unsigned>(cores, kMaxDefaultThreads));
}

IdentifyAhead::IdentifyAhead(const ScanContext& context, int threads, uint64_t budget)
    : budget_(budget),
      diskWaitsBefore_(diskWaitCount()),
      threads_(std::clamp(threads, 1, kMaxThreads)),
      context_(context) {
  readers_.push_back(&runReader_);
}

// Slots and threads come with the first candidates, so that a walk that
// finds none (an empty folder) costs neither.
void IdentifyAhead::startWorkers() {
  workersStarted_ = true;
  const int slots = slotCount(std::min(threads_, kMostReaders));
  for (int i = 0; i < slots; ++i) {
    slots_.push_back(std::make_unique<Slot>());
    freeSlots_.push_back(i);
  }
  // The run's own thread identifies too while it waits, so it is one of the
  // threads asked for. Every reader needs a buffer of its own and one more
  // holds the result the run is using, so readers beyond that would only
  // wait. A thread the system will not give is done without.
  const int readers = std::min({threads_, slots - 1, kMostReaders});
  // Each thread enters its reader here; the room is made now, so that no
  // thread allocates under the lock.
  readers_.reserve(static_cast<size_t>(readers));
  workers_.reserve(static_cast<size_t>(readers));
  for (int i = 1; i < readers; ++i) {
    WorkerThread* worker = nullptr;
    if (startWorkerThread(&IdentifyAhead::workerBody, this, worker) != kPlatformOk) break;
    workers_.push_back(worker);
  }
}

void IdentifyAhead::workerBody(void* self) { static_cast<IdentifyAhead*>(self)->work(); }

IdentifyAhead::~IdentifyAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  workAvailable_.notify_all();
  roomToGrow_.notify_all();
  for (WorkerThread* worker : workers_) joinWorkerThread(worker);
}

void IdentifyAhead::freeSlot(int index) {
  Slot& slot = *slots_[static_cast<size_t>(index)];
  slot.inUse = false;
  slot.ready = false;
  slot.inLine = false;
  slot.result = Identification{};
  freeSlots_.push_back(index);
  // Its result is gone: the budget may have room for the next read now.
  waitingForRoom_ = false;
}

bool IdentifyAhead::fits(int index, uint64_t need, uint64_t extra) const {
  const Slot& slot = *slots_[static_cast<size_t>(index)];
  return accounted_ - slot.held + std::max(need, slot.held) + extra <= budget_;
}

template <typename Fits>
bool IdentifyAhead::releaseIdleUntil(Fits fits, const Reader& own) {
  if (fits()) return true;
  // Idle buffers first, the largest first, and only as many as make room:
  // each one let go costs allocating and touching it again.
  for (;;) {
    Slot* largest = nullptr;
    for (int free : freeSlots_) {
      Slot& idle = *slots_[static_cast<size_t>(free)];
      if (idle.held > 0 && (!largest || idle.held > largest->held)) largest = &idle;
    }
    if (!largest) break;
    largest->buffer.releaseAll();
    accounted_ -= largest->held;
    largest->held = 0;
    if (fits()) return true;
  }
  // Then what threads that are not reading hold, the largest first.
  for (;;) {
    Reader* largest = nullptr;
    for (Reader* idle : readers_) {
      if (idle != &own && !idle->reading && idle->heldBytes() > 0 &&
          (!largest || idle->heldBytes() > largest->heldBytes()))
        largest = idle;
    }
    if (!largest) break;
    accounted_ -= largest->heldBytes();
    largest->release();
    if (fits()) return true;
  }
  return false;
}

bool IdentifyAhead::grantGrowth(Reader& reader, uint64_t bytes) {
  std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
  lockSpinning(lock);
  for (;;) {
    if (releaseIdleUntil([&] { return accounted_ + bytes <= budget_; }, reader)) break;
    // Room comes only from reads under way elsewhere. A read alone goes
    // ahead whatever it needs, as at its start; when every other one waits
    // too, this one gives up rather than wait for good.
    if (reading_ == 1) break;
    if (closing_ || reading_ - growthWaiters_ <= 1) return false;
    ++growthWaiters_;
    roomToGrow_.wait(lock);
    --growthWaiters_;
  }
  accounted_ += bytes;
  reader.granted += bytes;
  return true;
}

bool IdentifyAhead::makeRoom(int index, uint64_t need, uint64_t extra, const Reader& own) {
  if (releaseIdleUntil([&] { return fits(index, need, extra); }, own)) return true;
  // A read too large for the budget even alone goes ahead once nothing else
  // is held, so that the run always moves on.
  return std::none_of(slots_.begin(), slots_.end(), [](const std::unique_ptr<Slot>& s) { return s->inUse; });
}

bool IdentifyAhead::canStart() const {
  return nextToStart_ < plannedCount() && !freeSlots_.empty() && !waitingForRoom_;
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
  if (!workersStarted_ && !upcoming.empty()) startWorkers();
  planned_ = upcoming.empty() ? nullptr : &upcoming;
  waitingForRoom_ = false;
  nextToStart_ = 0;
  nextToTake_ = 0;
  sizedTask_ = kNoTask;
  prefetched_ = 0;
  if (idleWorkers_ > 0 && planned_) workAvailable_.notify_all();
}

// Waking a thread costs a system call (more under a hypervisor), so only a
// thread that sleeps is woken, and only once several buffers are free: woken
// for each one, a thread reads one small file and sleeps again, a wake-up
// per file. Meanwhile the run's own thread reads what no one has started.
void IdentifyAhead::wakeWorker() {
  if (idleWorkers_ > 0 && freeSlots_.size() >= slots_.size() / 2 && canStart()) workAvailable_.notify_one();
}

// An archive's bound grows with its length, which the listing may have left
// to the open: without it the bound is that of the largest archive, and when
// such a reservation would overdraw the budget, a look at the archive (one
// system call, under the lock, by whichever thread starts the read) keeps it
// to what the archive can need. The read itself still goes by what it opens.
uint64_t IdentifyAhead::lookedUpSize(size_t task, const FolderEntry& entry) {
  if (sizedTask_ != task) {
    sizedTask_ = task;
    const uint64_t size = fileSize(entry.name.c_str());
    sizedValue_ = size != 0 ? size : kSizeUnknown;
  }
  return sizedValue_;
}

bool IdentifyAhead::startNext(std::unique_lock<std::mutex>& lock, Reader& reader) {
  if (!canStart()) return false;
  const size_t task = nextToStart_;
  const FolderEntry& entry = *(*planned_)[task];
  const int index = freeSlots_.back();
  Slot& slot = *slots_[static_cast<size_t>(index)];
  const char* path = entry.name.c_str();
  // An archive is read through the thread's own buffer, and its slot keeps
  // the image's head; the member's compressed bytes, beyond what the
  // thread's scratch holds already, are reserved beside the slot's share.
  // A split image is joined in line and reads nothing here.
  const bool inLine = identificationReadsNeighbours(path, context_);
  const bool throughReader = archiveKindOf(path, context_.options) != ArchiveKind::kNone && !inLine;
  const uint64_t readerHeld = reader.heldBytes();
  const uint64_t scratchHeld = reader.scratch.heldBytes();
  const auto shares = [&](uint64_t bound, uint64_t& need, uint64_t& extra) {
    need = inLine ? 0 : throughReader ? kImageHeadRoom + kImageBufferSpare : bound;
    // The archive's length bounds the compressed bytes; the image's room is
    // asked for as the buffer grows (Reader).
    const uint64_t image = kMaxImageSize + kImageBufferSpare;
    const uint64_t compressed = bound > image ? bound - image : 0;
    extra = throughReader && compressed > scratchHeld ? compressed - scratchHeld : 0;
  };
  uint64_t need = 0;
  uint64_t extra = 0;
  shares(identificationMemoryBound(path, entry.size, context_), need, extra);
  if (!fits(index, need, extra) && entry.size == kSizeUnknown && !inLine &&
      identificationMemoryBoundNeedsSize(path, context_))
    shares(identificationMemoryBound(path, lookedUpSize(task, entry), context_), need, extra);
  if (!makeRoom(index, need, extra, reader)) {
    waitingForRoom_ = true;
    return false;
  }
  ++nextToStart_;
  freeSlots_.pop_back();
  slot.task = task;
  slot.inUse = true;
  const uint64_t reserved = std::max(need, slot.held);
  accounted_ += reserved - slot.held + extra;
  slot.held = reserved;
  ++reading_;
  reader.reading = true;
  size_t prefetchFrom = 0;
  size_t prefetchTo = 0;
  if (diskIsCold_) {
    prefetchFrom = std::max(prefetched_, task + 1);
    prefetchTo = std::min(plannedCount(), task + 1 + kPrefetchAhead);
    prefetched_ = std::max(prefetched_, prefetchTo);
  }
  lock.unlock();
  // The entry and the slot stay put: the plan is only replaced by plan(),
  // which waits until nothing is being read, and the slot is this thread's
  // until the run takes it. The names asked for ahead resolve against the
  // current folder for the same reason.
  for (size_t ahead = prefetchFrom; ahead < prefetchTo; ++ahead) {
    const std::string& name = (*planned_)[ahead]->name;
    if (identificationReadsWholeFile(name.c_str(), context_)) prefetchFile(name);
  }
  readAhead(entry, slot, reader, throughReader);
  const uint64_t held = slot.buffer.heldBytes();
  const uint64_t readerAfter = reader.heldBytes();
  lockSpinning(lock);
  --reading_;
  reader.reading = false;
  if (!diskIsCold_ && diskWaitCount() - diskWaitsBefore_ >= kColdAfterWaits) diskIsCold_ = true;
  // What the read really holds replaces what was reserved for it; the
  // thread's own memory (a member's compressed bytes and its image, a plain
  // file's piece) is counted apart, and given back when the budget is
  // overdrawn.
  accounted_ = accounted_ - slot.held - extra - reader.granted + held - readerHeld + readerAfter;
  reader.granted = 0;
  slot.held = held;
  if (accounted_ > budget_) {
    accounted_ -= readerAfter;
    reader.release();
  }
  if (growthWaiters_ > 0) roomToGrow_.notify_all();
  waitingForRoom_ = false;
  slot.ready = true;
  return true;
}

const Identification* IdentifyAhead::take(const std::string& name) {
  std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
  lockSpinning(lock);
  releaseHeldSlot();
  if (nextToTake_ >= plannedCount() || (*planned_)[nextToTake_]->name != name) return nullptr;
  const size_t task = nextToTake_;
  int index = slotOf(task);
  // Rather than sleep until a worker is done, the run's thread reads the
  // next candidate no one has started: this one, or one further on.
  while (index < 0 || !slots_[static_cast<size_t>(index)]->ready) {
    if (!startNext(lock, runReader_)) {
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
  // Short of memory on a worker: the run's own read, with its own buffer,
  // decides what is reported, as it would with one thread.
  if (slot.inLine || slot.result.outOfMemory) return nullptr;
  lock.unlock();
  // Effects of the candidates before this one (a move, a parked file) may
  // have put another file under this name since it was read, or changed it.
  // A name the result does not depend on needs no look, nor does any name
  // in a run that moves nothing; a result not tied to one file (it could
  // not be opened) is not handed out.
  const ScanContext& context = context_;
  if (identificationReadsFile(name.c_str(), context)) {
    if (!slot.result.opened) return nullptr;
    FileIdentity now;
    if (runMovesFiles(context.options) &&
        (identifyPath(name, now) != kPlatformOk || !(now == *slot.result.opened)))
      return nullptr;
  }
  return &slot.result;
}

void IdentifyAhead::settle() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (startNext(lock, runReader_)) {
  }
  runWaiting_ = true;
  progress_.wait(lock, [this] { return reading_ == 0; });
  runWaiting_ = false;
}

void IdentifyAhead::work() {
  // A thread reads one candidate at a time, so the memory a read passes
  // through is the thread's, not each buffer's: results waiting to be taken
  // hold an image's head alone.
  Reader reader(*this);
  std::unique_lock<std::mutex> lock(mutex_);
  readers_.push_back(&reader);
  for (;;) {
    if (closing_) break;
    if (startNext(lock, reader)) {
      if (runWaiting_) progress_.notify_one();
      continue;
    }
    ++idleWorkers_;
    workAvailable_.wait(lock, [this] { return closing_ || canStart(); });
    --idleWorkers_;
  }
  readers_.erase(std::find(readers_.begin(), readers_.end(), &reader));
}

void IdentifyAhead::readAhead(const FolderEntry& entry, Slot& slot, Reader& reader,
                              bool throughReader) const {
  const ScanContext& context = context_;
  const char* path = entry.name.c_str();
  if (identificationReadsNeighbours(path, context)) {
    slot.inLine = true;
    return;
  }
  // The buffer reads through the reading thread's scratch, lent to it for
  // this read. The result carries the file's identity as it was opened,
  // before the read: if the run later finds the same under the name, the
  // file was neither changed nor replaced since, the read included.
  ImageBuffer& into = throughReader ? reader.whole : slot.buffer;
  into.lendScratch(&reader.scratch);
  slot.result = identifyCandidate(path, entry.size, context, into);
  into.lendScratch(nullptr);
  if (throughReader && !keepImageHead(slot.result, reader.whole, slot.buffer)) {
    slot.result = Identification{};
    slot.result.outOfMemory = true;
  }
}
