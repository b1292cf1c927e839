/*
 * Implements the WinHLLAPI entries besides the standard one, mostly as fixed answers. The
 * task-list entries find nothing and keep no list, so cancelling always reports the task as not
 * found. The blocking-hook entries show a warning box and return a constant. The direct entry
 * passes straight through to the EHLLAPI entry. WinHLLAPIStartup fills the caller's record and
 * stores an accepted version, which NegotiatedVersion then reads.
 */
#include "ehllapi/winhllapi_entries.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "ehllapi/ehllapi_entries.h"
#include "shared/guarded_call.h"
#include "shared/os_layer.h"
#include "shared/trace.h"

namespace {

// The answer of WinHLLAPIExtension393, and so also of ordinal 812, which forwards to it.
constexpr DWORD kAllFailed = 0xFFFFFFFF;
constexpr DWORD kAsyncWaitAnswer = 0xFF;

// Written by WinHLLAPIStartup without a lock; readers take it as it stands.
std::atomic<uint16_t> g_negotiatedVersion{0};

// snprintf cuts a long name short to fit the 160-byte buffer instead of writing past it; the box
// blocks until the user closes it.
void UnsupportedExtension(const char* name) {
  char text[160];
  std::snprintf(text, sizeof(text),
                "Unsupported WinHLLAPI Extension function (%s) encountered, application may not work correctly", name);
  ShowHLLMessage(text, "Exception in VUVODAR.DLL", MB_ICONEXCLAMATION);
}

}  // namespace

uint16_t NegotiatedVersion() { return g_negotiatedVersion.load(); }

extern "C" {

DWORD WINAPI WinHLLAPIDirectEntry(int* function, void* data, int* length, int* rc) {
  return static_cast<DWORD>(HllapiEntry(function, data, length, rc));
}

// FindAsyncTask always returns null, so every task number, valid or not, gets
// kWinHLLAPITaskNotFound.
DWORD WINAPI WinHLLAPICancelAsyncRequest(WORD task, WORD) {
  EnterAsyncTaskList();
  FindAsyncTask(task);
  LeaveAsyncTaskList();
  return kWinHLLAPITaskNotFound;
}

DWORD WINAPI WinHLLAPICancelBlockingCallEntry() { return WinHLLAPICancelBlockingCall(); }
DWORD WINAPI WinHLLAPIIsBlockingEntry() { return WinHLLAPIIsBlocking(); }

DWORD WINAPI WinHLLAPICleanup() {
  CleanupAsyncTasks();
  return 1;
}

DWORD WINAPI WinHLLAPIUnhookBlockingHook() { return 1; }

// Example: a request for 1.2 (0x0201) swaps to 0x0102, which is above 0x0101, so it is refused and
// the stored version stays. A request for 1.0 (0x0001) swaps to 0x0100 and is accepted.
DWORD WINAPI WinHLLAPIStartup(WORD version, WinHLLAPIStartupData* data) {
  WriteTraceLine("WinHLLAPIStartup enter - version [%04X]", version);
  // A null record is not written; a record that cannot be written is left
  // as it is, and the version is negotiated all the same.
  if (data != nullptr) {
    WinHLLAPIStartupData filled{};
    filled.wVersion = kWinHLLAPIVersion;
    // Major is the low byte and minor the high byte, so 0x0101 prints as 1.1.
    std::snprintf(filled.szDescription, sizeof(filled.szDescription), "VUVODAR.DLL Version %d.%d by Orvane Corporation",
                  kWinHLLAPIVersion & 0xFF, kWinHLLAPIVersion >> 8);
    // The record is built locally and copied in one step, so a fault on the caller's memory
    // becomes a nonzero code instead of a crash.
    const uint32_t code = Guarded([&] { std::memcpy(data, &filled, sizeof(filled)); });
    if (code != 0) WriteTraceLine("WinHLLAPIStartup - the record cannot be written (%08X)", code);
  }
  DWORD result = 0;
  if (SwapVersionBytes(version) > SwapVersionBytes(kWinHLLAPIVersion)) {
    result = kWinHLLAPIVersionNotSupported;
  } else {
    // Only an accepted version is stored, and a later accepted call replaces it.
    g_negotiatedVersion.store(version);
  }
  WriteTraceLine("WinHLLAPIStartup return - [%04lX]", result);
  return result;
}

void* WINAPI WinHLLAPISetBlockingHookEntry(void* procedure) { return WinHLLAPISetBlockingHook(procedure); }

DWORD WINAPI WinHLLAPIEntry812(void* pointer, DWORD value) { return WinHLLAPIExtension393(pointer, value); }

void* WINAPI FindAsyncTask(WORD) { return nullptr; }
DWORD WINAPI EnterAsyncTaskList() { return 0; }
void WINAPI LeaveAsyncTaskList() {}

DWORD WINAPI WinHLLAPIIsBlocking() {
  UnsupportedExtension("WinHLLAPIIsBlocking");
  return 0;
}

void WINAPI CleanupAsyncTasks() {}

void* WINAPI WinHLLAPISetBlockingHook(void*) {
  UnsupportedExtension("WinHLLAPISetBlockingHook");
  return nullptr;
}

DWORD WINAPI WinHLLAPIExtension393(void*, DWORD) { return kAllFailed; }

DWORD WINAPI WinHLLAPICancelBlockingCall() {
  UnsupportedExtension("WinHLLAPICancelBlockingCall");
  return 1;
}

DWORD WINAPI CancelAsyncTaskNow(WORD) { return kWinHLLAPITaskNotFound; }
DWORD WINAPI AsyncWaitSupported() { return kAsyncWaitAnswer; }
DWORD WINAPI StartAsyncTask(HWND, WORD*, void*) { return kWinHLLAPIThreadTask; }

}  // extern "C"
