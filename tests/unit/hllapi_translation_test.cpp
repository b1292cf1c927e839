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

constexpr size_t kP = sizeof(void*);

// Bytes 1, 2, 3, ... so that every move shows where it came from.
std::string Counting(size_t n) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i + 1);
  return bytes;
}

// A record with the bytes given at their offsets, zero elsewhere.
std::string At(size_t n, std::initializer_list<std::pair<size_t, std::string>> parts) {
  std::string bytes(n, '\0');
  for (const auto& [offset, part] : parts) bytes.replace(offset, part.size(), part);
  return bytes;
}

std::string Le(uint64_t value, size_t width) {
  std::string bytes(width, '\0');
  for (size_t i = 0; i < width; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  return bytes;
}

struct Call {
  HllapiTranslation t{};
  std::string record;
  WORD fn, len, rc;
  uint32_t code = 0;
  Call(WORD function, const std::string& bytes, WORD length, WORD returnCode = 0)
      : record(bytes), fn(function), len(length), rc(returnCode) {}
  uint32_t In() {
    return code = Guarded([&] { TranslateToEnhanced(t, &fn, record.empty() ? nullptr : &record[0], &len, &rc); });
  }
  // The dispatcher's answer placed in the enhanced record, then the way back.
  uint32_t Back(const std::string& reply, uint32_t enhancedLength, uint32_t returnCode) {
    if (!reply.empty()) std::memcpy(t.enhancedData, reply.data(), reply.size());
    t.enhancedLength = enhancedLength;
    t.returnCode = returnCode;
    return code = Guarded([&] { TranslateToStandard(t, &fn, record.empty() ? nullptr : &record[0], &len, &rc); });
  }
  std::string Enhanced(size_t n) const { return std::string(reinterpret_cast<const char*>(t.enhancedData), n); }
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
#if BRINDLE_BITS == 64
      {"120", 120, Counting(32), 32, 32,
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
    ASSERT_EQ(call.In(), 0u);
    EXPECT_EQ(call.t.enhancedLength, c.wantEnhancedLength);
    EXPECT_EQ(call.Enhanced(c.wantEnhanced.size()), c.wantEnhanced);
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
  const std::string e = Counting(40);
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
    ASSERT_EQ(call.In(), 0u);
    ASSERT_EQ(call.Back(c.reply, c.replyLength, 0), 0u);
    EXPECT_EQ(call.record, c.wantRecord);
    EXPECT_EQ(call.len, c.wantLen);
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
  const Case kCases[] = {
      {"Query Session Status, 17 bytes", 22, std::string(17, 'q'), 17, kExceptionRecordTooShort, 2},
      {"Start Host Notification reads byte 6: 6 bytes", 23, std::string(6, 'q'), 6, kExceptionRecordTooShort, 2},
      {"Query System writes byte 32: 32 bytes", 20, std::string(32, 'q'), 32, kExceptionRecordTooShort, 2},
      {"Connect reads byte 0: no bytes", 1, "", 0, kExceptionRecordTooShort, 2},
      {"Window Status, one byte", 104, "A", 1, kExceptionRecordTooShort, 2},
      {"Window Status extended, 17 bytes", 104, std::string("A\x03", 2) + std::string(15, 'q'), 17,
       kExceptionRecordTooShort, 2},
      {"Change Window Name, 61 characters", 106, "A\x01" + std::string(61, 'n'), 63, kExceptionRecordTooShort, 2},
      {"120 below its reach", 120, std::string(4 * kP - 1, 'q'), static_cast<WORD>(4 * kP - 1),
       kExceptionRecordTooShort, 2},
      {"no record for a row that reads one", 22, "", 18, kExceptionNullWord, 9},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Call call(c.fn, c.record, c.len);
    EXPECT_EQ(call.In(), c.wantCode);
    EXPECT_EQ(call.t.returnCode, c.wantRc);
    EXPECT_EQ(call.record, c.record);
    EXPECT_EQ(call.t.allocatedBuffer, nullptr);
  }
  // Query Sessions without a record of its own size allocates nothing.
  Call none(10, "", 0);
  EXPECT_EQ(none.In(), 0u);
  EXPECT_EQ(none.t.enhancedLength, 0u);
  EXPECT_EQ(none.t.allocatedBuffer, nullptr);
}

}  // namespace
