// The presentation-space functions end to end: an application of either
// bitness calls the library, the 64-bit emulator host serves the request on
// its Java side. Checked on both sides: the Java calls with their decoded
// arguments, in order, and what the application got back (rc, length, data,
// nothing written outside its buffers).
//
// The host's sign-on screen (24 x 80 unless said otherwise), 1-based:
// "SIGN ON" at 2; the user id input field 421-428 (attribute at 420), the
// protected field after it from 430, the non-display password field 501-508;
// the cursor starts at 421.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/xproc/dispatcher_fixture.h"

namespace {

using Calls = std::vector<std::string>;

constexpr int kUserIdPos = 421;
constexpr int kPasswordPos = 501;
constexpr int kBufferSize = 10240;  // the library's request buffer
// Set Session Parameters that put every option these tests touch back to its
// default, so each case starts alike.
const char kDefaultParms[] = "AUTORESET,RETRY,ESC=@,STRLEN,SRCHALL,SRCHFRWD,NOEAB,NOXLATE,DISPLAY,NOPUTEAB,"
                             "CFGSIZE,NOEXTEND_PS,NOATTRB,CONLOG";

// Each test calls Start itself, so it can give the host extra arguments such as a larger screen.
// SetParms only resets the options, while Fresh also restores the sign-on screen, so tests that
// must keep earlier writes on the screen use SetParms.
class PsFunctions : public HostAndClientBase {
 protected:
  // A 64-bit emulator host with session A and the application connected to it.
  void Start(const std::vector<std::string>& hostArgs = {}) {
    // Session A is always registered; any extra host arguments follow it.
    std::vector<std::string> args = {"--sessions", "A"};
    args.insert(args.end(), hostArgs.begin(), hostArgs.end());
    ASSERT_NO_FATAL_FAILURE(HostAndClientBase::Start(args));
    // Connects to A, then drops the Java calls that connecting made so they don't appear in the
    // first case.
    ASSERT_EQ(RcOf(Call(1, "A", 1)), 0);
    JavaCalls(*host_);
  }

  // The defaults, then `parms` (may be empty).
  void SetParms(const std::string& parms) {
    // For example, "NORESET" gives the defaults followed by ",NORESET"; an empty parms sends the
    // defaults alone.
    const std::string all = parms.empty() ? kDefaultParms : std::string(kDefaultParms) + "," + parms;
    // The length handed in is the string's size, without a terminating NUL.
    ASSERT_EQ(RcOf(Call(9, all, static_cast<int>(all.size()))), 0) << all;
  }
  // A fresh sign-on screen, the options, and no Java call seen yet.
  void Fresh(const std::string& parms = "") {
    // Asks the host to redraw A's sign-on screen, undoing what earlier cases typed or wrote.
    ASSERT_EQ(host_->Ask("screen A signon")["screen"], "signon");
    SetParms(parms);
    JavaCalls(*host_);
  }
};

TEST_P(PsFunctions, SendKeysReachTheJavaSideAsKeyNames) {
  ASSERT_NO_FATAL_FAILURE(Start());
  struct Case {
    const char* name;
    std::string parms;
    std::string keys;
    int wantRc;
    int wantLength;
    Calls want;
  };
  // Every case not under NORESET expects this reset first, sent with false as its second argument.
  const std::string reset = "SendKeys(b\"[reset]\", false)";
  // The second SendKeys argument is true for plain keys. It is false where the keys start with
  // reset, sysreq or attn, or under NORETRY. Literal brackets are doubled, and "@Srx" (4 bytes)
  // comes back as length 5. A refused string (rc 2) still gets the reset unless NORESET is set.
  const Case kCases[] = {
      {"plain text", "", "abc", 0, 3, {reset, "SendKeys(b\"abc\", true)"}},
      // Tab, not Enter: an attention key would have the host change the screen behind the next case.
      {"brackets and a key", "", "a[b]@T", 0, 6, {reset, "SendKeys(b\"a[[b]][tab]\", true)"}},
      {"short form rewritten, grown length back", "", "@Srx", 0, 5, {reset, "SendKeys(b\"[screenrtl]x\", true)"}},
      {"unknown mnemonic: reset only", "", "@K", 2, 2, {reset}},
      {"unknown mnemonic with NORESET: nothing", "NORESET", "@K", 2, 2, {}},
      {"NORESET", "NORESET", "abc", 0, 3, {"SendKeys(b\"abc\", true)"}},
      {"escape at the end", "", "ab@", 2, 3, {reset}},
      {"reset first: no retry", "", "@Rab", 0, 4, {reset, "SendKeys(b\"[reset]ab\", false)"}},
      {"sysreq first: no retry", "", "@A@Hx", 0, 5, {reset, "SendKeys(b\"[sysreq]x\", false)"}},
      {"attn first: no retry", "", "@A@Q", 0, 4, {reset, "SendKeys(b\"[attn]\", false)"}},
      {"NORETRY", "NORETRY", "ab", 0, 2, {reset, "SendKeys(b\"ab\", false)"}},
      {"escape #: keys by #, '@' plain", "ESC=#", "x@E#T#A#H", 0, 9, {reset, "SendKeys(b\"x@E[tab][sysreq]\", true)"}},
      {"escape #: short form by #", "ESC=#", "#Srx", 0, 5, {reset, "SendKeys(b\"[screenrtl]x\", true)"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Fresh for each case, since typed keys change the screen the next case would see.
    Fresh(c.parms);
    const HllCall call = Call(3, c.keys, static_cast<int>(c.keys.size()));
    ASSERT_TRUE(call.answered);
    EXPECT_EQ(RcOf(call), c.wantRc);
    EXPECT_EQ(LengthOf(call), c.wantLength);
    // Even where the keys were rewritten for Java, the application's own buffer must come back
    // unchanged.
    EXPECT_EQ(call.data, c.keys) << "the caller's keys were changed";
    EXPECT_TRUE(call.guardsOk);
    EXPECT_EQ(Java(), c.want);
  }
}

TEST_P(PsFunctions, SendKeysNearTheBufferLimit) {
  ASSERT_NO_FATAL_FAILURE(Start());
  struct Case {
    const char* name;
    std::string head;  // then `count` times 'a', then `tail`
    int count;
    std::string tail;
    int wantLength;
    std::optional<int> wantRc;  // none: whatever the host answers for so many keys
    std::string wantKeys;       // the second SendKeys argument; empty: no Java call at all
  };
  // Worked sizes: "@Sr" plus 10236 'a' is 10239 bytes and grows by one in the rewrite to exactly
  // 10240. By contrast, 10237 'a' plus "@Sr" is already 10240, would grow to 10241, and is refused
  // with rc 2 before any Java call.
  const Case kCases[] = {
      {"a full buffer of text", "", kBufferSize, "", kBufferSize, std::nullopt, std::string(kBufferSize, 'a')},
      {"a rewrite that just fits", "@Sr", kBufferSize - 4, "", kBufferSize, std::nullopt,
       "[screenrtl]" + std::string(kBufferSize - 4, 'a')},
      {"a rewrite that would not fit: refused", "", kBufferSize - 3, "@Sr", kBufferSize, 2, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Fresh();
    // The length handed in is the whole string: head, run of 'a' and tail.
    const int length = static_cast<int>(c.head.size() + c.tail.size()) + c.count;
    // An empty head or tail goes to the client as "-" rather than as an empty word.
    auto hex = [](const std::string& bytes) { return bytes.empty() ? std::string("-") : HexOf(bytes); };
    // The client builds the keys itself from head, count copies of byte 61 (the hex of 'a') and
    // tail, instead of the test sending ten thousand bytes in one command.
    const HllCall call = ParseHllCall(client_->Ask("fill 113 3 " + std::to_string(length) + " 0 " + hex(c.head) +
                                                   " 61 " + std::to_string(c.count) + " " + hex(c.tail)));
    ASSERT_TRUE(call.answered);
    if (c.wantRc) {
      EXPECT_EQ(RcOf(call), *c.wantRc);
    }
    EXPECT_EQ(LengthOf(call), c.wantLength);
    EXPECT_TRUE(call.guardsOk);
    const Calls calls = Java();
    if (c.wantKeys.empty()) {
      EXPECT_TRUE(calls.empty()) << "a refused request reached the Java side";
    } else {
      // Two calls: the reset, then the keys.
      ASSERT_EQ(calls.size(), 2u);
      // Compared with == so that a failure prints only the first 80 characters, not the whole
      // 10240-byte call.
      EXPECT_TRUE(calls[1] == "SendKeys(b\"" + c.wantKeys + "\", true)") << calls[1].substr(0, 80) << "...";
    }
  }
}

TEST_P(PsFunctions, CopyPresentationSpaceWithTheOptionsItReads) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // A password in the non-display field, for NODISPLAY to hide.
  ASSERT_EQ(RcOf(Call(15, "SECRET", 6, kPasswordPos)), 0);
  struct Case {
    const char* name;
    std::string parms;
    int wantLength;
    std::string wantCall;
    bool passwordShown;
  };
  // EAB doubles the length to 3840 and sets CopyPS's last argument to 1, or to 2 with XLATE. XLATE
  // alone changes nothing. NODISPLAY turns the fourth argument false, and ATTRB turns the third to
  // 1.
  const Case kCases[] = {
      {"plain", "", 1920, "CopyPS(1, 1920, 0, true, 0)", true},
      {"EAB: doubled once", "EAB", 3840, "CopyPS(1, 3840, 0, true, 1)", true},
      {"EAB and XLATE", "EAB,XLATE", 3840, "CopyPS(1, 3840, 0, true, 2)", true},
      {"XLATE alone", "XLATE", 1920, "CopyPS(1, 1920, 0, true, 0)", true},
      {"NODISPLAY", "NODISPLAY", 1920, "CopyPS(1, 1920, 0, false, 0)", false},
      {"ATTRB", "ATTRB", 1920, "CopyPS(1, 1920, 1, true, 0)", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // SetParms, not Fresh: the password written above must stay on the screen.
    SetParms(c.parms);
    JavaCalls(*host_);
    const HllCall call = Call(5, std::string(), 0, 0, c.wantLength);
    ASSERT_TRUE(call.answered);
    EXPECT_EQ(RcOf(call), 0);
    EXPECT_EQ(LengthOf(call), c.wantLength);
    EXPECT_TRUE(call.guardsOk) << "the reply went past a buffer of exactly the reported size";
    EXPECT_EQ(Java(), (Calls{"GetPSSize()", c.wantCall}));
    // step is 1 for plain copies and 2 with EAB, where each position has a character and an
    // attribute byte. So position 2 is byte 1 plain and byte 2 with EAB.
    const int step = c.wantLength / 1920;
    auto at = [&](int pos) { return call.data.at(static_cast<size_t>((pos - 1) * step)); };
    std::string title, password;
    // SIGN ON fills positions 2 through 8.
    for (int i = 0; i < 7; ++i) title += at(2 + i);
    for (int i = 0; i < 6; ++i) password += at(kPasswordPos + i);
    EXPECT_EQ(title, "SIGN ON");
    EXPECT_EQ(password, c.passwordShown ? "SECRET" : "      ");
  }
}

TEST_P(PsFunctions, CopyPresentationSpaceOfALargerSpace) {
  // 27 rows of 132 columns make 3564 positions, doubled by EAB to 7128.
  ASSERT_NO_FATAL_FAILURE(Start({"--rows", "27", "--cols", "132"}));
  SetParms("EAB");
  JavaCalls(*host_);
  const HllCall call = Call(5, std::string(), 0, 0, 7128);
  EXPECT_EQ(RcOf(call), 0);
  EXPECT_EQ(LengthOf(call), 7128);
  EXPECT_TRUE(call.guardsOk);
  EXPECT_EQ(Java(), (Calls{"GetPSSize()", "CopyPS(1, 7128, 0, true, 1)"}));
}

TEST_P(PsFunctions, CopyPresentationSpaceToString) {
  ASSERT_NO_FATAL_FAILURE(Start());
  struct Case {
    const char* name;
    std::string parms;
    int length;
    int size;
    int wantRc;
    int wantLength;
    std::string wantData;  // the reply's first bytes
    Calls want;
  };
  // EAB returns character and attribute pairs, so 3 positions fill 6 bytes. A negative length is
  // refused with rc 2 and length 0, and the eight-byte buffer must still read 0xCC throughout.
  const Case kCases[] = {
      {"seven positions", "", 7, 7, 0, 7, "SIGN ON", {"CopyPS(2, 7, 0, true, 0)"}},
      {"with EAB: character and attribute", "EAB", 3, 6, 0, 6, Bytes("S\x38I\x38G\x38", 6), {"CopyPS(2, 3, 0, true, 1)"}},
      {"NODISPLAY", "NODISPLAY", 2, 2, 0, 2, "SI", {"CopyPS(2, 2, 0, false, 0)"}},
      {"negative length: refused, no Java call", "", -5, 8, 2, 0, std::string(8, '\xCC'), {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Fresh(c.parms);
    // The rc handed in, 2, is the start position, which reaches Java as CopyPS's first argument.
    const HllCall call = Call(8, std::string(), c.length, 2, c.size);
    ASSERT_TRUE(call.answered);
    EXPECT_EQ(RcOf(call), c.wantRc);
    EXPECT_EQ(LengthOf(call), c.wantLength);
    EXPECT_EQ(call.data.substr(0, c.wantData.size()), c.wantData);
    EXPECT_TRUE(call.guardsOk);
    EXPECT_EQ(Java(), c.want);
  }
}

TEST_P(PsFunctions, SearchesPassTheirTextStartAndDirection) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // JOE in the user id field gives the field searches something to find.
  ASSERT_EQ(RcOf(Call(33, "JOE", 3, kUserIdPos)), 0);
  struct Case {
    const char* name;
    std::string parms;
    int fn;
    std::string text;
    int length;
    int rc;  // the position handed in
    int wantRc;
    int wantLength;
    std::string wantCall;
  };
  // For PS searches without SRCHFROM, the start is 1 and the last argument true. With SRCHFROM,
  // the rc handed in is the start and the last argument is false, and SRCHBKWD sets direction 1
  // only alongside SRCHFROM. Field searches always start from the rc handed in. Not found answers
  // rc 24 with length 0. A found position comes back as the length, e.g. 2 for SIGN ON.
  const Case kCases[] = {
      {"whole space", "", 6, "SIGN ON", 7, 0, 0, 2, "SearchPS(b\"SIGN ON\", 1, 0, true)"},
      {"not found: length 0", "", 6, "NOWHERE", 7, 0, 24, 0, "SearchPS(b\"NOWHERE\", 1, 0, true)"},
      {"SRCHFROM", "SRCHFROM", 6, "USERID", 6, 100, 0, 411, "SearchPS(b\"USERID\", 100, 0, false)"},
      {"SRCHFROM and SRCHBKWD", "SRCHFROM,SRCHBKWD", 6, "SIGN", 4, 100, 0, 2, "SearchPS(b\"SIGN\", 100, 1, false)"},
      {"SRCHBKWD alone is ignored", "SRCHBKWD", 6, "SIGN", 4, 100, 0, 2, "SearchPS(b\"SIGN\", 1, 0, true)"},
      {"text ends at the EOT character", "STREOT,EOT=;", 6, "SIGN;ON", 7, 0, 0, 2, "SearchPS(b\"SIGN\", 1, 0, true)"},
      {"text ends at its NUL", "", 6, Bytes("SIGN\0ON", 7), 7, 0, 0, 2, "SearchPS(b\"SIGN\", 1, 0, true)"},
      {"field search from its position", "", 30, "JOE", 3, kUserIdPos, 0, kUserIdPos,
       "SearchField(b\"JOE\", 421, 0, true)"},
      {"field search SRCHFROM", "SRCHFROM,SRCHBKWD", 30, "JOE", 3, kUserIdPos + 2, 0, kUserIdPos,
       "SearchField(b\"JOE\", 423, 1, false)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // SetParms, not Fresh, so the JOE written above stays.
    SetParms(c.parms);
    JavaCalls(*host_);
    const HllCall call = Call(c.fn, c.text, c.length, c.rc);
    ASSERT_TRUE(call.answered);
    EXPECT_EQ(RcOf(call), c.wantRc);
    EXPECT_EQ(LengthOf(call), c.wantLength);
    EXPECT_TRUE(call.guardsOk);
    EXPECT_EQ(Java(), Calls{c.wantCall});
  }
}

TEST_P(PsFunctions, FieldsAndCursor) {
  ASSERT_NO_FATAL_FAILURE(Start());
  struct Case {
    const char* name;
    std::string parms;
    int fn;
    std::optional<std::string> data;
    int length;
    int rc;
    int size;
    int wantRc;
    int wantLength;
    std::string wantData;  // the buffer's first bytes after the call
    Calls want;
  };
  // Character and attribute pairs for JOE; under EAB with PUTEAB only the characters reach Java.
  const std::string eabPairs = Bytes("J\x01" "O\x02" "E\x03", 6);
  // The cases run in order on one screen. JOE, written first, is read back as an 8-byte field
  // padded with blanks. From 421 the next field is at 430 and the next unprotected one at 501. The
  // cursor query finds 501 because the set cursor case just before put it there.
  const Case kCases[] = {
      {"copy string to field", "", 33, std::string("JOE"), 3, kUserIdPos, -1, 0, 3, "JOE",
       {"CopyStringToField(b\"JOE\", 421)"}},
      {"copy field to string", "", 34, std::string(), 8, kUserIdPos, 8, 0, 8, "JOE     ",
       {"FindFieldLength(\"  \", 421)", "CopyFieldToString(421, 8, 0, true, 0)"}},
      {"field position, next field", "", 31, std::string("N \0\0", 4), 4, kUserIdPos, -1, 0, 430, "",
       {"FindFieldPosition(\"N \", 421)"}},
      {"field position, next unprotected", "", 31, std::string("NU\0\0", 4), 4, kUserIdPos, -1, 0, kPasswordPos, "",
       {"FindFieldPosition(\"NU\", 421)"}},
      {"field length", "", 32, std::string("  \0\0", 4), 4, kUserIdPos, -1, 0, 8, "",
       {"FindFieldLength(\"  \", 421)"}},
      {"field attribute (modified input)", "", 14, std::nullopt, 0, kUserIdPos, -1, 0, 0xC1, "",
       {"QueryFieldAttribute(421)"}},
      {"PUTEAB with EAB: characters only", "EAB,PUTEAB", 33, eabPairs, 6, kUserIdPos, -1, 0, 6, "",
       {"CopyStringToField(b\"JOE\", 421)"}},
      {"PUTEAB without EAB: every byte", "PUTEAB", 15, std::string("AB"), 2, kPasswordPos, -1, 0, 0, "",
       {"CopyStringToPS(b\"AB\", 501)"}},
      {"copy string to PS with EAB and PUTEAB", "EAB,PUTEAB", 15, Bytes("S\x07" "E\x07" "C\x07", 6), 6, kPasswordPos,
       -1, 0, 0, "", {"CopyStringToPS(b\"SEC\", 501)"}},
      {"set cursor", "", 40, std::nullopt, 0, kPasswordPos, -1, 0, 0, "", {"SetCursor(501)"}},
      {"cursor where it was set", "", 7, std::nullopt, 0, 0, -1, 0, kPasswordPos, "", {"QueryCursorLocation()"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SetParms(c.parms);
    JavaCalls(*host_);
    const HllCall call = Call(c.fn, c.data, c.length, c.rc, c.size);
    ASSERT_TRUE(call.answered);
    EXPECT_EQ(RcOf(call), c.wantRc);
    EXPECT_EQ(LengthOf(call), c.wantLength);
    EXPECT_EQ(call.data.substr(0, c.wantData.size()), c.wantData);
    EXPECT_TRUE(call.guardsOk);
    EXPECT_EQ(Java(), c.want);
  }
  ExpectCleanJni(Host());
}

TEST_P(PsFunctions, ConvertPositionOrRowAndColumn) {
  ASSERT_NO_FATAL_FAILURE(Start());
  struct Case {
    const char* name;
    char option;
    int length;
    int rc;
    int wantRc;
    int wantLength;
    Calls want;
  };
  // Row 2, column 5 of 80 columns is position (2-1)*80+5 = 85, answered in rc with the length
  // unchanged. The other way, 85 gives column 5 in rc and row 2 in length. Row 30 is past 24 and
  // answers 0 and 0. A letter other than R or P answers 9999 without calling Java.
  const Case kCases[] = {
      {"row and column to position", 'R', 2, 5, 85, 2, {"ConvertRowCol(2, 5)"}},
      {"lower case r", 'r', 24, 80, 1920, 24, {"ConvertRowCol(24, 80)"}},
      {"outside the space: 0 and 0", 'R', 30, 5, 0, 0, {"ConvertRowCol(30, 5)"}},
      {"position to row and column", 'P', 0, 85, 5, 2, {"ConvertPos(85)"}},
      {"lower case p", 'p', 0, 1920, 80, 24, {"ConvertPos(1920)"}},
      {"any other letter: 9999", 'X', 2, 5, 9999, 2, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Session letter at 0, option letter at 4.
    std::string data("A\0\0\0?\0\0\0", 8);
    data[4] = c.option;
    const HllCall call = Call(99, data, c.length, c.rc);
    ASSERT_TRUE(call.answered);
    EXPECT_EQ(RcOf(call), c.wantRc);
    EXPECT_EQ(LengthOf(call), c.wantLength);
    EXPECT_TRUE(call.guardsOk);
    EXPECT_EQ(Java(), c.want);
  }
}

TEST_P(PsFunctions, SingleCallFunctions) {
  ASSERT_NO_FATAL_FAILURE(Start());
  struct Case {
    const char* name;
    std::string parms;
    int fn;
    std::string data;
    int length;
    int size;
    Calls want;
    std::string wantData;  // the reply's first bytes
  };
  // The macro name is taken after two leading zero bytes when they are there, or from the whole
  // data otherwise. CONPHYS makes Connect (function 1) bring the window forward.
  const Case kCases[] = {
      {"operator information area", "", 13, "", 104, 104, {"CopyOIA()"}, "1"},
      {"session status", "", 22, "A", 20, 20, {"QuerySessionStatus()"}, "A"},
      {"macro name after the utility record's two zero bytes", "", 110, Bytes("\0\0MYMACRO\0\0\0", 11), 11, 11,
       {"StartMacro(b\"MYMACRO\")"}, ""},
      {"macro name alone", "", 110, "OTHER", 5, 5, {"StartMacro(b\"OTHER\")"}, ""},
      {"physical connect brings the window forward", "CONPHYS", 1, "A", 1, 1, {"SendToFront()"}, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SetParms(c.parms);
    JavaCalls(*host_);
    const HllCall call = Call(c.fn, c.data, c.length, 0, c.size);
    ASSERT_TRUE(call.answered);
    EXPECT_EQ(RcOf(call), 0);
    EXPECT_TRUE(call.guardsOk);
    EXPECT_EQ(call.data.substr(0, c.wantData.size()), c.wantData);
    EXPECT_EQ(Java(), c.want);
  }
  // After both macro cases the host reports OTHER as its macro.
  EXPECT_EQ(host_->Ask("info A")["macro"], "OTHER");
}

TEST_P(PsFunctions, JavaMethodThatThrowsAnswers9AndNothingMoreIsCalled) {
  ASSERT_NO_FATAL_FAILURE(Start());
  struct Case {
    const char* method;
    int fn;
    std::optional<std::string> data;
    int length;
    int rc;
    int size;
    Calls want;  // " threw" marks the call that threw
  };
  // Each case names the Java method the host throws from, so the call stops there. For SendKeys
  // the opening reset throws, and the keys are never sent.
  const Case kCases[] = {
      {"SendKeys", 3, std::string("abc"), 3, 0, -1, {"SendKeys(b\"[reset]\", false) threw"}},
      {"GetPSSize", 5, std::string(), 0, 0, 1920, {"GetPSSize() threw"}},
      {"CopyPS", 8, std::string(), 7, 2, 7, {"CopyPS(2, 7, 0, true, 0) threw"}},
      {"SearchPS", 6, std::string("SIGN"), 4, 0, -1, {"SearchPS(b\"SIGN\", 1, 0, true) threw"}},
      {"FindFieldLength", 34, std::string(), 8, kUserIdPos, 8, {"FindFieldLength(\"  \", 421) threw"}},
      {"QueryCursorLocation", 7, std::nullopt, 0, 0, -1, {"QueryCursorLocation() threw"}},
      {"GetPSSizeRows", 10, std::string(), 16, 0, 16, {"GetPSSizeRows() threw"}},
      {"ConvertPos", 99, std::string("A\0\0\0P\0\0\0", 8), 0, 85, -1, {"ConvertPos(85) threw"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.method);
    // Fresh first, while no method throws.
    Fresh();
    ASSERT_EQ(host_->Ask(std::string("throw ") + c.method)["throw"], std::string(c.method) + ":on");
    const HllCall call = Call(c.fn, c.data, c.length, c.rc, c.size);
    // Switched off right after the call, before any assertion could end the test with a method
    // still throwing.
    ASSERT_EQ(host_->Ask(std::string("throw ") + c.method + " off")["throw"], std::string(c.method) + ":off");
    ASSERT_TRUE(call.answered);
    EXPECT_TRUE(call.guardsOk);
    if (c.fn == 10) {
      // Query Sessions counts the registered session but leaves out its
      // entry, since it did not answer 0.
      EXPECT_EQ(RcOf(call), 0);
      EXPECT_EQ(LengthOf(call), 1);
      EXPECT_EQ(call.data, std::string(16, '\xCC'));
    } else {
      // Every other function answers 9 once its Java method throws.
      EXPECT_EQ(RcOf(call), 9);
    }
    EXPECT_EQ(Java(), c.want);
  }
  ExpectCleanJni(Host());
}

TEST_P(PsFunctions, WithoutASessionControlObjectEveryRequestAnswers9WithoutJava) {
  // --no-vrdapi starts the host without its session control object, so no request can reach Java.
  ASSERT_NO_FATAL_FAILURE(Start({"--no-vrdapi"}));
  struct Case {
    const char* name;
    int fn;
    std::optional<std::string> data;
    int length;
    int rc;
    int size;
  };
  const Case kCases[] = {
      {"send key", 3, std::string("abc"), 3, 0, -1},
      {"copy presentation space", 5, std::string(), 0, 0, 1920},
      {"search", 6, std::string("SIGN"), 4, 0, -1},
      {"cursor", 7, std::nullopt, 0, 0, -1},
      {"copy to string", 8, std::string(), 7, 2, 7},
      {"operator information area", 13, std::string(), 104, 0, 104},
      {"field attribute", 14, std::nullopt, 0, kUserIdPos, -1},
      {"copy string", 15, std::string("X"), 1, kUserIdPos, -1},
      {"session status", 22, std::string("A"), 20, 0, 20},
      {"search field", 30, std::string("X"), 1, kUserIdPos, -1},
      {"field position", 31, std::string("N \0\0", 4), 4, kUserIdPos, -1},
      {"field length", 32, std::string("  \0\0", 4), 4, kUserIdPos, -1},
      {"copy string to field", 33, std::string("X"), 1, kUserIdPos, -1},
      {"copy field", 34, std::string(), 8, kUserIdPos, 8},
      {"set cursor", 40, std::nullopt, 0, kUserIdPos, -1},
      {"convert", 99, std::string("A\0\0\0R\0\0\0", 8), 2, 5, -1},
      {"macro", 110, std::string("M"), 1, 0, -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const HllCall call = Call(c.fn, c.data, c.length, c.rc, c.size);
    ASSERT_TRUE(call.answered);
    EXPECT_EQ(RcOf(call), 9);
    EXPECT_TRUE(call.guardsOk);
  }
  // Query Sessions: the session answers 9, so its entry is left out.
  const HllCall sessions = Call(10, std::string(), 16, 0, 16);
  EXPECT_EQ(RcOf(sessions), 0);
  EXPECT_EQ(LengthOf(sessions), 1);
  EXPECT_EQ(sessions.data, std::string(16, '\xCC'));
  EXPECT_TRUE(Java().empty()) << "a Java method was called without a cached virtual machine";
}

TEST_P(PsFunctions, QuerySessionsEntryCarriesTheSize) {
  struct Case {
    const char* name;
    std::vector<std::string> hostArgs;
    std::string parms;
    int wantSize;
    Calls want;
  };
  // 25 rows count as 24 and 44 rows as 43, while 27 by 132 counts every row, 3564. With both
  // NOCFGSIZE and EXTEND_PS the size comes from GetPSSize: 25 by 80 = 2000.
  const Case kCases[] = {
      {"24 x 80", {}, "", 1920, {"GetPSSizeRows()", "GetPSSizeCols()"}},
      {"25 x 80: the status line is not counted", {"--rows", "25"}, "", 1920, {"GetPSSizeRows()", "GetPSSizeCols()"}},
      {"27 x 132: not reduced", {"--rows", "27", "--cols", "132"}, "", 3564, {"GetPSSizeRows()", "GetPSSizeCols()"}},
      {"44 x 80", {"--rows", "44"}, "", 43 * 80, {"GetPSSizeRows()", "GetPSSizeCols()"}},
      {"NOCFGSIZE alone", {"--rows", "25"}, "NOCFGSIZE", 1920, {"GetPSSizeRows()", "GetPSSizeCols()"}},
      {"NOCFGSIZE and EXTEND_PS: the whole space", {"--rows", "25"}, "NOCFGSIZE,EXTEND_PS", 2000, {"GetPSSize()"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own screen size, so the host is torn down and started again with the
    // case's arguments.
    TearDown();
    ASSERT_NO_FATAL_FAILURE(Start(c.hostArgs));
    SetParms(c.parms);
    JavaCalls(*host_);
    const HllCall call = Call(10, std::string(), 16, 0, 16);
    ASSERT_TRUE(call.answered);
    EXPECT_EQ(RcOf(call), 0);
    EXPECT_EQ(LengthOf(call), 1);
    EXPECT_TRUE(call.guardsOk);
    // The entry's last two bytes are the size, low byte first: 3564 is 0x0DEC, stored as EC then
    // 0D.
    std::string want("A\0\0\0A\0\0\0\0\0\0\0H\0??", 16);
    want[14] = static_cast<char>(c.wantSize & 0xFF);
    want[15] = static_cast<char>((c.wantSize >> 8) & 0xFF);
    EXPECT_EQ(HexOf(call.data), HexOf(want));
    EXPECT_EQ(Java(), c.want);
  }
}

// Every test runs once with a 64-bit and once with a 32-bit application.
INSTANTIATE_TEST_SUITE_P(Clients, PsFunctions, ::testing::Values(Bits::k64, Bits::k32), ClientName);

}  // namespace
