// The utility interface's operations on sessions as a whole, called by
// ordinal from applications of both builds (hll_client.exe): the configured
// sessions of the registry key (written with reg.exe), the lists, counts and
// status of the sessions the emulator host knows, a client's workstation
// profile, and starting, stopping, connecting and disconnecting sessions
// through session control, with and without its server.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/xproc/configured_sessions.h"
#include "tests/xproc/dispatcher_fixture.h"
#include "tests/xproc/emu_host.h"
#include "tests/xproc/hll_client.h"
#include "tests/xproc/registry_watch.h"
#include "tests/xproc/utl_calls.h"

namespace {

// A text argument of the utl command.
std::string T(const std::string& text) { return TextArg(text); }
// Given in place of a text or buffer argument, the dash stands for a null one: each case below
// that passes it expects -2.
const std::string kNull = "-";

// The session-control methods the host's Java side was called with since
// the last look, object ids left out.
std::vector<std::string> EnablerCalls(EmuHost& host) {
  // Only values that begin with one of these session-control method names and an opening
  // parenthesis are kept; every other call the host logs is dropped.
  static const std::regex kEnabler("^(startSession|stopSession|connectSession|disconnectSession|querySessionList|"
                                   "queryEmulatorStatus|queryProfile)\\(");
  // Object ids differ from run to run, so "startSession(Object@123, ..." becomes
  // "startSession(Object, ..." and the expected lines can be written without them.
  static const std::regex kObjectId("Object@[0-9]+");
  std::vector<std::string> calls;
  for (const auto& [key, value] : host.AskLines("calls"))
    if (key == "call" && std::regex_search(value, kEnabler)) calls.push_back(std::regex_replace(value, kObjectId, "Object"));
  return calls;
}

// A Java string argument as the host's call log shows it.
std::string JavaText(const std::string& text) {
  // Quotes and backslashes get a backslash before them, so C:\p\alpha.ws becomes "C:\\p\\alpha.ws"
  // with its quotes, as the call log prints it.
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string Joined(const std::vector<std::string>& lines) {
  // Every line ends in a newline, so an empty list joins to "" and the comparisons against ""
  // below hold.
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

class UtlSessions : public ::testing::TestWithParam<Bits> {
 protected:
  void SetUp() override {
    // Clients of these tests load the library themselves, so a process outside the test that
    // already holds it would change what the load count and the registry reads show.
    ASSERT_TRUE(watch_.Ok());
    ASSERT_EQ(watch_.LoadCount(), 0u) << "another process has the library loaded; these tests need the system alone";
  }
  // A client of the build under test, started after the registry is written.
  HllClient& Client(const std::vector<std::string>& env = {}) {
    // emplace ends the use of any client made before; Client must run before Utl, which
    // dereferences client_ without a check.
    client_.emplace(GetParam(), env);
    EXPECT_TRUE(client_->Ready()) << client_->Output();
    return *client_;
  }
  UtlAnswer Utl(int ordinal, const std::string& args) { return AskUtl(*client_, ordinal, args); }
  // UTLGetSessions into a buffer of `size` bytes of which `length` are given.
  UtlAnswer Sessions(int state, int length = 300, int size = 300) {
    // The client is asked with handle 7, then the buffer size, then the length given to the call,
    // then the state; bytes from length up to size are never offered to the call.
    return Utl(kGetSessions, "7 " + std::to_string(size) + " " + std::to_string(length) + " " + std::to_string(state));
  }
  int Status(const std::string& session, int selector) {
    return Utl(kGetSessionStatus, "7 " + session + " " + std::to_string(selector)).result;
  }
  int Start(const std::string& session, const std::string& show) {
    return Utl(kStartSession, "7 " + session + " " + show).result;
  }
  // A registered client bound to the session (its connect's own answer
  // does not matter here: the name is kept either way).
  void Bind(const std::string& handle, const std::string& session) {
    ASSERT_EQ(Utl(kRegister, handle + " 0").result, 1);
    // An empty session skips the connect, so the client stays registered with no session letter,
    // which later cases answer with -2 or -104.
    if (!session.empty()) Utl(kConnectSession, handle + " " + T(session));
  }

  RegistryWatch watch_;
  ConfiguredSessionsKey key_;
  std::optional<HllClient> client_;
};

// A buffer after a list: the text, zeros up to the length given, the
// caller's 0xCC beyond it.
void ExpectListBuffer(const UtlAnswer& answer, const std::string& text, size_t length) {
  const std::string buffer = answer.Buffer();
  // Checked first so the substr calls below never start past the buffer's end.
  ASSERT_GE(buffer.size(), length);
  EXPECT_EQ(answer.Text(), text);
  // For length 8 and "A p1, " (6 characters) bytes 6 and 7 must be zero, and bytes 8 to 63 keep
  // 0xCC.
  EXPECT_EQ(buffer.substr(text.size(), length - text.size()), std::string(length - text.size(), '\0'));
  EXPECT_EQ(buffer.substr(length), std::string(buffer.size() - length, '\xCC'));
  EXPECT_TRUE(answer.GuardsOk());
}

TEST_P(UtlSessions, ListsAndCountsTheConfiguredSessions) {
  ASSERT_TRUE(key_.Add("A", "p1"));
  ASSERT_TRUE(key_.Add("B", "p2"));
  Client();
  struct Case {
    const char* name;
    int state;
    int length;
    std::string wantText;
    int want;
  };
  // The answer is the written text's length less one: "A p1, B p2," has 11 characters and answers
  // 10, "A p1, " answers 5, "A " answers 1, and an empty text answers -1.
  const Case kCases[] = {
      {"the list keeps its last comma and does not count it", 1, 64, "A p1, B p2,", 10},
      {"an item that does not fit is cut, then one character goes", 1, 8, "A p1, ", 5},
      {"cut inside the first item", 1, 4, "A ", 1},
      {"the smallest buffer holds nothing", 1, 2, "", -1},
      {"the count", 4, 64, "", 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const UtlAnswer answer = Sessions(c.state, c.length, 64);
    EXPECT_EQ(answer.result, c.want);
    ExpectListBuffer(answer, c.wantText, c.length);
  }
  // The dash takes the place of the buffer size, so no buffer is made and 64 is the length given.
  EXPECT_EQ(Utl(kGetSessions, "7 - 64 1").result, -2) << "null buffer";
  // Unlike length 2, which writes zeros and answers -1, length 1 is refused before anything is
  // written.
  const UtlAnswer tooShort = Sessions(1, 1, 64);
  EXPECT_EQ(tooShort.result, -2) << "length 1";
  EXPECT_EQ(tooShort.Buffer(), std::string(64, '\xCC')) << "nothing written";
}

// Hex digits of a text, as reg.exe takes REG_BINARY data.
std::string HexDigits(const std::string& text) {
  // Each byte becomes two lower-case hex digits, high one first: "C:" becomes "433a".
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : text) hex += {kDigits[c >> 4], kDigits[c & 15]};
  return hex;
}

// A registry value of the key, and the profile it names (none: the letter
// is not configured).
struct ConfiguredValue {
  const char* name;
  std::string data;  // as reg.exe takes it
  const char* type;
  // The view the value is written to; K goes only to the 32-bit view and is expected unconfigured
  // for both builds.
  RegistryView view;
  std::optional<std::string> profile;
};

// Values of every type are taken as text up to their first NUL or their
// end; a text of 1 to 255 characters configures its letter. Only one-letter
// names count, and both builds read the registry's 64-bit view.
std::vector<ConfiguredValue> ValuesOfEveryType() {
  // 255 is the longest text that configures: F and O with 255 characters are listed, G and P with
  // 256 are not.
  const std::string f255(255, 'f');
  const std::string o255(255, 'o');
  const std::nullopt_t none = std::nullopt;
  // A REG_DWORD is read as its four bytes in memory order: 0x00636261 is 61 62 63 00, "abc" up to
  // its NUL; M's 0 has a NUL first, so its text is empty.
  return {
      {"A", "C:\\p\\alpha.ws", "REG_SZ", RegistryView::k64, "C:\\p\\alpha.ws"},
      {"B", "C:\\p\\bravo.ws", "REG_EXPAND_SZ", RegistryView::k64, "C:\\p\\bravo.ws"},
      {"C", "0x00636261", "REG_DWORD", RegistryView::k64, "abc"},
      {"D", HexDigits("C:\\d.ws"), "REG_BINARY", RegistryView::k64, "C:\\d.ws"},
      {"E", "", "REG_SZ", RegistryView::k64, none},
      {"F", f255, "REG_SZ", RegistryView::k64, f255},
      {"G", std::string(256, 'g'), "REG_SZ", RegistryView::k64, none},
      {"H", std::string(400, 'h'), "REG_SZ", RegistryView::k64, none},
      {"I", "C:\\i.ws\\0C:\\j.ws", "REG_MULTI_SZ", RegistryView::k64, "C:\\i.ws"},
      {"J", "", "REG_BINARY", RegistryView::k64, none},
      {"L", "00" + HexDigits("C:\\l.ws"), "REG_BINARY", RegistryView::k64, none},
      {"M", "0", "REG_DWORD", RegistryView::k64, none},
      // Data without a NUL ends at its size.
      {"N", "0x64636261", "REG_DWORD", RegistryView::k64, "abcd"},
      {"O", HexDigits(o255), "REG_BINARY", RegistryView::k64, o255},
      {"P", HexDigits(std::string(256, 'p')), "REG_BINARY", RegistryView::k64, none},
      // Only the first string counts, however long the data is.
      {"Q", "C:\\q.ws\\0" + std::string(400, 'q'), "REG_MULTI_SZ", RegistryView::k64, "C:\\q.ws"},
      {"R", std::string(256, 'r') + "\\0C:\\r.ws", "REG_MULTI_SZ", RegistryView::k64, none},
      {"S", HexDigits("C:\\s.ws") + "00" + std::string(600, 'e'), "REG_BINARY", RegistryView::k64, "C:\\s.ws"},
      {"K", "C:\\p\\kilo.ws", "REG_SZ", RegistryView::k32, none},
      {"AB", "C:\\p\\ab.ws", "REG_SZ", RegistryView::k64, none},
      {"", "C:\\p\\default.ws", "REG_SZ", RegistryView::k64, none},
  };
}

// Exactly one character: "AB" and the default value "" are written but are in neither the expected
// list nor the status checks.
bool IsLetterValue(const ConfiguredValue& v) { return std::string(v.name).size() == 1; }

TEST_P(UtlSessions, ValuesOfEveryTypeConfigureBySizeOfTheirText) {
  const std::vector<ConfiguredValue> values = ValuesOfEveryType();
  // All values are written before Client starts the application, which then reads them.
  for (const ConfiguredValue& v : values) ASSERT_TRUE(key_.Add(v.name, v.data, v.type, v.view)) << "value " << v.name;
  Client();

  std::string wantList;
  int wantCount = 0;
  for (const ConfiguredValue& v : values) {
    if (!IsLetterValue(v) || !v.profile) continue;
    wantList += std::string(v.name) + " " + *v.profile + ", ";
    ++wantCount;
  }
  // pop_back removes the last space, so the list ends in a comma, as the other lists do, and the
  // answer below is its length less one.
  wantList.pop_back();
  // A 1500-byte length inside a 1600-byte buffer holds every listed value, and the last 100 bytes
  // must stay 0xCC.
  const UtlAnswer list = Sessions(1, 1500, 1600);
  EXPECT_EQ(list.result, static_cast<int>(wantList.size()) - 1);
  ExpectListBuffer(list, wantList, 1500);
  EXPECT_EQ(Sessions(4).result, wantCount);
  for (const ConfiguredValue& v : values) {
    if (!IsLetterValue(v)) continue;
    SCOPED_TRACE(v.name);
    // Selectors 1 and 2 both answer from the registry alone: 1 for a configured letter, 0 for any
    // other.
    for (int selector : {1, 2}) EXPECT_EQ(Status(T(v.name), selector), v.profile ? 1 : 0) << "selector " << selector;
    // With no emulator a configured letter would wait for session control:
    // only the others are started, and refused at once.
    if (!v.profile) EXPECT_EQ(Start(T(v.name), T("N")), -11);
  }
}

TEST_P(UtlSessions, WithoutTheKeyNoLetterIsConfigured) {
  Client();
  // With no key the list is empty, answered -1 like a list that does not fit, and the count is 0.
  EXPECT_EQ(Sessions(1).result, -1);
  EXPECT_EQ(Sessions(1).Text(), "");
  EXPECT_EQ(Sessions(4).result, 0);
  EXPECT_EQ(Status(T("A"), 1), 0);
  EXPECT_EQ(Start(T("A"), T("N")), -9) << "the key cannot be read";
  ASSERT_TRUE(key_.AddEmptyKey());
  EXPECT_EQ(Start(T("A"), T("N")), -11) << "the key is there, the letter is not";
}

class UtlSessionsWithHost : public UtlSessions {
 protected:
  // Three configured sessions, started through the interface: A and C
  // connected, B started but disconnected.
  void StartThree() {
    // The three profiles give the long names \alpha, \bravo and \charlie that the lists below
    // show: the file name without its extension.
    ASSERT_TRUE(key_.Add("A", "C:\\p\\alpha.ws"));
    ASSERT_TRUE(key_.Add("B", "C:\\p\\bravo.ws"));
    ASSERT_TRUE(key_.Add("C", "D:\\x.y\\charlie"));
    host_.emplace(Bits::k64, std::vector<std::string>{"--sessions", ""});
    ASSERT_TRUE(host_->Ready()) << host_->Output();
    Client();
    // The show letters N, H and M reach session control as 1, 0 and 3; "b" is sent as "B".
    EXPECT_EQ(Start(T("A"), T("N")), 1);
    EXPECT_EQ(Start(T("b"), T("H")), 1);
    EXPECT_EQ(Start(T("C"), T("M")), 1);
    EXPECT_EQ(Joined(EnablerCalls(*host_)), Joined({"startSession(Object, " + JavaText("C:\\p\\alpha.ws") + ", \"A\", 1)",
                                                    "startSession(Object, " + JavaText("C:\\p\\bravo.ws") + ", \"B\", 0)",
                                                    "startSession(Object, " + JavaText("D:\\x.y\\charlie") + ", \"C\", 3)"}));
    // Bind connects 0x51 to B, and kSessionOff then disconnects it, leaving B started but not
    // connected for the tests that follow.
    Bind("0x51", "B");
    EXPECT_EQ(Utl(kSessionOff, "0x51").result, 1);
    // Each EnablerCalls reads the calls so far, so the next check starts from none.
    EXPECT_EQ(Joined(EnablerCalls(*host_)), Joined({"disconnectSession(Object, \"B\")"}));
  }
  std::optional<EmuHost> host_;
};

TEST_P(UtlSessionsWithHost, ListsCountsAndStatusOfTheEmulatorsSessions) {
  StartThree();
  struct ListCase {
    int state;
    std::string wantText;
    int want;
  };
  // "B \bravo," has 9 characters and answers 8; state 4 counts the configured letters from the
  // registry, 3 here, and state 11 lists nothing.
  const ListCase kLists[] = {
      {2, "B \\bravo,", 8},   {3, "B \\bravo,", 8}, {12, "A \\alpha, C \\charlie,", 20}, {11, "", -1},
      {5, "", 1},             {6, "", 1},           {15, "", 2},                           {14, "", 0},
      {7, "", 0},             {0, "", 0},           {4, "", 3},
  };
  for (const ListCase& c : kLists) {
    SCOPED_TRACE("state " + std::to_string(c.state));
    const UtlAnswer answer = Sessions(c.state);
    EXPECT_EQ(answer.result, c.want);
    ExpectListBuffer(answer, c.wantText, 300);
  }

  struct StatusCase {
    const char* name;
    std::string session;
    int selector;
    int want;
  };
  // A answers 7 and B 5 for selector 0; with the registered bit 4 taken out, session control gave
  // A 3 and B 1, as the answer of 2 below shows.
  const StatusCase kStatus[] = {
      {"connected and registered: the bits", T("A"), 0, 7},
      {"the same for selector 16", T("A"), 16, 7},
      {"started", T("A"), 3, 1},
      {"connected", T("A"), 14, 1},
      {"registered", T("A"), 15, 1},
      {"lower case as upper case", T("b"), 0, 5},
      {"not connected: the bits, not 0", T("B"), 14, 5},
      {"a letter the emulator does not know", T("Z"), 0, 0},
      {"configured", T("A"), 1, 1},
      {"not configured", T("Z"), 2, 0},
      {"only the first character counts", T("Cxyz"), 3, 1},
      {"not a letter", T("1"), 0, -200},
      {"an empty text", T(""), 0, -200},
      {"a null text", kNull, 0, -2},
      {"selector 4", T("A"), 4, -2},
      {"selector 13", T("A"), 13, -2},
      {"selector 17", T("A"), 17, -2},
  };
  for (const StatusCase& c : kStatus) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Status(c.session, c.selector), c.want) << c.session << " selector " << c.selector;
  }
  // Status bits the emulator has without bit 0x1: selector 3 answers them.
  ASSERT_EQ(host_->Ask("answer queryEmulatorStatus 2")["answer"], "queryEmulatorStatus:2");
  EXPECT_EQ(Status(T("Z"), 3), 2);
  EXPECT_EQ(Status(T("Z"), 14), 1);
  // Java's 2 with the registered bit 4 added gives 6.
  EXPECT_EQ(Status(T("A"), 0), 6) << "the registered bit is added to what Java says";
}

TEST_P(UtlSessionsWithHost, TheSessionControlListIsReadNoFurtherThanItsRoom) {
  StartThree();
  std::string thirty;
  // Thirty entries of the form letter:3, all A, separated by commas; the count and the list below
  // stop at 26 of them.
  for (int i = 0; i < 30; ++i) thirty += std::string(i == 0 ? "" : ",") + "A:3";
  ASSERT_EQ(host_->Ask("session-list " + thirty)["session-list"], "30");
  EXPECT_EQ(Sessions(15).result, 26);
  std::string twentySix;
  for (int i = 0; i < 26; ++i) twentySix += "A \\alpha, ";
  twentySix.pop_back();
  EXPECT_EQ(Sessions(12, 600, 600).Text(), twentySix);

  // Entries of neither kind, and one that names no letter.
  ASSERT_EQ(host_->Ask("session-list A:3,B:1,C:2,D:0,1:3,C:5")["session-list"], "6");
  EXPECT_EQ(Sessions(12).Text(), "A \\alpha,");
  EXPECT_EQ(Sessions(2).Text(), "B \\bravo, C \\charlie,") << "5 & 3 is 1: started";
  EXPECT_EQ(Sessions(15).result, 1);
  EXPECT_EQ(Sessions(6).result, 2);
}

TEST_P(UtlSessionsWithHost, TheClientsProfileStopAndConnect) {
  StartThree();
  // 0x52 has no session letter; 0x53 is bound to Z, which is not configured and which the emulator
  // does not have.
  Bind("0x52", "");
  Bind("0x53", "Z");
  struct Case {
    const char* name;
    std::string args;
    int want;
    std::string wantText;
    size_t cleared;  // bytes zero after the text
  };
  // "C:\p\bravo.ws" has 13 characters, so 287 zeros follow it; a length of 5 gives "C:\p" and one
  // zero, the five bytes given.
  const Case kCases[] = {
      {"the profile", "0x51 300 300", 1, "C:\\p\\bravo.ws", 300 - 13},
      {"cut to the length", "0x51 300 5", 1, "C:\\p", 1},
      {"a length of 0 writes nothing", "0x51 300 0", 1, "", 0},
      {"not found", "0x53 300 300", 3, "", 300},
      {"no session letter: cleared all the same", "0x52 300 300", -2, "", 300},
      {"unknown client: cleared all the same", "0x99 300 300", -2, "", 300},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const UtlAnswer answer = Utl(kGetConfiguration, c.args);
    EXPECT_EQ(answer.result, c.want);
    const std::string buffer = answer.Buffer();
    // What follows the expected text: its first `cleared` bytes must be zero, the rest still 0xCC.
    const std::string rest = buffer.substr(std::min(buffer.size(), c.wantText.size()));
    // A length of 0 must leave all 300 bytes as the caller filled them.
    if (c.cleared == 0 && c.wantText.empty()) {
      EXPECT_EQ(buffer, std::string(300, '\xCC'));
    } else {
      EXPECT_EQ(buffer.substr(0, c.wantText.size()), c.wantText);
      EXPECT_EQ(rest.substr(0, c.cleared), std::string(c.cleared, '\0'));
      EXPECT_EQ(rest.substr(c.cleared), std::string(rest.size() - c.cleared, '\xCC'));
    }
    EXPECT_TRUE(answer.GuardsOk());
  }
  EXPECT_EQ(Utl(kGetConfiguration, "0x51 - 300").result, -2) << "null buffer";
  // Read and thrown away, so each request below is compared only with the calls it made itself.
  EnablerCalls(*host_);

  struct Request {
    const char* name;
    int ordinal;
    std::string handle;
    int want;
    std::vector<std::string> wantCalls;
  };
  // Refusals from session control still send the call, as the second stop and the connect to Z
  // show; a client with no session letter or an unknown handle sends none and gets -104.
  const Request kRequests[] = {
      {"connect", kSessionOn, "0x51", 1, {"connectSession(Object, \"B\")"}},
      {"stop", kStopSession, "0x51", 1, {"stopSession(Object, \"B\")"}},
      {"stop again: refused", kStopSession, "0x51", -11, {"stopSession(Object, \"B\")"}},
      {"a session the emulator does not have", kSessionOn, "0x53", -11, {"connectSession(Object, \"Z\")"}},
      {"no session letter", kSessionOff, "0x52", -104, {}},
      {"unknown client", kStopSession, "0x99", -104, {}},
      {"unknown client", kSessionOn, "0x99", -104, {}},
  };
  for (const Request& r : kRequests) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(Utl(r.ordinal, r.handle).result, r.want);
    EXPECT_EQ(Joined(EnablerCalls(*host_)), Joined(r.wantCalls));
  }
  // After the stop B is no longer listed as started, and two sessions remain for state 15.
  EXPECT_EQ(Sessions(2).result, -1) << "B is gone";
  EXPECT_EQ(Sessions(15).result, 2);
}

// A value of any type starts its session with its text, and only with it.
TEST_P(UtlSessionsWithHost, ValuesOfEveryTypeStartWithTheirText) {
  const std::vector<ConfiguredValue> values = ValuesOfEveryType();
  for (const ConfiguredValue& v : values) ASSERT_TRUE(key_.Add(v.name, v.data, v.type, v.view)) << "value " << v.name;
  host_.emplace(Bits::k64, std::vector<std::string>{"--sessions", ""});
  ASSERT_TRUE(host_->Ready()) << host_->Output();
  Client();
  for (const ConfiguredValue& v : values) {
    if (!IsLetterValue(v)) continue;
    SCOPED_TRACE(v.name);
    // Only letters whose text configures are started, each with exactly that text and show state 1
    // for N.
    EXPECT_EQ(Start(T(v.name), T("N")), v.profile ? 1 : -11);
    EXPECT_EQ(Joined(EnablerCalls(*host_)),
              v.profile ? Joined({"startSession(Object, " + JavaText(*v.profile) + ", \"" + v.name + "\", 1)"}) : "");
  }
}

// What session control answers, as the interface passes it on.
TEST_P(UtlSessionsWithHost, StartAnswersAndWindowStates) {
  ASSERT_TRUE(key_.Add("A", "C:\\p\\alpha.ws"));
  host_.emplace(Bits::k64, std::vector<std::string>{"--sessions", ""});
  ASSERT_TRUE(host_->Ready()) << host_->Output();
  Client();
  struct Answer {
    int java;
    int want;
  };
  // Java's 0 and 2 count as started and give 1; 1, 3 and 9 become -200, -11 and -9; 7, none of
  // these, is passed on unchanged.
  for (const Answer& a : {Answer{0, 1}, Answer{1, -200}, Answer{2, 1}, Answer{3, -11}, Answer{9, -9}, Answer{7, 7}}) {
    host_->Ask("answer startSession " + std::to_string(a.java));
    EXPECT_EQ(Start(T("A"), T("N")), a.want) << "Java answers " << a.java;
  }
  // Back to 0 so the shows below start, and their earlier calls are read away.
  host_->Ask("answer startSession 0");
  EnablerCalls(*host_);

  struct Show {
    std::string session;
    std::string show;
    int wantState;
  };
  // Only upper-case H, I, M and N choose a state (0, 2, 3, 1); "h", "Hx" and an empty show get 1
  // like N, while the session letter "a" is still upper-cased.
  const Show kShows[] = {
      {T("A"), T("H"), 0}, {T("A"), T("I"), 2}, {T("A"), T("M"), 3}, {T("A"), T("N"), 1},
      {T("a"), T("h"), 1}, {T("A"), T("Hx"), 1}, {T("A"), T(""), 1},
  };
  for (const Show& s : kShows) {
    SCOPED_TRACE("show " + s.show);
    EXPECT_EQ(Start(s.session, s.show), 1);
    EXPECT_EQ(Joined(EnablerCalls(*host_)),
              Joined({"startSession(Object, " + JavaText("C:\\p\\alpha.ws") + ", \"A\", " + std::to_string(s.wantState) + ")"}));
  }

  struct Refused {
    const char* name;
    std::string session;
    std::string show;
    int want;
  };
  // Each of these is refused before session control is asked, so no call may appear.
  const Refused kRefused[] = {
      {"null session", kNull, T("N"), -2}, {"null show", T("A"), kNull, -2}, {"two letters", T("AB"), T("N"), -11},
      {"empty", T(""), T("N"), -11},       {"not configured", T("Q"), T("N"), -11},
  };
  for (const Refused& r : kRefused) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(Start(r.session, r.show), r.want);
    EXPECT_EQ(Joined(EnablerCalls(*host_)), "") << "nothing reaches session control";
  }

  Bind("0x61", "A");
  // For stop, connect and disconnect, Java's 0 ends as -11, unlike startSession, where 0 counts as
  // started.
  for (const char* method : {"stopSession", "connectSession", "disconnectSession"})
    host_->Ask(std::string("answer ") + method + " 0");
  for (int ordinal : {kStopSession, kSessionOn, kSessionOff}) EXPECT_EQ(Utl(ordinal, "0x61").result, -11) << ordinal;
}

// Without the session-control server every answer says so; none reads the
// last answer of the thread's session-control block as its own.
TEST_P(UtlSessionsWithHost, WithoutAServerNothingCountsAsStartedOrConnected) {
  StartThree();
  // Filled with answers while the server runs.
  EXPECT_EQ(Sessions(12).result, 20);
  EXPECT_EQ(Utl(kGetConfiguration, "0x51 300 300").result, 1);
  ASSERT_EQ(host_->Ask("unregister-vrdapi")["vrdapi"], "0");

  for (int state : {2, 12, 15, 6, 11}) {
    SCOPED_TRACE("state " + std::to_string(state));
    const UtlAnswer answer = Sessions(state);
    EXPECT_EQ(answer.result, -9);
    ExpectListBuffer(answer, "", 300);
  }
  // "A C:\p\alpha.ws, B C:\p\bravo.ws, C D:\x.y\charlie," is 51 characters, so 50.
  EXPECT_EQ(Sessions(1).result, 50) << "the registry is read as before";
  for (int selector : {0, 3, 14, 15, 16}) EXPECT_EQ(Status(T("A"), selector), -9) << "selector " << selector;
  // Selector 1 reads the registry, not session control, and still answers.
  EXPECT_EQ(Status(T("A"), 1), 1);
  const UtlAnswer profile = Utl(kGetConfiguration, "0x51 300 300");
  EXPECT_EQ(profile.result, -9);
  EXPECT_EQ(profile.Buffer(), std::string(300, '\0')) << "not the last profile the block held";
  for (int ordinal : {kStopSession, kSessionOn, kSessionOff}) EXPECT_EQ(Utl(ordinal, "0x51").result, -9) << ordinal;
  // The list call is refused with -9 like the others, and the caller's arguments reach no dialog.
  EXPECT_EQ(Utl(kListSessions, "0 300 300 - 12").result, -9) << "no dialog over an unknown list";
}

TEST_P(UtlSessionsWithHost, TraceRecords) {
  ASSERT_TRUE(key_.Add("A", "C:\\p\\alpha.ws"));
  host_.emplace(Bits::k64, std::vector<std::string>{"--sessions", ""});
  ASSERT_TRUE(host_->Ready()) << host_->Output();
  const std::string dir = FreshTempDir(GetParam() == Bits::k64 ? "utlsesstrace64" : "utlsesstrace32");
  client_.emplace(GetParam(), std::vector<std::string>{"UTL_DEBUG=yes"}, dir.c_str());
  ASSERT_TRUE(client_->Ready());
  EXPECT_EQ(Start(T("A"), T("N")), 1);
  // "A C:\p\alpha.ws," is 16 characters and answers 15; the state-12 list "A \alpha," answers 8.
  EXPECT_EQ(Sessions(1, 40, 40).result, 15);
  EXPECT_EQ(Sessions(12, 40, 40).result, 8);
  EXPECT_EQ(Status(T("A"), 3), 1);
  EXPECT_EQ(Utl(kStopSession, "9").result, -104);
  EXPECT_EQ(Utl(kSessionOn, "9").result, -104);
  EXPECT_EQ(Utl(kSessionOff, "9").result, -104);
  EXPECT_EQ(Utl(kGetSessionHandle, "7 " + T("A")).result, 0);
  EXPECT_EQ(Utl(kGetConfiguration, "9 40 40").result, -2);
  ASSERT_TRUE(client_->Quit());

  std::vector<std::string> bodies;
  // The first line of each record is dropped, so only the lines after it are compared.
  for (const std::string& record : TraceRecords(ReadFileText(dir + "\\utlTrace.log")))
    bodies.push_back(record.substr(record.find("\r\n") + 2));
  const std::vector<std::string> kWant = {
      "UTLStartSession Enter\r\nHWND=0x00000007\r\nSession=A\r\nShow=N",
      "UTLStartSession Exit\r\nRet Code=1",
      "UTLGetSessions Enter\r\nHWND=0x00000007\r\nBuffer Length=40\r\nState=1",
      "getConfiguredSessions Enter",
      "getConfiguredSessions Exit\r\nRet Code=1",
      "UTLGetSessions Exit\r\nList=A C:\\p\\alpha.ws,Ret Code=15",
      "UTLGetSessions Enter\r\nHWND=0x00000007\r\nBuffer Length=40\r\nState=12",
      "getSessionLongName Enter",
      "getSessionLongName Exit\r\nRet Code=6",
      "UTLGetSessions Exit\r\nList=A \\alpha,Ret Code=8",
      "UTLGetSessionStatus Enter\r\nHWND=0x00000007\r\nSession=A\r\nStatus=3",
      "UTLGetSessionStatus Exit\r\nRet Code=1",
      "UTLStopSession Enter\r\nHWND=0x00000009",
      "UTLStopSession Exit\r\nRet Code=-104",
      "UTLSessionOn Enter\r\nHWND=0x00000009",
      "UTLSessionOn Exit\r\nRet Code=-104",
      "UTLSessionOff Enter\r\nHWND=0x00000009",
      "UTLSessionOff Exit\r\nRet Code=-104",
      "UTLGetSessionHandle Enter\r\nHWND=0x00000007\r\nSession=A",
      "UTLGetSessionHandle Exit\r\nRet Code=0",
      "UTLGetConfiguration Enter",
  };
  EXPECT_EQ(Joined(bodies), Joined(kWant));
}

// Both suites run for the 64-bit and the 32-bit client, named by ClientName; the host itself is
// always 64-bit.
INSTANTIATE_TEST_SUITE_P(Builds, UtlSessions, ::testing::Values(Bits::k64, Bits::k32), ClientName);
INSTANTIATE_TEST_SUITE_P(Builds, UtlSessionsWithHost, ::testing::Values(Bits::k64, Bits::k32), ClientName);

}  // namespace
