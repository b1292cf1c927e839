// The utility interface's client registry on lists of the test's own: links
// kept in both directions, a client's fields as a new client has them, and
// what happens when threads register, use and unregister at once.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "utlapi/utl_call.h"
#include "utlapi/utl_client.h"
#include "utlapi/utl_parameters.h"

namespace {

using Handles = std::vector<UTLHandle>;

// Copies the name into a kUTLSessionNameSize buffer and returns it as a string for == comparisons.
std::string Name(const UTLClientRef& client) {
  char name[kUTLSessionNameSize];
  client->CopySessionName(name);
  return name;
}

// Only the first of two adds or removes of one handle returns true; afterwards the handle is found
// by neither lookup nor either walk.
TEST(UTLClientList, AHandleIsRegisteredOnceAndRemovedOnce) {
  UTLClientList list;
  EXPECT_TRUE(list.AddClient(0x1234));
  EXPECT_FALSE(list.AddClient(0x1234)) << "a second registration of the same handle";
  EXPECT_EQ(list.Handles(), Handles({0x1234}));
  EXPECT_TRUE(list.RemoveClient(0x1234));
  EXPECT_FALSE(list.RemoveClient(0x1234)) << "a second removal";
  EXPECT_FALSE(list.FindClient(0x1234));
  EXPECT_TRUE(list.Handles().empty());
  // Handles(true) walks back from the last client to the head.
  EXPECT_TRUE(list.Handles(true).empty());
}

// Each case removes one handle from a fresh list and checks the rest in both walk directions, so a
// stale forward or backward link shows as a mismatch.
TEST(UTLClientList, RemovingOneClientKeepsTheOthersLinkedBothWays) {
  struct Case {
    const char* name;
    Handles registered;
    UTLHandle removed;
    Handles wantLeft;
  };
  const Case kCases[] = {
      {"the first of three", {1, 2, 3}, 1, {2, 3}},
      {"the middle of three", {1, 2, 3}, 2, {1, 3}},
      {"the last of three", {1, 2, 3}, 3, {1, 2}},
      {"the only one", {7}, 7, {}},
      {"one that is not there", {1, 2}, 9, {1, 2}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    UTLClientList list;
    for (UTLHandle h : c.registered) ASSERT_TRUE(list.AddClient(h));
    // Removal must report true exactly when fewer handles are left; for example, removing 9 from
    // {1, 2} leaves two, so false.
    EXPECT_EQ(list.RemoveClient(c.removed), c.wantLeft.size() < c.registered.size());
    EXPECT_EQ(list.Handles(), c.wantLeft) << "walked from the head";
    EXPECT_EQ(list.Handles(true), Handles(c.wantLeft.rbegin(), c.wantLeft.rend())) << "walked back from the last";
    for (UTLHandle h : c.wantLeft) EXPECT_TRUE(list.FindClient(h)) << "handle " << h;
    EXPECT_FALSE(list.FindClient(c.removed));
    // A client added afterwards goes to the tail.
    ASSERT_TRUE(list.AddClient(100));
    EXPECT_EQ(list.Handles().back(), 100u);
    EXPECT_EQ(list.Handles(true).front(), 100u);
  }
}

// On 64-bit builds, handles differing only above bit 31 stay apart; 5 and 1<<32|5 share their low
// 32 bits.
TEST(UTLClientList, HandlesAreComparedWhole) {
  if (sizeof(UTLHandle) < 8) GTEST_SKIP() << "handles are 32 bits in this build";
  UTLClientList list;
  const UTLHandle low = 5;
  const UTLHandle high = static_cast<UTLHandle>(uint64_t{1} << 32 | 5);
  EXPECT_TRUE(list.AddClient(low));
  EXPECT_TRUE(list.AddClient(high)) << "same low 32 bits, another handle";
  ASSERT_TRUE(list.FindClient(high));
  EXPECT_EQ(list.FindClient(high)->GetHandle(), high);
  EXPECT_TRUE(list.RemoveClient(low));
  EXPECT_TRUE(list.FindClient(high));
}

TEST(UTLClient, ANewClientHasNoSessionAndTheDefaultParameters) {
  UTLClientList list;
  ASSERT_TRUE(list.AddClient(42));
  UTLClientRef client = list.FindClient(42);
  ASSERT_TRUE(client);
  EXPECT_EQ(client->GetHandle(), 42u);
  EXPECT_EQ(Name(client), "");
  EXPECT_EQ(client->SessionLetter(), '\0');
  EXPECT_FALSE(client->IsPSConnected());
  EXPECT_FALSE(client->HasRecordedError());
  EXPECT_FALSE(client->IsWinServicesConnected());
  // The default of each parameter slot, by index.
  const uint32_t kWant[] = {0, 2, 1, 1, 2, 0, 1, 1, 0, 2, 1, 2, 64};
  for (uint32_t index = 0; index < kUTLParameterSlots; ++index)
    EXPECT_EQ(client->GetParameter(index), kWant[index]) << "index " << index;
}

// Each case first sets "Q", so a text that yields an empty name must overwrite an earlier one. The
// letter is the first character only when that is a letter: "1a", "*" and a byte above 0x7F are
// kept as the name but give '\0'. For example, "abcdefghijklmn" keeps "ABCDEFGHIJ", letter 'A'.
TEST(UTLClient, SessionNameIsTheTextCutToTenAndUpperCased) {
  struct Case {
    const char* name;
    const char* text;
    const char* wantName;
    char wantLetter;
  };
  const Case kCases[] = {
      {"one lower-case letter", "b", "B", 'B'},
      {"longer than ten", "abcdefghijklmn", "ABCDEFGHIJ", 'A'},
      {"exactly ten", "Zzzzzzzzzz", "ZZZZZZZZZZ", 'Z'},
      {"empty", "", "", '\0'},
      {"null", nullptr, "", '\0'},
      {"starts with a digit", "1a", "1A", '\0'},
      {"starts with an asterisk", "*", "*", '\0'},
      {"starts with a byte above 0x7F", "\xE9" "a", "\xE9" "A", '\0'},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    UTLClientList list;
    ASSERT_TRUE(list.AddClient(1));
    UTLClientRef client = list.FindClient(1);
    client->SetSessionName("Q");
    client->SetSessionName(c.text);
    EXPECT_EQ(Name(client), c.wantName);
    EXPECT_EQ(client->SessionLetter(), c.wantLetter);
    client->ClearSessionName();
    EXPECT_EQ(Name(client), "");
  }
}

// A reference taken before unregistering keeps its client. Registering the handle again must make
// a separate client, and changes to either must not show on the other.
TEST(UTLClient, AClientInUseOutlivesItsUnregistering) {
  UTLClientList list;
  ASSERT_TRUE(list.AddClient(7));
  UTLClientRef inUse = list.FindClient(7);
  ASSERT_TRUE(inUse);
  EXPECT_TRUE(list.RemoveClient(7));
  EXPECT_FALSE(list.FindClient(7)) << "an unregistered client is found no more";
  // The handle is registered afresh; the new client must not share the
  // node that the operation under way still holds (a node freed too early
  // is what the heap hands out next).
  ASSERT_TRUE(list.AddClient(7));
  UTLClientRef fresh = list.FindClient(7);
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh.get(), inUse.get());
  fresh->ExchangeParameter(kUTLParmAttribute, 99);
  fresh->SetSessionName("B");
  EXPECT_EQ(inUse->GetHandle(), 7u);
  // Still the default, though the fresh client set its own copy to 99.
  EXPECT_EQ(inUse->GetParameter(kUTLParmAttribute), 2u);
  EXPECT_EQ(Name(inUse), "");
  inUse->ExchangeParameter(kUTLParmAttribute, 5);
  inUse.Reset();
  // The 5 written through inUse went to the old client only; the listed client keeps 99.
  EXPECT_EQ(list.FindClient(7)->GetParameter(kUTLParmAttribute), 99u);
  EXPECT_EQ(list.Handles(), Handles({7}));
}

// Eight threads cycle over five handles, each round adding, finding, changing and removing.
// Afterwards, adds must equal removals plus handles left, the backward walk must mirror the
// forward one, and no handle may appear twice.
TEST(UTLClientList, ThreadsRegisteringUsingAndUnregisteringAtOnceLeaveItWhole) {
  UTLClientList list;
  constexpr int kThreads = 8;
  constexpr int kRounds = 3000;
  constexpr UTLHandle kHandles = 5;  // few, so that the threads meet on each
  std::atomic<int> added{0}, removed{0}, found{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        // Thread t starts at handle 1 + t, wrapping within 1..5, so all threads keep meeting on
        // the same five.
        const UTLHandle h = 1 + static_cast<UTLHandle>((i + t) % kHandles);
        if (list.AddClient(h)) ++added;
        if (UTLClientRef client = list.FindClient(h)) {
          ++found;
          client->SetSessionName(i % 2 ? "a" : "bcd");
          client->ExchangeParameter(kUTLParmWait, static_cast<uint32_t>(i));
          // Another thread may unregister the client meanwhile: this one
          // goes on using the node it found.
          if (list.RemoveClient(h)) ++removed;
          EXPECT_EQ(client->GetHandle(), h);
          // Every thread writes "a" or "bcd", both starting with a letter, so whichever write came
          // last the letter is never '\0'.
          EXPECT_NE(client->SessionLetter(), '\0');
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const Handles left = list.Handles();
  EXPECT_EQ(added.load(), removed.load() + static_cast<int>(left.size()));
  EXPECT_EQ(list.Handles(true), Handles(left.rbegin(), left.rend()));
  Handles sorted = left;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a handle listed twice";
  EXPECT_GT(found.load(), 0);
}

// The steps before any request: who is turned away without a word to the bridge.
TEST(UTLCallPattern, ClientsWithoutASessionLetterSendNothing) {
  // A null client gets -9; below, a registered client without a session name gets -1 and stays
  // unconnected.
  EXPECT_EQ(UTLClient::ConnectPS(nullptr), -9);
  const UTLHandle kHandle = 0x5A5A0001;
  ASSERT_EQ(UTLRegisterClient(kHandle, 0), 1);
  {
    UTLClientRef client = UTLClients().FindClient(kHandle);
    ASSERT_TRUE(client);
    EXPECT_EQ(UTLClient::ConnectPS(client.get()), -1) << "no session name";
    EXPECT_FALSE(client->IsPSConnected());
  }
  struct Case {
    const char* name;
    const char* session;  // null: the handle is not registered
    int unknownAnswer;
  };
  // A null session means the unregistered handle kHandle + 1. Neither a missing client nor a
  // session without a letter yields a session client, and UTLOpenSession then fails and stores the
  // caller's own answer, whatever its value.
  const Case kCases[] = {
      {"not registered", nullptr, -1},
      {"not registered, an export's own answer", nullptr, -104},
      {"no session", "", -1},
      {"a session that is no letter", "1", 0},
      {"a session that is no letter, another answer", "*A", -65535},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const UTLHandle handle = c.session == nullptr ? kHandle + 1 : kHandle;
    if (c.session != nullptr) UTLClients().FindClient(kHandle)->SetSessionName(c.session);
    EXPECT_FALSE(UTLFindSessionClient(handle));
    // Prefilled with 12345 so the check shows the answer was written.
    int answer = 12345;
    EXPECT_FALSE(UTLOpenSession(handle, c.unknownAnswer, &answer));
    EXPECT_EQ(answer, c.unknownAnswer);
  }
  EXPECT_EQ(UTLUnregisterClient(kHandle), 1);
}

}  // namespace
