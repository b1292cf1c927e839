// Utility-interface clients on the emulator host's sessions: applications of
// both builds bind clients to sessions, connect them and set their session
// parameters; what reached the bridge shows in the calling thread's block of
// the shared application table and in the answers.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/xproc/dispatcher_fixture.h"
#include "tests/xproc/registry_watch.h"
#include "tests/xproc/utl_calls.h"
#include "tests/xproc/utl_fixture.h"

namespace {

class UtlOnSessions : public UtlHostAndClient {
 protected:
  int Utl(int ordinal, const std::string& args) { return AskUtl(Client(), ordinal, args).result; }
  int Set(const char* handle, int index, int setting, const std::optional<std::string>& escape = std::nullopt) {
    return Utl(kSetParameter, std::string(handle) + " " + std::to_string(index) + " " + std::to_string(setting) +
                                  " " + TextArg(escape));
  }
  int Get(const char* handle, int index) { return Utl(kGetParameter, std::string(handle) + " " + std::to_string(index)); }

  static constexpr uint32_t kAll = 0xFFFFFFFF;
  // One setting of a client, what it answers and what the bridge then keeps
  // for the calling thread: (field & mask) == want.
  struct Setting {
    const char* name;
    int index;
    int setting;
    std::optional<std::string> escape;
    int wantPrevious;
    int wantStored;  // what the client reads back
    uint32_t ThreadState::*field;
    uint32_t mask;
    uint32_t want;
  };
  void ExpectSettings(const char* handle, const std::vector<Setting>& settings) {
    for (const Setting& c : settings) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(Set(handle, c.index, c.setting, c.escape), c.wantPrevious);
      EXPECT_EQ(Get(handle, c.index), c.wantStored);
      EXPECT_EQ(State().*c.field & c.mask, c.want);
    }
  }
};

TEST_P(UtlOnSessions, ConnectAnswersWhatTheBridgeSaid) {
  ASSERT_EQ(Utl(kRegister, "0x11 0"), 1);
  EXPECT_EQ(Utl(kConnectSession, "0x11 " + HexOf("a")), 1);
  EXPECT_EQ(State().connected, 'A');
  EXPECT_EQ(Utl(kConnectSession, "0x11 " + HexOf("c")), -200) << "no session C";
  EXPECT_EQ(State().connected, 0) << "A was let go before C was tried";

  // Another application holds B's presentation space: 11.
  HllClient other(Bits::k64);
  ASSERT_TRUE(other.Ready()) << other.Output();
  ASSERT_EQ(RcOf(other.Call(kEnhancedEntry, 1, std::string("B"), 1)), 0);
  EXPECT_EQ(Utl(kConnectSession, "0x11 " + HexOf("b")), -11);
  EXPECT_TRUE(other.Quit());

  // With CONPHYS the emulator answers the connect; 4 (busy) is a connect too.
  EXPECT_EQ(Utl(kConnectSession, "0x11 " + HexOf("A")), 1);
  EXPECT_EQ(Set("0x11", 3, 2), 1) << "CONPHYS";
  ASSERT_EQ(Host().Ask("answer SendToFront 4")["answer"], "SendToFront:4");
  EXPECT_EQ(Utl(kConnectSession, "0x11 " + HexOf("A")), 1);
  ASSERT_EQ(Host().Ask("answer SendToFront 9")["answer"], "SendToFront:9");
  EXPECT_EQ(Utl(kConnectSession, "0x11 " + HexOf("A")), -9);
  ASSERT_EQ(Host().Ask("answer SendToFront off")["answer"], "SendToFront:off");
  EXPECT_EQ(Set("0x11", 3, 1), 2) << "CONLOG again";
}

TEST_P(UtlOnSessions, EachSettingReachesTheCallingThread) {
  ASSERT_EQ(Utl(kRegister, "0x21 0"), 1);
  ASSERT_EQ(Utl(kConnectSession, "0x21 " + HexOf("A")), 1);
  const std::nullopt_t none = std::nullopt;
  ExpectSettings("0x21", {
      {"ATTRB", 1, 1, none, 2, 1, &ThreadState::parmFlags, kParmAttrb, kParmAttrb},
      {"NOATTRB", 1, 2, none, 1, 2, &ThreadState::parmFlags, kParmAttrb, 0},
      {"NORESET", 2, 2, none, 1, 2, &ThreadState::parmFlags, kParmNoReset, kParmNoReset},
      {"AUTORESET", 2, 1, none, 2, 1, &ThreadState::parmFlags, kParmNoReset, 0},
      {"EAB", 4, 1, none, 2, 1, &ThreadState::parmFlags, kParmEab, kParmEab},
      {"NOEAB", 4, 2, none, 1, 2, &ThreadState::parmFlags, kParmEab, 0},
      {"SRCHFROM", 6, 2, none, 1, 2, &ThreadState::parmFlags, kParmSrchFrom, kParmSrchFrom},
      {"SRCHBKWD", 7, 2, none, 1, 2, &ThreadState::parmFlags, kParmSrchBkwd, kParmSrchBkwd},
      {"SRCHFRWD", 7, 1, none, 2, 1, &ThreadState::parmFlags, kParmSrchBkwd, 0},
      {"SRCHALL", 6, 1, none, 2, 1, &ThreadState::parmFlags, kParmSrchFrom, 0},
      {"TIMEOUT=7", 8, 7, none, 0, 7, &ThreadState::timeoutValue, kAll, 7 * 30},
      {"TIMEOUT=J", 8, 10, none, 7, 10, &ThreadState::timeoutValue, kAll, 10 * 30},
      {"TIMEOUT=N", 8, 14, none, 10, 14, &ThreadState::timeoutValue, kAll, 14 * 30},
      {"TIMEOUT=N for 20", 8, 20, none, 14, 20, &ThreadState::timeoutValue, kAll, 14 * 30},
      {"NWAIT", 10, 3, std::string(), 1, 3, &ThreadState::waitTimeout, kAll, kWaitNone},
      {"LWAIT", 10, 2, std::string(), 3, 2, &ThreadState::waitTimeout, kAll, kWaitForever},
      {"TWAIT", 10, 1, std::string(), 2, 1, &ThreadState::waitTimeout, kAll, kWaitTwaitMs},
      // The escape character: the text's first byte, read back unsigned.
      {"ESC=#", 12, 0, std::string("#"), 64, 35, &ThreadState::escape, kAll, '#'},
      {"ESC=&", 12, 0, std::string("&x"), 35, 38, &ThreadState::escape, kAll, '&'},
      {"ESC=0xE9", 12, 0, std::string("\xE9"), 38, 0xE9, &ThreadState::escape, kAll, 0xE9},
      {"ESC=0x80", 12, 0, std::string("\x80"), 0xE9, 0x80, &ThreadState::escape, kAll, 0x80},
      {"ESC=@", 12, 0, std::string("@"), 0x80, 64, &ThreadState::escape, kAll, '@'},
  });
}

// The bridge keeps session parameters in the calling thread's connection
// record, not in a session: a client sets them before it has a session, and
// its session's requests then carry them.
TEST_P(UtlOnSessions, ParametersSetBeforeASessionComeWithIt) {
  ASSERT_EQ(Utl(kRegister, "0x41 0"), 1);
  const std::nullopt_t none = std::nullopt;
  ExpectSettings("0x41", {
      {"ATTRB", 1, 1, none, 2, 1, &ThreadState::parmFlags, kParmAttrb, kParmAttrb},
      {"EAB", 4, 1, none, 2, 1, &ThreadState::parmFlags, kParmEab, kParmEab},
      {"TIMEOUT=7", 8, 7, none, 0, 7, &ThreadState::timeoutValue, kAll, 7 * 30},
      {"ESC=#", 12, 0, std::string("#"), 64, 35, &ThreadState::escape, kAll, '#'},
  });
  EXPECT_EQ(State().connected, 0) << "set without a session";

  ASSERT_EQ(Utl(kConnectSession, "0x41 " + HexOf("A")), 1);
  const ThreadState state = State();
  EXPECT_EQ(state.connected, 'A');
  EXPECT_EQ(state.parmFlags & (kParmAttrb | kParmEab), kParmAttrb | kParmEab);
  EXPECT_EQ(state.escape, static_cast<uint32_t>('#'));
  Java();
  const UtlAnswer text = AskUtl(Client(), kGetString, "0x41 1 2 8 8");
  EXPECT_EQ(text.result, 1);
  EXPECT_EQ(text.Buffer(), "S8I8G8N8") << "characters and their extended attributes";
  EXPECT_TRUE(AnyCallHas(Java(), "CopyPS(2, 8, 1, true, 1)")) << "ATTRB and EAB reached the emulator";
}

// One thread serves two clients: what one does never reaches the other's
// session, but the thread's session parameters are the thread's.
TEST_P(UtlOnSessions, AClientThatCannotConnectSendsNothing) {
  ASSERT_EQ(Utl(kRegister, "0x31 0"), 1);
  ASSERT_EQ(Utl(kRegister, "0x32 0"), 1);
  ASSERT_EQ(Utl(kConnectSession, "0x31 " + HexOf("A")), 1);
  ASSERT_EQ(Set("0x31", 2, 1), 1) << "AUTORESET";
  EXPECT_EQ(Utl(kConnectSession, "0x32 " + HexOf("C")), -200);
  ASSERT_EQ(State().connected, 'A') << "the thread still serves the first client";
  Java();
  EXPECT_EQ(Utl(kSendKey, "0x32 " + HexOf("abc")), -200) << "keys for a client on no session";
  EXPECT_EQ(Utl(kSessionSize, "0x32"), -200);
  EXPECT_EQ(Java(), std::vector<std::string>{}) << "the first client's session got the second's request";
  EXPECT_EQ(Set("0x32", 2, 2), 1) << "NORESET: set on the thread, whose parameters the first client shares";
  EXPECT_EQ(Get("0x32", 2), 2);
  EXPECT_EQ(State().parmFlags & kParmNoReset, kParmNoReset);
  EXPECT_EQ(State().connected, 'A');

  // The session of the other client is let go on its own session only.
  ASSERT_EQ(Utl(kConnectSession, "0x32 " + HexOf("B")), 1);
  EXPECT_EQ(State().connected, 'B');
  EXPECT_EQ(Utl(kDisconnectSession, "0x31"), 1) << "A is connected again and let go";
  EXPECT_EQ(State().connected, 0);
  EXPECT_EQ(Utl(kDisconnectSession, "0x31"), -1) << "no session any more";
  EXPECT_EQ(Utl(kDisconnectSession, "0x32"), 1);

}

INSTANTIATE_TEST_SUITE_P(Builds, UtlOnSessions, ::testing::Values(Bits::k64, Bits::k32), ClientName);

// The records of a connect that first lets go of the session the client had.
TEST(UtlSessionTrace, AConnectWritesTheDisconnectItRunsInsideItsOwnRecords) {
  EmuHost host(Bits::k64, {"--sessions", "AB"});
  ASSERT_TRUE(host.Ready()) << host.Output();
  const std::string dir = FreshTempDir("utlsession");
  HllClient client(Bits::k64, {"UTL_DEBUG=y"}, dir.c_str());
  ASSERT_TRUE(client.Ready()) << client.Output();
  ASSERT_EQ(AskUtl(client, kRegister, "0x41 0").result, 1);
  ASSERT_EQ(AskUtl(client, kConnectSession, "0x41 " + HexOf("a")).result, 1);
  ASSERT_EQ(AskUtl(client, kConnectSession, "0x41 " + HexOf("b")).result, 1);
  EXPECT_TRUE(client.Quit());
  const std::string trace = ReadFileText(dir + "\\utlTrace.log");
  std::vector<std::string> bodies;
  for (const std::string& record : TraceRecords(trace)) bodies.push_back(record.substr(record.find("\r\n") + 2));
  const std::vector<std::string> want = {
      "UTLRegisterClient Enter\r\nHWND=0x00000041",
      "UTLRegisterClient Exit\r\nRet Code=1",
      "UTLConnectSession Enter\r\nHWND=0x00000041\r\nSession=a",
      "UTLConnectSession Exit\r\nRet Code=1",
      "UTLConnectSession Enter\r\nHWND=0x00000041\r\nSession=b",
      "UTLDisconnectSession Enter\r\nHWND=0x00000041",
      "UTLDisconnectSession Exit\r\nRet Code=1",
      "UTLConnectSession Exit\r\nRet Code=1",
  };
  EXPECT_EQ(bodies, want) << trace;
}

}  // namespace
