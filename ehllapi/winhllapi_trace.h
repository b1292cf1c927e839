// The WinHLLAPI call-trace hook that the WinHLLAPI entries call first, and
// the two exported trace entries behind it, which record nothing.
#pragma once

#include <windows.h>

#include <cstdint>

// Kinds of trace call.
constexpr uint8_t kTraceStandardCall = 3;  // WinHLLAPI
constexpr uint8_t kTraceAsyncCall = 5;     // WinHLLAPIAsync and its entry
constexpr uint8_t kTraceAsyncPost = 117;   // a request thread's completion line
constexpr uint32_t kTraceCallFlags = 1;

extern "C" {
// Ordinal 402: does nothing.
void WINAPI WinHLLAPITraceCall(DWORD zero, DWORD* function, void* data, DWORD* length, DWORD* rc, BYTE kind,
                               DWORD flags);
// Ordinal 321: does nothing.
void WINAPI WinHLLAPITraceText(BYTE kind, DWORD length, const char* text);
}

// Hands 32-bit copies of the three words (0 for a null pointer) to
// WinHLLAPITraceCall, with flags | 0x6C. Reads the caller's words: run it
// inside the call's guard.
void TraceWinHLLAPICall(uint8_t kind, const WORD* function, void* data, const WORD* length, const WORD* rc,
                        uint32_t flags);
