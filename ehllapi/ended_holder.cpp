#include "ehllapi/ended_holder.h"

#include "ehllapi/caller_access.h"
#include "ehllapi/function_numbers.h"
#include "ehllapi/request_road.h"
#include "ehllapi/session_functions.h"
#include "shared/process_state.h"
#include "shared/trace.h"

namespace {

// Sends `function` to the session of `index` as the ended holder's own Stop
// or Release would have, on the caller's block with a record of its own in
// place of the caller's data and length. Forwarded directly: the
// dispatcher's checks would look at the caller's own registrations.
void UndoOnEmulator(ApplicationBlock& block, int function, int index, int32_t requestBytes) {
  if (!SessionEstablished(index)) return;
  OwnSessionRecord record(block, index, requestBytes);
  const uint32_t outer = block.FunctionNumber;
  block.FunctionNumber = static_cast<uint32_t>(function);
  ForwardEHLLAPIRequest(block, index, requestBytes);
  block.FunctionNumber = outer;
}

}  // namespace

bool ReclaimEndedHolder(ApplicationBlock& block, const char* holderName) {
  ApplicationList* applications = Applications();
  if (applications == nullptr) return false;
  EndedHolder left;
  if (!applications->ReclaimEndedHolder(holderName, &left)) return false;
  WriteTraceLine("EHLLAPIParser - holder [%.28s] has ended, its session is free", holderName);
  // In the order Reset System undoes them.
  if (left.reservedIndex >= 0) UndoOnEmulator(block, HA_RELEASE, left.reservedIndex, 0);
  for (int i = 0; i < kSessionCount; ++i) {
    if (left.closeIntercept[i]) UndoOnEmulator(block, HA_STOP_CLOSE_INTERCEPT, i, sizeof(uint32_t));
  }
  for (int i = 0; i < kSessionCount; ++i) {
    if (left.keyIntercept[i]) UndoOnEmulator(block, HA_STOP_KEY_INTERCEPT, i, sizeof(uint32_t));
  }
  return true;
}
