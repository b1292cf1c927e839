// Not yet served: writes the dispatch trace line and answers 10 without a
// warning box.
#include <cstdint>

#include "ehllapi/caller_access.h"
#include "ehllapi/dispatch_groups.h"
#include "ehllapi/request_road.h"
#include "shared/trace.h"

// The trace line is chosen by FunctionNumber, and a number outside the ten listed writes no line
// at all. Every path then stores kRcNotSupported in the caller's rc and returns it, leaving the
// rest of the block unchanged.
int DispatchNotification(ApplicationBlock& block) {
  switch (block.FunctionNumber) {
    case 23: WriteTraceLine("EHLLAPIParser HA_START_HOST_NOTIFY"); break;
    case 24: WriteTraceLine("EHLLAPIParser HA_QUERY_HOST_UPDATE"); break;
    case 25: WriteTraceLine("EHLLAPIParser HA_STOP_HOST_NOTIFY"); break;
    case 41: WriteTraceLine("EHLLAPIParser HA_START_CLOSE_INTERCEPT"); break;
    case 42: WriteTraceLine("EHLLAPIParser HA_QUERY_CLOSE_INTERCEPT"); break;
    case 43: WriteTraceLine("EHLLAPIParser HA_STOP_CLOSE_INTERCEPT"); break;
    case 50: WriteTraceLine("EHLLAPIParser HA_START_KEY_INTERCEPT"); break;
    case 51: WriteTraceLine("EHLLAPIParser HA_GET_KEY"); break;
    case 52: WriteTraceLine("EHLLAPIParser HA_POST_INTERCEPT_STATUS"); break;
    case 53: WriteTraceLine("EHLLAPIParser HA_STOP_KEY_INTERCEPT"); break;
  }
  // Reached after the switch in every case, so the caller's rc is set even when no trace line was
  // written.
  return AnswerCaller(block, kRcNotSupported);
}
