#include "emulator/emulator_detach.h"

#include "emulator/ehllapi_server.h"
#include "emulator/host_events.h"
#include "emulator/vrdapi_server.h"
#include "shared/os_layer.h"
#include "shared/process_state.h"
#include "shared/session_list.h"
#include "shared/trace.h"

void DetachEmulatorSide(bool processExiting) {
  if (SessionsRegisteredHere() && TablesOpen()) {
    WriteTraceLine("DetachProcess - call AlertWaitingBlocks for this pid");
    const uint32_t pid = GetHLLProcessId();
    // One pass per session of this process and a last one that finds none;
    // bounded, so a session that cannot be removed cannot loop for ever.
    for (int pass = 1; pass <= kSessionCount + 1; ++pass) {
      const SessionBlock copy = Sessions()->GetSession(pid);
      WriteTraceLine("Sessions loop [%d]", pass);
      if (copy.ProcessID == pid)
        StopSessionServer(copy.ShortName, processExiting ? ServerStop::kProcessExiting : ServerStop::kUnderLoaderLock);
      AlertWaitingBlocks(pid, copy);
      if (copy.ProcessID == 0) break;
    }
  }
  StopVRDAPIServerAtDetach(processExiting);
}
