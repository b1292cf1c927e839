// The standard-record entries 116 and 801 end to end: an application of
// either bitness calls with 16-bit words and standard records; the 64-bit
// emulator host records the enhanced request its Java side served; the
// application gets its standard record back. Each case names the entry it
// goes through; both entries translate alike.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/xproc/standard_fixture.h"
#include "tests/xproc/window_fixture.h"

namespace {

using Requests = std::vector<HostRequest>;

// The host's operator information area on a fresh sign-on screen: connected,
// nothing inhibited, the cursor at row 6, column 21.
std::string HostOia() {
  std::string image(80, ' ');
  image.replace(0, 2, "4B");
  image.replace(72, 7, "006/021");
  std::string oia(104, '\0');
  oia[0] = '1';
  oia.replace(1, 80, image);
  oia[81] = 0x14;
  return oia;
}

// Query Session Status answers from byte 1: the long name "Session", type
// 'D', characteristics 0x80, 24 rows, 80 columns, code page 37.
const std::string kStatusAnswer = std::string("Session\0D\x80", 10) + U16(24) + U16(80) + U16(37);

class StandardRecords : public StandardRecordTest {
 public:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StandardRecordTest::SetUp());
    ASSERT_EQ(RcOf(Call16(kOrdinal116, 1, "A", 1).call), 0) << "connect to A";
    Requests();
  }
};

struct Case {
  const char* name;
  int ordinal;
  int fn;
  std::string record;  // placed at the start of the buffer
  int len;
  int rc;
  int size;  // the buffer; bytes past the record are poison
  int wantRc;
  int wantLen;
  std::string wantBack;      // the whole buffer after the call
  std::string wantMethod;    // the Java method that served it; empty: none was called
  int wantRequestLen;
  int wantRequestRc;
  std::string wantRequest;   // the request bytes begin with these
};

void RunCases(StandardRecordTest& test, const Case* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const Std16 got = test.Call16(c.ordinal, c.fn, c.record, c.len, c.rc, c.size);
    ASSERT_TRUE(got.call.answered) << "the client did not answer";
    EXPECT_EQ(RcOf(got.call), c.wantRc);
    EXPECT_EQ(got.call.result, c.wantRc) << "the result is the return-code word";
    EXPECT_EQ(LengthOf(got.call), c.wantLen);
    EXPECT_EQ(got.fn, std::to_string(c.fn)) << "the function word changed";
    EXPECT_EQ(HexOf(got.call.data), HexOf(c.wantBack));
    EXPECT_TRUE(got.call.guardsOk);
    const Requests requests = test.Requests();
    if (c.wantMethod.empty()) {
      EXPECT_TRUE(requests.empty()) << "the host served " << requests.front().method;
    } else {
      EXPECT_TRUE(RequestIs(requests, c.wantMethod, c.fn, c.wantRequestLen, c.wantRequestRc, c.wantRequest));
    }
  }
}

// A call with words that may be null, wild or read-only: what each word
// and the buffer hold after it, and the box it showed, if any.
struct WordsCase {
  const char* name;
  std::string args;  // call16 arguments
  int wantResult;
  std::string wantFn, wantLen, wantRc;
  std::string wantData;  // hex; empty: not looked at
  bool wantBox;          // the box of a null return-code pointer
};

std::vector<Std16> RunWordsCases(StandardRecordTest& test, const WordsCase* cases, size_t count) {
  std::vector<Std16> answers;
  for (size_t i = 0; i < count; ++i) {
    const WordsCase& c = cases[i];
    SCOPED_TRACE(c.name);
    const Std16 got = test.Line(c.args);
    answers.push_back(got);
    EXPECT_TRUE(got.call.answered) << test.Client().Output();
    EXPECT_EQ(got.call.result, c.wantResult);
    EXPECT_EQ(got.fn, c.wantFn);
    EXPECT_EQ(got.len, c.wantLen);
    EXPECT_EQ(got.rc, c.wantRc);
    if (!c.wantData.empty()) {
      EXPECT_EQ(HexOf(got.call.data), c.wantData);
    }
    EXPECT_TRUE(got.call.guardsOk);
    const std::vector<std::string> boxes = test.Client().Boxes();
    if (c.wantBox) {
      EXPECT_EQ(boxes, std::vector<std::string>{
                           "Exception in VUVODAR.DLL|Invalid Return Code Pointer. Parameter cannot be NULL"});
    } else {
      EXPECT_TRUE(boxes.empty()) << boxes.front();
    }
  }
  return answers;
}

TEST_P(StandardRecords, ForwardedRecordsReachTheHostTranslated) {
  const int p = static_cast<int>(PointerBytes(ClientBits()));
  const std::string blankStatus = std::string(" ") + std::string(17, '\0');
  const std::string statusOfB = std::string("B") + std::string(17, '\0');
  const Case kCases[] = {
      {"Query Session Status, the connected session", kWinHLLAPI, 22, blankStatus, 18, 0, 20, 0, 18,
       Poisoned(Overlay(blankStatus, 1, kStatusAnswer), 20), "QuerySessionStatus", 20, 0, " \0\0\0"},
      {"Query Session Status, B by name", kOrdinal116, 22, statusOfB, 18, 0, 18, 0, 18,
       Overlay(statusOfB, 1, kStatusAnswer), "QuerySessionStatus", 20, 0, "B"},
      {"Query Session Status, 17 bytes: 2", kWinHLLAPI, 22, blankStatus.substr(0, 17), 17, 0, 18, 2, 17,
       Poisoned(blankStatus.substr(0, 17), 18), "", 0, 0, ""},
      {"Copy OIA, 103 bytes", kOrdinal116, 13, "", 103, 0, 105, 0, 103,
       Poisoned(HostOia().substr(0, 103), 105), "CopyOIA", 104, 0, std::string(104, '\0')},
      {"Copy OIA, 102 bytes: 2", kWinHLLAPI, 13, "", 102, 0, 104, 2, 102, Poisoned("", 104), "", 0, 0, ""},
      {"Convert position 85: row 2 in the length, column 5 as the return code", kWinHLLAPI, 99, "AP", 0, 85, 4, 5,
       2, Poisoned("AP", 4), "ConvertPos", 0, 85, std::string("A\0\0\0P", 5)},
      {"Convert row 2, column 5: position 85", kOrdinal116, 99, "AR", 2, 5, 2, 85, 2, "AR", "ConvertRowCol", 2, 5,
       std::string("A\0\0\0R", 5)},
      {"Lock: forwarded, answered 10 by the emulator without Java", kWinHLLAPI, 60, "AXY", 3, 0, 3, 10, 3, "AXY", "",
       0, 0, ""},
      {"Lock, 2 bytes: 2", kOrdinal116, 60, "AX", 2, 0, 2, 2, 2, "AX", "", 0, 0, ""},
      {"Start Close Intercept, 7 bytes: event mode, nothing back", kWinHLLAPI, 41,
       std::string("A\0\x34\x12\0\0\0", 7), 7, 0, 8, 0, 7, Poisoned(std::string("A\0\x34\x12\0\0\0", 7), 8),
       "StartCloseIntercept", 8 + p, 0, std::string("A\0\0\0\0", 5)},
      {"Stop Close Intercept", kOrdinal116, 43, "A", 1, 0, 1, 0, 1, "A", "StopCloseIntercept", 4, 0, "A"},
      {"Copy PS (no row): the caller's own record, the enhanced length back", kWinHLLAPI, 5, "", 0, 0, 1921, 0, 1920,
       "", "GetPSSize", 0, 0, ""},
      {"Query Cursor Location (no row): the position in the length", kOrdinal116, 7, "", 0, 0, 0, 0, 421, "",
       "QueryCursorLocation", 0, 0, ""},
  };
  // Copy PS fills 1920 bytes of the screen; only its start is known here.
  std::vector<Case> cases(std::begin(kCases), std::end(kCases));
  for (Case& c : cases) {
    if (c.fn != 5) continue;
    const Std16 probe = Call16(kOrdinal116, 5, "", 0, 0, 1921);
    Requests();
    ASSERT_EQ(probe.call.data.substr(0, 8), " SIGN ON");
    EXPECT_EQ(static_cast<unsigned char>(probe.call.data[1920]), kPoison) << "Copy PS wrote past the screen";
    c.wantBack = probe.call.data;
  }
  RunCases(*this, cases.data(), cases.size());
}

TEST_P(StandardRecords, NotificationStartsAnswerInTheirStandardRecord) {
  const uint16_t window = static_cast<uint16_t>(WindowOf(Client()));
  ASSERT_NE(window, 0);
  const int p = static_cast<int>(PointerBytes(ClientBits()));
  const std::string windowBytes = U16(window);
  // letter, mode, window (u16), two zero bytes, type.
  auto start = [&](char mode, char type) { return std::string{'A', mode} + windowBytes + std::string("\0\0", 2) + type; };
  const std::string closeMessage = std::string("A\0", 2) + windowBytes + std::string("\0\0M\0", 4);
  const Case kCases[] = {
      {"Start Host Notification, message mode: the id in bytes 2-3", kWinHLLAPI, 23, start('M', 'P'), 7, 0, 8, 0, 7,
       Poisoned(Overlay(start('M', 'P'), 2, U16(45)), 8), "", 0, 0, ""},
      {"Start Close Intercept, message mode: the id in bytes 2-3", kOrdinal116, 41, closeMessage, 8, 0, 8, 0, 8,
       Overlay(closeMessage, 2, U16(45)), "StartCloseIntercept", 8 + p, 0, std::string("A\0\0\0M", 5)},
      {"Start Keystroke Intercept, message mode: the id in bytes 2-3", kWinHLLAPI, 50, start('M', 'L'), 8, 0, 8, 0, 8,
       Overlay(Poisoned(start('M', 'L'), 8), 2, U16(45)), "StartKeystrokeIntercept", 8, 0,
       std::string("A\0\0\0M", 5)},
      {"Stop Keystroke Intercept", kOrdinal116, 53, "A", 1, 0, 1, 0, 1, "A", "StopKeystrokeIntercept", 4, 0, "A"},
  };
  RunCases(*this, kCases, std::size(kCases));

  // The host notification registered above reaches the window with its id,
  // and the query functions answer through 116 and 801 alike.
  Host().Ask("ps-update A");
  EXPECT_EQ(MessagesOf(Client(), 1, 5000), std::vector<std::string>{std::to_string(45) + ",00160017"});
  EXPECT_EQ(RcOf(Call16(kOrdinal116, 24, "A", 1).call), 22);
  EXPECT_EQ(RcOf(Call16(kWinHLLAPI, 25, "A", 1).call), 0);

  // Any other mode keeps the caller's bytes 2 and 3.
  const std::string polling = std::string("AP\x34\x12\0\0P", 7);
  const Std16 got = Call16(kWinHLLAPI, 23, polling, 7);
  EXPECT_EQ(RcOf(got.call), 0);
  EXPECT_EQ(HexOf(got.call.data), HexOf(polling));
  EXPECT_EQ(RcOf(Call16(kWinHLLAPI, 25, "A", 1).call), 0);
}

TEST_P(StandardRecords, WindowRecords) {
  const HWND frame = FindFrame('A');
  ASSERT_NE(frame, nullptr);
  // "x" first: the host drops the blanks before the staged text.
  ASSERT_EQ(Host().Ask("coords A x L10 B300 R400 T20W")["coords"], "x L10 B300 R400 T20W");
  const uint16_t frameLow = static_cast<uint16_t>(HandleValue(frame));
  std::string setRecord(16, '\0');
  setRecord[0] = 'A';
  setRecord[1] = 1;
  PutAt<uint16_t>(setRecord, 2, kMove | kResize);
  PutAt<int16_t>(setRecord, 4, -20);  // widened with its sign
  PutAt<int16_t>(setRecord, 6, 35);
  PutAt<int16_t>(setRecord, 8, 500);
  PutAt<int16_t>(setRecord, 10, 300);
  // Query: x, y, width and height from the staged edges, as 16-bit values.
  std::string query(16, '\0');
  query[0] = 'A';
  query[1] = 2;
  const std::string queried = U16(10) + U16(20) + U16(390) + U16(280);
  const std::string coords = std::string("A\0\0\0", 4) + std::string(16, '\x11');
  std::string coordsBack = coords;
  PutAt<uint32_t>(coordsBack, 4, 10);
  PutAt<uint32_t>(coordsBack, 8, 300);
  PutAt<uint32_t>(coordsBack, 12, 400);
  PutAt<uint32_t>(coordsBack, 16, 20);
  const std::string rename = std::string("A\x01") + "Renamed A" + std::string(1, '\0');
  const int p = static_cast<int>(PointerBytes(ClientBits()));
  const Case kCases[] = {
      {"Connect Window Services", kWinHLLAPI, 101, "A", 1, 0, 1, 0, 1, "A", "GetWindowTitle", 4, 0, ""},
      {"Query Window Coordinates: four u32 from byte 4", kOrdinal116, 103, coords, 20, 0, 22, 0, 20,
       Poisoned(coordsBack, 22), "QueryWindowCoordinates", 20, 0, "A"},
      {"Query Window Coordinates, a length of 19: answered in full", kWinHLLAPI, 103, coords, 19, 0, 22, 0, 19,
       Poisoned(coordsBack, 22), "QueryWindowCoordinates", 20, 0, "A"},
      {"Window Status set: i16 values widened with their sign, the record comes back", kWinHLLAPI, 104, setRecord,
       16, 0, 18, 0, 16, Poisoned(setRecord, 18), "", 0, 0, ""},
      {"Window Status query, 15 bytes: 2", kWinHLLAPI, 104, query.substr(0, 15), 15, 0, 16, 2, 15,
       Poisoned(query.substr(0, 15), 16), "", 0, 0, ""},
      {"Window Status, one byte: 2 before the option byte is read", kOrdinal116, 104, "A", 1, 0, 1, 2, 1, "A", "", 0,
       0, ""},
      {"Window Status extended query, 17 bytes: 2", kWinHLLAPI, 104, std::string("A\x03", 2), 17, 0, 17, 2, 17,
       Poisoned(std::string("A\x03", 2), 17), "", 0, 0, ""},
      {"Change Window Name", kWinHLLAPI, 106, rename, static_cast<int>(rename.size()), 0, -1, 0,
       static_cast<int>(rename.size()), rename, "ChangeWindowName", 68, 0, std::string("A\0\0\0\x01Renamed A\0", 15)},
      {"Change Window Name, a text without its NUL in 61 bytes past the record's end: 2", kWinHLLAPI, 106,
       "A\x01Short", 7, 0, 9, 2, 7, Poisoned("A\x01Short", 9), "", 0, 0, ""},
      {"Change Window Name, the text's NUL past the length", kOrdinal116, 106, std::string("A\x01Short\0", 8), 7, 0,
       9, 0, 7, Poisoned(std::string("A\x01Short\0", 8), 9), "ChangeWindowName", 68, 0,
       std::string("A\0\0\0\x01Short\0", 11)},
      {"Change Window Name, 61 characters: 2", kWinHLLAPI, 106, "A\x01" + std::string(61, 'n'), 63, 0, -1, 2, 63,
       "A\x01" + std::string(61, 'n'), "", 0, 0, ""},
  };
  RunCases(*this, kCases, std::size(kCases));
  // The set case moved the real frame.
  const RECT r = RectOf(frame);
  EXPECT_EQ(r.left, -20);
  EXPECT_EQ(r.top, 35);
  EXPECT_EQ(r.right - r.left, 500);
  EXPECT_EQ(r.bottom - r.top, 300);
  EXPECT_EQ(TextOf(frame), "Short") << "the last rename";
  // Query: the flags (visible, and whether it is in front) as the window
  // system has them, then x, y, width and height from the staged edges.
  const Std16 status = Call16(kOrdinal116, 104, query, 16);
  EXPECT_EQ(RcOf(status.call), 0);
  EXPECT_NE(At<uint16_t>(status.call.data, 2) & kShow, 0) << "the frame is shown";
  EXPECT_EQ(HexOf(status.call.data.substr(4)), HexOf(queried + std::string(4, '\0')));
  EXPECT_TRUE(RequestIs(Requests(), "IsVisible", 104, 28, 0, std::string("A\0\0\0\x02", 5)));
  // Extended query: the window handle's low 16 bits at 16, in both builds.
  const Std16 extended = Call16(kWinHLLAPI, 104, std::string("A\x03", 2), 18, 0, 20);
  EXPECT_EQ(RcOf(extended.call), 0);
  EXPECT_EQ(At<uint16_t>(extended.call.data, 16), frameLow);
  EXPECT_EQ(At<uint16_t>(extended.call.data, 12), 1);
  EXPECT_EQ(At<uint16_t>(extended.call.data, 14), 1);
  EXPECT_EQ(static_cast<unsigned char>(extended.call.data[18]), kPoison);
  EXPECT_TRUE(RequestIs(Requests(), "IsVisible", 104, 16 + 2 * p, 0, std::string("A\0\0\0\x03", 5)));
  EXPECT_EQ(RcOf(Call16(kOrdinal116, 102, "A", 1).call), 0) << "disconnect window services";
}

// What one call left behind: its answer, the requests the host served for
// it and the boxes it showed.
struct Seen {
  Std16 got;
  Requests requests;
  std::vector<std::string> boxes;
};

// The host saw the same requests as for `want`, the length as given when
// the function hands it on (-1: the length of `want`'s requests).
::testing::AssertionResult SameRequests(const Requests& got, const Requests& want, int passedLength) {
  if (got.size() != want.size())
    return ::testing::AssertionFailure() << got.size() << " requests reached the host, expected " << want.size();
  for (size_t i = 0; i < got.size(); ++i) {
    const HostRequest& g = got[i];
    const HostRequest& w = want[i];
    const int wantLen = passedLength >= 0 ? passedLength : w.len;
    // The host shows at least 32 request bytes, more for a longer length.
    const std::string gData = g.data.substr(0, 32), wData = w.data.substr(0, 32);
    if (g.method != w.method || g.fn != w.fn || g.len != wantLen || g.rc != w.rc || gData != wData)
      return ::testing::AssertionFailure() << "host saw " << g.method << " fn=" << g.fn << " len=" << g.len
                                           << " rc=" << g.rc << " data=" << HexOf(gData) << ", expected " << w.method
                                           << " fn=" << w.fn << " len=" << wantLen << " rc=" << w.rc
                                           << " data=" << HexOf(wData);
  }
  return ::testing::AssertionSuccess();
}

// Standard callers pass 0, or the length their last call left, for records
// of a fixed size: every function without a minimum answers as with its
// exact length, writes nothing past its record and sends the host the same
// request. The functions whose length word carries a value (10, 18, 99)
// keep their own rules and have their own cases.
TEST_P(StandardRecords, RowsWithoutMinimumTakeAnyLength) {
  const uint16_t window = static_cast<uint16_t>(WindowOf(Client()));
  ASSERT_NE(window, 0);
  const int p = static_cast<int>(PointerBytes(ClientBits()));
  // letter, mode, window (u16), two zero bytes, type; to `size` bytes.
  auto start = [&](char mode, char type, size_t size) {
    return (std::string{'A', mode} + U16(window) + std::string("\0\0", 2) + type).append(size - 7, '\0');
  };
  const std::string startHostPolling = "116 23 7 0 " + HexOf(start('P', 'P', 7));
  const std::string startClose = "116 41 7 0 " + HexOf(std::string("A\0\x34\x12\0\0\0", 7));
  const std::string startKeys = "116 50 8 0 " + HexOf(start('L', 'L', 8));
  const std::string connectWindow = "116 101 1 0 41";
  const std::string disconnectWindow = "116 102 1 0 41";
  constexpr int kStale = 1920;  // what a Copy Presentation Space leaves in the length word
  struct Case {
    const char* name;
    int fn;
    std::string record;  // the standard record; the buffer is exactly its size
    int wantRc;          // with the exact length
    std::string before;  // call16 arguments run before each call (a start a stop needs); empty: none
    std::string after;   // run after each call (the stop of a start)
    bool lengthOn;       // the enhanced side gets the length as given
    bool lengthBack;     // no row: the enhanced length comes back in the length word
  };
  const Case kCases[] = {
      {"Connect", 1, "A", 0, "", "", false, false},
      {"Query System", 20, std::string(35, '\x77'), 0, "", "", false, false},
      {"Start Host Notification, message mode", 23, start('M', 'P', 7), 0, "", "116 25 1 0 41", false, false},
      {"Query Host Update", 24, "A", 0, startHostPolling, "116 25 1 0 41", false, false},
      {"Stop Host Notification", 25, "A", 0, startHostPolling, "", false, false},
      {"Query Close Intercept", 42, "A", 0, startClose, "116 43 1 0 41", false, false},
      {"Stop Close Intercept", 43, "A", 0, startClose, "", false, false},
      {"Start Keystroke Intercept, message mode", 50, start('M', 'L', 8), 0, "", "116 53 1 0 41", true, false},
      {"Stop Keystroke Intercept", 53, "A", 0, startKeys, "", false, false},
      {"Connect Window Services", 101, "A", 0, "", disconnectWindow, false, false},
      {"Query Window Coordinates", 103, std::string("A\0\0\0", 4) + std::string(16, '\x11'), 0, connectWindow,
       disconnectWindow, false, false},
      {"Change Switch Name", 105, std::string("A\x01Switched A\0", 13), 0, connectWindow, disconnectWindow, false,
       false},
      {"Change Window Name", 106, std::string("A\x01Renamed A\0", 12), 0, connectWindow, disconnectWindow, false,
       false},
      {"126", 126, std::string(p == 8 ? 20 : 12, '\x22'), 10, "", "", false, false},
      {"127", 127, std::string(p == 8 ? 20 : 12, '\x22'), 10, "", "", false, false},
      {"Query Cursor Location (no row)", 7, "", 0, "", "", true, true},
  };
  auto call = [&](int ordinal, const Case& c, int len) {
    if (!c.before.empty()) EXPECT_EQ(RcOf(Line(c.before).call), 0) << c.before;
    Requests();
    Client().Boxes();
    Seen seen{Call16(ordinal, c.fn, c.record, len), Requests(), Client().Boxes()};
    if (!c.after.empty()) EXPECT_EQ(RcOf(Line(c.after).call), 0) << c.after;
    Requests();
    return seen;
  };
  for (const Case& c : kCases) {
    for (const int ordinal : {kOrdinal116, kWinHLLAPI}) {
      const int exact = static_cast<int>(c.record.size());
      SCOPED_TRACE(std::string(c.name) + " through " + std::to_string(ordinal));
      const Seen want = call(ordinal, c, exact);
      ASSERT_EQ(RcOf(want.got.call), c.wantRc) << "with the exact length " << exact;
      EXPECT_TRUE(want.got.call.guardsOk) << "written past the record with the exact length";
      for (const int len : {0, kStale}) {
        SCOPED_TRACE("length " + std::to_string(len));
        const Seen seen = call(ordinal, c, len);
        const Std16& got = seen.got;
        ASSERT_TRUE(got.call.answered) << "the client did not answer";
        EXPECT_EQ(RcOf(got.call), c.wantRc);
        EXPECT_EQ(got.call.result, c.wantRc);
        EXPECT_EQ(got.fn, std::to_string(c.fn));
        EXPECT_EQ(got.len, c.lengthBack ? want.got.len : std::to_string(len));
        EXPECT_EQ(HexOf(got.call.data), HexOf(want.got.call.data));
        EXPECT_TRUE(got.call.guardsOk) << "written past the record";
        EXPECT_TRUE(SameRequests(seen.requests, want.requests, c.lengthOn ? len : -1));
        EXPECT_EQ(seen.boxes, want.boxes);
      }
    }
  }
  // The guard still protects the caller: a record that cannot take the
  // answer fails before anything is sent.
  const Std16 readOnly = Line("116 103 0 0 ro:41 20");
  EXPECT_EQ(readOnly.call.result, 9);
  EXPECT_EQ(readOnly.rc, "9");
  EXPECT_EQ(readOnly.call.data, Poisoned("A", 20));
  EXPECT_TRUE(Requests().empty()) << "a request went out for a record that cannot take its answer";
}

// Only the functions' own minimums refuse a length: one byte below it the
// call answers 2, leaves its words and record and sends nothing.
TEST_P(StandardRecords, MinimumsRefuseOneByteBelowAndSendNothing) {
  const int p = static_cast<int>(PointerBytes(ClientBits()));
  struct Case {
    const char* name;
    int fn;
    std::string record;  // placed at the start of a buffer of the minimum's size
    int minimum;
  };
  const Case kCases[] = {
      {"Copy OIA", 13, "", 103},
      {"Storage manager (116 only: 801 hands 17 to the storage pool)", 17, std::string(p - 1, '\x22'), p},
      {"Query Session Status", 22, "A", 18},
      {"Start Close Intercept", 41, std::string("A\0\x34\x12\0\0", 6), 7},
      {"Get Key", 51, "A", 8},
      {"Post Intercept Status", 52, "A", 2},
      {"Lock Presentation Space", 60, "AX", 3},
      {"Lock Window Services", 61, "AX", 3},
      {"Disconnect Window Services", 102, "", 1},
      {"Window Status query", 104, std::string("A\x02", 2), 16},
      {"Window Status extended query", 104, std::string("A\x03", 2), 18},
      {"120", 120, "A", 4 * p - 4},
      {"121", 121, "AXY", 4},
      {"122", 122, "A", 10},
      {"123", 123, "A", 2 * p},
      {"124", 124, "A", 2 * p},
      {"125", 125, "A", 2 * p + 8},
  };
  for (const Case& c : kCases) {
    for (const int ordinal : {kOrdinal116, kWinHLLAPI}) {
      if (c.fn == 17 && ordinal == kWinHLLAPI) continue;
      SCOPED_TRACE(std::string(c.name) + " through " + std::to_string(ordinal));
      const Std16 got = Call16(ordinal, c.fn, c.record, c.minimum - 1, 0, c.minimum);
      ASSERT_TRUE(got.call.answered) << "the client did not answer";
      EXPECT_EQ(RcOf(got.call), 2) << "length " << c.minimum - 1;
      EXPECT_EQ(got.call.result, 2);
      EXPECT_EQ(got.fn, std::to_string(c.fn));
      EXPECT_EQ(got.len, std::to_string(c.minimum - 1));
      EXPECT_EQ(HexOf(got.call.data), HexOf(Poisoned(c.record, c.minimum)));
      EXPECT_TRUE(got.call.guardsOk);
      const std::vector<HostRequest> requests = Requests();
      EXPECT_TRUE(requests.empty()) << "the host served " << requests.front().method;
      const std::vector<std::string> boxes = Client().Boxes();
      EXPECT_TRUE(boxes.empty()) << boxes.front();
    }
  }
}

TEST_P(StandardRecords, LocalRecords) {
  const std::string entryA = std::string("AA\0\0\0\0\0\0\0H", 10) + U16(1920);
  const std::string entryB = std::string("BB\0\0\0\0\0\0\0H", 10) + U16(1920);
  const int p = static_cast<int>(PointerBytes(ClientBits()));
  const Case kCases[] = {
      {"Query Sessions, 30 bytes: two entries, the session count back", kWinHLLAPI, 10, "", 30, 0, 32, 0, 2,
       Poisoned(entryA + entryB, 32), "GetPSSizeRows", 0, 0, ""},
      {"Query Sessions, 12 bytes: one entry, 2", kOrdinal116, 10, "", 12, 0, 14, 2, 2, Poisoned(entryA, 14),
       "GetPSSizeRows", 0, 0, ""},
      {"Query Sessions, no bytes: nothing written, 2", kWinHLLAPI, 10, "", 0, 0, 4, 2, 2, Poisoned("", 4), "", 0, 0,
       ""},
      {"Storage manager through 116: 8 bytes (4 in the 32-bit build), not supported", kOrdinal116, 17,
       std::string(p, '\x22'), p, 0, p, 10, p, std::string(p, '\x22'), "", 0, 0, ""},
      {"Storage manager through 116, one byte short: 2", kOrdinal116, 17, std::string(p - 1, '\x22'), p - 1, 0, p - 1,
       2, p - 1, std::string(p - 1, '\x22'), "", 0, 0, ""},
      {"Pause: the length word is the duration (one half second), passed on and kept", kWinHLLAPI, 18, "", 1, 0, 0,
       0, 1, "", "", 0, 0, ""},
      {"function 121, 3 bytes: 2 before the dispatcher", kWinHLLAPI, 121, "AXY", 3, 0, 3, 2, 3, "AXY", "", 0, 0, ""},
      {"function 0: 10", kOrdinal116, 0, "A", 1, 0, 1, 10, 1, "A", "", 0, 0, ""},
      {"function 200: 10", kWinHLLAPI, 200, "A", 1, 0, 1, 10, 1, "A", "", 0, 0, ""},
      {"function 65535: 10", kWinHLLAPI, 65535, "A", 1, 0, 1, 10, 1, "A", "", 0, 0, ""},
  };
  RunCases(*this, kCases, std::size(kCases));
  EXPECT_EQ(Client().Boxes(), std::vector<std::string>{UnsupportedBox(17)}) << "only the one function 17 that passed";

  // Query System: the enhanced entry's record, bytes 29, 33 and 34 left alone.
  const HllCall enhanced = Client().Call(kEnhancedEntry, 20, std::string(36, '\0'), 36);
  ASSERT_EQ(RcOf(enhanced), 0);
  const Std16 system = Call16(kOrdinal116, 20, std::string(35, '\x77'), 35);
  EXPECT_EQ(RcOf(system.call), 0);
  std::string want = std::string(35, '\x77');
  want = Overlay(want, 0, enhanced.data.substr(0, 29));
  want = Overlay(want, 30, enhanced.data.substr(30, 3));
  EXPECT_EQ(HexOf(system.call.data), HexOf(want));
  const Std16 zero = Call16(kWinHLLAPI, 20, std::string(35, '\x77'), 0);
  EXPECT_EQ(RcOf(zero.call), 0) << "a standard caller's length 0";
  EXPECT_EQ(HexOf(zero.call.data), HexOf(want));
}

// Through 801 function 17 reaches the storage pool on the caller's raw
// words: the sub-function in the return-code word, the size or id in the
// length word, the address in the 4 bytes at data.
TEST_P(StandardRecords, FunctionSeventeenGoesToTheStoragePoolThrough801) {
  const WordsCase kCases[] = {
      {"query a new pool: all of it is free", "801 17 0 3 +", 0, "17", "65535", "0", "", false},
      {"get 100 bytes: id 2 and an address", "801 17 100 1 00000000", 0, "17", "2", "0", "", false},
      {"query: what is left", "801 17 0 3 +", 0, "17", "65435", "0", "", false},
      {"free id 2", "801 17 2 2 +", 0, "17", "2", "0", "", false},
      {"free an id no block has", "801 17 99 2 +", 2, "17", "99", "2", "", false},
      {"get into a buffer that cannot take the address", "801 17 100 1 wild", 9, "17", "100", "9", "", false},
      {"a return-code word that cannot be written", "801 17 100 wild 00000000", 9, "17", "100", "wild", "00000000",
       false},
      {"a length word that cannot be written", "801 17 ro:100 1 00000000", 9, "17", "100", "9", "00000000", false},
  };
  const std::vector<Std16> got = RunWordsCases(*this, kCases, std::size(kCases));
  ASSERT_EQ(got.size(), std::size(kCases));
  EXPECT_EQ(got[1].call.data.size(), 4u);
  EXPECT_NE(got[1].call.data, std::string(4, '\0')) << "no address came back";
  EXPECT_TRUE(Requests().empty());
}

TEST_P(StandardRecords, EachThreadKeepsItsOwnConnection) {
  // The main thread of the client connected to A in SetUp.
  EXPECT_EQ(RcOf(Call16(kWinHLLAPI, 7, "", 0).call), 0);
  const Std16 other = ParseStd16(Client().Ask("on 2 call16 801 7 0 0 +"));
  EXPECT_EQ(RcOf(other.call), 1) << "thread 2 never connected";
  EXPECT_EQ(RcOf(ParseStd16(Client().Ask("on 2 call16 116 1 1 0 42")).call), 0);
  EXPECT_EQ(RcOf(ParseStd16(Client().Ask("on 2 call16 801 7 0 0 +")).call), 0);
}

TEST_P(StandardRecords, BadPointersAndLengthsAnswerWithoutHarm) {
  auto poison = [](int n) {
    std::string hex;
    for (int i = 0; i < n; ++i) hex += "cc";
    return hex;
  };
  const std::string status41 = "41" + poison(17);
  const WordsCase kCases[] = {
      {"wild data", "801 22 18 0 wild", 9, "22", "18", "9", "", false},
      {"wild data, no row (Copy PS: the fault inside the enhanced entry)", "116 5 0 0 wild", 9, "5", "0", "9", "",
       false},
      {"read-only data: refused before the request", "116 22 18 0 ro:41 18", 9, "22", "18", "9", status41, false},
      {"read-only record of a start that writes back only in message mode: served", "801 23 8 0 ro:4150000000000000",
       0, "23", "8", "0", "4150000000000000", false},
      {"the same for a keystroke intercept", "116 50 8 0 ro:414c000000000000", 0, "50", "8", "0",
       "414c000000000000", false},
      {"read-only record of a start in message mode: refused before the request", "801 23 8 0 ro:414d000000000000",
       9, "23", "8", "9", "414d000000000000", false},
      {"wild return code: nothing written through it", "801 22 18 wild 41 18", 9, "22", "18", "wild", status41,
       false},
      {"read-only return code", "116 22 18 ro:7 41 18", 9, "22", "18", "7", status41, false},
      {"wild length", "801 22 wild 0 41 18", 9, "22", "wild", "9", status41, false},
      {"read-only length", "116 1 ro:1 0 41", 9, "1", "1", "9", "41", false},
      {"wild function", "801 wild 1 0 41", 9, "wild", "1", "9", "41", false},
      {"read-only function", "116 ro:1 1 0 41", 9, "1", "1", "9", "41", false},
      {"null return code: the box, 2", "801 1 1 null 41", 2, "1", "1", "null", "41", true},
      {"null length: 9", "116 1 null 0 41", 9, "1", "null", "9", "41", false},
      {"null function: 9", "801 null 1 0 41", 9, "null", "1", "9", "41", false},
      {"null data with a row: 9", "801 22 18 0 -", 9, "22", "18", "9", "", false},
      {"wild data, a row without a minimum, length 0", "801 20 0 0 wild", 9, "20", "0", "9", "", false},
      {"null data, a row without a minimum, length 0", "116 103 0 0 -", 9, "103", "0", "9", "", false},
      {"length 0 for a row with a minimum", "116 22 0 0 20", 2, "22", "0", "2", "20", false},
      {"length 1 for Get Key", "801 51 1 0 41", 2, "51", "1", "2", "41", false},
      {"length 65535 for Query Session Status: only its 18 bytes", "801 22 65535 0 20 18", 0, "22", "65535", "0",
       "20" + HexOf(kStatusAnswer) + poison(1), false},
      {"length 65535 for Copy OIA: only its 103 bytes", "116 13 65535 0 + 103", 0, "13", "65535", "0",
       HexOf(HostOia().substr(0, 103)), false},
  };
  RunWordsCases(*this, kCases, std::size(kCases));
  Requests();
}

TEST_P(StandardRecords, FaultsLeaveNoLockHandleOrHeapBlockBehind) {
  // Warm-up rounds first: the process makes some handles of its own in its
  // first moments of calls, whatever the calls are.
  const char* kBad[] = {"116 5 0 0 wild", "801 22 18 0 wild", "801 22 18 wild 41 18", "116 1 wild 0 41",
                        "801 10 30 0 wild", "116 1 1 0 41"};
  for (int i = 0; i < 10; ++i)
    for (const char* bad : kBad) Line(bad);
  auto resources = Client().Ask("resources");
  const long long handles = std::atoll(resources["handles"].c_str());
  const long long heap = std::atoll(resources["heap"].c_str());
  constexpr int kRounds = 30;
  for (int i = 0; i < kRounds; ++i)
    for (const char* bad : kBad) Line(bad);
  resources = Client().Ask("resources");
  EXPECT_LE(std::atoll(resources["handles"].c_str()) - handles, 2) << "handles left by bad calls";
  EXPECT_LE(std::atoll(resources["heap"].c_str()) - heap, kRounds / 3) << "heap blocks left by bad calls";
  // A fault inside the enhanced entry let its locks go: another thread of
  // the process gets through.
  EXPECT_EQ(RcOf(ParseStd16(Client().Ask("on 3 call16 801 1 1 0 42")).call), 0);
  EXPECT_EQ(RcOf(Call16(kOrdinal116, 7, "", 0).call), 0) << "the faulting thread itself goes on";
  Requests();
}

INSTANTIATE_TEST_SUITE_P(Clients, StandardRecords, ::testing::Values(Bits::k64, Bits::k32), ClientName);

}  // namespace
