#include "ehllapi/ehllapi_entries.h"

#include <cstring>
#include <optional>

#include "ehllapi/caller_access.h"
#include "ehllapi/dispatcher.h"
#include "ehllapi/ehllapi_process_hook.h"
#include "ehllapi/function_numbers.h"
#include "ehllapi/request_lock.h"
#include "ehllapi/request_road.h"
#include "shared/atomic_fields.h"
#include "shared/object_names.h"
#include "shared/os_layer.h"
#include "shared/process_state.h"
#include "shared/shared_header.h"
#include "shared/trace.h"

namespace {

constexpr int kFirstFunction = 1;
constexpr int kLastFunction = 130;
// A Wait right after a successful Send Key starts at least this late, so the
// host has seen the keys.
constexpr uint32_t kSendKeyToWaitMs = 20;

// Low 16 bits of the tick count when the last Send Key succeeded; 0 none.
volatile uint32_t g_lastSendKeyTick = 0;

// The trace-only lines of two functions read the caller's data, and only as
// far as its length at entry covers them.
void TraceReplyDetails(int function, const void* data, int lengthAtEntry) {
  if (!IsTraceOpen() || data == nullptr) return;
  const int covered = lengthAtEntry < 0 ? 0 : (lengthAtEntry > 80 ? 80 : lengthAtEntry);
  const auto* bytes = static_cast<const uint8_t*>(data);
  auto i32 = [bytes](int offset) {
    int32_t value;
    std::memcpy(&value, bytes + offset, sizeof(value));
    return value;
  };
  if (function == HA_QUERY_WINDOW_COORDS && covered >= 20) {
    WriteTraceLine("qelhllapi QWC[103] - XLeft[%d] YBottom[%d] XRight[%d] YTop[%d]", i32(4), i32(8), i32(12), i32(16));
  } else if (function == HA_QUERY_SYSTEM && covered >= 32) {
    uint16_t nls;
    std::memcpy(&nls, bytes + 30, sizeof(nls));
    WriteTraceLine("qelhllapi QS[20] - version[%c]", bytes[0]);
    WriteTraceLine("                    level[%.2s]", reinterpret_cast<const char*>(bytes + 1));
    WriteTraceLine("                    nls[%d]", nls);
  }
}

int Entry(int* function, void* data, int* length, int* rc, uint8_t enhanced) {
  if (rc == nullptr) return kRcParameterError;
  if (function == nullptr || *function < kFirstFunction || *function > kLastFunction) {
    *rc = kRcNotSupported;
    return kRcNotSupported;
  }
  // Every function reads or answers a length; without one nothing can be answered.
  if (length == nullptr) {
    *rc = kRcParameterError;
    return kRcParameterError;
  }
  const int fn = *function;
  if (EhllapiDelayMs() > 0) HLLSleep(static_cast<uint32_t>(EhllapiDelayMs()));
  if (fn == HA_WAIT) {
    const uint32_t now = GetHLLTickCount() & 0xFFFF;
    const uint32_t last = g_lastSendKeyTick;
    const uint32_t elapsed = (now - last) & 0xFFFF;
    if (last != 0 && elapsed < kSendKeyToWaitMs) HLLSleep(kSendKeyToWaitMs - elapsed);
    g_lastSendKeyTick = 0;
  }
  const int result = qelhllapi(function, data, length, rc, enhanced);
  if (fn == HA_SENDKEY && *rc == kRcOk) g_lastSendKeyTick = GetHLLTickCount() & 0xFFFF;
  return result;
}

}  // namespace

int qelhllapi(int* function, void* data, int* length, int* rc, uint8_t enhanced) {
  const int fn = *function;
  const int lengthAtEntry = *length;
  WriteTraceLine("qelhllapi entry - Func=[%d], Len=[%d], EnhEHLLAPI=[%d]", fn, lengthAtEntry, enhanced);
  int result;
  if (!TablesOpen()) {
    // This process never joined the registry (no shared header, or it gave up
    // waiting for the tables): nothing can be served.
    *rc = kRcSystemError;
    result = kRcSystemError;
  } else if (AtomicLoad(&Header()->jHLLAPILoaded) == 0) {
    *rc = fn == HA_QUERY_SESSIONS ? kRcOk : kRcNoSession;
    *length = 0;
    WriteTraceLine("qelhllapi no TDW Sessions loaded that support HLLAPI");
    result = *rc;
  } else {
    std::optional<MutexGuard> callLock;
    bool locked = true;
    if (fn != HA_STOP_KEY_INTERCEPT) {
      const char* name = CallMutexName();
      WriteTraceLine("Ehllapi Application  - name=[%s]", name);
      callLock.emplace(name);
      locked = callLock->Held();
    }
    // Stop Keystroke Intercept may overlap a call of another thread on the
    // same block: both keep the request lock for as long as they use the
    // block's request fields.
    std::optional<RequestLockGuard> requestLock;
    if (locked) requestLock.emplace();
    ApplicationBlock* block = nullptr;
    if (locked) {
      // Under the request lock no other call of this process makes or frees
      // a block, so the caller's own block is found without the list lock.
      ApplicationList* applications = Applications();
      block = applications->FindOwnApplicationBlock(GetHLLProcessId(), GetHLLThreadId(), enhanced);
      if (block == nullptr) block = applications->AddApplicationBlock(GetHLLProcessId(), GetHLLThreadId(), enhanced);
    }
    if (block == nullptr) {
      *rc = kRcSystemError;
      result = kRcSystemError;
    } else {
      block->FunctionNumber = static_cast<uint32_t>(fn);
      block->CallerData.Store(data);
      block->CallerLength.Store(length);
      block->CallerRc.Store(rc);
      block->Enhanced = enhanced;
      result = EHLLAPIParser(*block);
    }
  }
  TraceReplyDetails(fn, data, lengthAtEntry);
  WriteTraceLine("qelhllapi return - nRet=[%d]", result);
  return result;
}

extern "C" int WINAPI EnhancedHllapiEntry(int* function, void* data, int* length, int* rc) {
  return Entry(function, data, length, rc, 1);
}

extern "C" int WINAPI HllapiEntry(int* function, void* data, int* length, int* rc) {
  return Entry(function, data, length, rc, 0);
}

extern "C" int WINAPI AsyncHllapiEntry(void*, void*, void*, void*, void*) {
  ShowHLLMessage(
      "WinHLLAPI Extension functions for Async requests are not currently supported, application may not work "
      "correctly",
      "HLLAPI for TDW Bridge error", MB_OK | MB_ICONEXCLAMATION);
  return kRcNotSupported;
}
