// The emulator host seen from outside: it registers its sessions in the
// shared session table as the emulator does, ends them again when it quits,
// and runs in both builds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/object_names.h"
#include "shared/session_list.h"
#include "tests/xproc/emu_host.h"
#include "tests/xproc/hll_client.h"
#include "tests/xproc/registry_watch.h"

namespace {

struct SessionEntry {
  bool tableExists;
  bool inUse;
  uint32_t pid;
  char letter;
};

// A session's block as the shared table holds it, read through a read-only
// view that is closed again at once, so the table still goes away with the
// last process that has the library loaded.
SessionEntry ReadSession(char letter) {
  // Raw bytes: the block's constructors belong to the library.
  alignas(SessionBlock) unsigned char raw[sizeof(SessionBlock)];
  if (!CopyFromMapping(kSessionListFileName, offsetof(SessionList, Blocks) + (letter - 'A') * sizeof(SessionBlock),
                       sizeof(raw), raw))
    return SessionEntry{false, false, 0, 0};
  const SessionBlock& block = *reinterpret_cast<const SessionBlock*>(raw);
  return SessionEntry{true, block.InUse != 0, block.ProcessID, block.ShortName};
}

int CountCalls(const std::vector<std::pair<std::string, std::string>>& lines, const std::string& call) {
  int n = 0;
  for (const auto& [key, value] : lines) n += key == "call" && value == call ? 1 : 0;
  return n;
}

class EmuHostTest : public ::testing::TestWithParam<Bits> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(watch_.Ok());
    ASSERT_EQ(watch_.LoadCount(), 0u) << "another process has the library loaded; these tests need the system alone";
  }
  RegistryWatch watch_;
};

std::string BitsParamName(const ::testing::TestParamInfo<Bits>& info) {
  return std::string("host") + BitsName(info.param);
}

}  // namespace

// Names the bitness in test output (found by argument-dependent lookup).
static void PrintTo(Bits bits, std::ostream* out) { *out << BitsName(bits) << "-bit"; }

TEST_P(EmuHostTest, RegistersItsSessionsAndEndsThemOnQuit) {
  const std::string dir = FreshTempDir(GetParam() == Bits::k64 ? "emuhost64" : "emuhost32");
  EmuHost host(GetParam(), {"--sessions", "AB"}, {"EHLLAPI_TRACE=dir=" + dir});
  ASSERT_TRUE(host.Ready()) << host.Output();
  const auto start = host.StartValues();
  EXPECT_EQ(start.count("session.A") ? start.at("session.A") : "", "registered");
  EXPECT_EQ(start.count("session.B") ? start.at("session.B") : "", "registered");

  for (char letter : {'A', 'B'}) {
    SCOPED_TRACE(std::string("session ") + letter);
    const SessionEntry entry = ReadSession(letter);
    ASSERT_TRUE(entry.tableExists);
    EXPECT_TRUE(entry.inUse);
    EXPECT_EQ(entry.letter, letter);
    EXPECT_EQ(entry.pid, host.Pid()) << "the session is not registered by the emulator host's process";
  }
  EXPECT_FALSE(ReadSession('C').inUse) << "a session nobody asked for is registered";
  // The library learnt each letter from the session's Java object.
  EXPECT_EQ(CountCalls(host.AskLines("calls"), "getSessionID()"), 2) << host.Output();

  ASSERT_TRUE(host.Quit()) << host.Output();
  for (char letter : {'A', 'B'}) {
    SCOPED_TRACE(std::string("session ") + letter);
    EXPECT_FALSE(ReadSession(letter).inUse) << "quit left the session registered";
  }
  EXPECT_FALSE(MappingExists(kSessionListFileName)) << "the tables outlived the last process";

  // Each session was ended by unregistering it, as the emulator does, and
  // not only by the library's unload.
  const std::string trace = ReadFileText(dir + "\\ehllapi-trace-" + std::to_string(host.Pid()) + ".log");
  for (const char* line : {"cppUnregisterEHLLAPI - SessID=[A]", "cppUnregisterEHLLAPI - SessID=[B]"})
    EXPECT_NE(trace.find(line), std::string::npos) << line;
  if (start.count("vrdapi") && start.at("vrdapi") == "registered") {
    EXPECT_NE(trace.find("cppUnregisterVRDAPI enter"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Bitness, EmuHostTest, ::testing::Values(Bits::k64, Bits::k32), BitsParamName);

TEST(EmuHost, UnregisterAndRegisterOneSessionLeavesTheOtherAlone) {
  RegistryWatch watch;
  ASSERT_EQ(watch.LoadCount(), 0u) << "another process has the library loaded; these tests need the system alone";
  EmuHost host(Bits::k64, {"--sessions", "AB"});
  ASSERT_TRUE(host.Ready()) << host.Output();

  EXPECT_EQ(host.Ask("unregister A")["registered"], "0");
  EXPECT_FALSE(ReadSession('A').inUse);
  EXPECT_TRUE(ReadSession('B').inUse) << "unregistering A ended B as well";

  EXPECT_EQ(host.Ask("register A")["registered"], "1");
  const SessionEntry entry = ReadSession('A');
  EXPECT_TRUE(entry.inUse);
  EXPECT_EQ(entry.pid, host.Pid());
  EXPECT_EQ(host.Ask("unregister Q")["error"], "unregister needs the letter of a session");
  ASSERT_TRUE(host.Quit()) << host.Output();
}

// An emulator that dies without unregistering leaves its letters to the next
// emulator, while an application keeps the tables alive throughout.
TEST(EmuHost, AnEmulatorThatDiedLeavesItsLettersToTheNext) {
  RegistryWatch watch;
  ASSERT_EQ(watch.LoadCount(), 0u) << "another process has the library loaded; these tests need the system alone";
  HllClient client(Bits::k64);
  ASSERT_TRUE(client.Ready());
  {
    EmuHost doomed(Bits::k64, {"--sessions", "AB"});
    ASSERT_TRUE(doomed.Ready()) << doomed.Output();
    ASSERT_EQ(client.Call(113, 1, std::string("A"), 1).rc, 0);
    ASSERT_TRUE(doomed.Kill()) << "the emulator did not die";
  }
  EXPECT_TRUE(ReadSession('A').inUse) << "nothing is left to reclaim; the case proves nothing";
  EXPECT_EQ(client.Call(113, 7, std::string(4, '\0'), 0).rc, 9) << "a dead session answered";

  EmuHost next(Bits::k64, {"--sessions", "A"});
  ASSERT_TRUE(next.Ready()) << next.Output();
  EXPECT_EQ(next.StartValues().count("session.A") ? next.StartValues().at("session.A") : "", "registered");
  EXPECT_EQ(ReadSession('A').pid, next.Pid());
  client.Call(113, 2, std::nullopt, 0);
  ASSERT_EQ(client.Call(113, 1, std::string("A"), 1).rc, 0);
  EXPECT_EQ(client.Call(113, 7, std::string(4, '\0'), 0).rc, 0) << "the new emulator does not serve the letter";
  ASSERT_TRUE(next.Quit()) << next.Output();
  ASSERT_TRUE(client.Quit());
}
