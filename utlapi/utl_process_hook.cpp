/*
 * Handles process attach and detach for the module. Attach records the module handle that
 * UTLModuleHandle returns and creates the named trace mutex. Detach closes the mutex and clears
 * it.
 */
#include "utlapi/utl_process_hook.h"

#include "shared/object_names.h"
#include "shared/os_layer.h"

namespace {

// Written only by attach and detach, under the loader lock.
HMODULE g_module = nullptr;
HANDLE g_traceMutex = nullptr;

}  // namespace

BOOL UTLProcessHook(HMODULE module, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_module = module;
    // The null check keeps a repeated attach from creating a second mutex.
    if (g_traceMutex == nullptr) g_traceMutex = CreateHLLMutex(kUTLLogFileMutexName);
  } else if (reason == DLL_PROCESS_DETACH) {
    CloseHLLHandle(g_traceMutex);
    g_traceMutex = nullptr;
  }
  return TRUE;
}

HMODULE UTLModuleHandle() { return g_module; }
