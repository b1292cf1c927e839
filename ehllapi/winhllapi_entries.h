// The WinHLLAPI entries besides the standard one (801): version
// negotiation, the blocking-hook entries, the task entries with their fixed
// answers and the inner entries they call. All exported by ordinal; stdcall
// in the 32-bit build (the comment gives the argument bytes there).
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

// The caller's record of WinHLLAPIStartup; the same in both builds.
struct WinHLLAPIStartupData {
  uint16_t wVersion;          // the version the library offers
  char szDescription[128];    // NUL-terminated
};
static_assert(sizeof(WinHLLAPIStartupData) == 130);
static_assert(offsetof(WinHLLAPIStartupData, wVersion) == 0);
static_assert(offsetof(WinHLLAPIStartupData, szDescription) == 2);
static_assert(std::is_standard_layout_v<WinHLLAPIStartupData>);

// Version words: major in the low byte, minor in the high byte (0x0101 is 1.1).
constexpr uint16_t kWinHLLAPIVersion = 0x0101;
constexpr DWORD kWinHLLAPIVersionNotSupported = 0xF004;
constexpr DWORD kWinHLLAPITaskNotFound = 0xF001;
constexpr DWORD kWinHLLAPIThreadTask = 0xFFFF;  // every request given to a thread
constexpr DWORD kAsyncWaitServedAtOnce = 0x02;  // bit of AsyncWaitSupported

extern "C" {
DWORD WINAPI WinHLLAPIDirectEntry(int* function, void* data, int* length, int* rc);    // 802, 16
DWORD WINAPI WinHLLAPICancelAsyncRequest(WORD task, WORD function);                    // 803, 8
DWORD WINAPI WinHLLAPICancelBlockingCallEntry();                                       // 804, 0
DWORD WINAPI WinHLLAPIIsBlockingEntry();                                               // 805, 0
DWORD WINAPI WinHLLAPICleanup();                                                       // 806, 0
DWORD WINAPI WinHLLAPIUnhookBlockingHook();                                            // 807, 0
DWORD WINAPI WinHLLAPIStartup(WORD version, WinHLLAPIStartupData* data);               // 808, 8
void* WINAPI WinHLLAPISetBlockingHookEntry(void* procedure);                           // 810, 4
DWORD WINAPI WinHLLAPIEntry812(void* pointer, DWORD value);                            // 812, 8

void* WINAPI FindAsyncTask(WORD task);                                   // 387, 4: never finds one
DWORD WINAPI EnterAsyncTaskList();                                       // 388, 0
void WINAPI LeaveAsyncTaskList();                                        // 389, 0
DWORD WINAPI WinHLLAPIIsBlocking();                                      // 390, 0: the box, 0
void WINAPI CleanupAsyncTasks();                                         // 391, 0
void* WINAPI WinHLLAPISetBlockingHook(void* procedure);                  // 392, 4: the box, null
DWORD WINAPI WinHLLAPIExtension393(void* pointer, DWORD value);          // 393, 8
DWORD WINAPI WinHLLAPICancelBlockingCall();                              // 396, 0: the box, 1
DWORD WINAPI CancelAsyncTaskNow(WORD task);                              // 397, 4
DWORD WINAPI AsyncWaitSupported();                                       // 398, 0
DWORD WINAPI StartAsyncTask(HWND window, WORD* function, void* data);    // 399, 12
}

// The two bytes of a version word exchanged, so versions compare as numbers.
inline uint16_t SwapVersionBytes(uint16_t version) { return static_cast<uint16_t>((version << 8) | (version >> 8)); }

// The version the last successful WinHLLAPIStartup of this process gave; 0 before.
uint16_t NegotiatedVersion();
