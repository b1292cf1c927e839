// Start Host Notification (23), Query Host Update (24) and Stop Host
// Notification (25): the caller asks to hear of presentation-space and
// operator-information-area updates of a session by message, by event or by
// polling. The emulator side (host_events.cpp) sets PsUpdated and OiaUpdated,
// posts the messages and sets the session's events.
#include <cstring>

#include "ehllapi/caller_access.h"
#include "ehllapi/notification_functions.h"
#include "ehllapi/request_road.h"
#include "ehllapi/session_functions.h"
#include "shared/os_layer.h"
#include "shared/process_state.h"
#include "shared/session_list.h"
#include "shared/trace.h"

namespace {

constexpr uint32_t kUpdateBits = kHostNotifyPs | kHostNotifyOia;

uint32_t UpdateTypeBits(char type) {
  switch (type) {
    case 'B': return kHostNotifyPs | kHostNotifyOia;
    case 'P': return kHostNotifyPs;
    case 'O': return kHostNotifyOia;
  }
  return 0;
}

// The session event an event-mode registration waits on; HLL (none) when
// neither update is wanted.
SessionEvent EventFor(uint32_t flags) {
  const uint32_t bits = flags & kUpdateBits;
  if (bits == kUpdateBits) return SessionEvent::BOTH;
  if (bits == kHostNotifyPs) return SessionEvent::PS;
  if (bits == kHostNotifyOia) return SessionEvent::OIA;
  return SessionEvent::HLL;
}

// Resets a session event opened by name for the purpose (Query Host Update).
void ResetByName(int index, SessionEvent event) {
  char name[kSessionEventNameSize];
  FormatSessionEventName(name, event, static_cast<char>('A' + index));
  WriteTraceLine("EHLLAPIParser QHU - event name is %s", name);
  HANDLE handle = GetHLLEvent(name);
  if (handle == nullptr) return;
  ResetHLLEvent(handle);
  FreeHLLEvent(handle);
}

}  // namespace

void CloseEventModeHandle(ApplicationBlock& block, int index) {
  if ((block.HostNotifyFlags[index] & kHostNotifyEvent) == 0 || block.HostNotifyHandle[index].IsNull()) return;
  FreeHLLEvent(block.HostNotifyHandle[index].As<HANDLE>());
  block.HostNotifyHandle[index].Clear();
}

int StartHostNotification(ApplicationBlock& block) {
  uint8_t* data = CallerDataPtr(block);
  if (data == nullptr) return AnswerCaller(block, kRcParameterError);
  const int i = ChosenSessionIndex(block, "SHN");
  if (i < 0 || !SessionEstablished(i)) return AnswerCaller(block, kRcNoSession);
  const char letter = static_cast<char>('A' + i);

  const char mode = RecordLetter(data[4]);
  const bool messageMode = mode == 'M';
  const bool eventMode = mode == 'A';
  const char type = messageMode || eventMode ? RecordLetter(data[kRecordTypeOffset]) : mode;

  // Everything that can fail is tried before anything changes: a start that
  // fails leaves the registration as it was.
  HWND window = nullptr;
  if (messageMode) {
    window = reinterpret_cast<HWND>(ReadRecordHandle(data));
    if (!IsHLLWindow(window)) return AnswerCaller(block, kRcParameterError);
  }
  uint32_t flags = (block.HostNotifyFlags[i] & kUpdateBits) | UpdateTypeBits(type);
  if (messageMode) flags |= kHostNotifyMessage;
  if (eventMode) flags |= kHostNotifyEvent;
  // Polling for no known update type with none kept: a registration that no
  // update, query or stop could ever reach.
  if (flags == 0) return AnswerCaller(block, kRcParameterError);
  HANDLE event = nullptr;
  if (eventMode && EventFor(flags) != SessionEvent::HLL) {
    event = OpenSessionEvent(i, EventFor(flags));
    if (event == nullptr) return AnswerCaller(block, kRcSystemError);
  }
  const int position = Sessions()->AddToHostNotificationList(letter, &block);
  if (position < 0) {
    if (event != nullptr) FreeHLLEvent(event);
    return AnswerCaller(block, kRcSystemError);
  }

  CloseEventModeHandle(block, i);
  block.HostNotifyHandle[i].Clear();
  // The handle before the flags: the emulator posts to the handle once the
  // message bit is there.
  if (messageMode) block.HostNotifyHandle[i].Store(window);
  if (event != nullptr) block.HostNotifyHandle[i].Store(event);
  block.HostNotifyFlags[i] = flags;
  block.PsUpdated = 0;
  block.OiaUpdated = 0;
  if (messageMode) WriteNotificationId(data, position);
  if (eventMode) {
    if (event != nullptr) ResetHLLEvent(event);
    WriteRecordHandle(data, reinterpret_cast<uintptr_t>(&block.HostNotifyHandle[i]));
  }
  return AnswerCaller(block, kRcOk);
}

int QueryHostUpdate(ApplicationBlock& block) {
  const int i = ChosenSessionIndex(block, "QHU");
  if (i < 0 || !SessionEstablished(i)) {
    WriteTraceLine("EHLLAPIParser QHU - SessionID is INVALID");
    return AnswerCaller(block, kRcNoSession);
  }
  const uint32_t flags = block.HostNotifyFlags[i];
  if (flags == 0) {
    WriteTraceLine("EHLLAPIParser QHU - No update started for this session.");
    return AnswerCaller(block, kRcNotStarted);
  }
  int answer = kRcOk;
  if ((flags & kHostNotifyPs) != 0 && TakeFlag(&block.PsUpdated) != 0) {
    answer |= kRcPsUpdated;
    WriteTraceLine("EHLLAPIParser QHU - Update was PS, nRet is 22");
    ResetByName(i, SessionEvent::PS);
  }
  if ((flags & kHostNotifyOia) != 0 && TakeFlag(&block.OiaUpdated) != 0) {
    answer |= kRcOiaUpdated;
    WriteTraceLine("EHLLAPIParser QHU - Update was OIA, nRet is 21");
    ResetByName(i, SessionEvent::OIA);
  }
  if ((flags & kHostNotifyEvent) != 0) {
    WriteTraceLine("EHLLAPIParser QHU - Update was EVENT");
    if (!block.HostNotifyHandle[i].IsNull()) ResetHLLEvent(block.HostNotifyHandle[i].As<HANDLE>());
  }
  WriteTraceLine("EHLLAPIParser QHU - processing complete with nRet = %d", answer);
  return AnswerCaller(block, answer);
}

int StopHostNotification(ApplicationBlock& block) {
  const int i = ChosenSessionIndex(block, "SHN");
  if (i < 0 || !SessionEstablished(i)) return AnswerCaller(block, kRcNoSession);
  if (block.HostNotifyFlags[i] == 0) return AnswerCaller(block, kRcNotStarted);
  CloseEventModeHandle(block, i);
  block.HostNotifyFlags[i] = 0;
  block.HostNotifyHandle[i].Clear();
  block.PsUpdated = 0;
  block.OiaUpdated = 0;
  Sessions()->RemoveFromHostNotificationList(static_cast<char>('A' + i), &block);
  WriteTraceLine("EHLLAPIParser SHU - processing complete with nRet = %d", kRcOk);
  return AnswerCaller(block, kRcOk);
}
