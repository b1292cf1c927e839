/*
 * Keeps each session's keystroke queue in an application block as packed four-byte entries at the
 * front of a byte array, with the oldest entry at position 0 and a count and a capacity beside it.
 * Each function that reads the count or capacity passes it through CheckedKeyCount or
 * CheckedKeyCapacity first, so a corrupt shared value empties the queue or is clamped. Writers
 * append at position count, and TakeOldestKey shifts the rest down by one. Callers hold
 * KeyQueueLock, which uses the session list's mutex.
 */
#include "ehllapi/key_queue.h"

#include <cstring>

#include "shared/object_names.h"
#include "shared/trace.h"

namespace {

// Byte address of entry `position`, for example position 3 at offset 12; there is no range check.
uint8_t* EntryAt(ApplicationBlock& block, int index, int position) {
  return block.KeyQueue[index] + static_cast<size_t>(position) * sizeof(KeyQueueEntry);
}

}  // namespace

KeyQueueLock::KeyQueueLock() : guard_(kSessionListMutexName) {}

// A corrupt count is traced with the session letter (index 0 gives 'A'), and the whole queue is
// zeroed, so stale entries cannot reappear.
int CheckedKeyCount(ApplicationBlock& block, int index) {
  const int count = block.KeyQueueCount[index];
  if (count >= 0 && count <= kKeyQueueEntries) return count;
  WriteTraceLine("KeyQueue - count %d of session %c is corrupt, queue emptied", count, 'A' + index);
  std::memset(block.KeyQueue[index], 0, kKeyQueueBytes);
  block.KeyQueueCount[index] = 0;
  return 0;
}

// A negative capacity becomes 0, so any nonzero count is full; 3069 / 3 gives 1023.
int CheckedKeyCapacity(const ApplicationBlock& block, int index) {
  const int capacity = block.KeyQueueCapacity[index];
  if (capacity < 0) return 0;
  return capacity > kKeyQueueMaxCapacity ? kKeyQueueMaxCapacity : capacity;
}

// With capacity 96 the limit is 32, so the queue is full at the 33rd entry.
bool KeyQueueFull(ApplicationBlock& block, int index) {
  return CheckedKeyCount(block, index) > CheckedKeyCapacity(block, index) / 3;
}

// With counted false the entry is written past the count and the next write at that position
// overwrites it.
void WriteKeyEntry(ApplicationBlock& block, int index, KeyQueueEntry entry, bool counted) {
  const int count = CheckedKeyCount(block, index);
  if (count >= kKeyQueueEntries) return;
  std::memcpy(EntryAt(block, index, count), &entry, sizeof(entry));
  if (counted) block.KeyQueueCount[index] = static_cast<int16_t>(count + 1);
}

KeyQueueEntry ReadKeyEntry(const ApplicationBlock& block, int index, int position) {
  KeyQueueEntry entry;
  std::memcpy(&entry, block.KeyQueue[index] + static_cast<size_t>(position) * sizeof(KeyQueueEntry), sizeof(entry));
  return entry;
}

KeyQueueEntry TakeOldestKey(ApplicationBlock& block, int index, bool* overflowed) {
  const int count = CheckedKeyCount(block, index);
  const KeyQueueEntry oldest = ReadKeyEntry(block, index, 0);
  *overflowed = count > CheckedKeyCapacity(block, index) / 3 && count >= 2;
  // An empty queue returns entry 0 as it stands, which is zeroed because freed entries are zeroed.
  if (count == 0) return oldest;
  // The newest entry goes too when the queue overflowed: of the others, each
  // moves down by one place.
  const int left = *overflowed ? count - 2 : count - 1;
  std::memmove(EntryAt(block, index, 0), EntryAt(block, index, 1), static_cast<size_t>(left) * sizeof(KeyQueueEntry));
  std::memset(EntryAt(block, index, left), 0, static_cast<size_t>(count - left) * sizeof(KeyQueueEntry));
  block.KeyQueueCount[index] = static_cast<int16_t>(left);
  return oldest;
}

// The capacity is stored unclamped; readers clamp it through CheckedKeyCapacity.
void ResetKeyQueue(ApplicationBlock& block, int index, int16_t capacity) {
  std::memset(block.KeyQueue[index], 0, kKeyQueueBytes);
  block.KeyQueueCount[index] = 0;
  block.KeyQueueCapacity[index] = capacity;
}

// The idle capacity of 32 makes the queue full once it holds more than 10 entries.
uint32_t EndKeyIntercept(ApplicationBlock& block, int index) {
  const uint32_t flags = block.KeyInterceptFlags[index];
  block.KeyNotifyWindow[index].Clear();
  block.KeyInterceptFlags[index] = 0;
  ResetKeyQueue(block, index, kKeyQueueIdleCapacity);
  return flags;
}
