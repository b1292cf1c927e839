#include <cstring>

#include "ehllapi/caller_access.h"
#include "ehllapi/notification_functions.h"
#include "ehllapi/request_road.h"
#include "shared/os_layer.h"
#include "shared/process_state.h"
#include "shared/session_list.h"
#include "shared/trace.h"

int ChosenSessionIndex(const ApplicationBlock& block, const char* tag) {
  const char* data = reinterpret_cast<const char*>(CallerDataPtr(block));
  if (data != nullptr && data[0] != ' ' && data[0] != '\0') {
    if (tag != nullptr) WriteTraceLine("EHLLAPIParser %s - ptr1 is %c", tag, data[0]);
    const int index = SessionIndex(data);
    if (tag != nullptr)
      WriteTraceLine("EHLLAPIParser %s - session ID from SessionIndex is %d, name = %c", tag, index, data[0]);
    return index;
  }
  if (tag != nullptr) {
    WriteTraceLine("EHLLAPIParser %s - ptr1 is NULL or BLANK", tag);
    WriteTraceLine("EHLLAPIParser %s - session ID from lpAB is %d, name = %c", tag, block.ConnectedIndex,
                   block.ConnectedLetter != 0 ? block.ConnectedLetter : ' ');
  }
  return block.ConnectedIndex >= 0 && block.ConnectedIndex < kSessionCount ? block.ConnectedIndex : -1;
}

bool SessionEstablished(int index) {
  SessionList* sessions = Sessions();
  return sessions != nullptr && index >= 0 && index < kSessionCount &&
         sessions->IsSessionEstablished(static_cast<char>('A' + index)) != 0;
}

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

void WriteNotificationId(uint8_t* data, int position) {
  const uint16_t id = static_cast<uint16_t>(position + kNotificationIdBase);
  std::memcpy(data + kRecordHandleOffset, &id, sizeof(id));
}

uint8_t TakeFlag(volatile uint8_t* flag) { return __atomic_exchange_n(flag, uint8_t{0}, __ATOMIC_SEQ_CST); }
