// Wait (function 4) through real calls: it answers at once while the
// keyboard is free, waits while it is inhibited for as long as the session
// parameters say, and ends when the emulator interrupts it, frees the
// keyboard or the session goes away.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/xproc/dispatcher_fixture.h"

namespace {

std::string WaitCommand() { return "call " + HllClient::CallText(kStandardEntry, 4, std::nullopt, 0, 0, -1); }

TEST_P(HostAndClient, WaitAnswersAtOnceUnlessTheKeyboardIsInhibited) {
  HllClient& c = Client();
  EXPECT_EQ(RcOf(c.Call(kStandardEntry, 4, std::nullopt, 0)), 1) << "not connected";
  ASSERT_EQ(RcOf(c.Call(kStandardEntry, 1, "A", 1)), 0);
  EXPECT_EQ(RcOf(c.Call(kStandardEntry, 4, std::nullopt, 0)), 0) << "the keyboard is free";

  ASSERT_EQ(RcOf(c.Call(kStandardEntry, 9, "NWAIT", 5)), 0);
  ASSERT_EQ(Host().Ask("inhibit A 1")["inhibited"], "1");
  EXPECT_EQ(RcOf(c.Call(kStandardEntry, 4, std::nullopt, 0)), 4) << "NWAIT does not wait";
  // An interrupt nobody waited for is not kept for the next Wait.
  Host().Ask("interrupt A");
  EXPECT_EQ(RcOf(c.Call(kStandardEntry, 4, std::nullopt, 0)), 4);
  ASSERT_EQ(Host().Ask("inhibit A 0")["inhibited"], "0");
  EXPECT_EQ(RcOf(c.Call(kStandardEntry, 4, std::nullopt, 0)), 0);
}

// Each case: a fresh host and application, the keyboard inhibited, a Wait
// that must still be waiting, then what ends it.
TEST_P(HostAndClient, InhibitedWaitEndsWhenTheHostActs) {
  struct Case {
    const char* name;
    const char* parms;   // null: the new block's TWAIT
    const char* action;  // the host command that ends the wait
    int wantRc;
  };
  const Case kCases[] = {
      {"TWAIT, interrupted", nullptr, "interrupt A", 0},
      {"LWAIT, interrupted", "LWAIT", "interrupt A", 0},
      {"TWAIT, keyboard freed", nullptr, "inhibit A 0", 0},
      {"LWAIT, keyboard freed", "LWAIT", "inhibit A 0", 0},
      {"LWAIT, session gone", "LWAIT", "unregister A", 1},
      {"TWAIT, session gone", "TWAIT", "unregister A", 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh host and application for every case after the first.
    if (&c != &kCases[0]) {
      TearDown();
      SetUp();
      if (HasFatalFailure()) return;
    }
    HllClient& client = Client();
    ASSERT_EQ(RcOf(client.Call(kStandardEntry, 1, "A", 1)), 0);
    if (c.parms != nullptr) {
      const std::string parms = c.parms;
      ASSERT_EQ(RcOf(client.Call(kStandardEntry, 9, parms, static_cast<int>(parms.size()))), 0);
    }
    ASSERT_EQ(Host().Ask("inhibit A 1")["inhibited"], "1");
    ASSERT_TRUE(client.Begin(WaitCommand()));
    EXPECT_TRUE(client.Finish(300).empty()) << "Wait did not wait";
    Host().Ask(c.action);
    const HllCall wait = client.FinishCall(20000);
    ASSERT_TRUE(wait.answered) << "Wait did not end";
    EXPECT_EQ(RcOf(wait), c.wantRc);
  }
}

}  // namespace
