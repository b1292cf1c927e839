#include "ehllapi/request_lock.h"

#include "shared/os_layer.h"

namespace {

HLLCriticalSection g_requestLock;
// The owner's thread id and how often it entered; written only by the owner
// while it holds the lock, read by a thread asking whether it is the owner.
volatile uint32_t g_ownerTid = 0;
int g_depth = 0;

void Enter() {
  g_requestLock.Enter();
  if (g_depth++ == 0) __atomic_store_n(&g_ownerTid, GetHLLThreadId(), __ATOMIC_SEQ_CST);
}

void Leave() {
  if (--g_depth == 0) __atomic_store_n(&g_ownerTid, 0u, __ATOMIC_SEQ_CST);
  g_requestLock.Leave();
}

bool HeldHere() { return __atomic_load_n(&g_ownerTid, __ATOMIC_SEQ_CST) == GetHLLThreadId(); }

}  // namespace

RequestLockGuard::RequestLockGuard() {
  Enter();
  // A fault inside a paused stretch finds the lock already let go.
  release_.Arm(
      [](void*) {
        if (HeldHere()) Leave();
      },
      nullptr);
}

RequestLockGuard::~RequestLockGuard() {
  release_.Disarm();
  Leave();
}

RequestLockPause::RequestLockPause(ApplicationBlock& block)
    : block_(block),
      functionNumber_(block.FunctionNumber),
      callerData_(block.CallerData),
      callerLength_(block.CallerLength),
      callerRc_(block.CallerRc),
      enhanced_(block.Enhanced),
      depth_(0) {
  if (!HeldHere()) return;
  depth_ = g_depth;
  for (int i = 0; i < depth_; ++i) Leave();
}

RequestLockPause::~RequestLockPause() {
  if (depth_ == 0) return;
  for (int i = 0; i < depth_; ++i) Enter();
  block_.FunctionNumber = functionNumber_;
  block_.CallerData = callerData_;
  block_.CallerLength = callerLength_;
  block_.CallerRc = callerRc_;
  block_.Enhanced = enhanced_;
}
