// The utility interface's trace: "utlTrace.log" in the current folder, one
// record per UTLTrace call while UTL_DEBUG begins with Y or y (read at every
// call, so a change takes effect at the next one). Every process and thread
// appends to the same file; the named mutex "QELUTLAPI_LOG_FILE_MUTEX" keeps
// each record whole.
//
// A record: "\r\n\r\n" when the file already holds something (it ends the
// previous record's last line and leaves one empty line), the header
// "UTLAPI Trace - PID/TID:0x%8.8X/0x%8.8X - %d:%d:%d::%d/%d/%d\r\n" (process,
// thread, local hour:minute:second, year/month/day), then the pieces back to
// back, with no line end after the last. Bytes are written as they are: the
// pieces' own "\r\n" reach the file unchanged.
//
// Nothing here throws: a record that cannot be made (no memory) is dropped,
// so every export may trace without a guard of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

constexpr char kUTLTraceFileName[] = "utlTrace.log";
// A record that cannot have the mutex within this time is dropped.
constexpr uint32_t kUTLTraceMutexWaitMs = 10000;

// One piece of a record. A text piece only borrows its text (a literal or the
// caller's argument) until the record is written; numbers and handles are
// formatted only when tracing is on.
class UTLTracePiece {
 public:
  // A NUL-terminated text; a null one writes nothing.
  UTLTracePiece(const char* text) : kind_(Kind::kText), text_(text) {}

  static UTLTracePiece Number(int32_t value);
  static UTLTracePiece Handle(uintptr_t handle);
  static UTLTracePiece Text(const char* text, size_t limit);

  // The piece as the record shows it: its length, and at most `room` of
  // its bytes copied to `out` when that is not null.
  size_t Format(char* out, size_t room) const;

 private:
  enum class Kind : uint8_t { kText, kNumber, kHandle };
  explicit UTLTracePiece(Kind kind) : kind_(kind) {}
  Kind kind_;
  const char* text_ = nullptr;
  size_t limit_ = SIZE_MAX;
  int32_t number_ = 0;
  uintptr_t handle_ = 0;
};

// The value in signed decimal.
inline UTLTracePiece UTLTraceNumber(int32_t value) { return UTLTracePiece::Number(value); }
// "0x" and eight upper-case hexadecimal digits of the handle's low 32 bits.
inline UTLTracePiece UTLTraceHandle(uintptr_t handle) { return UTLTracePiece::Handle(handle); }
// At most `limit` bytes of the caller's text, fewer when a NUL comes first: a
// buffer handed over with its length need not hold a NUL.
inline UTLTracePiece UTLTraceText(const char* text, size_t limit) { return UTLTracePiece::Text(text, limit); }

// True while UTL_DEBUG asks for the trace.
bool UTLTracing();

// Writes one record of the pieces; nothing while tracing is off, nor when the
// record's memory, the mutex or the file cannot be had. Never changes what
// the caller returns.
void UTLTrace(std::initializer_list<UTLTracePiece> pieces) noexcept;
