// Host notification (23-25) and close intercept (41-43) end to end: an
// application of either bitness registers, the 64-bit emulator host stages
// the host events (ps-update, inhibit, closing), and the application sees
// them as "VRDHLL" messages on its window, as its own event set, or through
// the query functions.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/xproc/notify_fixture.h"

namespace {

using Messages = std::vector<std::string>;

// Message mode end to end. The test checks the id written back, one posted message per requested
// update, and that Query reports a pending update once and then 0. It also checks that a kind not
// asked for posts nothing, that a second Start widens the kinds, and that after Stop both Query
// and Stop answer 8.
TEST_P(NotifyTest, MessageModePostsTheUpdatesAskedForAndQueryReportsThem) {
  const uint64_t window = WindowOf(Client());
  ASSERT_NE(window, 0u);
  // Start Host Notification for session A, in message mode on the client's own window, asking for
  // PS updates only.
  const HllCall start = Call(23, Record('A', 'M', window, 'P'), 0);
  ASSERT_EQ(RcOf(start), 0);
  EXPECT_EQ(IdField(start.data), 45) << "the first application in the list";
  EXPECT_TRUE(start.guardsOk);

  Host().Ask("ps-update A");
  EXPECT_EQ(MessagesOf(Client(), 1, 5000), Messages{Msg(45, kPsUpdated)});
  // A second Query right after this one answers 0, which shows the first Query cleared the pending
  // update.
  EXPECT_EQ(RcOf(Call(24, "A", 1)), 22);
  EXPECT_EQ(RcOf(Call(24, "A", 1)), 0) << "the update was reported once";

  // The operator information area was not asked for.
  Host().Ask("inhibit A 1");
  // Only PS was asked for, so the OIA change posts nothing and Query still answers 0.
  EXPECT_TRUE(MessagesOf(Client()).empty());
  EXPECT_EQ(RcOf(Call(24, "A", 1)), 0);

  // A second start adds OIA and keeps PS.
  ASSERT_EQ(RcOf(Call(23, Record('a', 'm', window, 'o'), 0)), 0) << "letters in lower case";
  Host().Ask("ps-update A");
  Host().Ask("inhibit A 0");
  EXPECT_EQ(MessagesOf(Client(), 2, 5000), (Messages{Msg(45, kPsUpdated), Msg(45, kOiaUpdated)}));
  // 23 here, against 22 for PS alone earlier, shows the earlier PS request survived the second
  // Start.
  EXPECT_EQ(RcOf(Call(24, "A", 1)), 23) << "both updates";

  EXPECT_EQ(RcOf(Call(25, "A", 1)), 0);
  Host().Ask("ps-update A");
  EXPECT_TRUE(MessagesOf(Client()).empty()) << "a message after Stop";
  // After Stop, Query and Stop both answer 8, the same code as for a session never started.
  EXPECT_EQ(RcOf(Call(24, "A", 1)), 8);
  EXPECT_EQ(RcOf(Call(25, "A", 1)), 8);
}

// Each notification type is paired with each kind of update. An update the type did not ask for
// must leave the event unsignalled and make Query answer 0.
TEST_P(NotifyTest, EventModeSignalsTheApplicationsOwnHandleOfTheSessionEvent) {
  struct Case {
    const char* name;
    char type;
    const char* update;
    bool wantSignalled;
    int wantQuery;
  };
  const Case kCases[] = {
      {"both, OIA update", 'B', "inhibit A 1", true, 21}, {"both, PS update", 'B', "ps-update A", true, 22},
      {"PS, PS update", 'P', "ps-update A", true, 22},    {"PS, OIA update", 'P', "inhibit A 0", false, 0},
      {"OIA, OIA update", 'O', "inhibit A 1", true, 21},  {"OIA, PS update", 'O', "ps-update A", false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Call(25, "A", 1);  // a new start keeps the update kinds of the last one
    // Event mode with no window. The handle of the event comes back in the returned record.
    const HllCall start = Call(23, Record('A', 'A', 0, c.type), 0);
    ASSERT_EQ(RcOf(start), 0);
    EXPECT_TRUE(start.guardsOk);
    // The pointer field's width follows the client's bitness, so it is read with ClientBits.
    const uint64_t slot = PointerField(ClientBits(), start.data);
    ASSERT_NE(slot, 0u) << "no slot address came back";
    EXPECT_FALSE(SlotSignalled(Client(), slot, 0)) << "the event was not reset at the start";
    Host().Ask(c.update);
    // Waits up to 5 s only when a signal is expected; otherwise it checks once, so the negative
    // cases add no delay.
    EXPECT_EQ(SlotSignalled(Client(), slot, c.wantSignalled ? 5000 : 0), c.wantSignalled);
    EXPECT_EQ(RcOf(Call(24, "A", 1)), c.wantQuery);
    EXPECT_FALSE(SlotSignalled(Client(), slot, 0)) << "Query Host Update left the event set";
  }
}

// Polling mode must return the record byte for byte, and Query alone reports updates.
TEST_P(NotifyTest, PollingModeWritesNothingAndQueryReportsTheUpdates) {
  const std::string record = Record('A', 'P');
  const HllCall start = Call(23, record, 0);
  ASSERT_EQ(RcOf(start), 0);
  EXPECT_EQ(start.data, record) << "polling mode wrote into the record";
  Host().Ask("ps-update A");
  EXPECT_EQ(RcOf(Call(24, "A", 1)), 22);
  Host().Ask("inhibit A 1");
  EXPECT_EQ(RcOf(Call(24, "A", 1)), 0) << "OIA updates were not asked for";

  // Adding OIA keeps PS, so a PS update and an OIA update together give 23.
  ASSERT_EQ(RcOf(Call(23, Record('A', 'O'), 0)), 0);
  Host().Ask("ps-update A");
  Host().Ask("inhibit A 0");
  EXPECT_EQ(RcOf(Call(24, "A", 1)), 23);
}

// A blank, NUL or absent letter stands for the connected session. Before Connect (function 1) it
// fails with 1. After connecting to B, an update on A is not seen through it, but an update on B
// is.
TEST_P(NotifyTest, ABlankLetterMeansTheConnectedSession) {
  EXPECT_EQ(RcOf(Call(23, Record(' ', 'P'), 0)), 1) << "not connected";
  ASSERT_EQ(RcOf(Call(1, "B", 1)), 0);
  ASSERT_EQ(RcOf(Call(23, Record(' ', 'P'), 0)), 0);
  Host().Ask("ps-update A");
  EXPECT_EQ(RcOf(Call(24, " ", 1)), 0) << "A is not the connected session";
  Host().Ask("ps-update B");
  EXPECT_EQ(RcOf(Call(24, std::string(1, '\0'), 1)), 22);
  // The update on B was already taken by the previous Query, so 0 here shows the null record
  // reached B.
  EXPECT_EQ(RcOf(Call(24, std::nullopt, 0)), 0) << "no record: the connected session";
  EXPECT_EQ(RcOf(Call(25, std::nullopt, 0)), 0);
  // 8 shows that the Stop with no record stopped B's registration.
  EXPECT_EQ(RcOf(Call(24, "B", 1)), 8);
}

// Two clients register on the same session. Their ids follow registration order, 45 then 46, and
// the second one's id drops to 45 once the first stops.
TEST_P(NotifyTest, IdsAreListPositionsAndMoveDownWhenAnEarlierApplicationStops) {
  HllClient& other = Other();
  ASSERT_TRUE(other.Ready()) << other.Output();
  const HllCall first = Call(23, Record('A', 'M', WindowOf(Client()), 'P'), 0);
  // The other client is built with its own bitness, so its record is laid out with other.BitsOf().
  const HllCall second =
      other.Call(kEnhancedEntry, 23, NotifyRecord(other.BitsOf(), 'A', 'M', WindowOf(other), 'P'), 0);
  ASSERT_EQ(RcOf(first), 0);
  ASSERT_EQ(RcOf(second), 0);
  EXPECT_EQ(IdField(first.data), 45);
  EXPECT_EQ(IdField(second.data), 46);
  Host().Ask("ps-update A");
  EXPECT_EQ(MessagesOf(Client(), 1, 5000), Messages{Msg(45, kPsUpdated)});
  EXPECT_EQ(MessagesOf(other, 1, 5000), Messages{Msg(46, kPsUpdated)});

  ASSERT_EQ(RcOf(Call(25, "A", 1)), 0);
  Host().Ask("ps-update A");
  EXPECT_TRUE(MessagesOf(Client()).empty());
  EXPECT_EQ(MessagesOf(other, 1, 5000), Messages{Msg(45, kPsUpdated)});
}

// The window is closed after a registration for both kinds. The update is still kept for Query,
// and the host counts no problems.
TEST_P(NotifyTest, AWindowThatWentAwayGetsNothingAndTheUpdateIsStillKept) {
  ASSERT_EQ(RcOf(Call(23, Record('A', 'M', WindowOf(Client()), 'B'), 0)), 0);
  // The client answers hwnd=0 once its window is gone.
  ASSERT_EQ(Client().Ask("close-window")["hwnd"], "0");
  Host().Ask("ps-update A");
  EXPECT_TRUE(MessagesOf(Client()).empty());
  EXPECT_EQ(RcOf(Call(24, "A", 1)), 22);
  EXPECT_EQ(Host().Ask("counters")["problems"], "0");
}

// Each failing Start is followed by a Query on A that must answer 8, showing no registration was
// left behind.
TEST_P(NotifyTest, StartHostNotificationThatFailsLeavesNothingBehind) {
  struct Case {
    const char* name;
    std::optional<std::string> record;
    int wantRc;
  };
  const Case kCases[] = {
      {"null data", std::nullopt, 2},
      {"message mode, no window", Record('A', 'M', 0, 'P'), 2},
      {"polling for no known update", Record('A', 'Z'), 2},
      {"session not registered", Record('C', 'P'), 1},
      {"no letter", Record('1', 'P'), 1},
      {"blank, not connected", Record(' ', 'P'), 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const HllCall start = Call(23, c.record, 0);
    EXPECT_EQ(RcOf(start), c.wantRc);
    EXPECT_TRUE(start.guardsOk);
    EXPECT_EQ(RcOf(Call(24, "A", 1)), 8) << "a registration was left";
  }

  // A failing start leaves an earlier registration as it was.
  ASSERT_EQ(RcOf(Call(23, Record('A', 'P'), 0)), 0);
  // The handle is taken before the window is closed, so the next Start names a window that no
  // longer exists.
  const uint64_t closed = WindowOf(Client());
  ASSERT_EQ(Client().Ask("close-window")["hwnd"], "0");
  EXPECT_EQ(RcOf(Call(23, Record('A', 'M', closed, 'B'), 0)), 2) << "a window that was closed";
  Host().Ask("ps-update A");
  Host().Ask("inhibit A 1");
  // 22 rather than 23 shows the failed message-mode Start did not change the earlier PS-only
  // polling registration.
  EXPECT_EQ(RcOf(Call(24, "A", 1)), 22) << "still polling for PS only";
}

TEST_P(NotifyTest, CloseInterceptInMessageMode) {
  const uint64_t window = WindowOf(Client());
  // The record's length depends on the client's bitness.
  const int length = CloseRecordBytes(ClientBits());
  JavaCalls(Host());
  const HllCall start = Call(41, Record('A', 'M', window), length);
  ASSERT_EQ(RcOf(start), 0);
  EXPECT_EQ(IdField(start.data), 45);
  EXPECT_TRUE(start.guardsOk);
  EXPECT_TRUE(AnyCallHas(JavaCalls(Host()), "StartCloseIntercept()"));

  EXPECT_EQ(RcOf(Call(42, "A", 1)), 0);
  Host().Ask("closing A");
  EXPECT_EQ(MessagesOf(Client(), 1, 5000), Messages{Msg(45, kCloseRequested)});
  // 26 is reported once; the next Query answers 0.
  EXPECT_EQ(RcOf(Call(42, "A", 1)), 26);
  EXPECT_EQ(RcOf(Call(42, "A", 1)), 0) << "the request was reported once";

  EXPECT_EQ(RcOf(Call(43, "A", 1)), 0);
  EXPECT_TRUE(AnyCallHas(JavaCalls(Host()), "StopCloseIntercept()"));
  // After Stop Close Intercept, Query answers 8, a closing request posts nothing, and a second
  // Stop answers 8.
  EXPECT_EQ(RcOf(Call(42, "A", 1)), 8);
  Host().Ask("closing A");
  EXPECT_TRUE(MessagesOf(Client()).empty());
  EXPECT_EQ(RcOf(Call(43, "A", 1)), 8);
}

TEST_P(NotifyTest, CloseInterceptInEventMode) {
  const HllCall start = Call(41, Record('A', 'Q'), CloseRecordBytes(ClientBits()));
  ASSERT_EQ(RcOf(start), 0);
  // Event mode: the event handle comes back in the record, as for host notification.
  const uint64_t slot = PointerField(ClientBits(), start.data);
  ASSERT_NE(slot, 0u);
  EXPECT_FALSE(SlotSignalled(Client(), slot, 0));
  Host().Ask("closing A");
  EXPECT_TRUE(SlotSignalled(Client(), slot, 5000));
  EXPECT_EQ(RcOf(Call(42, "A", 1)), 26);
  EXPECT_FALSE(SlotSignalled(Client(), slot, 0)) << "Query Close Intercept left the event set";
  // The blank letter is rejected with 1 because no session is connected, even though A is
  // intercepted.
  EXPECT_EQ(RcOf(Call(43, " ", 1)), 1) << "blank and not connected";
  EXPECT_EQ(RcOf(Call(43, "A", 1)), 0);
}

TEST_P(NotifyTest, StartCloseInterceptThatFailsLeavesNothingBehind) {
  const int length = CloseRecordBytes(ClientBits());
  struct Case {
    const char* name;
    std::optional<std::string> record;
    int length;
    const char* staged;  // a host command before the call, or null
    int wantRc;
  };
  const Case kCases[] = {
      {"null data", std::nullopt, length, nullptr, 2},
      {"record shorter than the window field", Record('A', 'Q'), length - 1, nullptr, 2},
      {"no length", Record('A', 'Q'), 0, nullptr, 2},
      {"length past the request buffer", Record('A', 'Q'), 10241, nullptr, 2},
      {"message mode, no window", Record('A', 'M', 0), length, nullptr, 2},
      {"session not registered", Record('C', 'Q'), length, nullptr, 1},
      {"blank letter", Record(' ', 'Q'), length, nullptr, 1},
      {"the emulator refuses", Record('A', 'Q'), length, "throw StartCloseIntercept", 9},
  };
  // A host-notification registration in message mode puts a window in place, so any close message
  // left by a failed Start would show up on it.
  const uint64_t window = WindowOf(Client());
  ASSERT_EQ(RcOf(Call(23, Record('A', 'M', window, 'P'), 0)), 0) << "a window to see stray messages on";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.staged != nullptr) Host().Ask(c.staged);
    const HllCall start = Call(41, c.record, c.length);
    EXPECT_EQ(RcOf(start), c.wantRc);
    EXPECT_TRUE(start.guardsOk);
    // The refusal is turned off after every case, so only the case that staged it sees it.
    Host().Ask("throw StartCloseIntercept off");
    EXPECT_EQ(RcOf(Call(42, "A", 1)), 8) << "an intercept was left";
  }
  // No case may leave an intercept that turns a closing request into a message.
  Host().Ask("closing A");
  EXPECT_TRUE(MessagesOf(Client()).empty());
}

// Query and Stop must tell apart four answers: 12 for a letter with no registered session, 8 for a
// registered session that was never started, 1 for a blank, absent or non-letter record, and 2 for
// a negative length.
TEST_P(NotifyTest, QueryAndStopCloseInterceptTellNoSessionFromOneNotEstablished) {
  struct Case {
    const char* name;
    int function;
    std::optional<std::string> record;
    int length;
    int wantRc;
  };
  const Case kCases[] = {
      {"query, not registered", 42, "C", 1, 12},  {"query, blank and not connected", 42, " ", 1, 1},
      {"query, no record", 42, std::nullopt, 0, 1}, {"query, not started", 42, "B", 1, 8},
      {"stop, not registered", 43, "C", 1, 12},   {"stop, no letter", 43, "9", 1, 1},
      {"stop, not started", 43, "B", 1, 8},       {"stop, negative length", 43, "A", -1, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const HllCall call = Call(c.function, c.record, c.length);
    EXPECT_EQ(RcOf(call), c.wantRc);
    EXPECT_TRUE(call.guardsOk);
  }
}

// Every test runs once with a 64-bit client and once with a 32-bit client.
INSTANTIATE_TEST_SUITE_P(Clients, NotifyTest, ::testing::Values(Bits::k64, Bits::k32), ClientName);

}  // namespace
