// The window handle of a session from the outside library "zovazo32.dll":
// an application of each build with our stand-in beside it
// (build/winNN/zovazo_app) asks through the utility interface and the
// stand-in records what reached it; an application without it beside it
// gets 0, also when a file of that name lies in its current folder or on
// its PATH.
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

constexpr char kConnect[] = "call fn=101 len=1 data=41000000";
constexpr char kDisconnect[] = "call fn=102 len=1 data=41000000";
const std::string kWindowStatus = "call fn=104 len=28 data=4100000003" + std::string(46, '0');

// The calls in the stand-in's record (its "attach" line left out).
std::vector<std::string> RecordLines(const std::string& path) {
  std::vector<std::string> lines;
  const std::string text = ReadFileText(path);
  for (size_t start = 0, end; start < text.size(); start = end + 1) {
    end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (line.rfind("attach", 0) != 0) lines.push_back(line);
  }
  return lines;
}

class UtlSessionHandle : public ::testing::TestWithParam<Bits> {
 protected:
  void SetUp() override {
    dir_ = FreshTempDir(GetParam() == Bits::k64 ? "zovazo64" : "zovazo32");
    record_ = dir_ + "\\record.txt";
  }
  std::string dir_;
  std::string record_;
};

TEST_P(UtlSessionHandle, AsksTheOutsideLibraryBesideTheApplication) {
  HllClient client(GetParam(), {"ZOVAZO_RECORD=" + record_}, nullptr, "zovazo_app\\hll_client.exe");
  ASSERT_TRUE(client.Ready()) << client.Output();
  struct Case {
    const char* name;
    std::vector<std::string> settings;  // ZOVAZO_ variables for this call
    std::string session;
    int want;
    std::vector<std::string> wantCalls;
  };
  const Case kCases[] = {
      {"the handle of function 104", {"WINDOW 0x12345678"}, "41", 0x12345678, {kConnect, kWindowStatus, kDisconnect}},
      {"lower case is upper-cased", {}, "61", 0x12345678, {kConnect, kWindowStatus, kDisconnect}},
      {"only the first character is sent", {}, "616263", 0x12345678, {kConnect, kWindowStatus, kDisconnect}},
      {"the low 32 bits of a handle", {"WINDOW 0x1FEDCBA98"}, "41", static_cast<int>(0xFEDCBA98u),
       {kConnect, kWindowStatus, kDisconnect}},
      {"101 fails: its code, nothing more", {"RC101 2"}, "41", -2, {kConnect}},
      {"104 fails: its code, and 102 all the same", {"RC101 0", "RC104 11"}, "41", -11,
       {kConnect, kWindowStatus, kDisconnect}},
      {"a null session sends nothing", {}, "-", -2, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    for (const std::string& setting : c.settings) ASSERT_EQ(client.Ask("setenv ZOVAZO_" + setting)["set"], "1");
    DeleteFileA(record_.c_str());
    EXPECT_EQ(AskUtl(client, kGetSessionHandle, "7 " + c.session).result, c.want);
    EXPECT_EQ(RecordLines(record_), c.wantCalls);
  }
  // Loaded by the first call and kept, not loaded again by the others.
  const auto module = client.Ask("module zovazo32.dll");
  EXPECT_EQ(module.at("loaded"), "1");
  EXPECT_EQ(module.at("path"), ProgramPath(GetParam(), "zovazo_app\\zovazo32.dll"));
  EXPECT_EQ(client.Ask("module-free zovazo32.dll")["frees"], "1") << "its load count after seven calls";
}

TEST_P(UtlSessionHandle, WithoutItBesideTheApplicationTheAnswerIs0) {
  // A file of that name in the current folder and on the PATH is not taken.
  const std::string standin = ProgramPath(GetParam(), "zovazo_standin\\zovazo32.dll");
  ASSERT_TRUE(CopyFileA(standin.c_str(), (dir_ + "\\zovazo32.dll").c_str(), FALSE));
  const std::string standinDir = standin.substr(0, standin.rfind('\\'));
  char path[32768] = "";
  GetEnvironmentVariableA("PATH", path, sizeof(path));
  HllClient client(GetParam(), {"ZOVAZO_RECORD=" + record_, "PATH=" + dir_ + ";" + standinDir + ";" + path},
                   dir_.c_str());
  ASSERT_TRUE(client.Ready()) << client.Output();
  EXPECT_EQ(AskUtl(client, kGetSessionHandle, "7 41").result, 0);
  EXPECT_EQ(AskUtl(client, kGetSessionHandle, "7 41").result, 0);
  EXPECT_EQ(client.Ask("module zovazo32.dll")["loaded"], "0");
  EXPECT_FALSE(FileExists(record_)) << ReadFileText(record_);
}

INSTANTIATE_TEST_SUITE_P(Builds, UtlSessionHandle, ::testing::Values(Bits::k64, Bits::k32), ClientName);

}  // namespace
