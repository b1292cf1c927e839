// Start Keystroke Intercept (50), Post Intercept Status (52) and Stop
// Keystroke Intercept (53): the caller intercepts the keys typed in a
// session; the emulator side (cppSendKeyNotifications) queues them into the
// caller's block, posts messages and sets the session's KEY event, and Get
// Key (get_key.cpp) takes them out. Start and Stop are also forwarded.
//
// Stop runs without the process's call mutex, possibly while another thread
// of the process waits in Get Key on the same block: that Get Key waits on a
// handle of its own, so the one in KeyEventHandle may be closed here.
#include "ehllapi/caller_access.h"
#include "ehllapi/function_numbers.h"
#include "ehllapi/key_queue.h"
#include "ehllapi/notification_functions.h"
#include "ehllapi/request_road.h"
#include "ehllapi/session_functions.h"
#include "shared/os_layer.h"
#include "shared/process_state.h"
#include "shared/session_list.h"

namespace {

// The request bytes the forward of a Start takes from the record.
constexpr int32_t kStartRequestBytes = 16;

uint32_t FilterBits(char filter) {
  if (filter == 'L') return kKeyAidKeys | kKeyAllKeys;
  if (filter == 'D') return kKeyAidKeys;
  return 0;
}

// The queue capacity asked for by the caller's length.
int16_t CapacityFor(int length) {
  if (length > kKeyQueueMaxCapacity) return kKeyQueueMaxCapacity;
  if (length < kKeyQueueMinCapacity) return kKeyQueueMinCapacity;
  return static_cast<int16_t>(length);
}

// Ends this block's intercept of one session; false when the key-queue lock
// could not be had (nothing changed then).
bool EndIntercept(ApplicationBlock& block, int index) {
  KeyQueueLock lock;
  if (!lock.Held()) return false;
  EndKeyIntercept(block, index);
  return true;
}

}  // namespace

void CloseKeyEvent(ApplicationBlock& block, int index) {
  if (block.KeyEventHandle[index].IsNull()) return;
  FreeHLLEvent(block.KeyEventHandle[index].As<HANDLE>());
  block.KeyEventHandle[index].Clear();
}

int StartKeystrokeInterception(ApplicationBlock& block) {
  uint8_t* data = CallerDataPtr(block);
  if (data == nullptr) return AnswerCaller(block, kRcParameterError);
  const int i = SessionIndex(reinterpret_cast<const char*>(data));
  if (i < 0 || !SessionEstablished(i)) return AnswerCaller(block, kRcNoSession);
  const char letter = static_cast<char>('A' + i);
  // Intercepting already: nothing changes, nothing is forwarded.
  if (block.KeyInterceptFlags[i] != 0) return AnswerCaller(block, kRcOk);

  const char option = RecordLetter(data[4]);
  const bool messageMode = option == 'M';
  const char filter = messageMode ? RecordLetter(data[kRecordTypeOffset]) : option;
  HWND window = nullptr;
  if (messageMode) {
    window = reinterpret_cast<HWND>(ReadRecordHandle(data));
    // Checked before anything changes: a failed start leaves no flag behind.
    if (!IsHLLWindow(window)) return AnswerCaller(block, kRcParameterError);
  }
  const uint32_t flags = (messageMode ? kKeyMessageMode : 0) | FilterBits(filter);
  // No flag to register would make an intercept that no Stop could end.
  if (flags == 0) return AnswerCaller(block, kRcParameterError);
  HANDLE event = OpenSessionEvent(i, SessionEvent::KEY);
  if (event == nullptr) return AnswerCaller(block, kRcSystemError);
  const int16_t capacity = CapacityFor(CallerLengthValue(block));

  CloseKeyEvent(block, i);
  {
    KeyQueueLock lock;
    if (!lock.Held()) {
      FreeHLLEvent(event);
      return AnswerCaller(block, kRcSystemError);
    }
    // Flags and queue are in place before the block is listed: a listed
    // block without flags would make every key "not taken".
    ResetKeyQueue(block, i, capacity);
    if (messageMode) block.KeyNotifyWindow[i].Store(window);
    block.KeyInterceptFlags[i] = flags;
  }
  block.KeyEventHandle[i].Store(event);
  const int position = Sessions()->AddToKeyNotificationList(letter, &block);
  if (position < 0) {
    EndIntercept(block, i);
    CloseKeyEvent(block, i);
    return AnswerCaller(block, kRcSystemError);
  }
  if (messageMode) WriteNotificationId(data, position);

  if (block.PsReserved != 0) RunNested(block, HA_RELEASE);
  const int rc = ForwardEHLLAPIRequest(block, i, kStartRequestBytes);
  if (rc != kRcOk) {
    // The emulator refused: nothing of the intercept stays.
    EndIntercept(block, i);
    CloseKeyEvent(block, i);
    Sessions()->RemoveFromKeyNotificationList(letter, &block);
  }
  return rc;
}

int PostInterceptStatus(ApplicationBlock& block) {
  const uint8_t* data = CallerDataPtr(block);
  if (data == nullptr) return AnswerCaller(block, kRcParameterError);
  const int i = ChosenSessionIndex(block, nullptr);
  if (i < 0) return AnswerCaller(block, kRcNoSession);
  if (!SessionEstablished(i)) return AnswerCaller(block, kRcNotEstablished);
  if (block.KeyInterceptFlags[i] == 0) return AnswerCaller(block, kRcNotStarted);
  switch (RecordLetter(data[4])) {
    case 'A':
      return AnswerCaller(block, kRcOk);
    case 'R':
      HLLBeep();
      return AnswerCaller(block, kRcOk);
  }
  return AnswerCaller(block, kRcParameterError);
}

int StopKeystrokeInterception(ApplicationBlock& block) {
  const int length = CallerLengthValue(block);
  if (!ForwardableLength(length)) return AnswerCaller(block, kRcParameterError);
  const int i = ChosenSessionIndex(block, nullptr);
  if (i < 0) return AnswerCaller(block, kRcNoSession);
  if (!SessionEstablished(i)) return AnswerCaller(block, kRcNotEstablished);
  if (block.KeyInterceptFlags[i] == 0) return AnswerCaller(block, kRcNotStarted);
  if (!EndIntercept(block, i)) return AnswerCaller(block, kRcSystemError);
  CloseKeyEvent(block, i);
  Sessions()->RemoveFromKeyNotificationList(static_cast<char>('A' + i), &block);
  return ForwardEHLLAPIRequest(block, i, length);
}
