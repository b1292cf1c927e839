// The utility interface's attach and detach hook, run by DllMain after the
// session-control hook on attach and before it on detach.
#pragma once

#include <windows.h>

// Attach: keeps the module handle and creates (or opens) the trace mutex
// "QELUTLAPI_LOG_FILE_MUTEX", so that it stands while the library is loaded.
// Detach: closes that handle. Every reason answers TRUE.
BOOL UTLProcessHook(HMODULE module, DWORD reason, void* reserved);

// The library's module, kept for the resources it holds (its dialogs).
HMODULE UTLModuleHandle();
