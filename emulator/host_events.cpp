// Host events reported by the emulator's Java side, and the end of a session:
// the registered applications are flagged, notified and woken.
#include "emulator/host_events.h"

#include <cstring>

#include "com_orvane_kestrix_hllbridge_HLLBridge.h"
#include "ehllapi/key_queue.h"
#include "ehllapi/request_road.h"
#include "emulator/jni_bridge.h"
#include "shared/application_list.h"
#include "shared/atomic_fields.h"
#include "shared/os_layer.h"
#include "shared/process_state.h"
#include "shared/shared_header.h"
#include "shared/trace.h"

// The notification id is position plus kNotificationIdBase, so an application can tell which entry
// of its list fired; for example position 2 posts kNotificationIdBase + 2. Nothing is posted to a
// null window or to one IsHLLWindow rejects.
void Notify(HWND window, int position, LPARAM what) {
  if (window != nullptr && IsHLLWindow(window))
    PostHLLMessage(window, MsgVRDHLL(), static_cast<WPARAM>(position + kNotificationIdBase), what);
}

// The stored 64-bit handle is narrowed to an HWND and sent through the overload above, so the same
// window check applies.
void Notify(Handle64 window, int position, LPARAM what) { Notify(window.As<HWND>(), position, what); }

// The letter comes from the low byte of the Java char. A non-letter or closed tables return false
// before any lookup, and *out is then left untouched.
bool SessionFor(jchar session, SessionBlock* out) {
  const char letter = SessionLetterOf(session);
  if (letter == 0 || !TablesOpen()) return false;
  *out = Sessions()->GetSession(letter);
  return out->InUse != 0;
}

namespace {

// The user asked to close the session: the application at `position` of
// its close list is flagged and, in message mode, told.
void NotifyClosing(ApplicationBlock& block, int index, int position) {
  // CloseRequested is set for every listed application whatever its intercept state; only the
  // message mode also posts kMsgCloseRequested with the list position as id.
  block.CloseRequested = 1;
  if (block.CloseInterceptState[index] == kCloseInterceptMessage)
    Notify(block.CloseNotifyHandle[index], position, kMsgCloseRequested);
}

// An application connected to both the presentation space and the window
// services is one block: the claim wakes it once, and not again after the
// server has answered it.
void WakeIfWaitingOn(ApplicationBlock* block, char letter, const char* what) {
  if (block == nullptr || !ClaimReply(*block, letter)) return;
  // The return code is written before the event fires, so the woken waiter reads kRcSystemError;
  // the reply event is opened by its name and freed again after triggering.
  block->ReturnCode = kRcSystemError;
  HANDLE reply = GetHLLEvent(block->ReplyEventName);
  WriteTraceLine("AlertWaitingBlocks - TriggerEvent(%s) %s", what, block->ReplyEventName);
  TriggerHLLEvent(reply);
  FreeHLLEvent(reply);
}

// Walks the session's host-notification list for a presentation-space or
// operator-information-area update.
void NotifyHostUpdate(const SessionBlock& session, uint32_t bit, LPARAM what, const char* native) {
  const int index = static_cast<int>(session.Index);
  // The walk is bounded by UsedListEntries of the stored count. A name whose block cannot be found
  // is traced and skipped without ending the walk.
  for (int p = 0; p < UsedListEntries(session.HostNotificationCount); ++p) {
    ApplicationBlock* block = Applications()->GetApplicationBlock(session.HostNotificationList[p]);
    if (block == nullptr) {
      WriteTraceLine("lpAB value in %s is NULL - i = %d", native, p);
      continue;
    }
    // The flags are kept per session index, so one application can watch several sessions
    // differently. Without this update's bit the block is left alone entirely.
    const uint32_t flags = block->HostNotifyFlags[index];
    if ((flags & bit) == 0) continue;
    // Only the flag matching this update is raised: a PS update leaves OiaUpdated as it was. A
    // message follows only when kHostNotifyMessage is also set.
    if (bit == kHostNotifyPs) block->PsUpdated = 1;
    if (bit == kHostNotifyOia) block->OiaUpdated = 1;
    if (flags & kHostNotifyMessage) Notify(block->HostNotifyHandle[index], p, what);
  }
}

}  // namespace

// Nothing changes unless the copy belongs to pid, pid is nonzero, the tables are open, the letter
// is 'A'..'Z' and the index matches it; for example letter 'C' must carry index 2.
void AlertWaitingBlocks(uint32_t pid, const SessionBlock& copy) {
  if (copy.ProcessID != pid || pid == 0 || !TablesOpen()) return;
  const char letter = copy.ShortName;
  const int index = static_cast<int>(copy.Index);
  if (!IsUpperSessionLetter(letter) || index != letter - 'A') return;
  WriteTraceLine("AlertWaitingBlocks enter - pid=[%x], sb.ShortName=[%c]", pid, letter);

  // The application holding the presentation space loses its connection, the
  // one connected for window services its window; whoever waits on this
  // session for a reply is answered 9.
  ApplicationBlock* psOwner = Applications()->GetApplicationBlock(copy.ConnectedPSName);
  if (psOwner != nullptr) {
    // Letter 0 and index -1 mark the block as connected to no session.
    psOwner->ConnectedLetter = 0;
    psOwner->ConnectedIndex = -1;
    WakeIfWaitingOn(psOwner, letter, "PS");
  }
  ApplicationBlock* winOwner = Applications()->GetApplicationBlock(copy.ConnectedWinName);
  if (winOwner != nullptr) {
    winOwner->WinConnected[index] = 0;
    WakeIfWaitingOn(winOwner, letter, "Win");
  }
  ApplicationBlock* caller = Applications()->GetApplicationBlock(copy.CallerName);
  // A caller that is also one of the owners was already handled above, so it is skipped here.
  if (caller != psOwner && caller != winOwner) WakeIfWaitingOn(caller, letter, "Caller");
  WriteTraceLine("AlertWaitingBlocks - session %c, id %d, ended.", letter, index);

  // The PS, OIA and BOTH events are triggered so any wait on updates returns before the session
  // disappears.
  WriteTraceLine("AlertWaitingBlocks - TriggerEvent(PSNotify) %s", SessionEventName(copy, SessionEvent::PS));
  TriggerHLLEvent(SessionEventHandle(copy, SessionEvent::PS));
  WriteTraceLine("AlertWaitingBlocks - TriggerEvent(OIANotify) %s", SessionEventName(copy, SessionEvent::OIA));
  TriggerHLLEvent(SessionEventHandle(copy, SessionEvent::OIA));
  WriteTraceLine("AlertWaitingBlocks - TriggerEvent(BothNotify) %s", SessionEventName(copy, SessionEvent::BOTH));
  TriggerHLLEvent(SessionEventHandle(copy, SessionEvent::BOTH));
  // Unlike NotifyHostUpdate, this walk ignores the PS and OIA bits: every listed application is
  // marked PsUpdated, and those in message mode are told kMsgSessionEnded.
  for (int p = 0; p < UsedListEntries(copy.HostNotificationCount); ++p) {
    ApplicationBlock* block = Applications()->GetApplicationBlock(copy.HostNotificationList[p]);
    if (block == nullptr) continue;
    block->PsUpdated = 1;
    if (block->HostNotifyFlags[index] & kHostNotifyMessage)
      Notify(block->HostNotifyHandle[index], p, kMsgSessionEnded);
  }

  WriteTraceLine("AlertWaitingBlocks - TriggerEvent(ClosedAttemptedEvent) %s",
                 SessionEventName(copy, SessionEvent::CLOSE));
  TriggerHLLEvent(SessionEventHandle(copy, SessionEvent::CLOSE));
  // The walk reads the caller's copy of the list, so removing each application from the live close
  // list does not shift the positions used as notification ids.
  for (int p = 0; p < UsedListEntries(copy.CloseNotificationCount); ++p) {
    ApplicationBlock* block = Applications()->GetApplicationBlock(copy.CloseNotificationList[p]);
    if (block == nullptr) continue;
    NotifyClosing(*block, index, p);
    Sessions()->RemoveFromCloseNotificationList(letter, block);
  }

  WriteTraceLine("AlertWaitingBlocks - TriggerEvent(KeyNotifyEvent) %s", SessionEventName(copy, SessionEvent::KEY));
  TriggerHLLEvent(SessionEventHandle(copy, SessionEvent::KEY));
  for (int p = 0; p < UsedListEntries(copy.KeyNotificationCount); ++p) {
    ApplicationBlock* block = Applications()->GetApplicationBlock(copy.KeyNotificationList[p]);
    if (block == nullptr) continue;
    // Both start empty: when the key-queue lock is not held, flags stay 0, nothing is posted, and
    // the application is still removed from the key list.
    uint32_t flags = 0;
    Handle64 window{};
    {
      // The application's Get Key takes from the same queue.
      KeyQueueLock lock;
      if (lock.Held()) {
        window = block->KeyNotifyWindow[index];
        // The window is read and the intercept ended under the same lock, and the flags
        // EndKeyIntercept returns decide whether a kMsgKeyTyped message follows.
        flags = EndKeyIntercept(*block, index);
      }
    }
    if (flags & kKeyMessageMode) Notify(window, p, kMsgKeyTyped);
    Sessions()->RemoveFromKeyNotificationList(letter, block);
  }

  // A true result means the removed session was the last one; here it is only traced.
  if (Sessions()->RemoveSession(letter)) WriteTraceLine("AlertWaitingBlocks - no more sessions");
  WriteTraceLine("AlertWaitingBlocks return");
}

extern "C" {

JNIEXPORT void JNICALL Java_com_orvane_kestrix_hllbridge_HLLBridge_cppSendOIANotifications(JNIEnv*, jobject,
                                                                                         jchar session,
                                                                                         jboolean inhibited) {
  SessionBlock copy;
  // Applications are flagged and told first, then the inhibit state is stored as 0 or 1, then the
  // OIA and BOTH events fire, so a woken waiter sees the new state.
  if (!SessionFor(session, &copy)) return;
  NotifyHostUpdate(copy, kHostNotifyOia, kMsgOiaUpdated, "cppSendOIANotifications");
  Sessions()->SetInhibitedStatus(copy.ShortName, inhibited ? 1 : 0);
  WriteTraceLine("VUzi:SendOIANotifications - TriggerEvent %s, Session ID %c",
                 SessionEventName(copy, SessionEvent::OIA), copy.ShortName);
  TriggerHLLEvent(SessionEventHandle(copy, SessionEvent::OIA));
  TriggerHLLEvent(SessionEventHandle(copy, SessionEvent::BOTH));
  // A Wait blocks while input is inhibited; the end of the inhibit is what it
  // waits for, whether or not the emulator also interrupts the wait.
  if (!inhibited) TriggerHLLEvent(SessionEventHandle(copy, SessionEvent::WAIT));
}

JNIEXPORT void JNICALL Java_com_orvane_kestrix_hllbridge_HLLBridge_cppSendPSNotifications(JNIEnv*, jobject,
                                                                                        jchar session) {
  SessionBlock copy;
  // The same order as the OIA native, without an inhibit state or the WAIT event.
  if (!SessionFor(session, &copy)) return;
  NotifyHostUpdate(copy, kHostNotifyPs, kMsgPsUpdated, "cppSendPSNotifications");
  WriteTraceLine("VUzi:SendPSNotifications - TriggerEvent %s, Session ID %c", SessionEventName(copy, SessionEvent::PS),
                 copy.ShortName);
  TriggerHLLEvent(SessionEventHandle(copy, SessionEvent::PS));
  TriggerHLLEvent(SessionEventHandle(copy, SessionEvent::BOTH));
}

JNIEXPORT void JNICALL Java_com_orvane_kestrix_hllbridge_HLLBridge_cppInterruptWait(JNIEnv*, jobject, jchar session) {
  SessionBlock copy;
  // Only the WAIT event fires; no application is flagged or told.
  if (!SessionFor(session, &copy)) return;
  TriggerHLLEvent(SessionEventHandle(copy, SessionEvent::WAIT));
  WriteTraceLine("VUzi:InterruptWait - TriggerEvent %s, Session ID %c", SessionEventName(copy, SessionEvent::WAIT),
                 copy.ShortName);
}

JNIEXPORT void JNICALL Java_com_orvane_kestrix_hllbridge_HLLBridge_cppSendClosingNotifications(JNIEnv*, jobject,
                                                                                             jchar session) {
  SessionBlock copy;
  // Unlike AlertWaitingBlocks, applications stay on the close list and the session stays
  // registered; they are only flagged and, in message mode, told, and then the CLOSE event fires.
  if (!SessionFor(session, &copy)) return;
  const int index = static_cast<int>(copy.Index);
  for (int p = 0; p < UsedListEntries(copy.CloseNotificationCount); ++p) {
    ApplicationBlock* block = Applications()->GetApplicationBlock(copy.CloseNotificationList[p]);
    if (block == nullptr) {
      WriteTraceLine("lpAB value in cppSendClosingNotifications is NULL - i = %d", p);
      continue;
    }
    NotifyClosing(*block, index, p);
  }
  WriteTraceLine("VUzi:SendClosingNotifications - TriggerEvent %s, Session ID %c",
                 SessionEventName(copy, SessionEvent::CLOSE), copy.ShortName);
  TriggerHLLEvent(SessionEventHandle(copy, SessionEvent::CLOSE));
}

}  // extern "C"
