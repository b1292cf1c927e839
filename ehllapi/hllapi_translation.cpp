#include "ehllapi/hllapi_translation.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "ehllapi/function_numbers.h"
#include "ehllapi/request_road.h"
#include "shared/guarded_call.h"
#include "shared/os_layer.h"
#include "shared/trace.h"

namespace {

// Pointer-sized fields of the enhanced records: 8 bytes, 4 in the 32-bit build.
constexpr uint8_t kP = sizeof(void*);

constexpr uint8_t kQueryEntryBytes = 12;      // a standard Query Sessions entry
constexpr uint8_t kQueryEnhancedBytes = 16;   // its enhanced entry
constexpr uint8_t kNameTextAt = 2;            // Change Switch / Window Name: the text in the standard record
constexpr uint8_t kNameTextTo = 5;            // and in the enhanced one
constexpr uint8_t kNameTextBound = 61;        // 60 characters and the NUL
constexpr uint8_t kQuerySystemBlanks = 36;

// When a move is made, besides always.
enum class When : uint8_t {
  kAlways,
  kLength8,         // the standard length is at least 8
  kOption1,         // s+1 is 1 (Window Status: set)
  kStdModeM,        // s+1 is 'M' or 'm'
  kLength8ModeM,    // the standard length is at least 8 and s+6 is 'M' or 'm'
  kEnhancedModeM,   // e+4 is 'M' or 'm'
};

// One field. Into the enhanced record: `width` bytes at s+std, as a
// little-endian value zero- or sign-extended to `wide` bytes (0: width) at
// e+enh. Back: `width` bytes from e+enh to s+std.
struct Move {
  uint8_t std;
  uint8_t enh;
  uint8_t width;  // 0 ends a row's list
  uint8_t wide = 0;
  bool sign = false;
  When when = When::kAlways;
};

enum class Special : uint8_t { kNone, kQuerySessions, kBlankRecord, kNameText };

constexpr int kMaxMoves = 8;
constexpr Move kLetter{0, 0, 1};

}  // namespace

struct TranslationRow {
  uint16_t function;
  uint8_t option;           // Window Status: 3 picks the extended row, any other option the first
  uint16_t minimum;         // the smallest standard length accepted; 0: any
  bool lengthIsStandard;    // the enhanced length is the standard length, else `enhancedLength`
  uint16_t enhancedLength;
  bool lengthBack;          // on the way back the standard length becomes the enhanced length
  Special special;
  Move in[kMaxMoves];
  Move back[kMaxMoves];
};

namespace {

// In both builds the records of 120 to 127 hold pointer-sized fields; the
// dispatcher answers those functions as not supported.
#if BRINDLE_BITS == 64
constexpr TranslationRow kPointerRows[] = {
    {120, 0, 28, false, 32, false, Special::kNone, {kLetter, {8, 8, 8}, {16, 16, 2}, {24, 24, 8}}, {{16, 16, 2}}},
    {123, 0, 16, false, 16, false, Special::kNone, {{0, 0, 2, 4}}, {{8, 8, 8}}},
    {124, 0, 16, false, 16, false, Special::kNone, {{0, 0, 2, 4}, {8, 8, 8}}, {}},
    {125, 0, 24, false, 32, false, Special::kNone, {kLetter, {1, 4, 1}, {2, 8, 2}},
     {{4, 10, 2}, {8, 16, 8}, {16, 24, 2}, {18, 28, 2}}},
    {126, 0, 0, false, 32, false, Special::kNone,
     {kLetter, {1, 4, 1}, {2, 6, 2}, {8, 8, 8}, {16, 16, 2}, {18, 24, 2, 8}}, {{16, 16, 2}, {18, 24, 2}}},
    {127, 0, 0, false, 32, false, Special::kNone,
     {kLetter, {1, 4, 1}, {2, 6, 2}, {8, 8, 8}, {16, 16, 2}, {18, 24, 2, 8}}, {{16, 16, 2}, {18, 24, 2}}},
};
#else
constexpr TranslationRow kPointerRows[] = {
    {120, 0, 12, false, 16, false, Special::kNone, {kLetter, {4, 4, 4}, {8, 8, 2}, {12, 12, 4}}, {{8, 8, 2}}},
    {123, 0, 8, false, 8, false, Special::kNone, {{0, 0, 2, 4}}, {{4, 4, 4}}},
    {124, 0, 8, false, 8, false, Special::kNone, {{0, 0, 2, 4}, {4, 4, 4}}, {}},
    {125, 0, 16, false, 24, false, Special::kNone, {kLetter, {1, 4, 1}, {2, 8, 2}},
     {{4, 10, 2}, {8, 12, 4}, {12, 16, 2}, {14, 20, 2}}},
    {126, 0, 0, false, 20, false, Special::kNone,
     {kLetter, {1, 4, 1}, {2, 6, 2}, {4, 8, 4}, {8, 12, 2}, {10, 16, 2, 4}}, {{8, 12, 2}, {10, 16, 2}}},
    {127, 0, 0, false, 20, false, Special::kNone,
     {kLetter, {1, 4, 1}, {2, 6, 2}, {4, 8, 4}, {8, 12, 2}, {10, 16, 2, 4}}, {{8, 12, 2}, {10, 16, 2}}},
};
#endif

// The notification starts: letter, option, the window (a 16-bit handle
// widened to the pointer-sized field at 8) and the type right after it.
constexpr Move kStartMoves[] = {kLetter, {1, 4, 1}, {2, 8, 2, kP}, {6, static_cast<uint8_t>(8 + kP), 1}};
constexpr Move kIdBack{2, 8, 2};

constexpr TranslationRow LetterRow(uint16_t function, uint16_t minimum = 0) {
  return {function, 0, minimum, false, 4, false, Special::kNone, {kLetter}, {}};
}

constexpr TranslationRow kRows[] = {
    LetterRow(HA_CONNECT_PS),
    LetterRow(HA_QUERY_HOST_UPDATE),
    LetterRow(HA_STOP_HOST_NOTIFY),
    LetterRow(HA_QUERY_CLOSE_INTERCEPT),
    LetterRow(HA_STOP_CLOSE_INTERCEPT),
    LetterRow(HA_STOP_KEY_INTERCEPT),
    LetterRow(HA_CONNECT_PM_SRVCS),
    LetterRow(HA_DISCONNECT_PM_SRVCS, 1),
    {HA_QUERY_SESSIONS, 0, 0, false, 0, true, Special::kQuerySessions, {}, {}},
    {HA_COPY_OIA, 0, 103, false, 104, false, Special::kNone, {}, {{0, 0, 103}}},
    {HA_STORAGE_MGR, 0, kP, false, kP, false, Special::kNone, {{0, 0, kP}}, {{0, 0, kP}}},
    // The length word carries the duration.
    {HA_PAUSE, 0, 0, true, 0, false, Special::kNone, {}, {}},
    {HA_QUERY_SYSTEM, 0, 0, false, 36, false, Special::kBlankRecord, {}, {{0, 0, 29}, {30, 30, 2}, {32, 32, 1}}},
    {HA_QUERY_SESSION_STATUS, 0, 18, false, 20, false, Special::kNone, {kLetter},
     {{1, 4, 8}, {9, 12, 1}, {10, 13, 1}, {11, 14, 2}, {13, 16, 2}, {15, 18, 2}}},
    {HA_START_HOST_NOTIFY, 0, 0, false, 16 + kP, false, Special::kNone,
     {kStartMoves[0], kStartMoves[1], kStartMoves[2], kStartMoves[3]}, {{2, 8, 2, 0, false, When::kStdModeM}}},
    {HA_START_CLOSE_INTERCEPT, 0, 7, false, 8 + kP, false, Special::kNone,
     {kLetter, kStartMoves[2], {6, 4, 1, 0, false, When::kLength8}}, {{2, 8, 2, 0, false, When::kLength8ModeM}}},
    {HA_START_KEY_INTERCEPT, 0, 0, true, 0, false, Special::kNone,
     {kStartMoves[0], kStartMoves[1], kStartMoves[2], kStartMoves[3]}, {{2, 8, 2, 0, false, When::kEnhancedModeM}}},
    {HA_GET_KEY, 0, 8, false, 12, false, Special::kNone, {kLetter}, {{1, 4, 1}, {2, 5, 6}}},
    {HA_POST_INTERCEPT_STATUS, 0, 2, false, 8, false, Special::kNone, {kLetter, {1, 4, 1}}, {}},
    {HA_LOCK_PS, 0, 3, false, 8, false, Special::kNone, {kLetter, {1, 4, 1}, {2, 5, 1}}, {}},
    {HA_LOCK_PMSVC, 0, 3, false, 8, false, Special::kNone, {kLetter, {1, 4, 1}, {2, 5, 1}}, {}},
    // The length word carries the position or the row, and brings the answer back.
    {HA_CONVERT_POS_ROW_COL, 0, 0, true, 0, true, Special::kNone, {kLetter, {1, 4, 1}}, {}},
    {HA_QUERY_WINDOW_COORDS, 0, 0, false, 20, false, Special::kNone, {kLetter}, {{4, 4, 16}}},
    {HA_PM_WINDOW_STATUS, 0, 16, false, 28, false, Special::kNone,
     {kLetter,
      {1, 4, 1},
      {2, 6, 2, 0, false, When::kOption1},
      {4, 8, 2, 4, true, When::kOption1},
      {6, 12, 2, 4, true, When::kOption1},
      {8, 16, 2, 4, true, When::kOption1},
      {10, 20, 2, 4, true, When::kOption1},
      {12, 24, 4, 0, false, When::kOption1}},
     {{2, 6, 2}, {4, 8, 2}, {6, 12, 2}, {8, 16, 2}, {10, 20, 2}, {12, 24, 4}}},
    // The window handle comes back as its low 16 bits at 16.
    {HA_PM_WINDOW_STATUS, 3, 18, false, 16 + 2 * kP, false, Special::kNone, {kLetter, {1, 4, 1}},
     {{2, 6, 14}, {16, 20, 2}}},
    {HA_CHANGE_SWITCH_NAME, 0, 0, false, 68, false, Special::kNameText, {kLetter, {1, 4, 1}}, {}},
    {HA_CHANGE_WINDOW_NAME, 0, 0, false, 68, false, Special::kNameText, {kLetter, {1, 4, 1}}, {}},
    {121, 0, 4, false, 8, false, Special::kNone, {kLetter, {2, 4, 2}}, {}},
    {122, 0, 10, false, 20, false, Special::kNone, {kLetter}, {{2, 4, 2}, {4, 8, 2}, {6, 12, 2}, {8, 16, 2}}},
};

// A standard Query Sessions entry from its enhanced entry.
constexpr Move kQueryEntryBack[] = {{0, 0, 1}, {1, 4, 8}, {9, 12, 1}, {10, 14, 2}};

bool IsModeM(uint8_t byte) { return byte == 'M' || byte == 'm'; }

const TranslationRow* FindRow(uint32_t function, uint8_t option) {
  const uint8_t wanted = function == HA_PM_WINDOW_STATUS && option == 3 ? 3 : 0;
  for (const TranslationRow& row : kRows)
    if (row.function == function && row.option == wanted) return &row;
  for (const TranslationRow& row : kPointerRows)
    if (row.function == function) return &row;
  return nullptr;
}

bool Applies(const Move& move, const HllapiTranslation& t) {
  const uint8_t* s = t.standardData;
  switch (move.when) {
    case When::kAlways:
      return true;
    case When::kLength8:
      return t.standardLength >= 8;
    case When::kOption1:
      return s[1] == 1;
    case When::kStdModeM:
      return IsModeM(s[1]);
    case When::kLength8ModeM:
      return t.standardLength >= 8 && IsModeM(s[6]);
    case When::kEnhancedModeM:
      return IsModeM(t.enhancedData[4]);
  }
  return false;
}

// The highest standard byte the moves back will write, plus one: those
// whose condition holds for this request (known once the record is in).
uint32_t BackReach(const TranslationRow& row, const HllapiTranslation& t) {
  uint32_t reach = 0;
  for (int i = 0; i < kMaxMoves && row.back[i].width != 0; ++i) {
    const Move& move = row.back[i];
    const uint32_t end = static_cast<uint32_t>(move.std) + move.width;
    if (end > reach && Applies(move, t)) reach = end;
  }
  return reach;
}

void MoveIn(const Move& move, const uint8_t* s, uint8_t* e) {
  uint64_t value = 0;
  for (int i = 0; i < move.width; ++i) value |= static_cast<uint64_t>(s[move.std + i]) << (8 * i);
  if (move.sign && move.width < 8) {
    const uint64_t top = uint64_t{1} << (8 * move.width - 1);
    if ((value & top) != 0) value |= ~((top << 1) - 1);
  }
  const int wide = move.wide != 0 ? move.wide : move.width;
  for (int i = 0; i < wide; ++i) e[move.enh + i] = static_cast<uint8_t>(value >> (8 * i));
}

void RunMoves(const Move* moves, HllapiTranslation& t) {
  for (int i = 0; i < kMaxMoves && moves[i].width != 0; ++i) {
    const Move& move = moves[i];
    if (!Applies(move, t)) continue;
    if (t.direction == 0) {
      MoveIn(move, t.standardData, t.enhancedData);
    } else {
      std::memcpy(t.standardData + move.std, t.enhancedData + move.enh, move.width);
    }
  }
}

[[noreturn]] void Refuse(HllapiTranslation& t, uint32_t returnCode, uint32_t exceptionCode) {
  t.returnCode = returnCode;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  RaiseHLLException(exceptionCode);
}

// The text at s+2 ends at its NUL, whatever the standard length says:
// standard callers pass 0 or a stale length here. One that does not fit
// the enhanced record's 61 bytes is refused rather than cut.
void CopyNameText(HllapiTranslation& t) {
  const uint8_t* text = t.standardData + kNameTextAt;
  uint32_t n = 0;
  while (text[n] != 0) {
    if (++n >= kNameTextBound) Refuse(t, kRcParameterError, kExceptionRecordTooShort);
  }
  std::memcpy(t.enhancedData + kNameTextTo, text, n);
}

void QuerySessionsIn(HllapiTranslation& t) {
  const uint32_t n = t.standardLength / kQueryEntryBytes;
  t.recordCount = static_cast<int32_t>(n);
  t.enhancedLength = n * kQueryEnhancedBytes + t.standardLength % kQueryEntryBytes;
  t.enhancedData = nullptr;
  if (t.enhancedLength == 0) return;
  // Zeroed: entries the dispatcher does not fill come back as zeros.
  t.allocatedBuffer = static_cast<uint8_t*>(std::calloc(t.enhancedLength, 1));
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (t.allocatedBuffer == nullptr) Refuse(t, kRcSystemError, kExceptionNullWord);
  t.enhancedData = t.allocatedBuffer;
}

void QuerySessionsBack(HllapiTranslation& t) {
  t.standardLength = t.enhancedLength;
  for (int32_t i = 0; i < t.recordCount; ++i) {
    for (const Move& move : kQueryEntryBack)
      std::memcpy(t.standardData + i * kQueryEntryBytes + move.std, t.enhancedData + i * kQueryEnhancedBytes + move.enh,
                  move.width);
  }
  ReleaseTranslationBuffer(t);
}

void TranslateIn(HllapiTranslation& t) {
  uint8_t option = 0;
  if (t.function == HA_PM_WINDOW_STATUS) {
    // The option byte picks the row: it is read only once the record is
    // known to reach it.
    if (t.standardLength < 2) Refuse(t, kRcParameterError, kExceptionRecordTooShort);
    if (t.standardData == nullptr) Refuse(t, kRcSystemError, kExceptionNullWord);
    option = t.standardData[1];
  }
  const TranslationRow* row = FindRow(t.function, option);
  t.row = row;
  if (row == nullptr) {
    t.enhancedData = t.standardData;
    t.enhancedLength = t.standardLength;
    return;
  }
  // Only the function's own minimum: the rows without one take any length,
  // as standard callers pass 0, or what their last call left, for records
  // of a fixed size. Their bytes are read and written all the same; a
  // record that does not hold them faults inside the caller's guard.
  if (t.standardLength < row->minimum) Refuse(t, kRcParameterError, kExceptionRecordTooShort);
  const bool readsRecord = row->in[0].width != 0 || row->back[0].width != 0 || row->special == Special::kNameText ||
                           (row->special == Special::kQuerySessions && t.standardLength >= kQueryEntryBytes);
  if (readsRecord && t.standardData == nullptr) Refuse(t, kRcSystemError, kExceptionNullWord);
  if (row->special == Special::kQuerySessions)
    ProbeWritable(t.standardData, t.standardLength / kQueryEntryBytes * kQueryEntryBytes);
  t.enhancedLength = row->lengthIsStandard ? t.standardLength : row->enhancedLength;
  switch (row->special) {
    case Special::kQuerySessions:
      QuerySessionsIn(t);
      break;
    case Special::kBlankRecord:
      std::memset(t.enhancedData, ' ', kQuerySystemBlanks);
      break;
    case Special::kNameText:
      CopyNameText(t);
      break;
    case Special::kNone:
      break;
  }
  RunMoves(row->in, t);
  // A record that cannot take the answer fails now, before the request goes
  // out; one that this request writes nothing back to is not asked to.
  const uint32_t answerBytes = BackReach(*row, t);
  if (answerBytes > 0) ProbeWritable(t.standardData, answerBytes);
}

void TranslateBack(HllapiTranslation& t) {
  const TranslationRow* row = t.row;
  if (row == nullptr) {
    t.standardLength = t.enhancedLength;
    return;
  }
  if (row->special == Special::kQuerySessions) {
    QuerySessionsBack(t);
    return;
  }
  RunMoves(row->back, t);
  if (row->lengthBack) t.standardLength = t.enhancedLength;
}

// The three words, tried as a write would touch them before anything is
// done: a bad one faults here, while nothing has happened yet.
void CheckWords(HllapiTranslation& t, WORD* function, WORD* length, WORD* rc) {
  if (rc == nullptr) RaiseHLLException(kExceptionNullRc);
  if (t.rcWord != RcWord::kWritable) {
    t.rcWord = RcWord::kBad;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    ProbeWritable(rc, sizeof(WORD));
    std::atomic_signal_fence(std::memory_order_seq_cst);
    t.rcWord = RcWord::kWritable;
  }
  if (function == nullptr || length == nullptr) RaiseHLLException(kExceptionNullWord);
  ProbeWritable(function, sizeof(WORD));
  ProbeWritable(length, sizeof(WORD));
}

}  // namespace

void TranslateHllapiData(HllapiTranslation& t) {
  if (t.direction == 0) {
    TranslateIn(t);
  } else {
    TranslateBack(t);
  }
}

void TranslateToEnhanced(HllapiTranslation& t, WORD* function, void* data, WORD* length, WORD* rc) {
  t.enhancedData = t.inlineBuffer;
  t.direction = 0;
  std::memset(t.inlineBuffer, 0, sizeof(t.inlineBuffer));
  CheckWords(t, function, length, rc);
  t.function = *function;
  t.returnCode = *rc;
  t.standardLength = *length;
  t.standardData = static_cast<uint8_t*>(data);
  TranslateHllapiData(t);
}

void TranslateToStandard(HllapiTranslation& t, WORD* function, void* data, WORD* length, WORD* rc) {
  t.direction = 1;
  if (rc == nullptr) RaiseHLLException(kExceptionNullRc);
  if (function == nullptr || length == nullptr) RaiseHLLException(kExceptionNullWord);
  t.standardData = static_cast<uint8_t*>(data);
  TranslateHllapiData(t);
  *function = static_cast<WORD>(t.function);
  *length = static_cast<WORD>(t.standardLength);
  *rc = static_cast<WORD>(t.returnCode);
}

void ReleaseTranslationBuffer(HllapiTranslation& t) {
  std::free(t.allocatedBuffer);
  t.allocatedBuffer = nullptr;
}

uint32_t AnswerStandardFault(HllapiTranslation& t, uint32_t code, WORD* rc) {
  WriteTraceLine("standard record call ended by exception %08X", code);
  uint32_t answer = kRcSystemError;
  switch (code) {
    case kExceptionNotAWindow:
    case kExceptionRecordTooShort:
      answer = kRcParameterError;
      break;
    case kExceptionNullRc:
      ShowHLLMessage("Invalid Return Code Pointer. Parameter cannot be NULL", "Exception in VUVODAR.DLL",
                     MB_ICONEXCLAMATION);
      return kRcParameterError;
    default:
      break;
  }
  // Never through a pointer that faulted: a second fault here would be
  // outside every guard.
  if (rc != nullptr && t.rcWord != RcWord::kBad) Guarded([&] { *rc = static_cast<WORD>(answer); });
  return answer;
}
