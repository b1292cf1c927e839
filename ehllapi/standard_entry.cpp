#include "ehllapi/standard_entry.h"

#include "ehllapi/ehllapi_entries.h"
#include "ehllapi/function_numbers.h"
#include "ehllapi/hllapi_translation.h"
#include "ehllapi/request_road.h"
#include "ehllapi/storage_manager.h"
#include "ehllapi/winhllapi_trace.h"
#include "shared/guarded_call.h"
#include "shared/trace.h"

namespace {

constexpr WORD kGetStorage = 1;  // the sub-function that writes an address at data
constexpr size_t kStorageAddressBytes = 4;

// The storage manager works on the caller's raw words. They are tried here
// first, inside a guard, so that a bad one answers 9 instead of faulting in
// there; null pointers are the storage manager's to answer.
uint32_t ServeStorageRequest(WORD* function, void* data, WORD* length, WORD* rc) {
  bool rcWritable = false;
  const uint32_t code = Guarded([&] {
    if (rc != nullptr) {
      ProbeWritable(rc, sizeof(WORD));
      rcWritable = true;
    }
    if (length != nullptr) ProbeWritable(length, sizeof(WORD));
    if (rc != nullptr && *rc == kGetStorage && data != nullptr) ProbeWritable(data, kStorageAddressBytes);
  });
  if (code != 0) {
    WriteTraceLine("WinHLLAPI storage request refused: exception %08X", code);
    if (rcWritable) *rc = kRcSystemError;
    return kRcSystemError;
  }
  StorageManager(function, static_cast<DWORD*>(data), length, rc);
  return rc != nullptr ? *rc : 0;
}

}  // namespace

int CallEnhancedEntry(HllapiTranslation& t) {
  return HllapiEntry(reinterpret_cast<int*>(&t.function), t.enhancedData, reinterpret_cast<int*>(&t.enhancedLength),
                     reinterpret_cast<int*>(&t.returnCode));
}

uint32_t EHLLAPI32(WORD* function, void* data, WORD* length, WORD* rc) {
  HllapiTranslation t{};
  uint32_t result = kRcSystemError;
  const uint32_t code = Guarded([&] {
    TranslateToEnhanced(t, function, data, length, rc);
    WriteTraceLine("EHLLAPI32 enter - Func=[%u], Len=[%u]", t.function, t.standardLength);
    CallEnhancedEntry(t);
    TranslateToStandard(t, function, data, length, rc);
    result = *rc;
  });
  if (code != 0) result = AnswerStandardFault(t, code, rc);
  ReleaseTranslationBuffer(t);
  WriteTraceLine("EHLLAPI32 return - nRet=[%u]", result);
  return result;
}

extern "C" DWORD WINAPI WinHLLAPI(WORD* function, void* data, WORD* length, WORD* rc) {
  WORD fn = 0;
  bool read = false;
  // A bad word faults here or, again, in EHLLAPI32, which answers for it.
  Guarded([&] {
    TraceWinHLLAPICall(kTraceStandardCall, function, data, length, rc, kTraceCallFlags);
    if (function != nullptr) {
      fn = *function;
      read = true;
    }
  });
  if (read && fn == HA_STORAGE_MGR) return ServeStorageRequest(function, data, length, rc);
  return EHLLAPI32(function, data, length, rc);
}

extern "C" DWORD WINAPI Hllapi16Export(WORD, void*, WORD* function, void* data, WORD* length, WORD* rc) {
  return EHLLAPI32(function, data, length, rc);
}
