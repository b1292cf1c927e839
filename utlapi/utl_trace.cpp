#include "utlapi/utl_trace.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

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

void UTLTracePiece::AppendTo(std::string* record) const {
  char formatted[16];
  switch (kind_) {
    case Kind::kText:
      if (text_ != nullptr) record->append(text_, strnlen(text_, limit_));
      return;
    case Kind::kNumber:
      std::snprintf(formatted, sizeof(formatted), "%d", static_cast<int>(number_));
      break;
    case Kind::kHandle:
      std::snprintf(formatted, sizeof(formatted), "0x%8.8X", static_cast<unsigned>(handle_ & 0xFFFFFFFFu));
      break;
  }
  record->append(formatted);
}

bool UTLTracing() {
  std::string value;
  return GetHLLEnvironment("UTL_DEBUG", &value) && !value.empty() &&
         std::toupper(static_cast<unsigned char>(value[0])) == 'Y';
}

void UTLTrace(std::initializer_list<UTLTracePiece> pieces) {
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
  std::string record = header;
  for (const UTLTracePiece& piece : pieces) piece.AppendTo(&record);

  MutexGuard lock(kUTLLogFileMutexName, kUTLTraceMutexWaitMs);
  if (!lock.Held()) return;
  // Binary: the pieces carry their own CR LF, which a text-mode file would
  // turn into CR CR LF.
  std::FILE* file = std::fopen(kUTLTraceFileName, "ab");
  if (file == nullptr) return;
  // An append-mode file reports position 0 until something is written; only
  // the file's end tells whether a record is there already.
  if (std::fseek(file, 0, SEEK_END) == 0 && std::ftell(file) > 0) std::fwrite("\r\n\r\n", 1, 4, file);
  std::fwrite(record.data(), 1, record.size(), file);
  std::fclose(file);
}
