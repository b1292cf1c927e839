// The numbered extension entries of the utility interface (723 to 725),
// called by ordinal from applications of both builds against the emulator
// host's sessions A and B: each number reaches its UTL function with the
// calling thread's id as the client handle and its words in the right
// argument places; what the calls did shows in the answers, in the calling
// thread's block of the shared application table and in the client's own
// parameters read through the plain exports.
#include <windows.h>

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "tests/xproc/configured_sessions.h"
#include "tests/xproc/dispatcher_fixture.h"
#include "tests/xproc/utl_calls.h"
#include "tests/xproc/utl_fixture.h"

namespace {

using Calls = std::vector<std::string>;

constexpr int kConnectionStatus = 571;

constexpr char kAsyncBox[] =
    "UTLAPI for TDW Bridge error|UTLAPI Extension functions for Async requests are not currently supported, "
    "application may not work correctly";

// The words of one extension call; nullopt data is a null pointer.
struct ExtWords {
  int number = 0;
  std::optional<std::string> data;
  long long length = 0;
  long long rc = 0;
  long long p5 = 0;
  long long p6 = 0;
};

// What the call left: its result, the five words afterwards (function,
// length, rc, p5, p6; "-" for a null one) and the data buffer.
struct ExtAnswer {
  int result = -1000;
  std::vector<std::string> cells;
  std::string data;
  bool guardsOk = false;
};

std::string DataArg(const std::optional<std::string>& data) {
  if (!data) return "-";
  return data->empty() ? "." : HexOf(*data);
}

std::string ExtArgs(const ExtWords& w) {
  return std::to_string(w.number) + " " + DataArg(w.data) + " " + std::to_string(w.length) + " " +
         std::to_string(w.rc) + " " + std::to_string(w.p5) + " " + std::to_string(w.p6);
}

// `on` runs the call on the client's worker thread of that number (0: its command thread).
ExtAnswer AskExt(HllClient& client, const std::string& args, int ordinal = kExtensionEntry, int on = 0) {
  std::string command = "utl " + std::to_string(ordinal) + " " + args;
  if (on != 0) command = "on " + std::to_string(on) + " " + command;
  const auto raw = client.Ask(command);
  ExtAnswer answer;
  auto result = raw.find("result");
  if (result != raw.end()) answer.result = std::atoi(result->second.c_str());
  for (int i = 0; i < 5; ++i) {
    auto cell = raw.find("cell" + std::to_string(i));
    answer.cells.push_back(cell != raw.end() ? cell->second : "?");
  }
  auto data = raw.find("data");
  if (data != raw.end()) answer.data = BytesOfHex(data->second);
  auto guards = raw.find("guards");
  answer.guardsOk = guards == raw.end() || guards->second == "ok";
  return answer;
}

// One call of a number and what it should leave.
struct NumberCase {
  const char* name;
  ExtWords words;
  int want;
  std::optional<std::string> wantData;  // the buffer afterwards
  std::string wantJava;                 // in one of the Java calls the host saw, "" none looked for
};

class UtlExtension : public UtlHostAndClient {
 protected:
  ExtAnswer Ext(const ExtWords& w, int ordinal = kExtensionEntry, int on = 0) {
    return AskExt(Client(), ExtArgs(w), ordinal, on);
  }
  // A call whose answer also stands in the rc word, every other word as given.
  int ExtChecked(const ExtWords& w, int ordinal = kExtensionEntry, int on = 0) {
    const ExtAnswer answer = Ext(w, ordinal, on);
    const std::vector<std::string> want = {std::to_string(w.number), std::to_string(w.length),
                                           std::to_string(answer.result), std::to_string(w.p5),
                                           std::to_string(w.p6)};
    EXPECT_EQ(answer.cells, want) << "the words after function " << w.number;
    EXPECT_TRUE(answer.guardsOk);
    return answer.result;
  }
  // A plain export with the command thread's id as the handle.
  int Plain(int ordinal, const std::string& args) {
    return AskUtl(Client(), ordinal, std::to_string(tid_) + " " + args).result;
  }
  // Each call in turn: its answer (also in the rc word), the buffer within
  // its guards and as it should be, and the Java call it should have made.
  template <size_t N>
  void RunCases(const NumberCase (&cases)[N]) {
    for (const NumberCase& c : cases) {
      SCOPED_TRACE(c.name);
      const ExtAnswer answer = Ext(c.words);
      EXPECT_EQ(answer.result, c.want);
      EXPECT_EQ(answer.cells[2], std::to_string(c.want)) << "the rc word";
      EXPECT_TRUE(answer.guardsOk);
      if (c.wantData) EXPECT_EQ(answer.data, *c.wantData);
      const Calls calls = Java();
      if (!c.wantJava.empty()) EXPECT_TRUE(AnyCallHas(calls, c.wantJava)) << (calls.empty() ? "" : calls.back());
    }
  }
  DWORD WorkerTid(int worker) {
    return static_cast<DWORD>(std::stoul(Client().Ask("on " + std::to_string(worker) + " pid").at("tid")));
  }
};

// The numbers of the functions that stand, in one process, in order: the
// first connect registers the thread, later ones no longer do.
TEST_P(UtlExtension, EachNumberReachesItsFunctionWithTheThreadAsClient) {
  constexpr char kSkip = '?';
  struct Step {
    const char* name;
    ExtWords words;
    int want;
    char connected;  // the thread's connected session afterwards, 0 none; kSkip: not looked at
  };
  const std::string none;
  const Step kSteps[] = {
      {"get parameter, the thread not registered", {230, none, 0, 12}, -2, 0},
      {"unregister, not registered", {268, none}, 0, 0},
      {"connect registers the thread first", {214, std::string("a\0", 2), 1}, 1, 'A'},
      {"get parameter: index from rc", {230, none, 0, 12}, 64, kSkip},
      {"rc's high bits are not the index", {230, none, 0, 0x10002}, 1, kSkip},
      {"set parameter: index from length, setting from rc", {261, none, 2, 2}, 1, kSkip},
      {"set parameter: the escape character from the data", {261, std::string("#\0", 2), 12, 0}, 64, kSkip},
      {"set parameter: a setting the index does not take", {261, none, 1, 3}, -2, kSkip},
      {"register again", {244, none}, -9, kSkip},
      {"disconnect", {216, none}, 1, 0},
      {"disconnect again: no session", {216, none}, -1, 0},
      {"unregister", {268, none}, 1, 0},
      {"unregister again", {268, none}, 0, 0},
      {"connect no longer registers", {214, std::string("b\0", 2), 1}, -1, 0},
      {"register", {244, none}, 1, 0},
      {"connect B", {214, std::string("B\0", 2), 1}, 1, 'B'},
      {"connect to no session", {214, std::string("c\0", 2), 1}, -200, 0},
      {"a null session text", {214, std::nullopt, 1}, -2, 0},
      {"unregister at the end", {268, none}, 1, 0},
  };
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(ExtChecked(s.words), s.want);
    if (s.connected != kSkip) EXPECT_EQ(State().connected, s.connected);
  }
}

// The screen numbers on the host's sign-on screen of session A (24 x 80;
// "SIGN ON" at 2, "USERID" at 411, the user id input field 421-428, the
// cursor at 421): each reaches its function with row p5 and column p6, a
// type, option or position in rc, and a text cut at the length.
TEST_P(UtlExtension, ScreenNumbersReachTheirFunctions) {
  ASSERT_EQ(ExtChecked({214, std::string("a\0", 2), 1}), 1);
  Java();
  const std::string none;
  const std::optional<std::string> same = std::nullopt;
  const NumberCase kCases[] = {
      {"221 the cursor", {221, none}, 421, same, ""},
      {"233 the size", {233, none}, 1920, same, ""},
      {"235 a read", {235, std::string("xxxxxxxx"), 7, 0, 1, 2}, 1, std::string("SIGN ONx"), "CopyPS(2, 7, 0, true"},
      {"236 the field of a position", {236, std::string(9, 'x'), 9, 0, 6, 12}, 1, std::string("USERID   "), ""},
      {"256 the text up to the length", {256, std::string("HELLO WORLD"), 5, 0, 6, 21}, 1,
       std::string("HELLO\0WORLD", 11), "CopyStringToPS(b\"HELLO\", 421)"},
      {"257 into the field of a position", {257, std::string("CAROLX"), 5, 0, 6, 24}, 1, std::string("CAROL\0", 6),
       "CopyStringToField(b\"CAROL\", 424)"},
      {"251 in the field of a position", {251, std::string("LCA!"), 3, 0, 6, 25}, 423, std::string("LCA\0", 4), ""},
      {"252 from the position, option in rc", {252, std::string("USERID!"), 6, 2, 1, 1}, 411, same,
       "SearchPS(b\"USERID\", 1, 0, false)"},
      {"252 compared at the position", {252, std::string("SIGN ON!"), 7, 3, 1, 2}, 1, same, ""},
      {"227 the next field, type in rc", {227, none, 0, 1, 6, 12}, 421, same, "FindFieldPosition(\"N \", 412)"},
      {"226 the field's length", {226, none, 0, 0, 6, 21}, 8, same, "FindFieldLength(\"  \", 421)"},
      {"225 the title is protected", {225, none, 0, 1, 1, 2}, 1, same, ""},
      {"225 the user id is not", {225, none, 0, 1, 6, 22}, 0, same, ""},
      {"260 the cursor moved", {260, none, 0, 0, 2, 1}, 1, same, ""},
      {"221 where it went", {221, none}, 81, same, ""},
      {"247 the row: position in rc, option in length", {247, none, 0, 81}, 2, same, ""},
      {"247 the column", {247, none, 1, 160}, 80, same, ""},
      {"239 reserve", {239, none}, 1, same, ""},
      {"267 release", {267, none}, 1, same, ""},
      {"256 a null text", {256, std::nullopt, 0, 0, 6, 21}, -2, same, ""},
      {"256 length 0: an empty text", {256, std::string("X"), 0, 0, 6, 21}, -2, std::string("\0", 1), ""},
  };
  RunCases(kCases);
  EXPECT_EQ(Host().Ask("cursor A")["cursor"], "81");
  EXPECT_EQ(State().connected, 'A');
  EXPECT_EQ(ExtChecked({245, std::nullopt}), 1) << "Reset System";
  EXPECT_EQ(State().connected, 0) << "the session was let go first";
  EXPECT_EQ(ExtChecked({221, std::nullopt}), -1) << "no session any more";
}

// The key, file, macro, version and fixed-answer numbers on the host's
// session A; 218 looks up no client, so it answers before any registration.
TEST_P(UtlExtension, KeyNumbersReachTheirFunctions) {
  EXPECT_EQ(ExtChecked({218, std::string("xxxxxxxx"), 5}), 1) << "the version, no client";
  ASSERT_EQ(ExtChecked({214, std::string("a\0", 2), 1}), 1);
  ASSERT_EQ(Host().Ask("answer SendReceiveFile 0")["answer"], "SendReceiveFile:0");
  Java();
  const std::string none;
  const std::optional<std::string> same = std::nullopt;
  const std::string command = "a.txt myfile text a";
  const NumberCase kCases[] = {
      {"218 the version within the length", {218, std::string("xxxxxxxx"), 5}, 1, std::string("6.02\0xxx", 8), ""},
      {"255 the keys up to the length", {255, std::string("abc@Txyz"), 5}, 1, std::string("abc@T\0yz", 8),
       "SendKeys(b\"abc[tab]\", true)"},
      {"223 the emulator's version", {223, std::string("xxxxxx"), 4}, 4, std::string("1.19xx"), ""},
      {"224 no error recorded", {224, std::string(122, 'x'), 121}, 0, std::string(122, 'x'), ""},
      {"224 a buffer too short for one", {224, std::string(121, 'x'), 120}, -2, same, ""},
      {"263 intercept: session from the data, filter in rc", {263, std::string("A\0", 2), 0, 1}, 0, same, ""},
      {"265 and stopped", {265, std::string("A\0", 2), 1}, 1, same, ""},
      {"254 a transfer: the command up to the length", {254, command + "!", static_cast<long long>(command.size())}, 1,
       command + '\0', "SendReceiveFile("},
      {"243 the other way", {243, command + "!", static_cast<long long>(command.size())}, 1, command + '\0',
       "SendReceiveFile("},
      {"248 the session letter, then the macro's name", {248, std::string("Blogon!"), 6}, 1,
       std::string("Blogon\0", 7), ""},
      {"248 length 0: no name", {248, std::string("B!"), 0}, -2, std::string("B!"), ""},
      {"229 cleared within the length", {229, std::string("xxxx"), 2}, 1, std::string("\0\0xx", 4), ""},
      {"222 the same", {222, std::string("xxxx"), 3}, 1, std::string("\0\0\0x", 4), ""},
      {"242 half a second's pause: the time from the length", {242, none, 1}, 1, same, ""},
      {"210", {210, none}, 1, same, ""},
      {"211", {211, none}, 1, same, ""},
      {"213", {213, none}, 1, same, ""},
      {"217", {217, std::string("cmd"), 3}, 999, std::string("cmd"), ""},
      {"237", {237, none}, 1, same, ""},
      {"240", {240, std::string("cfg"), 3}, 1, std::string("cfg"), ""},
      {"241", {241, std::string("lay"), 3}, 1, std::string("lay"), ""},
      {"246", {246, none}, 999, same, ""},
      {"249", {249, std::string("m"), 1}, 1, std::string("m"), ""},
      {"250", {250, std::string("m"), 1}, 1, std::string("m"), ""},
      {"262 no error to show", {262, none}, 1, same, ""},
      {"255 a null text", {255, std::nullopt, 3}, -2, same, ""},
  };
  RunCases(kCases);
  EXPECT_EQ(Host().Ask("info B")["macro"], "logon");

  // An intercepted key, read into the buffer after the session letter.
  ASSERT_EQ(ExtChecked({263, std::string("A\0", 2), 0, 1}), 0);
  ASSERT_EQ(Host().Ask("key A q")["taken"], "1");
  const ExtAnswer key = Ext({228, std::string("Axxxxxxxx"), 8});
  EXPECT_EQ(key.result, 1);
  EXPECT_EQ(key.data, std::string("Aq\0\0\0\0\0xx", 10).substr(0, 9));
  EXPECT_TRUE(key.guardsOk);
  EXPECT_EQ(ExtChecked({228, std::nullopt, 8}), -2);
  EXPECT_EQ(ExtChecked({265, std::string("A\0", 2), 1}), 1);
}

// The status and wait numbers on the host's sign-on screen of session A:
// a time-out in rc (half-seconds), row p5 and column p6, a settle time in
// the length, the text cut at the length; 253 sends the keys before the
// first comma and waits for the text after it.
TEST_P(UtlExtension, WaitNumbersReachTheirFunctions) {
  ASSERT_EQ(ExtChecked({214, std::string("a\0", 2), 1}), 1);
  const int status = Plain(kConnectionStatus, "1");
  const std::string none;
  const std::optional<std::string> same = std::nullopt;
  const NumberCase kCases[] = {
      {"220 the status: type in rc", {220, none, 0, 1}, status, same, ""},
      {"269 Wait", {269, none}, 1, same, ""},
      {"276 a text there: its position", {276, std::string("SIGN ON!"), 7, 2, 1, 2}, 2, std::string("SIGN ON\0", 8), ""},
      {"276 a text not there: the deadline", {276, std::string("SIGN OFF"), 7, 1, 1, 2}, -4, same, ""},
      {"253 the keys, then the text after the comma", {253, std::string("ALICE,ALICE!"), 11, 2, 6, 21}, 421,
       std::string("ALICE\0ALICE\0", 12), "SendKeys(b\"ALICE\", true)"},
      {"270 the cursor there", {270, none, 0, 2, 6, 26}, 1, same, ""},
      {"270 the cursor elsewhere: the deadline", {270, none, 0, 1, 2, 1}, -4, same, ""},
      {"271 a cursor that stays", {271, none, 0, 1}, -4, same, ""},
      {"273 the host is connected", {273, none, 0, 2}, 1, same, ""},
      {"274 and stays so", {274, none, 0, 1}, -4, same, ""},
      {"277 a quiet host: settle time in the length", {277, none, 10, 4}, 1, same, ""},
      {"275 no key typed", {275, std::string("@E!"), 2, 1}, -4, std::string("@E\0", 3), ""},
  };
  RunCases(kCases);
}

// The event numbers: a table in p5 and an event id in p6 (203: the table
// in the length, the id in rc; 202, 207, 208: row and column in rc's high
// and low halves); each event then fires, or is found by its id.
TEST_P(UtlExtension, EventNumbersReachTheirFunctions) {
  ASSERT_EQ(ExtChecked({214, std::string("a\0", 2), 1}), 1);
  const std::string none;
  const std::optional<std::string> same = std::nullopt;
  const NumberCase kCases[] = {
      {"201 a plain wait in table 3", {201, none, 0, 0, 3, 7}, 1, same, ""},
      {"272 it fires: table p5, time-out rc", {272, none, 0, 2, 3}, 7, same, ""},
      {"203 table from the length, id from rc", {203, none, 4, 9}, 1, same, ""},
      {"215 found there", {215, none, 0, 0, 4, 9}, 1, same, ""},
      {"215 and gone", {215, none, 0, 0, 4, 9}, -1, same, ""},
      {"202 the cursor at row 6, column 21", {202, none, 0, 0x00060015, 5, 11}, 1, same, ""},
      {"272 the cursor is there", {272, none, 0, 2, 5}, 11, same, ""},
      {"207 a text at row 1, column 2", {207, std::string("SIGN ON!"), 7, 0x00010002, 6, 12}, 1,
       std::string("SIGN ON\0", 8), ""},
      {"272 it is there", {272, none, 0, 2, 6}, 12, same, ""},
      {"208 a text not at row 1, column 2", {208, std::string("SIGN OFF!"), 8, 0x00010002, 7, 13}, 1, same, ""},
      {"272 it is not there", {272, none, 0, 2, 7}, 13, same, ""},
      {"209 a quiet host: settle time in rc", {209, none, 0, 10, 8, 14}, 1, same, ""},
      {"272 the host is quiet", {272, none, 0, 4, 8}, 14, same, ""},
      {"204 the host connected", {204, none, 0, 0, 9, 15}, 1, same, ""},
      {"205 the host disconnected", {205, none, 0, 0, 9, 16}, 1, same, ""},
      {"206 a key", {206, std::string("@E!"), 2, 0, 9, 17}, 1, std::string("@E\0", 3), ""},
      {"215 the key event", {215, none, 0, 0, 9, 17}, 1, same, ""},
      {"272 the first that fires", {272, none, 0, 2, 9}, 15, same, ""},
      {"212 the table cleared", {212, none, 0, 0, 9}, 1, same, ""},
      {"215 nothing left in it", {215, none, 0, 0, 9, 16}, -1, same, ""},
      {"201 table 50", {201, none, 0, 0, 50, 1}, -303, same, ""},
  };
  RunCases(kCases);
}

// The session numbers, with configured sessions A to D of which the host
// runs A and B: a start takes the session letter and, after a comma, the
// show code ("N" without one); the other words as for the rest.
TEST_P(UtlExtension, SessionNumbersReachTheirFunctions) {
  ConfiguredSessionsKey key;
  for (const char* value : {"A=alpha.ws", "B=bravo.ws", "C=charlie.ws", "D=delta.ws"})
    ASSERT_TRUE(key.Add(std::string(1, value[0]), value + 2));
  Java();
  const std::string none;
  const std::optional<std::string> same = std::nullopt;
  const NumberCase kCases[] = {
      {"264 registers the thread, then starts C maximized", {264, std::string("c,M!"), 3}, 1,
       std::string("C\0M\0", 4), "\"charlie.ws\", \"C\", 3)"},
      {"264 without a show code: normal", {264, std::string("d!"), 1}, 1, std::string("D\0", 2),
       "\"delta.ws\", \"D\", 1)"},
      {"264 length 0: no session letter", {264, std::string("d!"), 0}, -2, std::string("d!"), ""},
      {"the thread was registered", {230, none, 0, 12}, 64, same, ""},
      {"214 bound to A", {214, std::string("a\0", 2), 1}, 1, same, ""},
      {"219 the profile of the client's session, within the length", {219, std::string(12, 'x'), 10}, 1,
       std::string("Session\0\0\0xx", 12), ""},
      {"234 status: selector in rc", {234, std::string("A\0", 2), 0, 3}, 1, same, ""},
      {"234 not configured", {234, std::string("Z\0", 2), 0, 1}, 0, same, ""},
      {"232 a count: state in rc", {232, std::string(8, 'x'), 8, 4}, 4, same, ""},
      {"231 no outside library", {231, std::string("A\0", 2), 1}, 0, same, ""},
      {"279 as 231", {279, std::string("A\0", 2), 1}, 0, same, ""},
      {"238 a buffer too short for a line", {238, std::string("xxxx"), 4, 1}, -2, std::string("xxxx"), ""},
      {"258 the client's session disconnected", {258, none}, 1, same, "disconnectSession("},
      {"259 and connected", {259, none}, 1, same, "connectSession("},
      {"266 and stopped", {266, none}, 1, same, "stopSession("},
  };
  RunCases(kCases);
}

// The client of the numbered calls is the calling thread: the plain exports
// reach it by the thread's id, and each thread is a client of its own.
TEST_P(UtlExtension, EachThreadIsAClientOfItsOwn) {
  ASSERT_EQ(ExtChecked({214, std::string("a\0", 2), 1}), 1) << "the first connect registers the thread";
  ASSERT_EQ(ExtChecked({261, std::string(), 2, 2}), 1) << "NORESET";
  EXPECT_EQ(Plain(kGetParameter, "2"), 2) << "the thread's client, by its id";
  EXPECT_EQ(State().parmFlags & kParmNoReset, kParmNoReset) << "sent for the calling thread";
  EXPECT_EQ(Plain(kSetParameter, "12 0 " + HexOf("&")), 64);
  EXPECT_EQ(ExtChecked({230, std::nullopt, 0, 12}), '&');

  // A second thread: the process has registered already, so its connect finds no client.
  const DWORD worker = WorkerTid(1);
  ASSERT_NE(worker, tid_);
  EXPECT_EQ(ExtChecked({214, std::string("b\0", 2), 1}, kExtensionEntry, 1), -1);
  EXPECT_EQ(StateOf(pid_, worker).connected, 0);
  EXPECT_EQ(ExtChecked({244, std::nullopt}, kExtensionEntry, 1), 1);
  EXPECT_EQ(ExtChecked({214, std::string("b\0", 2), 1}, kExtensionEntry, 1), 1);
  EXPECT_EQ(StateOf(pid_, worker).connected, 'B');
  EXPECT_EQ(ExtChecked({230, std::nullopt, 0, 12}, kExtensionEntry, 1), 64) << "its own parameters";
  EXPECT_EQ(State().connected, 'A') << "the first thread keeps its session";
  EXPECT_EQ(ExtChecked({216, std::nullopt}, kExtensionEntry, 1), 1);
  EXPECT_EQ(ExtChecked({216, std::nullopt}), 1);
  EXPECT_EQ(StateOf(pid_, worker).connected, 0);
  EXPECT_EQ(State().connected, 0);
}

// Numbers that name no function answer 1 in the result and the rc word and
// touch nothing else, whatever the other words hold.
TEST_P(UtlExtension, NumbersWithoutASlotAnswerOne) {
  const int kNumbers[] = {0, 1, 200, 278, 280, 289, 290, 297, 298, 299, 400, 401, -1, INT_MIN, INT_MAX,
                          0x10000 + 230 /* 230 in the low 16 bits */};
  for (int number : kNumbers) {
    SCOPED_TRACE(number);
    const ExtAnswer answer = Ext({number, std::string("abc"), 3, 77, 5, 6});
    EXPECT_EQ(answer.result, 1);
    EXPECT_EQ(answer.cells, (std::vector<std::string>{std::to_string(number), "3", "1", "5", "6"}));
    EXPECT_EQ(answer.data, "abc") << "no NUL written";
    EXPECT_TRUE(answer.guardsOk);
    // Bad lengths do not matter to a number that reaches no function.
    EXPECT_EQ(Ext({number, std::string("abc"), -1}).result, 1);
  }
}

TEST_P(UtlExtension, BadWordsAndLengthsAreTurnedAway) {
  struct Case {
    const char* name;
    std::string args;  // function data length rc p5 p6
    std::vector<std::string> wantCells;
  };
  const std::string abc = HexOf("abc");
  const Case kCases[] = {
      {"null function", "- " + abc + " 3 0 0 0", {"-", "3", "-2", "0", "0"}},
      {"null length", "244 " + abc + " - 0 0 0", {"244", "-", "-2", "0", "0"}},
      {"null rc", "244 " + abc + " 3 - 0 0", {"244", "3", "-", "0", "0"}},
      {"null p5", "244 " + abc + " 3 0 - 0", {"244", "3", "-2", "-", "0"}},
      {"null p6", "244 " + abc + " 3 0 0 -", {"244", "3", "-2", "0", "-"}},
      {"length -1", "244 " + abc + " -1 0 0 0", {"244", "-1", "-2", "0", "0"}},
      {"length 65536", "244 " + abc + " 65536 0 0 0", {"244", "65536", "-2", "0", "0"}},
      {"the largest length", "244 " + abc + " 2147483647 0 0 0", {"244", "2147483647", "-2", "0", "0"}},
      {"the most negative length", "255 " + abc + " -2147483648 0 0 0", {"255", "-2147483648", "-2", "0", "0"}},
      {"a text function, length -1", "256 " + abc + " -1 0 1 1", {"256", "-1", "-2", "1", "1"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const ExtAnswer answer = AskExt(Client(), c.args);
    EXPECT_EQ(answer.result, -2);
    EXPECT_EQ(answer.cells, c.wantCells);
    EXPECT_EQ(answer.data, "abc") << "the buffer is left alone";
    EXPECT_TRUE(answer.guardsOk);
  }
  EXPECT_EQ(Plain(kUnregister, ""), 0) << "nothing was registered";
  EXPECT_EQ(ExtChecked({244, std::string("abc"), 65535}), 1) << "65535 is a length";
  EXPECT_EQ(Plain(kUnregister, ""), 1);
}

// 725 is 723 by another ordinal; 724 only refuses, with its box.
TEST_P(UtlExtension, TheOtherEntries) {
  EXPECT_EQ(ExtChecked({244, std::nullopt}, kExtensionEntryAlt), 1);
  EXPECT_EQ(ExtChecked({230, std::nullopt, 0, 12}, kExtensionEntryAlt), 64);
  EXPECT_EQ(ExtChecked({214, std::string("a\0", 2), 1}, kExtensionEntryAlt), 1);
  EXPECT_EQ(State().connected, 'A');
  EXPECT_EQ(ExtChecked({401, std::nullopt}, kExtensionEntryAlt), 1);
  EXPECT_EQ(AskExt(Client(), "230 - 0 - 0 0", kExtensionEntryAlt).result, -2);
  EXPECT_EQ(ExtChecked({268, std::nullopt}, kExtensionEntryAlt), 1);
  EXPECT_TRUE(Client().Boxes().empty());

  EXPECT_EQ(AskUtl(Client(), kExtensionAsyncEntry, "244 0 0 0 0 0 0").result, 10);
  EXPECT_EQ(Client().Boxes(), std::vector<std::string>{kAsyncBox});
  EXPECT_EQ(Plain(kUnregister, ""), 0) << "nothing was registered";
}

INSTANTIATE_TEST_SUITE_P(Builds, UtlExtension, ::testing::Values(Bits::k64, Bits::k32), ClientName);

}  // namespace
