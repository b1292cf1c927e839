/*
 * Process attach registers the completion message ids and process detach shuts the storage pool
 * down. Thread reasons do nothing, and TRUE is always returned.
 */
#include "ehllapi/winhllapi_process_hook.h"

#include "ehllapi/storage_manager.h"
#include "ehllapi/winhllapi_async.h"

BOOL WinHLLAPIProcessHook(HMODULE, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) {
    RegisterAsyncMessages();
  } else if (reason == DLL_PROCESS_DETACH) {
    StorageShutdown();
  }
  return TRUE;
}
