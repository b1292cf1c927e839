// Host notification (23-25), close intercept (41-43) and keystroke intercept
// (50-53) in the application's process, and what they share: the session's
// events opened by name and the record fields whose offsets depend on the
// build. The session a request chooses is ChosenSessionIndex
// (session_functions.h); the flag bits and message values are those of the
// block's fields (shared/application_list.h).
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "shared/application_list.h"
#include "shared/object_names.h"

// Each returns the return code it left in the caller's rc.
int StartHostNotification(ApplicationBlock& block);       // 23
int QueryHostUpdate(ApplicationBlock& block);             // 24
int StopHostNotification(ApplicationBlock& block);        // 25
int StartCloseInterception(ApplicationBlock& block);      // 41
int QueryCloseInterception(ApplicationBlock& block);      // 42
int StopCloseInterception(ApplicationBlock& block);       // 43
int StartKeystrokeInterception(ApplicationBlock& block);  // 50
int GetKey(ApplicationBlock& block);                      // 51
int PostInterceptStatus(ApplicationBlock& block);         // 52
int StopKeystrokeInterception(ApplicationBlock& block);   // 53

// Return codes of these functions besides the common ones.
constexpr int kRcNotStarted = 8;
constexpr int kRcNotEstablished = 12;
constexpr int kRcOiaUpdated = 21;
constexpr int kRcPsUpdated = 22;
constexpr int kRcNoKey = 25;
constexpr int kRcCloseRequested = 26;
constexpr int kRcKeyQueueOverflow = 31;

// Enhanced records: a window or handle-slot address at offset 8, pointer
// sized (8 bytes, 4 in the 32-bit build); the update type of 23 and the
// filter of 50 right after it (16, 12 in the 32-bit build).
constexpr size_t kRecordHandleOffset = 8;
constexpr size_t kRecordTypeOffset = kRecordHandleOffset + sizeof(void*);
static_assert(kRecordTypeOffset == (BRINDLE_BITS == 64 ? 16 : 12));

// Close what the block opened for itself in session `index` and empty the
// slot; a slot holding a window (message mode) stays as it is.
void CloseEventModeHandle(ApplicationBlock& block, int index);  // host notification
void CloseOwnEvent(ApplicationBlock& block, int index);         // close intercept
void CloseKeyEvent(ApplicationBlock& block, int index);         // keystroke intercept

// The session's event opened by name for one use; null when it cannot be.
HANDLE OpenSessionEvent(int index, SessionEvent event);

// Letters of a record compared after upper-casing (a..z only).
char RecordLetter(uint8_t byte);
uintptr_t ReadRecordHandle(const uint8_t* data);
void WriteRecordHandle(uint8_t* data, uintptr_t value);
// The u16 notification id of list position `position` at offset 8.
void WriteNotificationId(uint8_t* data, int position);

// Read and clear of a flag the emulator process sets without a lock.
uint8_t TakeFlag(volatile uint8_t* flag);
