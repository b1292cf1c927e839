// The dispatcher's answers that need no session and no other process: Set
// Session Parameters on the block, the Query System record, and the checks
// Pause and the connection functions make before they touch a session. Each
// case runs on a private block with the defaults of a new one.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "ehllapi/dispatcher.h"
#include "ehllapi/query_system.h"
#include "ehllapi/session_parms.h"
#include "shared/application_list.h"
#include "shared/build_date.h"
#include "tests/support/zeroed_block.h"

namespace {

// A block as a new caller gets it, with the caller's three cells.
class Caller {
 public:
  // Sets the cells a new caller's block starts with. ConnectedIndex -1 leaves the block
  // unconnected, which the Dispatcher cases rely on for their answer of 1. EscapeChar '@' and
  // WaitTimeout kWaitTwaitMs are the values the Set Session Parameters cases expect to find
  // unchanged unless a keyword alters them.
  Caller() : block_(ZeroedApplicationBlock()) {
    block_->OwnerPid = GetCurrentProcessId();
    block_->OwnerTid = GetCurrentThreadId();
    block_->ConnectedIndex = -1;
    block_->EscapeChar = '@';
    block_->WaitTimeout = kWaitTwaitMs;
  }
  ApplicationBlock& Block() { return *block_; }

  // One request through the dispatcher; data null passes a null pointer.
  int Run(int function, void* data, int length, int rcIn = 0) {
    length_ = length;
    rc_ = rcIn;
    block_->FunctionNumber = static_cast<uint32_t>(function);
    block_->CallerData.Store(data);
    block_->CallerLength.Store(&length_);
    block_->CallerRc.Store(&rc_);
    return EHLLAPIParser(*block_);
  }
  // The text is copied into text_ first so the pointer stays valid for the whole call. The length
  // is size(), not strlen, so an embedded NUL is passed through: the "stops at NUL" case hands
  // over all 9 bytes of "QUIET\0KEY".
  int Parms(const std::string& text) {
    text_ = text;
    return Run(9, text_.data(), static_cast<int>(text_.size()));
  }
  int Length() const { return length_; }
  int Rc() const { return rc_; }

 private:
  // The block is owned here and zeroed by ZeroedApplicationBlock, so every case starts from the
  // same defaults.
  std::unique_ptr<ApplicationBlock> block_;
  std::string text_;
  // These two cells are where the block's CallerLength and CallerRc pointers lead.
  int length_ = 0;
  int rc_ = 0;
};

// Samples rows by index with their keyword, mask and whether they set or clear the bit. STRLEN and
// STREOT share 0x1 and differ only in Set, so one clears what the other sets. The access keywords
// from row 42 on carry masks that the "access keywords" case of SetSessionParameters expects to
// leave ParmFlags at 0.
TEST(SessionParmTable, HasTheFortyEightRowsInOrder) {
  struct Row {
    int row;
    const char* keyword;
    uint32_t mask;
    bool set;
  };
  const Row kRows[] = {
      {0, "STRLEN", 0x1, false},        {1, "STREOT", 0x1, true},         {6, "NOATTRB", 0x8, false},
      {8, "NULLATTRB", 0x8, true},      {15, "CONLOG", 0x80, false},      {16, "CONPHYS", 0x80, true},
      {19, "NWAIT", 0x100, true},       {22, "NOXLATE", 0x400, false},    {23, "YesLATE", 0x400, true},
      {24, "XLATE", 0x400, true},       {35, "NOEXTEND_PS", 0x10000, false}, {38, "KEY", 0x20000, true},
      {39, "EOT", 0x10000000, false},   {40, "TIMEOUT", 0x20000000, false}, {41, "ESC", 0x30000000, false},
      {42, "WRITE_SUPER", 0x50000000, false}, {43, "SUPER_WRITE", 0x40000000, false},
      {47, "READ_WRITE", 0x90000000, false},
  };
  // Dividing the array's byte size by one row's size gives the row count, so a row added or
  // dropped fails here.
  EXPECT_EQ(sizeof(SessionParmTable) / sizeof(SessionParmTable[0]), 48u);
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.keyword);
    const SessionParmKeyword& k = SessionParmTable[r.row];
    EXPECT_STREQ(k.Keyword, r.keyword);
    EXPECT_EQ(k.CompareLength, static_cast<int32_t>(std::strlen(r.keyword)));
    EXPECT_EQ(k.Mask, r.mask);
    EXPECT_EQ(k.Set != 0, r.set);
  }
  // Unlike the sampled loop above, this loop checks every row. CompareLength must equal the
  // keyword's own length and stay at 15 or less.
  for (int i = 0; i < 48; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(SessionParmTable[i].CompareLength, static_cast<int32_t>(std::strlen(SessionParmTable[i].Keyword)));
    EXPECT_LE(SessionParmTable[i].CompareLength, 15);
  }
}

// A token matches a row when it begins with that row's keyword, with letters folded to one case.
// "ATTRBX" finds ATTRB at row 7. "ATT" is shorter than any keyword and gets -1. "NOATTRB" finds
// row 6 rather than 7, because it does not begin with ATTRB. "ESCAPE" finds ESC at 41, and "KEYS"
// finds KEY at 38.
TEST(SessionParmTable, TokenMatchesTheFirstKeywordItBeginsWith) {
  struct Case {
    const char* token;
    int row;
  };
  const Case kCases[] = {
      {"ATTRB", 7},   {"attrb", 7},     {"ATTRBX", 7},  {"NOATTRB", 6},    {"NULLATTRB", 8}, {"ATT", -1},
      {"YESLATE", 23}, {"yeslate", 23}, {"XLATE", 24},  {"NOXLATE", 22},   {"ESC=#", 41},    {"ESCAPE", 41},
      {"E", -1},      {"", -1},         {"EAD", -1},    {"NOEAD", -1},     {"SO", -1},       {"NOSO", -1},
      {"SPACESO", -1}, {"NOBLANK", 26}, {"BLANK", 25},  {"KEYS", 38},      {"NOKEY", 37},    {"TIMEOUT=5", 40},
      // Only letters fold: DEL is '_' with the case bit set.
      {"EXTEND\x7fPS", -1}, {"NOEXTEND_PS", 35},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(FindSessionParmRow(c.token), c.row);
  }
}

// Each case runs on a fresh Caller with TimeoutValue preset to 77, so any case still showing 77
// proves the string left the timeout alone. An unknown token makes the answer 2, yet known tokens
// around it still apply, and Length counts only recognized keywords: "BOGUS QUIET" answers 2 with
// length 1 and flag 0x20. A later keyword overrides an earlier one, as "ATTRB NOATTRB" ends with
// flags 0.
TEST(SetSessionParameters, AppliesEachStringToTheBlock) {
  struct Case {
    const char* name;
    std::string text;
    int wantRc;
    int wantLength;
    uint32_t wantFlags;
    // The defaults from here down match the Caller's starting block, so a case lists only the
    // fields its string changes. Any field left at its default is checked to be untouched.
    uint32_t wantAttrMode = 0;
    uint32_t wantWait = kWaitTwaitMs;
    char wantEsc = '@';
    char wantEot = 0;
    uint32_t wantTimeout = 77;  // preset before every case
  };
  // The TIMEOUT cases show the single character after '=' deciding the value. "5", "J" and "N"
  // store 150, 300 and 420. A lower-case "j", "X", "O" or no '=' at all keeps 77. "ESC=" stores
  // '\0', while a bare "ESC" keeps '@'. In "every flag", 18 keywords set 18 bits, giving 0x3FFFF;
  // ATTRB also sets AttrMode 1 and LWAIT sets kWaitForever.
  const Case kCases[] = {
      {"two keywords", "STRLEN,ATTRB", 0, 2, 0x8, 1},
      {"lower case", "attrb", 0, 1, 0x8, 1},
      {"longer token", "ATTRBX", 0, 1, 0x8, 1},
      {"short token", "ATT", 2, 0, 0},
      {"unknown then known", "BOGUS QUIET", 2, 1, 0x20},
      {"known then unknown", "QUIET BOGUS", 2, 1, 0x20},
      {"YesLATE", "YESLATE", 0, 1, 0x400},
      {"not keywords", "EAD NOEAD SO NOSO SPACESO", 2, 0, 0},
      {"null attributes", "NULLATTRB", 0, 1, 0x8, 2},
      {"set then cleared", "ATTRB NOATTRB", 0, 2, 0, 0},
      {"STREOT", "STREOT", 0, 1, 0x1},
      {"LWAIT", "LWAIT", 0, 1, 0x100, 0, kWaitForever},
      {"NWAIT", "NWAIT", 0, 1, 0x100, 0, kWaitNone},
      {"LWAIT then TWAIT", "LWAIT,TWAIT", 0, 2, 0, 0, kWaitTwaitMs},
      {"CONPHYS IPAUSE", "CONPHYS IPAUSE", 0, 2, 0x90},
      {"TIMEOUT digit", "TIMEOUT=5", 0, 1, 0, 0, kWaitTwaitMs, '@', 0, 150},
      {"TIMEOUT J", "TIMEOUT=J", 0, 1, 0, 0, kWaitTwaitMs, '@', 0, 300},
      {"TIMEOUT N", "TIMEOUT=N", 0, 1, 0, 0, kWaitTwaitMs, '@', 0, 420},
      {"TIMEOUT lower j", "TIMEOUT=j", 0, 1, 0},
      {"TIMEOUT X", "TIMEOUT=X", 0, 1, 0},
      {"TIMEOUT O", "TIMEOUT=O", 0, 1, 0},
      {"TIMEOUT bare", "TIMEOUT", 0, 1, 0},
      {"ESC", "ESC=#", 0, 1, 0, 0, kWaitTwaitMs, '#'},
      {"ESC bare", "ESC", 0, 1, 0},
      {"ESC ends in =", "ESC=", 0, 1, 0, 0, kWaitTwaitMs, '\0'},
      {"EOT", "EOT=!", 0, 1, 0, 0, kWaitTwaitMs, '@', '!'},
      {"access keywords", "WRITE_SUPER SUPER_WRITE WRITE_WRITE WRITE_READ WRITE_NONE READ_WRITE", 0, 6, 0},
      {"empty", "", 0, 0, 0},
      {"only separators", " ,, , ", 0, 0, 0},
      {"separators around", "  ,QUIET,, ", 0, 1, 0x20},
      {"stops at NUL", std::string("QUIET\0KEY", 9), 0, 1, 0x20},
      {"every flag", "STREOT SRCHFROM SRCHBKWD ATTRB IPAUSE QUIET NORESET CONPHYS LWAIT EAB XLATE NOBLANK NOCFGSIZE "
                     "NODISPLAY PUTEAB NORETRY EXTEND_PS KEY",
       0, 18, 0x3FFFF, 1, kWaitForever},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Caller caller;
    caller.Block().TimeoutValue = 77;
    EXPECT_EQ(caller.Parms(c.text), c.wantRc);
    // The returned code and the code written to the caller's cell must agree in every case.
    EXPECT_EQ(caller.Rc(), c.wantRc);
    EXPECT_EQ(caller.Length(), c.wantLength);
    const ApplicationBlock& b = caller.Block();
    EXPECT_EQ(b.ParmFlags, c.wantFlags);
    EXPECT_EQ(b.AttrMode, c.wantAttrMode);
    EXPECT_EQ(b.WaitTimeout, c.wantWait);
    EXPECT_EQ(b.EscapeChar, c.wantEsc);
    EXPECT_EQ(b.EotChar, c.wantEot);
    EXPECT_EQ(b.TimeoutValue, c.wantTimeout);
  }
}

// A length of 5 covers only "QUIET", so NOKEY is never read. The result is one keyword, flags
// 0x20, and no KEY bit cleared.
TEST(SetSessionParameters, ReadsOnlyTheCallersLength) {
  Caller caller;
  char text[] = "QUIET NOKEY";
  EXPECT_EQ(caller.Run(9, text, 5), 0);
  EXPECT_EQ(caller.Length(), 1);
  EXPECT_EQ(caller.Block().ParmFlags, 0x20u);
}

// Every refused request answers 2 in both places, writes 0 to the length cell and leaves ParmFlags
// at 0. The length bound is kMaxSessionParmsLength: one more than that is refused, as are negative
// lengths and a null pointer with a non-zero length.
TEST(SetSessionParameters, RefusesABadRequestWithoutChangingTheBlock) {
  struct Case {
    const char* name;
    bool nullData;
    int length;
  };
  const Case kCases[] = {
      {"negative length", false, -1},
      {"most negative length", false, INT32_MIN},
      {"longer than a request", false, kMaxSessionParmsLength + 1},
      {"huge length", false, INT32_MAX},
      {"no data for a length", true, 5},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Caller caller;
    char text[] = "QUIET";
    EXPECT_EQ(caller.Run(9, c.nullData ? nullptr : text, c.length), 2);
    EXPECT_EQ(caller.Rc(), 2);
    EXPECT_EQ(caller.Length(), 0);
    EXPECT_EQ(caller.Block().ParmFlags, 0u);
  }
  // A length of 0 with a null pointer is accepted, so the null check applies only when there are
  // bytes to read.
  Caller empty;
  EXPECT_EQ(empty.Run(9, nullptr, 0), 0) << "an empty string needs no buffer";
  EXPECT_EQ(empty.Length(), 0);
}

// The record is 36 bytes. After "119" come six date digits, then the 18 characters "   UH0090
// 00000000" (ending at byte 26), then NULs at 27–31, a blank at 32 and NULs at 33–35. Bytes 30–31
// are the code page slot: zero in the stored record, filled by the Query System call.
TEST(QuerySystem, RecordCarriesTheBuildDateAndTheCodePage) {
  char date[6];
  BuildDateDigits(date);
  std::string want = "119" + std::string(date, 6) + "   UH0090 00000000";
  want += std::string(3, '\0') + std::string(2, '\0') + " " + std::string(3, '\0');
  ASSERT_EQ(want.size(), 36u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(QuerySystemData().Bytes), 36), want)
      << "the stored record keeps the code page slot zero";

  Caller caller;
  uint8_t data[40];
  // Filling the buffer with 0xCC shows any byte the call writes past the record's 36.
  std::memset(data, 0xCC, sizeof(data));
  // Function 20 is passed a length of 0 and still fills the whole record, so the record size does
  // not come from the caller's length.
  EXPECT_EQ(caller.Run(20, data, 0), 0);
  const uint16_t codePage = static_cast<uint16_t>(GetACP());
  // The code page is stored low byte first. Code page 1252, which is 0x04E4, would give 0xE4 at
  // byte 30 and 0x04 at byte 31.
  want[30] = static_cast<char>(codePage & 0xFF);
  want[31] = static_cast<char>(codePage >> 8);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), 36), want);
  EXPECT_EQ(data[36], 0xCC) << "written past the record";

  Caller noBuffer;
  // Without a buffer, Query System answers 2.
  EXPECT_EQ(noBuffer.Run(20, nullptr, 36), 2);
  EXPECT_EQ(noBuffer.Rc(), 2);
}

// Each input has a three-letter month, a day padded with a blank, and a four-digit year. The
// output is MMDDYY, with a padded day turned into a leading 0: "Jan  5 2024" gives "010524". An
// unknown month gives '0' followed by '?' as its two digits.
TEST(QuerySystem, DateDigitsFollowTheCompilersDateText) {
  struct Case {
    const char* date;
    const char* want;
  };
  const Case kCases[] = {
      {"Jan  5 2024", "010524"}, {"Feb 29 2024", "022924"}, {"Mar 10 2025", "031025"}, {"Apr  1 2025", "040125"},
      {"May 31 2025", "053125"}, {"Jun 15 2025", "061525"}, {"Jul  4 2025", "070425"}, {"Aug 20 2025", "082025"},
      {"Sep  9 2025", "090925"}, {"Oct 31 2025", "103125"}, {"Nov 11 2025", "111125"}, {"Dec 25 2025", "122525"},
      {"Xyz 25 2025", "0?2525"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.date);
    char out[6];
    DateDigitsFrom(c.date, out);
    EXPECT_EQ(std::string(out, 6), c.want);
  }
}

// Pause refuses lengths whose duration would not be a finite number of
// milliseconds, before it sleeps or waits.
TEST(Pause, RefusesLengthsWithoutAFiniteDuration) {
  // INT32_MAX / 500 is 4294967, so 4294968 is the smallest length refused as too long. Every
  // length from 0 up to 4294967 gets past this check.
  struct Case {
    const char* name;
    int length;
  };
  const Case kCases[] = {
      {"negative", -1},
      {"most negative", INT32_MIN},
      {"just too long", INT32_MAX / 500 + 1},
      {"huge", INT32_MAX},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Caller caller;
    // No data pointer is passed: Pause's request is carried in the length alone.
    EXPECT_EQ(caller.Run(18, nullptr, c.length), 2);
    EXPECT_EQ(caller.Rc(), 2);
  }
  Caller interruptible;
  // kParmIPause in ParmFlags asks for the interruptible pause. With a length of 1 that passes the
  // range check, the answer then comes from the missing host notification.
  interruptible.Block().ParmFlags = kParmIPause;
  EXPECT_EQ(interruptible.Run(18, nullptr, 1), 9) << "IPAUSE without a host notification has nothing to wait on";
}

// A block that is not connected gets 1 from every function that needs a
// connection, and nothing is forwarded (this process has no tables at all).
TEST(Dispatcher, UnconnectedBlockAnswersNoSession) {
  // Each function is called with length 1 on an unconnected block and must answer 1 in both
  // places. Where data is true, a 128-byte buffer whose first byte is a blank is passed; "session
  // status, blank" relies on that blank.
  struct Case {
    const char* name;
    int function;
    bool data;
  };
  const Case kCases[] = {
      {"connect without a letter", 1, false}, {"disconnect", 2, false},  {"send key", 3, true},
      {"wait", 4, false},                     {"copy PS", 5, true},      {"reserve", 11, false},
      {"release", 12, false},                 {"copy OIA", 13, true},    {"session status, blank", 22, true},
      {"lock PS without a letter", 60, false}, {"convert without a letter", 99, false},
      {"macro", 110, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Caller caller;
    char data[128] = " ";
    EXPECT_EQ(caller.Run(c.function, c.data ? data : nullptr, 1), 1);
    EXPECT_EQ(caller.Rc(), 1);
  }
  // Copy Presentation Space (5) with a buffer answers 1 in the table above, but without one it
  // answers 2. Its buffer check therefore runs before the connection check.
  Caller copy;
  EXPECT_EQ(copy.Run(5, nullptr, 1920), 2) << "Copy Presentation Space without a buffer answers 2 first";
}

}  // namespace
