/*
 * Runs the session-level EHLLAPI functions for one application block: Connect and Disconnect
 * Presentation Space, Wait, Query Sessions, Reserve and Release, Pause and Reset System. They read
 * and update the shared session table, keep the block's own connection fields (ConnectedLetter,
 * ConnectedIndex, PsReserved, ConnectTid) in step with it, and answer through AnswerCaller.
 * Requests the emulator must see go over the request road, either forwarded with no data bytes or
 * as a round trip per session. Functions that end others' state (Connect, Disconnect, Reset) run
 * Release or the intercept stops as nested requests through RunNested. Each blocking wait runs
 * inside a RequestLockPause scope.
 */
#include "ehllapi/session_functions.h"

#include <climits>
#include <cstring>

#include "ehllapi/caller_access.h"
#include "ehllapi/dispatcher.h"
#include "ehllapi/ended_holder.h"
#include "ehllapi/function_numbers.h"
#include "ehllapi/notification_functions.h"
#include "ehllapi/request_lock.h"
#include "ehllapi/request_road.h"
#include "shared/object_names.h"
#include "shared/os_layer.h"
#include "shared/process_state.h"
#include "shared/session_list.h"
#include "shared/trace.h"

namespace {

// Answer codes of these functions besides the common ones.
constexpr int kRcTimedOut = 4;
// Reserve answers 5 while keystrokes of the session are intercepted, Connect answers 11 when
// another application holds the presentation space, and Pause answers 26 when a host event ended
// it.
constexpr int kRcKeysIntercepted = 5;
constexpr int kRcPsBusy = 11;
constexpr int kRcHostUpdated = 26;

// Pause without a length pauses 2400 half seconds.
constexpr int32_t kDefaultPauseUnits = 2400;
// With no length, the pause lasts 2400 × 500 = 1,200,000 ms, which is 20 minutes.
constexpr int32_t kPauseUnitMs = 500;

// A long wait looks this often whether its session is still there: an
// emulator that ended without a word would otherwise leave it waiting.
constexpr uint32_t kWaitCheckMs = 500;

// The caller's length is divided by this to get the number of records it can take: a length of 40
// holds 2 records.
constexpr int kQuerySessionsRecordBytes = 16;

// A letter of 0 is traced as a blank.
char Printable(char letter) { return letter != 0 ? letter : ' '; }

// Closes what the block opened for itself and the table does not: the
// host-notification events of event mode, the close-intercept events of
// event mode (in message mode the slot holds a window), the keystroke events.
void CloseOwnHandles(ApplicationBlock& block) {
  // Every slot is closed, not only the ones the block's flags mark.
  for (int i = 0; i < kSessionCount; ++i) {
    CloseEventModeHandle(block, i);
    CloseOwnEvent(block, i);
    CloseKeyEvent(block, i);
  }
}

// A nested Stop Close Intercept or Stop Keystroke Intercept for one session,
// with a record of its own in place of the caller's data and length.
void StopInterceptNested(ApplicationBlock& block, int function, int index) {
  // The record lives until the nested call returns, so the nested function reads the session index
  // from it.
  OwnSessionRecord record(block, index, 4);
  RunNested(block, function);
}

}  // namespace

// A first data byte that is neither a blank nor a NUL names the session, even when it is not a
// letter; in that case the answer is -1 and there is no fallback to the connected session. Only a
// null, blank or empty name falls back to ConnectedIndex. A null tag writes no trace.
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
                   Printable(block.ConnectedLetter));
  }
  // The connected index is range-checked but not tested for an established session.
  return block.ConnectedIndex >= 0 && block.ConnectedIndex < kSessionCount ? block.ConnectedIndex : -1;
}

bool SessionEstablished(int index) {
  SessionList* sessions = Sessions();
  // The range check comes before 'A' + index is formed, so a negative or large index never becomes
  // a letter.
  return sessions != nullptr && index >= 0 && index < kSessionCount &&
         sessions->IsSessionEstablished(static_cast<char>('A' + index)) != 0;
}

// The outer function number is put back after the parser returns, so the outer request goes on and
// answers under its own number.
int RunNested(ApplicationBlock& block, int function) {
  const uint32_t outer = block.FunctionNumber;
  block.FunctionNumber = static_cast<uint32_t>(function);
  const int rc = EHLLAPIParser(block);
  block.FunctionNumber = outer;
  return rc;
}

int ConnectedSession(const ApplicationBlock& block) {
  return SessionEstablished(block.ConnectedIndex) ? block.ConnectedIndex : -1;
}

int NamedSession(const ApplicationBlock& block) {
  const char* data = reinterpret_cast<const char*>(CallerDataPtr(block));
  // SessionIndex gives -1 for null data, and SessionEstablished refuses -1.
  const int index = SessionIndex(data);
  return SessionEstablished(index) ? index : -1;
}

int NamedOrConnectedSession(const ApplicationBlock& block) {
  const int index = ChosenSessionIndex(block, "QSS");
  if (!SessionEstablished(index)) {
    WriteTraceLine("EHLLAPIParser QSS - SessionID is INVALID");
    return -1;
  }
  return index;
}

int ConnectPresentationSpace(ApplicationBlock& block) {
  WriteTraceLine("EHLLAPIParser HA_CONNECT_PS - Session %c", TraceLetter(block));
  SessionList* sessions = Sessions();
  const char* data = reinterpret_cast<const char*>(CallerDataPtr(block));
  const int index = SessionIndex(data);
  // The index test comes first, so data[0] is read only once SessionIndex has found a letter
  // there.
  if (index < 0 || sessions == nullptr || sessions->IsSessionEstablished(data[0]) == 0)
    return AnswerCaller(block, kRcNoSession);
  const char letter = data[0];

  // Before the block moves to a different letter, it gives back its reservation and its hold on
  // the old presentation space. Connecting again to the same letter skips both steps.
  if (block.ConnectedLetter != 0 && block.ConnectedLetter != letter) {
    if (block.PsReserved != 0) RunNested(block, HA_RELEASE);
    sessions->DisconnectSessionPS(block.ConnectedLetter);
  }
  sessions->ConnectSessionPS(block.BlockName, letter);
  // ConnectSessionPS does not say whether it took the space, so the holder's name is read back and
  // compared with the block's own name.
  SessionBlock session = sessions->GetSession(letter);
  // The reclaim is tried only when another name holds the space. After it, the connect is repeated
  // once and the holder is read again.
  if (std::strncmp(session.ConnectedPSName, block.BlockName, kApplNameSize) != 0 &&
      ReclaimEndedHolder(block, session.ConnectedPSName)) {
    // The holder's process had ended: the presentation space is free unless
    // another application took it meanwhile.
    sessions->ConnectSessionPS(block.BlockName, letter);
    session = sessions->GetSession(letter);
  }
  if (std::strncmp(session.ConnectedPSName, block.BlockName, kApplNameSize) != 0) {
    // Someone else holds it. A connection this block gave up on the way (or
    // lost while it was away) is no longer named: requests would otherwise
    // reach a presentation space another application holds.
    if (block.ConnectedIndex >= 0) {
      const SessionBlock held = sessions->GetSession(static_cast<char>('A' + block.ConnectedIndex));
      if (std::strncmp(held.ConnectedPSName, block.BlockName, kApplNameSize) != 0) {
        block.ConnectedLetter = 0;
        block.ConnectedIndex = -1;
      }
    }
    return AnswerCaller(block, kRcPsBusy);
  }

  WriteTraceLine("EHLLAPIParser CP - was session %c, id %d.", Printable(block.ConnectedLetter),
                 block.ConnectedIndex);
  // The index is the same for 'b' and 'B', but the block always stores the upper-case letter.
  block.ConnectedLetter = UpperSessionLetter(letter);
  block.ConnectedIndex = index;
  WriteTraceLine("EHLLAPIParser CP - now session %c, id %d.", block.ConnectedLetter, block.ConnectedIndex);

  // Without kParmConPhys the connect is answered here and records the connecting thread. With it,
  // the connect is also forwarded to the session with no data bytes.
  if ((block.ParmFlags & kParmConPhys) == 0) {
    block.ConnectTid = GetHLLThreadId();
    return AnswerCaller(block, kRcOk);
  }
  return ForwardEHLLAPIRequest(block, index, 0);
}

int DisconnectPresentationSpace(ApplicationBlock& block) {
  // Only the thread recorded in ConnectTid may disconnect. Any other thread gets 1, and the
  // connection is left alone.
  if (block.ConnectedLetter == 0 || block.ConnectTid != GetHLLThreadId()) return AnswerCaller(block, kRcNoSession);
  if (block.PsReserved != 0) RunNested(block, HA_RELEASE);
  WriteTraceLine("EHLLAPIParser DP - session %c, id %d, disconnected.", block.ConnectedLetter, block.ConnectedIndex);
  if (SessionList* sessions = Sessions()) sessions->DisconnectSessionPS(block.ConnectedLetter);
  block.ConnectedLetter = 0;
  block.ConnectedIndex = -1;
  return AnswerCaller(block, kRcOk);
}

int WaitForHost(ApplicationBlock& block) {
  SessionList* sessions = Sessions();
  if (block.ConnectedIndex < 0 || block.ConnectedIndex >= kSessionCount || sessions == nullptr)
    return AnswerCaller(block, kRcNoSession);
  // This copy is kept. Every later check compares ProcessID with it, so an emulator that restarted
  // in the same slot counts as gone.
  const SessionBlock session = sessions->GetSession(static_cast<char>('A' + block.ConnectedIndex));
  if (session.InUse == 0) return AnswerCaller(block, kRcNoSession);
  HANDLE event = GetHLLEvent(SessionEventName(session, SessionEvent::WAIT));
  if (event == nullptr) return AnswerCaller(block, kRcNoSession);

  // Reset before the status is read: an interrupt that comes after the read
  // then still ends the wait.
  ResetHLLEvent(event);
  const SessionBlock now = sessions->GetSession(session.ShortName);
  int answer;
  if (now.InUse == 0 || now.ProcessID != session.ProcessID) {
    answer = kRcNoSession;
  } else if (now.InhibitedStatus == 0) {
    answer = kRcOk;
  } else {
    // Example: a timeout of 1200 ms waits in slices of 500, 500 and 200. remaining then reaches 0,
    // and the answer is 4.
    const bool forever = block.WaitTimeout == kWaitForever;
    uint32_t remaining = block.WaitTimeout;
    for (;;) {
      const uint32_t slice = forever || remaining > kWaitCheckMs ? kWaitCheckMs : remaining;
      DWORD result;
      {
        RequestLockPause pause(block);
        result = AwaitHLLEvent(event, slice);
      }
      if (result == WAIT_OBJECT_0) {
        // A signal counts only if the same emulator still serves the session.
        answer = SessionStillServed(session) ? kRcOk : kRcNoSession;
        break;
      }
      if (result != WAIT_TIMEOUT) {
        answer = kRcSystemError;
        break;
      }
      // Between slices: a session that went away answers 1, a keyboard that
      // became free without an interrupt ends the wait as one would.
      const SessionBlock again = sessions->GetSession(session.ShortName);
      if (again.InUse == 0 || again.ProcessID != session.ProcessID) {
        answer = kRcNoSession;
        break;
      }
      if (again.InhibitedStatus == 0) {
        answer = kRcOk;
        break;
      }
      if (!forever) {
        remaining -= slice;
        if (remaining == 0) {
          answer = kRcTimedOut;
          break;
        }
      }
    }
    ResetHLLEvent(event);
  }
  FreeHLLEvent(event);
  return AnswerCaller(block, answer);
}

int QuerySessions(ApplicationBlock& block) {
  SessionList* sessions = Sessions();
  if (sessions == nullptr) return AnswerCaller(block, kRcSystemError);
  int* length = CallerLengthPtr(block);
  uint8_t* data = CallerDataPtr(block);
  // A negative length is refused before anything is divided by it.
  if (*length < 0) return AnswerCaller(block, kRcParameterError);
  const int32_t registered = sessions->SessionCount;
  const int32_t room = *length / kQuerySessionsRecordBytes;
  // Example: 3 registered sessions and a length of 40 give room 2, so max is 2. The caller gets 2
  // records, length 3 and answer 2.
  const int32_t max = registered < room ? registered : room;
  // A null buffer is accepted only when no record would be written to it.
  if (max > 0 && data == nullptr) return AnswerCaller(block, kRcParameterError);

  *CallerRcPtr(block) = kRcOk;
  int32_t count = 0;
  for (int i = 0; i < kSessionCount && count < max; ++i) {
    const SessionBlock session = sessions->GetSession(static_cast<char>('A' + i));
    if (session.InUse == 0) continue;
    // Each session in use gets its own round trip, and the record is the first 16 reply bytes. A
    // session that does not answer 0 adds no record, so count can end below max.
    block.ReturnCode = kRcOk;
    EHLLAPICallToSession(block, session.ShortName);
    if (block.ReturnCode == kRcOk) {
      std::memcpy(data + count * kQuerySessionsRecordBytes, block.DataBuffer, kQuerySessionsRecordBytes);
      ++count;
    }
    // The reply fields are cleared so that the next session's round trip does not start with this
    // session's data.
    block.ReturnCode = 0;
    block.DataLength = 0;
    std::memset(block.DataBuffer, 0, kDataBufferSize);
  }
  *length = registered;
  return AnswerCaller(block, max >= registered ? kRcOk : kRcParameterError);
}

int ReservePresentationSpace(ApplicationBlock& block) {
  const int index = ConnectedSession(block);
  if (index < 0) return AnswerCaller(block, kRcNoSession);
  if (block.KeyInterceptFlags[index] != 0) return AnswerCaller(block, kRcKeysIntercepted);
  // The flag is set before the forward and stays set whatever the forward answers.
  block.PsReserved = 1;
  return ForwardEHLLAPIRequest(block, index, 0);
}

int ReleasePresentationSpace(ApplicationBlock& block) {
  if (block.ConnectedIndex < 0) return AnswerCaller(block, kRcNoSession);
  // A block that holds no reservation answers 0 without reaching the emulator.
  if (block.PsReserved == 0) return AnswerCaller(block, kRcOk);
  const int index = ConnectedSession(block);
  if (index < 0) return AnswerCaller(block, kRcNoSession);
  block.PsReserved = 0;
  return ForwardEHLLAPIRequest(block, index, 0);
}

int PauseForHost(ApplicationBlock& block) {
  const int32_t length = *CallerLengthPtr(block);
  // Half seconds; the duration must stay a finite wait in milliseconds.
  if (length < 0 || length > INT32_MAX / kPauseUnitMs) return AnswerCaller(block, kRcParameterError);
  const int32_t units = length > 0 ? length : kDefaultPauseUnits;
  const uint32_t duration = static_cast<uint32_t>(units) * kPauseUnitMs;
  WriteTraceLine("EHLLAPIParser P - Duration is %d", static_cast<int>(duration));

  // Without kParmIPause no host event can end the pause early: it always sleeps the full duration
  // and answers 0.
  if ((block.ParmFlags & kParmIPause) == 0) {
    WriteTraceLine("EHLLAPIParser P - IPAUSE NOT set in SessionParms, so just sleep");
    {
      RequestLockPause pause(block);
      HLLSleep(duration);
    }
    WriteTraceLine("EHLLAPIParser P - sleep complete");
    WriteTraceLine("EHLLAPIParser P - done with PAUSE");
    return AnswerCaller(block, kRcOk);
  }

  WriteTraceLine("EHLLAPIParser P - IPAUSE set in SessionParms");
  SessionList* sessions = Sessions();
  HANDLE events[kSessionCount];
  uint32_t count = 0;
  for (int i = 0; sessions != nullptr && i < kSessionCount; ++i) {
    WriteTraceLine("EHLLAPIParser P - loop through sessions at %d", i);
    const uint32_t flags = block.HostNotifyFlags[i];
    SessionEvent event;
    // A session that notifies on both PS and OIA waits on the single BOTH event, so it holds one
    // slot of the array.
    if ((flags & kHostNotifyPs) != 0 && (flags & kHostNotifyOia) != 0) {
      WriteTraceLine("EHLLAPIParser P - HostUpdateNotifyType is PS or OIA. cur = %d, i=%d", static_cast<int>(count), i);
      event = SessionEvent::BOTH;
    } else if ((flags & kHostNotifyPs) != 0) {
      WriteTraceLine("EHLLAPIParser P - HostUpdateNotifyType is PS. cur = %d, i=%d", static_cast<int>(count), i);
      event = SessionEvent::PS;
    } else if ((flags & kHostNotifyOia) != 0) {
      WriteTraceLine("EHLLAPIParser P - HostUpdateNotifyType is OIA. cur = %d, i=%d", static_cast<int>(count), i);
      event = SessionEvent::OIA;
    } else {
      continue;
    }
    const SessionBlock session = sessions->GetSession(static_cast<char>('A' + i));
    const char* name = SessionEventName(session, event);
    WriteTraceLine("EHLLAPIParser P - event name is %s", name);
    // An empty event name means the session is gone.
    if (name[0] == '\0') continue;  // the session is gone
    HANDLE handle = GetHLLEvent(name);
    WriteTraceLine("EHLLAPIParser P - handle is " HLL_HANDLE_FMT, HLL_HANDLE_ARG(handle));
    if (handle != nullptr) events[count++] = handle;
  }

  int answer;
  // With IPause set but no event to wait on, the pause answers 9 at once instead of sleeping.
  if (count == 0) {
    WriteTraceLine("EHLLAPIParser P - WAIT FAILED!");
    answer = kRcSystemError;
  } else {
    WriteTraceLine("EHLLAPIParser P - Begin WAIT");
    DWORD result;
    {
      RequestLockPause pause(block);
      // Any one event ends the wait, because not all of them are needed.
      result = AwaitMultipleHLLEvents(count, events, false, duration);
    }
    WriteTraceLine("EHLLAPIParser P - WAIT returns with %d, gle=%d", static_cast<int>(result),
                   static_cast<int>(GetLastError()));
    // A full pause with no host update answers 0, and an update answers 26.
    if (result == WAIT_TIMEOUT) {
      WriteTraceLine("EHLLAPIParser P - WAIT TIMEOUT");
      answer = kRcOk;
    } else if (result < WAIT_OBJECT_0 + count) {
      WriteTraceLine("EHLLAPIParser P - Host Updated");
      answer = kRcHostUpdated;
    } else {
      WriteTraceLine("EHLLAPIParser P - WAIT FAILED!");
      answer = kRcSystemError;
    }
  }
  for (uint32_t i = 0; i < count; ++i) FreeHLLEvent(events[i]);
  WriteTraceLine("EHLLAPIParser P - done with PAUSE");
  return AnswerCaller(block, answer);
}

int ResetSystem(ApplicationBlock& block) {
  SessionList* sessions = Sessions();
  ApplicationList* applications = Applications();
  if (sessions == nullptr || applications == nullptr) return AnswerCaller(block, kRcSystemError);

  // The presentation space is disconnected before the release below. The release finds the session
  // by the index, which is kept here.
  if (block.ConnectedLetter != 0) {
    sessions->DisconnectSessionPS(block.ConnectedLetter);
    block.ConnectedLetter = 0;  // the index stays for the release below
  }
  for (int i = 0; i < kSessionCount; ++i) {
    if (block.WinConnected[i] != 0) sessions->DisconnectSessionWin(static_cast<char>('A' + i));
    block.WinConnected[i] = 0;
  }
  // The release runs only after the hold and the window connections are gone.
  if (block.PsReserved != 0) RunNested(block, HA_RELEASE);
  for (int i = 0; i < kSessionCount; ++i) {
    // The block is removed from the host-notification list of every session it asked to be
    // notified by.
    if (block.HostNotifyFlags[i] != 0) sessions->RemoveFromHostNotificationList(static_cast<char>('A' + i), &block);
  }
  for (int i = 0; i < kSessionCount; ++i) {
    if (block.CloseInterceptState[i] != 0) StopInterceptNested(block, HA_STOP_CLOSE_INTERCEPT, i);
  }
  for (int i = 0; i < kSessionCount; ++i) {
    if (block.KeyInterceptFlags[i] != 0) StopInterceptNested(block, HA_STOP_KEY_INTERCEPT, i);
  }
  CloseOwnHandles(block);

  int* rc = CallerRcPtr(block);
  *rc = kRcOk;
  // The slot may pass to another caller at once: the block is not touched again.
  const uint32_t pid = block.OwnerPid;
  const uint32_t tid = block.OwnerTid;
  // A block with Enhanced set is removed by its process id alone; any other block is removed by
  // its process and thread ids.
  if (block.Enhanced != 0) {
    applications->RemoveApplicationBlock(pid);
  } else {
    applications->RemoveApplicationBlock(pid, tid);
  }
  // The answer is written straight to the caller's rc and not through AnswerCaller, because the
  // block may already belong to someone else.
  return kRcOk;
}
