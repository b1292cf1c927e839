// The utility interface's presentation-space, field and cursor exports on
// the emulator host's session A, called by applications of both builds:
// what each answers, what the caller's buffer holds afterwards (nothing
// written past its length) and what reached the Java side.
//
// The host's sign-on screen (24 x 80), 1-based positions: "SIGN ON" at 2 in
// a protected, intensified field (attribute 0xE8 at 1); "USERID" at 411 in a
// protected field (attribute at 410); the user id input field 421-428
// (attribute 0xC0 at 420) with a protected numeric field after it from 430
// (60 positions); the non-display password field 501-508 (attribute 0xCC);
// the cursor at 421.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/xproc/dispatcher_fixture.h"
#include "tests/xproc/registry_watch.h"
#include "tests/xproc/utl_calls.h"

namespace {

// Registered and connected to session A in SetUp; Ask, Mine and the helpers built on them put this
// handle in front of their arguments.
constexpr char kClient[] = "0x51";

using Calls = std::vector<std::string>;

// Turns the numbers into the argument text that the client reads.
std::string Num(long long n) { return std::to_string(n); }

// Starts the host itself with sessions A and B, then registers kClient, connects it to A and takes
// the calls this made, so a test's first Java() holds only its own calls.
class UtlScreen : public HostAndClientBase {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Start({"--sessions", "AB"}));
    ASSERT_EQ(Utl(kRegister, std::string(kClient) + " 0"), 1);
    ASSERT_EQ(Utl(kConnectSession, std::string(kClient) + " " + HexOf("A")), 1);
    Java();
  }
  UtlAnswer Ask(int ordinal, const std::string& args) {
    return AskUtl(Client(), ordinal, std::string(kClient) + " " + args);
  }
  // Utl takes the arguments with the handle, for calls made under another handle; Mine is Ask's
  // result with kClient prepended.
  int Utl(int ordinal, const std::string& args) { return AskUtl(Client(), ordinal, args).result; }
  int Mine(int ordinal, const std::string& args) { return Ask(ordinal, args).result; }
  // A read into a buffer of exactly `length` bytes: the result and the bytes.
  std::pair<int, std::string> Read(int ordinal, int row, int col, int length) {
    // Buffer size and length are the same, so data holds exactly the bytes the call left, and any
    // write past them shows in the guards.
    const UtlAnswer a = Ask(ordinal, Num(row) + " " + Num(col) + " " + Num(length) + " " + Num(length));
    EXPECT_EQ(a.raw.count("guards") ? a.raw.at("guards") : "", "ok") << "written outside the buffer";
    return {a.result, BytesOfHex(a.raw.count("data") ? a.raw.at("data") : "")};
  }
  int Write(int ordinal, int row, int col, const std::optional<std::string>& text) {
    // An empty optional passes a null text; an empty string passes an empty one.
    return Mine(ordinal, Num(row) + " " + Num(col) + " " + TextArg(text));
  }
  int Search(int row, int col, const std::optional<std::string>& text, int option) {
    return Mine(kSearchSession, Num(row) + " " + Num(col) + " " + TextArg(text) + " " + Num(option));
  }
  int Field(int ordinal, int row, int col, int type) {
    return Mine(ordinal, Num(row) + " " + Num(col) + " " + Num(type));
  }
  // The test fails when the host answers the command with an "error" entry.
  void Stage(const std::string& command) { ASSERT_FALSE(Host().Ask(command).count("error")) << command; }
};

TEST_P(UtlScreen, TextIsReadAndWrittenByRowAndColumn) {
  struct ReadCase {
    const char* name;
    int ordinal, row, col, length;
    int want;
    std::string wantData;
  };
  // Positions are (row - 1) * 80 + column: row 6 column 12 is 412, inside the "USERID" field at
  // 411, so the field read returns its nine bytes; row 0 takes the column as the position, so 421
  // is the user id field, eight blanks. A field longer than the buffer answers -6 but fills the
  // buffer.
  const ReadCase kReads[] = {
      {"row and column", kGetString, 1, 2, 7, 1, "SIGN ON"},
      {"row 0: the column is the position", kGetString, 0, 2, 7, 1, "SIGN ON"},
      {"across the end of a row", kGetString, 3, 79, 4, 1, "   T"},
      {"past the last row", kGetString, 25, 1, 4, -7, "\xCC\xCC\xCC\xCC"},
      {"row 0 and column 0", kGetString, 0, 0, 4, -7, "\xCC\xCC\xCC\xCC"},
      // 820 x 80 + 1 would be 65 once cut to a position word.
      {"a row that would wrap onto the space", kGetString, 821, 1, 4, -7, "\xCC\xCC\xCC\xCC"},
      {"the field of a position", kGetFromField, 6, 12, 9, 1, "USERID   "},
      {"the field, row 0", kGetFromField, 0, 421, 8, 1, std::string(8, ' ')},
      {"a field longer than the buffer", kGetFromField, 1, 2, 4, -6, "SIGN"},
  };
  for (const ReadCase& r : kReads) {
    SCOPED_TRACE(r.name);
    const auto [result, data] = Read(r.ordinal, r.row, r.col, r.length);
    EXPECT_EQ(result, r.want);
    EXPECT_EQ(data, r.wantData);
  }

  struct WriteCase {
    const char* name;
    int ordinal, row, col;
    std::string text;
    int want;
    int readRow, readCol, readLength;
    std::string wantRead;
  };
  // Writes accumulate: BOB at the cursor (421) overwrites the ALI of ALICE, EVE then overwrites
  // BOB, and CAROL lands at 424, the given position rather than the field's start, giving
  // EVECAROL.
  const WriteCase kWrites[] = {
      {"into the user id", kSendString, 6, 21, "ALICE", 1, 6, 21, 6, "ALICE "},
      {"row 0: at the cursor", kSendString, 0, 5, "BOB", 1, 6, 21, 6, "BOBCE "},
      {"column 0: at the cursor", kSendString, 7, 0, "EVE", 1, 6, 21, 6, "EVECE "},
      {"onto a protected field", kSendString, 1, 2, "X", -5, 1, 2, 3, "SIG"},
      {"into the field of a position", kSendToField, 6, 24, "CAROL", 1, 6, 21, 8, "EVECAROL"},
      {"into a protected field", kSendToField, 1, 3, "X", -5, 1, 2, 3, "SIG"},
  };
  for (const WriteCase& w : kWrites) {
    SCOPED_TRACE(w.name);
    EXPECT_EQ(Write(w.ordinal, w.row, w.col, w.text), w.want);
    EXPECT_EQ(Read(kGetString, w.readRow, w.readCol, w.readLength).second, w.wantRead);
  }
  const Calls calls = Java();
  // Row 0 sends the text to the cursor's position, which is what CopyStringToPS got.
  EXPECT_TRUE(AnyCallHas(calls, "CopyStringToPS(b\"BOB\", 421)")) << "the cursor's position";
  EXPECT_TRUE(AnyCallHas(calls, "CopyStringToField(b\"CAROL\", 424)"));

  // On an unformatted space a text cut at the end of the space counts as written.
  Stage("screen A blank");
  // Trace: row 24 column 78 is 1918, so of XYZW only XYZ fits before 1920, and the read from 1917
  // gives " XYZ".
  EXPECT_EQ(Write(kSendString, 24, 78, "XYZW"), 1);
  EXPECT_EQ(Read(kGetString, 24, 77, 4).second, " XYZ");
  // An empty text is refused even where there is room.
  EXPECT_EQ(Write(kSendString, 24, 78, ""), -2) << "an empty text";
}

TEST_P(UtlScreen, ControlBytesReadAsBlanksUnlessAttributesAreAskedFor) {
  Stage("screen A blank");
  // Control bytes are stored as written; only the read decides how they show.
  ASSERT_EQ(Write(kSendString, 5, 1, "A\x07\x1F\x7F\x80" "B"), 1);
  // 0x07 and 0x1F read as blanks, while 0x7F and 0x80 come back as they are.
  EXPECT_EQ(Read(kGetString, 5, 1, 6).second, "A  \x7F\x80" "B");
  // The set answers 2 here and NOATTRB answers 1 below.
  ASSERT_EQ(Mine(kSetParameter, "1 1 -"), 2) << "ATTRB";
  EXPECT_EQ(Read(kGetString, 5, 1, 6).second, "A\x07\x1F\x7F\x80" "B");
  // The blank screen has no fields, so the field read answers -24 whatever the setting.
  EXPECT_EQ(Read(kGetFromField, 0, 1, 2).first, -24) << "no fields here";
  ASSERT_EQ(Mine(kSetParameter, "1 2 -"), 1) << "NOATTRB";
  EXPECT_EQ(Read(kGetString, 5, 1, 6).second, "A  \x7F\x80" "B");
}

// With extended attributes the bridge answers a character and an attribute
// byte for every position asked for: twice the caller's length.
TEST_P(UtlScreen, ExtendedAttributesStayWithinTheCallersLength) {
  ASSERT_EQ(Write(kSendString, 6, 21, "ALICE"), 1);
  // The set answers 2, and from here on reads return positions in character and attribute pairs.
  ASSERT_EQ(Mine(kSetParameter, "4 1 -"), 2) << "EAB";
  // A protected intensified field shows white (0x38), the input field
  // underscored green (0xE0).
  const auto text = Read(kGetString, 1, 2, 8);
  EXPECT_EQ(text.first, 1);
  EXPECT_EQ(text.second, "S8I8G8N8");
  const auto field = Read(kGetFromField, 6, 21, 8);
  EXPECT_EQ(field.first, 1);
  EXPECT_EQ(field.second, "A\xE0L\xE0I\xE0" "C\xE0");
  // CopyPS was asked for position 2 with 8, the caller's length.
  EXPECT_TRUE(AnyCallHas(Java(), "CopyPS(2, 8, 0, true, 1)"));
}

TEST_P(UtlScreen, SearchesFindTheTextAndPutTheSearchParametersBack) {
  ASSERT_EQ(Write(kSendString, 6, 21, "ALICE"), 1);
  // Takes the calls of the write, so each case below sees only its own.
  Java();
  struct Case {
    const char* name;
    int row, col;
    std::optional<std::string> text;
    int option;
    int want;
    std::string wantJava;  // "" for no Java call beyond Query Session Status
  };
  // Option 1 searches the whole space forwards, 2 forwards from the position and 4 backwards from
  // it; each answers the position found or 0. Option 3 compares the text at the position,
  // answering 1 or 0 from a CopyPS of the text's length. An empty text answers 0 without either
  // call; a null text answers -2.
  const Case kCases[] = {
      {"the whole space", 3, 1, std::string("SIGN ON"), 1, 2, "SearchPS(b\"SIGN ON\", 1, 0, true)"},
      {"not there", 1, 1, std::string("NOT THERE"), 1, 0, "SearchPS(b\"NOT THERE\", 1, 0, true)"},
      {"from the position", 1, 1, std::string("USERID"), 2, 411, "SearchPS(b\"USERID\", 1, 0, false)"},
      {"from a position after it", 2, 1, std::string("SIGN ON"), 2, 0, "SearchPS(b\"SIGN ON\", 81, 0, false)"},
      {"backwards", 6, 1, std::string("SIGN ON"), 4, 2, "SearchPS(b\"SIGN ON\", 401, 1, false)"},
      {"backwards, only after it", 1, 1, std::string("USERID"), 4, 0, "SearchPS(b\"USERID\", 1, 1, false)"},
      // The search before put SRCHALL SRCHFRWD back.
      {"another option", 7, 1, std::string("USERID"), 9, 411, "SearchPS(b\"USERID\", 1, 0, true)"},
      {"at the position", 1, 2, std::string("SIGN ON"), 3, 1, "CopyPS(2, 7, 0, true, 0)"},
      {"the start of the text there", 6, 21, std::string("ALI"), 3, 1, "CopyPS(421, 3, 0, true, 0)"},
      {"case counts", 1, 2, std::string("sign on"), 3, 0, "CopyPS(2, 7, 0, true, 0)"},
      {"one place off", 1, 3, std::string("SIGN ON"), 3, 0, "CopyPS(3, 7, 0, true, 0)"},
      {"an empty text, searched", 1, 1, std::string(), 1, 0, ""},
      {"an empty text, compared", 1, 1, std::string(), 3, 0, ""},
      {"a null text", 1, 1, std::nullopt, 1, -2, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Search(c.row, c.col, c.text, c.option), c.want);
    const Calls calls = Java();
    if (c.wantJava.empty()) {
      // The count of calls is shown when a search or copy reached Java anyway.
      EXPECT_FALSE(AnyCallHas(calls, "SearchPS") || AnyCallHas(calls, "CopyPS")) << calls.size();
    } else {
      EXPECT_TRUE(AnyCallHas(calls, c.wantJava)) << (calls.empty() ? "no call" : calls.back());
    }
  }

  struct FieldCase {
    const char* name;
    int row, col;
    std::optional<std::string> text;
    int want;
  };
  // Row 6 column 25 is 425, inside the user id field holding ALICE, where "LI" starts at 422; an
  // empty text here is refused with -2, unlike the session search above.
  const FieldCase kFieldCases[] = {
      {"in the field of the position", 6, 25, std::string("LI"), 422},
      {"not in that field", 6, 25, std::string("SIGN"), -24},
      {"an empty text", 6, 25, std::string(), -2},
      {"a null text", 6, 25, std::nullopt, -2},
  };
  for (const FieldCase& c : kFieldCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Write(kSearchField, c.row, c.col, c.text), c.want);
  }
  // Neither empty search field text reached Java.
  EXPECT_FALSE(AnyCallHas(Java(), "SearchField(b\"\"")) << "an empty text reached Java";
}

TEST_P(UtlScreen, FieldsAreFoundByDirection) {
  struct Case {
    const char* name;
    int ordinal, row, col, type;
    int want;
    std::string wantJava;
  };
  // Types 1 to 6 map to the direction codes Java gets, and any other type to the field of the
  // position; row 7 column 21 is 501, the password field, so the previous unprotected field is the
  // user id at 421. A position past the space answers -7 without a check on Java.
  const Case kCases[] = {
      {"the field of the position", kFieldPosition, 6, 12, 0, 411, "FindFieldPosition(\"  \", 412)"},
      {"the next", kFieldPosition, 6, 12, 1, 421, "FindFieldPosition(\"N \", 412)"},
      {"the previous", kFieldPosition, 6, 21, 2, 411, "FindFieldPosition(\"P \", 421)"},
      {"the next protected", kFieldPosition, 6, 21, 3, 430, "FindFieldPosition(\"NP\", 421)"},
      {"the next unprotected", kFieldPosition, 1, 2, 4, 421, "FindFieldPosition(\"NU\", 2)"},
      {"the previous protected", kFieldPosition, 6, 21, 5, 411, "FindFieldPosition(\"PP\", 421)"},
      {"the previous unprotected", kFieldPosition, 7, 21, 6, 421, "FindFieldPosition(\"PU\", 501)"},
      {"another type", kFieldPosition, 6, 21, 7, 421, "FindFieldPosition(\"  \", 421)"},
      {"length of the field", kFieldLength, 6, 21, 0, 8, "FindFieldLength(\"  \", 421)"},
      {"length of the next protected", kFieldLength, 6, 21, 3, 60, "FindFieldLength(\"NP\", 421)"},
      {"past the space", kFieldLength, 25, 1, 0, -7, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Field(c.ordinal, c.row, c.col, c.type), c.want);
    const Calls calls = Java();
    if (!c.wantJava.empty()) {
      EXPECT_TRUE(AnyCallHas(calls, c.wantJava)) << (calls.empty() ? "" : calls.back());
    }
  }
  // 28: a field of no length. Its position stands; its length is an error.
  Stage("answer FindFieldPosition 28 77");
  Stage("answer FindFieldLength 28 5");
  EXPECT_EQ(Field(kFieldPosition, 1, 1, 1), 77);
  EXPECT_EQ(Field(kFieldLength, 1, 1, 1), -28);
  // On a blank screen with normal answers the next field search finds none.
  Stage("screen A blank");
  Stage("answer FindFieldPosition off");
  EXPECT_EQ(Field(kFieldPosition, 1, 1, 1), -24) << "no fields";
}

TEST_P(UtlScreen, FieldPropertiesFollowTheSessionType) {
  // Typing into the user id is what makes it modified in the table below.
  ASSERT_EQ(Write(kSendString, 6, 21, "A"), 1);
  struct Case {
    const char* name;
    int row, col, type;
    int want;
  };
  // 3270: the title 0xE8, the user id 0xC1 once typed into, the password
  // 0xCC, the numeric field after the user id 0xF0.
  const Case k3270[] = {
      {"title protected", 1, 2, 1, 1},     {"title numeric", 1, 2, 2, 0},
      {"title bright", 1, 2, 3, 1},        {"title intensified", 1, 2, 4, 1},
      {"title hidden", 1, 2, 5, 0},        {"title modified", 1, 2, 6, 0},
      {"title, another type", 1, 2, 9, 0}, {"password hidden", 7, 21, 5, 1},
      {"password bright", 7, 21, 3, 1},    {"password protected", 7, 21, 1, 0},
      {"numeric", 6, 30, 2, 1},            {"user id modified", 6, 22, 6, 1},
      {"user id protected", 6, 22, 1, 0},  {"past the space", 25, 1, 1, -7},
  };
  // Each row asks one property of the field at a position: 1 protected, 2 numeric, 3 bright, 4
  // intensified, 5 hidden, 6 modified, other types 0.
  for (const Case& c : k3270) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Field(kFieldInfo, c.row, c.col, c.type), c.want);
  }
  Stage("screen A blank");
  EXPECT_EQ(Field(kFieldInfo, 1, 1, 1), 0) << "unformatted: 0xC0, not protected";
  EXPECT_EQ(Field(kFieldInfo, 1, 1, 5), 0) << "unformatted: 0xC0, not hidden";

  // 5250: the attribute as the bridge answers it.
  Stage("status A F");
  struct Attr {
    int attribute, type, want;
  };
  const Attr k5250[] = {
      {0xA0, 1, 1}, {0x20, 1, 0}, {0x84, 2, 1}, {0x8A, 2, 1}, {0x88, 2, 0}, {0xFF, 3, 0},
      {0x90, 4, 1}, {0x10, 4, 0}, {0x80, 5, 1}, {0xC0, 5, 0}, {0x81, 6, 1}, {0x01, 6, 0},
      {0xFF, 7, 0}, {0x00, 5, 0},
  };
  for (const Attr& a : k5250) {
    SCOPED_TRACE("5250 attribute " + Num(a.attribute) + " type " + Num(a.type));
    // Java answers code 0 with the attribute given, so only the bridge's test of that attribute
    // decides the result.
    Stage("answer QueryFieldAttribute 0 " + Num(a.attribute));
    EXPECT_EQ(Field(kFieldInfo, 1, 1, a.type), a.want);
  }
  // Code 24 counts as an unformatted space, read as 0xC0, which is neither hidden nor intensified.
  Stage("answer QueryFieldAttribute 24");
  EXPECT_EQ(Field(kFieldInfo, 1, 1, 5), 0) << "unformatted: 0xC0 has bit 0x40";
  EXPECT_EQ(Field(kFieldInfo, 1, 1, 4), 0);
  // Any other failure code is passed back negated: 9 becomes -9.
  Stage("answer QueryFieldAttribute 9");
  EXPECT_EQ(Field(kFieldInfo, 1, 1, 1), -9);
  // For this session type every property answers 0, even with all attribute bits set.
  Stage("status A X");
  Stage("answer QueryFieldAttribute 0 255");
  for (int type = 1; type <= 6; ++type) EXPECT_EQ(Field(kFieldInfo, 1, 1, type), 0) << "another session type";
}

TEST_P(UtlScreen, TheCursorTheSizeAndPositions) {
  EXPECT_EQ(Mine(kGetCursor, ""), 421);
  EXPECT_EQ(Mine(kSetCursor, "2 1"), 1);
  // Row 2 column 1 is (2 - 1) * 80 + 1 = 81, and the host's own cursor agrees.
  EXPECT_EQ(Mine(kGetCursor, ""), 81);
  EXPECT_EQ(Host().Ask("cursor A")["cursor"], "81");
  // Row 25 is past the 24 rows, so the cursor is not moved.
  EXPECT_EQ(Mine(kSetCursor, "25 1"), -7);
  EXPECT_EQ(Mine(kSessionSize, ""), 1920);

  struct Case {
    int position, option, want;
  };
  // Option 0 answers the row and 1 the column: 81 is row 2 column 1, 160 is row 2 column 80, 0 is
  // row 0 and column 80; option 2 is refused with -2.
  const Case kCases[] = {
      {81, 0, 2}, {80, 0, 1}, {1920, 0, 24}, {0, 0, 0}, {160, 1, 80}, {81, 1, 1}, {0, 1, 80}, {81, 2, -2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("position " + Num(c.position) + " option " + Num(c.option));
    EXPECT_EQ(Mine(kRowColumn, Num(c.position) + " " + Num(c.option)), c.want);
  }
  EXPECT_TRUE(AnyCallHas(Java(), "QuerySessionStatus")) << "option 2 asks for the dimensions first";

  // With 27 rows of 132, 133 falls on row 2 and the size is 3564.
  Stage("status A D 27 132");
  EXPECT_EQ(Mine(kSessionSize, ""), 27 * 132);
  EXPECT_EQ(Mine(kRowColumn, "133 0"), 2);
  Stage("status A D 0 80");
  // With no rows the conversion answers -103 and the size 0.
  EXPECT_EQ(Mine(kRowColumn, "81 0"), -103);
  EXPECT_EQ(Mine(kSessionSize, ""), 0);
}

TEST_P(UtlScreen, AFailedQueryEndsTheOperation) {
  // Every operation below needs the session status first, so a failed status query ends each of
  // them with -9.
  Stage("answer QuerySessionStatus 9");
  struct Case {
    const char* name;
    int ordinal;
    std::string args;
  };
  const Case kCases[] = {
      {"get string", kGetString, "1 1 4 4"},       {"get from field", kGetFromField, "1 1 4 4"},
      {"send string", kSendString, "1 1 41"},     {"send to field", kSendToField, "6 21 41"},
      {"search", kSearchSession, "1 1 41 1"},     {"compare", kSearchSession, "1 1 41 3"},
      {"search field", kSearchField, "1 1 41"},   {"field position", kFieldPosition, "1 1 1"},
      {"field length", kFieldLength, "1 1 1"},    {"field info", kFieldInfo, "1 1 1"},
      {"set cursor", kSetCursor, "1 1"},          {"session size", kSessionSize, ""},
      {"row or column", kRowColumn, "81 0"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Mine(c.ordinal, c.args), -9);
    const Calls calls = Java();
    ASSERT_EQ(calls.size(), 1u) << "more than the failed query reached Java";
    // rfind at 0 checks that the one call starts with QuerySessionStatus.
    EXPECT_EQ(calls[0].rfind("QuerySessionStatus", 0), 0u) << calls[0];
  }
  Stage("answer QuerySessionStatus off");

  // A text sent at the cursor whose position cannot be had goes nowhere.
  Stage("answer QueryCursorLocation 9");
  EXPECT_EQ(Mine(kGetCursor, ""), -9);
  EXPECT_EQ(Write(kSendString, 0, 0, "X"), -9);
  EXPECT_FALSE(AnyCallHas(Java(), "CopyStringToPS"));
}

TEST_P(UtlScreen, TheOperatorAreaTheKeyboardAndReset) {
  struct Case {
    int bufferSize;
    int length;
    int want;
    size_t wantWritten;
  };
  // The bytes written are the smaller of the length and 103: 200 writes 103, 10 writes 10, and 0
  // writes none yet answers 1; the rest keeps its poison.
  const Case kCases[] = {{10, 10, 1, 10}, {200, 200, 1, 103}, {50, 0, 1, 0}, {103, 103, 1, 103}};
  for (const Case& c : kCases) {
    SCOPED_TRACE("length " + Num(c.length));
    const UtlAnswer a = Ask(kOiaBytes, Num(c.bufferSize) + " " + Num(c.length));
    EXPECT_EQ(a.result, c.want);
    EXPECT_EQ(a.raw.at("guards"), "ok");
    const std::string data = BytesOfHex(a.raw.at("data"));
    ASSERT_EQ(data.size(), static_cast<size_t>(c.bufferSize));
    if (c.wantWritten > 0) {
      EXPECT_EQ(data.substr(0, 3), "14B") << "format byte, then the image";
    }
    // Every byte past those written must still be poisoned.
    EXPECT_EQ(data.substr(c.wantWritten), std::string(c.bufferSize - c.wantWritten, '\xCC'));
  }
  EXPECT_EQ(Mine(kOiaBytes, "- 10"), -2);
  // A failed CopyOIA answers -9 and the buffer keeps all ten poisoned bytes.
  Stage("answer CopyOIA 9");
  const UtlAnswer failed = Ask(kOiaBytes, "10 10");
  EXPECT_EQ(failed.result, -9);
  EXPECT_EQ(BytesOfHex(failed.raw.at("data")), std::string(10, '\xCC')) << "nothing copied";
  Stage("answer CopyOIA off");

  EXPECT_EQ(Mine(kLockKeyboard, ""), 1);
  EXPECT_EQ(Mine(kUnlockKeyboard, ""), 1);
  const Calls calls = Java();
  // Lock and unlock reach Java as Reserve and Release.
  EXPECT_TRUE(AnyCallHas(calls, "Reserve()"));
  EXPECT_TRUE(AnyCallHas(calls, "Release()"));

  // Reset lets the client's session go, then resets the thread.
  EXPECT_EQ(Mine(kResetSystem, ""), 1);
  // After the reset the client has no session, so both calls answer -1.
  EXPECT_EQ(Mine(kGetCursor, ""), -1) << "no session any more";
  EXPECT_EQ(Mine(kOiaBytes, "10 10"), -1) << "no session name: the connect answers";
}

// A client whose connect fails sends nothing more: the thread stays with the
// other client's session.
TEST_P(UtlScreen, AClientThatCannotConnectSendsNothing) {
  ASSERT_EQ(Utl(kRegister, "0x52 0"), 1);
  // The failed connect leaves the command thread on kClient's session A, which the cursor query
  // confirms.
  ASSERT_EQ(Utl(kConnectSession, "0x52 " + HexOf("C")), -200);
  ASSERT_EQ(Mine(kGetCursor, ""), 421) << "the thread is back on A";
  Java();
  const std::string other = "0x52 ";
  EXPECT_EQ(Utl(kGetString, other + "1 2 7 7"), -200);
  EXPECT_EQ(Utl(kSendString, other + "6 21 " + HexOf("X")), -200);
  EXPECT_EQ(Utl(kOiaBytes, other + "10 10"), -200);
  EXPECT_TRUE(Java().empty()) << "a request reached the Java side";
  // The reset answers 1 for a handle never registered, since it looks nothing up.
  EXPECT_EQ(Utl(kResetSystem, "0x53"), 1) << "no lookup: the thread is reset";
  // The next call under kClient connects the thread to A again, so the cursor is found.
  EXPECT_EQ(Mine(kGetCursor, ""), 421) << "the first client connects again";
}

// Every test runs once for the 64-bit client and once for the 32-bit one, each instance named by
// ClientName.
INSTANTIATE_TEST_SUITE_P(Builds, UtlScreen, ::testing::Values(Bits::k64, Bits::k32), ClientName);

// The records of the exports, nested ones inside their caller's.
TEST(UtlScreenTrace, EveryExportWritesItsRecords) {
  EmuHost host(Bits::k64, {"--sessions", "A"});
  ASSERT_TRUE(host.Ready()) << host.Output();
  const std::string dir = FreshTempDir("utlscreen");
  // UTL_DEBUG=y turns on the trace, and the client runs in the fresh directory where utlTrace.log
  // is written.
  HllClient client(Bits::k64, {"UTL_DEBUG=y"}, dir.c_str());
  ASSERT_TRUE(client.Ready()) << client.Output();
  ASSERT_EQ(AskUtl(client, kRegister, "0x61 0").result, 1);
  ASSERT_EQ(AskUtl(client, kConnectSession, "0x61 " + HexOf("A")).result, 1);
  // The records of the register and connect are deleted, so the log starts with the first call
  // under test.
  DeleteFileA((dir + "\\utlTrace.log").c_str());
  EXPECT_EQ(AskUtl(client, kGetString, "0x61 1 2 7 7").result, 1);
  EXPECT_EQ(AskUtl(client, kSendString, "0x61 0 0 " + HexOf("AB")).result, 1);
  EXPECT_EQ(AskUtl(client, kSearchSession, "0x61 1 2 " + HexOf("SIGN") + " 3").result, 1);
  EXPECT_EQ(AskUtl(client, kFieldLength, "0x61 6 21 0").result, 8);
  EXPECT_EQ(AskUtl(client, kRowColumn, "0x61 81 0").result, 2);
  // The client quits before its log is read.
  EXPECT_TRUE(client.Quit());
  std::vector<std::string> bodies;
  // Each record's first line is dropped, so only the bodies are compared.
  for (const std::string& record : TraceRecords(ReadFileText(dir + "\\utlTrace.log")))
    bodies.push_back(record.substr(record.find("\r\n") + 2));
  // Nested calls sit inside their caller's records: the send at row 0 column 0 asks for the
  // cursor, and the compare (option 3) reads four bytes, the length of "SIGN"; the field length
  // call writes only its exit record.
  const std::vector<std::string> want = {
      "UTLGetString Enter\r\nHWND=0x00000061\r\nRow=1\r\nCol=2\r\nBuffer Length=7",
      "UTLGetString Exit\r\nString=SIGN ON\r\nRet Code=1",
      "UTLSendString Enter\r\nHWND=0x00000061\r\nRow=0\r\nCol=0\r\nString=AB",
      "UTLGetCursorLocation Enter\r\nHWND=0x00000061",
      "UTLGetCursorLocation Exit\r\nRet Code=421",
      "UTLSendString Exit\r\nRet Code=1",
      "UTLSearchSession Enter\r\nHWND=0x00000061\r\nRow=1\r\nCol=2\r\nString=SIGN\r\nOption=3",
      "UTLGetString Enter\r\nHWND=0x00000061\r\nRow=1\r\nCol=2\r\nBuffer Length=4",
      "UTLGetString Exit\r\nString=SIGN\r\nRet Code=1",
      "UTLSearchSession Exit\r\nRet Code=1",
      "UTLGetFieldLength Exit\r\nRet Code=8",
      "UTLRowColumn Enter\r\nHWND=0x00000061\r\nPos=81\r\nOption=0",
      "UTLRowColumn Exit\r\nRet Code=2",
  };
  EXPECT_EQ(bodies, want);
}

}  // namespace
