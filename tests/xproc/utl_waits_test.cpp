// The utility interface's polling waits and event tables, called by ordinal
// from applications of both builds on the emulator host's sessions while the
// host changes what they watch: the cursor, the screen, the operator
// information area, the host link, typed keys. Each change is staged with the
// host's "after N ms" so it comes while the wait runs; times are checked
// against bounds only (the deadline, never an exact time).
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/xproc/dispatcher_fixture.h"
#include "tests/xproc/hll_client.h"
#include "tests/xproc/registry_watch.h"
#include "tests/xproc/utl_calls.h"

namespace {

constexpr int kWait = 506;
constexpr int kWaitForString = 556;
constexpr int kConnectionStatus = 571;
constexpr int kWaitHostQuiet = 573;
constexpr int kWaitForCursor = 574;
constexpr int kSendAndWait = 575;
constexpr int kWaitForKey = 577;
constexpr int kAddWait = 578;
constexpr int kAddWaitForCursor = 579;
constexpr int kAddWaitForCursorMove = 580;
constexpr int kAddWaitForString = 581;
constexpr int kAddWaitForStringNotAt = 582;
constexpr int kAddWaitHostQuiet = 583;
constexpr int kAddWaitForHostConnect = 584;
constexpr int kAddWaitForHostDisconnect = 585;
constexpr int kAddWaitForKey = 586;
constexpr int kDeleteEvent = 587;
constexpr int kWaitForEvent = 588;
constexpr int kClearEventTable = 589;
constexpr int kWaitForHostConnect = 593;
constexpr int kWaitForHostDisconnect = 594;
constexpr int kWaitForCursorMove = 601;

// When a staged change comes, and the timeout of a wait that must see it
// (in half-seconds: 4 s, far beyond the change).
constexpr int kChangeAfterMs = 300;
constexpr const char* kLongTimeout = "8";
constexpr long long kLongTimeoutMs = 4000;
// A wait that must time out: 1 half-second, and how far past its deadline
// it may end on a loaded machine (one pass is a few round trips).
constexpr const char* kShortTimeout = "1";
constexpr long long kShortTimeoutMs = 500;
constexpr long long kLateAllowanceMs = 1500;

// The blank screen of the host: "BRINDLE TEST HOST" from row 1, column 1,
// the cursor at row 5, column 1 (321); rows 10 and below empty.
const std::string kText = HexOf("READY");
constexpr int kTextRow10Col5 = 725;  // (10 - 1) x 80 + 5

std::string Put(int row, int col, const std::string& bytes) {
  return "put A " + std::to_string(row) + " " + std::to_string(col) + " " + HexOf(bytes);
}

// Puts the host back as each case found it.
const char* const kResetHost[] = {
    "answer QueryCursorLocation off", "answer CopyOIA off", "answer CopyPS off", "answer SendKeys off",
    "oia A off", "inhibit A 0", "link A up", "register A", "register-vrdapi", "screen A blank",
};

class UtlWaits : public HostAndClient {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(HostAndClient::SetUp());
    ASSERT_EQ(AskUtl(Client(), kRegister, "0x51 0").result, 1);
    ASSERT_EQ(AskUtl(Client(), kConnectSession, "0x51 " + HexOf("A")).result, 1);
    ASSERT_EQ(AskUtl(Client(), kRegister, "0x52 0").result, 1);
    ASSERT_EQ(AskUtl(Client(), kConnectSession, "0x52 " + HexOf("A")).result, 1);
    ResetHost();
  }
  void ResetHost() {
    for (const char* command : kResetHost) ASSERT_EQ(Host().Ask(command).count("error"), 0u) << command;
  }
  // Host commands now, then some after kChangeAfterMs.
  void Stage(const std::vector<std::string>& now, const std::vector<std::string>& later) {
    for (const std::string& command : now) ASSERT_EQ(Host().Ask(command).count("error"), 0u) << command;
    for (const std::string& command : later)
      ASSERT_EQ(Host().Ask("after " + std::to_string(kChangeAfterMs) + " " + command)["after"],
                std::to_string(kChangeAfterMs))
          << command;
    staged_ = GetTickCount();
  }
  // Lets a staged change that the wait did not need pass before the next case.
  void LetStagedChangesPass() {
    const DWORD since = GetTickCount() - staged_;
    if (since < kChangeAfterMs + 100) Sleep(kChangeAfterMs + 100 - since);
  }
  std::string Row(int row) {
    char key[8];
    std::snprintf(key, sizeof key, "row%02d", row);
    return Host().Ask("dump A")[key];
  }
  UtlAnswer Utl(int ordinal, const std::string& args) { return AskUtl(Client(), ordinal, args, 60000); }

  DWORD staged_ = 0;
};

// A wait that times out ends at its deadline, not before it and not long after.
void ExpectEndsAtDeadline(const UtlAnswer& answer, long long deadlineMs) {
  EXPECT_EQ(answer.result, -4);
  EXPECT_GE(answer.ms, deadlineMs - 20) << "ended before its deadline";
  EXPECT_LE(answer.ms, deadlineMs + kLateAllowanceMs) << "ended long after its deadline";
}

struct WaitCase {
  const char* name;
  std::vector<std::string> now;    // host commands before the wait
  std::vector<std::string> later;  // host commands kChangeAfterMs later
  int ordinal;
  std::string args;  // after the handle 0x51
  int want;          // -4: the wait must end at its deadline
};

TEST_P(UtlWaits, EachWaitSeesTheChangeItWaitsForAndEndsAtItsDeadlineWithout) {
  const std::string L = kLongTimeout, S = kShortTimeout;
  const WaitCase kCases[] = {
      {"cursor at row and column", {}, {"move-cursor A 730"}, kWaitForCursor, "10 10 " + L, 1},
      {"cursor on the row", {}, {"move-cursor A 730"}, kWaitForCursor, "10 0 " + L, 1},
      {"cursor in the column", {}, {"move-cursor A 730"}, kWaitForCursor, "0 10 " + L, 1},
      {"cursor in the last column", {}, {"move-cursor A 800"}, kWaitForCursor, "0 80 " + L, 1},
      {"cursor elsewhere", {"move-cursor A 731"}, {}, kWaitForCursor, "10 10 " + S, -4},
      {"cursor on another row", {}, {}, kWaitForCursor, "10 0 " + S, -4},
      {"cursor moves", {}, {"move-cursor A 730"}, kWaitForCursorMove, L, 1},
      {"cursor stays", {}, {}, kWaitForCursorMove, S, -4},
      {"text at row and column", {}, {Put(10, 5, "READY")}, kWaitForString, "10 5 " + kText + " " + L, kTextRow10Col5},
      {"text in the row", {}, {Put(10, 5, "READY")}, kWaitForString, "10 0 " + kText + " " + L, kTextRow10Col5},
      {"text in the column", {}, {Put(10, 5, "READY")}, kWaitForString, "0 5 " + kText + " " + L, kTextRow10Col5},
      {"text anywhere", {}, {Put(10, 5, "READY")}, kWaitForString, "0 0 " + kText + " " + L, kTextRow10Col5},
      // An empty text stands everywhere: the place the arguments name.
      {"empty text at row and column", {}, {}, kWaitForString, "10 5 . " + L, kTextRow10Col5},
      {"empty text in the row", {}, {}, kWaitForString, "10 0 . " + L, 721},
      {"empty text in the column", {}, {}, kWaitForString, "0 5 . " + L, 5},
      {"empty text anywhere", {}, {}, kWaitForString, "0 0 . " + L, 1},
      {"text one place off", {Put(10, 6, "READY")}, {}, kWaitForString, "10 5 " + kText + " " + S, -4},
      {"text never shown", {}, {}, kWaitForString, "0 0 " + kText + " " + S, -4},
      {"host goes quiet", {"inhibit A 1"}, {"inhibit A 0"}, kWaitHostQuiet, "100 " + L, 1},
      {"host stays busy", {"inhibit A 1"}, {}, kWaitHostQuiet, "100 " + S, -4},
      // Session control reports 1 for a started session, 2 for its host link
      // and 4 for its registration: below 2 is a session with neither.
      {"host link goes down", {}, {"link A down", "unregister A"}, kWaitForHostDisconnect, L, 1},
      {"host link down, the session still registered", {"link A down"}, {}, kWaitForHostDisconnect, S, -4},
      {"host link stays up", {}, {}, kWaitForHostDisconnect, S, -4},
      {"host link comes up", {"link A down"}, {"link A up"}, kWaitForHostConnect, L, 1},
      {"host link stays down", {"link A down"}, {}, kWaitForHostConnect, S, -4},
      {"no session-control server is no host link", {"unregister-vrdapi"}, {}, kWaitForHostConnect, S, -4},
      {"nor a lost one", {"unregister-vrdapi"}, {}, kWaitForHostDisconnect, S, -4},
      {"key typed", {}, {"key A x"}, kWaitForKey, HexOf("x") + " " + L, 1},
      {"another key typed", {}, {"key A y"}, kWaitForKey, HexOf("x") + " " + S, -4},
      // A failed cursor query is no position: not row 1, not column 80.
      {"cursor query fails, row 1", {"answer QueryCursorLocation 9"}, {}, kWaitForCursor, "1 0 " + S, -4},
      {"cursor query fails, last column", {"answer QueryCursorLocation 80"}, {}, kWaitForCursor, "0 80 " + S, -4},
      {"cursor query fails, no move", {"answer QueryCursorLocation 9"}, {}, kWaitForCursorMove, S, -4},
      {"cursor query fails, then a move",
       {"answer QueryCursorLocation 9"},
       {"answer QueryCursorLocation off"},
       kWaitForCursorMove,
       S,
       -4},
  };
  for (const WaitCase& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Stage(c.now, c.later));
    const UtlAnswer answer = Utl(c.ordinal, "0x51 " + c.args);
    if (c.want == -4) {
      const bool shortWait = c.args.substr(c.args.size() - 1) == S;
      ExpectEndsAtDeadline(answer, shortWait ? kShortTimeoutMs : kLongTimeoutMs);
    } else {
      EXPECT_EQ(answer.result, c.want) << "utl " << c.ordinal << " " << c.args;
      EXPECT_LT(answer.ms, kLongTimeoutMs) << "the change was not seen before the deadline";
    }
    LetStagedChangesPass();
    ASSERT_NO_FATAL_FAILURE(ResetHost());
  }
}

TEST_P(UtlWaits, WaitsOnKeysPassEveryKeyOnAndPutTheWaitSettingBack) {
  ASSERT_NO_FATAL_FAILURE(Stage({}, {"key A x"}));
  EXPECT_EQ(Utl(kWaitForKey, "0x51 " + HexOf("x") + " " + kLongTimeout).result, 1);
  EXPECT_EQ(Row(5).substr(0, 1), "x") << "the intercepted key did not reach the host";
  EXPECT_EQ(Utl(kGetParameter, "0x51 10").result, 1) << "TWAIT again";
  LetStagedChangesPass();

  // An empty event table still hands typed keys on until its deadline.
  ASSERT_NO_FATAL_FAILURE(Stage({}, {"key A y"}));
  ExpectEndsAtDeadline(Utl(kWaitForEvent, "0x51 40 2"), 1000);
  EXPECT_EQ(Row(5).substr(0, 2), "xy");
  EXPECT_EQ(Utl(kGetParameter, "0x51 10").result, 1);
  // Both waits stopped their intercepts: Get Key on the calling thread finds none.
  const HllCall getKey = Client().Call(kStandardEntry, 51, std::string("A\0\0\0\0\0\0\0", 8), 8);
  EXPECT_EQ(RcOf(getKey), 8) << "an intercept is still running";
}

TEST_P(UtlWaits, FailuresEndTheWaitsWithTheirCodes) {
  // A status reading that fails is no quiet host.
  ASSERT_NO_FATAL_FAILURE(Stage({"answer CopyOIA 9"}, {}));
  UtlAnswer answer = Utl(kWaitHostQuiet, std::string("0x51 100 ") + kLongTimeout);
  EXPECT_EQ(answer.result, -9);
  EXPECT_LT(answer.ms, kLongTimeoutMs);
  ASSERT_NO_FATAL_FAILURE(ResetHost());

  // A send answered 65535 maps to -65535, whose low 16 bits are 1: no key was sent.
  ASSERT_NO_FATAL_FAILURE(Stage({"answer SendKeys 65535"}, {Put(10, 5, "READY")}));
  answer = Utl(kSendAndWait, "0x51 10 5 " + HexOf("@E") + " " + kText + " " + kLongTimeout);
  EXPECT_EQ(answer.result, -65535);
  EXPECT_LT(answer.ms, kChangeAfterMs) << "it waited after a failed send";
  LetStagedChangesPass();
  ASSERT_NO_FATAL_FAILURE(ResetHost());

  // A sent key, then the wait.
  ASSERT_NO_FATAL_FAILURE(Stage({}, {Put(10, 5, "READY")}));
  EXPECT_EQ(Utl(kSendAndWait, "0x51 10 5 " + HexOf("ab") + " " + kText + " " + kLongTimeout).result,
            kTextRow10Col5);
  EXPECT_EQ(Row(5).substr(0, 2), "ab");
  LetStagedChangesPass();

  // Standard Wait and the session size request answer the bridge's codes.
  EXPECT_EQ(Utl(kWait, "0x51").result, 1);
  EXPECT_EQ(Utl(kWait, "0x59").result, -1) << "unknown client";
  EXPECT_EQ(Utl(kWaitForCursor, "0x51 0 0 1").result, -2);
}

TEST_P(UtlWaits, ScreenTextIsSearchedPastNulBytesAndWithAttributeBytes) {
  // ATTRB: control bytes come back as they are, NULs among them.
  ASSERT_EQ(Utl(kSetParameter, "0x51 1 1 -").result, 2);
  ASSERT_NO_FATAL_FAILURE(Stage({Put(10, 1, std::string("\0\0\0\0READY", 9))}, {}));
  EXPECT_EQ(Utl(kWaitForString, "0x51 10 0 " + kText + " 1").result, kTextRow10Col5);
  EXPECT_EQ(Utl(kWaitForString, "0x51 0 0 " + kText + " 1").result, kTextRow10Col5);
  // EAB: a character and an attribute byte each; the reads fit the buffers.
  ASSERT_EQ(Utl(kSetParameter, "0x51 4 1 -").result, 2);
  for (const char* args : {"10 5", "10 0", "0 5", "0 0"}) {
    SCOPED_TRACE(args);
    ExpectEndsAtDeadline(Utl(kWaitForString, std::string("0x51 ") + args + " " + HexOf("NOWHERE") + " 1"),
                         kShortTimeoutMs);
  }
  ASSERT_EQ(Utl(kAddWaitForStringNotAt, "0x51 41 1 10 5 " + kText).result, 1);
  EXPECT_EQ(Utl(kWaitForEvent, "0x51 41 2").result, 1) << "with EAB the bytes read differ";
  EXPECT_EQ(Client().Ask("pid").count("pid"), 1u) << "the client survived";
}

TEST_P(UtlWaits, ConnectionStatusDecodesTheOperatorInformationArea) {
  struct Case {
    const char* name;
    std::string stage;  // host command
    int type;
    int want;
  };
  const Case kCases[] = {
      {"the host's own, ready: group 1 owned by the host", "oia A off", 2, 1},
      {"the host's own, ready", "oia A off", 1, 0},
      {"the host's own, busy: system wait", "inhibit A 1", 1, 8},
      {"the host's own, link down: communication check", "link A down", 3, 2},
      {"format 1, byte 89 bit 0x20", "oia A 1 0 89=20", 1, 1},
      {"format 9, byte 89 bit 0x04", "oia A 9 0 89=04", 1, 1},
      {"byte 89 bit 0x80 busy", "oia A 1 0 89=80", 1, 5},
      {"answered 5, no bits", "oia A 1 5", 1, 5},
      {"another format: type 1 gives the code", "oia A X 4 89=80", 1, 4},
      {"another format: type 2 gives 5", "oia A X 0 81=10", 2, 5},
      {"another format: type 3 still sees byte 89", "oia A X 0 89=80", 3, 3},
      {"type 3 answered 5", "oia A 1 5", 3, 0},
      {"types 4 to 6 and 8 to 11 are 1", "oia A 1 5", 10, 1},
      {"type 7 gives the code", "oia A 1 4", 7, 4},
      {"a failed copy", "oia A 1 9 89=20", 1, -9},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Host().Ask(c.stage).count("error"), 0u);
    EXPECT_EQ(Utl(kConnectionStatus, "0x51 " + std::to_string(c.type)).result, c.want);
    ASSERT_NO_FATAL_FAILURE(ResetHost());
  }
  EXPECT_EQ(Utl(kConnectionStatus, "0x59 1").result, 0) << "unknown client";
}

struct EventCase {
  const char* name;
  std::vector<std::pair<int, std::string>> adds;  // ordinal, arguments after the handle and table
  std::vector<std::string> now;
  std::vector<std::string> later;
  const char* timeout;
  int want;  // an event id, or -4
};

TEST_P(UtlWaits, WaitForEventAnswersTheFirstEventThatHolds) {
  const std::string L = kLongTimeout, S = kShortTimeout;
  const std::string brindle = HexOf("BRINDLE");
  const EventCase kCases[] = {
      {"text appears", {{kAddWaitForString, "7 10 5 " + kText}}, {}, {Put(10, 5, "READY")}, kLongTimeout, 7},
      {"text goes", {{kAddWaitForStringNotAt, "8 1 1 " + brindle}}, {}, {Put(1, 1, "X")}, kLongTimeout, 8},
      {"cursor arrives", {{kAddWaitForCursor, "21 10 10"}}, {}, {"move-cursor A 730"}, kLongTimeout, 21},
      {"cursor moves", {{kAddWaitForCursorMove, "22"}}, {}, {"move-cursor A 730"}, kLongTimeout, 22},
      {"key typed", {{kAddWaitForKey, "23 " + HexOf("x")}}, {}, {"key A x"}, kLongTimeout, 23},
      {"host quiet", {{kAddWaitHostQuiet, "24 100"}}, {"inhibit A 1"}, {"inhibit A 0"}, kLongTimeout, 24},
      {"host ready", {{kAddWait, "25"}}, {"inhibit A 1"}, {"inhibit A 0"}, kLongTimeout, 25},
      {"host link down", {{kAddWaitForHostDisconnect, "26"}}, {}, {"link A down", "unregister A"}, kLongTimeout, 26},
      // An event on the host link asks for 3 or more: started and linked (a
      // registered session with its link down is 5 already).
      {"host link up", {{kAddWaitForHostConnect, "27"}}, {"link A down", "unregister A"}, {"link A up"}, kLongTimeout,
       27},
      {"host link down, not registered", {{kAddWaitForHostConnect, "28"}}, {"link A down", "unregister A"}, {},
       kShortTimeout, -4},
      {"both hold: the first added", {{kAddWait, "31"}, {kAddWaitForHostConnect, "32"}}, {}, {}, kShortTimeout, 31},
      {"both hold, the other way", {{kAddWaitForHostConnect, "32"}, {kAddWait, "31"}}, {}, {}, kShortTimeout, 32},
      {"the later one holds first",
       {{kAddWaitForString, "33 10 5 " + kText}, {kAddWaitForCursor, "34 10 10"}},
       {},
       {"move-cursor A 730"},
       kLongTimeout,
       34},
      {"added by the other client of the letter", {{kAddWaitForCursorMove, "35"}}, {}, {"move-cursor A 730"},
       kLongTimeout, 35},
      {"the deadline passes in the pass that fired", {{kAddWait, "36"}}, {}, {}, "0", -4},
      {"nothing holds", {{kAddWaitForString, "37 10 5 " + kText}, {kAddWaitForCursorMove, "38"}}, {}, {},
       kShortTimeout, -4},
      // Failed readings fire nothing.
      {"screen unreadable", {{kAddWaitForStringNotAt, "41 1 1 " + kText}}, {"answer CopyPS 9"}, {}, kShortTimeout,
       -4},
      {"status unreadable, ready", {{kAddWait, "42"}}, {"answer CopyOIA 9"}, {}, kShortTimeout, -4},
      {"status unreadable, quiet", {{kAddWaitHostQuiet, "43 0"}}, {"answer CopyOIA 9"}, {}, kShortTimeout, -4},
      {"cursor unreadable", {{kAddWaitForCursorMove, "44"}, {kAddWaitForCursor, "45 1 1"}},
       {"answer QueryCursorLocation 9"}, {}, kShortTimeout, -4},
      {"no session-control server", {{kAddWaitForHostConnect, "46"}}, {"unregister-vrdapi"}, {}, kShortTimeout, -4},
  };
  for (const EventCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // The other client adds to the letter's tables; the first one waits.
    const std::string adder = std::string(c.name).find("other client") != std::string::npos ? "0x52 " : "0x51 ";
    for (const auto& [ordinal, args] : c.adds) ASSERT_EQ(Utl(ordinal, adder + "3 " + args).result, 1) << args;
    ASSERT_NO_FATAL_FAILURE(Stage(c.now, c.later));
    const UtlAnswer answer = Utl(kWaitForEvent, std::string("0x51 3 ") + c.timeout);
    if (c.want == -4) {
      ExpectEndsAtDeadline(answer, std::atoi(c.timeout) * 500);
    } else {
      EXPECT_EQ(answer.result, c.want);
      EXPECT_LT(answer.ms, kLongTimeoutMs);
    }
    EXPECT_EQ(Utl(kClearEventTable, "0x51 3").result, 1);
    LetStagedChangesPass();
    ASSERT_NO_FATAL_FAILURE(ResetHost());
  }
  EXPECT_EQ(Utl(kGetParameter, "0x51 10").result, 1) << "TWAIT again";
}

TEST_P(UtlWaits, AnEventThatFiredStaysAndFiresAgain) {
  ASSERT_EQ(Utl(kAddWaitForString, "0x51 4 9 1 1 " + HexOf("BRINDLE")).result, 1);
  EXPECT_EQ(Utl(kWaitForEvent, "0x51 4 2").result, 9);
  EXPECT_EQ(Utl(kWaitForEvent, "0x51 4 2").result, 9);
  EXPECT_EQ(Utl(kDeleteEvent, "0x51 4 9").result, 1);
  ExpectEndsAtDeadline(Utl(kWaitForEvent, "0x51 4 1"), kShortTimeoutMs);
}

// Another thread of the process adds and deletes events of the table a wait
// walks: the wait sees each table as it is at the start of a pass.
TEST_P(UtlWaits, EventsAddedWhileAWaitRunsCountFromTheNextPass) {
  // The session's presentation space goes to the waiting thread: this one
  // lets it go (adding events asks nothing of the session).
  ASSERT_EQ(RcOf(Client().Call(kStandardEntry, 2, std::string(), 0)), 0);
  ASSERT_EQ(Client().Ask("async 1 utl 588 0x51 6 " + std::string(kLongTimeout))["started"], "1");
  for (int round = 0; round < 20; ++round) {
    ASSERT_EQ(Utl(kAddWaitForString, "0x52 6 " + std::to_string(100 + round) + " 10 5 " + kText).result, 1);
    if (round % 2 == 1) ASSERT_EQ(Utl(kDeleteEvent, "0x52 6 " + std::to_string(99 + round)).result, 1);
  }
  ASSERT_EQ(Utl(kAddWaitForCursor, "0x52 6 77 5 1").result, 1) << "the cursor stands at row 5, column 1";
  const auto joined = Client().Ask("join 1 30000");
  EXPECT_EQ(joined.count("result") ? std::atoi(joined.at("result").c_str()) : -1000, 77);
  EXPECT_EQ(Utl(kClearEventTable, "0x51 6").result, 1);
}

INSTANTIATE_TEST_SUITE_P(Builds, UtlWaits, ::testing::Values(Bits::k64, Bits::k32), ClientName);

// A session 100 columns wide whose size cannot be read: an event table's
// positions are those of 80 columns.
class UtlWaitsWide : public HostAndClientBase {
 protected:
  void SetUp() override { Start({"--sessions", "A", "--cols", "100", "--screen", "blank"}); }
};

TEST_P(UtlWaitsWide, WithoutTheSessionSizeEventsCountEightyColumns) {
  ASSERT_EQ(AskUtl(Client(), kRegister, "0x71 0").result, 1);
  ASSERT_EQ(AskUtl(Client(), kConnectSession, "0x71 " + HexOf("A")).result, 1);
  ASSERT_EQ(AskUtl(Client(), kAddWaitForCursor, "0x71 0 1 5 1").result, 1);
  ASSERT_EQ(Host().Ask("answer QuerySessionStatus 9")["answer"], "QuerySessionStatus:9");
  // Away from both readings of row 5, column 1 (321 of 80 columns, 401 of 100).
  ASSERT_EQ(Host().Ask("move-cursor A 1")["cursor"], "1");
  ASSERT_EQ(Host().Ask("after " + std::to_string(kChangeAfterMs) + " move-cursor A 321")["after"],
            std::to_string(kChangeAfterMs));
  const UtlAnswer answer = AskUtl(Client(), kWaitForEvent, std::string("0x71 0 ") + kLongTimeout, 60000);
  EXPECT_EQ(answer.result, 1) << "row 5, column 1 of 80 columns is position 321";
  EXPECT_LT(answer.ms, kLongTimeoutMs);
}

INSTANTIATE_TEST_SUITE_P(Builds, UtlWaitsWide, ::testing::Values(Bits::k64, Bits::k32), ClientName);

// The event tables' own bookkeeping and the answers for bad arguments, with
// no emulator: a client bound to a session that is not there keeps its
// letter, and adding, deleting and clearing ask nothing of the session.
class UtlEventTables : public ::testing::TestWithParam<Bits> {
 protected:
  void SetUp() override {
    client_.emplace(GetParam());
    ASSERT_TRUE(client_->Ready()) << client_->Output();
    for (const char* h : {"0x61", "0x62"}) {
      ASSERT_EQ(AskUtl(*client_, kRegister, std::string(h) + " 0").result, 1);
      ASSERT_EQ(AskUtl(*client_, kConnectSession, std::string(h) + " " + HexOf("C")).result, -200);
    }
    ASSERT_EQ(AskUtl(*client_, kRegister, "0x63 0").result, 1) << "a client without a session";
  }
  struct Step {
    const char* name;
    int ordinal;
    std::string args;
    int want;
  };
  void RunSteps(const std::vector<Step>& steps) {
    for (const Step& s : steps)
      EXPECT_EQ(AskUtl(*client_, s.ordinal, s.args).result, s.want) << s.name << ": utl " << s.ordinal << " " << s.args;
  }
  std::optional<HllClient> client_;
};

TEST_P(UtlEventTables, EventsAreAddedDeletedAndClearedByTableAndId) {
  const std::string t = HexOf("abc");
  RunSteps({
      {"clear an empty table", kClearEventTable, "0x61 0", 1},
      {"add", kAddWaitForString, "0x61 0 5 1 1 " + t, 1},
      {"the same id again", kAddWaitForKey, "0x61 0 5 " + t, 1},
      {"the other client, the same id", kAddWait, "0x62 0 5", 1},
      {"delete the earlier", kDeleteEvent, "0x61 0 5", 1},
      {"then the later", kDeleteEvent, "0x61 0 5", 1},
      {"then none of this client", kDeleteEvent, "0x61 0 5", -1},
      {"the other client's is there", kDeleteEvent, "0x62 0 5", 1},
      {"an id never added", kDeleteEvent, "0x61 0 6", -1},
      {"the last table", kAddWaitForCursorMove, "0x61 49 1", 1},
      {"in another table", kDeleteEvent, "0x61 48 1", -1},
      {"clear takes every client's", kAddWaitHostQuiet, "0x62 49 2 100", 1},
      {"clear", kClearEventTable, "0x61 49", 1},
      {"gone", kDeleteEvent, "0x61 49 1", -1},
      {"gone too", kDeleteEvent, "0x62 49 2", -1},
      {"an id's high WORD bits do not count", kAddWaitForHostConnect, "0x61 0 0x10007", 1},
      {"it is id 7", kDeleteEvent, "0x61 0 7", 1},
  });
}

TEST_P(UtlEventTables, BadArgumentsAreAnsweredBeforeAnythingIsDone) {
  const std::string t = HexOf("abc");
  struct Case {
    const char* name;
    int ordinal;
    std::string args;  // with the handle
    int want;
  };
  const Case kCases[] = {
      // Unknown clients and clients without a session letter: -1, before the table.
      {"add, unknown client", kAddWait, "0x69 50 1", -1},
      {"add, no session", kAddWait, "0x63 0 1", -1},
      {"delete, unknown client", kDeleteEvent, "0x69 0 1", -1},
      {"clear, no session", kClearEventTable, "0x63 0", -1},
      {"wait, unknown client", kWaitForEvent, "0x69 50 0", -1},
      // Table numbers 50 and up.
      {"add, table 50", kAddWait, "0x61 50 1", -303},
      {"add cursor, table 65535", kAddWaitForCursor, "0x61 65535 1 1 1", -303},
      {"add string, table 50", kAddWaitForString, "0x61 50 1 1 1 " + t, -303},
      {"add host quiet, table 50", kAddWaitHostQuiet, "0x61 50 1 100", -303},
      {"delete, table 50", kDeleteEvent, "0x61 50 1", -303},
      {"clear, table 50", kClearEventTable, "0x61 50", -303},
      {"wait, table 50", kWaitForEvent, "0x61 50 0", -303},
      {"table 50 in the high WORD bits is table 0", kClearEventTable, "0x61 0x10000", 1},
      // Null texts: -2 in every entry that takes one.
      {"add string, null text", kAddWaitForString, "0x61 0 1 1 1 -", -2},
      {"add string not at, null text", kAddWaitForStringNotAt, "0x61 0 1 1 1 -", -2},
      {"add key, null key", kAddWaitForKey, "0x61 0 1 -", -2},
      {"wait for a string, null text", kWaitForString, "0x61 1 1 - 0", -2},
      {"wait for a key, null key", kWaitForKey, "0x61 - 0", -2},
      {"send and wait, null keys", kSendAndWait, "0x61 1 1 - " + t + " 0", -2},
      {"send and wait, null text", kSendAndWait, "0x61 1 1 " + t + " - 0", -2},
      // The waits on a client without a session.
      {"status, unknown client", kConnectionStatus, "0x69 1", 0},
      {"status, no session", kConnectionStatus, "0x63 1", 0},
      {"wait, no session", kWait, "0x63", -1},
      {"cursor, no session", kWaitForCursor, "0x63 1 1 0", -1},
      {"string, no session", kWaitForString, "0x63 1 1 " + t + " 0", -1},
      {"key, no session", kWaitForKey, "0x63 " + t + " 0", -1},
      {"host connect, no session", kWaitForHostConnect, "0x63 0", -1},
      {"host disconnect, no session", kWaitForHostDisconnect, "0x63 0", -1},
      {"host quiet, no session", kWaitHostQuiet, "0x63 100 0", -1},
      {"send and wait, no session", kSendAndWait, "0x63 1 1 " + t + " " + t + " 0", -1},
      // A cursor that cannot be read never moves; the wait ends at its deadline.
      {"cursor move, unknown client", kWaitForCursorMove, "0x69 0", -4},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AskUtl(*client_, c.ordinal, c.args).result, c.want) << "utl " << c.ordinal << " " << c.args;
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, UtlEventTables, ::testing::Values(Bits::k64, Bits::k32), ClientName);

// The records of a few calls: each writes its enter record with its
// arguments by label and its exit record with the result.
TEST(UtlWaitsTrace, EachCallWritesItsEnterAndExitRecords) {
  const std::string dir = FreshTempDir("utlwaits");
  HllClient client(Bits::k64, {"UTL_DEBUG=y"}, dir.c_str());
  ASSERT_TRUE(client.Ready()) << client.Output();
  ASSERT_EQ(AskUtl(client, kRegister, "0x61 0").result, 1);
  ASSERT_EQ(AskUtl(client, kConnectSession, "0x61 " + HexOf("C")).result, -200);
  EXPECT_EQ(AskUtl(client, kAddWaitForString, "0x61 2 5 1 2 " + HexOf("abc")).result, 1);
  EXPECT_EQ(AskUtl(client, kAddWaitHostQuiet, "0x61 2 6 250").result, 1);
  EXPECT_EQ(AskUtl(client, kDeleteEvent, "0x61 2 5").result, 1);
  EXPECT_EQ(AskUtl(client, kClearEventTable, "0x61 2").result, 1);
  EXPECT_EQ(AskUtl(client, kWaitForEvent, "0x61 50 3").result, -303);
  EXPECT_EQ(AskUtl(client, kWaitHostQuiet, "0x61 0 3").result, 1) << "a settle time of 0 reads nothing";
  EXPECT_EQ(AskUtl(client, kWaitForString, "0x61 1 2 - 3").result, -2);
  EXPECT_EQ(AskUtl(client, kWaitForHostConnect, "0x69 4").result, -1);
  EXPECT_TRUE(client.Quit());
  std::vector<std::string> bodies;
  for (const std::string& record : TraceRecords(ReadFileText(dir + "\\utlTrace.log")))
    bodies.push_back(record.substr(record.find("\r\n") + 2));
  const std::vector<std::string> want = {
      "UTLAddWaitForString Enter\r\nHWND=0x00000061\r\nTable=2\r\nEvent=5\r\nRow=1\r\nCol=2\r\nWaitString=abc",
      "UTLAddWaitForString Exit\r\nRet Code=1",
      "UTLAddWaitHostQuiet Enter\r\nHWND=0x00000061\r\nTable=2\r\nEvent=6\r\nSettletime=250",
      "UTLAddWaitHostQuiet Exit\r\nRet Code=1",
      "UTLDeleteEvent Enter\r\nHWND=0x00000061\r\nTable=2\r\nEvent=5",
      "UTLDeleteEvent Exit\r\nRet Code=1",
      "UTLClearEventTable Enter\r\nHWND=0x00000061\r\nTable=2",
      "UTLClearEventTable Exit\r\nRet Code=1",
      "UTLWaitForEvent Enter\r\nHWND=0x00000061\r\nTable=50\r\nTimeout=3",
      "UTLWaitForEvent Exit\r\nRet Code=-303",
      "UTLWaitHostQuiet Enter\r\nHWND=0x00000061\r\nSettle Time=0\r\nTimeout=3",
      "UTLWaitHostQuiet Exit\r\nRet Code=1",
      "UTLWaitForString Enter\r\nHWND=0x00000061\r\nRow=1\r\nCol=2\r\nWait String=\r\nTimeout=3",
      "UTLWaitForString Exit\r\nRet Code=-2",
      "UTLWaitForHostConnect Enter\r\nHWND=0x00000069\r\nTimeout=4",
      "UTLWaitForHostConnect Exit\r\nRet Code=-1",
  };
  // The records of registering and connecting come first.
  ASSERT_GE(bodies.size(), want.size());
  EXPECT_EQ(std::vector<std::string>(bodies.end() - want.size(), bodies.end()), want);
}

}  // namespace
