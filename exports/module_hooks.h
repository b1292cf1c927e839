// The attach and detach hooks of the library's modules, called by DllMain.
// A module adds its hook to the table in module_hooks.cpp, in attach order.
#pragma once

#include <windows.h>

using ProcessHook = BOOL (*)(HMODULE module, DWORD reason, void* reserved);

// In the table's order on attach, in reverse order on detach.
void RunProcessHooks(HMODULE module, DWORD reason, void* reserved);
