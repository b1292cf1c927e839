// The standard-record translation in the calling process: what the enhanced
// record and length hold after the way in, and what the caller's record
// holds after the way back, for the rows the cross-process tests cannot
// reach (the pointer-sized records of 120 to 127, which the dispatcher
// refuses) and for the sizes and conditions of the others.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ehllapi/hllapi_translation.h"
#include "shared/guarded_call.h"

namespace {

// Pointer width of this build. Records that carry pointer-sized fields shift their offsets and
// lengths with it: 16 + kP is 24 on a 64-bit build and 20 on a 32-bit one.
constexpr size_t kP = sizeof(void*);

// Bytes 1, 2, 3, ... so that every move shows where it came from.
std::string Counting(size_t n) {
  std::string bytes(n, '\0');
  // Byte i holds i + 1, so Counting(7) is 01 02 03 04 05 06 07. Above 255 the cast wraps the value
  // modulo 256.
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i + 1);
  return bytes;
}

// A record with the bytes given at their offsets, zero elsewhere.
std::string At(size_t n, std::initializer_list<std::pair<size_t, std::string>> parts) {
  std::string bytes(n, '\0');
  // Each part overwrites bytes in place. At(7, {{1, "P"}}) gives 00 'P' 00 00 00 00 00. A part
  // running past n lengthens the string instead of being cut, and an offset beyond n throws
  // std::out_of_range.
  for (const auto& [offset, part] : parts) bytes.replace(offset, part.size(), part);
  return bytes;
}

std::string Le(uint64_t value, size_t width) {
  std::string bytes(width, '\0');
  // Little-endian bytes of the low `width` bytes of value. Le(0x1234, 2) gives 34 12.
  for (size_t i = 0; i < width; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  return bytes;
}

// One translated call. `record` is the caller's buffer, which the translation reads on the way in
// and writes on the way back. An empty record is passed as a null pointer, and fn, len and rc are
// the caller's words, passed by address.
struct Call {
  // Value-initialised, so allocatedBuffer and the other fields start null or zero before the way
  // in.
  HllapiTranslation t{};
  std::string record;
  WORD fn, len, rc;
  uint32_t code = 0;
  Call(WORD function, const std::string& bytes, WORD length, WORD returnCode = 0)
      : record(bytes), fn(function), len(length), rc(returnCode) {}
  uint32_t In() {
    // Run under Guarded so that a refusal comes back as its exception code instead of ending the
    // test. The result is also kept in `code`.
    return code = Guarded([&] { TranslateToEnhanced(t, &fn, record.empty() ? nullptr : &record[0], &len, &rc); });
  }
  // The dispatcher's answer placed in the enhanced record, then the way back.
  uint32_t Back(const std::string& reply, uint32_t enhancedLength, uint32_t returnCode) {
    // The reply is written wherever the way in pointed enhancedData. That can be the caller's own
    // record (see the no-row case at the end of RowsWithoutMinimumTakeAnyLength), so the reply
    // must fit that buffer.
    if (!reply.empty()) std::memcpy(t.enhancedData, reply.data(), reply.size());
    t.enhancedLength = enhancedLength;
    t.returnCode = returnCode;
    return code = Guarded([&] { TranslateToStandard(t, &fn, record.empty() ? nullptr : &record[0], &len, &rc); });
  }
  // Reads n bytes from wherever enhancedData points. n must not exceed what that buffer holds.
  std::string Enhanced(size_t n) const { return std::string(reinterpret_cast<const char*>(t.enhancedData), n); }
  // Runs on every exit from a case, including a failed ASSERT, so whatever the way in allocated is
  // given back each time.
  ~Call() { ReleaseTranslationBuffer(t); }
};

TEST(HllapiTranslation, TheWayIn) {
  struct Case {
    const char* name;
    WORD fn;
    std::string record;
    WORD len;
    uint32_t wantEnhancedLength;
    std::string wantEnhanced;  // the first bytes of the enhanced record
  };
  // Each row gives the expected enhanced length and leading enhanced bytes. For example, Start
  // Host Notification's seven bytes land at 0, 4, 8-9 and 8 + kP in a 16 + kP record. Window
  // Status set widens the i16 -2 (fe ff) to fe ff ff ff. Change Window Name with length 3 still
  // reads its text to the NUL. Pause turns length 7 into enhanced length 7 with no record.
  const Case kCases[] = {
      {"Query Sessions, 30 bytes: two entries and the remainder", 10, std::string(30, 'q'), 30, 38, ""},
      {"Query System: blanks", 20, std::string(35, 'q'), 35, 36, std::string(36, ' ')},
      {"Start Host Notification: the window widened, the type after it", 23, Counting(7), 7, 16 + kP,
       At(16 + kP, {{0, "\x01"}, {4, "\x02"}, {8, "\x03\x04"}, {8 + kP, "\x07"}})},
      {"Start Close Intercept, 7 bytes: no mode byte", 41, Counting(7), 7, 8 + kP,
       At(8 + kP, {{0, "\x01"}, {8, "\x03\x04"}})},
      {"Start Close Intercept, 8 bytes: the mode from byte 6", 41, Counting(8), 8, 8 + kP,
       At(8 + kP, {{0, "\x01"}, {4, "\x07"}, {8, "\x03\x04"}})},
      {"Start Keystroke Intercept: the standard length", 50, Counting(32), 32, 32,
       At(16 + kP, {{0, "\x01"}, {4, "\x02"}, {8, "\x03\x04"}, {8 + kP, "\x07"}})},
      {"Window Status set: i16 widened with the sign", 104, At(16, {{0, "A"}, {1, "\x01"}, {4, "\xfe\xff"}}), 16, 28,
       At(28, {{0, "A"}, {4, "\x01"}, {8, "\xfe\xff\xff\xff"}})},
      {"Window Status query: only letter and option", 104, At(16, {{0, "A"}, {1, "\x02"}, {4, "\xfe\xff"}}), 16, 28,
       At(28, {{0, "A"}, {4, "\x02"}})},
      {"Window Status extended query", 104, At(18, {{0, "A"}, {1, "\x03"}}), 18, 16 + 2 * kP,
       At(16, {{0, "A"}, {4, "\x03"}})},
      {"Change Window Name: the text to its NUL", 106, std::string("A\x01name\0rest", 11), 11, 68,
       std::string("A\0\0\0\x01name\0\0", 11)},
      {"Change Window Name: the text runs past a shorter standard length", 106, std::string("A\x01name\0", 7), 3, 68,
       std::string("A\0\0\0\x01name\0\0", 11)},
      {"Change Switch Name, length 0: the text to its NUL", 105, "A\x01" + std::string(60, 'n') + '\0', 0, 68,
       std::string("A\0\0\0\x01", 5) + std::string(60, 'n') + std::string(3, '\0')},
      {"Pause: the duration as the enhanced length", 18, "", 7, 7, ""},
#if BRINDLE_BITS == 64
      {"120", 120, Counting(32), 32, 32,
       At(32, {{0, "\x01"}, {8, Counting(16).substr(8, 8)}, {16, "\x11\x12"}, {24, Counting(32).substr(24, 8)}})},
      {"120 at its minimum: read up to byte 31 all the same", 120, Counting(32), 28, 32,
       At(32, {{0, "\x01"}, {8, Counting(16).substr(8, 8)}, {16, "\x11\x12"}, {24, Counting(32).substr(24, 8)}})},
      {"123", 123, Counting(16), 16, 16, At(16, {{0, "\x01\x02"}})},
      {"124", 124, Counting(16), 16, 16, At(16, {{0, "\x01\x02"}, {8, Counting(16).substr(8, 8)}})},
      {"125", 125, Counting(24), 24, 32, At(32, {{0, "\x01"}, {4, "\x02"}, {8, "\x03\x04"}})},
      {"126", 126, Counting(20), 20, 32,
       At(32, {{0, "\x01"}, {4, "\x02"}, {6, "\x03\x04"}, {8, Counting(16).substr(8, 8)}, {16, "\x11\x12"},
               {24, "\x13\x14"}})},
#else
      {"120", 120, Counting(16), 16, 16,
       At(16, {{0, "\x01"}, {4, "\x05\x06\x07\x08"}, {8, "\x09\x0a"}, {12, "\x0d\x0e\x0f\x10"}})},
      {"120 at its minimum: read up to byte 15 all the same", 120, Counting(16), 12, 16,
       At(16, {{0, "\x01"}, {4, "\x05\x06\x07\x08"}, {8, "\x09\x0a"}, {12, "\x0d\x0e\x0f\x10"}})},
      {"123", 123, Counting(8), 8, 8, At(8, {{0, "\x01\x02"}})},
      {"124", 124, Counting(8), 8, 8, At(8, {{0, "\x01\x02"}, {4, "\x05\x06\x07\x08"}})},
      {"125", 125, Counting(16), 16, 24, At(24, {{0, "\x01"}, {4, "\x02"}, {8, "\x03\x04"}})},
      {"126", 126, Counting(12), 12, 20,
       At(20, {{0, "\x01"}, {4, "\x02"}, {6, "\x03\x04"}, {8, "\x05\x06\x07\x08"}, {12, "\x09\x0a"},
               {16, "\x0b\x0c"}})},
#endif
      {"121", 121, Counting(4), 4, 8, At(8, {{0, "\x01"}, {4, "\x03\x04"}})},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Call call(c.fn, c.record, c.len);
    // ASSERT ends the test at the first case whose way in fails, since its enhanced fields would
    // mean nothing.
    ASSERT_EQ(call.In(), 0u);
    EXPECT_EQ(call.t.enhancedLength, c.wantEnhancedLength);
    EXPECT_EQ(call.Enhanced(c.wantEnhanced.size()), c.wantEnhanced);
    // The way in may only read the caller's record; any write to it fails here.
    EXPECT_EQ(call.record, c.record) << "the way in wrote to the caller's record";
  }
}

TEST(HllapiTranslation, TheWayBack) {
  struct Case {
    const char* name;
    WORD fn;
    std::string record;
    WORD len;
    std::string reply;  // the enhanced record the dispatcher leaves
    uint32_t replyLength;
    std::string wantRecord;
    WORD wantLen;
  };
  // Enhanced byte k holds k + 1, so each expected byte names the offset it was copied from. In Get
  // Key, "A" + e.substr(4, 7) means record bytes 1 to 7 come from enhanced bytes 4 to 10, and byte
  // 0 is kept.
  const std::string e = Counting(40);
  // In Query Sessions, a reply length of 3 becomes the caller's length word. In Query System, byte
  // 29 keeps its 'q'. In Convert and the row-less function 5, the enhanced length (2, 1920) comes
  // back as the length word.
  const Case kCases[] = {
      {"Query Sessions: n entries back, the count as the length", 10, std::string(26, 'q'), 26,
       At(34, {{0, Counting(32)}}), 3,
       Counting(1) + e.substr(4, 8) + e.substr(12, 1) + e.substr(14, 2) + e.substr(16, 1) + e.substr(20, 8) +
           e.substr(28, 1) + e.substr(30, 2) + "qq",
       3},
      {"Query System: byte 29 is not written", 20, std::string(35, 'q'), 35, e, 36,
       e.substr(0, 29) + "q" + e.substr(30, 3) + "qq", 35},
      {"Start Host Notification, no message mode: nothing back", 23, At(7, {{1, "P"}}), 7, e, 16 + kP, At(7, {{1, "P"}}),
       7},
      {"Start Host Notification, message mode: the id", 23, At(7, {{1, "m"}}), 7, e, 16 + kP,
       At(7, {{1, "m"}, {2, e.substr(8, 2)}}), 7},
      {"Start Keystroke Intercept: the id when the enhanced mode is M", 50, At(8, {{1, "D"}}), 8,
       At(16, {{4, "M"}, {8, "\x2d\x00"}}), 8, At(8, {{1, "D"}, {2, std::string("\x2d\x00", 2)}}), 8},
      {"Start Close Intercept, 7 bytes: nothing back", 41, At(7, {{6, "M"}}), 7, e, 8 + kP, At(7, {{6, "M"}}), 7},
      {"Get Key", 51, At(8, {{0, "A"}}), 8, e, 12, "A" + e.substr(4, 7), 8},
      {"Window Status query: 16-bit values from the 32-bit ones", 104, At(16, {{1, "\x02"}}), 16, e, 28,
       At(16, {{1, "\x02"}, {2, e.substr(6, 2)}, {4, e.substr(8, 2)}, {6, e.substr(12, 2)}, {8, e.substr(16, 2)},
               {10, e.substr(20, 2)}, {12, e.substr(24, 4)}}),
       16},
      {"Window Status extended: the handle's low 16 bits at 16", 104, At(18, {{1, "\x03"}}), 18, e, 16 + 2 * kP,
       At(18, {{1, "\x03"}, {2, e.substr(6, 14)}, {16, e.substr(20, 2)}}), 18},
      {"Convert: the enhanced length back", 99, "AP", 85, "", 2, "AP", 2},
      {"a function without a row: the enhanced length back", 5, "xyz", 3, "", 1920, "xyz", 1920},
#if BRINDLE_BITS == 64
      {"125", 125, std::string(24, 'q'), 24, e, 32,
       "qqqq" + e.substr(10, 2) + "qq" + e.substr(16, 8) + e.substr(24, 2) + e.substr(28, 2) + "qqqq", 24},
#else
      {"125", 125, std::string(16, 'q'), 16, e, 24,
       "qqqq" + e.substr(10, 2) + "qq" + e.substr(12, 4) + e.substr(16, 2) + e.substr(20, 2), 16},
#endif
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Call call(c.fn, c.record, c.len);
    // The way back relies on the state the way in left in `t`, so In must succeed first.
    ASSERT_EQ(call.In(), 0u);
    ASSERT_EQ(call.Back(c.reply, c.replyLength, 0), 0u);
    EXPECT_EQ(call.record, c.wantRecord);
    EXPECT_EQ(call.len, c.wantLen);
  }
}

// Standard callers pass 0, or whatever their last call left, for records
// of a fixed size: a row without a minimum translates any length as its
// exact one, both ways.
TEST(HllapiTranslation, RowsWithoutMinimumTakeAnyLength) {
  struct Case {
    const char* name;
    WORD fn;
    std::string record;  // the standard record, of its exact length
    bool lengthPassedOn;  // the enhanced length is the standard length
  };
  const std::string text = std::string("A\x01name\0", 7);
  // lengthPassedOn holds only for Start Keystroke Intercept: its enhanced length is the standard
  // length as given, 32 in TheWayIn.
  const Case kCases[] = {
      {"Connect", 1, "A", false},
      {"Query System", 20, Counting(35), false},
      {"Start Host Notification", 23, At(7, {{0, "A"}, {1, "M"}, {2, "\x34\x12"}, {6, "P"}}), false},
      {"Query Host Update", 24, "A", false},
      {"Stop Host Notification", 25, "A", false},
      {"Query Close Intercept", 42, "A", false},
      {"Stop Close Intercept", 43, "A", false},
      {"Start Keystroke Intercept", 50, At(8, {{0, "A"}, {1, "M"}, {2, "\x34\x12"}, {6, "L"}}), true},
      {"Stop Keystroke Intercept", 53, "A", false},
      {"Connect Window Services", 101, "A", false},
      {"Query Window Coordinates", 103, Counting(20), false},
      {"Change Switch Name", 105, text, false},
      {"Change Window Name", 106, text, false},
      {"126", 126, Counting(kP == 8 ? 20 : 12), false},
      {"127", 127, Counting(kP == 8 ? 20 : 12), false},
  };
  // Message mode in the enhanced record: Start Keystroke Intercept's id comes back.
  std::string reply = Counting(kInlineRecordBytes);
  // Byte 4 = 'M' marks message mode, so Start Keystroke Intercept copies its id back and that path
  // is compared too.
  reply[4] = 'M';
  for (const Case& c : kCases) {
    const WORD exact = static_cast<WORD>(c.record.size());
    // A reference run at the exact length records the enhanced bytes, the enhanced length and the
    // record after the way back. The runs at other lengths must match these.
    Call want(c.fn, c.record, exact);
    ASSERT_EQ(want.In(), 0u) << c.name;
    const std::string wantEnhanced = want.Enhanced(kInlineRecordBytes);
    const uint32_t wantEnhancedLength = want.t.enhancedLength;
    ASSERT_EQ(want.Back(reply, wantEnhancedLength, 0), 0u) << c.name;
    // 0 and a length far above any record here stand for what a caller may leave in the word.
    for (const WORD len : {WORD{0}, WORD{1920}}) {
      SCOPED_TRACE(std::string(c.name) + ", length " + std::to_string(len));
      Call call(c.fn, c.record, len);
      ASSERT_EQ(call.In(), 0u);
      EXPECT_EQ(call.Enhanced(kInlineRecordBytes), wantEnhanced);
      EXPECT_EQ(call.t.enhancedLength, c.lengthPassedOn ? len : wantEnhancedLength);
      ASSERT_EQ(call.Back(reply, call.t.enhancedLength, 0), 0u);
      EXPECT_EQ(call.record, want.record) << "the answer differs from the exact length's";
      // The way back must not write the translated length into the caller's word for these rows;
      // the word must keep its passed value.
      EXPECT_EQ(call.len, len) << "the length word changed";
    }
  }
  // Without a row the caller's own record goes on with the length as given.
  Call passed(7, "xyz", 0);
  ASSERT_EQ(passed.In(), 0u);
  EXPECT_EQ(passed.t.enhancedLength, 0u);
  // The enhanced record is the caller's record at its own address, so nothing is copied or
  // allocated.
  EXPECT_EQ(passed.t.enhancedData, reinterpret_cast<uint8_t*>(&passed.record[0]));
}

// Only the functions' own minimums refuse a length: one byte below it
// answers 2 with the record as it was; the minimum itself goes through.
TEST(HllapiTranslation, MinimumsRefuseOneByteBelow) {
  struct Case {
    const char* name;
    WORD fn;
    std::string record;  // long enough for every byte the row touches
    WORD minimum;
  };
  // The pointer width as a WORD, for minimums that equal it.
  const WORD p = static_cast<WORD>(kP);
  // The 120 minimum is 4 * kP - 4: 28 on a 64-bit build and 12 on a 32-bit one, the lengths
  // TheWayIn accepts for "120 at its minimum". Copy OIA's record is one byte longer than its
  // minimum so that every row has bytes to read.
  const Case kCases[] = {
      {"Copy OIA", 13, std::string(104, 'q'), 103},
      {"Storage manager", 17, std::string(kP, 'q'), p},
      {"Query Session Status", 22, std::string(18, 'q'), 18},
      {"Start Close Intercept", 41, std::string(8, 'q'), 7},
      {"Get Key", 51, std::string(8, 'q'), 8},
      {"Post Intercept Status", 52, "AA", 2},
      {"Lock Presentation Space", 60, "AXY", 3},
      {"Lock Window Services", 61, "AXY", 3},
      {"Disconnect Window Services", 102, "A", 1},
      {"Window Status query", 104, At(16, {{0, "A"}, {1, "\x02"}}), 16},
      {"Window Status extended query", 104, At(18, {{0, "A"}, {1, "\x03"}}), 18},
      {"120", 120, std::string(4 * kP, 'q'), static_cast<WORD>(4 * kP - 4)},
      {"121", 121, std::string(4, 'q'), 4},
      {"122", 122, std::string(10, 'q'), 10},
      {"123", 123, std::string(2 * kP, 'q'), static_cast<WORD>(2 * kP)},
      {"124", 124, std::string(2 * kP, 'q'), static_cast<WORD>(2 * kP)},
      {"125", 125, std::string(2 * kP + 8, 'q'), static_cast<WORD>(2 * kP + 8)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // For Disconnect Window Services the minimum is 1, so this passes length 0.
    Call below(c.fn, c.record, static_cast<WORD>(c.minimum - 1));
    EXPECT_EQ(below.In(), kExceptionRecordTooShort) << "length " << c.minimum - 1;
    // A too-short record leaves return code 2 in the translation record, and the caller's record
    // stays as it was.
    EXPECT_EQ(below.t.returnCode, 2u);
    EXPECT_EQ(below.record, c.record);
    Call at(c.fn, c.record, c.minimum);
    EXPECT_EQ(at.In(), 0u) << "length " << c.minimum;
  }
}

TEST(HllapiTranslation, RefusalsRaiseTheirCodesAndLeaveTheRecord) {
  struct Case {
    const char* name;
    WORD fn;
    std::string record;
    WORD len;
    uint32_t wantCode;
    uint32_t wantRc;  // the translation record's return code
  };
  // Change Window Name refuses 61 characters even with length 0, because the text is measured to
  // its NUL; 60 are accepted in TheWayIn. A null record gives kExceptionNullWord with return code
  // 9, whether or not the row has a minimum.
  const Case kCases[] = {
      {"Window Status, one byte", 104, "A", 1, kExceptionRecordTooShort, 2},
      {"Change Window Name, 61 characters", 106, "A\x01" + std::string(61, 'n'), 63, kExceptionRecordTooShort, 2},
      {"Change Window Name, 61 characters past a length of 0", 106, "A\x01" + std::string(61, 'n'), 0,
       kExceptionRecordTooShort, 2},
      {"no record for a row that reads one", 22, "", 18, kExceptionNullWord, 9},
      {"no record for a row without a minimum, length 0", 103, "", 0, kExceptionNullWord, 9},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Call call(c.fn, c.record, c.len);
    EXPECT_EQ(call.In(), c.wantCode);
    EXPECT_EQ(call.t.returnCode, c.wantRc);
    EXPECT_EQ(call.record, c.record);
    // A refusal leaves no buffer behind to release.
    EXPECT_EQ(call.t.allocatedBuffer, nullptr);
  }
  // Query Sessions without a record of its own size allocates nothing.
  Call none(10, "", 0);
  // Query Sessions with a null record and length 0 is not refused; it goes on with enhanced length
  // 0.
  EXPECT_EQ(none.In(), 0u);
  EXPECT_EQ(none.t.enhancedLength, 0u);
  EXPECT_EQ(none.t.allocatedBuffer, nullptr);
}

}  // namespace
