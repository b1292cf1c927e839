#include "utlapi/utl_trace.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "shared/object_names.h"
#include "shared/os_layer.h"

UTLTracePiece UTLTracePiece::Number(int32_t value) {
  UTLTracePiece piece(Kind::kNumber);
  piece.number_ = value;
  return piece;
}

UTLTracePiece UTLTracePiece::Handle(uintptr_t handle) {
  UTLTracePiece piece(Kind::kHandle);
  piece.handle_ = handle;
  return piece;
}

UTLTracePiece UTLTracePiece::Text(const char* text, size_t limit) {
  UTLTracePiece piece(Kind::kText);
  piece.text_ = text;
  piece.limit_ = limit;
  return piece;
}

size_t UTLTracePiece::Format(char* out, size_t room) const {
  char formatted[16] = "";
  const char* bytes = formatted;
  switch (kind_) {
    case Kind::kText:
      bytes = text_;
      break;
    case Kind::kNumber:
      std::snprintf(formatted, sizeof(formatted), "%d", static_cast<int>(number_));
      break;
    case Kind::kHandle:
      std::snprintf(formatted, sizeof(formatted), "0x%8.8X", static_cast<unsigned>(handle_ & 0xFFFFFFFFu));
      break;
  }
  // limit_ bounds only a caller's text; a formatted one ends within its buffer.
  const size_t length = bytes == nullptr ? 0 : strnlen(bytes, limit_);
  if (out != nullptr && length > 0) std::memcpy(out, bytes, std::min(length, room));
  return length;
}

bool UTLTracing() {
  char initial = '\0';
  return GetHLLEnvironmentInitial("UTL_DEBUG", &initial) && std::toupper(static_cast<unsigned char>(initial)) == 'Y';
}

void UTLTrace(std::initializer_list<UTLTracePiece> pieces) noexcept {
  if (!UTLTracing()) return;
  // The record is made before the mutex is taken, so other writers wait only
  // for the file itself.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_s(&local, &now);
  char header[96];
  std::snprintf(header, sizeof(header), "UTLAPI Trace - PID/TID:0x%8.8X/0x%8.8X - %d:%d:%d::%d/%d/%d\r\n",
                GetHLLProcessId(), GetHLLThreadId(), local.tm_hour, local.tm_min, local.tm_sec,
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  const size_t headerLength = std::strlen(header);
  size_t length = headerLength;
  for (const UTLTracePiece& piece : pieces) length += piece.Format(nullptr, 0);
  // Without memory for it the record is dropped, as one the file cannot take.
  std::unique_ptr<char[]> record(new (std::nothrow) char[length]);
  if (!record) return;
  std::memcpy(record.get(), header, headerLength);
  // Bounded by the length measured: a caller's text may grow meanwhile.
  size_t used = headerLength;
  for (const UTLTracePiece& piece : pieces)
    used += std::min(piece.Format(record.get() + used, length - used), length - used);

  MutexGuard lock(kUTLLogFileMutexName, kUTLTraceMutexWaitMs);
  if (!lock.Held()) return;
  // Binary: the pieces carry their own CR LF, which a text-mode file would
  // turn into CR CR LF.
  std::FILE* file = std::fopen(kUTLTraceFileName, "ab");
  if (file == nullptr) return;
  // An append-mode file reports position 0 until something is written; only
  // the file's end tells whether a record is there already.
  if (std::fseek(file, 0, SEEK_END) == 0 && std::ftell(file) > 0) std::fwrite("\r\n\r\n", 1, 4, file);
  std::fwrite(record.get(), 1, used, file);
  std::fclose(file);
}
