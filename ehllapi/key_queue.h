// The keystroke queues of an application block: per session up to 1024
// four-byte entries, added by the emulator process (cppSendKeyNotifications)
// and taken by the application's Get Key, emptied by Start and Stop
// Keystroke Intercept and by the end of the session.
//
// Lock: two processes write these fields, so KeyInterceptFlags[i],
// KeyNotifyWindow[i], KeyQueue[i], KeyQueueCount[i] and KeyQueueCapacity[i]
// are read and written only under the session list's mutex
// "QELSESSLIST_MTX" (a table mutex: innermost, held for a few memory
// operations, nothing else is locked while it is held). Counts, capacities
// and row numbers read from shared memory are range-checked before use.
#pragma once

#include <cstdint>

#include "shared/application_list.h"
#include "shared/os_layer.h"

constexpr int kKeyQueueEntries = static_cast<int>(kKeyQueueBytes / 4);  // 1024
constexpr int16_t kKeyQueueMinCapacity = 96;   // at the start of an intercept
constexpr int16_t kKeyQueueMaxCapacity = 3069;  // capacity / 3 + 1 = 1024 entries
constexpr int16_t kKeyQueueIdleCapacity = 32;  // after a stop or the session's end

// Entry types.
constexpr uint8_t kKeyEntryMnemonic = 'M';
constexpr uint8_t kKeyEntryAnsi = 'A';

struct KeyQueueEntry {
  uint8_t Type;  // 'M' row of the key mnemonic table, 'A' ANSI bytes
  uint8_t Zero;
  uint16_t Value;
};
static_assert(sizeof(KeyQueueEntry) == 4);

// Holds the key-queue lock for a scope; Held() is false when the mutex could
// not be had, and then nothing may be touched.
class KeyQueueLock {
 public:
  KeyQueueLock();
  bool Held() const { return guard_.Held(); }

 private:
  MutexGuard guard_;
};

// Under the lock. The entries in use: a count outside 0..1024 is corrupt and
// the queue is reset to empty (all bytes zero, count 0).
int CheckedKeyCount(ApplicationBlock& block, int index);
// Under the lock. The capacity bounded to 0..3069, so that capacity / 3 + 1
// never exceeds the 1024 entries.
int CheckedKeyCapacity(const ApplicationBlock& block, int index);
// Under the lock. Full when count > capacity / 3 (the emulator then adds nothing).
bool KeyQueueFull(ApplicationBlock& block, int index);

// Under the lock. Writes the entry at position count (count < 1024 is the
// caller's check through KeyQueueFull); counted adds one to the count.
void WriteKeyEntry(ApplicationBlock& block, int index, KeyQueueEntry entry, bool counted);
KeyQueueEntry ReadKeyEntry(const ApplicationBlock& block, int index, int position);

// Under the lock. Takes entry 0 (the oldest). overflowed: the queue held
// more than capacity / 3 entries, and the newest one is dropped as well.
// Returns the taken entry; the freed entries are zeroed.
KeyQueueEntry TakeOldestKey(ApplicationBlock& block, int index, bool* overflowed);

// Under the lock. Empties the queue and sets the capacity.
void ResetKeyQueue(ApplicationBlock& block, int index, int16_t capacity);

// Under the lock. Ends the intercept of one session: window and flags
// cleared, queue emptied, capacity 32. Returns the flags it had.
uint32_t EndKeyIntercept(ApplicationBlock& block, int index);
