// The exported EHLLAPI entries (by ordinal in both builds; stdcall in the
// 32-bit build) and their common core.
#pragma once

#include <windows.h>

#include <cstdint>

extern "C" {
// Ordinal 113: the enhanced entry, one application block per process.
int WINAPI EnhancedHllapiEntry(int* function, void* data, int* length, int* rc);
// Ordinal 115: the same, one application block per calling thread.
int WINAPI HllapiEntry(int* function, void* data, int* length, int* rc);
// Ordinal 114: the asynchronous entry, not supported.
int WINAPI AsyncHllapiEntry(void* a, void* b, void* c, void* d, void* e);
}

// Serialises the calls of this process and finds the caller's block.
int qelhllapi(int* function, void* data, int* length, int* rc, uint8_t enhanced);
