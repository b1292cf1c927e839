// The named mutex of function 17's storage pool across processes. Each
// process counts its own pools, so the first pool of every process, of either
// bitness, takes "TOVAK1": the first process creates it, the second opens the
// same object, and the mutex lasts until the last of their pools is
// destroyed. No call of function 17 waits on it. This process only looks at
// the mutex by name; the two applications make and destroy the pools.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/named_mutex_probe.h"
#include "tests/xproc/dispatcher_fixture.h"
#include "tests/xproc/probe_session.h"

namespace {

constexpr char kFirstPoolMutex[] = "TOVAK1";
constexpr char kSecondPoolMutex[] = "TOVAK2";

const char* LibraryName(Bits bits) { return bits == Bits::k64 ? "brindle64.dll" : "brindle.dll"; }

// One function-17 call through the standard WinHLLAPI entry: "LEN RC".
// Its return-code word after the call, "?" when the client did not answer.
std::string Storage(HllClient& client, const std::string& lengthAndRc, const std::string& data = "+") {
  const auto answer = client.Ask("call16 801 17 " + lengthAndRc + " " + data, 20000);
  const auto rc = answer.find("rc");
  return rc == answer.end() ? "?" : rc->second;
}

class StorageMutex : public ::testing::TestWithParam<BitsPair> {};

TEST_P(StorageMutex, EveryProcessFirstPoolSharesOneMutexThatTheLastPoolTakesAlong) {
  // The suite runs one test at a time; a pool alive now belongs to a process
  // another test left behind.
  ASSERT_EQ(NamedMutexState(kFirstPoolMutex), "none") << "another process still holds a pool";

  HllClient first(GetParam().first);
  ASSERT_TRUE(first.Ready()) << first.Output();
  EXPECT_EQ(NamedMutexState(kFirstPoolMutex), "none") << "made before any function 17";
  ASSERT_EQ(Storage(first, "0 3"), "0") << "the first query makes the pool";
  EXPECT_EQ(NamedMutexState(kFirstPoolMutex), "mutex") << "the first pool's mutex";
  EXPECT_EQ(Storage(first, "0 4"), "0") << "free all";
  EXPECT_EQ(NamedMutexState(kFirstPoolMutex), "mutex") << "free all keeps the pool and its mutex";

  HllClient second(GetParam().second);
  ASSERT_TRUE(second.Ready()) << second.Output();
  ASSERT_EQ(Storage(second, "0 3"), "0");
  EXPECT_EQ(NamedMutexState(kSecondPoolMutex), "none") << "the second process's first pool is its pool 1, not 2";

  {
    // Held by a third process, the mutex stalls neither application.
    HANDLE held = OpenMutexA(SYNCHRONIZE, FALSE, kFirstPoolMutex);
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(WaitForSingleObject(held, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(Storage(second, "100 1", "00000000"), "0") << "get";
    EXPECT_EQ(Storage(second, "2 2"), "0") << "free";
    EXPECT_EQ(Storage(first, "100 1", "00000000"), "0") << "get";
    EXPECT_EQ(Storage(first, "0 3"), "0") << "query";
    ReleaseMutex(held);
    CloseHandle(held);
  }

  // The first process unloads the library and lives on: its pool is
  // destroyed, while the second's handle of the same object keeps it.
  EXPECT_NE(first.Ask("module-free " + std::string(LibraryName(GetParam().first)))["frees"], "0");
  EXPECT_EQ(NamedMutexState(kFirstPoolMutex), "mutex") << "the second pool holds no handle of the first pool's mutex";
  EXPECT_EQ(Storage(second, "0 3"), "0") << "the second pool outlives the first";

  // The second unloads it too: the last pool is gone, and the mutex with it,
  // while both processes still run.
  EXPECT_NE(second.Ask("module-free " + std::string(LibraryName(GetParam().second)))["frees"], "0");
  EXPECT_EQ(NamedMutexState(kFirstPoolMutex), "none") << "a process that unloaded the library still holds the mutex";
}

INSTANTIATE_TEST_SUITE_P(Builds, StorageMutex, ::testing::ValuesIn(kAllPairs), PairName);

}  // namespace
