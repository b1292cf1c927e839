// The entries of the standard (16-bit) EHLLAPI records: ordinal 116 and the
// WinHLLAPI entry (801). Both translate the caller's record to the enhanced
// form, call the per-thread enhanced entry (115) and translate the answer
// back (ehllapi/hllapi_translation.h). By ordinal in both builds; stdcall in
// the 32-bit build.
#pragma once

#include <windows.h>

#include <cstdint>

extern "C" {
// Ordinal 801. Function 17 goes to the storage manager on the raw words;
// every other function to EHLLAPI32. Returns the return-code word.
DWORD WINAPI WinHLLAPI(WORD* function, void* data, WORD* length, WORD* rc);
// Ordinal 116: the first two arguments are not used.
DWORD WINAPI Hllapi16Export(WORD unused, void* unusedToo, WORD* function, void* data, WORD* length, WORD* rc);
}

struct HllapiTranslation;

// The enhanced per-thread entry (115) on a translation record's function,
// enhanced record, enhanced length and return code.
int CallEnhancedEntry(HllapiTranslation& t);

// The translated call: the final return-code word, or 2 or 9 when an
// exception ended it (a bad pointer among them: no fault reaches the caller).
uint32_t EHLLAPI32(WORD* function, void* data, WORD* length, WORD* rc);
