// Get Key (51): takes the oldest intercepted key of a session from the
// caller's queue, waiting up to WaitTimeout for one.
//
// The wait is on a handle of the session's KEY event that this call opens for
// itself, never on KeyEventHandle (a Stop Keystroke Intercept of another
// thread may close that one meanwhile). The KEY event is auto-reset and
// shared by every application that intercepts the session, so a set wakes
// only one of them, and a key can be queued without the event being set at
// all (an application that takes every key behind one that does not): the
// wait therefore runs in short slices and looks at its own queue after each
// one, until a key is there, the intercept is gone or WaitTimeout has passed.
// Between the slices the request lock is let go.
#include <cstring>

#include "ehllapi/caller_access.h"
#include "ehllapi/key_mnemonics.h"
#include "ehllapi/key_queue.h"
#include "ehllapi/notification_functions.h"
#include "ehllapi/request_lock.h"
#include "ehllapi/request_road.h"
#include "ehllapi/session_functions.h"
#include "shared/os_layer.h"
#include "shared/trace.h"

namespace {

constexpr uint32_t kKeyWaitSliceMs = 50;

enum class QueueState { kKey, kEmpty, kNoIntercept, kNoLock };

QueueState LookAtQueue(ApplicationBlock& block, int index) {
  KeyQueueLock lock;
  if (!lock.Held()) return QueueState::kNoLock;
  if (block.KeyInterceptFlags[index] == 0) return QueueState::kNoIntercept;
  return CheckedKeyCount(block, index) > 0 ? QueueState::kKey : QueueState::kEmpty;
}

int NoKey(ApplicationBlock& block, int rc) {
  *CallerLengthPtr(block) = 0;
  return AnswerCaller(block, rc);
}

int RcFor(QueueState state) {
  switch (state) {
    case QueueState::kNoIntercept: return kRcNotStarted;
    case QueueState::kNoLock: return kRcSystemError;
    default: break;
  }
  return kRcNoKey;
}

// Waits until the queue holds a key; the state it found then.
QueueState AwaitKey(ApplicationBlock& block, int index) {
  const uint32_t timeout = block.WaitTimeout;
  if (timeout == 0) return QueueState::kEmpty;
  HANDLE event = OpenSessionEvent(index, SessionEvent::KEY);
  if (event == nullptr) return QueueState::kNoLock;
  const uint32_t start = GetHLLTickCount();
  QueueState state = QueueState::kEmpty;
  for (;;) {
    const uint32_t elapsed = GetHLLTickCount() - start;
    if (timeout != kWaitForever && elapsed >= timeout) break;
    uint32_t slice = kKeyWaitSliceMs;
    if (timeout != kWaitForever && timeout - elapsed < slice) slice = timeout - elapsed;
    DWORD result;
    {
      RequestLockPause pause(block);
      result = AwaitHLLEvent(event, slice);
    }
    if (result != WAIT_OBJECT_0 && result != WAIT_TIMEOUT) {
      state = QueueState::kNoLock;
      break;
    }
    // The intercept ended (a Stop of another thread, the session's end)
    // before a key came: that is the answer, whatever the session is now.
    state = LookAtQueue(block, index);
    if (state != QueueState::kEmpty) break;
  }
  FreeHLLEvent(event);
  return state;
}

// Writes the key of the entry into the record; the length it has.
int WriteKey(ApplicationBlock& block, uint8_t* data, KeyQueueEntry entry) {
  data[4] = entry.Type;
  if (entry.Type == kKeyEntryMnemonic) {
    const KeyMnemonic& key = KeyByRow(entry.Value);
    std::memcpy(data + 5, key.Mnemonic, key.Length);
    data[5 + key.Length] = 0;
    data[5] = static_cast<uint8_t>(block.EscapeChar);
    if (data[7] == '@') data[7] = static_cast<uint8_t>(block.EscapeChar);
    return key.Length;
  }
  data[5] = static_cast<uint8_t>(entry.Value & 0xFF);
  data[6] = static_cast<uint8_t>(entry.Value >> 8);
  return data[6] == 0 ? 1 : 2;
}

}  // namespace

int GetKey(ApplicationBlock& block) {
  uint8_t* data = CallerDataPtr(block);
  if (data == nullptr) return NoKey(block, kRcParameterError);
  const int i = ChosenSessionIndex(block, nullptr);
  if (i < 0 || !SessionEstablished(i)) return NoKey(block, kRcNoSession);

  QueueState state = LookAtQueue(block, i);
  if (state == QueueState::kEmpty) state = AwaitKey(block, i);
  if (state != QueueState::kKey) return NoKey(block, RcFor(state));

  if (!block.KeyEventHandle[i].IsNull()) ResetHLLEvent(block.KeyEventHandle[i].As<HANDLE>());
  KeyQueueEntry entry;
  bool overflowed = false;
  {
    KeyQueueLock lock;
    if (!lock.Held()) return NoKey(block, kRcSystemError);
    // The session's end may have emptied the queue since the look.
    if (block.KeyInterceptFlags[i] == 0) return NoKey(block, kRcNotStarted);
    if (CheckedKeyCount(block, i) == 0) return NoKey(block, kRcNoKey);
    entry = TakeOldestKey(block, i, &overflowed);
  }
  *CallerLengthPtr(block) = WriteKey(block, data, entry);
  return AnswerCaller(block, overflowed ? kRcKeyQueueOverflow : kRcOk);
}
