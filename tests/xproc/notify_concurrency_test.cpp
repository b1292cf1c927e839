// Notifications and intercepts with more than one party: two applications
// intercepting one session, Get Keys waiting while keys come, Stop Keystroke
// Intercept from another thread of the same process while a call waits on
// the same block, and the end of a session with applications in every
// state of waiting.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/xproc/notify_fixture.h"

namespace {

using Messages = std::vector<std::string>;

constexpr DWORD kEndMs = 20000;  // bound for a call that the test has just ended

// The call command of a Get Key on session `letter`, with poisoned length
// and rc cells, so an answer that went elsewhere shows.
std::string GetKeyCommand(char letter) {
  return "call " + HllClient::CallText(kEnhancedEntry, 51, LetterRecord(letter), 99, 77, -1);
}

HllCall Joined(HllClient& client, int worker) {
  return ParseHllCall(client.Ask("join " + std::to_string(worker) + " " + std::to_string(kEndMs), kEndMs + 5000));
}

bool StillWaiting(HllClient& client, int worker) { return client.Ask("join " + std::to_string(worker) + " 300")["joined"] == "0"; }

TEST_P(NotifyTest, TwoApplicationsInterceptingOneSessionInEitherOrder) {
  HllClient& other = Other();
  ASSERT_TRUE(other.Ready()) << other.Output();
  HllClient* apps[2] = {&Client(), &other};
  for (HllClient* app : apps) ASSERT_EQ(RcOf(app->Call(kEnhancedEntry, 9, "NWAIT", 5)), 0);
  struct Case {
    const char* name;
    char filters[2];  // in the order the two applications start
    const char* key;
    int wantTaken;
    int wantRc[2];
  };
  const Case kCases[] = {
      {"D then L, a key that is no attention key", {'D', 'L'}, "[tab]", 0, {25, 25}},
      {"D then L, an attention key", {'D', 'L'}, "[enter]", 1, {0, 0}},
      {"L then D, a key that is no attention key", {'L', 'D'}, "[tab]", 0, {0, 25}},
      {"L then D, an attention key", {'L', 'D'}, "[pf1]", 1, {0, 0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 2; ++i) {
      HllClient& app = *apps[i];
      const HllCall start = app.Call(kEnhancedEntry, 50,
                                     NotifyRecord(app.BitsOf(), 'A', 'M', WindowOf(app), c.filters[i]), 0);
      ASSERT_EQ(RcOf(start), 0);
      ASSERT_EQ(IdField(start.data), 45 + i);
    }
    EXPECT_EQ(Host().Ask(std::string("key A ") + c.key)["taken"], std::to_string(c.wantTaken));
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(i == 0 ? "first application" : "second application");
      HllClient& app = *apps[i];
      // A message goes with every key counted for the application.
      const Messages want = c.wantRc[i] == 0 ? Messages{Msg(45 + i, kKeyTyped)} : Messages{};
      EXPECT_EQ(MessagesOf(app, static_cast<int>(want.size()), 5000), want);
      EXPECT_EQ(RcOf(app.Call(kEnhancedEntry, 51, LetterRecord('A'), 0)), c.wantRc[i]);
      EXPECT_EQ(RcOf(app.Call(kEnhancedEntry, 53, "A", 1)), 0);
    }
  }
}

TEST_P(NotifyTest, OneKeyEndsTheGetKeyOfEveryApplicationWaitingForIt) {
  HllClient& other = Other();
  ASSERT_TRUE(other.Ready()) << other.Output();
  HllClient* apps[2] = {&Client(), &other};
  for (HllClient* app : apps) {
    ASSERT_EQ(RcOf(app->Call(kEnhancedEntry, 50, NotifyRecord(app->BitsOf(), 'A', 'L'), 0)), 0);
    ASSERT_TRUE(app->Begin(GetKeyCommand('A')));
  }
  for (HllClient* app : apps) ASSERT_TRUE(app->Finish(300).empty()) << "Get Key did not wait";
  EXPECT_EQ(Host().Ask("key A [enter]")["taken"], "1");
  for (HllClient* app : apps) {
    const HllCall key = app->FinishCall(kEndMs);
    ASSERT_TRUE(key.answered) << "a Get Key was not woken";
    EXPECT_EQ(RcOf(key), 0);
    EXPECT_EQ(HexOf(KeyPart(key, 4)), HexOf(Bytes("M@E\0", 4)));
  }
}

// The key is counted for the application that takes every key but, since
// the other one refuses it, the KEY event is not set: the waiting Get Key
// still finds it.
TEST_P(NotifyTest, AKeyQueuedWithoutTheEventStillEndsTheWait) {
  HllClient& other = Other();
  ASSERT_TRUE(other.Ready()) << other.Output();
  ASSERT_EQ(RcOf(Call(50, Record('A', 'L'), 0)), 0);
  ASSERT_EQ(RcOf(other.Call(kEnhancedEntry, 50, NotifyRecord(other.BitsOf(), 'A', 'D'), 0)), 0);
  ASSERT_TRUE(Client().Begin(GetKeyCommand('A')));
  ASSERT_TRUE(Client().Finish(300).empty()) << "Get Key did not wait";
  EXPECT_EQ(Host().Ask("key A [tab]")["taken"], "0");
  const HllCall key = Client().FinishCall(kEndMs);
  ASSERT_TRUE(key.answered) << "the queued key did not end the wait";
  EXPECT_EQ(RcOf(key), 0);
  EXPECT_EQ(HexOf(KeyPart(key, 4)), HexOf(Bytes("M@T\0", 4)));
}

TEST_P(NotifyTest, StopFromAnotherThreadEndsAWaitingGetKey) {
  ASSERT_EQ(RcOf(Call(50, Record('A', 'L'), 0)), 0);
  ASSERT_EQ(Client().Ask("async 1 " + GetKeyCommand('A'))["started"], "1");
  ASSERT_TRUE(StillWaiting(Client(), 1)) << "Get Key did not wait";
  JavaCalls(Host());
  // Get Key holds the process's call mutex; Stop does not need it.
  const HllCall stop = Call(53, "A", 1);
  ASSERT_TRUE(stop.answered) << "Stop waited behind Get Key";
  EXPECT_EQ(RcOf(stop), 0);
  EXPECT_EQ(LengthOf(stop), 1);
  EXPECT_TRUE(AnyCallHas(JavaCalls(Host()), "StopKeystrokeIntercept()"));
  const HllCall key = Joined(Client(), 1);
  ASSERT_TRUE(key.answered);
  EXPECT_EQ(RcOf(key), 8) << "the intercept it waited for is gone";
  EXPECT_EQ(LengthOf(key), 0);
  EXPECT_EQ(HexOf(KeyPart(key, 1)), "00") << "no key was written";
  EXPECT_TRUE(key.guardsOk);
}

// Each case: a fresh host and application; one thread waits in a long local
// call on the process's block while another thread stops the keystroke
// intercept of session B; the waiting call then ends and must answer into
// its own buffers.
TEST_P(NotifyTest, StopFromAnotherThreadDisturbsNoWaitingCall) {
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::string waiting;  // the waiting call's command
    const char* end;      // the host command that ends it
    int wantRc;
    int wantLength;
    std::string wantKey;  // Get Key only: from offset 4
  };
  const std::vector<Case> kCases = {
      {"Get Key", [&] { ASSERT_EQ(RcOf(Call(50, Record('A', 'L'), 0)), 0); }, GetKeyCommand('A'), "key A [enter]",
       0, 2, Bytes("M@E\0", 4)},
      {"Wait",
       [&] {
         ASSERT_EQ(RcOf(Call(1, "A", 1)), 0);
         Host().Ask("inhibit A 1");
       },
       "call " + HllClient::CallText(kEnhancedEntry, 4, std::nullopt, 99, 77, -1), "inhibit A 0", 0, 99, ""},
      {"Pause",
       [&] {
         ASSERT_EQ(RcOf(Call(9, "IPAUSE", 6)), 0);
         ASSERT_EQ(RcOf(Call(23, Record('A', 'P'), 0)), 0);
         // Query Host Update resets the PS event Pause waits on.
         Host().Ask("ps-update A");
         ASSERT_EQ(RcOf(Call(24, "A", 1)), 22);
       },
       "call " + HllClient::CallText(kEnhancedEntry, 18, std::nullopt, 20, 77, -1), "ps-update A", 26, 20, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh host and application for every case after the first.
    if (&c != &kCases[0]) {
      TearDown();
      SetUp();
      if (HasFatalFailure()) return;
    }
    c.setup();
    if (HasFatalFailure()) return;
    ASSERT_EQ(RcOf(Call(50, Record('B', 'L'), 0)), 0);
    ASSERT_EQ(Client().Ask("async 1 " + c.waiting)["started"], "1");
    ASSERT_TRUE(StillWaiting(Client(), 1)) << "the call did not wait";
    const HllCall stop = Call(53, "B", 1, 55);
    ASSERT_TRUE(stop.answered) << "Stop waited behind the call";
    EXPECT_EQ(RcOf(stop), 0);
    EXPECT_TRUE(StillWaiting(Client(), 1)) << "Stop of B ended the wait on A";
    Host().Ask(c.end);
    const HllCall waited = Joined(Client(), 1);
    ASSERT_TRUE(waited.answered) << "the call did not end";
    EXPECT_EQ(RcOf(waited), c.wantRc) << "the answer went elsewhere";
    EXPECT_EQ(LengthOf(waited), c.wantLength);
    if (!c.wantKey.empty()) { EXPECT_EQ(HexOf(KeyPart(waited, c.wantKey.size())), HexOf(c.wantKey)); }
    EXPECT_TRUE(waited.guardsOk);
  }
}

// Session A ends while one application waits in a forwarded call on it and
// another has every kind of registration on it and waits in Get Key.
TEST_P(NotifyTest, SessionEndWakesAndNotifiesEveryApplicationOfTheSession) {
  HllClient& other = Other();
  ASSERT_TRUE(other.Ready()) << other.Output();
  HllClient third(ClientBits());
  ASSERT_TRUE(third.Ready()) << third.Output();
  const Bits ob = other.BitsOf();
  const uint64_t window = WindowOf(other);
  ASSERT_EQ(RcOf(other.Call(kEnhancedEntry, 23, NotifyRecord(ob, 'A', 'M', window, 'B'), 0)), 0);
  ASSERT_EQ(RcOf(other.Call(kEnhancedEntry, 41, NotifyRecord(ob, 'A', 'M', window), CloseRecordBytes(ob))), 0);
  ASSERT_EQ(RcOf(other.Call(kEnhancedEntry, 50, NotifyRecord(ob, 'A', 'M', window, 'L'), 0)), 0);
  ASSERT_EQ(other.Ask("async 1 " + GetKeyCommand('A'))["started"], "1");
  const HllCall eventStart = third.Call(kEnhancedEntry, 23, NotifyRecord(ClientBits(), 'A', 'A', 0, 'P'), 0);
  ASSERT_EQ(RcOf(eventStart), 0);
  const uint64_t slot = PointerField(ClientBits(), eventStart.data);

  // The presentation-space owner's request is still with the emulator when
  // the session goes (unregistering gives up waiting for the server first).
  ASSERT_EQ(RcOf(Call(1, "A", 1)), 0);
  ASSERT_EQ(Host().Ask("delay QueryCursorLocation 25000")["delay"], "QueryCursorLocation:25000");
  ASSERT_TRUE(Client().Begin("call " + HllClient::CallText(kEnhancedEntry, 7, std::nullopt, 0, 77, -1)));
  ASSERT_TRUE(Client().Finish(300).empty());
  ASSERT_TRUE(StillWaiting(other, 1)) << "Get Key did not wait";

  ASSERT_EQ(Host().Ask("unregister A", 40000)["registered"], "0");
  const HllCall forwarded = Client().FinishCall(kEndMs);
  ASSERT_TRUE(forwarded.answered) << "the forwarded call was not woken";
  EXPECT_EQ(RcOf(forwarded), 9);
  EXPECT_EQ(MessagesOf(other, 3, 5000),
            (Messages{Msg(45, kSessionEnded), Msg(45, kCloseRequested), Msg(45, kKeyTyped)}));
  const HllCall key = Joined(other, 1);
  ASSERT_TRUE(key.answered) << "Get Key was not woken";
  EXPECT_EQ(RcOf(key), 8) << "the session's end ended the intercept";
  EXPECT_EQ(LengthOf(key), 0);
  EXPECT_TRUE(SlotSignalled(third, slot, 0)) << "the event-mode application was not woken";

  // Afterwards the session is not established.
  EXPECT_EQ(RcOf(other.Call(kEnhancedEntry, 24, "A", 1)), 1);
  EXPECT_EQ(RcOf(other.Call(kEnhancedEntry, 42, "A", 1)), 12);
  EXPECT_EQ(RcOf(other.Call(kEnhancedEntry, 51, LetterRecord('A'), 0)), 1);
  EXPECT_EQ(RcOf(Call(7, std::nullopt, 0)), 1) << "the connection went with the session";
}

// The server answers and the session ends before the caller has woken (its
// threads are held meanwhile): the end finds the answer taken and wakes the
// caller no second time, so its next request, to another session, waits for
// that session's own answer instead of ending at once on a signal left over.
TEST_P(NotifyTest, AnAnswerOnItsWayWhenTheSessionEndsLeavesNoSignalBehind) {
  ASSERT_EQ(RcOf(Call(1, "A", 1)), 0);
  ASSERT_EQ(Host().Ask("delay QueryCursorLocation 1000")["delay"], "QueryCursorLocation:1000");
  ASSERT_TRUE(Client().Begin("call " + HllClient::CallText(kEnhancedEntry, 7, std::nullopt, 0, 77, -1)));
  ASSERT_TRUE(Client().Finish(300).empty());
  {
    ProcessHeld held(Client().Pid());
    ASSERT_TRUE(held.Held());
    // Ending the session waits for its server, which answers first.
    ASSERT_EQ(Host().Ask("unregister A", 40000)["registered"], "0");
  }
  const HllCall forwarded = Client().FinishCall(kEndMs);
  ASSERT_TRUE(forwarded.answered);
  EXPECT_EQ(RcOf(forwarded), 0) << "the server's answer, which came first, was not kept";

  ASSERT_EQ(Host().Ask("delay QuerySessionStatus 500")["delay"], "QuerySessionStatus:500");
  std::string status(20, '\0');
  status[0] = 'B';
  const HllCall next = Client().Call(kEnhancedEntry, 22, status, 20, 77);
  ASSERT_TRUE(next.answered);
  EXPECT_EQ(RcOf(next), 0) << "the request to B ended before B answered";
  ASSERT_EQ(next.data.size(), 20u);
  EXPECT_EQ(next.data[0], 'B');
}

TEST_P(NotifyTest, SessionEndAnswersOnlyTheCallsWaitingOnThatSession) {
  ASSERT_EQ(RcOf(Call(1, "A", 1)), 0);
  ASSERT_EQ(Host().Ask("delay QuerySessionStatus 3000")["delay"], "QuerySessionStatus:3000");
  std::string status(20, '\0');
  status[0] = 'B';
  ASSERT_TRUE(Client().Begin("call " + HllClient::CallText(kEnhancedEntry, 22, status, 20, 77, -1)));
  ASSERT_TRUE(Client().Finish(300).empty());
  ASSERT_EQ(Host().Ask("unregister A")["registered"], "0");
  const HllCall call = Client().FinishCall(kEndMs);
  ASSERT_TRUE(call.answered);
  EXPECT_EQ(RcOf(call), 0) << "the end of A answered a request to B";
  ASSERT_EQ(call.data.size(), 20u);
  EXPECT_EQ(call.data[0], 'B');
}

}  // namespace
