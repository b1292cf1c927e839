/*
 * Opens a session's named event and reads or writes the handle slot and letters of a caller's
 * record; memcpy handles the fields at their build-dependent offsets.
 */
#include <cstring>

#include "ehllapi/notification_functions.h"
#include "shared/os_layer.h"
#include "shared/process_state.h"

HANDLE OpenSessionEvent(int index, SessionEvent event) {
  char name[kSessionEventNameSize];
  FormatSessionEventName(name, event, static_cast<char>('A' + index));
  return GetHLLEvent(name);
}

char RecordLetter(uint8_t byte) { return UpperSessionLetter(static_cast<char>(byte)); }

uintptr_t ReadRecordHandle(const uint8_t* data) {
  uintptr_t value;
  std::memcpy(&value, data + kRecordHandleOffset, sizeof(value));
  return value;
}

void WriteRecordHandle(uint8_t* data, uintptr_t value) {
  std::memcpy(data + kRecordHandleOffset, &value, sizeof(value));
}

// The id is the list position plus kNotificationIdBase, truncated to 16 bits, and it overwrites
// only the first two bytes of the handle slot.
void WriteNotificationId(uint8_t* data, int position) {
  const uint16_t id = static_cast<uint16_t>(position + kNotificationIdBase);
  std::memcpy(data + kRecordHandleOffset, &id, sizeof(id));
}

// The exchange reads the flag and leaves 0 in one step, so a set between the read and the clear is
// not lost.
uint8_t TakeFlag(volatile uint8_t* flag) { return __atomic_exchange_n(flag, uint8_t{0}, __ATOMIC_SEQ_CST); }
