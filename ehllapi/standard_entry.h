// The WinHLLAPI entry (ordinal 801) with the standard 16-bit records.
// Temporary: this header stands in until the entry itself is built.
#pragma once

#include <windows.h>

extern "C" DWORD WINAPI WinHLLAPI(WORD* function, void* data, WORD* length, WORD* rc);
