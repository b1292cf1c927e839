// The WinHLLAPI unit's attach and detach hook: the two completion messages
// are registered at attach; the storage pool goes at detach.
#pragma once

#include <windows.h>

BOOL WinHLLAPIProcessHook(HMODULE module, DWORD reason, void* reserved);
