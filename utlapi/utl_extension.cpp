/*
 * Routes a numbered call to the adapter of its number. UTLExtensionEntry checks its pointer words,
 * copies the caller's words into a UTLExtensionParams on its own stack and hands them to Dispatch.
 * Dispatch turns the number into a slot with UTLExtensionSlotOf and calls the adapter that
 * UTLExtensionInitTable put there at process attach. The slot, the not-supported answer and the
 * length range are all settled before any adapter runs. The helpers below are the in-place edits
 * that adapters make to the caller's buffer.
 */
#include "utlapi/utl_extension.h"

#include <cctype>
#include <cstring>

#include "shared/os_layer.h"
#include "utlapi/utl_return_codes.h"

namespace {

// Written only by process attach, before any call; read only afterwards.
UTLExtensionAdapter g_table[kUTLExtensionSlots] = {};

constexpr int kFunctionSessionHandle = 231;
constexpr int kFunctionSessionHandleAgain = 279;
constexpr int kFirstNotSupported = 290;
constexpr int kLastNotSupported = 297;
constexpr uint32_t kFirstNotSupportedSlot = 89;

constexpr int kAsyncAnswer = 10;
constexpr char kAsyncText[] =
    "UTLAPI Extension functions for Async requests are not currently supported, application may not work correctly";
constexpr char kAsyncCaption[] = "UTLAPI for TDW Bridge error";

int Dispatch(int number, UTLExtensionParams* params, int length) {
  const int slot = UTLExtensionSlotOf(number);
  if (slot == kUTLExtensionNoSlot) return kUTLExtensionNoSlotAnswer;
  const UTLExtensionAdapter adapter = g_table[slot];
  // A number without a function reads none of the other words.
  if (adapter == nullptr || adapter == UTLExtNotSupported) return kUTLExtensionNoSlotAnswer;
  // Checked before any adapter writes its NUL at data[length].
  if (length < 0 || length > kUTLExtensionMaxLength) return kUTLBadArgument;
  return adapter(params);
}

}  // namespace

int UTLExtensionSlotOf(int number) {
  if (number >= kUTLExtensionFirstNumber && number < kUTLExtensionFirstNumber + int{kUTLExtensionNamedSlots})
    return number - kUTLExtensionFirstNumber;
  // Example: 279 gives 231 - 201 = 30, the slot of UTLExtGetSessionHandle.
  if (number == kFunctionSessionHandleAgain) return kFunctionSessionHandle - kUTLExtensionFirstNumber;
  // Example: 293 gives 89 + 3 = 92, a slot that InitTable fills with UTLExtNotSupported; 278 and
  // 289 fall through to kUTLExtensionNoSlot.
  if (number >= kFirstNotSupported && number <= kLastNotSupported)
    return static_cast<int>(kFirstNotSupportedSlot) + (number - kFirstNotSupported);
  return kUTLExtensionNoSlot;
}

void UTLExtensionInitTable() {
  for (uint32_t slot = 0; slot < kUTLExtensionSlots; ++slot)
    g_table[slot] = slot < kUTLExtensionFilledSlots ? kUTLExtensionAdapters[slot] : UTLExtNotSupported;
}

UTLExtensionAdapter UTLExtensionTableSlot(uint32_t slot) { return slot < kUTLExtensionSlots ? g_table[slot] : nullptr; }

int UTLExtNotSupported(UTLExtensionParams*) { return kUTLExtensionNoSlotAnswer; }

bool UTLExtTerminate(UTLExtensionParams* params) {
  if (params->data == nullptr) return false;
  // Writes the byte just past the length, which the caller's length + 1 bytes leave room for.
  params->data[params->length] = '\0';
  return true;
}

void UTLExtSplitAtComma(UTLExtensionParams* params) {
  if (params->data == nullptr) return;
  // Only the caller's length counts: the buffer need not hold a NUL.
  auto* comma = static_cast<char*>(std::memchr(params->data, ',', params->length));
  if (comma == nullptr) return;
  *comma = '\0';
  // data2's text ends at the NUL that UTLExtTerminate puts at data[length], when the adapter calls
  // it after this split.
  params->data2 = comma + 1;
}

bool UTLExtSplitStartSession(UTLExtensionParams* params, char* defaultShow) {
  char* data = params->data;
  if (data == nullptr || params->length == 0) return false;
  // The comma is looked for before the session is cut to its letter.
  auto* comma = static_cast<char*>(std::memchr(data, ',', params->length));
  // This overwrites data[1], which is the comma itself in a text such as "b,S". That text becomes
  // "B", data2 points to "S", and data[3] is set to NUL. The text "a" of length 1 gets
  // defaultShow.
  data[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(data[0])));
  data[1] = '\0';
  // A comma at the end of the length is followed by no show code.
  if (comma != nullptr && comma + 1 < data + params->length) {
    params->data2 = comma + 1;
    params->data2[1] = '\0';
  } else {
    params->data2 = defaultShow;
  }
  return true;
}

BOOL UTLExtensionProcessHook(HMODULE, DWORD reason, void*) {
  // Detach and the thread reasons leave the table as it is.
  if (reason == DLL_PROCESS_ATTACH) UTLExtensionInitTable();
  return TRUE;
}

extern "C" int WINAPI UTLExtensionEntry(int* function, char* data, int* length, int* rc, int* p5, int* p6) {
  // rc is written only when it is itself non-null.
  if (function == nullptr || length == nullptr || rc == nullptr || p5 == nullptr || p6 == nullptr) {
    if (rc != nullptr) *rc = kUTLBadArgument;
    return kUTLBadArgument;
  }
  UTLExtensionParams params = {};
  params.data = data;
  // A negative length wraps to a large unsigned value here, but Dispatch is given the signed one
  // from *length.
  params.length = static_cast<uint32_t>(*length);
  params.rc = static_cast<uint32_t>(*rc);
  params.p5 = static_cast<uint32_t>(*p5);
  params.p6 = static_cast<uint32_t>(*p6);
  const int result = Dispatch(*function, &params, *length);
  *length = static_cast<int>(params.length);
  *rc = result;
  return result;
}

extern "C" int WINAPI UTLExtensionEntryAlt(int* function, char* data, int* length, int* rc, int* p5, int* p6) {
  return UTLExtensionEntry(function, data, length, rc, p5, p6);
}

extern "C" int WINAPI UTLExtensionAsyncEntry(void*, void*, void*, void*, void*, void*, void*) {
  ShowHLLMessage(kAsyncText, kAsyncCaption, MB_OK | MB_ICONEXCLAMATION);
  return kAsyncAnswer;
}
