// Processes of both builds meeting in the system-wide registry: who builds the
// tables, who opens them, who tears them down, and what survives a crash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/object_names.h"
#include "tests/xproc/probe_session.h"
#include "tests/xproc/registry_watch.h"

namespace {

// The "f.<field>@<offset>/<size>=<hex>" lines of a dump.
std::map<std::string, std::string> Fields(const std::map<std::string, std::string>& answer) {
  // Keeps only the keys that start with "f." (rfind from position 0 can match only at the start),
  // so two dumps compare on their field lines alone and not on keys such as found or name.
  std::map<std::string, std::string> fields;
  for (const auto& [key, value] : answer)
    if (key.rfind("f.", 0) == 0) fields[key] = value;
  return fields;
}

// Each test runs with a BitsPair; its first and second name the builds of the first and second
// processes.
class Registry : public ::testing::TestWithParam<BitsPair> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(watch_.Ok());
    // The tests check absolute counts (1, 2, 0), so they only hold when no other process has the
    // library loaded.
    ASSERT_EQ(watch_.LoadCount(), 0u) << "another process has the library loaded; these tests need the system alone";
  }
  RegistryWatch watch_;
};

}  // namespace

// One process builds the tables, a later one reuses them, and only the last one out removes them.
TEST_P(Registry, FirstBuildsLaterOpenLastOutDestroys) {
  const std::string dir = FreshTempDir("lifecycle");
  // With dir= each process writes its own ehllapi-trace-<pid>.log into dir, which is read back
  // below.
  const std::vector<std::string> trace = {"EHLLAPI_TRACE=dir=" + dir};
  Probe first(GetParam().first, trace);
  ASSERT_TRUE(first.Ready());
  EXPECT_EQ(watch_.LoadCount(), 1u);
  EXPECT_EQ(watch_.ListsReady(), 1);

  Probe second(GetParam().second, trace);
  ASSERT_TRUE(second.Ready());
  EXPECT_EQ(watch_.LoadCount(), 2u);

  // The second process works on the tables the first one built.
  auto added = first.Ask("add-appl 7 0");
  ASSERT_EQ(added["added"], "1");
  // The block name comes from the first process's answer, so finding it proves both processes see
  // the same table.
  auto seen = second.Ask("dump-appl " + added["name"]);
  EXPECT_EQ(seen["found"], "1") << "the second process does not see the first one's block";

  ASSERT_TRUE(second.Quit());
  EXPECT_EQ(watch_.LoadCount(), 1u);
  // After the second process quits, the first still holds a load, so the tables must still be
  // marked ready.
  EXPECT_EQ(watch_.ListsReady(), 1) << "the tables went away while a process still uses them";
  ASSERT_TRUE(first.Quit());
  EXPECT_EQ(watch_.LoadCount(), 0u);
  EXPECT_EQ(watch_.ListsReady(), 0);
  // The watch holds only the header mapping, so once the last process quits, none of the list
  // mappings may remain.
  EXPECT_FALSE(MappingExists(kSessionListFileName));
  EXPECT_FALSE(MappingExists(kApplicationListFileName));
  EXPECT_FALSE(MappingExists(kVRDAPIListFileName));

  const std::string firstTrace = ReadFileText(dir + "\\ehllapi-trace-" + std::to_string(first.Pid()) + ".log");
  const std::string secondTrace = ReadFileText(dir + "\\ehllapi-trace-" + std::to_string(second.Pid()) + ".log");
  // Each expected line is paired with the trace of the process that must have written it.
  struct Line {
    const std::string* trace;
    const char* text;
  } lines[] = {
      {&firstTrace, "AttachProcess - FIRST LOAD...  Initialize Session and Application Lists\r\n"},
      {&firstTrace, "AttachProcess return - LoadCount is now [1]\r\n"},
      {&secondTrace, "AttachProcess return - LoadCount is now [2]\r\n"},
      {&secondTrace, "DetachProcess - LoadCount down to [1]\r\n"},
      {&firstTrace, "DetachProcess - LoadCount down to [0]\r\n"},
      {&firstTrace, "SessionList::dtor return\r\n"},
  };
  for (const Line& line : lines) EXPECT_NE(line.trace->find(line.text), std::string::npos) << line.text;
  EXPECT_EQ(secondTrace.find("FIRST LOAD"), std::string::npos);
  // Only the last process out may run the destructor, so the second process's trace must not
  // contain it.
  EXPECT_EQ(secondTrace.find("dtor"), std::string::npos) << "a process that was not last destroyed the tables";
}

TEST_P(Registry, RecordWrittenByOneBuildReadsBackInTheOther) {
  Probe writer(GetParam().first);
  Probe reader(GetParam().second);
  ASSERT_TRUE(writer.Ready() && reader.Ready());

  auto block = writer.Ask("add-appl 5 0");
  ASSERT_EQ(block["added"], "1");
  auto vrd = writer.Ask("add-vrd 5");
  ASSERT_EQ(vrd["added"], "1");

  struct Case {
    const char* record;
    std::string fill;
    std::string dump;
  } cases[] = {
      {"ApplicationBlock", "fill-appl 5 11", "dump-appl " + block["name"]},
      {"SessionBlock", "fill-sess Q 12", "dump-sess Q"},
      {"VRDAPIBlock", "fill-vrd 5 13", "dump-vrd " + vrd["name"]},
  };
  // For each record kind, one build fills the record and the other dumps it; field names, offsets,
  // sizes and bytes must all match.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    const auto written = Fields(writer.Ask(c.fill));
    const auto read = Fields(reader.Ask(c.dump));
    // Without this check, two empty dumps would compare equal and the case would pass with nothing
    // compared.
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written, read) << "the two builds disagree on the record's bytes or field offsets";
  }
  EXPECT_TRUE(reader.Quit());
  EXPECT_TRUE(writer.Quit());
}

TEST_P(Registry, TwentySixBlocksAtMostAndAnUnloadFreesItsOwn) {
  Probe first(GetParam().first);
  Probe second(GetParam().second);
  // This process is always 64-bit, whatever the pair, and takes no blocks until the table is full.
  Probe late(Bits::k64);
  ASSERT_TRUE(first.Ready() && second.Ready() && late.Ready());
  // Two processes times 13 thread ids gives 26 application blocks and 26 session-control blocks,
  // so both tables are full.
  for (int tid = 1; tid <= 13; ++tid) {
    ASSERT_EQ(first.Ask("add-appl " + std::to_string(tid) + " 0")["added"], "1");
    ASSERT_EQ(second.Ask("add-appl " + std::to_string(tid) + " 0")["added"], "1");
    ASSERT_EQ(first.Ask("add-vrd " + std::to_string(tid))["added"], "1");
    ASSERT_EQ(second.Ask("add-vrd " + std::to_string(tid))["added"], "1");
  }
  EXPECT_EQ(late.Ask("add-appl 1 1")["added"], "0") << "a 27th application block";
  EXPECT_EQ(late.Ask("add-vrd 1")["added"], "0") << "a 27th session-control block";

  ASSERT_TRUE(second.Quit());
  // Only the first process's 13 blocks may remain, so a 27th add now succeeds.
  EXPECT_EQ(late.Ask("count-appl")["used"], "13") << "the unloaded process's blocks were not all freed";
  EXPECT_EQ(late.Ask("count-vrd")["used"], "13");
  EXPECT_EQ(late.Ask("add-appl 1 1")["added"], "1");
  EXPECT_EQ(late.Ask("add-vrd 1")["added"], "1");
  EXPECT_TRUE(late.Quit());
  EXPECT_TRUE(first.Quit());
}

// Runs every Registry test once for each pair in kAllPairs, naming each run with PairName.
INSTANTIATE_TEST_SUITE_P(Builds, Registry, ::testing::ValuesIn(kAllPairs), PairName);

TEST(Crash, DeadCallersBlocksAreReclaimedWhenANewOneIsNeeded) {
  RegistryWatch watch;
  Probe keeper(Bits::k64);  // keeps the tables alive through the crashes
  ASSERT_TRUE(keeper.Ready());
  // A 64-bit and a 32-bit process each take 13 blocks and crash, so 26 dead callers fill the
  // tables.
  for (Bits bits : {Bits::k64, Bits::k32}) {
    Probe doomed(bits);
    ASSERT_TRUE(doomed.Ready());
    for (int tid = 1; tid <= 13; ++tid) {
      ASSERT_EQ(doomed.Ask("add-appl " + std::to_string(tid) + " 0")["added"], "1");
      ASSERT_EQ(doomed.Ask("add-vrd " + std::to_string(tid))["added"], "1");
    }
    // The crash skips the normal unload, so the blocks stay marked as the dead process's.
    ASSERT_TRUE(doomed.AskAndWaitForEnd("crash"));
  }
  EXPECT_EQ(keeper.Ask("count-appl")["used"], "26") << "the crashed processes left no blocks to reclaim";
  Probe newcomer(Bits::k32);
  ASSERT_TRUE(newcomer.Ready());
  // This add only succeeds if the dead callers' blocks are reclaimed when a new block is needed.
  EXPECT_EQ(newcomer.Ask("add-appl 1 1")["added"], "1") << "26 dead callers lock every caller out";
  EXPECT_EQ(newcomer.Ask("add-vrd 1")["added"], "1");
  EXPECT_TRUE(newcomer.Quit());
  EXPECT_TRUE(keeper.Quit());
}

TEST(Crash, ListMutexLeftAbandonedIsTakenOver) {
  RegistryWatch watch;
  Probe keeper(Bits::k64);
  ASSERT_TRUE(keeper.Ready());
  {
    Probe dies(Bits::k32);
    ASSERT_TRUE(dies.Ready());
    ASSERT_TRUE(dies.AskAndWaitForEnd(std::string("lock-and-die ") + kSessionListMutexName));
  }
  // The 10000 timeout turns a hang on the abandoned mutex into a failed answer.
  auto answer = keeper.Ask("get-session c", 10000);
  // The shortname comes back upper-cased, so "c" must yield "C".
  EXPECT_EQ(answer["shortname"], "C") << "a table operation failed or hung on the abandoned list mutex";
  EXPECT_TRUE(keeper.Quit());
}

TEST(Attach, HeaderMappingThatCannotBeMadeLeavesTheTablesAlone) {
  ASSERT_FALSE(MappingExists(kSharedHeaderName)) << "another process holds the header";
  // An object of another kind under the header's name: the mapping cannot be made.
  HANDLE squatter = CreateMutexA(nullptr, FALSE, kSharedHeaderName);
  ASSERT_NE(squatter, nullptr);
  const std::string dir = FreshTempDir("noheader");
  {
    Probe probe(Bits::k64, {"EHLLAPI_TRACE=dir=" + dir});
    ASSERT_TRUE(probe.Ready());
    // With no header, the probe still runs, but reports none.
    EXPECT_EQ(probe.Ask("header")["header"], "none");
    EXPECT_FALSE(MappingExists(kSessionListFileName)) << "tables were made without a header";
    EXPECT_TRUE(probe.Quit()) << "the process did not end cleanly";
    const std::string trace = ReadFileText(dir + "\\ehllapi-trace-" + std::to_string(probe.Pid()) + ".log");
    EXPECT_NE(trace.find("Failed to connect to shared memory: "), std::string::npos);
    // A process whose attach failed leaves no DetachProcess enter line in its trace.
    EXPECT_EQ(trace.find("DetachProcess enter"), std::string::npos);
  }
  // The squatting mutex stays until the probe has quit, so the header name is blocked for the
  // whole run.
  CloseHandle(squatter);
}

TEST(Attach, GivesUpWaitingForTheTablesInsteadOfHanging) {
  RegistryWatch watch;
  ASSERT_EQ(watch.LoadCount(), 0u);
  // Stands for a process stuck half-way through building the tables.
  HANDLE stuck = CreateMutexA(nullptr, TRUE, "brindleLifeCycle");
  ASSERT_NE(stuck, nullptr);
  const std::string dir = FreshTempDir("stuck");
  Probe probe(Bits::k64, {"EHLLAPI_TRACE=dir=" + dir});
  ASSERT_TRUE(probe.Ready()) << "the attach waited without limit";
  // A process that gave up waiting must not raise the load count.
  EXPECT_EQ(watch.LoadCount(), 0u) << "a process without tables counted itself";
  EXPECT_TRUE(probe.Quit());
  const std::string trace = ReadFileText(dir + "\\ehllapi-trace-" + std::to_string(probe.Pid()) + ".log");
  EXPECT_NE(trace.find("AttachProcess - gave up waiting for the tables"), std::string::npos);
  // The test thread owns the mutex, so it releases it before closing the handle.
  ReleaseMutex(stuck);
  CloseHandle(stuck);
}

TEST(Trace, EnvironmentChoosesTheFile) {
  const std::string dir = FreshTempDir("traceenv");
  const std::string fixed = dir + "\\fixed.log";
  struct Case {
    const char* name;
    std::string value;
    // Each case expects exactly one of these three files, or none of them.
    bool inWorkDir;   // file ehllapi-trace-<pid>.log in the working folder
    bool inDir;       // the same name in `dir`
    bool fixedFile;   // the path= file
  } cases[] = {
      {"yes in lower case", "yes", true, false, false},
      {"DIR= upper case", "DIR=" + dir, false, true, false},
      {"Path= mixed case", "Path=" + fixed, false, false, true},
      {"any other value", "maybe", false, false, false},
      {"over-long dir= runs without a trace", "dir=" + std::string(300, 'x'), false, false, false},
  };
  // This folder is the probe's working folder, where a bare yes writes its trace.
  const std::string work = FreshTempDir("tracework");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixed file is removed before each case, so its presence shows only what this case did.
    DeleteFileA(fixed.c_str());
    Probe probe(Bits::k64, {"EHLLAPI_TRACE=" + c.value}, work.c_str());
    ASSERT_TRUE(probe.Ready());
    ASSERT_TRUE(probe.Quit());
    const std::string file = "\\ehllapi-trace-" + std::to_string(probe.Pid()) + ".log";
    EXPECT_EQ(FileExists(work + file), c.inWorkDir);
    EXPECT_EQ(FileExists(dir + file), c.inDir);
    EXPECT_EQ(FileExists(fixed), c.fixedFile);
    if (c.inWorkDir) {
      EXPECT_NE(ReadFileText(work + file).find("DetachProcess return"), std::string::npos);
    }
  }
}

TEST(Trace, FixedPathTracesOnlyTheFirstProcess) {
  const std::string dir = FreshTempDir("tracefixed");
  const std::string path = dir + "\\shared.log";
  Probe first(Bits::k64, {"EHLLAPI_TRACE=path=" + path});
  ASSERT_TRUE(first.Ready());
  Probe second(Bits::k32, {"EHLLAPI_TRACE=path=" + path});
  ASSERT_TRUE(second.Ready()) << "the second process did not run normally";
  EXPECT_TRUE(second.Quit());
  EXPECT_TRUE(first.Quit());
  char secondPid[16];
  // The second process id as eight upper-case hex digits between spaces; finding none means it
  // wrote no line into the first process's file.
  std::snprintf(secondPid, sizeof(secondPid), " %08lX ", second.Pid());
  const std::string trace = ReadFileText(path);
  EXPECT_NE(trace.find("AttachProcess enter"), std::string::npos);
  EXPECT_EQ(trace.find(secondPid), std::string::npos) << "the second process wrote into the first one's file";
}
