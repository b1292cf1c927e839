// The library's entry point.
#include <windows.h>

#include "emulator/emulator_detach.h"
#include "exports/module_hooks.h"
#include "shared/process_life.h"
#include "shared/trace.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      // Set up first so that the attach steps after it can write trace lines.
      SetUpTraceFromEnvironment();
      AttachProcess();
      RunProcessHooks(module, reason, reserved);
      break;
    case DLL_PROCESS_DETACH:
      RunProcessHooks(module, reason, reserved);
      // Runs after the module hooks. A non-null reserved tells it that the whole process is
      // ending, not just this library unloading.
      DetachProcess(reserved != nullptr, DetachEmulatorSide);
      CloseTraceFile();
      break;
    default:
      break;
  }
  return TRUE;
}
