// The child-process helper tells a child that never reached its main (Wine's
// loader failed it) from one that ran and failed, with what Wine said of it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/child_process.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Points the run's list of start failures at a file of this test, so the
// failure staged here is not told as one of the suite's.
class OwnStartFailureList {
 public:
  OwnStartFailureList() {
    const char* old = std::getenv("BRINDLE_START_FAILURES");
    old_ = old != nullptr ? old : "";
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    windowsPath_ = std::string(temp) + "child-start-failures.log";
    DeleteFileA(windowsPath_.c_str());
    _putenv_s("BRINDLE_START_FAILURES", windowsPath_.c_str());
  }
  ~OwnStartFailureList() {
    _putenv_s("BRINDLE_START_FAILURES", old_.c_str());
    DeleteFileA(windowsPath_.c_str());
  }
  std::string Text() const { return ReadAll(windowsPath_); }

 private:
  std::string old_;
  std::string windowsPath_;
};

// Started twice, then given up: both starts are listed, the second as the
// one that failed twice, and the test sees why.
TEST(ChildStart, ChildThatNeverRanIsStartedAgainAndToldWithWineLines) {
  struct Case {
    const char* name;
    bool waitForExit;  // else waits for a line that never comes
  };
  for (const Case& c : {Case{"waiting for a line", false}, Case{"waiting for the exit", true}}) {
    SCOPED_TRACE(c.name);
    OwnStartFailureList failures;
    ChildProcess child;
    ASSERT_TRUE(child.Start(Bits::k64, "missing_import.exe", {}));
    DWORD code = 0;
    if (c.waitForExit) {
      EXPECT_TRUE(child.WaitForExit(30000, &code));
      EXPECT_NE(code, 0u);
    } else {
      EXPECT_FALSE(child.WaitForLine("ran=1", 30000));
    }
    const std::string told = child.Output();
    EXPECT_NE(told.find("ended before its first line"), std::string::npos) << told;
    EXPECT_NE(told.find("FAILED TO START TWICE"), std::string::npos) << told;
    // Wine's lines are collected only when the test run asks for them.
    if (std::getenv("BRINDLE_WINE_ERRORS") != nullptr)
      EXPECT_NE(told.find("import_dll Library vanishing.dll"), std::string::npos) << told;
    const std::string listed = failures.Text();
    EXPECT_NE(listed.find("missing_import.exe (64-bit) ended before its first line, exit code " +
                          std::to_string(0xC0000135u) + "; started again"),
              std::string::npos)
        << listed;
    EXPECT_NE(listed.find("; FAILED TO START TWICE"), std::string::npos) << listed;
    EXPECT_NE(listed.find("== a child of: "), std::string::npos) << listed;
  }
}

// A child that fails its first start and runs at its second is seen running;
// the failed start is still listed.
TEST(ChildStart, ChildThatRunsAtItsSecondStartIsUsed) {
  OwnStartFailureList failures;
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  const std::string counter = std::string(temp) + "child-start-counter.txt";
  DeleteFileA(counter.c_str());
  ChildProcess child;
  ASSERT_TRUE(child.Start(Bits::k64, "start_fixture.exe", {counter, "silent-first"}));
  EXPECT_TRUE(child.WaitForLine("ran", 30000)) << child.Output();
  const std::string listed = failures.Text();
  EXPECT_NE(listed.find("start_fixture.exe (64-bit) ended before its first line, exit code 7; started again"),
            std::string::npos)
      << listed;
  EXPECT_EQ(listed.find("TWICE"), std::string::npos) << listed;
  DeleteFileA(counter.c_str());
}

// A start that CreateProcess itself refuses (as it does when Wine loses the
// new process in its start-up) is tried once more, and both are listed.
TEST(ChildStart, ChildThatCannotBeCreatedIsTriedAgainAndListed) {
  OwnStartFailureList failures;
  ChildProcess child;
  EXPECT_FALSE(child.Start(Bits::k64, "no_such_program.exe", {}));
  const std::string told = child.Output();
  EXPECT_NE(told.find("no_such_program.exe (64-bit) could not be started again: error 2; FAILED TO START TWICE"),
            std::string::npos)
      << told;
  const std::string listed = failures.Text();
  EXPECT_NE(listed.find("no_such_program.exe (64-bit) could not be started: error 2; started again"),
            std::string::npos)
      << listed;
  EXPECT_NE(listed.find("could not be started again: error 2; FAILED TO START TWICE"), std::string::npos) << listed;
}

TEST(ChildStart, ChildThatPrintedIsNotToldAsNeverRan) {
  OwnStartFailureList failures;
  ChildProcess child;
  ASSERT_TRUE(child.Start(Bits::k64, "probe.exe", {}));
  ASSERT_TRUE(child.WaitForLine("ready", 30000)) << child.Output();
  child.WriteLine("crash");
  DWORD code = 0;
  ASSERT_TRUE(child.WaitForExit(30000, &code));
  EXPECT_EQ(code, 3u);
  EXPECT_EQ(child.Output().find("ended before its first line"), std::string::npos) << child.Output();
  EXPECT_EQ(failures.Text(), "");
}

}  // namespace
