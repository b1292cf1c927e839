// The utility interface's keys, host updates, pauses, files and macros on
// the emulator host's sessions A and B, from applications of both builds:
// what reached Java (the host's call log and the requests it recorded),
// what the caller's buffers hold afterwards, and the answers.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/xproc/dispatcher_fixture.h"
#include "tests/xproc/utl_calls.h"

namespace {

using Calls = std::vector<std::string>;

// The handle registered and connected to session A in SetUp, which most cases call with; kUnknown
// is never registered, so it shows what a lookup miss answers.
constexpr char kClient[] = "0x51";
constexpr char kOther[] = "0x52";  // registered, never bound to a session
constexpr char kUnknown[] = "0x59";

// The bytes of a buffer argument of this size as the test client poisons it.
std::string Poison(size_t size) { return std::string(size, '\xCC'); }

// Each test starts with kClient and kOther registered, kClient connected to session A on the
// command thread, and an empty Java call log.
class UtlOnHost : public HostAndClient {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(HostAndClient::SetUp());
    ASSERT_EQ(Utl(kRegister, std::string(kClient) + " 0"), 1);
    ASSERT_EQ(Utl(kRegister, std::string(kOther) + " 0"), 1);
    ASSERT_EQ(Utl(kConnectSession, std::string(kClient) + " " + HexOf("A")), 1);
    // Takes the calls the register and connect made, so the first Java() a test reads holds only
    // its own calls.
    Java();
  }
  // Ask passes the arguments as given, handle first; Utl keeps only the numeric result.
  UtlAnswer Ask(int ordinal, const std::string& args) { return AskUtl(Client(), ordinal, args); }
  int Utl(int ordinal, const std::string& args) { return Ask(ordinal, args).result; }
  // The buffer argument's bytes after the call.
  static std::string Data(const UtlAnswer& answer) {
    auto data = answer.raw.find("data");
    return data == answer.raw.end() ? "<none>" : BytesOfHex(data->second);
  }
  // A missing "guards" entry counts as a failure, the same as a guard the client did not report as
  // "ok".
  static bool GuardsOk(const UtlAnswer& answer) {
    auto guards = answer.raw.find("guards");
    return guards != answer.raw.end() && guards->second == "ok";
  }
  // Get Key answers at once when no key is queued.
  void NoWait(const char* handle) { ASSERT_EQ(Utl(kSetParameter, std::string(handle) + " 10 3 ."), 1); }
  // The session the calling thread of the client's commands is connected to
  // (Query Session Status of the connected session), 0 for none.
  char ConnectedSession() {
    // Function 22 gets a 20-byte buffer: a blank then 19 zero bytes, the blank naming the
    // connected session; the answer's first byte is that session's letter.
    const HllCall status = Client().Call(kStandardEntry, 22, std::string(" ") + std::string(19, '\0'), 20);
    // The status comes from Java: what the test looks at next starts after it.
    Java();
    // The query's recorded request is taken here too, so a later Requests() check sees only the
    // calls under test.
    Requests();
    // A nonzero return code or an empty answer both count as no session.
    return RcOf(status) == 0 && !status.data.empty() ? status.data[0] : 0;
  }
  // Only lines keyed "request" are kept, in the order the host listed them.
  std::vector<std::string> Requests() {
    std::vector<std::string> requests;
    for (const auto& [key, value] : Host().AskLines("requests"))
      if (key == "request") requests.push_back(value);
    return requests;
  }
};

// An accepted text reaches Java as a reset followed by the keys; an unknown mnemonic is refused
// after the reset went out, while a null text or a handle without a session is refused before any
// call.
TEST_P(UtlOnHost, KeysGoToTheClientsSessionOnly) {
  const std::string reset = "SendKeys(b\"[reset]\", false)";
  struct Case {
    const char* name;
    const char* handle;
    std::optional<std::string> keys;
    int want;
    Calls wantJava;
  };
  const Case kCases[] = {
      {"text", kClient, std::string("abc"), 1, {reset, "SendKeys(b\"abc\", true)"}},
      {"a key by its mnemonic", kClient, std::string("x@T"), 1, {reset, "SendKeys(b\"x[tab]\", true)"}},
      {"an unknown mnemonic", kClient, std::string("@K"), -2, {reset}},
      {"a null text", kClient, std::nullopt, -2, {}},
      {"an unknown client", kUnknown, std::string("abc"), -1, {}},
      {"a client without a session", kOther, std::string("abc"), -1, {}},
  };
  // Every case checks the calls since the previous case, so a case's expected calls must hold only
  // what it sent.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utl(kSendKey, std::string(c.handle) + " " + TextArg(c.keys)), c.want);
    EXPECT_EQ(Java(), c.wantJava);
  }
  // Texts longer than a request's length word carries: nothing sent.
  EXPECT_EQ(Utl(kSendKey, std::string(kClient) + " " + RepeatedTextArg('a', 65536)), -2);
  // 65535 still fits a WORD, yet the bridge refuses it before sending.
  EXPECT_EQ(Utl(kSendKey, std::string(kClient) + " " + RepeatedTextArg('a', 65535)), -2) << "longer than the bridge takes";
  EXPECT_EQ(Utl(kStopKeystrokeIntercept, std::string(kClient) + " " + RepeatedTextArg('A', 65536)), -2);
  // None of the three refused texts reached Java.
  EXPECT_EQ(Java(), Calls{});

  // The keyboard stays locked: the host's busy code.
  ASSERT_EQ(Host().Ask("answer SendKeys 4")["answer"], "SendKeys:4");
  // The host's busy answer 4 comes back to the caller as -4.
  EXPECT_EQ(Utl(kSendKey, std::string(kClient) + " " + HexOf("abc")), -4);
  // Answers go back to normal so the steps after this one are not refused.
  ASSERT_EQ(Host().Ask("answer SendKeys off")["answer"], "SendKeys:off");

  // A client whose connect fails sends nothing, though the thread is still
  // connected to the first client's session.
  ASSERT_EQ(Utl(kConnectSession, std::string(kOther) + " " + HexOf("C")), -200);
  Java();
  // The connect's -200 is the send's answer too.
  EXPECT_EQ(Utl(kSendKey, std::string(kOther) + " " + HexOf("abc")), -200);
  EXPECT_EQ(Java(), Calls{});
}

// The prefix built next holds the client's handle and session A, and each case appends the
// buffer's size then the length, as "8 2".
TEST_P(UtlOnHost, InterceptedKeysAreHandedOutWithinTheCallersLength) {
  // Without this, Get Key would wait for a key instead of answering -25 when the queue is empty.
  NoWait(kClient);
  const std::string keystroke = std::string(kClient) + " " + HexOf("A") + " ";
  // Before any start there is no intercept: -8.
  EXPECT_EQ(Utl(kGetKeystroke, keystroke + "8 8"), -8) << "no intercept yet";
  EXPECT_EQ(Utl(kStartKeystrokeIntercept, std::string(kUnknown) + " " + HexOf("A") + " 1"), 0)
      << "the intercept is for the session named, whatever the handle";
  struct Case {
    const char* name;
    const char* key;   // typed on the host, none when null
    std::string args;  // the buffer's size and the length
    int want;
    std::string wantData;  // the buffer afterwards
  };
  // Trace: "[enter]" with length 10 writes "@E" plus four zero bytes, six in all, and the last
  // four of the 10-byte buffer keep their poison; with length 2 only "@3" is written. A length 0
  // or a null buffer is refused but leaves the key queued, which the row after it reads.
  const Case kCases[] = {
      {"a mnemonic, length 10: six bytes", "key A [enter]", "10 10", 1, std::string("@E\0\0\0\0", 6) + Poison(4)},
      {"four characters", "key A [sysreq]", "8 8", 1, std::string("@A@H\0\0", 6) + Poison(2)},
      {"length 2: two bytes", "key A [pf3]", "8 2", 1, "@3" + Poison(6)},
      {"length 1 of a bigger buffer", "key A x", "8 1", 1, "x" + Poison(7)},
      {"a character", "key A y", "6 6", 1, std::string("y\0\0\0\0\0", 6)},
      {"no key: nothing written", nullptr, "8 8", -25, Poison(8)},
      {"length 0", "key A z", "8 0", -2, Poison(8)},
      {"the key still waits", nullptr, "8 8", 1, std::string("z\0\0\0\0\0", 6) + Poison(2)},
      {"a null buffer", "key A w", "- 8", -2, "<none>"},
      {"the key still waits for a buffer", nullptr, "4 4", 1, std::string("w\0\0\0", 4)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.key != nullptr) {
      // "taken" is 1 only when the intercept accepted the typed key.
      ASSERT_EQ(Host().Ask(c.key)["taken"], "1");
    }
    const UtlAnswer answer = Ask(kGetKeystroke, keystroke + c.args);
    EXPECT_EQ(answer.result, c.want);
    EXPECT_EQ(HexOf(Data(answer)), HexOf(c.wantData));
    // Guards exist only around a real buffer, so a null buffer skips the check.
    if (Data(answer) != "<none>") {
      EXPECT_TRUE(GuardsOk(answer));
    }
  }
  struct Refusal {
    const char* name;
    std::string args;
    int want;
  };
  const Refusal kRefusals[] = {
      {"a null session text", std::string(kClient) + " - 8 8", -2},
      {"an unknown client", std::string(kUnknown) + " " + HexOf("A") + " 8 8", -1},
      {"a client without a session", std::string(kOther) + " " + HexOf("A") + " 8 8", -1},
  };
  ASSERT_EQ(Host().Ask("key A q")["taken"], "1");
  for (const Refusal& r : kRefusals) {
    SCOPED_TRACE(r.name);
    const UtlAnswer answer = Ask(kGetKeystroke, r.args);
    EXPECT_EQ(answer.result, r.want);
    // Each refusal leaves all eight poisoned bytes as they were.
    EXPECT_EQ(HexOf(Data(answer)), HexOf(Poison(8)));
  }
  // A one-byte read still finds "q", so no refusal removed it.
  EXPECT_EQ(HexOf(Data(Ask(kGetKeystroke, keystroke + "1 1"))), HexOf("q")) << "the refusals took no key";

  // Stopping works for any handle, as starting did, because the session letter decides.
  EXPECT_EQ(Utl(kStopKeystrokeIntercept, std::string(kUnknown) + " " + HexOf("A")), 1);
  EXPECT_EQ(Utl(kGetKeystroke, keystroke + "8 8"), -8);
  // The intercept of A is already gone, so a second stop answers -8.
  EXPECT_EQ(Utl(kStopKeystrokeIntercept, std::string(kClient) + " " + HexOf("A")), -8) << "stopped already";
  EXPECT_EQ(Utl(kStopKeystrokeIntercept, std::string(kClient) + " -"), -2);
  EXPECT_EQ(Utl(kStartKeystrokeIntercept, std::string(kClient) + " - 1"), -2);
  // Session C does not exist on this host, so the start fails with -1.
  EXPECT_EQ(Utl(kStartKeystrokeIntercept, std::string(kClient) + " " + HexOf("C") + " 1"), -1) << "no session C";
}

// A nonzero filter asks for every key and 0 for the attention keys only; 0x10000 has its low 16
// bits zero, so it acts as 0 and a plain character is not taken, while [enter] is.
TEST_P(UtlOnHost, TheFilterAsksForEveryKeyOrTheAttentionKeys) {
  NoWait(kClient);
  struct Case {
    const char* name;
    long long filter;
    const char* key;
    bool wantTaken;
  };
  const Case kCases[] = {
      {"every key: a character", 1, "key A x", true},
      {"any nonzero filter", 7, "key A x", true},
      {"only the low 16 bits count", 0x10000, "key A x", false},
      {"attention keys: a character", 0, "key A x", false},
      {"attention keys: enter", 0, "key A [enter]", true},
  };
  const std::string session = std::string(kClient) + " " + HexOf("A");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case starts its own intercept and stops it at the end, so no key or filter carries into
    // the next case.
    ASSERT_EQ(Utl(kStartKeystrokeIntercept, session + " " + std::to_string(c.filter)), 0);
    // The answer is not checked: a key that is not taken is a valid outcome here.
    Host().Ask(c.key);
    // 1 when the key was queued, -25 when the queue stayed empty.
    EXPECT_EQ(Utl(kGetKeystroke, session + " 8 8"), c.wantTaken ? 1 : -25);
    ASSERT_EQ(Utl(kStopKeystrokeIntercept, session), 1);
  }
}

TEST_P(UtlOnHost, HostUpdatesAreAskedForTheOwnOrANamedSession) {
  const std::string own = std::string(kClient) + " " + HexOf("*");
  // "*" names the client's own session; nothing was started, so the query answers -8.
  EXPECT_EQ(Utl(kQueryHostUpdate, own), -8) << "nothing started";
  EXPECT_EQ(Utl(kStartHostNotify, own + " " + HexOf("P")), 1);
  struct Case {
    const char* name;
    const char* host;  // the host's command first, none when null
    std::string args;  // of the query
    int want;
  };
  const Case kCases[] = {
      {"no update yet", nullptr, own, 1},
      {"the presentation space changed", "type A hello", own, -22},
      {"told once", nullptr, own, 1},
      {"a blank asks for the own session", "type A again", std::string(kClient) + " " + HexOf(" "), -22},
      {"so does an empty text", "type A more", std::string(kClient) + " .", -22},
      {"the letter itself, for any handle", "type A once more", std::string(kUnknown) + " " + HexOf("A"), -22},
      {"a lower-case letter is used as given", nullptr, std::string(kClient) + " " + HexOf("a"), 1},
      {"session B was not asked for", nullptr, std::string(kUnknown) + " " + HexOf("B"), -8},
      {"a null text", nullptr, std::string(kClient) + " -", -2},
      {"own session, unknown client", nullptr, std::string(kUnknown) + " " + HexOf("*"), -65535},
      {"own session, no session letter", nullptr, std::string(kOther) + " " + HexOf(" "), -65535},
  };
  // The host command runs first, so its update is pending when the query asks.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.host != nullptr) Host().Ask(c.host);
    EXPECT_EQ(Utl(kQueryHostUpdate, c.args), c.want);
  }
  // After the stop the query answers -8 again, and so does a second stop.
  EXPECT_EQ(Utl(kStopHostNotify, own), 1);
  EXPECT_EQ(Utl(kQueryHostUpdate, own), -8);
  EXPECT_EQ(Utl(kStopHostNotify, own), -8);

  // The option's first character, on session B named by its letter.
  const std::string b = std::string(kUnknown) + " " + HexOf("B");
  struct Option {
    const char* option;
    const char* host;
    int want;
  };
  // Only the first character counts, so "Occupied" answers like "O": an inhibit change gives -21
  // either way, typing under "B" gives -22, and an inhibit under "P" leaves nothing to report.
  const Option kOptions[] = {
      {"O", "inhibit B 1", -21},
      {"Occupied", "inhibit B 0", -21},
      {"B", "type B x", -22},
      {"P", "inhibit B 1", 1},
  };
  // Start, host command, query and stop run per option, so each option's result stands alone.
  for (const Option& o : kOptions) {
    SCOPED_TRACE(o.option);
    ASSERT_EQ(Utl(kStartHostNotify, b + " " + HexOf(o.option)), 1);
    Host().Ask(o.host);
    EXPECT_EQ(Utl(kQueryHostUpdate, b), o.want);
    ASSERT_EQ(Utl(kStopHostNotify, b), 1);
  }
  EXPECT_EQ(Utl(kStartHostNotify, b + " -"), -2) << "a null option";
  EXPECT_EQ(Utl(kStartHostNotify, std::string(kUnknown) + " - " + HexOf("P")), -2) << "a null session text";
  EXPECT_EQ(Utl(kStartHostNotify, std::string(kUnknown) + " " + HexOf("*") + " " + HexOf("P")), -65535);
  EXPECT_EQ(Utl(kStopHostNotify, std::string(kOther) + " ."), -65535);
  // B answers -8 rather than an update, so none of the three refused starts got through.
  EXPECT_EQ(Utl(kQueryHostUpdate, b), -8) << "none of the refused starts reached the bridge";
}

// A client that cannot connect its session sends nothing on behalf of it.
TEST_P(UtlOnHost, AFailedConnectEndsTheOperation) {
  // The failed connect leaves the command thread on session A, which each case then confirms.
  ASSERT_EQ(Utl(kConnectSession, std::string(kOther) + " " + HexOf("C")), -200);
  const std::string other = std::string(kOther) + " ";
  struct Case {
    const char* name;
    int ordinal;
    std::string args;
  };
  const Case kCases[] = {
      {"own-session notification", kStartHostNotify, other + HexOf("*") + " " + HexOf("P")},
      {"own-session query", kQueryHostUpdate, other + HexOf("*")},
      {"pause", kPause, other + "1"},
      {"send file", kSendFile, other + HexOf("a.txt myfile text a") + " 19"},
      {"receive file", kReceiveFile, other + HexOf("a.txt myfile text a") + " 19"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each operation answers with the connect's -200 instead of running on A.
    EXPECT_EQ(Utl(c.ordinal, c.args), -200);
    EXPECT_EQ(ConnectedSession(), 'A') << "the thread still serves the first client";
  }
  // Session A has no notification, so the own-session start did not fall back onto the thread's
  // current session.
  EXPECT_EQ(Utl(kQueryHostUpdate, std::string(kClient) + " " + HexOf("A")), -8) << "a notification was started";
  EXPECT_EQ(Java(), Calls{});
}

TEST_P(UtlOnHost, APauseOfNoTimeAnswersAtOnce) {
  struct Case {
    const char* name;
    std::string args;
    int want;
  };
  const Case kCases[] = {
      {"no time", std::string(kClient) + " 0", 1},
      {"no time in the low 16 bits", std::string(kClient) + " 0x10000", 1},
      {"half a second", std::string(kClient) + " 1", 1},
      {"an unknown client", std::string(kUnknown) + " 1", -1},
      {"a client without a session", std::string(kOther) + " 1", -1},
  };
  // A result of 1 for 0 and 0x10000 shows both count as no time; only the low 16 bits are looked
  // at.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Bounded: the bridge's own default for no time is twenty minutes.
    EXPECT_EQ(AskUtl(Client(), kPause, c.args).result, c.want);
  }
}

// The transfer's outcome as the emulator answers it, and the command the
// bridge got: never more than the text, whatever the length says.
TEST_P(UtlOnHost, FileTransfersMapTheirOutcome) {
  // From here on every request the bridge sends is listed, which Requests() reads and takes.
  ASSERT_EQ(Host().Ask("record-requests")["recording"], "1");
  const std::string command = "a.txt myfile text a";
  const std::string cmd = HexOf(command);
  struct Case {
    const char* name;
    const char* javaAnswer;  // what SendReceiveFile answers
    int want;
  };
  const Case kCases[] = {
      {"done", "0", 1},  // the emulator side makes it 3
      {"done with 4", "4", 1},
      {"done with 101", "101", 1},
      {"timed out", "27", -234},
      {"cancelled", "5", -235},
      {"a parameter error", "2", -2},
      {"a system error", "9", -9},
  };
  // Both directions go through the same table, each case setting the emulator's answer before the
  // call.
  for (int ordinal : {kSendFile, kReceiveFile}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(ordinal == kSendFile ? "send: " : "receive: ") + c.name);
      Host().Ask(std::string("answer SendReceiveFile ") + c.javaAnswer);
      EXPECT_EQ(Utl(ordinal, std::string(kClient) + " " + cmd + " " + std::to_string(command.size())), c.want);
      const std::vector<std::string> requests = Requests();
      // Whatever the outcome, each transfer makes exactly one request, function 90 to send and 91
      // to receive.
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_NE(requests[0].find("fn=" + std::to_string(ordinal == kSendFile ? 90 : 91) + " "), std::string::npos)
          << requests[0];
    }
  }
  // The emulator answers success again, so the length cases below each get a request.
  Host().Ask("answer SendReceiveFile 0");
  struct Length {
    const char* name;
    int ordinal;
    std::string args;
    int want;
    int wantSent;  // the length that reached the emulator, -1 for no request
  };
  // The length sent is the shorter of the text and the length given: "a.txt myfile text a" is 19
  // characters, so 200 and 65535 both send 19, and the 24-character text with length 19 sends its
  // first 19.
  const Length kLengths[] = {
      {"the text's own length", kSendFile, cmd + " 19", 1, 19},
      {"a length past the text", kSendFile, cmd + " 200", 1, 19},
      {"the most a WORD holds", kReceiveFile, cmd + " 65535", 1, 19},
      {"a shorter length cuts the text", kReceiveFile, HexOf("a.txt myfile text a (opt") + " 19", 1, 19},
      {"a null command", kSendFile, "- 19", -2, -1},
      {"a null command to receive", kReceiveFile, "- 19", -2, -1},
  };
  for (const Length& l : kLengths) {
    SCOPED_TRACE(l.name);
    EXPECT_EQ(Utl(l.ordinal, std::string(kClient) + " " + l.args), l.want);
    const std::vector<std::string> requests = Requests();
    // A null command is refused before any request is made.
    if (l.wantSent < 0) {
      EXPECT_TRUE(requests.empty());
      continue;
    }
    ASSERT_EQ(requests.size(), 1u);
    // The spaces around the number keep "len=19" from matching, say, "len=190".
    EXPECT_NE(requests[0].find(" len=" + std::to_string(l.wantSent) + " "), std::string::npos) << requests[0];
  }
  // An unknown handle answers -1 to send but 0 to receive, and a handle without a session behaves
  // the same way.
  EXPECT_EQ(Utl(kSendFile, std::string(kUnknown) + " " + cmd + " 19"), -1);
  EXPECT_EQ(Utl(kReceiveFile, std::string(kUnknown) + " " + cmd + " 19"), 0);
  EXPECT_EQ(Utl(kReceiveFile, std::string(kOther) + " " + cmd + " 19"), 0) << "no session letter";
  EXPECT_EQ(Utl(kSendFile, std::string(kOther) + " " + cmd + " 19"), -1) << "no session to connect";
  // None of the four calls made a request.
  EXPECT_TRUE(Requests().empty());
}

TEST_P(UtlOnHost, AMacroRunsOnTheOwnSessionOrOnAnotherForTheTime) {
  // Requests are recorded so the macro's record can be checked byte by byte.
  ASSERT_EQ(Host().Ask("record-requests")["recording"], "1");
  struct Case {
    const char* name;
    const char* handle;
    const char* session;
    std::string name8;  // the macro name given
    int want;
    char wantSession;      // where the macro ran
    std::string wantName;  // the macro the host got
    char wantConnected;    // the thread's session afterwards
  };
  const Case kCases[] = {
      {"own session", kClient, "A", "logon", 1, 'A', "logon", 'A'},
      {"another session", kClient, "B", "report", 1, 'B', "report", 'A'},
      {"a long name is cut to 8", kClient, "A", "abcdefghijk", 1, 'A', "abcdefgh", 'A'},
      {"lower case is another session", kClient, "a", "lower", 1, 'A', "lower", 'A'},
      // No client session to go back to: the thread is left on none.
      {"an unknown client", kUnknown, "B", "stranger", 1, 'B', "stranger", 0},
      {"a client without a session", kOther, "B", "plain", 1, 'B', "plain", 0},
      {"own session again", kClient, "A", "back", 1, 'A', "back", 'A'},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The handle, then the session letter and the macro name, both as hex text.
    EXPECT_EQ(Utl(kRunEmulatorMacro, std::string(c.handle) + " " + HexOf(c.session) + " " + HexOf(c.name8)), c.want);
    const std::string letter(1, c.wantSession);
    // The host reports the last macro run on the session the case expects.
    EXPECT_EQ(Host().Ask("info " + letter)["macro"], c.wantName);
    const std::vector<std::string> requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    // Two zero bytes, the name padded to 8 with zeros, one more zero byte.
    std::string record(11, '\0');
    // Trace: "logon" fills bytes 2 to 6 and bytes 7 to 10 stay zero, 11 bytes in all, which is the
    // len=11 the request must show.
    record.replace(2, c.wantName.size(), c.wantName);
    EXPECT_NE(requests[0].find("fn=110 len=11 "), std::string::npos) << requests[0];
    EXPECT_NE(requests[0].find("data=" + HexOf(record)), std::string::npos) << requests[0];
    // After the macro the thread is back on the client's session, or on none when the handle has
    // none.
    EXPECT_EQ(ConnectedSession(), c.wantConnected);
  }

  // The macro's own answer 2 comes back as -2, and the thread still returns to session A.
  ASSERT_EQ(Host().Ask("answer StartMacro 2")["answer"], "StartMacro:2");
  EXPECT_EQ(Utl(kRunEmulatorMacro, std::string(kClient) + " " + HexOf("B") + " " + HexOf("x")), -2)
      << "the macro's own code";
  EXPECT_EQ(ConnectedSession(), 'A');
  ASSERT_EQ(Host().Ask("answer StartMacro off")["answer"], "StartMacro:off");
  Requests();
  // No session C: the connect's code, no macro run, the client's session again.
  EXPECT_EQ(Utl(kRunEmulatorMacro, std::string(kClient) + " " + HexOf("C") + " " + HexOf("x")), -1);
  EXPECT_EQ(ConnectedSession(), 'A');
  EXPECT_EQ(Utl(kRunEmulatorMacro, std::string(kClient) + " - " + HexOf("x")), -2);
  EXPECT_EQ(Utl(kRunEmulatorMacro, std::string(kClient) + " " + HexOf("A") + " -"), -2);
  // Neither the failed connect nor the two null arguments sent a request.
  EXPECT_TRUE(Requests().empty());

  // A client never connected leaves the thread on no session.
  ASSERT_EQ(Utl(kDisconnectSession, kClient), 1);
  EXPECT_EQ(Utl(kRunEmulatorMacro, std::string(kOther) + " " + HexOf("B") + " " + HexOf("last")), 1);
  EXPECT_EQ(ConnectedSession(), 0);
}

TEST_P(UtlOnHost, VersionsAndErrorsStayWithinTheBuffer) {
  struct Case {
    const char* name;
    int ordinal;
    std::string args;
    int want;
    std::string wantData;
  };
  const std::string client = std::string(kClient) + " ";
  // The emulator version is four bytes without a terminator and the result is 4, while the
  // interface version is "6.02" with a terminator, five bytes, and the result is 1; a length under
  // four or five is refused with nothing written, as is a Get Error length under 121.
  const Case kCases[] = {
      {"emulator version", kGetEmulatorVersion, client + "8 8", 4, "1.19" + Poison(4)},
      {"in exactly four bytes", kGetEmulatorVersion, client + "4 4", 4, "1.19"},
      {"for any handle", kGetEmulatorVersion, std::string(kUnknown) + " 4 4", 4, "1.19"},
      {"emulator version, length 3", kGetEmulatorVersion, client + "3 3", -2, Poison(3)},
      {"length 3 of a bigger buffer", kGetEmulatorVersion, client + "8 3", -2, Poison(8)},
      {"emulator version, null buffer", kGetEmulatorVersion, client + "- 8", -2, "<none>"},
      {"interface version", kGetUTLAPIVersion, "8 8", 1, std::string("6.02\0", 5) + Poison(3)},
      {"in exactly five bytes", kGetUTLAPIVersion, "5 5", 1, std::string("6.02\0", 5)},
      {"interface version, length 4", kGetUTLAPIVersion, "8 4", -2, Poison(8)},
      {"interface version, null buffer", kGetUTLAPIVersion, "- 8", -2, "<none>"},
      {"no error recorded", kGetError, client + "121 121", 0, Poison(121)},
      {"length 120", kGetError, client + "200 120", -2, Poison(200)},
      {"a null buffer", kGetError, client + "- 121", -2, "<none>"},
      {"the handle 0", kGetError, "0 121 121", -2, Poison(121)},
      {"an unknown client", kGetError, std::string(kUnknown) + " 121 121", 0, Poison(121)},
      {"a client without a session", kGetError, std::string(kOther) + " 121 121", -104, Poison(121)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const UtlAnswer answer = Ask(c.ordinal, c.args);
    EXPECT_EQ(answer.result, c.want);
    EXPECT_EQ(HexOf(Data(answer)), HexOf(c.wantData));
    // Guards exist only around a real buffer, so a null buffer skips the check.
    if (c.wantData != "<none>") {
      EXPECT_TRUE(GuardsOk(answer));
    }
  }
  // kClient and kOther answer 1 and the unknown handle -104; since no error is recorded, no
  // message box may appear.
  EXPECT_EQ(Utl(kShowLastError, kClient), 1);
  EXPECT_EQ(Utl(kShowLastError, kOther), 1);
  EXPECT_EQ(Utl(kShowLastError, kUnknown), -104);
  EXPECT_TRUE(Client().Boxes().empty()) << "no error is recorded, so none is shown";
}

// Every test runs once for the 64-bit client and once for the 32-bit one, each instance named by
// ClientName.
INSTANTIATE_TEST_SUITE_P(Builds, UtlOnHost, ::testing::Values(Bits::k64, Bits::k32), ClientName);

}  // namespace
