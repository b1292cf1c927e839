/*
 * Runs every module's process hook from a fixed table, forward on attach and backward on detach,
 * so that later modules are torn down first.
 */
#include "exports/module_hooks.h"

#include "ehllapi/ehllapi_process_hook.h"
#include "ehllapi/winhllapi_process_hook.h"
#include "shared/vrdapi_list.h"
#include "utlapi/utl_process_hook.h"

namespace {

// Attach order; detach runs it backwards.
const ProcessHook kProcessHooks[] = {
    EHLLAPIProcessHook,
    VRDAPIProcessHook,
    UTLProcessHook,
    WinHLLAPIProcessHook,
};

}  // namespace

void RunProcessHooks(HMODULE module, DWORD reason, void* reserved) {
  const int count = static_cast<int>(sizeof(kProcessHooks) / sizeof(kProcessHooks[0]));
  if (reason == DLL_PROCESS_DETACH) {
    for (int i = count - 1; i >= 0; --i) kProcessHooks[i](module, reason, reserved);
  } else {
    // Every reason other than detach takes attach order, and the hooks' return values are ignored.
    for (int i = 0; i < count; ++i) kProcessHooks[i](module, reason, reserved);
  }
}
