// The WinHLLAPI entries end to end: version negotiation, the fixed answers
// and boxes of the task and blocking-hook entries, asynchronous requests
// answered at once with a notification id, and those given to a request
// thread, whose completion messages reach a window with a message pump in
// the application's process; 32-bit and 64-bit applications against the
// 64-bit emulator host. And every export of the 32-bit build removes
// exactly its argument bytes from the stack.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/xproc/registry_watch.h"
#include "tests/xproc/standard_fixture.h"

namespace {

using Strings = std::vector<std::string>;

constexpr int kAsync = 809;
constexpr int kAsyncEntry = 811;
constexpr DWORD kThreadTask = 0xFFFF;

const char kAsyncBox[] =
    "HLLAPI for TDW Bridge error|WinHLLAPI Extension functions for Async requests are not currently supported, "
    "application may not work correctly";

std::string ExtensionBox(const char* name) {
  return std::string("Exception in VUVODAR.DLL|Unsupported WinHLLAPI Extension function (") + name +
         ") encountered, application may not work correctly";
}

// The completion messages the client's window received: "async,<wParam
// hex>,<lParam hex>" or "transfer,...", waiting up to waitMs for atLeast.
Strings CompletionsOf(HllClient& client, int atLeast = 0, int waitMs = 0) {
  Strings messages;
  for (const std::string& line :
       client.AskLines("completions " + std::to_string(atLeast) + " " + std::to_string(waitMs)))
    if (line.rfind("msg=", 0) == 0) messages.push_back(line.substr(4));
  return messages;
}

class WinHllapi : public StandardRecordTest {
 protected:
  // An asynchronous request on the client's window: "FN LEN RC DATA [SIZE]".
  Std16 Async(const std::string& args, int ordinal = kAsync) {
    return Line(std::to_string(ordinal) + " win " + args);
  }
  std::string Startup(int version, const std::string& kind = "") {
    return Client().Ask("startup " + std::to_string(version) + (kind.empty() ? "" : " " + kind))["result"];
  }
  long long Handles() { return std::atoll(Client().Ask("resources")["handles"].c_str()); }
};

TEST_P(WinHllapi, StartupNegotiatesAndDecidesHowWaitRuns) {
  ASSERT_EQ(RcOf(Call16(kWinHLLAPI, 1, "A", 1).call), 0) << "connect";
  // Before any startup Wait goes to a thread, which answers 10.
  Std16 wait = Async("4 0 0 +");
  EXPECT_EQ(wait.call.result, static_cast<int>(kThreadTask));
  EXPECT_EQ(CompletionsOf(Client(), 1, 10000), Strings{"async,ffff,a0004"});
  EXPECT_EQ(Client().Boxes(), Strings{kAsyncBox});

  struct Case {
    const char* name;
    int version;
    const char* kind;
    std::string wantResult;
    bool wantWaitAtOnce;  // the Wait that follows
  };
  const Case kCases[] = {
      {"1.1", 0x0101, "", "0", true},
      {"2.0: not supported, 1.1 stays", 0x0002, "", "61444", true},
      {"1.0 is accepted", 0x0001, "", "0", false},
      {"1.1 with a null record", 0x0101, "null", "0", true},
      {"1.0 with a record that cannot be written", 0x0001, "wild", "0", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto answer = Client().Ask("startup " + std::to_string(c.version) + " " + c.kind);
    EXPECT_EQ(answer.at("result"), c.wantResult);
    if (*c.kind == '\0') {
      EXPECT_EQ(answer.at("version"), "257") << "the record says 1.1 whatever was asked";
      EXPECT_EQ(answer.at("text"), "VUVODAR.DLL Version 1.1 by Orvane Corporation");
      EXPECT_EQ(answer.at("guards"), "ok");
    }
    wait = Async("4 0 0 +");
    if (c.wantWaitAtOnce) {
      EXPECT_EQ(wait.call.result, 0);
      EXPECT_EQ(wait.rc, "0") << "the Wait's own answer";
      EXPECT_TRUE(CompletionsOf(Client()).empty());
    } else {
      EXPECT_EQ(wait.call.result, static_cast<int>(kThreadTask));
      EXPECT_EQ(CompletionsOf(Client(), 1, 10000), Strings{"async,ffff,a0004"});
      EXPECT_EQ(Client().Boxes(), Strings{kAsyncBox});
    }
  }
}

TEST_P(WinHllapi, FixedAnswersAndBoxes) {
  struct Case {
    int ordinal;
    const char* args;
    long long wantResult;  // -1: the entry returns nothing
    const char* wantBox;   // the function the box names; null: no box
  };
  const Case kCases[] = {
      {803, "65535 0", 0xF001, nullptr},     {803, "7 4", 0xF001, nullptr},
      {804, "", 1, "WinHLLAPICancelBlockingCall"}, {805, "", 0, "WinHLLAPIIsBlocking"},
      {806, "", 1, nullptr},                 {807, "", 1, nullptr},
      {810, "0", 0, "WinHLLAPISetBlockingHook"},   {812, "0 0", 0xFFFFFFFF, nullptr},
      {387, "1", 0, nullptr},                {388, "", 0, nullptr},
      {389, "", -1, nullptr},                {390, "", 0, "WinHLLAPIIsBlocking"},
      {391, "", -1, nullptr},                {392, "0", 0, "WinHLLAPISetBlockingHook"},
      {393, "0 0", 0xFFFFFFFF, nullptr},     {396, "", 1, "WinHLLAPICancelBlockingCall"},
      {397, "65535", 0xF001, nullptr},       {398, "", 0xFF, nullptr},
      {399, "win 0 0", 0xFFFF, nullptr},     {321, "117 0 0", -1, nullptr},
      {402, "0 0 0 0 0 5 109", -1, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("ordinal " + std::to_string(c.ordinal) + " " + c.args);
    const auto answer = Client().Ask("entry " + std::to_string(c.ordinal) + " " + c.args);
    ASSERT_EQ(answer.count("result"), 1u) << Client().Output();
    if (c.wantResult >= 0) EXPECT_EQ(std::atoll(answer.at("result").c_str()), c.wantResult);
    const Strings boxes = Client().Boxes();
    if (c.wantBox != nullptr) {
      EXPECT_EQ(boxes, Strings{ExtensionBox(c.wantBox)});
    } else {
      EXPECT_TRUE(boxes.empty()) << boxes.front();
    }
  }
  // 802 hands its four arguments to the per-thread enhanced entry unchanged.
  const HllCall direct = Client().Call(802, 20, std::string(36, '\0'), 36);
  const HllCall enhanced = Client().Call(kStandardEntry, 20, std::string(36, '\0'), 36);
  EXPECT_EQ(RcOf(direct), 0);
  EXPECT_EQ(direct.result, enhanced.result);
  EXPECT_EQ(HexOf(direct.data), HexOf(enhanced.data));
}

TEST_P(WinHllapi, ImmediateRequestsRegisterMessageModeWithTheNotificationId) {
  // Start Host Notification, the option letter 'P': the updates go to the
  // window in message mode with the id the call returned.
  const std::string hostRecord = std::string("AP\0\0\0\0\0", 7);
  Std16 got = Async("23 7 0 " + HexOf(hostRecord));
  EXPECT_EQ(got.call.result, 45);
  EXPECT_EQ(got.rc, "0");
  EXPECT_EQ(HexOf(got.call.data), HexOf(hostRecord)) << "the caller's record is as it was";
  Host().Ask("ps-update A");
  EXPECT_EQ(MessagesOf(Client(), 1, 5000), Strings{"45,00160017"});
  EXPECT_EQ(RcOf(Call16(kWinHLLAPI, 24, "A", 1).call), 22);
  EXPECT_EQ(RcOf(Call16(kWinHLLAPI, 25, "A", 1).call), 0);

  // Start Close Intercept: the id the dispatcher wrote, and in a record of
  // 8 bytes also in bytes 2 and 3.
  got = Async("41 8 0 " + HexOf(std::string("A\0\0\0\0\0M\0", 8)), kAsyncEntry);
  EXPECT_EQ(got.call.result, 45);
  EXPECT_EQ(HexOf(got.call.data), HexOf(std::string("A\0", 2) + U16(45) + std::string("\0\0M\0", 4)));
  Host().Ask("closing A");
  EXPECT_EQ(MessagesOf(Client(), 1, 5000), Strings{"45,001a0029"});
  EXPECT_EQ(RcOf(Call16(kOrdinal116, 43, "A", 1).call), 0);

  // Start Keystroke Intercept with the filter 'L' (every key).
  got = Async("50 8 0 " + HexOf(std::string("AL\0\0\0\0\0\0", 8)));
  EXPECT_EQ(got.call.result, 45);
  EXPECT_EQ(got.rc, "0");
  EXPECT_EQ(Host().Ask("key A x")["taken"], "1");
  EXPECT_EQ(MessagesOf(Client(), 1, 5000), Strings{"45,00000032"});
  EXPECT_EQ(RcOf(Call16(kWinHLLAPI, 53, "A", 1).call), 0);
  EXPECT_TRUE(CompletionsOf(Client()).empty()) << "an immediate request posted a completion";
}

// The asynchronous starts share the standard translation: without a minimum
// of their own, Start Host Notification and Start Keystroke Intercept take
// a length of 0 or one a previous call left, as their exact one.
TEST_P(WinHllapi, ImmediateRequestsTakeAnyLengthWithoutAMinimum) {
  struct Case {
    const char* name;
    int fn;
    std::string record;
    std::string stop;  // call16 arguments that end what the start registered
  };
  const Case kCases[] = {
      {"Start Host Notification", 23, std::string("AP\0\0\0\0P", 7), "801 25 1 0 41"},
      {"Start Keystroke Intercept", 50, std::string("AL\0\0\0\0\0\0", 8), "801 53 1 0 41"},
  };
  for (const Case& c : kCases) {
    for (const int len : {static_cast<int>(c.record.size()), 0, 1920}) {
      SCOPED_TRACE(std::string(c.name) + ", length " + std::to_string(len));
      const Std16 got = Async(std::to_string(c.fn) + " " + std::to_string(len) + " 0 " + HexOf(c.record));
      EXPECT_EQ(got.call.result, 45) << "the notification id";
      EXPECT_EQ(got.rc, "0");
      EXPECT_EQ(got.len, std::to_string(len));
      EXPECT_EQ(HexOf(got.call.data), HexOf(c.record)) << "the caller's record is as it was";
      EXPECT_TRUE(got.call.guardsOk);
      EXPECT_EQ(RcOf(Line(c.stop).call), 0) << "the start registered nothing to stop";
    }
  }
  EXPECT_TRUE(CompletionsOf(Client()).empty()) << "an immediate request posted a completion";
}

TEST_P(WinHllapi, RequestThreadsPostTheirCompletion) {
  struct Case {
    const char* name;
    std::string args;  // FN LEN RC DATA
    std::string wantCompletion;
  };
  const std::string send = "c:\\a.txt b:myfile text a";
  const std::string receive = "  h:file c:\\x.txt";
  const Case kCases[] = {
      {"Send File: the session of the second word in the high byte", "90 " + std::to_string(send.size()) + " 0 " +
                                                                          HexOf(send), "transfer,4201,a"},
      {"Receive File, blanks first", "91 " + std::to_string(receive.size()) + " 0 " + HexOf(receive),
       "transfer,4301,a"},
      {"Send File, one word: no session", "90 5 0 " + HexOf("c:\\a "), "transfer,1,a"},
      {"Send File, the string on a page that goes away when the call returns",
       "90 " + std::to_string(send.size()) + " 0 ro:" + HexOf(send), "transfer,4201,a"},
      {"Wait before any startup", "4 0 0 +", "async,ffff,a0004"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Std16 got = Async(c.args);
    EXPECT_EQ(got.call.result, static_cast<int>(kThreadTask));
    EXPECT_EQ(got.rc, "0") << "the caller's return code stays until the completion";
    EXPECT_TRUE(got.call.guardsOk);
    EXPECT_EQ(CompletionsOf(Client(), 1, 10000), Strings{c.wantCompletion});
    EXPECT_EQ(Client().Boxes(), Strings{kAsyncBox}) << "the request thread answers through the asynchronous entry";
  }
  EXPECT_TRUE(Requests().empty()) << "a request thread reached the emulator";
}

TEST_P(WinHllapi, RequestThreadsLeaveNothingBehind) {
  const std::string send = "c:\\a.txt b:myfile text a";
  const std::string args = "90 " + std::to_string(send.size()) + " 0 " + HexOf(send);
  // Warm-up rounds: the process makes some handles of its own in its first
  // moments of calls, whatever the calls are.
  for (int i = 0; i < 5; ++i) {
    Async(args);
    ASSERT_EQ(CompletionsOf(Client(), 1, 10000).size(), 1u);
    Client().Boxes();
  }
  // A thread that has posted still has to end: give it the time.
  Sleep(200);
  const long long handles = Handles();
  const long long heap = std::atoll(Client().Ask("resources")["heap"].c_str());
  constexpr int kRounds = 20;
  for (int i = 0; i < kRounds; ++i) {
    ASSERT_EQ(Async(args).call.result, static_cast<int>(kThreadTask));
    ASSERT_EQ(CompletionsOf(Client(), 1, 10000).size(), 1u);
    ASSERT_EQ(Client().Boxes().size(), 1u);  // the client's own record of the box goes too
  }
  EXPECT_TRUE(WaitUntil([&] { return Handles() <= handles + 2; }, 10000)) << "handles left by request threads";
  EXPECT_LE(std::atoll(Client().Ask("resources")["heap"].c_str()) - heap, kRounds / 4)
      << "heap blocks left by request threads";

  // The window goes while the thread waits in its box: the completion
  // cannot be posted and is dropped; the thread ends all the same.
  ASSERT_EQ(Client().Ask("box-hold 1")["open"], "0");
  ASSERT_EQ(Async(args).call.result, static_cast<int>(kThreadTask));
  ASSERT_TRUE(WaitUntil([&] { return Client().Ask("box-hold 1")["open"] == "1"; }));
  EXPECT_EQ(Client().Ask("close-window")["hwnd"], "0");
  Client().Ask("box-hold 0");
  EXPECT_TRUE(WaitUntil([&] { return Client().Ask("box-hold 0")["open"] == "0"; }));
  EXPECT_TRUE(CompletionsOf(Client(), 1, 500).empty());
  EXPECT_TRUE(WaitUntil([&] { return Handles() <= handles + 2; }, 10000)) << "the thread of the dropped completion";
}

TEST_P(WinHllapi, RefusedRequestsAnswerTaskZero) {
  struct Case {
    const char* name;
    std::string args;  // after the ordinal: HWND FN LEN RC DATA [SIZE]
    std::string wantRc;
    bool wantBox;
  };
  const Case kCases[] = {
      {"a function that is not served (Connect)", "win 1 1 0 41", "9", false},
      {"Copy PS is not served either", "win 5 0 0 + 16", "9", false},
      {"function 200", "win 200 1 0 41", "9", false},
      {"a window that is gone", "gone 23 7 0 41500000000050", "2", false},
      {"no window", "0 90 3 0 613a62", "2", false},
      {"a record below its minimum (Start Close Intercept, 6 bytes)", "win 41 6 0 410000000000", "2", false},
      {"null length", "win 23 null 0 41500000000050", "9", false},
      {"wild length", "win 23 wild 0 41500000000050", "9", false},
      {"wild return code: nothing written through it", "win 23 7 wild 41500000000050", "wild", false},
      {"a transfer string that cannot be read", "win 90 8 0 wild", "9", false},
      {"null return code: the box", "win 23 7 null 41500000000050", "null", true},
  };
  for (const Case& c : kCases) {
    for (const int ordinal : {kAsync, kAsyncEntry}) {
      SCOPED_TRACE(std::string(c.name) + " through " + std::to_string(ordinal));
      const Std16 got = Line(std::to_string(ordinal) + " " + c.args);
      ASSERT_TRUE(got.call.answered) << Client().Output();
      EXPECT_EQ(got.call.result, 0) << "task";
      EXPECT_EQ(got.rc, c.wantRc);
      EXPECT_TRUE(got.call.guardsOk);
      const Strings boxes = Client().Boxes();
      if (c.wantBox) {
        EXPECT_EQ(boxes, Strings{"Exception in VUVODAR.DLL|Invalid Return Code Pointer. Parameter cannot be NULL"});
      } else {
        EXPECT_TRUE(boxes.empty()) << boxes.front();
      }
    }
  }
  EXPECT_TRUE(CompletionsOf(Client(), 1, 300).empty()) << "a refused request posted a completion";
  EXPECT_TRUE(MessagesOf(Client()).empty()) << "a refused start registered a notification";

  // Query Sessions is not served either; its buffer goes with the request.
  ASSERT_EQ(Line("809 win 10 30 0 + 30").rc, "9");
  const long long heap = std::atoll(Client().Ask("resources")["heap"].c_str());
  constexpr int kRounds = 20;
  for (int i = 0; i < kRounds; ++i) ASSERT_EQ(Line("809 win 10 30 0 + 30").rc, "9");
  EXPECT_LE(std::atoll(Client().Ask("resources")["heap"].c_str()) - heap, kRounds / 4);
}

INSTANTIATE_TEST_SUITE_P(Clients, WinHllapi, ::testing::Values(Bits::k64, Bits::k32), ClientName);

// A wrong stdcall count corrupts the caller's stack silently: each export a
// 32-bit application may call is measured by the stack pointer around it.
TEST(WinHllapiExports, EachRemovesExactlyItsArgumentBytes) {
  const struct {
    int ordinal;
    long long bytes;
  } kExports[] = {
      {116, 24}, {801, 16}, {802, 16}, {803, 8},  {804, 0},  {805, 0},  {806, 0},  {807, 0},  {808, 8},
      {809, 20}, {810, 4},  {811, 20}, {812, 8},  {321, 12}, {387, 4},  {388, 0},  {389, 0},  {390, 0},
      {391, 0},  {392, 4},  {393, 8},  {396, 0},  {397, 4},  {398, 0},  {399, 12}, {402, 28},
  };
  HllClient client(Bits::k32);
  ASSERT_TRUE(client.Ready()) << client.Output();
  const auto answer = client.Ask("popcheck", 60000);
  for (const auto& e : kExports) {
    const std::string ordinal = std::to_string(e.ordinal);
    SCOPED_TRACE("ordinal " + ordinal);
    ASSERT_EQ(answer.count("missing" + ordinal), 0u) << "not exported";
    ASSERT_EQ(answer.count("pop" + ordinal), 1u) << client.Output();
    EXPECT_EQ(std::atoll(answer.at("args" + ordinal).c_str()), e.bytes) << "the probe pushed the wrong count";
    EXPECT_EQ(std::atoll(answer.at("pop" + ordinal).c_str()), e.bytes);
  }
}

}  // namespace
