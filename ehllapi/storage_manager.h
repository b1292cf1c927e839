// Function 17 of WinHLLAPI callers: the process's storage pool.
#pragma once

#include <windows.h>

// Serves one request on the caller's raw words (sub-function in *rc).
void StorageManager(WORD* function, DWORD* data, WORD* length, WORD* rc);
// Destroys the process's pool, if any; called at process detach.
void StorageShutdown();
