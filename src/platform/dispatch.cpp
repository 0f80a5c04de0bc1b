// The one dispatcher: each call of platform.h goes to the seam in use.
#include <atomic>

#include "platform/seam.h"

namespace {

// Null until a layer is put in use: the system's side beneath everything.
// Atomic because worker threads read it while the run's thread could, in
// principle, be between two choices; they are made before workers start.
std::atomic<PlatformSeam*> gInUse{nullptr};

}  // namespace

PlatformSeam& currentSeam() {
  PlatformSeam* seam = gInUse.load(std::memory_order_acquire);
  return seam ? *seam : systemSeam();
}

UseSeam::UseSeam(PlatformSeam& seam) : previous_(gInUse.exchange(&seam, std::memory_order_acq_rel)) {}
UseSeam::~UseSeam() { gInUse.store(previous_, std::memory_order_release); }

#define VQ_DISPATCH_CALL(result, name, parameters, arguments) \
  result name parameters { return currentSeam().name arguments; }
VQ_PLATFORM_CALLS(VQ_DISPATCH_CALL)
#undef VQ_DISPATCH_CALL

void commitReplacements(std::span<Replacement> batch, std::vector<CommitOutcome>& outcomes) {
  currentSeam().commitReplacements(batch, outcomes);
}
