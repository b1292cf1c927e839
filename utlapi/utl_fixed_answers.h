// The entries that do no work: the not-supported ones, each writing one
// trace record of its own text and answering a fixed result, and the
// do-nothing ones, which trace nothing, touch no argument and answer 1.
// Arguments whose meaning is not used are taken as pointer-size slots (4
// bytes each in the 32-bit build), so each entry removes what its callers push.
#pragma once

#include <windows.h>

#include <cstdint>

#include "utlapi/utl_client.h"

constexpr int kUTLNotSupportedAnswer = 999;

extern "C" {
// Ordinals 509, 520, 521, 523, 531, 532, 545, 590: 1. Ordinals 591, 592: 999.
int WINAPI UTLRun_____MacroAsync(uintptr_t, uintptr_t, uintptr_t);
int WINAPI UTLOpenConfiguration(uintptr_t, uintptr_t);
int WINAPI UTLCloseConfiguration(uintptr_t);
int WINAPI UTLOpenLayout(uintptr_t, uintptr_t);
int WINAPI UTLBlockUpdates(uintptr_t);
int WINAPI UTLAllowUpdates(uintptr_t);
int WINAPI UTLRun_____Macro(uintptr_t, uintptr_t, uintptr_t);
int WINAPI UTLHoldHost(uintptr_t);
int WINAPI UTLResumeHost(uintptr_t);
int WINAPI UTLExecute(uintptr_t, uintptr_t, uintptr_t);
// Ordinals 524 and 599: clear the first `length` bytes of the buffer, 1;
// -2 for a null buffer.
int WINAPI UTLGetLayoutName(UTLHandle client, char* buffer, WORD length);
int WINAPI UTLGetEmulatorPath(UTLHandle client, char* buffer, WORD length);
}

// The do-nothing entries UTLNoOp<ordinal>, by ordinal and argument count.
#define UTL_NO_OP_ENTRIES(X)                                                                                     \
  X(500, 1) X(501, 3) X(502, 3) X(525, 3) X(540, 1) X(563, 0) X(564, 3) X(565, 4) X(566, 8) X(567, 3) X(568, 3) \
  X(569, 3) X(576, 4) X(595, 5) X(602, 4) X(603, 3) X(604, 3) X(605, 4) X(700, 4) X(702, 4) X(703, 1) X(704, 8) \
  X(705, 4) X(706, 1) X(707, 1)

#define UTL_NO_OP_ARGS_0 void
#define UTL_NO_OP_ARGS_1 uintptr_t
#define UTL_NO_OP_ARGS_3 uintptr_t, uintptr_t, uintptr_t
#define UTL_NO_OP_ARGS_4 uintptr_t, uintptr_t, uintptr_t, uintptr_t
#define UTL_NO_OP_ARGS_5 uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t
#define UTL_NO_OP_ARGS_8 uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t

#define UTL_DECLARE_NO_OP(ordinal, count) int WINAPI UTLNoOp##ordinal(UTL_NO_OP_ARGS_##count);
extern "C" {
UTL_NO_OP_ENTRIES(UTL_DECLARE_NO_OP)
}
#undef UTL_DECLARE_NO_OP
