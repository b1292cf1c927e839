// Not yet served: writes the dispatch trace line and answers 10 without a
// warning box.
#include <cstdint>

#include "ehllapi/caller_access.h"
#include "ehllapi/dispatch_groups.h"
#include "ehllapi/request_road.h"
#include "shared/trace.h"

namespace {

// The session letter for the trace is the caller's first data byte; it is a blank when there is no
// data pointer or that byte is NUL.
char LetterOf(const ApplicationBlock& block) {
  const uint8_t* data = CallerDataPtr(block);
  return data != nullptr && data[0] != 0 ? static_cast<char>(data[0]) : ' ';
}

}  // namespace

// Only 101, 102 and 104 name a session in their trace line; other numbers from 103 to 106 trace
// without one, and numbers outside 101 to 106 write nothing.
int DispatchWindowServices(ApplicationBlock& block) {
  switch (block.FunctionNumber) {
    case 101: WriteTraceLine("EHLLAPIParser HA_CONNECT_PM_SRVCS - session %c", LetterOf(block)); break;
    case 102: WriteTraceLine("EHLLAPIParser HA_DISCONNECT_PM_SRVCS - session %c", LetterOf(block)); break;
    case 103: WriteTraceLine("EHLLAPIParser HA_QUERY_WINDOW_COORDS"); break;
    case 104: WriteTraceLine("EHLLAPIParser HA_PM_WINDOW_STATUS - session %c", LetterOf(block)); break;
    case 105: WriteTraceLine("EHLLAPIParser HA_CHANGE_SWITCH_NAME"); break;
    case 106: WriteTraceLine("EHLLAPIParser HA_CHANGE_WINDOW_NAME"); break;
  }
  // Every number, listed or not, ends here with kRcNotSupported in the caller's rc.
  return AnswerCaller(block, kRcNotSupported);
}
