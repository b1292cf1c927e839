// The trace writer and the OS layer's event and mutex wrappers.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shared/os_layer.h"
#include "shared/trace.h"

namespace {

// Builds a per-test path in the temp directory from the tag and the process id. It deletes any
// file an earlier run left there, so each test starts with no file. For example, test
// "FileDeniesWriteSharing" in process 52 gives "<temp dir>brindle-FileDeniesWriteSharing-52.log",
// because GetTempPathA ends the directory with a backslash.
std::string TempFileName(const char* tag) {
  char dir[MAX_PATH];
  GetTempPathA(MAX_PATH, dir);
  char name[MAX_PATH];
  std::snprintf(name, sizeof(name), "%sbrindle-%s-%lu.log", dir, tag, GetCurrentProcessId());
  DeleteFileA(name);
  return name;
}

// Binary mode keeps the "\r\n" line ends unchanged for Lines, which splits on exactly that pair.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Splits on "\r\n" only and drops the terminators. For example, "a\r\nb\r\n" gives {"a", "b"},
// with start ending at 6, the text size; text after the last "\r\n" is not returned.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  size_t end;
  while ((end = text.find("\r\n", start)) != std::string::npos) {
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  // Records a failure but still returns the whole lines, so the calling test goes on checking
  // them.
  EXPECT_EQ(start, text.size()) << "the file ends inside a line";
  return lines;
}

// Traces into a fresh file for one test and closes it at the end.
class TraceFile : public ::testing::Test {
 protected:
  // Names the file after the running test so tests never share a trace file; a failed open stops
  // the test before it traces anything.
  void SetUp() override {
    path_ = TempFileName(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_TRUE(OpenTraceFile(path_.c_str()));
  }
  // Tests that used CloseAndRead reach here with the file already closed, so CloseTraceFile runs a
  // second time for them.
  void TearDown() override {
    CloseTraceFile();
    DeleteFileA(path_.c_str());
  }
  // Closing first makes everything written reach the file before it is read back.
  std::vector<std::string> CloseAndRead() {
    CloseTraceFile();
    return Lines(ReadAll(path_));
  }
  std::string path_;
};

// Gives eight upper-case hex digits, zero-padded, the form the trace head uses for process and
// thread ids; for example, 0x1A4 gives "000001A4".
std::string Hex8(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof(text), "%08X", value);
  return text;
}

}  // namespace

// Each case passes one setting text and process id 52; the return says whether tracing turns on,
// and only then is the chosen name compared.
TEST(TraceFileName, ChosenFromTheSetting) {
  // 300 characters exceed the 260-byte output buffer, so dir= and path= values built from this
  // must leave tracing off.
  const std::string longDir(300, 'd');
  struct Case {
    const char* name;
    std::string value;
    bool wantOn;
    const char* wantFile;
  } cases[] = {
      {"YES", "YES", true, "ehllapi-trace-52.log"},
      {"yes in lower case", "yes", true, "ehllapi-trace-52.log"},
      {"dir= in upper case", "DIR=D:\\logs", true, "D:\\logs\\ehllapi-trace-52.log"},
      {"path= mixed case", "Path=D:\\t.log", true, "D:\\t.log"},
      {"other word", "no", false, ""},
      {"YES with more", "YESS", false, ""},
      {"dir without =", "dir", false, ""},
      {"empty", "", false, ""},
      {"path= with nothing after", "path=", false, ""},
      {"over-long dir= stays off", "dir=" + longDir, false, ""},
      {"over-long path= stays off", "path=" + longDir, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 260 bytes is the MAX_PATH size; the prefilled text is compared only in the cases where
    // tracing turns on.
    char out[260] = "untouched";
    EXPECT_EQ(TraceFileNameFromSetting(c.value.c_str(), 52, out, sizeof(out)), c.wantOn);
    if (c.wantOn) {
      EXPECT_STREQ(out, c.wantFile);
    }
  }
}

// One traced line must be a signed tick count of 8 or 9 digits, the exe name, the process id, the
// thread id and then the formatted text.
TEST_F(TraceFile, LineHeadHasTickExeProcessAndThread) {
  WriteTraceLine("hello %d", 42);
  const auto lines = CloseAndRead();
  ASSERT_EQ(lines.size(), 1u);
  // unit_tests.exe is longer than 12 characters: written whole, one blank before it.
  const std::regex head("^(-?[0-9]{8,9}) unit_tests\\.exe ([0-9A-F]{8}) ([0-9A-F]{8}) hello 42$");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(lines[0], match, head)) << lines[0];
  // Nine characters means the count is padded to nine; for example, 1234567 is written as
  // "001234567".
  EXPECT_EQ(match[1].length(), 9) << "tick count zero-padded to 9";
  EXPECT_EQ(match[2].str(), Hex8(GetCurrentProcessId()));
  EXPECT_EQ(match[3].str(), Hex8(GetCurrentThreadId()));
}

// Two threads write 3000 lines each. Every line must match the whole pattern, and each thread's
// numbers must run 0, 1, 2 in file order. A line cut by the other thread, or lines reordered,
// fails.
TEST_F(TraceFile, LinesOfTwoThreadsNeverMix) {
  constexpr int kLines = 3000;
  auto writer = [](char tag) {
    for (int i = 0; i < kLines; ++i) WriteTraceLine("thread %c line %05d %s", tag, i, "payload-payload-payload");
  };
  std::thread a(writer, 'a');
  std::thread b(writer, 'b');
  a.join();
  b.join();
  const auto lines = CloseAndRead();
  ASSERT_EQ(lines.size(), 2u * kLines);
  const std::regex line("^-?[0-9]{8,9} unit_tests\\.exe [0-9A-F]{8} [0-9A-F]{8} thread ([ab]) line ([0-9]{5}) "
                        "payload-payload-payload$");
  // next[0] follows thread a, next[1] thread b; each parsed number must equal its counter, which
  // then advances.
  int next[2] = {0, 0};
  for (const std::string& text : lines) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(text, match, line)) << "mixed line: " << text;
    const int who = match[1].str() == "a" ? 0 : 1;
    EXPECT_EQ(std::stoi(match[2].str()), next[who]++) << "lines of one thread out of order";
  }
}

// The writer keeps tracing while the file is closed under it. Every line that reached the file
// must still carry the whole text, and Lines also fails if the file ends inside a line.
TEST_F(TraceFile, ClosingWhileAnotherThreadTracesLosesNoLineHalfWay) {
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    while (!stop.load()) WriteTraceLine("still tracing");
  });
  // The first pause lets lines reach the file before the close; the second keeps the writer
  // tracing into a closed file for a while.
  Sleep(20);
  CloseTraceFile();
  Sleep(20);
  stop = true;
  writer.join();
  for (const std::string& text : Lines(ReadAll(path_))) EXPECT_NE(text.find("still tracing"), std::string::npos);
}

// The fixture still holds the trace file open, so this second open for appending must be refused.
TEST_F(TraceFile, FileDeniesWriteSharing) {
  FILE* second = _fsopen(path_.c_str(), "a", 0x20 /* _SH_DENYWR */);
  EXPECT_EQ(second, nullptr) << "a second writer could open the trace file";
  if (second != nullptr) std::fclose(second);
}

// Runs each event call once, in a fixed order. Each call must write one line, in that order,
// ending with the text in want. Only line ends are compared, because the head varies.
TEST_F(TraceFile, EventOperationsWriteTheirLines) {
  char name[64];
  std::snprintf(name, sizeof(name), "brindle-trace-test-%lu", GetCurrentProcessId());
  HANDLE created = CreateHLLEvent(1, name);
  // The wait on opened must end once created is triggered, so both handles refer to one named
  // event.
  HANDLE opened = GetHLLEvent(name);
  TriggerHLLEvent(created);
  EXPECT_EQ(AwaitHLLEvent(opened, 1000), WAIT_OBJECT_0);
  ResetHLLEvent(created);
  HANDLE both[2] = {created, opened};
  // After the reset neither handle is signalled, so a 10 ms wait for any of the two times out.
  EXPECT_EQ(AwaitMultipleHLLEvents(2, both, false, 10), static_cast<DWORD>(WAIT_TIMEOUT));
  FreeHLLEvent(opened);
  FreeHLLEvent(created);
  // A null handle still writes a line, with the handle shown as eight zeros.
  FreeHLLEvent(nullptr);
  const auto lines = CloseAndRead();

  // Prints a handle as at least eight upper-case hex digits, as the trace does; for example, 0x1C4
  // gives "000001C4".
  auto hex = [](HANDLE h) {
    char text[32];
    std::snprintf(text, sizeof(text), "%08llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(h)));
    return std::string(text);
  };
  const std::vector<std::string> want = {
      std::string("CreateHLLEvent Name=") + name + " Handle=" + hex(created),
      std::string("GetHLLEvent Name=") + name + " Handle=" + hex(opened),
      "TriggerHLLEvent " + hex(created) + " to SIGNALLED",
      "AwaitHLLEvent " + hex(opened) + ", timeout 1000",
      "ResetHLLEvent " + hex(created) + " to NON-SIGNALLED",
      "AwaitMultipleHLLEvents cnt=2 timeout=10",
      "FreeHLLEvent " + hex(opened) + " (CloseHandle)",
      "FreeHLLEvent " + hex(created) + " (CloseHandle)",
      "FreeHLLEvent 00000000 (CloseHandle)",
  };
  ASSERT_EQ(lines.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    // Checked first so the subtraction below cannot wrap when a line is shorter than the wanted
    // end.
    ASSERT_GE(lines[i].size(), want[i].size());
    EXPECT_EQ(lines[i].substr(lines[i].size() - want[i].size()), want[i]) << "line " << i;
  }
}

// With no trace file open, writing and flushing must do nothing. The unnamed event must start
// unsignalled, so the first wait times out, and a trigger must then end the second wait.
TEST(TraceOff, WritesNothingAndWaitsStillWork) {
  ASSERT_FALSE(IsTraceOpen());
  WriteTraceLine("nobody reads this %d", 1);
  FlushTrace();
  HANDLE event = CreateHLLEvent(0, nullptr);
  EXPECT_EQ(AwaitHLLEvent(event, 10), static_cast<DWORD>(WAIT_TIMEOUT));
  TriggerHLLEvent(event);
  EXPECT_EQ(AwaitHLLEvent(event, 1000), WAIT_OBJECT_0);
  FreeHLLEvent(event);
}

// Creating an existing name returns the existing event. Two zero-timeout waits both succeeding
// show it stayed signalled, so it still resets manually as first created, not automatically as the
// second call asked.
TEST(NamedEvent, CreatingAnExistingNameKeepsItsKindAndState) {
  char name[64];
  std::snprintf(name, sizeof(name), "brindle-event-kind-%lu", GetCurrentProcessId());
  HANDLE manual = CreateHLLEvent(1, name);
  TriggerHLLEvent(manual);
  HANDLE again = CreateHLLEvent(0, name);  // asks for automatic reset; gets the manual one
  EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_OBJECT_0) << "the existing event lost its manual reset";
  FreeHLLEvent(again);
  FreeHLLEvent(manual);
}

// ---- MutexGuard ------------------------------------------------------------

namespace {

// The process id keeps mutex names apart between test processes running at once.
std::string MutexName(const char* tag) {
  char name[64];
  std::snprintf(name, sizeof(name), "brindle-%s-%lu", tag, GetCurrentProcessId());
  return name;
}

// True when another thread can take the mutex at once.
bool FreeForOthers(const std::string& name) {
  bool free = false;
  std::thread other([&] {
    HANDLE h = LockHLLMutex(name.c_str(), 0);
    free = h != nullptr;
    UnlockHLLMutex(h);
  });
  other.join();
  return free;
}

}  // namespace

TEST(MutexGuardTest, ReentrantForItsOwnerAndFreeAfterTheLastRelease) {
  const std::string name = MutexName("reentrant");
  // keep makes the named mutex exist for the whole test; guards only open it, as the "no mutex of
  // that name" case below shows.
  HANDLE keep = CreateHLLMutex(name.c_str());
  {
    MutexGuard outer(name.c_str());
    ASSERT_TRUE(outer.Held());
    {
      // A zero timeout still succeeds, because the owning thread takes the mutex again.
      MutexGuard inner(name.c_str(), 0);
      EXPECT_TRUE(inner.Held()) << "the owner could not take its mutex again";
    }
    // The outer guard still holds it, so another thread must fail to take it.
    EXPECT_FALSE(FreeForOthers(name)) << "free after the inner release only";
  }
  EXPECT_TRUE(FreeForOthers(name));
  CloseHLLHandle(keep);
}

// Covers three ways a guard ends up holding nothing: no mutex of that name, a staged open failure
// and a timed-out wait.
TEST(MutexGuardTest, HoldsNothingWhenTheLockFails) {
  const std::string name = MutexName("failing");
  HANDLE keep = CreateHLLMutex(name.c_str());
  struct Case {
    const char* name;
    std::string mutex;
    int stagedFailures;
  } cases[] = {
      {"no mutex of that name", MutexName("nobody-made-this"), 0},
      {"open fails (staged)", name, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FailNextHLLMutexLocks(c.stagedFailures);
    MutexGuard guard(c.mutex.c_str());
    EXPECT_FALSE(guard.Held());
  }
  // Clears staged failures so they cannot reach the timed-out case below or later tests.
  FailNextHLLMutexLocks(0);
  {
    // A wait that times out holds nothing either.
    std::thread owner;
    // Manual-reset events: ownerHas tells the test the other thread holds the mutex, and release
    // lets that thread drop its guard and end. Each wait is capped at 10 s.
    HANDLE ownerHas = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    owner = std::thread([&] {
      MutexGuard held(name.c_str());
      SetEvent(ownerHas);
      WaitForSingleObject(release, 10000);
    });
    WaitForSingleObject(ownerHas, 10000);
    // The other thread owns the mutex, so this 10 ms wait times out.
    MutexGuard guard(name.c_str(), 10);
    EXPECT_FALSE(guard.Held());
    SetEvent(release);
    owner.join();
    CloseHandle(ownerHas);
    CloseHandle(release);
  }
  CloseHLLHandle(keep);
}

// The thread locks and ends without unlocking, so Windows hands the mutex to the next waiter as
// abandoned, and the guard must count that as held.
TEST(MutexGuardTest, AbandonedMutexCountsAsAcquired) {
  const std::string name = MutexName("abandoned");
  HANDLE keep = CreateHLLMutex(name.c_str());
  std::thread dies([&] {
    HANDLE h = LockHLLMutex(name.c_str(), INFINITE);
    ASSERT_NE(h, nullptr);
    // ends without releasing: the mutex is abandoned
  });
  dies.join();
  MutexGuard guard(name.c_str(), 1000);
  EXPECT_TRUE(guard.Held());
  CloseHLLHandle(keep);
}
