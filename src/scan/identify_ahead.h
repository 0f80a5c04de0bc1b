// Identification run ahead of the run's effects. Worker threads read and
// identify the candidates a walk has announced, each into a buffer of its
// own, while the run takes the results strictly in the announced order and
// does every effect itself, as it would have done identifying them one by
// one; while it waits for a result, the run's thread reads candidates too.
// Nothing here prints, logs, moves or writes: a result is a value.
//
// A result is only handed out for the file that was read: when the run takes
// it, the name must still describe the file the listing saw (device, file
// number, size, modification time), so the file was neither changed nor
// replaced between the listing and now, the read included. A file that
// changed, and one whose identification reads its neighbours (split images),
// is left to the caller to identify in line, as it would have been without
// reading ahead.
//
// Memory has one budget for the whole run, whatever the thread count: a read
// starts only when what it may need (identificationMemoryBound) fits beside
// what the buffers already hold, idle buffers being let go first; otherwise
// it waits until a result is taken. A read that would not fit even alone
// goes ahead only when nothing else is held, so the run always moves on.
// Each reading thread's own memory (a member's compressed bytes, the buffer
// an archive's member is inflated whole into) is counted too, and given back
// when the budget is overdrawn. An archive's read reserves its compressed
// bytes at the start and asks for its image's room when the buffer grows,
// waiting there for other reads to end, or giving up when all of them wait
// (a result short of memory, below). Beyond that: a small stack per thread,
// a few bytes per announced name (the names themselves stay in the walk's
// listing).
//
// A result spoilt by a shortage of memory is left to the caller, who reads
// the file again in line with the run's own buffer: what is reported never
// depends on how many threads were reading.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "scan/identify.h"
#include "scan/image_buffer.h"
#include "scan/scan_context.h"

// The thread count a run uses when none is asked for: one per core, capped,
// since past a few cores the disk is the limit and each thread holds a buffer.
constexpr int kMaxDefaultThreads = 8;
constexpr int kMaxThreads = 64;
// The bytes all reading ahead may hold at once.
constexpr uint64_t kReadAheadBudget = 48u << 20;
[[nodiscard]] int defaultThreadCount();

class IdentifyAhead {
 public:
  // The context must outlive this object and not change while it lives.
  // threads counts the run's own thread: threads - 1 workers are started.
  // The budget is the run's (kReadAheadBudget); tests try smaller ones.
  IdentifyAhead(const ScanContext& context, int threads, uint64_t budget = kReadAheadBudget);
  ~IdentifyAhead();
  IdentifyAhead(const IdentifyAhead&) = delete;
  IdentifyAhead& operator=(const IdentifyAhead&) = delete;

  // The candidates the run takes next, in order, named in the current
  // folder; anything announced before is forgotten. The list (kept by
  // reference, not copied) and its entries must stay valid until the next
  // plan; an empty list is not kept. Returns once nothing is being read any
  // more, so that after plan({}) the caller may change folder or drop the
  // list.
  void plan(const std::vector<const FolderEntry*>& upcoming);

  // The result for `name` when it is the next announced candidate, was read
  // ahead and is still the file that was read; nullptr otherwise (the caller
  // then identifies it in line). Waits for the workers when they are not that
  // far yet. The result and the image it points into stay valid until the
  // next take or plan.
  [[nodiscard]] const Identification* take(const std::string& name);

  // Waits until the workers have read as far ahead as the buffers allow.
  // Tests use it to change a file after it was read.
  void settle();

 private:
  // What one thread reads a candidate into and hands back; reused from
  // candidate to candidate.
  struct Slot {
    ImageBuffer buffer;
    Identification result;
    size_t task = 0;      // the candidate's place in the plan, while in use
    bool inUse = false;   // from the start of its read until the result is taken (or dropped)
    bool ready = false;   // the read is done
    bool inLine = false;  // left to the caller
    uint64_t held = 0;    // bytes counted against the budget for it
  };

  // What a reading thread reads through, reused from candidate to
  // candidate: its scratch, and the buffer an archive's member is inflated
  // whole into. A result keeps only the image's head, all the run looks at,
  // so a result waiting to be taken holds little whatever the archive, and
  // the thread's large buffer stays warm from one archive to the next.
  //
  // The image's room is asked for when its size is known, as the buffer
  // grows (most reads fit into what the thread holds already): reserving the
  // largest image's for every read would keep most threads waiting.
  struct Reader final : GrowthGate {
    explicit Reader(IdentifyAhead& ahead) : owner(ahead) { whole.setGrowthGate(this); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    bool mayGrow(uint64_t bytes) override { return owner.grantGrowth(*this, bytes); }

    IdentifyAhead& owner;
    ReaderScratch scratch;
    ImageBuffer whole;
    bool reading = false;  // its thread reads through it; idle, the budget may empty it
    uint64_t granted = 0;  // counted for the buffer's growth during this read
    uint64_t heldBytes() const { return scratch.heldBytes() + whole.heldBytes(); }
    void release() {
      scratch.release();
      whole.releaseAll();
    }
  };

  void startWorkers();
  static void workerBody(void* self);
  void work();
  // Reads the next candidate no one has started, lock held on entry and on
  // return (released meanwhile); false when there is none, no free slot, or
  // no room in the budget yet.
  bool startNext(std::unique_lock<std::mutex>& lock, Reader& reader);
  // Whether a read that may need `need` bytes in slot `index`, and `extra`
  // more in the reading thread's own buffers, fits, letting idle buffers go
  // to make room.
  bool makeRoom(int index, uint64_t need, uint64_t extra, const Reader& own);
  bool fits(int index, uint64_t need, uint64_t extra) const;
  // Lets idle buffers go, then what threads that are not reading hold, each
  // time the largest first, until fits() holds; whether it does.
  template <typename Fits>
  bool releaseIdleUntil(Fits fits, const Reader& own);
  // Whether the reader's buffer may grow by `bytes` now: when the budget has
  // no room, the reader waits for other reads to end, and is refused (its
  // read then ends short of memory, and the run reads the file itself) when
  // all the others wait too.
  bool grantGrowth(Reader& reader, uint64_t bytes);
  // The size of plan entry `task` when the listing left it unknown.
  uint64_t lookedUpSize(size_t task, const FolderEntry& entry);
  bool canStart() const;
  void readAhead(const FolderEntry& entry, Slot& slot, Reader& reader, bool throughReader) const;
  // The slot holding the plan's candidate `task`, or -1 when none has it yet.
  int slotOf(size_t task) const;
  size_t plannedCount() const { return planned_ ? planned_->size() : 0; }
  void freeSlot(int slot);
  void releaseHeldSlot();
  void wakeWorker();

  std::mutex mutex_;
  std::condition_variable workAvailable_;
  std::condition_variable progress_;
  std::condition_variable roomToGrow_;
  int growthWaiters_ = 0;  // readers waiting in grantGrowth
  const std::vector<const FolderEntry*>* planned_ = nullptr;
  size_t nextToStart_ = 0;
  size_t nextToTake_ = 0;
  int reading_ = 0;  // threads between taking a task and handing it back
  int idleWorkers_ = 0;
  bool runWaiting_ = false;      // the run's thread sleeps on progress_
  bool waitingForRoom_ = false;  // the next read waits for the budget
  bool closing_ = false;
  uint64_t accounted_ = 0;  // every slot's and every reader's held bytes, and what is reserved
  std::vector<std::unique_ptr<Slot>> slots_;
  std::vector<int> freeSlots_;
  int heldSlot_ = -1;  // the buffer of the result last taken
  const uint64_t budget_;
  Reader runReader_{*this};       // the run's thread's, for the candidates it reads ahead
  std::vector<Reader*> readers_;  // every thread's, the run's included
  static constexpr size_t kNoTask = SIZE_MAX;
  size_t sizedTask_ = kNoTask;  // the plan entry whose size was looked up
  uint64_t sizedValue_ = 0;
  // Once reads wait for the disk, each read first asks the system for the
  // files a few places further on, so that the disk is fetching several
  // while the threads read one each.
  const uint64_t diskWaitsBefore_;
  bool diskIsCold_ = false;
  size_t prefetched_ = 0;  // the plan entries before this one were asked for

  const int threads_;  // counting the run's own
  bool workersStarted_ = false;
  const ScanContext context_;

  std::vector<WorkerThread*> workers_;
};
