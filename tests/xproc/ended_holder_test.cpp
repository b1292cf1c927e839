// An application whose process ended while it held a session (killed, so
// the library's detach never ran): the next application that connects to
// that session takes it over, and the emulator is told to drop what the
// ended one had asked of it. A holder that is still running keeps it.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "shared/object_names.h"
#include "shared/session_list.h"
#include "tests/xproc/notify_fixture.h"
#include "tests/xproc/registry_watch.h"
#include "tests/xproc/utl_calls.h"

namespace {

constexpr int kConnect = 1;
constexpr int kQueryCursor = 7;
constexpr int kReserve = 11;
constexpr int kStartHostNotify = 23;
constexpr int kQueryHostUpdate = 24;
constexpr int kStartKeyIntercept = 50;
constexpr int kGetKey = 51;
constexpr int kConnectWindow = 101;
constexpr int kRcBusy = 11;
constexpr int kRcPsUpdated = 22;

const std::string kA = "A";

// A command of the test client: one call of the enhanced (113) or the
// per-thread (115) entry.
std::string CallCommand(int ordinal, int fn, const std::optional<std::string>& data, int length) {
  return "call " + HllClient::CallText(ordinal, fn, data, length, 0, -1);
}
// One call of WinHLLAPI (801) with a standard record.
std::string Call16Command(int fn, const std::string& record, int length) {
  return "call16 801 " + std::to_string(fn) + " " + std::to_string(length) + " 0 " + HexOf(record);
}

// The lengths of session A's notification lists in the shared session table.
struct ListCounts {
  int32_t key = -1, host = -1, close = -1;
};
ListCounts ListsOfA() {
  ListCounts counts;
  const size_t a = offsetof(SessionList, Blocks);
  CopyFromMapping(kSessionListFileName, a + offsetof(SessionBlock, KeyNotificationCount), 4, &counts.key);
  CopyFromMapping(kSessionListFileName, a + offsetof(SessionBlock, HostNotificationCount), 4, &counts.host);
  CopyFromMapping(kSessionListFileName, a + offsetof(SessionBlock, CloseNotificationCount), 4, &counts.close);
  return counts;
}

// How the ended application held session A.
struct Holding {
  const char* name;
  std::vector<std::string> steps;  // each must answer rc 0 (or UTL result 1)
  std::string underWay;            // a call still waiting when the process is killed; "" none
  std::vector<std::string> undone;  // the Java calls the takeover makes for it
};

std::vector<Holding> Holdings(Bits bits) {
  const std::string intercept = NotifyRecord(bits, 'A', 'L');
  const std::string notify = NotifyRecord(bits, 'A', 'P');
  // The standard record of Start Keystroke Intercept: letter, filter, window, type.
  const std::string intercept16 = Bytes("AL\0\0\0\0\0\0", 8);
  const std::string getKey16 = Bytes("A\0\0\0\0\0\0\0", 8);
  return {
      {"idle, enhanced entry", {CallCommand(113, kConnect, kA, 4)}, "", {}},
      {"idle, per-thread entry", {CallCommand(115, kConnect, kA, 4)}, "", {}},
      {"keyboard reserved, notification started",
       {CallCommand(113, kConnect, kA, 4), CallCommand(113, kReserve, std::nullopt, 0),
        CallCommand(113, kStartHostNotify, notify, 0)},
       "",
       {"Release"}},
      {"inside Get Key with the intercept on, WinHLLAPI",
       {Call16Command(kConnect, kA, 1), Call16Command(kStartKeyIntercept, intercept16, 8)},
       Call16Command(kGetKey, getKey16, 8),
       {"StopKeystrokeIntercept"}},
      {"inside Get Key with the intercept on, enhanced entry",
       {CallCommand(113, kConnect, kA, 4), CallCommand(113, kStartKeyIntercept, intercept, 0)},
       CallCommand(113, kGetKey, LetterRecord('A'), 16),
       {"StopKeystrokeIntercept"}},
      {"inside a key wait of the utility interface",
       {"utl 596 0x51 0", "utl 503 0x51 41"},
       "utl 577 0x51 " + HexOf("x") + " 120",
       {"StopKeystrokeIntercept"}},
  };
}

bool StepWorked(const std::string& step, const std::map<std::string, std::string>& answer) {
  if (step.rfind("utl ", 0) == 0) {
    auto result = answer.find("result");
    return result != answer.end() && result->second == "1";
  }
  auto rc = answer.find("rc");
  return rc != answer.end() && rc->second == "0";
}

// Whether every text of `wanted` is among the Java calls.
::testing::AssertionResult AllCalled(const std::vector<std::string>& calls, const std::vector<std::string>& wanted) {
  for (const std::string& method : wanted)
    if (!AnyCallHas(calls, method)) return ::testing::AssertionFailure() << "the host saw no " << method;
  return ::testing::AssertionSuccess();
}

class EndedHolderTakeover : public HostAndClient {
 protected:
  Bits EndedBits() const { return GetParam(); }
  Bits NextBits() const { return OtherBits(GetParam()); }

  // An application that takes `steps`, starts `underWay` and is killed.
  void HoldAndDie(const std::vector<std::string>& steps, const std::string& underWay) {
    HllClient doomed(EndedBits());
    ASSERT_TRUE(doomed.Ready()) << doomed.Output();
    for (const std::string& step : steps) {
      const auto answer = doomed.Ask(step);
      ASSERT_TRUE(StepWorked(step, answer)) << step << "\n" << doomed.Output();
    }
    if (!underWay.empty()) {
      ASSERT_TRUE(doomed.Begin(underWay));
      Sleep(300);  // let the call reach its wait
    }
    ASSERT_TRUE(doomed.Kill());
  }
};

TEST_P(EndedHolderTakeover, TheNextApplicationTakesTheSessionOver) {
  for (const Holding& h : Holdings(EndedBits())) {
    SCOPED_TRACE(h.name);
    ASSERT_NO_FATAL_FAILURE(HoldAndDie(h.steps, h.underWay));
    JavaCalls(Host());  // only what the takeover makes counts below

    HllClient next(NextBits());
    ASSERT_TRUE(next.Ready()) << next.Output();
    EXPECT_EQ(RcOf(next.Call(113, kConnect, kA, 4)), 0) << "the ended holder still keeps the session";
    EXPECT_TRUE(AllCalled(JavaCalls(Host()), h.undone));
    EXPECT_EQ(RcOf(next.Call(113, kQueryCursor, std::nullopt, 0)), 0);

    // The ended holder is gone from every list of the session: the new
    // application's own intercept and notification are the only ones.
    ASSERT_EQ(RcOf(next.Call(113, kStartKeyIntercept, NotifyRecord(NextBits(), 'A', 'L'), 0)), 0);
    ASSERT_EQ(RcOf(next.Call(113, kStartHostNotify, NotifyRecord(NextBits(), 'A', 'P'), 0)), 0);
    const ListCounts lists = ListsOfA();
    EXPECT_EQ(lists.key, 1);
    EXPECT_EQ(lists.host, 1);
    EXPECT_EQ(lists.close, 0);
    EXPECT_EQ(Host().Ask("key A x")["taken"], "1");
    const HllCall key = next.Call(113, kGetKey, LetterRecord('A'), 16);
    EXPECT_EQ(RcOf(key), 0);
    EXPECT_EQ(KeyPart(key, 2), "Ax");
    Host().Ask("ps-update A");
    EXPECT_EQ(RcOf(next.Call(113, kQueryHostUpdate, kA, 1)), kRcPsUpdated);
    EXPECT_TRUE(next.Quit());
  }
}

TEST_P(EndedHolderTakeover, AnApplicationStillRunningKeepsTheSession) {
  ASSERT_EQ(RcOf(Call(kConnect, kA, 4)), 0);
  ASSERT_EQ(RcOf(Call(kConnectWindow, kA, 4)), 0);
  HllClient other(NextBits());
  ASSERT_TRUE(other.Ready()) << other.Output();
  EXPECT_EQ(RcOf(other.Call(113, kConnect, kA, 4)), kRcBusy);
  EXPECT_EQ(RcOf(other.Call(113, kConnectWindow, kA, 4)), kRcBusy);
  // Nothing of the holder was taken away.
  EXPECT_EQ(RcOf(Call(kQueryCursor, std::nullopt, 0)), 0);
  EXPECT_EQ(RcOf(Call(kConnect, kA, 4)), 0);
}

TEST_P(EndedHolderTakeover, TheWindowOfAnEndedHolderIsFreeAgain) {
  struct Case {
    const char* name;
    std::vector<std::string> steps;
  };
  const Case kCases[] = {
      {"enhanced entry", {CallCommand(113, kConnectWindow, kA, 4)}},
      {"WinHLLAPI", {Call16Command(kConnectWindow, kA, 1)}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(HoldAndDie(c.steps, ""));
    HllClient next(NextBits());
    ASSERT_TRUE(next.Ready()) << next.Output();
    EXPECT_EQ(RcOf(next.Call(113, kConnectWindow, kA, 4)), 0) << "the ended holder still keeps the window";
    // The new holder is a running one: nobody else gets the window now.
    HllClient third(EndedBits());
    ASSERT_TRUE(third.Ready()) << third.Output();
    EXPECT_EQ(RcOf(third.Call(113, kConnectWindow, kA, 4)), kRcBusy);
    EXPECT_TRUE(third.Quit());
    EXPECT_TRUE(next.Quit());
  }
}

TEST_P(EndedHolderTakeover, KeysTypedAfterAnInterceptorEndedReachTheHost) {
  // The intercepting application holds no session, so nobody takes its place.
  ASSERT_NO_FATAL_FAILURE(
      HoldAndDie({CallCommand(113, kStartKeyIntercept, NotifyRecord(EndedBits(), 'B', 'L'), 0)}, ""));
  EXPECT_EQ(Host().Ask("key B x")["taken"], "0") << "a key went into the queue of an ended application";
  EXPECT_EQ(Host().Ask("key B [enter]")["taken"], "0");

  // A running interceptor beside it still gets the key.
  ASSERT_EQ(RcOf(Call(kStartKeyIntercept, NotifyRecord(GetParam(), 'B', 'L'), 0)), 0);
  EXPECT_EQ(Host().Ask("key B y")["taken"], "1");
  const HllCall key = Call(kGetKey, LetterRecord('B'), 16);
  EXPECT_EQ(RcOf(key), 0);
  EXPECT_EQ(KeyPart(key, 2), "Ay");
}

INSTANTIATE_TEST_SUITE_P(Clients, EndedHolderTakeover, ::testing::Values(Bits::k64, Bits::k32), ClientName);

}  // namespace
