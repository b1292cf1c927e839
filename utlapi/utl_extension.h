// The numbered way into the utility interface: one entry takes a function
// number, a data buffer, a length, a return-code word and two parameter
// words, all by address, unpacks them into the arguments of the UTL function
// of that number and calls it with the calling thread's id as the client
// handle. Numbers 201 to 277 name the UTL functions in alphabetical order
// (UTLGetUTLAPIVersion between UTLExecute and UTLGetConfiguration).
//
// Each number has an adapter in a table of slots (slot = number - 201)
// filled at process attach; the adapters differ only in which words they
// pass in which argument places, in the NUL or comma split they apply to the
// data buffer (in place: the caller sees it afterwards), and in whether they
// register the calling thread first.
#pragma once

#include <windows.h>

#include <cstdint>

#include "utlapi/utl_client.h"

// One call's parameters, unpacked on the entry's stack.
struct UTLExtensionParams {
  char* data;   // the caller's data buffer
  char* data2;  // null, or a second text inside the data buffer (after a comma, after the session letter)
  uint32_t length;
  uint32_t rc;
  uint32_t p5;
  uint32_t p6;
};

using UTLExtensionAdapter = int (*)(UTLExtensionParams* params);

constexpr int kUTLExtensionFirstNumber = 201;
constexpr uint32_t kUTLExtensionSlots = 97;
// Slots 0 to 76: the functions 201 to 277; slot 77: UTLGetOIABytes, which no
// number reaches; the rest answer as not supported.
constexpr uint32_t kUTLExtensionNamedSlots = 77;
constexpr uint32_t kUTLExtensionOIASlot = 77;
constexpr uint32_t kUTLExtensionFilledSlots = kUTLExtensionOIASlot + 1;
// The answer of a number without a slot and of the not-supported slots.
constexpr int kUTLExtensionNoSlotAnswer = 1;
// The largest length the entry takes: every UTL function reads a 16-bit one.
constexpr int kUTLExtensionMaxLength = 0xFFFF;
// UTLExtensionSlotOf for a number that reaches no slot.
constexpr int kUTLExtensionNoSlot = -1;

// The slot a function number reaches: 201 to 277 their own, 279 that of 231,
// 290 to 297 the not-supported slots 89 to 96; kUTLExtensionNoSlot for every
// other number.
int UTLExtensionSlotOf(int number);

// Fills the process's table: the adapters of slots 0 to 77, then
// UTLExtNotSupported. Run at process attach, before any call.
void UTLExtensionInitTable();
// The adapter in a slot (slot below kUTLExtensionSlots); null before the
// table is filled.
UTLExtensionAdapter UTLExtensionTableSlot(uint32_t slot);

// The adapter of the slots that answer 1.
int UTLExtNotSupported(UTLExtensionParams* params);

// The adapters of slots 0 to 77 in slot order (utl_extension_adapters.cpp).
extern const UTLExtensionAdapter kUTLExtensionAdapters[kUTLExtensionFilledSlots];

// The changes an adapter makes to the data buffer; the entry has checked
// that the length lies in 0..65535, and the caller's buffer holds length + 1
// bytes.
// A NUL at data[length]; false (nothing written) for a null buffer.
bool UTLExtTerminate(UTLExtensionParams* params);
// The first comma among the first `length` bytes becomes a NUL and data2
// points after it; without one data2 stays as it was.
void UTLExtSplitAtComma(UTLExtensionParams* params);
// The session and show code of a start: the first character, upper-cased
// and cut to one; the character after a comma within the length as the show
// code, cut to one, else `defaultShow`. False (nothing written) for a null
// buffer or length 0.
bool UTLExtSplitStartSession(UTLExtensionParams* params, char* defaultShow);

// The extension unit's attach and detach hook, run by DllMain after the
// utility interface's own hook on attach and before it on detach. Attach
// fills the table; every reason answers TRUE.
BOOL UTLExtensionProcessHook(HMODULE module, DWORD reason, void* reserved);

extern "C" {
// Ordinal 723: the UTL result of the function, also written into the rc
// word; the length word is written back unchanged. 1 for a number without a
// slot; -2 for a null function, length, rc, p5 or p6 pointer and for a
// length outside 0..65535 (nothing done with the buffer).
int WINAPI UTLExtensionEntry(int* function, char* data, int* length, int* rc, int* p5, int* p6);
// Ordinal 725: UTLExtensionEntry with the same six parameters.
int WINAPI UTLExtensionEntryAlt(int* function, char* data, int* length, int* rc, int* p5, int* p6);
// Ordinal 724: reads none of its seven parameters; shows a warning box and
// answers 10.
int WINAPI UTLExtensionAsyncEntry(void* p1, void* p2, void* p3, void* p4, void* p5, void* p6, void* p7);
}
