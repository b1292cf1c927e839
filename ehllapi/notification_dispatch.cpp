// The dispatcher's rows of host notification, close intercept and keystroke
// intercept: the dispatch trace line, then the function.
#include "ehllapi/caller_access.h"
#include "ehllapi/dispatch_groups.h"
#include "ehllapi/function_numbers.h"
#include "ehllapi/notification_functions.h"
#include "ehllapi/request_road.h"
#include "shared/trace.h"

namespace {

// Links one function number to its dispatch trace text and to the handler that answers the caller
// and returns the code.
struct NotificationRow {
  int function;
  const char* trace;
  int (*run)(ApplicationBlock& block);
};

// The search takes the first row whose number matches, so a later row with the same number would
// never run.
constexpr NotificationRow kNotificationRows[] = {
    {HA_START_HOST_NOTIFY, "EHLLAPIParser HA_START_HOST_NOTIFY", StartHostNotification},
    {HA_QUERY_HOST_UPDATE, "EHLLAPIParser HA_QUERY_HOST_UPDATE", QueryHostUpdate},
    {HA_STOP_HOST_NOTIFY, "EHLLAPIParser HA_STOP_HOST_NOTIFY", StopHostNotification},
    {HA_START_CLOSE_INTERCEPT, "EHLLAPIParser HA_START_CLOSE_INTERCEPT", StartCloseInterception},
    {HA_QUERY_CLOSE_INTERCEPT, "EHLLAPIParser HA_QUERY_CLOSE_INTERCEPT", QueryCloseInterception},
    {HA_STOP_CLOSE_INTERCEPT, "EHLLAPIParser HA_STOP_CLOSE_INTERCEPT", StopCloseInterception},
    {HA_START_KEY_INTERCEPT, "EHLLAPIParser HA_START_KEY_INTERCEPT", StartKeystrokeInterception},
    {HA_GET_KEY, "EHLLAPIParser HA_GET_KEY", GetKey},
    {HA_POST_INTERCEPT_STATUS, "EHLLAPIParser HA_POST_INTERCEPT_STATUS", PostInterceptStatus},
    {HA_STOP_KEY_INTERCEPT, "EHLLAPIParser HA_STOP_KEY_INTERCEPT", StopKeystrokeInterception},
};

}  // namespace

int DispatchNotification(ApplicationBlock& block) {
  for (const NotificationRow& row : kNotificationRows) {
    // FunctionNumber is unsigned, so the row's int is cast before comparing.
    if (static_cast<uint32_t>(row.function) != block.FunctionNumber) continue;
    // The trace line comes before the handler, so the function shows in the trace even when its
    // handler does not return.
    WriteTraceLine("%s", row.trace);
    return row.run(block);
  }
  // The dispatcher routes only the rows above here.
  return AnswerCaller(block, kRcNotSupported);
}
