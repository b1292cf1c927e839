// The EHLLAPI unit's attach and detach hook: the EHLLAPI_DELAY setting on
// attach, freeing this process's application blocks on detach.
#pragma once

#include <windows.h>

#include <cstdint>

BOOL EHLLAPIProcessHook(HMODULE module, DWORD reason, void* reserved);

// Milliseconds slept before every EHLLAPI call; 0 means none.
int32_t EhllapiDelayMs();

// EHLLAPI_DELAY counts tens of milliseconds: "  5" gives 50. Not a number, a
// negative number or one whose tenfold does not fit gives 0.
int32_t ParseEhllapiDelay(const char* value);
