// The "Choose a Session" dialog: run by an application of each build
// (hll_client.exe) on one of its threads while the test drives it from
// another, as a person would (find it, read its list, choose, OK, Cancel or
// close); and its template in the library's resources.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/xproc/configured_sessions.h"
#include "tests/xproc/dispatcher_fixture.h"
#include "tests/xproc/emu_host.h"
#include "tests/xproc/hll_client.h"
#include "tests/xproc/registry_watch.h"
#include "tests/xproc/utl_calls.h"

namespace {

// Used as the client's own wait for a dialog or a worker. Each Ask gives the test 10000 ms more
// than this, so the client's wait ends first.
constexpr DWORD kDialogWaitMs = 20000;
// The caption a null or empty title leaves. It is also the caption the template test reads from
// the resource.
const char kDefaultCaption[] = "Choose a Session";
// A session letter, two blanks and the configured path: 1 + 2 + 13 = 16 characters. So 16 is the
// result OK answers for either line.
const std::string kLineA = "A  C:\\p\\alpha.ws";
const std::string kLineB = "B  C:\\p\\bravo.ws";

// What the test found of an open dialog.
struct Chooser {
  bool found = false;
  std::string hwnd;
  std::string caption;
  std::string owner;
  std::string selected;
  std::vector<std::string> lines;
  std::vector<std::string> controls;
};

// Sends "chooser find" with the caption in hex, or "-" when the caption is empty, and the time to
// wait. It then reads the key=value lines that come back. For "line" and "control" each line adds
// an entry in the order received. For the other keys a later line overwrites an earlier one. Lines
// without '=' are skipped.
Chooser FindChooser(HllClient& client, const std::string& caption) {
  Chooser chooser;
  const std::string wanted = caption.empty() ? "-" : HexOf(caption);
  for (const std::string& line : client.AskLines("chooser find " + wanted + " " + std::to_string(kDialogWaitMs),
                                                 kDialogWaitMs + 10000)) {
    // The split is at the first '=', so a value may itself contain '='.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "found") chooser.found = value == "1";
    if (key == "hwnd") chooser.hwnd = value;
    if (key == "caption") chooser.caption = value;
    if (key == "owner") chooser.owner = value;
    if (key == "selected") chooser.selected = value;
    if (key == "line") chooser.lines.push_back(value);
    if (key == "control") chooser.controls.push_back(value);
  }
  return chooser;
}

// The answer of a utl call that ran on worker thread `thread`.
UtlAnswer Joined(HllClient& client, int thread) {
  UtlAnswer answer;
  answer.raw = client.Ask("join " + std::to_string(thread) + " " + std::to_string(kDialogWaitMs), kDialogWaitMs + 10000);
  auto result = answer.raw.find("result");
  // With no "result" key, answer.result keeps whatever UtlAnswer starts it with.
  if (result != answer.raw.end()) answer.result = std::atoi(result->second.c_str());
  return answer;
}

// Each test runs once per build, with one client process kept in client_ and the two configured
// sessions in key_.
class UtlChooser : public ::testing::TestWithParam<Bits> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(watch_.Ok());
    // The dialog tests need a load count of zero before they start.
    ASSERT_EQ(watch_.LoadCount(), 0u) << "another process has the library loaded; these tests need the system alone";
  }
  void ConfigureTwo() {
    ASSERT_TRUE(key_.Add("A", "C:\\p\\alpha.ws"));
    ASSERT_TRUE(key_.Add("B", "C:\\p\\bravo.ws"));
  }
  // emplace ends any earlier client of the test and starts a new one with the given environment
  // and working folder. The check is EXPECT, so the caller still gets the client to report
  // through.
  HllClient& Client(const std::vector<std::string>& env = {}, const char* dir = nullptr) {
    client_.emplace(GetParam(), env, dir);
    EXPECT_TRUE(client_->Ready()) << client_->Output();
    return *client_;
  }
  // UTLListSessions on worker thread `thread` of the client; the dialog
  // stays open until the test ends it.
  void Open(int thread, const std::string& args) {
    // The arguments read, in order: owner handle, buffer size ("-" for a null buffer), length
    // passed, title in hex ("-" null, "." empty) and type. The trace test shows these as HWND,
    // Buffer Length, Title and Type.
    ASSERT_EQ(client_->Ask("async " + std::to_string(thread) + " utl 553 " + args)["started"], "1");
  }
  // index -1 picks no line; action is "ok", "cancel" or "close".
  void Pick(const Chooser& chooser, int index, const char* action) {
    ASSERT_EQ(client_->Ask("chooser pick " + chooser.hwnd + " " + std::to_string(index) + " " + action)["picked"], "1");
  }

  RegistryWatch watch_;
  ConfiguredSessionsKey key_;
  std::optional<HllClient> client_;
};

TEST_P(UtlChooser, OffersTheConfiguredSessionsAndReturnsTheLineChosen) {
  ConfigureTwo();
  Client();
  struct Case {
    const char* name;
    std::string title;  // "-" for a null one
    int pick;
    const char* action;
    std::string wantCaption;
    int want;
    std::optional<std::string> wantText;  // none: the buffer is left as it was
  };
  // OK answers the chosen line's length, 16, and copies it. Cancel and close answer 0 and write
  // nothing. OK with no selection answers 0 and copies an empty string.
  const Case kCases[] = {
      {"OK on the second line", "-", 1, "ok", kDefaultCaption, 16, kLineB},
      {"OK on the first; an empty title keeps the caption", ".", 0, "ok", kDefaultCaption, 16, kLineA},
      {"the caller's title; cancelled", HexOf("Pick one"), 1, "cancel", "Pick one", 0, std::nullopt},
      {"closed by its close box", "-", 1, "close", kDefaultCaption, 0, std::nullopt},
      {"OK with no line selected", "-", -1, "ok", kDefaultCaption, 0, std::string()},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A 300-byte buffer with length 300, no owner, type 1, run on worker 1 so the test thread
    // stays free to drive the dialog.
    Open(1, "0 300 300 " + c.title + " 1");
    const Chooser chooser = FindChooser(*client_, c.wantCaption);
    ASSERT_TRUE(chooser.found);
    EXPECT_EQ(chooser.lines, (std::vector<std::string>{kLineA, kLineB}));
    EXPECT_EQ(chooser.selected, "0") << "the first line is selected at the start";
    Pick(chooser, c.pick, c.action);
    const UtlAnswer answer = Joined(*client_, 1);
    EXPECT_EQ(answer.result, c.want);
    const std::string buffer = answer.Buffer();
    if (!c.wantText) {
      // The whole buffer is still the 0xCC fill, so nothing was written.
      EXPECT_EQ(buffer, std::string(300, '\xCC'));
    } else {
      // For kLineB, bytes 0–16 are the 16 characters and a NUL. The other 283 bytes are still
      // 0xCC: only the text and its terminator are written.
      EXPECT_EQ(buffer.substr(0, c.wantText->size() + 1), *c.wantText + std::string(1, '\0'));
      EXPECT_EQ(buffer.substr(c.wantText->size() + 1), std::string(300 - c.wantText->size() - 1, '\xCC'));
    }
    EXPECT_TRUE(answer.GuardsOk());
  }
}

// Length 11 with a 40-byte buffer. The 16-character line is cut to 10 characters plus NUL, so the
// result is 10 and the last 40 − 11 = 29 bytes stay 0xCC.
TEST_P(UtlChooser, AChosenLineIsCutToTheBuffer) {
  ConfigureTwo();
  Client();
  Open(1, "0 40 11 - 1");
  const Chooser chooser = FindChooser(*client_, kDefaultCaption);
  ASSERT_TRUE(chooser.found);
  Pick(chooser, 0, "ok");
  const UtlAnswer answer = Joined(*client_, 1);
  EXPECT_EQ(answer.result, 10);
  EXPECT_EQ(answer.Buffer(), kLineA.substr(0, 10) + std::string(1, '\0') + std::string(29, '\xCC'));
}

// No sessions are configured here. OK on an empty list answers 0 and writes a single NUL, leaving
// byte 1 untouched.
TEST_P(UtlChooser, WithNoSessionConfiguredTheListIsEmpty) {
  Client();
  Open(1, "0 300 300 - 1");
  const Chooser chooser = FindChooser(*client_, kDefaultCaption);
  ASSERT_TRUE(chooser.found);
  EXPECT_TRUE(chooser.lines.empty());
  Pick(chooser, 0, "ok");
  const UtlAnswer answer = Joined(*client_, 1);
  EXPECT_EQ(answer.result, 0);
  EXPECT_EQ(answer.Buffer().substr(0, 2), std::string("\0\xCC", 2)) << "the empty selection is copied";
}

// These calls run on the test's own request, not async. They return only because the bad buffer is
// refused with -2 before any dialog opens. Length 10 is refused where 11 is accepted above, and
// the 40-byte buffer is left as it was.
TEST_P(UtlChooser, BadBuffersOpenNoDialog) {
  ConfigureTwo();
  Client();
  EXPECT_EQ(AskUtl(*client_, kListSessions, "0 - 300 - 1").result, -2) << "null buffer";
  const UtlAnswer tooShort = AskUtl(*client_, kListSessions, "0 40 10 - 1");
  EXPECT_EQ(tooShort.result, -2) << "length 10";
  EXPECT_EQ(tooShort.Buffer(), std::string(40, '\xCC'));
}

// Owned by the client handle only when that is a window of the caller's own.
TEST_P(UtlChooser, TheOwnerIsAWindowOfTheCallersProcessOnly) {
  ConfigureTwo();
  Client();
  HllClient stranger(OtherBits(GetParam()));
  ASSERT_TRUE(stranger.Ready());
  // "window" answers a window handle of that process; "0" would mean it has none.
  const std::string own = client_->Ask("window")["hwnd"];
  const std::string foreign = stranger.Ask("window")["hwnd"];
  ASSERT_NE(own, "0");
  ASSERT_NE(foreign, "0");
  struct Case {
    const char* name;
    std::string handle;
    std::string wantOwner;
  };
  const Case kCases[] = {
      {"a window of the caller", own, own},
      {"another process's window", foreign, "0"},
      {"a number that is no window", "0x7FFFFFF0", "0"},
      {"none", "0", "0"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The handle is passed as the owner. Each dialog is cancelled so worker 1 is free for the next
    // case.
    Open(1, c.handle + " 300 300 - 1");
    const Chooser chooser = FindChooser(*client_, kDefaultCaption);
    ASSERT_TRUE(chooser.found);
    EXPECT_EQ(chooser.owner, c.wantOwner);
    Pick(chooser, 0, "cancel");
    EXPECT_EQ(Joined(*client_, 1).result, 0);
  }
}

// Workers 1 and 2 each block in their own dialog. The captions keep them apart when the test finds
// them.
TEST_P(UtlChooser, TwoDialogsOpenAtOnceKeepTheirOwnChoice) {
  ConfigureTwo();
  Client();
  Open(1, "0 300 300 " + HexOf("First") + " 1");
  const Chooser first = FindChooser(*client_, "First");
  Open(2, "0 300 300 " + HexOf("Second") + " 1");
  const Chooser second = FindChooser(*client_, "Second");
  ASSERT_TRUE(first.found);
  ASSERT_TRUE(second.found);
  // The dialog opened first is answered first.
  Pick(first, 0, "ok");
  const UtlAnswer firstAnswer = Joined(*client_, 1);
  EXPECT_EQ(firstAnswer.result, 16);
  EXPECT_EQ(firstAnswer.Text(), kLineA);
  Pick(second, 1, "ok");
  const UtlAnswer secondAnswer = Joined(*client_, 2);
  EXPECT_EQ(secondAnswer.result, 16);
  EXPECT_EQ(secondAnswer.Text(), kLineB);
}

// Starts an emulator with sessions, starts sessions 0x41 and 0x42, then registers client 0x71. It
// connects that client to 0x42, with the answer not checked, and switches it off with kSessionOff.
// The chooser's list then comes from the running emulator.
TEST_P(UtlChooser, OffersTheConnectedSessionsOfTheEmulator) {
  ConfigureTwo();
  EmuHost host(Bits::k64, {"--sessions", ""});
  ASSERT_TRUE(host.Ready()) << host.Output();
  Client();
  for (const char* letter : {"41", "42"}) ASSERT_EQ(AskUtl(*client_, kStartSession, std::string("0 ") + letter + " 4e").result, 1);
  ASSERT_EQ(AskUtl(*client_, kRegister, "0x71 0").result, 1);
  AskUtl(*client_, kConnectSession, "0x71 42");
  ASSERT_EQ(AskUtl(*client_, kSessionOff, "0x71").result, 1);

  struct Case {
    const char* name;
    int type;
    std::vector<std::string> wantLines;
    int want;
    std::string wantText;
  };
  const Case kCases[] = {
      // A letter, two blanks and a six-character long name: 9 characters.
      {"connected sessions only", 12, {"A  \\alpha"}, 9, "A  \\alpha"},
      {"type 2 offers the connected ones too", 2, {"A  \\alpha"}, 9, "A  \\alpha"},
      {"a type that offers none", 5, {}, 0, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Here the type, the last argument, chooses which sessions the list offers.
    Open(1, "0 300 300 - " + std::to_string(c.type));
    const Chooser chooser = FindChooser(*client_, kDefaultCaption);
    ASSERT_TRUE(chooser.found);
    EXPECT_EQ(chooser.lines, c.wantLines);
    Pick(chooser, 0, "ok");
    const UtlAnswer answer = Joined(*client_, 1);
    EXPECT_EQ(answer.result, c.want);
    // Cleared first: the emulator has sessions.
    EXPECT_EQ(answer.Buffer(), c.wantText + std::string(300 - c.wantText.size(), '\0'));
  }
}

// Runs with the trace on and its folder as working directory. The client quits before the file is
// read, so every record is on disk.
TEST_P(UtlChooser, TraceRecords) {
  ConfigureTwo();
  const std::string dir = FreshTempDir(GetParam() == Bits::k64 ? "utlchooser64" : "utlchooser32");
  Client({"UTL_DEBUG=yes"}, dir.c_str());
  Open(1, "0x44 20 20 " + HexOf("Pick") + " 1");
  const Chooser chooser = FindChooser(*client_, "Pick");
  ASSERT_TRUE(chooser.found);
  Pick(chooser, 1, "ok");
  EXPECT_EQ(Joined(*client_, 1).result, 16);
  ASSERT_TRUE(client_->Quit());
  const std::vector<std::string> records = TraceRecords(ReadFileText(dir + "\\utlTrace.log"));
  ASSERT_GE(records.size(), 6u);
  // Drops each record's first line, the header ending in the first CRLF, leaving the function name
  // and its fields.
  auto body = [&](size_t i) { return records[i].substr(records[i].find("\r\n") + 2); };
  EXPECT_EQ(body(0), "UTLListSessions Enter\r\nHWND=0x00000044\r\nBuffer Length=20\r\nTitle=Pick\r\nType=1");
  EXPECT_EQ(body(records.size() - 1), "UTLListSessions Exit\r\nList=" + kLineB + "\r\nRet Code=16");
  // Every message of the dialog has its pair of records.
  size_t enters = 0, exits = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    enters += body(i) == "ListSessionsProc Enter";
    // rfind(…, 0) == 0 tests for a prefix: any Exit record of the dialog procedure, whatever its
    // return code.
    exits += body(i).rfind("ListSessionsProc Exit\r\nRet Code=", 0) == 0;
  }
  EXPECT_GT(enters, 0u);
  EXPECT_EQ(enters, exits);
  bool okRecord = false;
  for (size_t i = 0; i < records.size(); ++i) okRecord = okRecord || body(i) == "ListSessionsProc Exit\r\nRet Code=1";
  EXPECT_TRUE(okRecord) << "the OK command answers TRUE";
}

// Each test runs against both builds' clients, named by ClientName.
INSTANTIATE_TEST_SUITE_P(Builds, UtlChooser, ::testing::Values(Bits::k64, Bits::k32), ClientName);

// ---- the dialog template of both builds' libraries -------------------------

// Reads a dialog template (DLGTEMPLATE and its items) the way the window
// system does.
class TemplateReader {
 public:
  // Reads from the start of a byte range. Every read past the end answers 0 and turns Ok() false
  // for good.
  TemplateReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Ok() const { return ok_; }
  uint16_t Word() {
    uint16_t value = 0;
    if (at_ + 2 > size_) return Fail();
    std::memcpy(&value, data_ + at_, 2);
    at_ += 2;
    return value;
  }
  uint32_t Dword() {
    // The low word is read in its own statement first. Both operands of one '|' could be evaluated
    // in either order, and each Word() advances the position.
    const uint32_t low = Word();
    return low | (static_cast<uint32_t>(Word()) << 16);
  }
  // A UTF-16 text (ASCII here) or, after 0xFFFF, an ordinal as "#n".
  std::string NameOrOrdinal() {
    const uint16_t first = Word();
    if (first == 0xFFFF) return "#" + std::to_string(Word());
    std::string text;
    // An empty text, a first word of 0, gives "". The template uses this for "no menu" and
    // "default class". Each UTF-16 unit keeps its low byte only.
    for (uint16_t c = first; c != 0 && ok_; c = Word()) text += static_cast<char>(c);
    return text;
  }
  // Rounds up to a multiple of 4 from the start of the resource, e.g. 37 → 40. Each item template
  // begins on such a boundary.
  void AlignDword() { at_ = (at_ + 3) & ~size_t{3}; }

 private:
  uint16_t Fail() {
    ok_ = false;
    return 0;
  }
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  bool ok_ = true;
};

// One item as read: style, extended style, position and size in dialog units, id, class, title,
// and the count of creation-data bytes.
struct DialogItem {
  uint32_t style, exStyle;
  int16_t x, y, cx, cy;
  uint16_t id;
  std::string className, title;
  uint16_t extra;
};

class ChooserResource : public ::testing::TestWithParam<Bits> {};

TEST_P(ChooserResource, IsTheTemplateAsGiven) {
  const std::string path = ProgramPath(GetParam(), GetParam() == Bits::k64 ? "brindle64.dll" : "brindle.dll");
  // Loaded only as data for its resources, so none of the library's code runs.
  HMODULE library = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(library, nullptr) << path;
  // Type 5 is RT_DIALOG. The English (US) template is asked for by name.
  HRSRC resource = FindResourceExA(library, MAKEINTRESOURCEA(5) /* RT_DIALOG */, MAKEINTRESOURCEA(UTL_CHOOSER_DIALOG),
                                   MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  ASSERT_NE(resource, nullptr) << "dialog 101 in language 1033";
  const auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(library, resource)));
  TemplateReader t(data, SizeofResource(library, resource));

  EXPECT_EQ(t.Dword(), static_cast<uint32_t>(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT));
  EXPECT_EQ(t.Dword(), 0u) << "no extended style";
  const uint16_t count = t.Word();
  EXPECT_EQ(count, 3);
  // x, y, cx, cy of the dialog frame, read as signed dialog units.
  const int16_t frame[4] = {static_cast<int16_t>(t.Word()), static_cast<int16_t>(t.Word()),
                            static_cast<int16_t>(t.Word()), static_cast<int16_t>(t.Word())};
  EXPECT_EQ(std::vector<int16_t>(frame, frame + 4), (std::vector<int16_t>{0, 0, 246, 190}));
  EXPECT_EQ(t.NameOrOrdinal(), "") << "no menu";
  EXPECT_EQ(t.NameOrOrdinal(), "") << "the default class";
  EXPECT_EQ(t.NameOrOrdinal(), "Choose a Session");
  // DS_SETFONT in the style is what puts a point size and face name here.
  EXPECT_EQ(t.Word(), 8) << "points";
  EXPECT_EQ(t.NameOrOrdinal(), "MS Sans Serif");

  // #128 and #131 are the system's button and list box class ordinals. No item carries creation
  // data.
  const DialogItem kWant[] = {
      {BS_DEFPUSHBUTTON | WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 63, 169, 50, 14, IDOK, "#128", "OK", 0},
      {BS_PUSHBUTTON | WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 133, 169, 50, 14, IDCANCEL, "#128", "Cancel", 0},
      {LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_BORDER | WS_TABSTOP | WS_CHILD | WS_VISIBLE, 0, 7, 7, 232,
       150, UTL_CHOOSER_LIST, "#131", "", 0},
  };
  // Capped at 3 so kWant is never indexed past its end, even if the count read is wrong.
  for (uint16_t i = 0; i < count && i < 3; ++i) {
    SCOPED_TRACE("control " + std::to_string(i + 1));
    t.AlignDword();
    DialogItem got;
    got.style = t.Dword();
    got.exStyle = t.Dword();
    got.x = static_cast<int16_t>(t.Word());
    got.y = static_cast<int16_t>(t.Word());
    got.cx = static_cast<int16_t>(t.Word());
    got.cy = static_cast<int16_t>(t.Word());
    got.id = t.Word();
    got.className = t.NameOrOrdinal();
    got.title = t.NameOrOrdinal();
    got.extra = t.Word();
    const DialogItem& w = kWant[i];
    EXPECT_EQ(got.style, w.style);
    EXPECT_EQ(got.exStyle, w.exStyle);
    EXPECT_EQ((std::vector<int16_t>{got.x, got.y, got.cx, got.cy}), (std::vector<int16_t>{w.x, w.y, w.cx, w.cy}));
    EXPECT_EQ(got.id, w.id);
    EXPECT_EQ(got.className, w.className) << "#128 button, #131 list box";
    EXPECT_EQ(got.title, w.title);
    EXPECT_EQ(got.extra, w.extra);
  }
  // Ok() false means some read ran past the resource's end.
  EXPECT_TRUE(t.Ok()) << "the template ends early";
  FreeLibrary(library);
}

INSTANTIATE_TEST_SUITE_P(Builds, ChooserResource, ::testing::Values(Bits::k64, Bits::k32), ClientName);

}  // namespace
