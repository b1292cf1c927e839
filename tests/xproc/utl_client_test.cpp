// The utility interface's client exports, called by ordinal from
// applications of both builds (hll_client.exe) with no emulator running:
// registering and unregistering, the answers for unknown handles, the
// session parameters, the trace file of several processes at once, and in
// the 32-bit build the argument bytes each export removes from the stack.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/xproc/dispatcher_fixture.h"
#include "tests/xproc/hll_client.h"
#include "tests/xproc/registry_watch.h"
#include "tests/xproc/utl_calls.h"

namespace {

class UtlClients : public ::testing::TestWithParam<Bits> {
 protected:
  void SetUp() override {
    client_.emplace(GetParam());
    ASSERT_TRUE(client_->Ready()) << client_->Output();
  }
  int Utl(int ordinal, const std::string& args) { return AskUtl(*client_, ordinal, args).result; }
  struct Step {
    const char* name;
    int ordinal;
    std::string args;
    int want;
  };
  void RunSteps(const std::vector<Step>& steps) {
    for (const Step& s : steps) EXPECT_EQ(Utl(s.ordinal, s.args), s.want) << s.name << ": utl " << s.ordinal << " " << s.args;
  }
  int Register(const std::string& handle) { return Utl(kRegister, handle + " 0"); }
  int Get(const std::string& handle, long long index) { return Utl(kGetParameter, handle + " " + std::to_string(index)); }
  int Set(const std::string& handle, long long index, long long setting, const std::optional<std::string>& escape) {
    return Utl(kSetParameter, handle + " " + std::to_string(index) + " " + std::to_string(setting) + " " +
                                  TextArg(escape));
  }
  std::optional<HllClient> client_;
};

TEST_P(UtlClients, AHandleIsRegisteredOnceAndUnregisteredOnce) {
  RunSteps({
      {"register", kRegister, "0x1001 0", 1},
      {"register again", kRegister, "0x1001 0", -9},
      {"register another", kRegister, "0x1002 0", 1},
      {"unregister", kUnregister, "0x1001", 1},
      {"unregister again", kUnregister, "0x1001", 0},
      {"the other is still there", kUnregister, "0x1002", 1},
      {"never registered", kUnregister, "0x1003", 0},
      {"register after unregistering", kRegister, "0x1001 0", 1},
      {"a null handle is a handle like any", kRegister, "0 0", 1},
      {"and goes the same way", kUnregister, "0", 1},
  });
  if (GetParam() == Bits::k64) {
    // 64-bit handles are compared whole: the same low 32 bits are another client.
    RunSteps({
        {"the same low 32 bits", kRegister, "0x500001001 0", 1},
        {"unregistered apart", kUnregister, "0x500001001", 1},
        {"from the first", kUnregister, "0x1001", 1},
    });
  }
}

// Without an emulator every connect finds no session (-200): what the client
// is bound to shows in the answer of the next screen request.
TEST_P(UtlClients, ASessionIsBoundAndLetGoWithoutAnEmulator) {
  RunSteps({
      {"connect, unknown client", kConnectSession, "0x7002 41", -1},
      {"disconnect, unknown client", kDisconnectSession, "0x7002", -1},
      {"register", kRegister, "0x7001 0", 1},
      {"a null session text", kConnectSession, "0x7001 -", -2},
      {"changed nothing", kGetCursor, "0x7001", -1},
      {"an empty session text", kConnectSession, "0x7001 .", -1},
      {"still no session", kGetCursor, "0x7001", -1},
      {"session b, not there", kConnectSession, "0x7001 62", -200},
      {"bound to B, it connects first", kGetCursor, "0x7001", -200},
      // Sent whatever the connect answered: the bridge serves nothing without an emulator.
      {"a parameter gets the bridge's answer, not the connect's", kSetParameter, "0x7001 1 1 -", -1},
      {"nothing stored", kGetParameter, "0x7001 1", 2},
      {"never connected: nothing to disconnect", kDisconnectSession, "0x7001", -1},
      {"the session is let go", kGetCursor, "0x7001", -1},
      {"disconnect without a session", kDisconnectSession, "0x7001", -1},
      {"a session text that is no letter", kConnectSession, "0x7001 2a62", -200},
      {"no letter: turned away", kDisconnectSession, "0x7001", -1},
      // Send File checks no session letter: its connect shows the name kept.
      {"and kept bound", kSendFile, "0x7001 " + HexOf("a b") + " 3", -200},
      {"unregister", kUnregister, "0x7001", 1},
  });
}

TEST_P(UtlClients, UnknownHandlesGetEachExportsOwnAnswer) {
  ASSERT_EQ(Register("0x2001"), 1);
  struct Case {
    const char* name;
    int ordinal;
    std::string args;
    int want;
  };
  const Case kCases[] = {
      {"unregister", kUnregister, "0x2002", 0},
      {"get parameter", kGetParameter, "0x2002 1", -2},
      {"set parameter", kSetParameter, "0x2002 1 1 -", -9},
      {"set parameter, bad index too", kSetParameter, "0x2002 13 1 -", -9},
      {"send key", kSendKey, "0x2002 " + HexOf("abc"), -1},
      {"get keystroke", kGetKeystroke, "0x2002 " + HexOf("A") + " 8 8", -1},
      {"pause", kPause, "0x2002 1", -1},
      {"send file", kSendFile, "0x2002 " + HexOf("a b") + " 3", -1},
      {"receive file", kReceiveFile, "0x2002 " + HexOf("a b") + " 3", 0},
      {"own-session notification", kStartHostNotify, "0x2002 " + HexOf("*") + " " + HexOf("P"), -65535},
      {"own-session query", kQueryHostUpdate, "0x2002 " + HexOf(" "), -65535},
      {"own-session stop", kStopHostNotify, "0x2002 .", -65535},
      {"get error", kGetError, "0x2002 121 121", 0},
      {"show last error", kShowLastError, "0x2002", -104},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utl(c.ordinal, c.args), c.want);
  }
  EXPECT_EQ(Get("0x2001", 1), 2) << "the registered client is untouched";
}

// The screen exports, each with arguments it accepts, for a handle that is
// not registered, a client without a session, and one bound to session B
// that is not there (without an emulator its connect answers -200).
TEST_P(UtlClients, ScreenExportsTurnAwayUnknownClientsAndBadArguments) {
  ASSERT_EQ(Register("0x2101"), 1);
  ASSERT_EQ(Register("0x2102"), 1);
  ASSERT_EQ(Utl(kConnectSession, "0x2102 " + HexOf("B")), -200);
  struct Case {
    const char* name;
    int ordinal;
    std::string args;  // after the handle
    int wantUnknown;
    int wantBound;  // the client bound to B
  };
  const std::string text = HexOf("AB");
  const Case kCases[] = {
      {"get string", kGetString, "1 1 8 8", -1, -200},
      {"search", kSearchSession, "1 1 " + text + " 1", -1, -200},
      {"cursor", kGetCursor, "", -1, -200},
      {"lock", kLockKeyboard, "", -1, -200},
      {"unlock", kUnlockKeyboard, "", -1, -200},
      {"send string", kSendString, "1 1 " + text, -1, -200},
      {"session size", kSessionSize, "", -1, -200},
      {"set cursor", kSetCursor, "1 1", -1, -200},
      {"search field", kSearchField, "1 1 " + text, -1, -200},
      {"field position", kFieldPosition, "1 1 1", -1, -200},
      {"field length", kFieldLength, "1 1 1", -1, -200},
      {"send to field", kSendToField, "1 1 " + text, -1, -200},
      {"get from field", kGetFromField, "1 1 8 8", -1, -200},
      {"row or column", kRowColumn, "81 0", -1, -200},
      {"field info", kFieldInfo, "1 1 1", -1, -200},
      {"operator area", kOiaBytes, "8 8", 0, -200},
      // Checked before anything is sent: -2 where the connect would answer -200.
      {"get string, null buffer", kGetString, "1 1 - 8", -1, -2},
      {"get from field, null buffer", kGetFromField, "1 1 - 8", -1, -2},
      {"send string, null text", kSendString, "1 1 -", -1, -2},
      {"send to field, null text", kSendToField, "1 1 -", -1, -2},
      {"search, null text", kSearchSession, "1 1 - 1", -1, -2},
      {"compare, null text", kSearchSession, "1 1 - 3", -1, -2},
      {"search field, null text", kSearchField, "1 1 -", -1, -2},
      {"search field, empty text", kSearchField, "1 1 .", -1, -2},
      {"operator area, null buffer", kOiaBytes, "- 8", 0, -2},
      {"the longest text a request carries", kSendString, "1 1 " + RepeatedTextArg('x', 65535), -1, -200},
      {"a text one byte longer", kSendString, "1 1 " + RepeatedTextArg('x', 65536), -1, -2},
      {"to a field, one byte longer", kSendToField, "1 1 " + RepeatedTextArg('x', 65536), -1, -2},
      {"search, one byte longer", kSearchSession, "1 1 " + RepeatedTextArg('x', 65536) + " 1", -1, -2},
      {"search field, one byte longer", kSearchField, "1 1 " + RepeatedTextArg('x', 65536), -1, -2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string args = c.args.empty() ? "" : " " + c.args;
    EXPECT_EQ(Utl(c.ordinal, "0x2199" + args), c.wantUnknown) << "unknown handle";
    // The operator area checks no session letter: its buffer is checked first.
    const int wantNoSession = c.ordinal == kOiaBytes && c.wantBound == -2 ? -2 : -1;
    EXPECT_EQ(Utl(c.ordinal, "0x2101" + args), wantNoSession) << "no session";
    EXPECT_EQ(Utl(c.ordinal, "0x2102" + args), c.wantBound) << "bound to B";
  }
  // Reset looks up no client: the thread's reset answers alike whatever the
  // handle, and a client's session is let go first.
  const int reset = Utl(kResetSystem, "0x2199");
  EXPECT_EQ(Utl(kResetSystem, "0x2102"), reset);
  EXPECT_EQ(Utl(kGetCursor, "0x2102"), -1) << "the reset let the session go";
}

// Without an emulator the bridge answers every request with 1 (no session):
// what is sent fails with -1 and is not kept; only what sends nothing is.
TEST_P(UtlClients, ParametersWithoutAnEmulatorAreReadAndKeptOnlyWhenNotSent) {
  const std::string h = "0x3001";
  ASSERT_EQ(Register(h), 1);
  const int kDefaults[] = {0, 2, 1, 1, 2, 0, 1, 1, 0, 2, 1, 2, 64};
  for (int index = 0; index <= 12; ++index) EXPECT_EQ(Get(h, index), kDefaults[index]) << "index " << index;
  EXPECT_EQ(Get(h, 13), -2);
  EXPECT_EQ(Get(h, 0xFFFF), -2);
  EXPECT_EQ(Get(h, 0x10003), 1) << "only the low 16 bits of a WORD argument count: index 3";

  struct Case {
    const char* name;
    long long index;
    long long setting;
    std::optional<std::string> escape;
    int want;
    int wantAfter;  // the parameter read back afterwards
  };
  const Case kCases[] = {
      {"index 0", 0, 1, std::nullopt, -2, 0},
      {"index 5", 5, 1, std::nullopt, -2, 0},
      {"index 13", 13, 1, std::nullopt, -2, -2},
      {"a setting the row does not name", 1, 3, std::nullopt, -2, 2},
      {"setting 0", 2, 0, std::nullopt, -2, 1},
      {"a null escape text", 12, 1, std::nullopt, -2, 64},
      {"an empty escape text", 12, 1, std::string(), -2, 64},
      // Sent, and refused by the bridge.
      {"attributes", 1, 1, std::nullopt, -1, 2},
      {"time-out", 8, 7, std::nullopt, -1, 0},
      {"escape", 12, 0, std::string("#"), -1, 64},
      {"wait", 10, 3, std::string(), -1, 1},
      // No keyword: kept at once, the previous value answered.
      {"index 9", 9, 1, std::nullopt, 2, 1},
      {"index 9 again", 9, 2, std::nullopt, 1, 2},
      {"index 11", 11, 1, std::string("x"), 2, 1},
      {"index 11, a setting too high", 11, 3, std::nullopt, -2, 1},
      {"index 9, a WORD's high bits", 9, 0x10001, std::nullopt, 2, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Set(h, c.index, c.setting, c.escape), c.want);
    EXPECT_EQ(Get(h, c.index), c.wantAfter);
  }
}

TEST_P(UtlClients, EveryExportRemovesItsArgumentBytes) {
  if (GetParam() != Bits::k32) GTEST_SKIP() << "the 64-bit build has one calling convention";
  struct Case {
    int ordinal;
    const char* args;
    long long wantPopped;
  };
  const Case kCases[] = {
      {kRegister, "0x4001 0", 8},
      {kConnectSession, "0x4001 41", 8},
      {kDisconnectSession, "0x4001", 4},
      {kGetParameter, "0x4001 1", 8},
      {kSetParameter, "0x4001 9 1 -", 16},
      {kSetParameter, "0x4001 1 1 2300", 16},
      {kSendKey, "0x4001 6162", 8},
      {kGetKeystroke, "0x4001 41 8 8", 16},
      {kStartKeystrokeIntercept, "0x4001 41 1", 12},
      {kStopKeystrokeIntercept, "0x4001 41", 8},
      {kStartHostNotify, "0x4001 41 50", 12},
      {kStopHostNotify, "0x4001 41", 8},
      {kQueryHostUpdate, "0x4001 41", 8},
      {kPause, "0x4001 1", 8},
      {kSendFile, "0x4001 6120 2", 12},
      {kReceiveFile, "0x4001 6120 2", 12},
      {kRunEmulatorMacro, "0x4001 41 6d", 12},
      {kGetEmulatorVersion, "0x4001 8 8", 12},
      {kGetUTLAPIVersion, "8 8", 8},
      {kGetError, "0x4001 121 121", 12},
      {kShowLastError, "0x4001", 4},
      // Not supported: fixed answers.
      {509, "1 2 3", 12},
      {520, "1 2", 8},
      {521, "1", 4},
      {523, "1 2", 8},
      {524, "0x4001 8 8", 12},
      {531, "1", 4},
      {532, "1", 4},
      {545, "1 2 3", 12},
      {590, "1", 4},
      {591, "1", 4},
      {592, "1 2 3", 12},
      {599, "0x4001 8 8", 12},
      {kGetString, "0x4001 1 1 8 8", 20},
      {kSearchSession, "0x4001 1 1 41 1", 20},
      {kGetCursor, "0x4001", 4},
      {kLockKeyboard, "0x4001", 4},
      {kUnlockKeyboard, "0x4001", 4},
      {kSendString, "0x4001 1 1 41", 16},
      {kResetSystem, "0x4001", 4},
      {kSessionSize, "0x4001", 4},
      {kSetCursor, "0x4001 1 1", 12},
      {kSearchField, "0x4001 1 1 41", 16},
      {kFieldPosition, "0x4001 1 1 1", 16},
      {kFieldLength, "0x4001 1 1 1", 16},
      {kSendToField, "0x4001 1 1 41", 16},
      {kGetFromField, "0x4001 1 1 8 8", 20},
      {kRowColumn, "0x4001 81 0", 12},
      {kFieldInfo, "0x4001 1 1 1", 16},
      {kOiaBytes, "0x4001 8 8", 12},
      // The waits and event tables: the client has no session, so each answers at once.
      {506, "0x4001", 4},
      {556, "0x4001 1 1 2300 0", 20},
      {571, "0x4001 1", 8},
      {573, "0x4001 100 0", 12},
      {574, "0x4001 1 1 0", 16},
      {575, "0x4001 1 1 2300 2300 0", 24},
      {577, "0x4001 2300 0", 12},
      {578, "0x4001 0 1", 12},
      {579, "0x4001 0 1 1 1", 20},
      {580, "0x4001 0 1", 12},
      {581, "0x4001 0 1 1 1 2300", 24},
      {582, "0x4001 0 1 1 1 2300", 24},
      {583, "0x4001 0 1 100", 16},
      {584, "0x4001 0 1", 12},
      {585, "0x4001 0 1", 12},
      {586, "0x4001 0 1 2300", 16},
      {587, "0x4001 0 1", 12},
      {588, "0x4001 0 0", 12},
      {589, "0x4001 0", 8},
      {593, "0x4001 0", 8},
      {594, "0x4001 0", 8},
      {601, "0x4001 0", 8},
      {kUnregister, "0x4001", 4},
      // Each answers at once: no emulator, no outside library, bad input
      // where a call would wait for session control.
      {kGetSessions, "0x4001 16 16 1", 16},
      {kGetSessionStatus, "0x4001 41 1", 12},
      {kListSessions, "0x4001 - 0 - 1", 20},
      {kGetConfiguration, "0x4001 16 16", 12},
      {kGetSessionHandle, "0x4001 41", 8},
      {kStartSession, "0x4001 31 4e", 12},
      {kStopSession, "0x4001", 4},
      {kSessionOn, "0x4001", 4},
      {kSessionOff, "0x4001", 4},
      // function data length rc p5 p6: registers the calling thread, then a number without a slot
      {kExtensionEntry, "244 . 0 0 0 0", 24},
      {kExtensionEntryAlt, "401 . 0 0 0 0", 24},
      {kExtensionAsyncEntry, "1 2 3 4 5 6 7", 28},
  };
  for (const Case& c : kCases) {
    const UtlAnswer answer = AskUtl(*client_, c.ordinal, c.args);
    EXPECT_NE(answer.result, -1000) << "ordinal " << c.ordinal << " did not answer";
    EXPECT_EQ(answer.popped, c.wantPopped) << "ordinal " << c.ordinal;
  }
  for (const NoOpEntry& entry : kNoOpEntries) {
    const UtlAnswer answer = AskUtl(*client_, entry.ordinal, NoOpArgs(entry));
    EXPECT_EQ(answer.result, 1) << "ordinal " << entry.ordinal;
    EXPECT_EQ(answer.popped, 4 * entry.arguments) << "ordinal " << entry.ordinal;
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, UtlClients, ::testing::Values(Bits::k64, Bits::k32), ClientName);

// The trace of two processes, one of each build, in one folder.
class UtlTrace : public ::testing::TestWithParam<Bits> {
 protected:
  void SetUp() override { dir_ = FreshTempDir(GetParam() == Bits::k64 ? "utltrace64" : "utltrace32"); }
  std::string TracePath() const { return dir_ + "\\utlTrace.log"; }
  std::string dir_;
};

TEST_P(UtlTrace, IsWrittenOnlyWhenAskedFor) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
    bool wantFile;
  };
  const Case kCases[] = {
      {"not set", {}, false},
      {"no", {"UTL_DEBUG=no"}, false},
      {"empty", {"UTL_DEBUG="}, false},
      {"Yes", {"UTL_DEBUG=Yes"}, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DeleteFileA(TracePath().c_str());
    HllClient client(GetParam(), c.env, dir_.c_str());
    ASSERT_TRUE(client.Ready()) << client.Output();
    EXPECT_EQ(AskUtl(client, kRegister, "0x5001 0").result, 1);
    EXPECT_EQ(AskUtl(client, kUnregister, "0x5001").result, 1);
    EXPECT_TRUE(client.Quit());
    EXPECT_EQ(FileExists(TracePath()), c.wantFile);
  }
  // Turned on while the program runs: from the next call on.
  DeleteFileA(TracePath().c_str());
  HllClient client(GetParam(), {}, dir_.c_str());
  ASSERT_TRUE(client.Ready()) << client.Output();
  EXPECT_EQ(AskUtl(client, kRegister, "0x5002 0").result, 1);
  EXPECT_FALSE(FileExists(TracePath()));
  ASSERT_EQ(client.Ask("setenv UTL_DEBUG y")["set"], "1");
  EXPECT_EQ(AskUtl(client, kUnregister, "0x5002").result, 1);
  const std::string trace = ReadFileText(TracePath());
  EXPECT_EQ(trace.find("UTLRegisterClient"), std::string::npos) << trace;
  EXPECT_NE(trace.find("UTLUnregisterClient Exit\r\nRet Code=1"), std::string::npos) << trace;
}

TEST_P(UtlTrace, ProcessesWritingAtOnceLeaveWholeRecords) {
  constexpr int kRounds = 40;
  std::vector<std::unique_ptr<HllClient>> clients;
  for (Bits bits : {GetParam(), OtherBits(GetParam())}) {
    clients.push_back(std::make_unique<HllClient>(bits, std::vector<std::string>{"UTL_DEBUG=yes"}, dir_.c_str()));
    ASSERT_TRUE(clients.back()->Ready()) << clients.back()->Output();
  }
  // Two worker threads in each process, all four at once.
  const std::string loop = "utl-loop " + std::to_string(kRounds);
  for (auto& client : clients)
    for (int thread = 1; thread <= 2; ++thread)
      ASSERT_EQ(client->Ask("async " + std::to_string(thread) + " " + loop + " 0x" + std::to_string(6000 + thread))
                    ["started"],
                "1");
  for (auto& client : clients)
    for (int thread = 1; thread <= 2; ++thread)
      EXPECT_EQ(client->Ask("join " + std::to_string(thread) + " 120000")["failed"], "0");
  for (auto& client : clients) EXPECT_TRUE(client->Quit());

  const std::string trace = ReadFileText(TracePath());
  EXPECT_EQ(trace.find("\r\r"), std::string::npos);
  static const std::regex kRecord(
      R"(UTLAPI Trace - PID/TID:0x[0-9A-F]{8}/0x[0-9A-F]{8} - [0-9]+:[0-9]+:[0-9]+::[0-9]{4}/[0-9]+/[0-9]+\r\n)"
      R"((UTLRegisterClient|UTLGetParameter|UTLUnregisterClient) )"
      R"((Enter\r\nHWND=0x0000600[12](\r\nParamIndex=12)?|Exit\r\nRet Code=(1|64)))");
  const std::vector<std::string> records = TraceRecords(trace);
  for (size_t i = 0; i < records.size(); ++i)
    ASSERT_TRUE(std::regex_match(records[i], kRecord)) << "record " << i << ":\n" << records[i];
  // Each round: register, read a parameter, unregister; two records each.
  EXPECT_EQ(records.size(), static_cast<size_t>(2 * 2 * kRounds * 3 * 2));
}

INSTANTIATE_TEST_SUITE_P(Builds, UtlTrace, ::testing::Values(Bits::k64, Bits::k32), ClientName);

}  // namespace
