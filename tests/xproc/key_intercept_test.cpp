// Keystroke intercept (50-53) end to end: an application of either bitness
// intercepts a session of the 64-bit emulator host, the host reports typed
// keys (cppSendKeyNotifications through "key", "keys", "key16", "nullkey"),
// and Get Key hands them out as mnemonics or as their bytes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/xproc/notify_fixture.h"

namespace {

using Messages = std::vector<std::string>;

// Adds to NotifyTest a helper that starts an intercept on session A and a helper that calls Get
// Key on a letter.
class KeyIntercept : public NotifyTest {
 protected:
  // Get Key answers at once (NWAIT) and session A is intercepted with `filter`.
  void Intercept(char filter, int length = 0) {
    ASSERT_EQ(RcOf(Call(9, "NWAIT", 5)), 0);
    ASSERT_EQ(RcOf(Call(50, Record('A', filter), length)), 0);
  }
  // Get Key (51) on one letter, with length 99 and rc 77 passed in; the cases check the length and
  // rc the call leaves.
  HllCall GetKey(char letter = 'A') { return Call(51, LetterRecord(letter), 99, 77); }
};

// Each case types one key, then checks the taken count, rc, length and key bytes. A second Get Key
// must answer 25, showing that exactly one key was queued. At the end the host must hold no pinned
// characters and count no problems.
TEST_P(KeyIntercept, GetKeyReturnsTheMnemonicOrTheBytesOfEachKey) {
  Intercept('L');
  struct Case {
    const char* name;
    std::string command;
    int wantTaken;
    int wantRc;
    std::string wantKey;  // from offset 4: type, key, and the NUL after a mnemonic
    int wantLength;
  };
  const Case kCases[] = {
      {"enter", "key A [enter]", 1, 0, Bytes("M@E\0", 4), 2},
      {"four-character mnemonic", "key A [sysreq]", 1, 0, Bytes("M@A@H\0", 6), 4},
      {"pf10, not pf1", "key A [pf10]", 1, 0, Bytes("M@a\0", 4), 2},
      {"left, not left twice", "key A [left]", 1, 0, Bytes("M@L\0", 4), 2},
      {"second name of a key", "key A [delete char]", 1, 0, Bytes("M@D\0", 4), 2},
      {"first of two rows with the name", "key A [insert]", 1, 0, Bytes("M@A@I\0", 6), 4},
      {"the at sign itself", "key A @", 1, 0, Bytes("M@@\0", 4), 2},
      {"a key name with text after it", "key A [pf3]" + std::string(40, 'z'), 1, 0, Bytes("M@3\0", 4), 2},
      {"one character", "key A x", 1, 0, Bytes("Ax\0", 3), 1},
      {"the first two bytes of a text", "key A xyz", 1, 0, "Axy", 2},
      {"a bracketed name that is no key", "key A [nokey]", 1, 0, "A[n", 2},
      {"UTF-16 characters", "key16 A 00780079", 1, 0, "Axy", 2},
      {"the end row", "key A [null]", 1, 0, "M@", 0},
      {"a null key", "nullkey A", 0, 25, Bytes("\0", 1), 0},
      {"an empty key", "key16 A", 0, 25, Bytes("\0", 1), 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Host().Ask(c.command)["taken"], std::to_string(c.wantTaken));
    const HllCall key = GetKey();
    EXPECT_EQ(RcOf(key), c.wantRc);
    EXPECT_EQ(LengthOf(key), c.wantLength);
    // Compares only the first wantKey.size() bytes of the key part.
    EXPECT_EQ(HexOf(KeyPart(key, c.wantKey.size())), HexOf(c.wantKey));
    EXPECT_TRUE(key.guardsOk);
    EXPECT_EQ(RcOf(GetKey()), 25) << "more than one key was queued";
  }
  const auto counters = Host().Ask("counters");
  EXPECT_EQ(counters.at("pinned"), "0") << "the key's characters were not released";
  EXPECT_EQ(counters.at("problems"), "0") << Host().Output();
}

TEST_P(KeyIntercept, TheEscapeCharacterStandsForEveryAtSignOfAMnemonic) {
  // Function 9 sets '#' as the escape character before the intercept starts.
  ASSERT_EQ(RcOf(Call(9, "ESC=#", 5)), 0);
  Intercept('L');
  struct Case {
    const char* key;
    std::string want;
  };
  const Case kCases[] = {
      {"[sysreq]", Bytes("M#A#H\0", 6)},
      {"[enter]", Bytes("M#E\0", 4)},
      {"@", Bytes("M#@\0", 4)},
      {"#", Bytes("A#\0", 3)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.key);
    Host().Ask(std::string("key A ") + c.key);
    const HllCall key = GetKey();
    EXPECT_EQ(RcOf(key), 0);
    EXPECT_EQ(HexOf(KeyPart(key, c.want.size())), HexOf(c.want));
  }
}

// The length of Start sets the capacity; the queue is full at capacity / 3 + 1
// keys, and Get Key then answers 31 once, dropping the newest key.
TEST_P(KeyIntercept, TheLengthSetsTheCapacityAndAFullQueueOverflowsOnce) {
  struct Case {
    int length;
    int wantKeys;  // capacity / 3: the keys Get Key hands out
  };
  // The capacity is length / 3 keys. Lengths of 96 and below, including 0 and -5, all give 32. 200
  // gives 66. 3069 and 5000 both give 1023. With 200, 71 keys are sent, 66 are handed out (65 with
  // rc 0 and one with rc 31), and then Get Key answers 25.
  const Case kCases[] = {{0, 32}, {50, 32}, {-5, 32}, {96, 32}, {200, 66}, {5000, 1023}, {3069, 1023}};
  ASSERT_EQ(RcOf(Call(9, "NWAIT", 5)), 0);
  for (const Case& c : kCases) {
    SCOPED_TRACE("length " + std::to_string(c.length));
    // Stops first, ignoring its rc, because a Start while intercepting changes nothing, and the
    // new length would not take effect.
    Call(53, "A", 1);
    ASSERT_EQ(RcOf(Call(50, Record('A', 'L'), c.length)), 0);
    const int sent = c.wantKeys + 5;
    // An application that takes every key takes it also when its queue is full.
    EXPECT_EQ(Host().Ask("keys A " + std::to_string(sent) + " x")["taken"], std::to_string(sent));
    // Drains the queue through entry 113 on A, counting each rc the Get Key calls return.
    const auto drained = Client().Ask("keydrain 113 A 5000");
    EXPECT_EQ(drained.at("keys"), std::to_string(c.wantKeys));
    EXPECT_EQ(drained.at("rc31"), "1");
    EXPECT_EQ(drained.count("rc0") ? drained.at("rc0") : "0", std::to_string(c.wantKeys - 1));
    EXPECT_EQ(drained.at("last"), "25");
  }
}

// The 'd' filter queues Enter, PF24 and PA1; Tab, Home and plain text are not taken.
TEST_P(KeyIntercept, AnAttentionKeyFilterQueuesOnlyAttentionKeys) {
  Intercept('d');
  struct Case {
    const char* key;
    int wantTaken;
    int wantRc;
    std::string wantKey;
  };
  const Case kCases[] = {
      {"[enter]", 1, 0, Bytes("M@E\0", 4)}, {"[tab]", 0, 25, Bytes("\0", 1)},
      {"x", 0, 25, Bytes("\0", 1)},         {"[pf24]", 1, 0, Bytes("M@o\0", 4)},
      {"[pa1]", 1, 0, Bytes("M@x\0", 4)},   {"[home]", 0, 25, Bytes("\0", 1)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(Host().Ask(std::string("key A ") + c.key)["taken"], std::to_string(c.wantTaken));
    const HllCall key = GetKey();
    EXPECT_EQ(RcOf(key), c.wantRc);
    EXPECT_EQ(HexOf(KeyPart(key, c.wantKey.size())), HexOf(c.wantKey));
  }
}

// Message mode posts one message per key taken. Get Key then hands the keys out in the order they
// were typed.
TEST_P(KeyIntercept, MessageModePostsOneMessagePerKeyTaken) {
  ASSERT_EQ(RcOf(Call(9, "NWAIT", 5)), 0);
  JavaCalls(Host());
  const HllCall start = Call(50, Record('A', 'M', WindowOf(Client()), 'L'), 0);
  ASSERT_EQ(RcOf(start), 0);
  EXPECT_EQ(IdField(start.data), 45);
  EXPECT_TRUE(AnyCallHas(JavaCalls(Host()), "StartKeystrokeIntercept()"));
  Host().Ask("key A x");
  Host().Ask("key A [enter]");
  EXPECT_EQ(MessagesOf(Client(), 2, 5000), (Messages{Msg(45, kKeyTyped), Msg(45, kKeyTyped)}));
  EXPECT_EQ(HexOf(KeyPart(GetKey(), 3)), HexOf(Bytes("Ax\0", 3)));
  EXPECT_EQ(HexOf(KeyPart(GetKey(), 4)), HexOf(Bytes("M@E\0", 4)));

  // Function 52 accepts 'A' and 'r' and rejects an unknown letter such as 'X' with 2.
  EXPECT_EQ(RcOf(Call(52, Record('A', 'A'), 0)), 0);
  EXPECT_EQ(RcOf(Call(52, Record('A', 'r'), 0)), 0) << "reject beeps";
  EXPECT_EQ(RcOf(Call(52, Record('A', 'X'), 0)), 2);

  EXPECT_EQ(RcOf(Call(53, "A", 1)), 0);
  EXPECT_TRUE(AnyCallHas(JavaCalls(Host()), "StopKeystrokeIntercept()"));
  // After Stop no application intercepts A, so the host takes the key itself.
  EXPECT_EQ(Host().Ask("key A x")["taken"], "1") << "nobody intercepts: nobody refuses";
  EXPECT_TRUE(MessagesOf(Client()).empty()) << "a message after Stop";
  EXPECT_EQ(RcOf(GetKey()), 8);
}

// A Start while intercepting answers 0 but is not forwarded to the emulator. Plain text is still
// refused, so the 'D' filter stays in force.
TEST_P(KeyIntercept, StartWhileInterceptingChangesNothing) {
  Intercept('D');
  JavaCalls(Host());
  EXPECT_EQ(RcOf(Call(50, Record('A', 'L'), 0)), 0);
  EXPECT_FALSE(AnyCallHas(JavaCalls(Host()), "StartKeystrokeIntercept")) << "forwarded again";
  EXPECT_EQ(Host().Ask("key A x")["taken"], "0") << "the filter changed";
}

TEST_P(KeyIntercept, BadRequestsAreAnsweredAndRegisterNothing) {
  ASSERT_EQ(RcOf(Call(9, "NWAIT", 5)), 0);
  struct Case {
    const char* name;
    int function;
    std::optional<std::string> record;
    int length;
    const char* staged;  // a host command before the call, or null
    int wantRc;
  };
  const Case kCases[] = {
      {"start, null data", 50, std::nullopt, 0, nullptr, 2},
      {"start, unknown filter", 50, Record('A', 'Z'), 0, nullptr, 2},
      {"start, message mode without a window", 50, Record('A', 'M', 0, 'L'), 0, nullptr, 2},
      {"start, session not registered", 50, Record('C', 'L'), 0, nullptr, 1},
      {"start, no letter", 50, Record(' ', 'L'), 0, nullptr, 1},
      {"start, the emulator refuses", 50, Record('A', 'L'), 0, "throw StartKeystrokeIntercept", 9},
      {"get, null data", 51, std::nullopt, 0, nullptr, 2},
      {"get, session not registered", 51, LetterRecord('C'), 0, nullptr, 1},
      {"get, blank and not connected", 51, LetterRecord(' '), 0, nullptr, 1},
      {"get, no intercept", 51, LetterRecord('A'), 0, nullptr, 8},
      {"post, null data", 52, std::nullopt, 0, nullptr, 2},
      {"post, not registered", 52, Record('C', 'A'), 0, nullptr, 12},
      {"post, blank and not connected", 52, Record(' ', 'A'), 0, nullptr, 1},
      {"post, no intercept", 52, Record('A', 'A'), 0, nullptr, 8},
      {"stop, not registered", 53, "C", 1, nullptr, 12},
      {"stop, no record and not connected", 53, std::nullopt, 0, nullptr, 1},
      {"stop, no intercept", 53, "A", 1, nullptr, 8},
      {"stop, length past the request buffer", 53, "A", 10241, nullptr, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.staged != nullptr) Host().Ask(c.staged);
    // rc 77 is passed in for every call.
    const HllCall call = Call(c.function, c.record, c.length, 77);
    EXPECT_EQ(RcOf(call), c.wantRc);
    EXPECT_TRUE(call.guardsOk);
    // Every failed Get Key must leave the length at 0.
    if (c.function == 51) { EXPECT_EQ(LengthOf(call), 0); }
    Host().Ask("throw StartKeystrokeIntercept off");
    // Every case must leave no intercept, so Get Key on A answers 8.
    EXPECT_EQ(RcOf(GetKey()), 8) << "an intercept was left";
  }
  // Tab is taken, so none of the failed calls left an application listed that refuses keys.
  EXPECT_EQ(Host().Ask("key A [tab]")["taken"], "1") << "a listed application refused the key";

  // A start that failed for its window leaves nothing that would keep the
  // next one from registering.
  ASSERT_EQ(RcOf(Call(50, Record('A', 'M', 0, 'D'), 0)), 2);
  JavaCalls(Host());
  // The failed Start left nothing behind, so a second Start succeeds and is forwarded to the
  // emulator.
  ASSERT_EQ(RcOf(Call(50, Record('A', 'L'), 0)), 0);
  EXPECT_TRUE(AnyCallHas(JavaCalls(Host()), "StartKeystrokeIntercept()"));
  Host().Ask("key A x");
  EXPECT_EQ(RcOf(GetKey()), 0);
}

// Every test runs once with a 64-bit client and once with a 32-bit client.
INSTANTIATE_TEST_SUITE_P(Clients, KeyIntercept, ::testing::Values(Bits::k64, Bits::k32), ClientName);

}  // namespace
