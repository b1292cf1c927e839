/*
 * Routes each EHLLAPI request in an ApplicationBlock by its FunctionNumber. EHLLAPIParser brackets
 * the work with entry and return trace lines. Dispatch finds the function's row in a fixed table
 * and writes that row's trace line. It then either calls the row's local function or picks a
 * session (connected, named, or named-or-connected) and forwards the request with the row's byte
 * count. Numbers with no row, numbers outside 1 to 127 and rows marked unsupported get a warning
 * box and return code 10.
 */
#include "ehllapi/dispatcher.h"

#include <cstdio>

#include "ehllapi/caller_access.h"
#include "ehllapi/dispatch_groups.h"
#include "ehllapi/function_numbers.h"
#include "ehllapi/notification_functions.h"
#include "ehllapi/query_system.h"
#include "ehllapi/request_road.h"
#include "ehllapi/session_functions.h"
#include "ehllapi/session_parms.h"
#include "shared/os_layer.h"
#include "shared/trace.h"

namespace {

// Only numbers from 1 to this bound are looked up, so a row with a larger number would never be
// reached. Unmatched numbers from 120 up to it get the HA_*** trace text instead of DEFAULT.
constexpr int kLastDispatchedFunction = 127;
// Request bytes taken from the caller's length value.
constexpr int32_t kCallerLength = -1;

// How a row is served; every forwarding kind answers kRcNoSession when its session choice comes
// back negative.
enum class Handling {
  kLocal,                  // answered here by the row's function
  kConnectedForward,       // connected, then forward
  kCopyPS,                 // data needed, connected, then forward
  kNamedForward,           // named, then forward to that session
  // Session from NamedOrConnectedSession, then forward; used by Query Session Status with 20
  // bytes.
  kNamedOrConnectedForward,
  // The row exists and traces its name, but the request still gets the warning box and 10.
  kUnsupported,
};

// Only the fields the row's handling uses matter: local for kLocal rows, requestBytes for the
// forwarding kinds.
struct DispatchRow {
  int function;
  const char* trace;  // null: the handling writes its own line
  Handling handling;
  // For example, HA_COPY_OIA always forwards 104 bytes whatever the caller gave, while HA_SENDKEY
  // forwards the caller's length value.
  int32_t requestBytes;                   // forwarded rows: fixed count or kCallerLength
  int (*local)(ApplicationBlock& block);  // kLocal rows
};

// RowOf takes the first match, so a second row with the same function number would never be used;
// otherwise row order does not matter.
constexpr DispatchRow kDispatchTable[] = {
    {HA_CONNECT_PS, nullptr, Handling::kLocal, 0, ConnectPresentationSpace},
    {HA_DISCONNECT_PS, "EHLLAPIParser HA_DISCONNECT_PS", Handling::kLocal, 0, DisconnectPresentationSpace},
    {HA_SENDKEY, "EHLLAPIParser HA_SENDKEY", Handling::kConnectedForward, kCallerLength, nullptr},
    {HA_WAIT, "EHLLAPIParser HA_WAIT", Handling::kLocal, 0, WaitForHost},
    {HA_COPY_PS, "EHLLAPIParser HA_COPY_PS", Handling::kCopyPS, 0, nullptr},
    {HA_SEARCH_PS, "EHLLAPIParser HA_SEARCH_PS", Handling::kConnectedForward, kCallerLength, nullptr},
    {HA_QUERY_CURSOR_LOC, "EHLLAPIParser HA_QUERY_CURSOR_LOC", Handling::kConnectedForward, 0, nullptr},
    {HA_COPY_PS_TO_STR, "EHLLAPIParser HA_COPY_PS_TO_STR", Handling::kConnectedForward, 0, nullptr},
    {HA_SET_SESSION_PARMS, nullptr, Handling::kLocal, 0, SetSessionParameters},
    {HA_QUERY_SESSIONS, "EHLLAPIParser HA_QUERY_SESSIONS", Handling::kLocal, 0, QuerySessions},
    {HA_RESERVE, "EHLLAPIParser HA_RESERVE", Handling::kLocal, 0, ReservePresentationSpace},
    {HA_RELEASE, "EHLLAPIParser HA_RELEASE", Handling::kLocal, 0, ReleasePresentationSpace},
    {HA_COPY_OIA, "EHLLAPIParser HA_COPY_OIA", Handling::kConnectedForward, 104, nullptr},
    {HA_QUERY_FIELD_ATTR, "EHLLAPIParser HA_QUERY_FIELD_ATTR", Handling::kConnectedForward, 0, nullptr},
    {HA_COPY_STR_TO_PS, "EHLLAPIParser HA_COPY_STR_TO_PS", Handling::kConnectedForward, kCallerLength, nullptr},
    // WinHLLAPI callers' storage manager is served before the dispatcher.
    {HA_STORAGE_MGR, "EHLLAPIParser HA_STORAGE_MGR", Handling::kUnsupported, 0, nullptr},
    {HA_PAUSE, "EHLLAPIParser HA_PAUSE", Handling::kLocal, 0, PauseForHost},
    {HA_QUERY_SYSTEM, "EHLLAPIParser HA_QUERY_SYSTEM", Handling::kLocal, 0, QuerySystem},
    {HA_RESET_SYSTEM, "EHLLAPIParser HA_RESET_SYSTEM", Handling::kLocal, 0, ResetSystem},
    {HA_QUERY_SESSION_STATUS, "EHLLAPIParser HA_QUERY_SESSION_STATUS", Handling::kNamedOrConnectedForward, 20,
     nullptr},
    {HA_START_HOST_NOTIFY, "EHLLAPIParser HA_START_HOST_NOTIFY", Handling::kLocal, 0, StartHostNotification},
    {HA_QUERY_HOST_UPDATE, "EHLLAPIParser HA_QUERY_HOST_UPDATE", Handling::kLocal, 0, QueryHostUpdate},
    {HA_STOP_HOST_NOTIFY, "EHLLAPIParser HA_STOP_HOST_NOTIFY", Handling::kLocal, 0, StopHostNotification},
    {HA_SEARCH_FIELD, "EHLLAPIParser HA_SEARCH_FIELD", Handling::kConnectedForward, kCallerLength, nullptr},
    {HA_FIND_FIELD_POS, "EHLLAPIParser HA_FIND_FIELD_POS", Handling::kConnectedForward, 4, nullptr},
    {HA_FIND_FIELD_LEN, "EHLLAPIParser HA_FIND_FIELD_LEN", Handling::kConnectedForward, 4, nullptr},
    {HA_COPY_STR_TO_FIELD, "EHLLAPIParser HA_COPY_STR_TO_FIELD", Handling::kConnectedForward, kCallerLength,
     nullptr},
    {HA_COPY_FIELD_TO_STR, "EHLLAPIParser HA_COPY_FIELD_TO_STR", Handling::kConnectedForward, kCallerLength,
     nullptr},
    {HA_SET_CURSOR, "EHLLAPIParser HA_SET_CURSOR", Handling::kConnectedForward, 0, nullptr},
    {HA_START_CLOSE_INTERCEPT, "EHLLAPIParser HA_START_CLOSE_INTERCEPT", Handling::kLocal, 0, StartCloseInterception},
    {HA_QUERY_CLOSE_INTERCEPT, "EHLLAPIParser HA_QUERY_CLOSE_INTERCEPT", Handling::kLocal, 0, QueryCloseInterception},
    {HA_STOP_CLOSE_INTERCEPT, "EHLLAPIParser HA_STOP_CLOSE_INTERCEPT", Handling::kLocal, 0, StopCloseInterception},
    // The emulator side answers 45, 60 and 61 with 10.
    {HA_QUERY_ADD_FIELD_ATTR, "EHLLAPIParser HA_QUERY_ADD_FIELD_ATTR", Handling::kConnectedForward, 0, nullptr},
    {HA_START_KEY_INTERCEPT, "EHLLAPIParser HA_START_KEY_INTERCEPT", Handling::kLocal, 0, StartKeystrokeInterception},
    {HA_GET_KEY, "EHLLAPIParser HA_GET_KEY", Handling::kLocal, 0, GetKey},
    {HA_POST_INTERCEPT_STATUS, "EHLLAPIParser HA_POST_INTERCEPT_STATUS", Handling::kLocal, 0, PostInterceptStatus},
    {HA_STOP_KEY_INTERCEPT, "EHLLAPIParser HA_STOP_KEY_INTERCEPT", Handling::kLocal, 0, StopKeystrokeInterception},
    {HA_LOCK_PS, "EHLLAPIParser HA_LOCK_PS", Handling::kNamedForward, 8, nullptr},
    {HA_LOCK_PMSVC, "EHLLAPIParser HA_LOCK_PMSVC", Handling::kNamedForward, 12, nullptr},
    {HA_SEND_FILE, nullptr, Handling::kLocal, 0, DispatchFileTransfer},
    {HA_RECEIVE_FILE, nullptr, Handling::kLocal, 0, DispatchFileTransfer},
    {HA_CONVERT_POS_ROW_COL, "EHLLAPIParser HA_CONVERT_POS_ROW_COL", Handling::kNamedForward, 8, nullptr},
    {HA_CONNECT_PM_SRVCS, nullptr, Handling::kLocal, 0, DispatchWindowServices},
    {HA_DISCONNECT_PM_SRVCS, nullptr, Handling::kLocal, 0, DispatchWindowServices},
    {HA_QUERY_WINDOW_COORDS, nullptr, Handling::kLocal, 0, DispatchWindowServices},
    {HA_PM_WINDOW_STATUS, nullptr, Handling::kLocal, 0, DispatchWindowServices},
    {HA_CHANGE_SWITCH_NAME, nullptr, Handling::kLocal, 0, DispatchWindowServices},
    {HA_CHANGE_WINDOW_NAME, nullptr, Handling::kLocal, 0, DispatchWindowServices},
    {HA_START_PLAYING_MACRO, "EHLLAPIParser HA_START_PLAYING_MACRO", Handling::kConnectedForward, kCallerLength,
     nullptr},
};

// Linear scan of the table; null when no row carries the number.
const DispatchRow* RowOf(uint32_t function) {
  for (const DispatchRow& row : kDispatchTable)
    if (static_cast<uint32_t>(row.function) == function) return &row;
  return nullptr;
}

// Rejects the function: the warning box (the caller's thread waits until it
// is closed), then 10. Nothing else changes.
int Unsupported(ApplicationBlock& block) {
  // The fixed text is 77 characters, and the number adds at most 11 plus the terminator, so it
  // always fits.
  char text[100];
  std::snprintf(text, sizeof(text), "Unsupported EHLLAPI function %d encountered, application may not work correctly",
                static_cast<int>(block.FunctionNumber));
  ShowHLLError(text);
  return AnswerCaller(block, kRcNotSupported);
}

// A negative index means no session was chosen: the caller gets kRcNoSession and nothing is
// forwarded.
int ForwardTo(ApplicationBlock& block, int index, int32_t requestBytes) {
  if (index < 0) return AnswerCaller(block, kRcNoSession);
  // kCallerLength resolves to the caller's length value, or 0 when no length pointer was given;
  // fixed counts ignore the caller's length.
  const int32_t count = requestBytes == kCallerLength ? CallerLengthValue(block) : requestBytes;
  return ForwardEHLLAPIRequest(block, index, count);
}

int Dispatch(ApplicationBlock& block) {
  const uint32_t n = block.FunctionNumber;
  // The range test runs before the scan, so 0 or a number such as 200 becomes "no row" without
  // searching the table.
  const DispatchRow* row = (n >= 1 && n <= kLastDispatchedFunction) ? RowOf(n) : nullptr;
  if (row == nullptr) {
    // An unmatched number from 120 to 127 traces HA_***; every other unmatched number, including
    // 0, 128 and above, or 1 to 119 without a row, traces DEFAULT.
    WriteTraceLine(n >= 120 && n <= kLastDispatchedFunction ? "EHLLAPIParser HA_*** - unsupported"
                                                            : "EHLLAPIParser DEFAULT - unsupported");
    return Unsupported(block);
  }
  // Written before the handling runs, so the row's line comes before any line the handling itself
  // writes.
  if (row->trace != nullptr) WriteTraceLine("%s", row->trace);

  switch (row->handling) {
    case Handling::kLocal:
      return row->local(block);
    case Handling::kConnectedForward:
      return ForwardTo(block, ConnectedSession(block), row->requestBytes);
    // The buffer is tested before the session is chosen; the forwarded count is the row's fixed 0.
    case Handling::kCopyPS:
      // Without a buffer the answer is 2, connected or not.
      if (CallerDataPtr(block) == nullptr) return AnswerCaller(block, kRcParameterError);
      return ForwardTo(block, ConnectedSession(block), row->requestBytes);
    case Handling::kNamedForward:
      return ForwardTo(block, NamedSession(block), row->requestBytes);
    case Handling::kNamedOrConnectedForward:
      return ForwardTo(block, NamedOrConnectedSession(block), row->requestBytes);
    // Falls out of the switch to the shared rejection below, which also catches any handling value
    // not listed here.
    case Handling::kUnsupported:
      break;
  }
  return Unsupported(block);
}

}  // namespace

// Every request's own trace lines sit between this entry line and the return line; the return code
// from Dispatch is passed through unchanged.
int EHLLAPIParser(ApplicationBlock& block) {
  WriteTraceLine("EHLLAPIParser entry");
  const int rc = Dispatch(block);
  WriteTraceLine("EHLLAPIParser return %d", rc);
  return rc;
}
