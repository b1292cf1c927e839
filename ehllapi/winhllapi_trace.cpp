/*
 * Widens the caller's 16-bit function, length and return-code words into 32-bit copies, because
 * the exported trace entry takes DWORD pointers. Both exported entries have empty bodies.
 */
#include "ehllapi/winhllapi_trace.h"

extern "C" void WINAPI WinHLLAPITraceCall(DWORD, DWORD*, void*, DWORD*, DWORD*, BYTE, DWORD) {}

extern "C" void WINAPI WinHLLAPITraceText(BYTE, DWORD, const char*) {}

void TraceWinHLLAPICall(uint8_t kind, const WORD* function, void* data, const WORD* length, const WORD* rc,
                        uint32_t flags) {
  // The entry gets pointers to these copies, so it never writes back to the caller's words.
  DWORD functionCopy = function != nullptr ? *function : 0;
  DWORD lengthCopy = length != nullptr ? *length : 0;
  DWORD rcCopy = rc != nullptr ? *rc : 0;
  WinHLLAPITraceCall(0, &functionCopy, data, &lengthCopy, &rcCopy, kind, flags | 0x6C);
}
