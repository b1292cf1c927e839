// Host events reported by the emulator's Java side, and the end of a session:
// the registered applications are flagged, notified and woken.
#include "emulator/host_events.h"

#include <cstring>

#include "com_orvane_kestrix_hllbridge_HLLBridge.h"
#include "ehllapi/key_queue.h"
#include "emulator/jni_bridge.h"
#include "shared/application_list.h"
#include "shared/atomic_fields.h"
#include "shared/os_layer.h"
#include "shared/process_state.h"
#include "shared/shared_header.h"
#include "shared/trace.h"

namespace {

// Notification bits of HostNotifyFlags and KeyInterceptFlags.
constexpr uint32_t kNotifyPS = 1;
constexpr uint32_t kNotifyOIA = 2;
constexpr uint32_t kMessageMode = 16;
// The notification id carried in wParam: the application's place in the list plus this.
constexpr int kNotificationIdBase = 45;
constexpr LPARAM kOIAUpdated = 0x00150017;
constexpr LPARAM kPSUpdated = 0x00160017;
constexpr LPARAM kSessionEnded = 0x00170017;
constexpr LPARAM kCloseRequested = 0x001A0029;
constexpr LPARAM kKeyTyped = 0x32;

HANDLE EventOf(const SessionBlock& session, SessionEvent event) {
  return session.SessionEventHandles[static_cast<int>(event)].As<HANDLE>();
}

const char* EventNameOf(const SessionBlock& session, SessionEvent event) {
  if (event == SessionEvent::HLL) return session.HLLEventName;
  return session.SessionEventNames[static_cast<int>(event) - 1];
}

// Entries in use of a notification list, as far as the list can hold.
int ListCount(int32_t count) { return count < 0 ? 0 : (count > kNotificationListSize ? kNotificationListSize : count); }

void Notify(Handle64 window, int position, LPARAM what) {
  const HWND target = window.As<HWND>();
  if (target != nullptr && IsHLLWindow(target))
    PostHLLMessage(target, MsgVRDHLL(), static_cast<WPARAM>(position + kNotificationIdBase), what);
}

void WakeIfWaitingOn(ApplicationBlock* block, char letter, const char* what) {
  if (block == nullptr || block->WaitingForReply == 0 || block->WaitingSession != letter) return;
  block->ReturnCode = 9;
  HANDLE reply = GetHLLEvent(block->ReplyEventName);
  WriteTraceLine("AlertWaitingBlocks - TriggerEvent(%s) %s", what, block->ReplyEventName);
  TriggerHLLEvent(reply);
  FreeHLLEvent(reply);
}

// Walks the session's host-notification list for a presentation-space or
// operator-information-area update.
void NotifyHostUpdate(const SessionBlock& session, uint32_t bit, LPARAM what, const char* native) {
  const int index = static_cast<int>(session.Index);
  for (int p = 0; p < ListCount(session.HostNotificationCount); ++p) {
    ApplicationBlock* block = Applications()->GetApplicationBlock(session.HostNotificationList[p]);
    if (block == nullptr) {
      WriteTraceLine("lpAB value in %s is NULL - i = %d", native, p);
      continue;
    }
    const uint32_t flags = block->HostNotifyFlags[index];
    if ((flags & bit) == 0) continue;
    if (bit == kNotifyPS) block->PsUpdated = 1;
    if (bit == kNotifyOIA) block->OiaUpdated = 1;
    if (flags & kMessageMode) Notify(block->HostNotifyHandle[index], p, what);
  }
}

// The session a native names, when this process has the tables and the
// letter is one; false otherwise (the native then does nothing).
bool SessionFor(jchar session, SessionBlock* out) {
  const char letter = SessionLetterOf(session);
  if (letter == 0 || !TablesOpen()) return false;
  *out = Sessions()->GetSession(letter);
  return out->InUse != 0;
}

}  // namespace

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
  if (caller != psOwner && caller != winOwner) WakeIfWaitingOn(caller, letter, "Caller");
  WriteTraceLine("AlertWaitingBlocks - session %c, id %d, ended.", letter, index);

  WriteTraceLine("AlertWaitingBlocks - TriggerEvent(PSNotify) %s", EventNameOf(copy, SessionEvent::PS));
  TriggerHLLEvent(EventOf(copy, SessionEvent::PS));
  WriteTraceLine("AlertWaitingBlocks - TriggerEvent(OIANotify) %s", EventNameOf(copy, SessionEvent::OIA));
  TriggerHLLEvent(EventOf(copy, SessionEvent::OIA));
  WriteTraceLine("AlertWaitingBlocks - TriggerEvent(BothNotify) %s", EventNameOf(copy, SessionEvent::BOTH));
  TriggerHLLEvent(EventOf(copy, SessionEvent::BOTH));
  for (int p = 0; p < ListCount(copy.HostNotificationCount); ++p) {
    ApplicationBlock* block = Applications()->GetApplicationBlock(copy.HostNotificationList[p]);
    if (block == nullptr) continue;
    block->PsUpdated = 1;
    if (block->HostNotifyFlags[index] & kMessageMode) Notify(block->HostNotifyHandle[index], p, kSessionEnded);
  }

  WriteTraceLine("AlertWaitingBlocks - TriggerEvent(ClosedAttemptedEvent) %s", EventNameOf(copy, SessionEvent::CLOSE));
  TriggerHLLEvent(EventOf(copy, SessionEvent::CLOSE));
  for (int p = 0; p < ListCount(copy.CloseNotificationCount); ++p) {
    ApplicationBlock* block = Applications()->GetApplicationBlock(copy.CloseNotificationList[p]);
    if (block == nullptr) continue;
    block->CloseRequested = 1;
    if (block->CloseInterceptState[index] == 'M') Notify(block->CloseNotifyHandle[index], p, kCloseRequested);
    Sessions()->RemoveFromCloseNotificationList(letter, block);
  }

  WriteTraceLine("AlertWaitingBlocks - TriggerEvent(KeyNotifyEvent) %s", EventNameOf(copy, SessionEvent::KEY));
  TriggerHLLEvent(EventOf(copy, SessionEvent::KEY));
  for (int p = 0; p < ListCount(copy.KeyNotificationCount); ++p) {
    ApplicationBlock* block = Applications()->GetApplicationBlock(copy.KeyNotificationList[p]);
    if (block == nullptr) continue;
    uint32_t flags = 0;
    Handle64 window{};
    {
      // The application's Get Key takes from the same queue.
      KeyQueueLock lock;
      if (lock.Held()) {
        window = block->KeyNotifyWindow[index];
        flags = EndKeyIntercept(*block, index);
      }
    }
    if (flags & kMessageMode) Notify(window, p, kKeyTyped);
    Sessions()->RemoveFromKeyNotificationList(letter, block);
  }

  Sessions()->RemoveSession(letter);
  if (Sessions()->SessionCount == 0) {
    AtomicStore(&Header()->jHLLAPILoaded, uint8_t{0});
    WriteTraceLine("AlertWaitingBlocks - no more sessions");
  }
  WriteTraceLine("AlertWaitingBlocks return");
}

extern "C" {

JNIEXPORT void JNICALL Java_com_orvane_kestrix_hllbridge_HLLBridge_cppSendOIANotifications(JNIEnv*, jobject,
                                                                                         jchar session,
                                                                                         jboolean inhibited) {
  SessionBlock copy;
  if (!SessionFor(session, &copy)) return;
  NotifyHostUpdate(copy, kNotifyOIA, kOIAUpdated, "cppSendOIANotifications");
  Sessions()->SetInhibitedStatus(copy.ShortName, inhibited ? 1 : 0);
  WriteTraceLine("VUzi:SendOIANotifications - TriggerEvent %s, Session ID %c", EventNameOf(copy, SessionEvent::OIA),
                 copy.ShortName);
  TriggerHLLEvent(EventOf(copy, SessionEvent::OIA));
  TriggerHLLEvent(EventOf(copy, SessionEvent::BOTH));
  // A Wait blocks while input is inhibited; the end of the inhibit is what it
  // waits for, whether or not the emulator also interrupts the wait.
  if (!inhibited) TriggerHLLEvent(EventOf(copy, SessionEvent::WAIT));
}

JNIEXPORT void JNICALL Java_com_orvane_kestrix_hllbridge_HLLBridge_cppSendPSNotifications(JNIEnv*, jobject,
                                                                                        jchar session) {
  SessionBlock copy;
  if (!SessionFor(session, &copy)) return;
  NotifyHostUpdate(copy, kNotifyPS, kPSUpdated, "cppSendPSNotifications");
  WriteTraceLine("VUzi:SendPSNotifications - TriggerEvent %s, Session ID %c", EventNameOf(copy, SessionEvent::PS),
                 copy.ShortName);
  TriggerHLLEvent(EventOf(copy, SessionEvent::PS));
  TriggerHLLEvent(EventOf(copy, SessionEvent::BOTH));
}

JNIEXPORT void JNICALL Java_com_orvane_kestrix_hllbridge_HLLBridge_cppInterruptWait(JNIEnv*, jobject, jchar session) {
  SessionBlock copy;
  if (!SessionFor(session, &copy)) return;
  TriggerHLLEvent(EventOf(copy, SessionEvent::WAIT));
  WriteTraceLine("VUzi:InterruptWait - TriggerEvent %s, Session ID %c", EventNameOf(copy, SessionEvent::WAIT),
                 copy.ShortName);
}

JNIEXPORT void JNICALL Java_com_orvane_kestrix_hllbridge_HLLBridge_cppSendClosingNotifications(JNIEnv*, jobject,
                                                                                             jchar session) {
  SessionBlock copy;
  if (!SessionFor(session, &copy)) return;
  const int index = static_cast<int>(copy.Index);
  for (int p = 0; p < ListCount(copy.CloseNotificationCount); ++p) {
    ApplicationBlock* block = Applications()->GetApplicationBlock(copy.CloseNotificationList[p]);
    if (block == nullptr) {
      WriteTraceLine("lpAB value in cppSendClosingNotifications is NULL - i = %d", p);
      continue;
    }
    block->CloseRequested = 1;
    if (block->CloseInterceptState[index] == 'M') Notify(block->CloseNotifyHandle[index], p, kCloseRequested);
  }
  WriteTraceLine("VUzi:SendClosingNotifications - TriggerEvent %s, Session ID %c",
                 EventNameOf(copy, SessionEvent::CLOSE), copy.ShortName);
  TriggerHLLEvent(EventOf(copy, SessionEvent::CLOSE));
}

}  // extern "C"
