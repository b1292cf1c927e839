// The utility interface's entries that do no work, from applications of both
// builds with the trace on: the not-supported ones answer their fixed result
// and write one record of their own text, the do-nothing ones answer 1 and
// write nothing. Also the records the working entries write where they
// depart from the usual enter and exit texts.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/xproc/dispatcher_fixture.h"
#include "tests/xproc/registry_watch.h"
#include "tests/xproc/utl_calls.h"

namespace {

class UtlFixedAnswers : public ::testing::TestWithParam<Bits> {
 protected:
  void SetUp() override {
    // Each build gets its own fresh directory, so the trace log checked below holds only records
    // from this test's client. The client is started there with UTL_DEBUG=y, which turns the trace
    // on. If the client is not ready, the test stops and prints its output.
    dir_ = FreshTempDir(GetParam() == Bits::k64 ? "utlfixed64" : "utlfixed32");
    client_.emplace(GetParam(), std::vector<std::string>{"UTL_DEBUG=y"}, dir_.c_str());
    ASSERT_TRUE(client_->Ready()) << client_->Output();
  }
  // Splits the client's utlTrace.log into its record bodies, in the order they were written.
  std::vector<std::string> Bodies() { return TraceBodies(ReadFileText(dir_ + "\\utlTrace.log")); }
  std::string dir_;
  // Held as optional because the client can only be built in SetUp, once GetParam gives the build.
  std::optional<HllClient> client_;
};

TEST_P(UtlFixedAnswers, NotSupportedEntriesAnswerTheirValueAndTraceTheirText) {
  struct Case {
    int ordinal;
    const char* args;
    int want;
    const char* wantTrace;
    std::string wantData;  // the buffer afterwards, when there is one
  };
  // Six 0xCC bytes, the client's fill for the part of a buffer an entry leaves unwritten. In "0x61
  // 16 10" the entry clears 10 bytes of a 16-byte buffer, so 10 zero bytes and these 6 remain.
  const std::string poison(6, '\xCC');
  // The word "-" stands for a null pointer, and each such case answers -2. With "0 10 0x1000A",
  // only 10 bytes are cleared in a 10-byte buffer with its guards intact, as if only the low 16
  // bits of 0x1000A were taken.
  const Case kCases[] = {
      {509, "1 2 3", 1, "UTLRun_____MacroAsync NotSupported", ""},
      {520, "0 0", 1, "UTLOpenConfiguration NotSupported", ""},
      {521, "-1", 1, "UTLCloseConfiguration NotSupported", ""},
      {523, "7 8", 1, "UTLOpenLayout NotSupported", ""},
      {524, "0x61 16 10", 1, "UTLGetLayoutName NotSupported", std::string(10, '\0') + poison},
      {524, "0x61 16 0", 1, "UTLGetLayoutName NotSupported", std::string(16, '\xCC')},
      {524, "0x61 - 10", -2, "UTLGetLayoutName NotSupported", "<none>"},
      {531, "1", 1, "UTLBlockUpdates NotSupported", ""},
      {532, "1", 1, "UTLAllowUpdates NotSupported", ""},
      {545, "0 0 0", 1, "UTLRun_____Macro NotSupported", ""},
      {590, "1", 1, "UTLHoldHost NotSupported", ""},
      {591, "1", 999, "UTLResumeHost NotSupported", ""},
      {592, "1 2 3", 999, "UTLExecute Not Supported", ""},
      {599, "0 16 10", 1, "UTLGetEmulatorPath NotSupported", std::string(10, '\0') + poison},
      {599, "0 10 0x1000A", 1, "UTLGetEmulatorPath NotSupported", std::string(10, '\0')},
      {599, "0 - 0", -2, "UTLGetEmulatorPath NotSupported", "<none>"},
  };
  std::vector<std::string> want;
  for (const Case& c : kCases) {
    SCOPED_TRACE("ordinal " + std::to_string(c.ordinal) + " " + c.args);
    const UtlAnswer answer = AskUtl(*client_, c.ordinal, c.args);
    EXPECT_EQ(answer.result, c.want);
    // An empty wantData means the call has no buffer to look at.
    if (!c.wantData.empty()) {
      auto data = answer.raw.find("data");
      EXPECT_EQ(HexOf(data == answer.raw.end() ? "<none>" : BytesOfHex(data->second)), HexOf(c.wantData));
      if (data != answer.raw.end()) {
        EXPECT_EQ(answer.raw.at("guards"), "ok");
      }
    }
    want.push_back(c.wantTrace);
  }
  // Exactly one record per call, in call order, refused null-buffer calls and repeated ordinals
  // included.
  EXPECT_EQ(Bodies(), want);
}

TEST_P(UtlFixedAnswers, DoNothingEntriesAnswerOneAndWriteNoRecord) {
  for (const NoOpEntry& entry : kNoOpEntries) {
    EXPECT_EQ(AskUtl(*client_, entry.ordinal, NoOpArgs(entry)).result, 1) << "ordinal " << entry.ordinal;
  }
  // The log must not exist at all, so none of these entries opens the trace. On failure, the
  // message shows whatever was written.
  EXPECT_FALSE(FileExists(dir_ + "\\utlTrace.log")) << ReadFileText(dir_ + "\\utlTrace.log");
}

TEST_P(UtlFixedAnswers, TheOrdinalsBetweenThemAreNotExported) {
  // Ordinals in the gaps between the exported ones; the client's "entry" lookup must report that
  // none of them exists.
  for (int ordinal : {510, 511, 518, 534, 543, 547, 554, 701}) {
    const std::string n = std::to_string(ordinal);
    EXPECT_EQ(client_->Ask("entry " + n)["error"], "no entry " + n);
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, UtlFixedAnswers, ::testing::Values(Bits::k64, Bits::k32), ClientName);

// The records of the key, file and version entries, against session A.
TEST(UtlKeysTrace, EntriesWriteTheirOwnEnterAndExitRecords) {
  // Only the 64-bit build, against a host running sessions A and B.
  EmuHost host(Bits::k64, {"--sessions", "AB"});
  ASSERT_TRUE(host.Ready()) << host.Output();
  const std::string dir = FreshTempDir("utlkeystrace");
  HllClient client(Bits::k64, {"UTL_DEBUG=y"}, dir.c_str());
  ASSERT_TRUE(client.Ready()) << client.Output();
  ASSERT_EQ(AskUtl(client, kRegister, "0x61 0").result, 1);
  ASSERT_EQ(AskUtl(client, kConnectSession, "0x61 " + HexOf("A")).result, 1);
  ASSERT_EQ(AskUtl(client, kSetParameter, "0x61 10 3 .").result, 1);
  const std::string trace = dir + "\\utlTrace.log";
  // Setup's register, connect and set-parameter calls also write records; deleting the log leaves
  // only the calls that follow.
  DeleteFileA(trace.c_str());

  ASSERT_EQ(AskUtl(client, kStartKeystrokeIntercept, "0x61 " + HexOf("A") + " 1").result, 0);
  ASSERT_EQ(host.Ask("key A [enter]")["taken"], "1");
  // The one intercepted key, Enter, is read as "@E" into a 2-byte buffer. The next read finds no
  // key left, answers -25 and records an empty Key.
  EXPECT_EQ(AskUtl(client, kGetKeystroke, "0x61 " + HexOf("A") + " 8 2").result, 1);
  EXPECT_EQ(AskUtl(client, kGetKeystroke, "0x61 " + HexOf("A") + " 8 8").result, -25);
  EXPECT_EQ(AskUtl(client, kStopKeystrokeIntercept, "0x61 " + HexOf("A")).result, 1);
  EXPECT_EQ(AskUtl(client, kSendKey, "0x61 " + HexOf("ab")).result, 1);
  // The host's file-transfer call answers 0 for the next transfers.
  ASSERT_EQ(host.Ask("answer SendReceiveFile 0")["answer"], "SendReceiveFile:0");
  // The command is traced as far as the length goes.
  EXPECT_EQ(AskUtl(client, kSendFile, "0x61 " + HexOf("a.txt myfile text a (x") + " 19").result, 1);
  // Length 19 is exactly "a.txt myfile text a", so the text after it is cut in the record. With
  // the host answering 0, the trace shows "returned3" and a reset record, and the call answers 1.
  EXPECT_EQ(AskUtl(client, kReceiveFile, "0x61 " + HexOf("a.txt myfile text a") + " 19").result, 1);
  ASSERT_EQ(host.Ask("answer SendReceiveFile 2")["answer"], "SendReceiveFile:2");
  // With the host answering 2, the call answers -2 and writes no reset record.
  EXPECT_EQ(AskUtl(client, kReceiveFile, "0x61 " + HexOf("a.txt myfile text a") + " 19").result, -2);
  // "6.02" plus its NUL fits in 5 bytes but not in 4. The short buffer answers -2 and is recorded
  // untouched.
  EXPECT_EQ(AskUtl(client, kGetUTLAPIVersion, "5 5").result, 1);
  EXPECT_EQ(AskUtl(client, kGetUTLAPIVersion, "4 4").result, -2);
  EXPECT_EQ(AskUtl(client, kStartHostNotify, "0x61 " + HexOf("*") + " " + HexOf("P")).result, 1);
  EXPECT_EQ(AskUtl(client, kPause, "0x61 0").result, 1);
  EXPECT_EQ(AskUtl(client, kRunEmulatorMacro, "0x61 " + HexOf("B") + " " + HexOf("m1")).result, 1);
  EXPECT_EQ(AskUtl(client, kGetEmulatorVersion, "0x61 4 4").result, 4);
  EXPECT_EQ(AskUtl(client, kGetError, "0x61 121 121").result, 0);
  EXPECT_EQ(AskUtl(client, kShowLastError, "0x61").result, 1);
  // The client quits before the file is read, so the log is not read while the client may still be
  // writing it.
  EXPECT_TRUE(client.Quit());

  // Each call writes an Enter record and an Exit record with CRLF-separated fields, and the handle
  // 0x61 is shown as 0x00000061.
  const std::vector<std::string> want = {
      "UTLStartKeystrokeIntercept Enter\r\nHWND=0x00000061\r\nSession=A\r\nFilter=1",
      "UTLStartKeystrokeIntercept Exit\r\nRet Code=0",
      "UTLGetKeystroke Enter\r\nHWND=0x00000061\r\nBuffer Length=2",
      "UTLGetKeystroke Exit\r\nKey=@E\r\nRet Code=1",
      "UTLGetKeystroke Enter\r\nHWND=0x00000061\r\nBuffer Length=8",
      "UTLGetKeystroke Exit\r\nKey=\r\nRet Code=-25",
      "UTLStopKeystrokeIntercept Enter\r\nHWND=0x00000061\r\nSession=A",
      "UTLStopKeystrokeIntercept Exit\r\nRet Code=1",
      "UTLSendKey Enter\r\nHWND=0x00000061\r\nKeys=ab",
      "UTLSendKey Exit\r\nRet Code=1",
      "UTLSendFile Enter\r\nHWND=0x00000061\r\nCommanda.txt myfile text a\r\nLength=19",
      "UTLSendFile Exit\r\nRet Code=1",
      "UTLReceiveFile Enter\r\nHWND=0x00000061\r\nCommand=a.txt myfile text a\r\nLength=19",
      "UTLReceiveFile: EHLLAPI returned3",
      "UTLReceiveFile: Setting Return Code to 0",
      "UTLReceiveFile Exit\r\nRet Code=1",
      "UTLReceiveFile Enter\r\nHWND=0x00000061\r\nCommand=a.txt myfile text a\r\nLength=19",
      "UTLReceiveFile: EHLLAPI returned2",
      "UTLReceiveFile Exit\r\nRet Code=-2",
      "UTLGetUTLAPIVersion Enter\r\nBuffer Length=5",
      "UTLGetUTLAPIVersion Exit\r\nVersion=6.02\r\nRet Code=1",
      "UTLGetUTLAPIVersion Enter\r\nBuffer Length=4",
      // The buffer as it was: the client's poison.
      "UTLGetUTLAPIVersion Exit\r\nVersion=\xCC\xCC\xCC\xCC\r\nRet Code=-2",
      "UTLStartHostNotify Enter\r\nHWND=0x00000061\r\nSession=*\r\nOption=P",
      "UTLStartHostNotify Exit\r\nRet Code=1",
      "UTLPause Enter\r\nHWND=0x00000061\r\nTime=0",
      "UTLPause Exit\r\nRet Code=1",
      "UTLRunEmulatorMacro Enter\r\nHWND=0x00000061\r\nSession=B\r\nMacro Name=m1",
      "UTLRunEmulatorMacro Exit\r\nRet Code=1",
      "UTLGetEmulatorVersion Enter\r\nHWND=0x00000061\r\nBuffer Length=4",
      "UTLGetEmulatorVersion Exit\r\nRet Code=4",
      "UTLGetError Enter\r\nHWND=0x00000061\r\nBuffer Length=121",
      "UTLGetError Exit\r\nRet Code=0",
      "UTLShowLastError Enter\r\nHWND=0x00000061",
      "UTLShowLastError Exit\r\nRet Code=1",
  };
  EXPECT_EQ(TraceBodies(ReadFileText(trace)), want);
}

}  // namespace
