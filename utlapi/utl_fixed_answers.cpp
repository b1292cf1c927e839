/*
 * Gives the entries that do no work their fixed answers. Each not-supported entry passes its own
 * trace text to NotSupported, which writes one trace record and returns the answer it was handed.
 * The two name getters go through ClearBuffer instead, and the macro-built UTLNoOp entries return
 * kUTLOk without tracing.
 */
#include "utlapi/utl_fixed_answers.h"

#include <cstring>

#include "utlapi/utl_return_codes.h"
#include "utlapi/utl_trace.h"

namespace {

int NotSupported(const char* text, int answer) {
  UTLTrace({text});
  return answer;
}

// The buffer must hold at least `length` bytes, since exactly that many are zeroed; length 0
// clears nothing and still answers kUTLOk.
int ClearBuffer(const char* text, char* buffer, WORD length) {
  UTLTrace({text});
  if (buffer == nullptr) return kUTLBadArgument;
  std::memset(buffer, 0, length);
  return kUTLOk;
}

}  // namespace

extern "C" {

int WINAPI UTLRun_____MacroAsync(uintptr_t, uintptr_t, uintptr_t) {
  return NotSupported("UTLRun_____MacroAsync NotSupported", kUTLOk);
}
int WINAPI UTLOpenConfiguration(uintptr_t, uintptr_t) { return NotSupported("UTLOpenConfiguration NotSupported", kUTLOk); }
int WINAPI UTLCloseConfiguration(uintptr_t) { return NotSupported("UTLCloseConfiguration NotSupported", kUTLOk); }
int WINAPI UTLOpenLayout(uintptr_t, uintptr_t) { return NotSupported("UTLOpenLayout NotSupported", kUTLOk); }
int WINAPI UTLBlockUpdates(uintptr_t) { return NotSupported("UTLBlockUpdates NotSupported", kUTLOk); }
int WINAPI UTLAllowUpdates(uintptr_t) { return NotSupported("UTLAllowUpdates NotSupported", kUTLOk); }
int WINAPI UTLRun_____Macro(uintptr_t, uintptr_t, uintptr_t) {
  return NotSupported("UTLRun_____Macro NotSupported", kUTLOk);
}
int WINAPI UTLHoldHost(uintptr_t) { return NotSupported("UTLHoldHost NotSupported", kUTLOk); }
// UTLResumeHost and UTLExecute answer kUTLNotSupportedAnswer, where the entries before them answer
// kUTLOk.
int WINAPI UTLResumeHost(uintptr_t) { return NotSupported("UTLResumeHost NotSupported", kUTLNotSupportedAnswer); }
int WINAPI UTLExecute(uintptr_t, uintptr_t, uintptr_t) {
  return NotSupported("UTLExecute Not Supported", kUTLNotSupportedAnswer);
}

int WINAPI UTLGetLayoutName(UTLHandle, char* buffer, WORD length) {
  return ClearBuffer("UTLGetLayoutName NotSupported", buffer, length);
}
int WINAPI UTLGetEmulatorPath(UTLHandle, char* buffer, WORD length) {
  return ClearBuffer("UTLGetEmulatorPath NotSupported", buffer, length);
}

// Each X(ordinal, count) expands to UTLNoOp<ordinal> taking `count` unnamed pointer-size slots;
// for example, X(565, 4) defines UTLNoOp565 with four uintptr_t parameters.
#define UTL_DEFINE_NO_OP(ordinal, count) \
  int WINAPI UTLNoOp##ordinal(UTL_NO_OP_ARGS_##count) { return kUTLOk; }
UTL_NO_OP_ENTRIES(UTL_DEFINE_NO_OP)
#undef UTL_DEFINE_NO_OP

}  // extern "C"
