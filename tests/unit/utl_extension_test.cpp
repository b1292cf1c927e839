// The extension table: which slot each function number reaches, what the
// table holds once filled, and the changes the adapters make to the
// caller's data buffer (a NUL at the length, the comma split, the session
// and show code of a start), each bounded by the caller's length.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "utlapi/utl_extension.h"

namespace {

// Numbers 201 to 277 and 290 to 297 reach slot number - 201, and 279 reaches slot 30, the same
// slot as 231. All the other numbers reach no slot, including 278, 280 to 289, values beyond 297
// and ones with bits set above 0xFFFF.
TEST(UTLExtensionTable, EachNumberReachesItsSlot) {
  struct Case {
    int number;
    int wantSlot;
  };
  const int none = kUTLExtensionNoSlot;
  const Case kCases[] = {
      {201, 0},     {230, 29},    {231, 30},    {277, 76},  {279, 30},  {290, 89},  {297, 96},
      {278, none},  {280, none},  {289, none},  {298, none}, {200, none}, {0, none},  {400, none},
      {401, none},  {-201, none}, {INT_MIN, none}, {INT_MAX, none}, {0x10000 + 201, none},
  };
  for (const Case& c : kCases) EXPECT_EQ(UTLExtensionSlotOf(c.number), c.wantSlot) << c.number;
}

// After init, each slot below kUTLExtensionSlots holds a function. The first
// kUTLExtensionFilledSlots hold the matching adapters, and the rest hold UTLExtNotSupported, which
// returns 1. The index one past the end reads as null.
TEST(UTLExtensionTable, IsFilledWithTheAdaptersThenNotSupported) {
  UTLExtensionInitTable();
  for (uint32_t slot = 0; slot < kUTLExtensionSlots; ++slot) {
    SCOPED_TRACE(slot);
    ASSERT_NE(UTLExtensionTableSlot(slot), nullptr);
    if (slot < kUTLExtensionFilledSlots) {
      EXPECT_EQ(UTLExtensionTableSlot(slot), kUTLExtensionAdapters[slot]);
      EXPECT_NE(UTLExtensionTableSlot(slot), &UTLExtNotSupported);
    } else {
      EXPECT_EQ(UTLExtensionTableSlot(slot), &UTLExtNotSupported);
    }
  }
  EXPECT_EQ(UTLExtensionTableSlot(kUTLExtensionSlots), nullptr);
  UTLExtensionParams params = {};
  EXPECT_EQ(UTLExtNotSupported(&params), 1);
}

// A buffer as the caller hands it over: the bytes, and one byte more for the NUL.
struct Buffer {
  // The extra 0x7F is where a NUL goes at full length, and it marks bytes left untouched past a
  // shorter length.
  explicit Buffer(const std::string& text) : bytes(text + '\x7F') {}
  UTLExtensionParams Params(uint32_t length) {
    // Only data and length are set; data2 and the other fields start zeroed.
    UTLExtensionParams params = {};
    params.data = &bytes[0];
    params.length = length;
    return params;
  }
  std::string bytes;
};

// Maps a null pointer to "(null)" so cases can state "no second text".
std::string TextAt(const char* text) { return text == nullptr ? "(null)" : std::string(text); }

// For example, "LOGON,READY" with length 11: the comma becomes a NUL, data2 points at "READY" and
// a NUL replaces the 0x7F at offset 11. For "LOG,ON" with length 3, the NUL lands on the comma at
// offset 3, outside the length, so data2 stays null.
TEST(UTLExtensionText, TheCommaSplitAndTheNulStayWithinTheLength) {
  struct Case {
    const char* name;
    std::string buffer;
    uint32_t length;
    std::string wantFirst;
    std::string wantSecond;  // "(null)": no comma within the length
    std::string wantBytes;   // the whole buffer afterwards
  };
  const Case kCases[] = {
      {"a comma", "LOGON,READY", 11, "LOGON", "READY", std::string("LOGON\0READY\0", 12)},
      {"no comma", "LOGON READY", 11, "LOGON READY", "(null)", std::string("LOGON READY\0", 12)},
      {"the comma past the length", "LOG,ON", 3, "LOG", "(null)", std::string("LOG\0ON\x7F", 7)},
      {"only the first comma", "A,B,C", 5, "A", "B,C", std::string("A\0B,C\0", 6)},
      {"a comma at the end", "LOGON,", 6, "LOGON", "", std::string("LOGON\0\0", 7)},
      {"length 0", "ABC", 0, "", "(null)", std::string("\0BC\x7F", 4)},
      {"a shorter length", "HELLO WORLD", 5, "HELLO", "(null)", std::string("HELLO\0WORLD\x7F", 12)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Buffer buffer(c.buffer);
    UTLExtensionParams params = buffer.Params(c.length);
    UTLExtSplitAtComma(&params);
    ASSERT_TRUE(UTLExtTerminate(&params));
    EXPECT_EQ(TextAt(params.data), c.wantFirst);
    EXPECT_EQ(TextAt(params.data2), c.wantSecond);
    EXPECT_EQ(buffer.bytes, c.wantBytes);
  }
  // With null data nothing is split and termination reports false.
  UTLExtensionParams null = {};
  null.length = 5;
  UTLExtSplitAtComma(&null);
  EXPECT_FALSE(UTLExtTerminate(&null));
  EXPECT_EQ(null.data2, nullptr);
}

// The first byte, upper-cased, becomes the session with a NUL after it. One character after the
// first comma within the length becomes the show code, also NUL-ended. Otherwise data2 points at
// the caller's noShow. For example, "abc,H" with length 5 becomes "A\0c,H\0".
TEST(UTLExtensionText, AStartTakesTheSessionLetterAndOneShowCharacter) {
  struct Case {
    const char* name;
    std::string buffer;
    uint32_t length;
    std::string wantSession;
    std::string wantShow;
    std::string wantBytes;
  };
  const Case kCases[] = {
      {"a show code", "b,M", 3, "B", "M", std::string("B\0M\0", 4)},
      {"no show code", "b", 1, "B", "N", std::string("B\0", 2)},
      {"a longer show text", "a,Max", 5, "A", "M", std::string("A\0M\0x\x7F", 6)},
      {"a longer session text", "abc,H", 5, "A", "H", std::string("A\0c,H\0", 6)},
      {"a comma with nothing after it", "b,", 2, "B", "N", std::string("B\0\x7F", 3)},
      {"the comma past the length", "b,M", 1, "B", "N", std::string("B\0M\x7F", 4)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Buffer buffer(c.buffer);
    UTLExtensionParams params = buffer.Params(c.length);
    char noShow[2] = {'N', '\0'};
    ASSERT_TRUE(UTLExtSplitStartSession(&params, noShow));
    EXPECT_EQ(TextAt(params.data), c.wantSession);
    EXPECT_EQ(TextAt(params.data2), c.wantShow);
    EXPECT_EQ(buffer.bytes, c.wantBytes);
  }
  // Length 0 or null data fails, and with length 0 the buffer keeps its bytes.
  Buffer empty("b");
  UTLExtensionParams params = empty.Params(0);
  char noShow[2] = {'N', '\0'};
  EXPECT_FALSE(UTLExtSplitStartSession(&params, noShow));
  EXPECT_EQ(empty.bytes, "b\x7F") << "nothing written for length 0";
  UTLExtensionParams null = {};
  null.length = 3;
  EXPECT_FALSE(UTLExtSplitStartSession(&null, noShow));
}

}  // namespace
