// Send File (90) and Receive File (91) end to end: an application of either
// bitness calls the library, the 64-bit emulator host's SendReceiveFile
// copies the file between the PC folder of the test and the host's folder.
// Checked on both sides: the Java call with its six decoded arguments (the
// host's call log), and what the application got back (rc, its length and
// data unchanged, nothing written outside its buffers).
//
// The host's answers: 0 copied (3 for the application), 2 a name empty or
// the file to copy missing, 27 a time-out of 0.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tests/xproc/dispatcher_fixture.h"

namespace {

using Calls = std::vector<std::string>;

constexpr int kRequestBufferSize = 10240;  // the library's request buffer
constexpr int kRcTransferDone = 3;
const char kContent[] = "first line\r\nsecond line\r\n";
constexpr int kRcTimedOut = 27;

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// A Java string as the host's call log prints it: the UTF-16 characters of
// ANSI text (this process has the children's code page) in modified UTF-8,
// quotes and backslashes escaped, other bytes outside 0x20-0x7E as \xNN.
std::string LoggedString(const std::string& ansi) {
  std::wstring wide(ansi.size(), L'\0');
  const int n = ansi.empty() ? 0
                             : MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), &wide[0],
                                                   static_cast<int>(wide.size()));
  wide.resize(n > 0 ? static_cast<size_t>(n) : 0);
  std::string utf;
  for (wchar_t ch : wide) {
    const unsigned c = static_cast<unsigned>(ch);
    if (c != 0 && c < 0x80) {
      utf += static_cast<char>(c);
    } else if (c < 0x800) {
      utf += static_cast<char>(0xC0 | (c >> 6));
      utf += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      utf += static_cast<char>(0xE0 | (c >> 12));
      utf += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  std::string out = "\"";
  for (unsigned char c : utf) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out + "\"";
}

// What Java is to receive, the PC file name as the library passes it on.
struct JavaArgs {
  int timeout;
  std::string pcFile;
  std::string hostFile;
  std::string options;
  bool clear;
};

std::string JavaCallText(const JavaArgs& a, bool send) {
  return "SendReceiveFile(" + std::to_string(a.timeout) + ", " + LoggedString(a.pcFile) + ", " +
         LoggedString(a.hostFile) + ", " + LoggedString(a.options) + ", " + (send ? "true" : "false") + ", " +
         (a.clear ? "true" : "false") + ")";
}

// A folder of this test: "pc" and "my files" (a blank in the path, for the
// quoted names) for the PC side and "host" for the emulator host's files.
// Removed with everything in it on the way out.
class TransferFolders {
 public:
  TransferFolders() {
    static int serial = 0;
    char temp[MAX_PATH] = {};
    GetTempPathA(sizeof temp, temp);
    base_ = std::string(temp) + "brindle-ft-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(++serial) + "\\";
    CreateDirectoryA(base_.c_str(), nullptr);
    CreateDirectoryA(Pc().c_str(), nullptr);
    CreateDirectoryA(Spaced().c_str(), nullptr);
    CreateDirectoryA(Host().c_str(), nullptr);
  }
  ~TransferFolders() { RemoveTree(base_.substr(0, base_.size() - 1)); }
  TransferFolders(const TransferFolders&) = delete;
  TransferFolders& operator=(const TransferFolders&) = delete;

  std::string Pc() const { return base_ + "pc\\"; }
  std::string Spaced() const { return base_ + "my files\\"; }
  std::string Host() const { return base_ + "host"; }

  static bool Write(const std::string& path, const std::string& bytes) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
    CloseHandle(file);
    return ok;
  }
  // The file's bytes; nullopt when it cannot be read.
  static std::optional<std::string> Read(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string bytes(65536, '\0');
    DWORD got = 0;
    const bool ok = ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &got, nullptr);
    CloseHandle(file);
    if (!ok) return std::nullopt;
    bytes.resize(got);
    return bytes;
  }

 private:
  static void RemoveTree(const std::string& folder) {
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        const std::string path = folder + "\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
          RemoveTree(path);
        else
          DeleteFileA(path.c_str());
      } while (FindNextFileA(find, &found));
      FindClose(find);
    }
    RemoveDirectoryA(folder.c_str());
  }

  std::string base_;
};

class FileTransfer : public HostAndClientBase {
 protected:
  // A 64-bit emulator host with these sessions and its host folder, and an
  // application connected to `connectTo` (0: not connected).
  void Start(const std::string& sessions, char connectTo) {
    ASSERT_NO_FATAL_FAILURE(HostAndClientBase::Start({"--sessions", sessions}, {"EMUHOST_HOST_FOLDER=" + folders_.Host()}));
    if (connectTo != 0) {
      ASSERT_EQ(RcOf(Call(1, std::string(1, connectTo), 1)), 0);
    }
    for (const std::string& folder : {folders_.Pc(), folders_.Spaced()})
      ASSERT_TRUE(TransferFolders::Write(folder + "a.txt", kContent));
    JavaCalls(*host_);
  }

  HllCall Call(int fn, const std::optional<std::string>& data, int len, int size = -1) {
    return client_->Call(kEnhancedEntry, fn, data, len, 0, size);
  }
  // A transfer string with {P} standing for the PC folder, {S} for the one
  // with a blank in its name.
  std::string Text(const std::string& text) const {
    return Replace(Replace(text, "{P}", folders_.Pc()), "{S}", folders_.Spaced());
  }
  // A PC file name as Java receives it: the whole string is upper-cased.
  std::string PcName(const std::string& name) const { return Upper(Text(name)); }
  void SetParms(const std::string& parms) {
    ASSERT_EQ(RcOf(Call(9, parms, static_cast<int>(parms.size()))), 0) << parms;
  }
  // One transfer whose caller's buffer is the string itself: the caller's
  // length, data and neighbours must come back as they went.
  HllCall Transfer(int fn, const std::string& data, int len) {
    const HllCall call = Call(fn, data, len);
    EXPECT_TRUE(call.answered);
    EXPECT_EQ(LengthOf(call), len) << "the caller's length came back changed";
    EXPECT_EQ(call.data, data) << "the caller's data was written";
    EXPECT_TRUE(call.guardsOk);
    return call;
  }
  std::string LastTransfer(char letter) { return host_->Ask(std::string("info ") + letter)["transfer"]; }

  TransferFolders folders_;
};

TEST_P(FileTransfer, WhatJavaReceives) {
  ASSERT_NO_FATAL_FAILURE(Start("ABC", 'C'));
  // 'é' in the ANSI code page 1252, left alone by the upper-casing.
  ASSERT_EQ(GetACP(), 1252u) << "the expected characters assume code page 1252";
  ASSERT_TRUE(TransferFolders::Write(folders_.Pc() + "caf\xe9.txt", "caf\xe9\r\n"));
  struct Case {
    const char* name;
    int fn;
    std::string text;  // {P}: the PC folder
    std::string junk;  // bytes after the caller's length
    std::optional<int> wantRc;
    JavaArgs want;  // pcFile with {P}
  };
  const std::string w100 = std::string(100, 'w');
  const std::string W100 = Upper(w100);
  const Case kCases[] = {
      {"quoted name with a blank, prefix b:", 90, "\"{S}a.txt\" b: myfile text a ascii crlf", "", kRcTransferDone,
       {-1, "{S}A.TXT", "MYFILE TEXT A", "ASCII CRLF ", false}},
      {"receive it back", 91, "\"{S}back.txt\" b: myfile text a ascii crlf", "", kRcTransferDone,
       {-1, "{S}BACK.TXT", "MYFILE TEXT A", "ASCII CRLF ", false}},
      {"TIME(30) and CLEAR", 90, "{P}a.txt b: myfile text a time(30) clear ascii", "", kRcTransferDone,
       {30, "{P}A.TXT", "MYFILE TEXT A", " ASCII ", true}},
      {"TIME=30 and QUIET", 90, "{P}a.txt b: myfile text a time=30 quiet", "", kRcTransferDone,
       {30, "{P}A.TXT", "MYFILE TEXT A", " ", false}},
      {"TIME (30) between options", 90, "{P}a.txt b: myfile text a ascii time (30) crlf", "", kRcTransferDone,
       {30, "{P}A.TXT", "MYFILE TEXT A", "ASCII  CRLF ", false}},
      {"NOCLEAR is not CLEAR", 90, "{P}a.txt b: myfile text a noclear ascii", "", kRcTransferDone,
       {-1, "{P}A.TXT", "MYFILE TEXT A", " ASCII ", false}},
      {"TIME(0): the host answers 27, passed on", 90, "{P}a.txt b: myfile text a time(0)", "", kRcTimedOut,
       {0, "{P}A.TXT", "MYFILE TEXT A", "", false}},
      {"TIMEOUT(5) as an option holds a TIME", 90, "{P}a.txt b: myfile text a timeout(5) ascii", "", kRcTimedOut,
       {0, "{P}A.TXT", "MYFILE TEXT A", "ASCII ", false}},
      {"only the caller's length counts", 90, "{P}a.txt b: myfile text a ascii", " crlf", kRcTransferDone,
       {-1, "{P}A.TXT", "MYFILE TEXT A", "ASCII ", false}},
      {"an ANSI PC file name", 90, "{P}caf\xe9.txt b: cafe text a", "", kRcTransferDone,
       {-1, "{P}CAF\xe9.TXT", "CAFE TEXT A", "", false}},
      {"a leading blank: an empty PC file name", 90, " a.txt myfile text", "", 2,
       {-1, "", "A.TXT MYFILE TEXT", "", false}},
      {"a host file name of 255", 90,
       "{P}a.txt b: " + w100 + " " + w100 + " " + std::string(53, 'c'), "", std::nullopt,
       {-1, "{P}A.TXT", W100 + " " + W100 + " " + std::string(53, 'C'), "", false}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string text = Text(c.text);
    const HllCall call = Transfer(c.fn, text + c.junk, static_cast<int>(text.size()));
    if (c.wantRc) {
      EXPECT_EQ(RcOf(call), *c.wantRc);
    }
    JavaArgs want = c.want;
    want.pcFile = PcName(want.pcFile);
    EXPECT_EQ(Java(), Calls{JavaCallText(want, c.fn == 90)});
  }
  ExpectCleanJni(Host());
}

TEST_P(FileTransfer, MalformedRequestsNeverReachJava) {
  ASSERT_NO_FATAL_FAILURE(Start("ABC", 'C'));
  struct Case {
    const char* name;
    std::string text;
    std::optional<int> length;  // none: the text's own
    bool nullData;
    bool connected;  // to C
    int wantRc;
  };
  const std::string w = std::string(256, 'w');
  const Case kCases[] = {
      {"no closing quote", "\"{P}a.txt b: myfile text a", {}, false, true, 2},
      {"no closing quote, not connected: no session either", "\"{P}a.txt b: myfile text a", {}, false, false, 1},
      {"a PC file name alone", "{P}a.txt", {}, false, true, 2},
      {"a prefix and only blanks", "{P}a.txt b:   ", {}, false, true, 2},
      {"a prefix and only blanks, not connected: the prefix names B", "{P}a.txt b:   ", {}, false, false, 2},
      {"prefix 1:", "{P}a.txt 1: myfile text a", {}, false, true, 1},
      {"prefix of a session not established", "{P}a.txt d: myfile text a", {}, false, true, 1},
      {"two host words", "{P}a.txt b: myfile text", {}, false, true, 2},
      {"a host word of 256", "{P}a.txt b: " + w + " text a", {}, false, true, 2},
      {"host words of 256 together", "{P}a.txt b: " + std::string(100, 'w') + " " + std::string(100, 'w') + " " +
                                         std::string(54, 'c'),
       {}, false, true, 2},
      {"a PC file name of 256", w + " b: myfile text a", {}, false, true, 2},
      {"a rest of 512", "{P}a.txt b: myfile text a " + std::string(497, 'o'), {}, false, true, 2},
      {"a negative length", "{P}a.txt b: myfile text a", -1, false, true, 2},
      {"a null data pointer", "", 20, true, true, 2},
  };
  bool connected = true;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.connected != connected) {
      ASSERT_EQ(RcOf(c.connected ? Call(1, std::string("C"), 1) : Call(2, std::string("C"), 1)), 0);
      connected = c.connected;
    }
    const std::string text = Text(c.text);
    const int length = c.length ? *c.length : static_cast<int>(text.size());
    const HllCall call = c.nullData ? Call(90, std::nullopt, length) : Transfer(90, text, length);
    EXPECT_EQ(RcOf(call), c.wantRc);
    EXPECT_EQ(LengthOf(call), length);
    EXPECT_EQ(Java(), Calls{}) << "a malformed request reached the Java side";
  }
  // One buffer past what a request holds.
  const std::string head = Text("{P}a.txt b: myfile text a");
  const int length = kRequestBufferSize + 1;
  const HllCall call = ParseHllCall(client_->Ask("fill 113 90 " + std::to_string(length) + " 0 " + HexOf(head) +
                                                 " 20 " + std::to_string(length - head.size()) + " -"));
  EXPECT_EQ(RcOf(call), 2) << "a length past one request";
  EXPECT_EQ(LengthOf(call), length);
  EXPECT_EQ(Java(), Calls{});
}

TEST_P(FileTransfer, TheSessionItGoesTo) {
  struct Case {
    const char* name;
    std::string sessions;  // of the emulator host
    char connectTo;
    std::string text;
    int wantRc;
    char wantAt;  // the session whose Java object gets the call; 0: none
  };
  const Case kCases[] = {
      {"no prefix: session A, not the connected C", "ABC", 'C', "{P}a.txt myfile text a", kRcTransferDone, 'A'},
      {"no prefix, not connected: session A", "ABC", 0, "{P}a.txt myfile text a", kRcTransferDone, 'A'},
      {"the prefix names C", "ABC", 'A', "{P}a.txt c: myfile text a", kRcTransferDone, 'C'},
      {"no prefix, session A not established, connected", "BC", 'C', "{P}a.txt myfile text a", 2, 0},
      {"no prefix, session A not established, not connected", "BC", 0, "{P}a.txt myfile text a", 1, 0},
      {"lower-case prefix", "BC", 0, "{P}a.txt  b:  myfile text a", kRcTransferDone, 'B'},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Start(c.sessions, c.connectTo));
    const std::string text = Text(c.text);
    const HllCall call = Transfer(90, text, static_cast<int>(text.size()));
    EXPECT_EQ(RcOf(call), c.wantRc);
    EXPECT_EQ(Java().size(), c.wantAt != 0 ? 1u : 0u);
    for (char letter : c.sessions) {
      const bool there = !LastTransfer(letter).empty();
      EXPECT_EQ(there, letter == c.wantAt) << "session " << letter;
    }
  }
}

TEST_P(FileTransfer, ProgressReachesJavaOnlyAfterTheVersionWasAsked) {
  ASSERT_NO_FATAL_FAILURE(Start("A", 0));
  const std::string text = Text("{P}a.txt myfile text a progress quiet ascii");
  const JavaArgs stripped{-1, PcName("{P}a.txt"), "MYFILE TEXT A", "  ASCII ", false};
  EXPECT_EQ(RcOf(Transfer(90, text, static_cast<int>(text.size()))), kRcTransferDone);
  EXPECT_EQ(Java(), Calls{JavaCallText(stripped, true)});

  ASSERT_EQ(host_->Ask("version")["version"].size(), 11u);
  JavaCalls(*host_);
  const JavaArgs passed{-1, PcName("{P}a.txt"), "MYFILE TEXT A", "PROGRESS  ASCII ", false};
  EXPECT_EQ(RcOf(Transfer(90, text, static_cast<int>(text.size()))), kRcTransferDone);
  EXPECT_EQ(Java(), Calls{JavaCallText(passed, true)});
}

TEST_P(FileTransfer, TheTimeoutSessionParameterWithoutATimeClause) {
  ASSERT_NO_FATAL_FAILURE(Start("A", 0));
  struct Case {
    const char* name;
    std::string parms;
    std::string options;
    int wantTimeout;
  };
  const Case kCases[] = {
      {"no TIMEOUT set", "", "", -1},
      {"TIMEOUT=5", "TIMEOUT=5", "", 150},
      {"TIMEOUT=J", "TIMEOUT=J", "", 300},
      {"a TIME clause wins", "TIMEOUT=5", " time(30)", 30},
      {"TIMEOUT=0: none", "TIMEOUT=0", "", -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    if (!c.parms.empty()) SetParms(c.parms);
    JavaCalls(*host_);
    const std::string text = Text("{P}a.txt myfile text a" + c.options);
    EXPECT_EQ(RcOf(Transfer(90, text, static_cast<int>(text.size()))), kRcTransferDone);
    EXPECT_EQ(Java(), Calls{JavaCallText({c.wantTimeout, PcName("{P}a.txt"), "MYFILE TEXT A", "", false}, true)});
  }
}

TEST_P(FileTransfer, StreotEndsTheStringAtTheEndCharacter) {
  // Connected: a malformed string of a caller without a session answers 1.
  ASSERT_NO_FATAL_FAILURE(Start("A", 'A'));
  SetParms("STREOT,EOT=#");
  JavaCalls(*host_);
  const std::string text = Text("{P}a.txt myfile text a ascii");
  const Calls want{JavaCallText({-1, PcName("{P}a.txt"), "MYFILE TEXT A", "ASCII ", false}, true)};
  struct Case {
    const char* name;
    int length;
  };
  // The caller's length is not a byte count here and comes back as it was.
  const Case kCases[] = {{"length 0", 0}, {"a negative length", -1}, {"a length past one request", 99999}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RcOf(Transfer(90, text + "#crlf", c.length)), kRcTransferDone);
    EXPECT_EQ(Java(), want);
  }
  {
    SCOPED_TRACE("no end character within what a request holds");
    const HllCall call = ParseHllCall(client_->Ask("fill 113 90 5 0 " + HexOf(text) + " 20 " +
                                                   std::to_string(kRequestBufferSize + 2048) + " -"));
    EXPECT_EQ(RcOf(call), 2);
    EXPECT_EQ(LengthOf(call), 5);
    EXPECT_TRUE(call.guardsOk);
    EXPECT_EQ(Java(), Calls{});
  }
  {
    SCOPED_TRACE("the NUL end character");
    SetParms("EOT=");
    JavaCalls(*host_);
    EXPECT_EQ(RcOf(Transfer(90, text + std::string(1, '\0') + "crlf", 3)), kRcTransferDone);
    EXPECT_EQ(Java(), want);
  }
}

TEST_P(FileTransfer, TimeAtTheVeryEndOfTheOptions) {
  ASSERT_NO_FATAL_FAILURE(Start("A", 0));
  struct Case {
    const char* name;
    std::string tail;  // after the NUL that ends the string, inside the caller's length
  };
  const Case kCases[] = {{"TIME", "time"}, {"TIME=", "time="}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The NUL ends the text before the blank the library adds: the options
    // end right after TIME, and the bytes after the NUL are no value.
    const std::string text = Text("{P}a.txt myfile text a quiet " + c.tail) + std::string(1, '\0') + "42";
    EXPECT_EQ(RcOf(Transfer(90, text, static_cast<int>(text.size()))), kRcTransferDone);
    EXPECT_EQ(Java(), Calls{JavaCallText({-1, PcName("{P}a.txt"), "MYFILE TEXT A", " ", false}, true)});
  }
}

TEST_P(FileTransfer, TheFileTravelsBothWaysAndJavaFailuresAreAnswered) {
  ASSERT_NO_FATAL_FAILURE(Start("A", 0));
  const std::string send = Text("\"{S}a.txt\" myfile text a");
  EXPECT_EQ(RcOf(Transfer(90, send, static_cast<int>(send.size()))), kRcTransferDone);
  EXPECT_EQ(TransferFolders::Read(folders_.Host() + "\\MYFILE.TEXT.A"), std::string(kContent));
  const std::string receive = Text("\"{S}back.txt\" myfile text a");
  EXPECT_EQ(RcOf(Transfer(91, receive, static_cast<int>(receive.size()))), kRcTransferDone);
  EXPECT_EQ(TransferFolders::Read(folders_.Spaced() + "back.txt"), std::string(kContent));

  const std::string missing = Text("{P}none.txt myfile text b");
  EXPECT_EQ(RcOf(Transfer(91, missing, static_cast<int>(missing.size()))), 2) << "the host's own answer";

  ASSERT_EQ(host_->Ask("throw SendReceiveFile")["throw"], "SendReceiveFile:on");
  JavaCalls(*host_);
  EXPECT_EQ(RcOf(Transfer(90, send, static_cast<int>(send.size()))), 9) << "a Java exception";
  EXPECT_EQ(Java().size(), 1u);
  ExpectCleanJni(Host());
}

INSTANTIATE_TEST_SUITE_P(Clients, FileTransfer, ::testing::Values(Bits::k64, Bits::k32), ClientName);

}  // namespace
