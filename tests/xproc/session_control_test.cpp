// The session-control entries across processes: applications of both builds
// (hll_client.exe) ask the emulator host (emuhost.exe, 64-bit) to start, stop,
// connect and list its sessions through the library's session-control server
// thread, and get 9 whenever no server is there to answer.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "shared/object_names.h"
#include "shared/shared_header.h"
#include "shared/vrdapi_list.h"
#include "tests/xproc/dispatcher_fixture.h"
#include "tests/xproc/emu_host.h"
#include "tests/xproc/hll_client.h"
#include "tests/xproc/registry_watch.h"

namespace {

// Far below Start Session's 45 seconds: an answer that needs the wait for a
// server fails here instead of passing late.
constexpr DWORD kAnswerMs = 20000;

std::string Repeat(char c, size_t n) { return std::string(n, c); }
std::string Cc(size_t n) { return Repeat('\xCC', n); }
std::string HexText(const std::string& text) { return HexOf(text); }

// One 8-byte session list entry: letter, 3 bytes padding, u32 status.
std::string Entry(char letter, uint32_t status) {
  std::string entry(8, '\0');
  entry[0] = letter;
  std::memcpy(&entry[4], &status, sizeof(status));
  return entry;
}

std::string Data(const std::map<std::string, std::string>& answer) {
  auto found = answer.find("data");
  return found == answer.end() ? std::string("<none>") : BytesOfHex(found->second);
}

std::string Value(const std::map<std::string, std::string>& answer, const char* key) {
  auto found = answer.find(key);
  return found == answer.end() ? std::string("<none>") : found->second;
}

// The Java calls the host saw since the last look, with object ids left out;
// the session objects' getSessionID (asked whenever a session registers or
// unregisters) is not the enabler's.
std::vector<std::string> Calls(EmuHost& host) {
  static const std::regex kObjectId("Object@[0-9]+");
  std::vector<std::string> calls;
  for (const auto& [key, value] : host.AskLines("calls"))
    if (key == "call" && value != "getSessionID()") calls.push_back(std::regex_replace(value, kObjectId, "Object"));
  return calls;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Starts Query Emulator Status of A on the client, its Java method made to
// take `delayMs`, and waits until the host runs that method: the request is
// then with the server.
bool StatusRequestInJava(HllClient& client, EmuHost& host, int delayMs) {
  const std::string delay = "queryEmulatorStatus:" + std::to_string(delayMs);
  if (host.Ask("delay queryEmulatorStatus " + std::to_string(delayMs))["delay"] != delay) return false;
  Calls(host);
  if (!client.Begin("vrd 213 A")) return false;
  std::string seen;
  return WaitUntil([&] { return (seen += Joined(Calls(host))).find("queryEmulatorStatus") != std::string::npos; },
                   10000);
}

// The session-control table as the shared mapping holds it, copied through a
// read-only view that is closed again at once.
struct VrdTable {
  bool open = false;
  VRDAPIBlock blocks[kVRDAPIBlockCount];

  int BlocksOf(DWORD pid) const {
    int n = 0;
    for (const VRDAPIBlock& b : blocks) n += b.OwnerPid == pid ? 1 : 0;
    return n;
  }
  int WaitingOf(DWORD pid) const {
    int n = 0;
    for (const VRDAPIBlock& b : blocks) n += b.OwnerPid == pid && b.Waiting != 0 ? 1 : 0;
    return n;
  }
};

VrdTable ReadVrdTable() {
  VrdTable table;
  std::memset(table.blocks, 0, sizeof(table.blocks));
  table.open = CopyFromMapping(kVRDAPIListFileName, offsetof(VRDAPIList, Blocks), sizeof(table.blocks), table.blocks);
  return table;
}

SharedHeader ReadHeader() {
  SharedHeader header{};
  CopyFromMapping(kSharedHeaderName, 0, sizeof(header), &header);
  return header;
}

// The frame window of a session as the emulator host sees it ("info L"):
// its title and its show state. The test program itself stays away from
// windows, so it never needs a desktop of its own.
std::string FrameState(EmuHost& host, char letter) {
  const auto info = host.Ask(std::string("info ") + letter);
  if (Value(info, "window") != "1") return "missing";
  std::string state = Value(info, "title") + ": ";
  if (Value(info, "visible") != "1") return state + "hidden";
  if (Value(info, "iconic") == "1") return state + "minimized";
  if (Value(info, "zoomed") == "1") return state + "maximized";
  return state + "normal";
}

class SessionControl : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(watch_.Ok());
    ASSERT_EQ(watch_.LoadCount(), 0u) << "another process has the library loaded; these tests need the system alone";
  }
  RegistryWatch watch_;
};

class SessionControlClients : public SessionControl, public ::testing::WithParamInterface<Bits> {};

}  // namespace

// Each entry reaches the Java method it stands for with the upper-cased
// letter, and hands the method's answer back; the entries served without
// Java call nothing.
TEST_P(SessionControlClients, EntriesReachTheirJavaMethodAndAnswer) {
  EmuHost host(Bits::k64, {"--sessions", "ABCDE"});
  ASSERT_TRUE(host.Ready()) << host.Output();
  const std::string dir = FreshTempDir("vrdentries");
  HllClient client(GetParam(), {"EHLLAPI_TRACE=dir=" + dir});
  ASSERT_TRUE(client.Ready());
  Calls(host);

  struct Case {
    const char* name;
    int ordinal;
    std::string args;
    long long wantResult;
    std::vector<std::string> wantCalls;
  } cases[] = {
      {"status of a registered, connected session; lower case upper-cased", 213, "a", 7,
       {"queryEmulatorStatus(Object, \"A\")"}},
      {"connect", 217, "c", 1, {"connectSession(Object, \"C\")"}},
      {"disconnect", 218, "C", 1, {"disconnectSession(Object, \"C\")"}},
      {"status of a disconnected session keeps the registered bit", 213, "C", 5,
       {"queryEmulatorStatus(Object, \"C\")"}},
      {"stop of a session that does not run: false", 216, "z 1", 0, {"stopSession(Object, \"Z\")"}},
      {"stop", 216, "E 1", 1, {"stopSession(Object, \"E\")"}},
      {"status of a stopped session: no bits", 213, "E", 0, {"queryEmulatorStatus(Object, \"E\")"}},
      {"connection info: 0, no Java call", 221, "A", 0, {}},
      {"link timeout: 0, no Java call", 220, "q 30", 0, {}},
      {"start session without a profile: 9, no Java call", 215, "- A 1", 9, {}},
      {"unsupported entry", 299, "1 2 3", 9, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = client.Vrd(c.ordinal, c.args);
    EXPECT_EQ(Value(answer, "result"), std::to_string(c.wantResult)) << "vrd " << c.ordinal << " " << c.args;
    if (answer.count("guards")) { EXPECT_EQ(answer.at("guards"), "ok"); }
    EXPECT_EQ(Joined(Calls(host)), Joined(c.wantCalls));
  }
  // Query Connection Info leaves its buffer alone.
  EXPECT_EQ(Data(client.Vrd(221, "A")), Cc(64));
  ASSERT_TRUE(client.Quit());

  // Set Link Timeout passes its letter on as given; the others upper-case it.
  const std::string trace = ReadFileText(dir + "\\ehllapi-trace-" + std::to_string(client.Pid()) + ".log");
  for (const char* line : {"qelQueryEmulatorStatus - Enter (A)\r\n", "qelSetLinkTimeout - Enter (q, 30)\r\n",
                           "qelStopSession - Enter (Z, 1)\r\n", "VRDAPICalltoTDW return - nRet=[7]\r\n",
                           "qelSetLinkTimeout - Exit [0]\r\n"})
    EXPECT_NE(trace.find(line), std::string::npos) << line;
  EXPECT_TRUE(host.Quit());
}

// With no session-control server every entry answers 9 at once (Start
// Session, which waits for one, is tested on its own).
TEST_P(SessionControlClients, WithoutAServerEveryRequestAnswers9) {
  EmuHost host(Bits::k64, {"--sessions", "A", "--no-vrdapi"});
  ASSERT_TRUE(host.Ready()) << host.Output();
  HllClient client(GetParam());
  ASSERT_TRUE(client.Ready());

  struct Case {
    const char* name;
    int ordinal;
    std::string args;
    std::string wantData;  // "<none>" when the call has no buffer
  } cases[] = {
      {"stop", 216, "A 1", "<none>"},
      {"connect", 217, "A", "<none>"},
      {"disconnect", 218, "A", "<none>"},
      {"status", 213, "A", "<none>"},
      // The block's profile as it stands: empty for a new block.
      {"profile copies the block's empty profile", 214, "A", std::string(1, '\0') + Cc(259)},
      // min(9, count) entries of the block's reply field: zeros.
      {"session list copies what the block holds", 219, "2 24", Repeat('\0', 16) + Cc(8)},
      {"session list, count 0", 219, "0 -", "<none>"},
      {"connection info", 221, "A", Cc(64)},
      {"link timeout", 220, "A 5", "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = client.Ask("vrd " + std::to_string(c.ordinal) + " " + c.args, kAnswerMs);
    EXPECT_EQ(Value(answer, "result"), "9") << "vrd " << c.ordinal << " " << c.args;
    EXPECT_EQ(HexOf(Data(answer)), HexOf(c.wantData));
    if (answer.count("guards")) { EXPECT_EQ(answer.at("guards"), "ok"); }
  }
  EXPECT_EQ(Joined(Calls(host)), "") << "the emulator's Java was called without a registered enabler";
  ASSERT_TRUE(client.Quit());
  EXPECT_TRUE(host.Quit());
}

INSTANTIATE_TEST_SUITE_P(Clients, SessionControlClients, ::testing::Values(Bits::k64, Bits::k32), ClientName);

// Count and buffer decide how many entries are copied; the round trip is made
// and the number of sessions returned whatever they are.
TEST_F(SessionControl, QuerySessionListCopiesNoMoreThanAsked) {
  EmuHost host(Bits::k64, {"--sessions", "ABCDE"});
  ASSERT_TRUE(host.Ready()) << host.Output();
  HllClient client(Bits::k64);
  ASSERT_TRUE(client.Ready());
  Calls(host);

  std::string all;
  for (char letter : std::string("ABCDE")) all += Entry(letter, 7);
  struct Case {
    const char* name;
    std::string args;  // COUNT SIZE
    std::string wantData;
  } cases[] = {
      {"count 0, null buffer", "0 -", "<none>"},
      {"count 0 with a buffer copies nothing", "0 16", Cc(16)},
      {"count 2, null buffer", "2 -", "<none>"},
      {"count 2 of 5 copies two entries", "2 24", all.substr(0, 16) + Cc(8)},
      {"count above the number copies all", "9 80", all + Cc(40)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = client.Vrd(219, c.args);
    EXPECT_EQ(Value(answer, "result"), "5");
    EXPECT_EQ(HexOf(Data(answer)), HexOf(c.wantData));
    if (answer.count("guards")) { EXPECT_EQ(answer.at("guards"), "ok"); }
    EXPECT_EQ(Joined(Calls(host)), "querySessionList(Object)\n") << "each call makes the full round trip";
  }
  ASSERT_TRUE(client.Quit());
  EXPECT_TRUE(host.Quit());
}

// Bit 4 marks exactly the sessions registered in the session table, in the
// list and in the status; the rest of each entry is the Java side's.
TEST_F(SessionControl, RegisteredBitMarksExactlyTheRegisteredLetters) {
  EmuHost host(Bits::k64, {"--sessions", "ABCDE"});
  ASSERT_TRUE(host.Ready()) << host.Output();
  // C and E keep running in the emulator but leave the session table.
  ASSERT_EQ(host.Ask("unregister C")["registered"], "0");
  ASSERT_EQ(host.Ask("unregister E")["registered"], "0");
  HllClient client(Bits::k64);
  ASSERT_TRUE(client.Ready());

  const auto list = client.Vrd(219, "5 40");
  EXPECT_EQ(Value(list, "result"), "5");
  const std::string want = Entry('A', 7) + Entry('B', 7) + Entry('C', 3) + Entry('D', 7) + Entry('E', 3);
  EXPECT_EQ(HexOf(Data(list)), HexOf(want));

  struct Case {
    char letter;
    const char* wantStatus;
  } cases[] = {{'A', "7"}, {'C', "3"}, {'D', "7"}, {'E', "3"}, {'Q', "0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("status of ") + c.letter);
    EXPECT_EQ(Value(client.Vrd(213, std::string(1, c.letter)), "result"), c.wantStatus);
  }
  ASSERT_TRUE(client.Quit());
  EXPECT_TRUE(host.Quit());
}

// The profile comes back cut to 259 characters; a "not found" answer still
// copies the block's profile: the last one of this thread's requests.
TEST_F(SessionControl, QueryWorkstationProfileCopiesTheBlocksProfile) {
  const std::string longProfile = Repeat('p', 300);
  EmuHost host(Bits::k64, {"--sessions", "A", "--profile", longProfile});
  ASSERT_TRUE(host.Ready()) << host.Output();
  HllClient client(Bits::k64);
  ASSERT_TRUE(client.Ready());

  const std::string cut = Repeat('p', 259) + std::string(1, '\0');
  struct Case {
    const char* name;
    std::string command;
    std::string wantResult;
    std::string wantData;
  } cases[] = {
      {"a new block, session unknown: 0 and an empty text", "on 1 vrd 214 Z", "0", std::string(1, '\0') + Cc(259)},
      {"found: the profile cut to 259 characters and its NUL", "on 1 vrd 214 a", "1", cut},
      {"not found: still the block's profile", "on 1 vrd 214 Y", "0", cut},
      {"null buffer", "on 1 vrd-nullbuf 214 A", "1", "<none>"},
      {"start session on another thread leaves its profile in that block", "on 2 vrd 215 " + HexText("PX") + " Q 1",
       "0", "<none>"},
      {"not found on that thread: the start's profile", "on 2 vrd 214 Z", "0",
       "PX" + std::string(1, '\0') + Cc(257)},
      {"connection info with a null buffer", "vrd-nullbuf 221 A", "0", "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = client.Ask(c.command, kAnswerMs);
    EXPECT_EQ(Value(answer, "result"), c.wantResult) << c.command;
    EXPECT_EQ(HexOf(Data(answer)), HexOf(c.wantData));
    if (answer.count("guards")) { EXPECT_EQ(answer.at("guards"), "ok"); }
  }
  ASSERT_TRUE(client.Quit());
  EXPECT_TRUE(host.Quit());
}

// Start Session sends the profile and the upper-cased letter, and applies its
// window state to the frame window "<profile> - <letter>" once Java answered 0.
TEST_F(SessionControl, StartSessionShowsTheFrameAsAsked) {
  EmuHost host(Bits::k64, {"--sessions", "A"});
  ASSERT_TRUE(host.Ready()) << host.Output();
  HllClient client(Bits::k64);
  ASSERT_TRUE(client.Ready());
  Calls(host);

  const std::string profile = HexText("P");
  struct Case {
    const char* name;
    const char* letter;
    int state;
    const char* want;
  } cases[] = {
      {"2 minimizes (lower-case letter)", "b", 2, "P - B: minimized"},
      {"3 maximizes", "B", 3, "P - B: maximized"},
      {"0 hides", "B", 0, "P - B: hidden"},
      {"1 shows normally", "B", 1, "P - B: normal"},
      {"3 again", "B", 3, "P - B: maximized"},
      {"any other value shows normally", "B", 7, "P - B: normal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = client.Vrd(215, profile + " " + c.letter + " " + std::to_string(c.state));
    EXPECT_EQ(Value(answer, "result"), "0");
    EXPECT_EQ(Joined(Calls(host)), "startSession(Object, \"P\", \"B\", " + std::to_string(c.state) + ")\n");
    EXPECT_EQ(FrameState(host, 'B'), c.want);
  }

  // A Java answer that is no answer (it threw) leaves the window alone.
  ASSERT_EQ(host.Ask("throw startSession")["throw"], "startSession:on");
  EXPECT_EQ(Value(client.Vrd(215, profile + " B 2"), "result"), "9");
  EXPECT_EQ(FrameState(host, 'B'), "P - B: normal");
  ASSERT_EQ(host.Ask("throw startSession off")["throw"], "startSession:off");
  Calls(host);

  // 300 characters: the first 259 reach Java. The title no longer fits its
  // buffer and is cut (so no frame is found and the new one keeps the state
  // it was made with); the emulator carries on.
  const auto answer = client.Vrd(215, HexText(Repeat('q', 300)) + " c 0");
  EXPECT_EQ(Value(answer, "result"), "0");
  EXPECT_EQ(answer.count("guards") ? answer.at("guards") : "", "ok");
  EXPECT_EQ(Joined(Calls(host)), "startSession(Object, \"" + Repeat('q', 259) + "\", \"C\", 0)\n");
  EXPECT_EQ(FrameState(host, 'C'), Repeat('q', 259) + " - C: normal");
  EXPECT_EQ(Value(client.Vrd(213, "C"), "result"), "7") << "the server stopped serving after a long title";
  ASSERT_TRUE(client.Quit());
  EXPECT_TRUE(host.Quit());
}

// Start Session waits for a server that is not there yet, and is served once
// the emulator registers one.
TEST_F(SessionControl, StartSessionWaitsForAServerToAppear) {
  // An emulator without its session-control object runs first. (It is also
  // the first process with a window: a client that came first would have
  // Wine's desktop process inherit its output pipe, and reading that pipe
  // can then block the test.)
  EmuHost withoutServer(Bits::k64, {"--sessions", "B", "--no-vrdapi"});
  ASSERT_TRUE(withoutServer.Ready()) << withoutServer.Output();
  HllClient client(Bits::k64);
  ASSERT_TRUE(client.Ready());
  ASSERT_TRUE(client.Begin("vrd 215 " + HexText("LATE") + " a 1"));
  // The request is under way once the thread has its block; the emulator
  // comes a little later.
  ASSERT_TRUE(WaitUntil([&] { return ReadVrdTable().BlocksOf(client.Pid()) == 1; }, 10000));
  Sleep(2000);
  EmuHost host(Bits::k64, {"--sessions", "C"});
  ASSERT_TRUE(host.Ready()) << host.Output();

  const auto answer = ValuesOf(client.Finish(60000));
  EXPECT_EQ(Value(answer, "result"), "0");
  const std::vector<std::string> calls = Calls(host);
  EXPECT_NE(Joined(calls).find("startSession(Object, \"LATE\", \"A\", 1)\n"), std::string::npos) << Joined(calls);
  ASSERT_TRUE(client.Quit());
  EXPECT_TRUE(host.Quit());
  EXPECT_TRUE(withoutServer.Quit());
}

// Unregistering the enabler while callers wait: the request inside Java keeps
// its answer, the one queued behind it gets 9 and never reaches Java. A new
// registration serves again.
TEST_F(SessionControl, CallersWaitingAtUnregisterGet9) {
  EmuHost host(Bits::k64, {"--sessions", "A"});
  ASSERT_TRUE(host.Ready()) << host.Output();
  HllClient inJava(Bits::k64);
  HllClient queued(Bits::k32);
  ASSERT_TRUE(inJava.Ready() && queued.Ready());
  ASSERT_TRUE(StatusRequestInJava(inJava, host, 3000));
  ASSERT_TRUE(queued.Begin("vrd 216 A 1"));
  ASSERT_TRUE(WaitUntil([&] { return ReadVrdTable().WaitingOf(queued.Pid()) == 1; }, 10000));

  EXPECT_EQ(host.Ask("unregister-vrdapi", 30000)["vrdapi"], "0");
  EXPECT_EQ(Value(ValuesOf(inJava.Finish(kAnswerMs)), "result"), "7") << "the answer that came was lost";
  EXPECT_EQ(Value(ValuesOf(queued.Finish(kAnswerMs)), "result"), "9");
  EXPECT_EQ(Joined(Calls(host)), "") << "a request queued before the unregistration was still served";
  EXPECT_EQ(ReadHeader().VRDAPIThreadId, 0u);

  EXPECT_EQ(Value(queued.Ask("vrd 217 A", kAnswerMs), "result"), "9");
  ASSERT_EQ(host.Ask("delay queryEmulatorStatus 0")["delay"], "queryEmulatorStatus:0");
  ASSERT_EQ(host.Ask("register-vrdapi")["vrdapi"], "1");
  EXPECT_EQ(Value(queued.Ask("vrd 213 A", kAnswerMs), "result"), "7") << "a second registration does not serve";
  ASSERT_TRUE(inJava.Quit());
  ASSERT_TRUE(queued.Quit());
  EXPECT_TRUE(host.Quit());
}

// A second emulator publishes its own server while a request waits on the
// first one: the caller gives up with 9. The first server's answer, when its
// Java call returns, finds nobody waiting and sets no event, so the caller's
// next request waits for the second server's own answer instead of ending at
// once on that signal.
TEST_F(SessionControl, AnAnswerAfterItsCallerGaveUpLeavesNoSignalBehind) {
  EmuHost first(Bits::k64, {"--sessions", "A"});
  ASSERT_TRUE(first.Ready()) << first.Output();
  HllClient client(Bits::k32);
  ASSERT_TRUE(client.Ready());
  ASSERT_TRUE(StatusRequestInJava(client, first, 3000));

  EmuHost second(Bits::k64, {"--sessions", "B"});
  ASSERT_TRUE(second.Ready()) << second.Output();
  EXPECT_EQ(Value(ValuesOf(client.Finish(kAnswerMs)), "result"), "9") << "the caller kept waiting on a server that went";
  // Quitting waits for the first server's Java call, and so for its answer.
  EXPECT_TRUE(first.Quit());

  // Another request than the first, so that its answer cannot be the first's.
  ASSERT_EQ(second.Ask("delay connectSession 500")["delay"], "connectSession:500");
  EXPECT_EQ(Value(client.Ask("vrd 217 B", kAnswerMs), "result"), "1") << "the request ended before its answer";
  ASSERT_TRUE(client.Quit());
  EXPECT_TRUE(second.Quit());
}

// A caller whose emulator dies during its request stops waiting and gets 9.
TEST_F(SessionControl, CallerGets9WhenTheEmulatorProcessEnds) {
  EmuHost host(Bits::k64, {"--sessions", "A"});
  ASSERT_TRUE(host.Ready()) << host.Output();
  HllClient client(Bits::k64);
  ASSERT_TRUE(client.Ready());
  // Longer than the wait for the answer below: only the end can end the call.
  ASSERT_TRUE(StatusRequestInJava(client, host, 60000));
  ASSERT_TRUE(host.Kill()) << "the emulator did not die";

  EXPECT_EQ(Value(ValuesOf(client.Finish(kAnswerMs)), "result"), "9");
  // The server's id stays published by the dead process; nothing answers it.
  EXPECT_EQ(Value(client.Ask("vrd 216 A 1", kAnswerMs), "result"), "9");
  EXPECT_NE(ReadHeader().VRDAPIThreadId, 0u) << "no stale id is left; the start below proves nothing";

  // Start Session takes the stale id for no server and waits for the next one.
  ASSERT_TRUE(client.Begin("vrd 215 " + HexText("AGAIN") + " a 1"));
  Sleep(1000);
  EmuHost next(Bits::k64, {"--sessions", "C"});
  ASSERT_TRUE(next.Ready()) << next.Output();
  EXPECT_EQ(Value(ValuesOf(client.Finish(60000)), "result"), "0");
  EXPECT_NE(Joined(Calls(next)).find("startSession(Object, \"AGAIN\", \"A\", 1)\n"), std::string::npos);
  ASSERT_TRUE(client.Quit());
  EXPECT_TRUE(next.Quit());
}

// Threads of one application each have their own block and wait at the same
// time; each gets the answer to its own request.
TEST_F(SessionControl, ThreadsOfOneClientEachHaveTheirOwnBlock) {
  EmuHost host(Bits::k64, {"--sessions", "ABCD"});
  ASSERT_TRUE(host.Ready()) << host.Output();
  ASSERT_EQ(host.Ask("unregister C")["registered"], "0");
  HllClient client(Bits::k64);
  ASSERT_TRUE(client.Ready());
  ASSERT_EQ(Value(client.Vrd(218, "B"), "result"), "1");
  ASSERT_EQ(Value(client.Vrd(216, "D 1"), "result"), "1");
  ASSERT_EQ(host.Ask("delay queryEmulatorStatus 500")["delay"], "queryEmulatorStatus:500");

  struct Case {
    int thread;
    char letter;
    const char* wantStatus;
  } cases[] = {{1, 'A', "7"}, {2, 'B', "5"}, {3, 'C', "3"}, {4, 'D', "0"}};
  for (const Case& c : cases)
    ASSERT_EQ(client.Ask("async " + std::to_string(c.thread) + " vrd 213 " + c.letter)["started"], "1");
  EXPECT_TRUE(WaitUntil([&] { return ReadVrdTable().WaitingOf(client.Pid()) == 4; }, 10000))
      << "the four threads never waited at the same time";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("thread for ") + c.letter);
    const auto answer = client.Ask("join " + std::to_string(c.thread) + " 20000", kAnswerMs + 5000);
    EXPECT_EQ(Value(answer, "joined"), "1");
    EXPECT_EQ(Value(answer, "result"), c.wantStatus);
  }
  const VrdTable table = ReadVrdTable();
  EXPECT_EQ(table.BlocksOf(client.Pid()), 5) << "the main thread and four workers";
  std::vector<uint32_t> tids;
  for (const VRDAPIBlock& b : table.blocks)
    if (b.OwnerPid == client.Pid()) tids.push_back(b.OwnerTid);
  for (size_t i = 0; i < tids.size(); ++i)
    for (size_t j = i + 1; j < tids.size(); ++j) EXPECT_NE(tids[i], tids[j]) << "two blocks of one thread";
  ASSERT_TRUE(client.Quit());
  EXPECT_TRUE(host.Quit());
}

// With 26 blocks in use a 27th thread gets none: Start Session and Set Link
// Timeout answer 9, the others 0, its buffers stay untouched and nothing
// reaches Java.
TEST_F(SessionControl, TwentySeventhThreadGetsNoBlock) {
  EmuHost host(Bits::k64, {"--sessions", "A"});
  ASSERT_TRUE(host.Ready()) << host.Output();
  HllClient client(Bits::k64);
  ASSERT_TRUE(client.Ready());
  for (int thread = 1; thread <= kVRDAPIBlockCount; ++thread)
    ASSERT_EQ(Value(client.Ask("on " + std::to_string(thread) + " vrd 221 A", kAnswerMs), "result"), "0");
  ASSERT_EQ(ReadVrdTable().BlocksOf(client.Pid()), kVRDAPIBlockCount);
  Calls(host);

  struct Case {
    int ordinal;
    std::string args;
    const char* wantResult;
    std::string wantData;
  } cases[] = {
      {215, HexText("P") + " A 1", "9", "<none>"},
      {220, "A 5", "9", "<none>"},
      {213, "A", "0", "<none>"},
      {214, "A", "0", Cc(260)},
      {216, "A 1", "0", "<none>"},
      {217, "A", "0", "<none>"},
      {218, "A", "0", "<none>"},
      {219, "2 16", "0", Cc(16)},
      {221, "A", "0", Cc(64)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("vrd " + std::to_string(c.ordinal));
    const auto answer = client.Ask("on 27 vrd " + std::to_string(c.ordinal) + " " + c.args, kAnswerMs);
    EXPECT_EQ(Value(answer, "result"), c.wantResult);
    EXPECT_EQ(HexOf(Data(answer)), HexOf(c.wantData));
  }
  EXPECT_EQ(Joined(Calls(host)), "") << "a thread without a block reached Java";
  EXPECT_EQ(ReadVrdTable().BlocksOf(client.Pid()), kVRDAPIBlockCount);
  ASSERT_TRUE(client.Quit());
  EXPECT_TRUE(host.Quit());
}

// Messages that name no waiting caller are dropped without a Java call, and
// the server goes on serving.
TEST_F(SessionControl, StrayMessagesAreDropped) {
  EmuHost host(Bits::k64, {"--sessions", "A"});
  ASSERT_TRUE(host.Ready()) << host.Output();
  HllClient client(Bits::k64);
  ASSERT_TRUE(client.Ready());
  ASSERT_EQ(Value(client.Vrd(213, "A"), "result"), "7");
  Calls(host);

  const SharedHeader header = ReadHeader();
  ASSERT_NE(header.VRDAPIThreadId, 0u);
  // The client's own block, which waits for nothing now.
  uint16_t idleAtom = 0;
  for (const VRDAPIBlock& b : ReadVrdTable().blocks)
    if (b.OwnerPid == client.Pid()) idleAtom = b.BlockAtom;
  ASSERT_NE(idleAtom, 0);
  const ATOM noBlock = GlobalAddAtomA("VRDAPI_BLOCK_0000000100000001");
  struct Case {
    const char* name;
    WPARAM atom;
  } cases[] = {
      {"an atom that does not exist", 0xC7FE},
      {"an atom naming no block", noBlock},
      {"the block of a caller that does not wait", idleAtom},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto posted = client.Ask("post-thread " + std::to_string(header.VRDAPIThreadId) + " " +
                                   std::to_string(header.MsgVRDAPICall) + " " + std::to_string(c.atom));
    EXPECT_EQ(Value(posted, "posted"), "1");
  }
  EXPECT_EQ(Value(client.Vrd(213, "A"), "result"), "7");
  EXPECT_EQ(Joined(Calls(host)), "queryEmulatorStatus(Object, \"A\")\n") << "a stray message reached Java";
  GlobalDeleteAtom(noBlock);
  ASSERT_TRUE(client.Quit());
  EXPECT_TRUE(host.Quit());
}
