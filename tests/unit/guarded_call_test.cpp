// Guarded calls: the library's own exception codes and machine faults in its
// code come back as codes, the thread goes on soundly (again and again, on
// many threads at once), locks held at the fault are let go, and whatever
// is not the library's passes through untouched.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ehllapi/request_lock.h"
#include "shared/guarded_call.h"
#include "shared/os_layer.h"
#include "shared/trace.h"

namespace {

// One page of each protection, freed at the end.
class Pages {
 public:
  Pages() {
    noAccess_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_NOACCESS));
    readOnly_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    std::memset(readOnly_, 0x5A, 4096);
    DWORD old = 0;
    VirtualProtect(readOnly_, 4096, PAGE_READONLY, &old);
  }
  ~Pages() {
    VirtualFree(noAccess_, 0, MEM_RELEASE);
    VirtualFree(readOnly_, 0, MEM_RELEASE);
  }
  uint8_t* NoAccess() const { return noAccess_; }
  uint8_t* ReadOnly() const { return readOnly_; }

 private:
  uint8_t* noAccess_;
  uint8_t* readOnly_;
};

// A machine-fault-class code that no system routine raises.
constexpr DWORD kForeignFault = 0xC0DE0099;

std::atomic<int> g_seenLater{0};

// A handler after ours that lets a raise of kForeignFault return.
LONG CALLBACK LaterHandler(EXCEPTION_POINTERS* info) {
  if (info->ExceptionRecord->ExceptionCode != kForeignFault) return EXCEPTION_CONTINUE_SEARCH;
  ++g_seenLater;
  return EXCEPTION_CONTINUE_EXECUTION;
}

// What a run ended with, for the messages.
std::string Describe(uint32_t code) {
  char text[32];
  std::snprintf(text, sizeof(text), "0x%08X", code);
  return text;
}

// Runs the body on its own thread and waits at most `ms` for it: a lock
// left held would make the body block.
DWORD WINAPI RunBody(void* body) {
  reinterpret_cast<void (*)()>(body)();
  return 0;
}

bool FinishesWithin(DWORD ms, void (*body)()) {
  HANDLE thread = CreateThread(nullptr, 0, RunBody, reinterpret_cast<void*>(body), 0, nullptr);
  const bool done = WaitForSingleObject(thread, ms) == WAIT_OBJECT_0;
  CloseHandle(thread);
  return done;
}

TEST(GuardedCall, CodesAndFaultsComeBackAsCodes) {
  Pages pages;
  enum class Want { kNothing, kCode, kMachineFault };
  struct Case {
    const char* name;
    std::function<void()> body;
    Want want;
    uint32_t code;
  };
  uint8_t writable[64] = {1, 2, 3};
  const Case kCases[] = {
      {"runs to its end", [] {}, Want::kNothing, 0},
      {"private code 5", [] { RaiseHLLException(5); }, Want::kCode, 5},
      {"private code 6", [] { RaiseHLLException(6); }, Want::kCode, 6},
      {"private code 7", [] { RaiseHLLException(7); }, Want::kCode, 7},
      {"read of a page without access", [&] { (void)*static_cast<volatile uint8_t*>(pages.NoAccess()); },
       Want::kMachineFault, 0},
      {"write to a read-only page", [&] { *static_cast<volatile uint8_t*>(pages.ReadOnly()) = 1; },
       Want::kMachineFault, 0},
      {"read through a null pointer", [] { (void)*static_cast<volatile uint8_t*>(nullptr); },
       Want::kMachineFault, 0},
      {"copy from a page without access (the C runtime)",
       [&] {
         volatile size_t n = 48;
         std::memcpy(writable, pages.NoAccess(), n);
       },
       Want::kMachineFault, 0},
      {"copy into a read-only page (the C runtime)",
       [&] {
         volatile size_t n = 48;
         std::memcpy(pages.ReadOnly() + 100, writable, n);
       },
       Want::kMachineFault, 0},
      {"write probe of a read-only page", [&] { ProbeWritable(pages.ReadOnly() + 4000, 200); },
       Want::kMachineFault, 0},
      {"write probe running into a page without access",
       [&] { ProbeWritable(writable, sizeof(writable)), ProbeWritable(pages.NoAccess() + 10, 2); },
       Want::kMachineFault, 0},
      {"read probe of a page without access", [&] { ProbeReadable(pages.NoAccess() + 4095, 1); },
       Want::kMachineFault, 0},
      {"probes of good memory", [&] { ProbeWritable(writable, sizeof(writable)), ProbeReadable(pages.ReadOnly(), 4096); },
       Want::kNothing, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    bool after = false;
    const uint32_t code = Guarded([&] {
      c.body();
      after = true;
    });
    switch (c.want) {
      case Want::kNothing:
        EXPECT_EQ(code, 0u) << Describe(code);
        EXPECT_TRUE(after);
        break;
      case Want::kCode:
        EXPECT_EQ(code, c.code) << Describe(code);
        EXPECT_FALSE(after) << "the body went on after the exception";
        break;
      case Want::kMachineFault:
        EXPECT_TRUE(IsMachineFault(code)) << Describe(code);
        EXPECT_FALSE(after) << "the body went on after the fault";
        break;
    }
  }
  EXPECT_EQ(writable[0], 1);
  EXPECT_EQ(writable[2], 3) << "a probe changed what it touched";
  EXPECT_EQ(pages.ReadOnly()[4000], 0x5A);
}

TEST(GuardedCall, WhatWasDoneBeforeTheFaultStays) {
  int steps = 0;
  const uint32_t code = Guarded([&] {
    steps = 1;
    RaiseHLLException(7);
  });
  EXPECT_EQ(code, 7u);
  EXPECT_EQ(steps, 1);
}

TEST(GuardedCall, GuardsNest) {
  std::vector<uint32_t> seen;
  const uint32_t outer = Guarded([&] {
    seen.push_back(Guarded([] { RaiseHLLException(5); }));
    seen.push_back(Guarded([] { (void)*static_cast<volatile int*>(nullptr); }));
    seen.push_back(Guarded([] {}));
    RaiseHLLException(6);
  });
  ASSERT_EQ(seen.size(), 3u) << "an inner exception ended the outer guard";
  EXPECT_EQ(seen[0], 5u);
  EXPECT_TRUE(IsMachineFault(seen[1])) << Describe(seen[1]);
  EXPECT_EQ(seen[2], 0u);
  EXPECT_EQ(outer, 6u);
  // No guard is left behind: an exception outside every guard would end the
  // process, so only a normal run is tried here.
  EXPECT_EQ(Guarded([] {}), 0u);
}

TEST(GuardedCall, ManyFaultsInARowAndOnManyThreads) {
  Pages pages;
  auto faults = [&](int count, uint32_t privateCode) {
    int caught = 0;
    for (int i = 0; i < count; ++i) {
      const uint32_t code = (i % 2 == 0) ? Guarded([&] { (void)*static_cast<volatile uint8_t*>(pages.NoAccess()); })
                                         : Guarded([&] { RaiseHLLException(privateCode); });
      if ((i % 2 == 0 && IsMachineFault(code)) || (i % 2 == 1 && code == privateCode)) ++caught;
    }
    return caught;
  };
  EXPECT_EQ(faults(2000, 5), 2000);
  constexpr int kThreads = 4;
  std::atomic<int> caught{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back([&, t] { caught += faults(400, 10 + t); });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(caught.load(), kThreads * 400);
}

TEST(GuardedCall, WhatIsNotTheLibrarysPassesThrough) {
  bool caughtInside = false;
  EXPECT_EQ(Guarded([&] {
              try {
                throw std::runtime_error("inside");
              } catch (const std::runtime_error&) {
                caughtInside = true;
              }
            }),
            0u);
  EXPECT_TRUE(caughtInside) << "a C++ exception inside the guard did not reach its own catch";
  EXPECT_EQ(Guarded([] { OutputDebugStringA("guarded call test\n"); }), 0u)
      << "the debug-output exception was taken";
  // A machine-fault code that arises outside the library's code (here raised
  // inside the system's RaiseException) goes on to the handlers after ours.
  void* later = AddVectoredExceptionHandler(0, LaterHandler);
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(Guarded([] { RaiseException(kForeignFault, 0, 0, nullptr); }), 0u);
  RemoveVectoredExceptionHandler(later);
  EXPECT_EQ(g_seenLater.load(), 1) << "the foreign fault never reached the handler after ours";
}

TEST(GuardedCall, LocksHeldAtTheFaultAreLetGo) {
  static const char kMutex[] = "brindle_guarded_call_test_mutex";
  HANDLE keep = CreateHLLMutex(kMutex);
  ASSERT_NE(keep, nullptr);
  struct Case {
    const char* name;
    void (*hold)();        // takes the lock inside the guard, then faults
    void (*takeAgain)();   // on another thread
  };
  const Case kCases[] = {
      {"named mutex",
       [] {
         MutexGuard lock(kMutex);
         RaiseHLLException(7);
       },
       [] {
         MutexGuard lock(kMutex, 5000);
         EXPECT_TRUE(lock.Held());
       }},
      {"request lock",
       [] {
         RequestLockGuard lock;
         (void)*static_cast<volatile int*>(nullptr);
       },
       [] { RequestLockGuard lock; }},
      {"trace lock",
       [] {
         CritSecLock lock;
         RaiseHLLException(5);
       },
       [] { CritSecLock lock; }},
      {"a lock kept beyond the inner guard that took it",
       [] {
         std::optional<MutexGuard> lock;
         EXPECT_EQ(Guarded([&] { lock.emplace(kMutex); }), 0u);
         RaiseHLLException(6);
       },
       [] {
         MutexGuard lock(kMutex, 5000);
         EXPECT_TRUE(lock.Held());
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(Guarded(c.hold), 0u);
    EXPECT_TRUE(FinishesWithin(10000, c.takeAgain)) << "the lock is still held by the faulting thread";
  }
  // A lock that ends its scope normally is not let go a second time.
  {
    MutexGuard outer(kMutex);
    EXPECT_EQ(Guarded([] { MutexGuard inner(kMutex); }), 0u);
    EXPECT_NE(Guarded([] { RaiseHLLException(5); }), 0u);
    bool takenElsewhere = true;
    std::thread other([&] { takenElsewhere = MutexGuard(kMutex, 0).Held(); });
    other.join();
    EXPECT_FALSE(takenElsewhere) << "the outer hold was let go by a fault after it";
  }
  CloseHLLHandle(keep);
}

}  // namespace
