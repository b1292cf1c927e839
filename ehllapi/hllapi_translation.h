// The standard (16-bit) EHLLAPI records and their translation into the
// enhanced records the dispatcher serves, and back. One HllapiTranslation
// per call, in the calling process only (on the stack of a standard-record
// call, on the heap for an asynchronous request).
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

// Private exception codes of the standard-record road (RaiseHLLException).
constexpr uint32_t kExceptionNotAWindow = 1;       // asynchronous requests: the window is no window
constexpr uint32_t kExceptionNotServed = 2;        // asynchronous requests: the function is not served
constexpr uint32_t kExceptionNoThread = 3;         // asynchronous requests: no request thread could start
constexpr uint32_t kExceptionRecordTooShort = 5;   // the return code says 2
constexpr uint32_t kExceptionNullRc = 6;
constexpr uint32_t kExceptionNullWord = 7;         // function or length pointer null; or no memory (rc 9)

constexpr size_t kInlineRecordBytes = 104;

// What the road knows about the caller's return-code word: the catch-all
// never writes through a pointer that faulted once.
enum class RcWord : uint8_t { kUntried, kWritable, kBad };

struct TranslationRow;

struct HllapiTranslation {
  HWND asyncWindow;           // asynchronous requests only
  uint32_t requestThreadId;   // asynchronous requests only
  HANDLE requestThread;       // asynchronous requests only
  uint16_t task;              // asynchronous requests only
  uint32_t function;
  uint32_t standardLength;    // the caller's WORD; on the way back the length written to it
  uint32_t returnCode;        // in: the caller's WORD (may carry a position); out: the enhanced rc
  uint8_t* standardData;      // the caller's record
  uint32_t enhancedLength;    // handed to the enhanced entry and updated by it
  uint32_t direction;         // 0 into the enhanced form, 1 on the way back
  int32_t recordCount;        // Query Sessions: 12-byte standard entries
  uint8_t* allocatedBuffer;   // Query Sessions: the enhanced entries (zeroed); an owned copy of the record
                              // for a request thread; else null
  uint8_t inlineBuffer[kInlineRecordBytes];  // zeroed by every translation into the enhanced form
  uint8_t* enhancedData;      // the inline buffer, the allocated buffer or the caller's own record
  const TranslationRow* row;  // the function's row, chosen on the way in; null: passed through
  RcWord rcWord;
};

// The two directions. Both raise 6 for a null return-code pointer, 7 for a
// null function or length pointer; the way in raises 5 (return code 2) for
// a standard length below its function's minimum, and 7 (return code 9)
// for a missing record or no memory. Nothing of the caller's is written on
// the way in.
void TranslateToEnhanced(HllapiTranslation& t, WORD* function, void* data, WORD* length, WORD* rc);
void TranslateToStandard(HllapiTranslation& t, WORD* function, void* data, WORD* length, WORD* rc);

// The moves of the function's row in the direction the record holds.
void TranslateHllapiData(HllapiTranslation& t);

// Frees the allocated buffer, if any. Every path out of a call runs it.
void ReleaseTranslationBuffer(HllapiTranslation& t);

// The catch-all's answer to an exception code that ended a standard-record
// call: 1 and 5 give return code 2; 6 shows the box "Invalid Return Code
// Pointer. Parameter cannot be NULL" and gives 2 without writing; every
// other code, machine faults included, gives 9. The code is stored in the
// caller's word unless that pointer is null or faulted; returns it.
uint32_t AnswerStandardFault(HllapiTranslation& t, uint32_t code, WORD* rc);

