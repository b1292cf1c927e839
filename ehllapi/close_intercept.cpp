// Start Close Intercept (41), Query Close Intercept (42) and Stop Close
// Intercept (43): the caller asks to hear, by message or by event, when the
// user tries to close a session; the emulator side
// (cppSendClosingNotifications) sets CloseRequested, posts the message and
// sets the session's CLOSE event. Start and Stop are also forwarded to the
// emulator.
#include "ehllapi/caller_access.h"
#include "ehllapi/notification_functions.h"
#include "ehllapi/request_road.h"
#include "ehllapi/session_functions.h"
#include "shared/os_layer.h"
#include "shared/process_state.h"
#include "shared/session_list.h"

namespace {

// A Start record holds the letter, the mode and the window or handle-slot
// field: 16 bytes, 12 in the 32-bit build. The forward hands 12 of them back.
constexpr int kStartRecordBytes = static_cast<int>(kRecordHandleOffset + sizeof(void*));

void ClearIntercept(ApplicationBlock& block, int index) {
  CloseOwnEvent(block, index);
  block.CloseInterceptState[index] = 0;
  block.CloseNotifyHandle[index].Clear();
  block.CloseRequested = 0;
}

}  // namespace

// State 0 always has a null slot (ClearIntercept empties both together), so
// only event mode holds an event to close.
void CloseOwnEvent(ApplicationBlock& block, int index) {
  if (block.CloseInterceptState[index] != kCloseInterceptEvent || block.CloseNotifyHandle[index].IsNull()) return;
  FreeHLLEvent(block.CloseNotifyHandle[index].As<HANDLE>());
  block.CloseNotifyHandle[index].Clear();
}

int StartCloseInterception(ApplicationBlock& block) {
  uint8_t* data = CallerDataPtr(block);
  const int length = CallerLengthValue(block);
  // The reply copies the record's first 12 bytes back from what was sent: a
  // shorter request would come back zeroed over the answer.
  if (data == nullptr || length < kStartRecordBytes || !ForwardableLength(length))
    return AnswerCaller(block, kRcParameterError);
  const int i = SessionIndex(reinterpret_cast<const char*>(data));
  if (i < 0 || !SessionEstablished(i)) return AnswerCaller(block, kRcNoSession);
  const char letter = static_cast<char>('A' + i);

  // What can fail is tried first: a failed start leaves the intercept as it was.
  const bool messageMode = RecordLetter(data[4]) == 'M';
  HWND window = nullptr;
  HANDLE event = nullptr;
  if (messageMode) {
    window = reinterpret_cast<HWND>(ReadRecordHandle(data));
    if (!IsHLLWindow(window)) return AnswerCaller(block, kRcParameterError);
  } else {
    event = OpenSessionEvent(i, SessionEvent::CLOSE);
    if (event == nullptr) return AnswerCaller(block, kRcSystemError);
  }
  const int position = Sessions()->AddToCloseNotificationList(letter, &block);
  if (position < 0) {
    if (event != nullptr) FreeHLLEvent(event);
    return AnswerCaller(block, kRcSystemError);
  }

  ClearIntercept(block, i);
  if (messageMode) {
    block.CloseNotifyHandle[i].Store(window);
    block.CloseInterceptState[i] = kCloseInterceptMessage;
    WriteNotificationId(data, position);
  } else {
    block.CloseNotifyHandle[i].Store(event);
    block.CloseInterceptState[i] = kCloseInterceptEvent;
    WriteRecordHandle(data, reinterpret_cast<uintptr_t>(&block.CloseNotifyHandle[i]));
  }

  const int rc = ForwardEHLLAPIRequest(block, i, length);
  if (rc != kRcOk) {
    // The emulator refused: nothing of the intercept stays.
    ClearIntercept(block, i);
    Sessions()->RemoveFromCloseNotificationList(letter, &block);
  }
  return rc;
}

int QueryCloseInterception(ApplicationBlock& block) {
  const int i = ChosenSessionIndex(block, nullptr);
  if (i < 0) return AnswerCaller(block, kRcNoSession);
  if (!SessionEstablished(i)) return AnswerCaller(block, kRcNotEstablished);
  const char state = block.CloseInterceptState[i];
  if (state == 0) return AnswerCaller(block, kRcNotStarted);
  if (TakeFlag(&block.CloseRequested) == 0) return AnswerCaller(block, kRcOk);
  if (state == kCloseInterceptEvent && !block.CloseNotifyHandle[i].IsNull())
    ResetHLLEvent(block.CloseNotifyHandle[i].As<HANDLE>());
  return AnswerCaller(block, kRcCloseRequested);
}

int StopCloseInterception(ApplicationBlock& block) {
  const int length = CallerLengthValue(block);
  if (!ForwardableLength(length)) return AnswerCaller(block, kRcParameterError);
  const int i = ChosenSessionIndex(block, nullptr);
  if (i < 0) return AnswerCaller(block, kRcNoSession);
  if (!SessionEstablished(i)) return AnswerCaller(block, kRcNotEstablished);
  if (block.CloseInterceptState[i] == 0) return AnswerCaller(block, kRcNotStarted);
  ClearIntercept(block, i);
  Sessions()->RemoveFromCloseNotificationList(static_cast<char>('A' + i), &block);
  return ForwardEHLLAPIRequest(block, i, length);
}
