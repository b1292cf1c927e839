// Not yet served: writes the dispatch trace line and answers 10 without a
// warning box.
#include <cstdint>

#include "ehllapi/caller_access.h"
#include "ehllapi/dispatch_groups.h"
#include "ehllapi/request_road.h"
#include "shared/trace.h"

int DispatchFileTransfer(ApplicationBlock& block) {
  WriteTraceLine(block.FunctionNumber == 90 ? "EHLLAPIParser HA_SEND_FILE" : "EHLLAPIParser HA_RECEIVE_FILE");
  return AnswerCaller(block, kRcNotSupported);
}
