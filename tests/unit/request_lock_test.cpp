// The request lock: a long local call lets it go while it blocks, so the one
// call that runs without the call mutex can use the same block meanwhile,
// and takes its own request fields back afterwards.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include "ehllapi/request_lock.h"
#include "tests/support/zeroed_block.h"

namespace {

struct Block {
  Block() : bytes(ZeroedApplicationBlock()) {}
  std::unique_ptr<ApplicationBlock> bytes;
};

TEST(RequestLock, APausedCallLetsAnotherInAndGetsItsFieldsBack) {
  Block b;
  ApplicationBlock& block = *b.bytes;
  int data = 0, length = 0, rc = 0;
  RequestLockGuard held;
  block.FunctionNumber = 51;
  block.CallerData.Store(&data);
  block.CallerLength.Store(&length);
  block.CallerRc.Store(&rc);
  block.Enhanced = 1;
  std::atomic<bool> entered{false};
  {
    RequestLockPause pause(block);
    // Another thread's Stop Keystroke Intercept on the same block.
    std::thread stop([&] {
      RequestLockGuard other;
      block.FunctionNumber = 53;
      block.CallerData.Clear();
      block.CallerLength.Clear();
      block.CallerRc.Clear();
      block.Enhanced = 0;
      entered = true;
    });
    stop.join();
  }
  EXPECT_TRUE(entered.load()) << "the lock was not let go";
  EXPECT_EQ(block.FunctionNumber, 51u);
  EXPECT_EQ(block.CallerData.As<int*>(), &data);
  EXPECT_EQ(block.CallerLength.As<int*>(), &length);
  EXPECT_EQ(block.CallerRc.As<int*>(), &rc);
  EXPECT_EQ(block.Enhanced, 1);
}

TEST(RequestLock, APauseOnAThreadWithoutTheLockChangesNothing) {
  Block b;
  ApplicationBlock& block = *b.bytes;
  block.FunctionNumber = 4;
  {
    RequestLockPause pause(block);
    block.FunctionNumber = 18;
  }
  EXPECT_EQ(block.FunctionNumber, 18u) << "fields were put back although the lock was never held";
}

}  // namespace
