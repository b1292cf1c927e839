#include "ehllapi/winhllapi_async.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ehllapi/ehllapi_entries.h"
#include "ehllapi/function_numbers.h"
#include "ehllapi/hllapi_translation.h"
#include "ehllapi/request_road.h"
#include "ehllapi/standard_entry.h"
#include "ehllapi/winhllapi_entries.h"
#include "ehllapi/winhllapi_trace.h"
#include "shared/application_list.h"
#include "shared/guarded_call.h"
#include "shared/object_names.h"
#include "shared/os_layer.h"
#include "shared/trace.h"

namespace {

// The enhanced records of 23, 41 and 50: the mode or option letter at 4,
// the window in the pointer-sized field at 8, the type or option letter of
// message mode right after it; bytes 5 and the one after the type keep what
// a Start Host Notification replaces, to put it back.
constexpr size_t kModeAt = 4;
constexpr size_t kModeSaveAt = 5;
constexpr size_t kWindowAt = 8;
constexpr size_t kTypeAt = kWindowAt + sizeof(void*);
constexpr size_t kTypeSaveAt = kTypeAt + 1;

// Written once at attach; readers take them as they stand.
std::atomic<uint32_t> g_asyncMessage{0};
std::atomic<uint32_t> g_transferMessage{0};

bool IsTransfer(uint32_t function) { return function == HA_SEND_FILE || function == HA_RECEIVE_FILE; }

uint16_t IdAt(const uint8_t* d) {
  uint16_t id;
  std::memcpy(&id, d + kWindowAt, sizeof(id));
  return id;
}

uint16_t ProcessImmediateAsyncRequest(HllapiTranslation& r) {
  uint8_t* d = r.enhancedData;
  switch (r.function) {
    case HA_START_KEY_INTERCEPT:
      d[kTypeAt] = d[kModeAt];
      break;
    case HA_START_HOST_NOTIFY:
      d[kModeSaveAt] = d[kModeAt];
      d[kTypeSaveAt] = d[kTypeAt];
      if (d[kModeAt] != 'A' && d[kModeAt] != 'a') d[kTypeAt] = d[kModeAt];
      break;
    case HA_START_CLOSE_INTERCEPT:
      break;
    default:
      RaiseHLLException(kExceptionNotServed);
  }
  d[kModeAt] = 'M';
  std::memcpy(d + kWindowAt, &r.asyncWindow, sizeof(r.asyncWindow));
  CallEnhancedEntry(r);
  // The dispatcher left the notification id at 8.
  switch (r.function) {
    case HA_START_KEY_INTERCEPT:
      if (r.returnCode != kRcOk) return 0;
      d[kModeAt] = d[kTypeAt];
      return IdAt(d);
    case HA_START_CLOSE_INTERCEPT:
      return r.returnCode == kRcOk ? IdAt(d) : 0;
    default:
      d[kModeAt] = d[kModeSaveAt];
      d[kTypeAt] = d[kTypeSaveAt];
      return IdAt(d);
  }
}

// The request thread reads the transfer string after the entry returned:
// it gets a copy of its own, so the caller may reuse its buffer at once.
void KeepTransferText(HllapiTranslation& r) {
  if (!IsTransfer(r.function) || r.enhancedData == nullptr || r.enhancedLength == 0) {
    r.enhancedData = nullptr;
    return;
  }
  const uint32_t count = r.enhancedLength < kDataBufferSize ? r.enhancedLength : kDataBufferSize;
  r.allocatedBuffer = static_cast<uint8_t*>(std::malloc(count));
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (r.allocatedBuffer == nullptr) RaiseHLLException(kExceptionNoThread);
  std::memcpy(r.allocatedBuffer, r.enhancedData, count);
  r.enhancedData = r.allocatedBuffer;
  r.enhancedLength = count;
}

void FreeRequest(HllapiTranslation* r) {
  ReleaseTranslationBuffer(*r);
  std::free(r);
}

// Owns the request from its start to its end; holds the library loaded
// until then, so an application that unloads it meanwhile does not pull the
// code from under the thread.
struct RequestStart {
  HllapiTranslation* request;
  HMODULE module;
};

DWORD WINAPI AsyncRequestThreadProc(void* argument) {
  RequestStart* start = static_cast<RequestStart*>(argument);
  HllapiTranslation* r = start->request;
  const HMODULE module = start->module;
  std::free(start);
  const bool transfer = IsTransfer(r->function);
  const char letter = transfer ? TransferSessionLetter(r->enhancedData, r->enhancedLength) : 0;
  r->returnCode = static_cast<uint32_t>(
      AsyncHllapiEntry(&r->task, &r->function, r->enhancedData, &r->enhancedLength, &r->returnCode));
  WPARAM wParam;
  LPARAM lParam;
  uint32_t message;
  if (transfer) {
    message = g_transferMessage.load();
    wParam = (static_cast<WPARAM>(static_cast<uint8_t>(letter)) << 8) + 1;
    lParam = static_cast<LPARAM>(static_cast<int32_t>(r->returnCode));
  } else {
    message = g_asyncMessage.load();
    wParam = r->task;
    lParam = static_cast<LPARAM>(MAKELONG(r->function & 0xFFFF, r->returnCode & 0xFFFF));
  }
  const bool posted = PostHLLMessage(r->asyncWindow, message, wParam, lParam);
  const unsigned window = static_cast<unsigned>(reinterpret_cast<uintptr_t>(r->asyncWindow));
  const char* name = transfer ? "WM_WINHLLAPIASYNCFILETRANSFER" : "WM_WINHLLAPIASYNC";
  char line[128];
  const int length =
      posted ? std::snprintf(line, sizeof(line), "%s (hWnd=0x%04X wParam=0x%04X lParam=0x%04X)", name, window,
                             static_cast<unsigned>(wParam), static_cast<unsigned>(lParam))
             : std::snprintf(line, sizeof(line), "Post %s Failed (hWnd=0x%04X)", name, window);
  WinHLLAPITraceText(kTraceAsyncPost, static_cast<DWORD>(length > 0 ? length : 0), line);
  WriteTraceLine("%s", line);
  FreeRequest(r);
  ExitHLLThreadReleasing(module, 0);
}

// Hands the request to a thread of its own; false when none could start (the
// request then still belongs to the caller).
bool StartRequestThread(HllapiTranslation& r) {
  auto* start = static_cast<RequestStart*>(std::malloc(sizeof(RequestStart)));
  if (start == nullptr) return false;
  start->request = &r;
  start->module = HoldHLLModule();
  uint32_t id = 0;
  // Suspended until its handle and id are in the record: once it runs, the
  // record is the thread's to free.
  HANDLE thread = CreateHLLSuspendedThread(AsyncRequestThreadProc, start, &id);
  if (thread == nullptr) {
    ReleaseHLLModule(start->module);
    std::free(start);
    return false;
  }
  r.requestThread = thread;
  r.requestThreadId = id;
  if (!ResumeHLLThread(thread)) {
    TerminateHLLThread(thread, 1);
    CloseHLLHandle(thread);
    ReleaseHLLModule(start->module);
    std::free(start);
    return false;
  }
  CloseHLLHandle(thread);
  return true;
}

}  // namespace

char TransferSessionLetter(const uint8_t* text, uint32_t length) {
  if (text == nullptr) return 0;
  // The string ends at its NUL or at the length, whichever comes first.
  uint32_t end = 0;
  while (end < length && text[end] != '\0') ++end;
  uint32_t i = 0;
  while (i < end && text[i] == ' ') ++i;
  while (i < end && text[i] != ' ') ++i;
  while (i < end && text[i] == ' ') ++i;
  return i < end ? UpperSessionLetter(static_cast<char>(text[i])) : 0;
}

void RegisterAsyncMessages() {
  g_asyncMessage.store(RegisterHLLMessage(kMsgWinHLLAPIAsyncName));
  g_transferMessage.store(RegisterHLLMessage(kMsgWinHLLAPIAsyncFileTransferName));
}

extern "C" DWORD WINAPI WinHLLAPIAsync(HWND window, WORD* function, void* data, WORD* length, WORD* rc) {
  auto* request = static_cast<HllapiTranslation*>(std::calloc(1, sizeof(HllapiTranslation)));
  if (request == nullptr) {
    if (rc != nullptr) Guarded([&] { *rc = kRcSystemError; });
    return 0;
  }
  WORD task = 0;
  bool handedOver = false;
  const uint32_t code = Guarded([&] {
    TraceWinHLLAPICall(kTraceAsyncCall, function, data, length, rc, kTraceCallFlags);
    if (!IsHLLWindow(window)) RaiseHLLException(kExceptionNotAWindow);
    request->asyncWindow = window;
    TranslateToEnhanced(*request, function, data, length, rc);
    const uint32_t fn = request->function;
    if (fn != HA_WAIT && !IsTransfer(fn)) {
      task = ProcessImmediateAsyncRequest(*request);
      TranslateToStandard(*request, function, data, length, rc);
    } else if (fn == HA_WAIT && SwapVersionBytes(NegotiatedVersion()) >= SwapVersionBytes(kWinHLLAPIVersion) &&
               (AsyncWaitSupported() & kAsyncWaitServedAtOnce) != 0) {
      CallEnhancedEntry(*request);
      TranslateToStandard(*request, function, data, length, rc);
    } else {
      const WORD given = static_cast<WORD>(StartAsyncTask(window, function, data));
      request->task = given;
      KeepTransferText(*request);
      // The caller's words are written before the thread exists.
      TranslateToStandard(*request, function, data, length, rc);
      if (!StartRequestThread(*request)) RaiseHLLException(kExceptionNoThread);
      handedOver = true;
      std::atomic_signal_fence(std::memory_order_seq_cst);
      task = given;
    }
  });
  if (code != 0) {
    // No exception comes after the hand-over: the record is still ours here.
    task = 0;
    AnswerStandardFault(*request, code, rc);
  }
  if (!handedOver) FreeRequest(request);
  WriteTraceLine("WinHLLAPIAsync return - task [%04X]", task);
  return task;
}

extern "C" DWORD WINAPI WinHLLAPIAsyncEntry(HWND window, WORD* function, void* data, WORD* length, WORD* rc) {
  Guarded([&] { TraceWinHLLAPICall(kTraceAsyncCall, function, data, length, rc, kTraceCallFlags); });
  return WinHLLAPIAsync(window, function, data, length, rc);
}
