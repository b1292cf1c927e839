// The utility interface's trace file: when it is written, the exact bytes of
// its records, and the records that are dropped without harm.
#include <windows.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shared/object_names.h"
#include "shared/os_layer.h"
#include "tests/support/utl_trace_folder.h"
#include "utlapi/utl_client.h"
#include "utlapi/utl_parameters.h"
#include "utlapi/utl_session.h"
#include "utlapi/utl_trace.h"

namespace {

// The file is read in binary mode so each CR LF reaches the checks as written. A path that cannot
// be opened gives an empty string, which Records then reads as one empty record.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Any attributes at all count, so a directory at the path counts as existing too.
bool Exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

// Puts a backslash before each regex special character (the replacement's $& is the matched
// character). This lets a body such as "Buffer=xyz|ab||||" match literally instead of as
// alternatives.
std::string RegexEscape(const std::string& text) {
  static const std::regex kSpecial(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, kSpecial, R"(\$&)");
}

// Always eight uppercase digits after 0x, the form the header shows ids in: 0x1A4 gives
// "0x000001A4".
std::string Hex8(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08lX", value);
  return text;
}

// The header of a record written by that thread of this process (0: any
// thread), as a pattern with three groups: hour, month, day.
std::string HeaderPattern(DWORD threadId = GetCurrentThreadId()) {
  // A thread id of 0 matches any eight hex digits, for records written by other threads.
  const std::string thread = threadId == 0 ? std::string("0x[0-9A-F]{8}") : Hex8(threadId);
  // Hour, month and day are unpadded, minutes and seconds may be one digit, and the year is 20xx.
  // These are groups 1 to 3, so a caller that adds groups after the pattern numbers them from 4.
  return "UTLAPI Trace - PID/TID:" + Hex8(GetCurrentProcessId()) + "/" + thread +
         R"( - ([0-9]|1[0-9]|2[0-3]):[0-5]?[0-9]:[0-5]?[0-9]::20[0-9]{2}/([1-9]|1[0-2])/([1-9]|[12][0-9]|3[01])\r\n)";
}

// Only a blank line followed by this text starts a new record, so a "\r\n\r\n" inside a body does
// not split it.
constexpr char kHeaderStart[] = "UTLAPI Trace - ";

// The records of a file that holds `before` first: each record starts with
// its header, and every record but the first after what the file held comes
// after "\r\n\r\n" (which ends the line before and leaves one empty line).
// Empty when the file does not begin so.
std::vector<std::string> Records(const std::string& file, const std::string& before = "") {
  // Example: before "old\r\n" gives the lead "old\r\n\r\n\r\n". An empty `before` adds nothing, so
  // the first record must start at offset 0.
  const std::string lead = before + (before.empty() ? "" : "\r\n\r\n");
  if (file.compare(0, lead.size(), lead) != 0) return {};
  std::vector<std::string> records;
  const std::string separator = std::string("\r\n\r\n") + kHeaderStart;
  size_t start = lead.size();
  // start moves just past the four line-end bytes, so the next record begins with its own header.
  for (size_t next; (next = file.find(separator, start)) != std::string::npos; start = next + 4)
    records.push_back(file.substr(start, next - start));
  // The last record runs to the end of the file. A stray trailing line end therefore stays in it
  // and fails the whole-record match.
  records.push_back(file.substr(start));
  return records;
}

// Each LF is shown as \n plus a real line break, so failure messages keep one record line per
// output line.
std::string Printable(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n\n") : std::string(1, c);
  return out;
}

// The records of every case are read back from the case's own folder.
class UTLTraceFile : public UTLTraceFolderTest {
 protected:
  static std::string File() { return ReadAll(kUTLTraceFileName); }
  // Each record must match a header from the calling thread followed by exactly its body, with
  // nothing before or after.
  static void ExpectFile(const std::vector<std::string>& bodies, const std::string& before = "") {
    const std::string file = File();
    const std::vector<std::string> records = Records(file, before);
    ASSERT_EQ(records.size(), bodies.size()) << Printable(file);
    for (size_t i = 0; i < bodies.size(); ++i)
      EXPECT_TRUE(std::regex_match(records[i], std::regex(HeaderPattern() + RegexEscape(bodies[i]))))
          << "record " << i << ":\n" << Printable(records[i]);
    // Catches a line end that was translated once more on its way to the file.
    EXPECT_EQ(file.find("\r\r"), std::string::npos) << "a line ends in CR CR LF";
  }
};

TEST_F(UTLTraceFile, IsWrittenOnlyWhileUtlDebugBeginsWithY) {
  struct Case {
    const char* name;
    const char* value;  // null: not set
    bool wantWritten;
  };
  // Only the first character decides, in either case; a leading blank or a digit turns the trace
  // off.
  const Case kCases[] = {
      {"yes", "yes", true},        {"YES", "YES", true},     {"Y", "Y", true},
      {"y and more", "yonder", true}, {"no", "no", false},   {"empty", "", false},
      {"not set", nullptr, false}, {"a blank first", " yes", false}, {"1", "1", false},
      // Longer than the first buffer the value is read into.
      {"a long yes", "yes, and a value longer than sixty-four characters, to be read whole", true},
      {"a long no", "no, and a value longer than sixty-four characters, to be read whole", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Deleting first means Exists reflects only this case's writes.
    DeleteFileA(kUTLTraceFileName);
    Debug(c.value);
    EXPECT_EQ(UTLTracing(), c.wantWritten);
    UTLTrace({"UTLProbe Enter"});
    // The same results are expected whether tracing is on or off.
    EXPECT_EQ(UTLRegisterClient(0x77, 0), 1) << "the trace changes no result";
    EXPECT_EQ(UTLUnregisterClient(0x77), 1);
    EXPECT_EQ(Exists(kUTLTraceFileName), c.wantWritten);
  }
}

// UTL_DEBUG is consulted for each record: "second", written while it reads "no", is the only one
// missing.
TEST_F(UTLTraceFile, AChangeOfUtlDebugCountsFromTheNextRecord) {
  UTLTrace({"first"});
  Debug("no");
  UTLTrace({"second"});
  Debug("y");
  UTLTrace({"third"});
  ExpectFile({"first", "third"});
}

TEST_F(UTLTraceFile, TheExportsWriteTheirEnterAndExitRecords) {
  const UTLHandle handle = static_cast<UTLHandle>(sizeof(UTLHandle) == 8 ? 0xABCD00005A5A0002ull : 0x5A5A0002u);
  char escape[] = "#";
  // Each call is chosen for a different answer (1, -9, 1, -2, 2, -1, -1, 1, 0), so every Exit
  // record can be told apart in the expected list.
  ASSERT_EQ(UTLRegisterClient(handle, 0), 1);
  ASSERT_EQ(UTLRegisterClient(handle, 0), -9);
  ASSERT_EQ(UTLGetParameter(handle, 3), 1);
  ASSERT_EQ(UTLSetParameter(handle, 13, 1, escape), -2);
  ASSERT_EQ(UTLSetParameter(handle, 9, 1, nullptr), 2);
  char noSession[] = "";
  ASSERT_EQ(UTLConnectSession(handle, noSession), -1);
  ASSERT_EQ(UTLDisconnectSession(handle), -1);
  ASSERT_EQ(UTLUnregisterClient(handle), 1);
  ASSERT_EQ(UTLUnregisterClient(handle), 0);
  // Only the low 32 bits of a handle are shown; a null text is left out.
  ExpectFile({
      "UTLRegisterClient Enter\r\nHWND=0x5A5A0002",
      "UTLRegisterClient Exit\r\nRet Code=1",
      "UTLRegisterClient Enter\r\nHWND=0x5A5A0002",
      "UTLRegisterClient Exit\r\nRet Code=-9",
      "UTLGetParameter Enter\r\nHWND=0x5A5A0002\r\nParamIndex=3",
      "UTLGetParameter Exit\r\nRet Code=1",
      "UTLSetParameter Enter\r\nHWND=0x5A5A0002\r\nIndex=13\r\nSetting=1\r\nEsc=#",
      "UTLSetParameter Exit\r\nRet Code=-2",
      "UTLSetParameter Enter\r\nHWND=0x5A5A0002\r\nIndex=9\r\nSetting=1\r\nEsc=",
      "UTLSetParameter Exit\r\nRet Code=2",
      "UTLConnectSession Enter\r\nHWND=0x5A5A0002\r\nSession=",
      "UTLConnectSession Exit\r\nRet Code=-1",
      "UTLDisconnectSession Enter\r\nHWND=0x5A5A0002",
      "UTLDisconnectSession Exit\r\nRet Code=-1",
      "UTLUnregisterClient Enter\r\nHWND=0x5A5A0002",
      "UTLUnregisterClient Exit\r\nRet Code=1",
      "UTLUnregisterClient Enter\r\nHWND=0x5A5A0002",
      "UTLUnregisterClient Exit\r\nRet Code=0",
  });
}

TEST_F(UTLTraceFile, PiecesAreWrittenBackToBackAsTheyAre) {
  struct {
    char text[3] = {'x', 'y', 'z'};  // a caller's buffer with no NUL of its own
    char after[8] = "OUTSIDE";
  } buffer;
  // With length 5 only "ab" shows in the expected record: the text stops at the NUL inside it.
  const char withNul[] = "ab\0cd";
  // Numbers are signed decimal without padding, from INT_MIN to INT_MAX.
  UTLTrace({"Numbers=", UTLTraceNumber(0), ",", UTLTraceNumber(-1), ",", UTLTraceNumber(INT_MIN), ",",
            UTLTraceNumber(INT_MAX)});
  UTLTrace({"Handles=", UTLTraceHandle(0), ",", UTLTraceHandle(0xFFFFFFFFu), ",", UTLTraceHandle(0x00ABCDEF)});
  // The length bounds the three bytes with no NUL, so "OUTSIDE" never appears. Length 0, a null
  // text and a null piece each add nothing.
  UTLTrace({"Buffer=", UTLTraceText(buffer.text, sizeof(buffer.text)), "|", UTLTraceText(withNul, 5), "|",
            UTLTraceText(buffer.text, 0), "|", UTLTraceText(nullptr, 4), "|", nullptr, "|"});
  UTLTrace({"Lines\r\nkeep\r\n", "their CR LF"});
  // A record with no pieces still gets its header, and so shows as an empty body.
  UTLTrace({});
  ExpectFile({
      "Numbers=0,-1,-2147483648,2147483647",
      "Handles=0x00000000,0xFFFFFFFF,0x00ABCDEF",
      "Buffer=xyz|ab||||",
      "Lines\r\nkeep\r\ntheir CR LF",
      "",
  });
}

TEST_F(UTLTraceFile, TheBlankLineComesOnlyAfterWhatTheFileHolds) {
  struct Case {
    const char* name;
    const char* before;  // null: no file
  };
  // Text that looks like a header but has no blank line before it stays part of what the file
  // held.
  const Case kCases[] = {
      {"no file", nullptr},
      {"an empty file", ""},
      {"a file of another run", "UTLAPI Trace - earlier"},
      {"a file that ends in a line end", "old\r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DeleteFileA(kUTLTraceFileName);
    if (c.before != nullptr) {
      // Written in binary so the file holds exactly these bytes.
      std::ofstream out(kUTLTraceFileName, std::ios::binary);
      out << c.before;
    }
    UTLTrace({"one"});
    UTLTrace({"two"});
    // For both "no file" and "an empty file" the lead is empty, so no blank line goes before the
    // first record.
    ExpectFile({"one", "two"}, c.before == nullptr ? "" : c.before);
  }
}

TEST_F(UTLTraceFile, ARecordThatCannotBeWrittenIsDropped) {
  FailNextHLLMutexLocks(1);
  // No file appears after this call, so no bytes were written for the dropped record.
  UTLTrace({"no mutex"});
  EXPECT_FALSE(Exists(kUTLTraceFileName)) << "written without the mutex";

  // The owner of the mutex ends holding it: the next writer takes it over.
  std::thread([] {
    // The thread takes the trace's named mutex and ends without releasing it, leaving it
    // abandoned. The next wait on it then reports WAIT_ABANDONED, and the record after must still
    // be written.
    HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, kUTLLogFileMutexName);
    ASSERT_NE(mutex, nullptr);
    ASSERT_EQ(WaitForSingleObject(mutex, 5000), WAIT_OBJECT_0);
  }).join();
  UTLTrace({"after an abandoned mutex"});
  ExpectFile({"after an abandoned mutex"});

  // A file that cannot be opened: nothing written, no result changed.
  DeleteFileA(kUTLTraceFileName);
  // A directory at the trace's name makes opening it as a file fail.
  ASSERT_TRUE(CreateDirectoryA(kUTLTraceFileName, nullptr));
  UTLTrace({"no file"});
  // The exports answer 1, 64 and 1 here, as in the other tests, so the failed write changes no
  // result.
  EXPECT_EQ(UTLRegisterClient(0x78, 0), 1);
  EXPECT_EQ(UTLGetParameter(0x78, 12), 64);
  EXPECT_EQ(UTLUnregisterClient(0x78), 1);
}

TEST_F(UTLTraceFile, RecordsOfThreadsWritingAtOnceStayWhole) {
  // 6 threads of 40 records each, so the file must hold exactly 240 whole records.
  constexpr int kThreads = 6;
  constexpr int kRecords = 40;
  std::vector<std::thread> threads;
  std::vector<DWORD> ids(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &ids] {
      ids[t] = GetCurrentThreadId();
      const std::string tag = "T" + std::to_string(t);
      // Each record spans three lines, so bytes from two writers mixing would break the count or
      // the pattern.
      for (int i = 0; i < kRecords; ++i) UTLTrace({tag.c_str(), " Enter\r\nN=", UTLTraceNumber(i), "\r\nEnd"});
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::string file = File();
  const std::vector<std::string> records = Records(file);
  ASSERT_EQ(records.size(), static_cast<size_t>(kThreads * kRecords));
  std::vector<int> next(kThreads, 0);
  for (const std::string& record : records) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(record, match, std::regex(HeaderPattern(0) + R"(T([0-9]) Enter\r\nN=([0-9]+)\r\nEnd)")))
        << Printable(record);
    // Group 4 is the thread's tag and group 5 its counter, after the header's three groups.
    const int t = std::stoi(match[4]);
    // The header's thread id must be that of the thread whose tag is in the body.
    EXPECT_NE(record.find(Hex8(ids[t])), std::string::npos) << "a record of another thread's header";
    // Threads may interleave, but each thread's own records must appear 0, 1, ..., 39.
    EXPECT_EQ(std::stoi(match[5]), next[t]++) << "thread " << t << "'s records out of order";
  }
}

}  // namespace
