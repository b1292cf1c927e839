// Utility-interface clients on the emulator host's sessions: applications of
// both builds bind clients to sessions, connect them and set their session
// parameters; what reached the bridge shows in the calling thread's block of
// the shared application table and in the answers.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shared/application_list.h"
#include "shared/object_names.h"
#include "tests/xproc/dispatcher_fixture.h"
#include "tests/xproc/registry_watch.h"
#include "tests/xproc/utl_calls.h"

namespace {

// The session state the bridge keeps for one calling thread.
struct ThreadState {
  bool found = false;
  char connected = 0;  // the connected session's letter, 0 for none
  uint32_t parmFlags = 0;
  uint32_t timeoutValue = 0;
  uint32_t waitTimeout = 0;
  uint32_t escape = 0;  // the escape character's code
};

ThreadState StateOf(DWORD pid, DWORD tid) {
  ThreadState state;
  auto blocks = std::make_unique<ApplicationBlock[]>(kApplicationBlockCount);
  if (!CopyFromMapping(kApplicationListFileName, offsetof(ApplicationList, Blocks),
                       sizeof(ApplicationBlock) * kApplicationBlockCount, blocks.get()))
    return state;
  for (int i = 0; i < kApplicationBlockCount; ++i) {
    const ApplicationBlock& b = blocks[i];
    if (b.OwnerPid != pid || b.OwnerTid != tid) continue;
    state.found = true;
    state.connected = b.ConnectedLetter;
    state.parmFlags = b.ParmFlags;
    state.timeoutValue = b.TimeoutValue;
    state.waitTimeout = b.WaitTimeout;
    state.escape = static_cast<unsigned char>(b.EscapeChar);
  }
  return state;
}

class UtlOnSessions : public HostAndClient {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(HostAndClient::SetUp());
    const auto ids = Client().Ask("pid");
    pid_ = static_cast<DWORD>(std::stoul(ids.at("pid")));
    tid_ = static_cast<DWORD>(std::stoul(ids.at("tid")));
  }
  int Utl(int ordinal, const std::string& args) { return AskUtl(Client(), ordinal, args).result; }
  int Set(const char* handle, int index, int setting, const std::optional<std::string>& escape = std::nullopt) {
    return Utl(kSetParameter, std::string(handle) + " " + std::to_string(index) + " " + std::to_string(setting) +
                                  " " + TextArg(escape));
  }
  int Get(const char* handle, int index) { return Utl(kGetParameter, std::string(handle) + " " + std::to_string(index)); }
  // The client's command thread: every utl command runs on it.
  ThreadState State() { return StateOf(pid_, tid_); }

  DWORD pid_ = 0;
  DWORD tid_ = 0;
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
  constexpr uint32_t kAll = 0xFFFFFFFF;
  struct Case {
    const char* name;
    int index;
    int setting;
    std::optional<std::string> escape;
    int wantPrevious;
    int wantStored;  // what the client reads back
    uint32_t ThreadState::*field;  // what the bridge keeps for the thread:
    uint32_t mask;                 // (field & mask) == want
    uint32_t want;
  };
  const std::nullopt_t none = std::nullopt;
  const Case kCases[] = {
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
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Set("0x21", c.index, c.setting, c.escape), c.wantPrevious);
    EXPECT_EQ(Get("0x21", c.index), c.wantStored);
    EXPECT_EQ(State().*c.field & c.mask, c.want);
  }
}

// One thread serves two clients: what one does never reaches the other's session.
TEST_P(UtlOnSessions, AClientThatCannotConnectSendsNothing) {
  ASSERT_EQ(Utl(kRegister, "0x31 0"), 1);
  ASSERT_EQ(Utl(kRegister, "0x32 0"), 1);
  ASSERT_EQ(Utl(kConnectSession, "0x31 " + HexOf("A")), 1);
  ASSERT_EQ(Set("0x31", 2, 1), 1) << "AUTORESET";
  EXPECT_EQ(Utl(kConnectSession, "0x32 " + HexOf("C")), -200);
  ASSERT_EQ(State().connected, 'A') << "the thread still serves the first client";
  EXPECT_EQ(Set("0x32", 2, 2), -200) << "NORESET for a client on no session";
  EXPECT_EQ(Get("0x32", 2), 1);
  EXPECT_EQ(State().parmFlags & kParmNoReset, 0u) << "the first client's session got the second's setting";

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
