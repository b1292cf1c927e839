#include "ehllapi/request_road.h"

#include <cstring>
#include <optional>

#include "ehllapi/caller_access.h"
#include "ehllapi/function_numbers.h"
#include "shared/atomic_fields.h"
#include "shared/os_layer.h"
#include "shared/process_state.h"
#include "shared/trace.h"

namespace {

// While the reply has not come, the caller looks every so often whether the
// session is still there; an emulator that went away answers nothing.
constexpr uint32_t kReplyCheckMs = 500;

enum class LengthBack { kDataLength, kZeroOnError, kZero, kReplyLength };

struct ReplyRule {
  int function;
  uint32_t fixedBytes;  // reply bytes copied back, kFixed rows
  // kWindowStatus: the record length of Window Status (WindowStatusBytes).
  enum { kNone, kFixed, kDataLength, kReplyCount, kWindowStatus } bytes;
  LengthBack length;
};

// What each forwarded function copies back to the caller.
constexpr ReplyRule kReplyRules[] = {
    {HA_CONNECT_PS, 0, ReplyRule::kNone, LengthBack::kDataLength},
    {HA_SENDKEY, 0, ReplyRule::kNone, LengthBack::kDataLength},
    {HA_COPY_PS, 0, ReplyRule::kDataLength, LengthBack::kDataLength},
    {HA_SEARCH_PS, 0, ReplyRule::kNone, LengthBack::kZeroOnError},
    {HA_QUERY_CURSOR_LOC, 0, ReplyRule::kNone, LengthBack::kZeroOnError},
    {HA_COPY_PS_TO_STR, 0, ReplyRule::kReplyCount, LengthBack::kReplyLength},
    {HA_RESERVE, 0, ReplyRule::kNone, LengthBack::kDataLength},
    {HA_RELEASE, 0, ReplyRule::kNone, LengthBack::kDataLength},
    {HA_COPY_OIA, 104, ReplyRule::kFixed, LengthBack::kDataLength},
    {HA_QUERY_FIELD_ATTR, 0, ReplyRule::kNone, LengthBack::kDataLength},
    {HA_COPY_STR_TO_PS, 0, ReplyRule::kNone, LengthBack::kZero},
    {HA_QUERY_SESSION_STATUS, 20, ReplyRule::kFixed, LengthBack::kDataLength},
    {HA_SEARCH_FIELD, 0, ReplyRule::kNone, LengthBack::kZeroOnError},
    {HA_FIND_FIELD_POS, 0, ReplyRule::kNone, LengthBack::kDataLength},
    {HA_FIND_FIELD_LEN, 0, ReplyRule::kNone, LengthBack::kDataLength},
    {HA_COPY_STR_TO_FIELD, 0, ReplyRule::kNone, LengthBack::kDataLength},
    {HA_COPY_FIELD_TO_STR, 0, ReplyRule::kReplyCount, LengthBack::kReplyLength},
    {HA_SET_CURSOR, 0, ReplyRule::kNone, LengthBack::kDataLength},
    {HA_START_CLOSE_INTERCEPT, 12, ReplyRule::kFixed, LengthBack::kDataLength},
    {HA_STOP_CLOSE_INTERCEPT, 0, ReplyRule::kNone, LengthBack::kDataLength},
    {HA_QUERY_ADD_FIELD_ATTR, 0, ReplyRule::kNone, LengthBack::kDataLength},
    {HA_START_KEY_INTERCEPT, 10, ReplyRule::kFixed, LengthBack::kDataLength},
    {HA_STOP_KEY_INTERCEPT, 0, ReplyRule::kNone, LengthBack::kDataLength},
    {HA_LOCK_PS, 0, ReplyRule::kNone, LengthBack::kDataLength},
    {HA_LOCK_PMSVC, 0, ReplyRule::kNone, LengthBack::kDataLength},
    {HA_SEND_FILE, 0, ReplyRule::kNone, LengthBack::kDataLength},
    {HA_RECEIVE_FILE, 0, ReplyRule::kNone, LengthBack::kDataLength},
    {HA_CONVERT_POS_ROW_COL, 0, ReplyRule::kNone, LengthBack::kDataLength},
    {HA_CONNECT_PM_SRVCS, 0, ReplyRule::kNone, LengthBack::kDataLength},
    {HA_QUERY_WINDOW_COORDS, 20, ReplyRule::kFixed, LengthBack::kDataLength},
    {HA_PM_WINDOW_STATUS, 0, ReplyRule::kWindowStatus, LengthBack::kDataLength},
    {HA_CHANGE_SWITCH_NAME, 0, ReplyRule::kNone, LengthBack::kDataLength},
    {HA_CHANGE_WINDOW_NAME, 0, ReplyRule::kNone, LengthBack::kDataLength},
    {HA_START_PLAYING_MACRO, 0, ReplyRule::kNone, LengthBack::kDataLength},
};

const ReplyRule* RuleFor(uint32_t function) {
  for (const ReplyRule& rule : kReplyRules)
    if (static_cast<uint32_t>(rule.function) == function) return &rule;
  return nullptr;
}

// A byte count read back from shared memory: never negative, never past the buffer.
uint32_t Bounded(int64_t count) {
  if (count < 0) return 0;
  return count > kDataBufferSize ? kDataBufferSize : static_cast<uint32_t>(count);
}

// In the 32-bit build the window handle of Window Status option 3 is 4
// bytes, so that record is 24 bytes long.
uint32_t WindowStatusBytes(const ApplicationBlock& block) {
#if BRINDLE_BITS == 32
  const uint8_t* data = CallerDataPtr(block);
  if (data != nullptr && data[4] == 3) return 24;
#endif
  return 28;
}

// The reply bytes `rule` copies back for the request in `block`.
uint32_t ByteCount(const ReplyRule* rule, const ApplicationBlock& block) {
  if (rule == nullptr) return 0;
  switch (rule->bytes) {
    case ReplyRule::kFixed:
      return rule->fixedBytes;
    case ReplyRule::kWindowStatus:
      return WindowStatusBytes(block);
    case ReplyRule::kDataLength:
      return Bounded(static_cast<int32_t>(block.DataLength));
    case ReplyRule::kReplyCount:
      return Bounded(static_cast<int32_t>(block.ReplyCount));
    case ReplyRule::kNone:
      break;
  }
  return 0;
}

// How long a caller that gave up still waits for an answer a waker had
// claimed before: it is on its way, set right after the claim.
constexpr uint32_t kClaimedReplyMs = 2000;

// Waits for the reply; false when the emulator process ended or the session
// was taken away while the request was pending. The emulator's process is
// opened only when the first slice passes without an answer: most requests
// never need it. Either way the block no longer waits afterwards.
bool AwaitReply(ApplicationBlock& block, const SessionBlock& session) {
  HANDLE reply = block.ReplyEvent.As<HANDLE>();
  WriteTraceLine("AwaitHLLEvent " HLL_HANDLE_FMT ", timeout %d", HLL_HANDLE_ARG(reply), -1);
  FlushTrace();
  HANDLE emulator = nullptr;
  bool answered = false;
  for (bool first = true;; first = false) {
    if (!first && emulator == nullptr) emulator = OpenHLLProcessForWait(session.ProcessID);
    const HLLReplyWait result = WaitHLLReply(reply, emulator, kReplyCheckMs);
    if (result == HLLReplyWait::kReplied) {
      answered = true;
      break;
    }
    if (result == HLLReplyWait::kPeerEnded || result == HLLReplyWait::kFailed) break;
    if (!SessionStillServed(session)) break;
  }
  // Giving up takes the claim back, unless a waker has taken it first: then
  // its answer is this request's and comes at once (or its process is gone).
  if (!answered && AtomicExchange(&block.WaitingSession, '\0') == '\0')
    answered = WaitHLLReply(reply, emulator, kClaimedReplyMs) == HLLReplyWait::kReplied;
  AtomicStore(&block.WaitingSession, '\0');
  AtomicStore(&block.WaitingForReply, uint8_t{0});
  CloseHLLHandle(emulator);
  return answered;
}

}  // namespace

bool SessionStillServed(const SessionBlock& session) {
  SessionList* sessions = Sessions();
  if (sessions == nullptr) return false;
  const SessionBlock now = sessions->GetSession(session.ShortName);
  return now.InUse != 0 && now.ProcessID == session.ProcessID;
}

int SessionIndex(const char* letter) {
  WriteTraceLine("SessionIndex enter - SessionName=[%.1s]", letter != nullptr ? letter : "");
  int index = -1;
  if (letter != nullptr) {
    const char upper = UpperSessionLetter(*letter);
    if (IsUpperSessionLetter(upper)) index = upper - 'A';
  }
  WriteTraceLine("SessionIndex return - SessionID=[%d]", index);
  return index;
}

int EHLLAPICallToSession(ApplicationBlock& block, char letter, SessionBlock* served) {
  WriteTraceLine("EHLLAPICallToSession enter");
  SessionBlock session;
  HANDLE request = nullptr;
  std::optional<MutexGuard> sessionLock;
  if (IsUpperSessionLetter(letter) && Sessions() != nullptr) {
    sessionLock.emplace(SessionMutexName(letter - 'A'));
    // The caller is named, and the session read, under the session mutex,
    // so the copy is the session as it is served now; the list lock only
    // when the name changes.
    if (sessionLock->Held()) session = Sessions()->SetCallerOfRegistered(block.BlockName, letter);
    if (session.InUse != 0) request = GetHLLEvent(session.HLLEventName);
  }
  if (served != nullptr) *served = session;
  if (request == nullptr) {
    // No lock or no server behind the session: nobody would ever answer.
    block.ReturnCode = kRcSystemError;
    WriteTraceLine("EHLLAPICallToSession return - nRet=[%d]", 0);
    return 0;
  }
  // The reply event is not reset here: only the waker that claims a round
  // trip's answer sets it (ClaimReply), so no earlier round trip can have
  // left a signal in it; one that took no answer of its own resets it below.
  // Both are set before the request event: the emulator may answer at once.
  AtomicStore(&block.WaitingForReply, uint8_t{1});
  AtomicStore(&block.WaitingSession, session.ShortName);
  WriteTraceLine("EHLLAPICallToSession - TriggerEvent %s", session.HLLEventName);
  TriggerHLLEvent(request);
  FreeHLLEvent(request);

  const bool answered = AwaitReply(block, session);
  if (!answered) {
    WriteTraceLine("EHLLAPICallToSession - session %c went away, no answer", session.ShortName);
    block.ReturnCode = kRcSystemError;
    // Nobody took the request: drop the signal, so that no later server
    // takes it for a new one.
    request = GetHLLEvent(session.HLLEventName);
    if (request != nullptr) {
      ResetHLLEvent(request);
      FreeHLLEvent(request);
    }
  }
  // Gave up, or answered 9 (as a session's end answers): nothing can claim
  // this round trip any more, but a server that answers without a claim
  // (another version of the library in the emulator) may still set the event
  // after it, and that must not end the next request.
  if (!answered || block.ReturnCode == kRcSystemError) ResetHLLEvent(block.ReplyEvent.As<HANDLE>());
  WriteTraceLine("EHLLAPICallToSession return - nRet=[%d]", 0);
  return 0;
}

uint32_t ReplyByteCount(const ApplicationBlock& block) { return ByteCount(RuleFor(block.FunctionNumber), block); }

void CopyEHLLAPIReply(ApplicationBlock& block) {
  const ReplyRule* rule = RuleFor(block.FunctionNumber);
  const uint32_t count = ByteCount(rule, block);
  if (int* length = CallerLengthPtr(block)) {
    const int dataLength = static_cast<int32_t>(block.DataLength);
    int back = dataLength;
    if (rule != nullptr) {
      switch (rule->length) {
        case LengthBack::kDataLength:
          break;
        case LengthBack::kZeroOnError:
          back = block.ReturnCode != 0 ? 0 : dataLength;
          break;
        case LengthBack::kZero:
          back = 0;
          break;
        case LengthBack::kReplyLength:
          back = block.ReplyLength == -1 ? static_cast<int>(count) : block.ReplyLength;
          break;
      }
    }
    *length = back;
    block.DataLength = 0;
  }
  *CallerRcPtr(block) = static_cast<int>(block.ReturnCode);
  block.ReturnCode = 0;
  if (uint8_t* data = CallerDataPtr(block)) {
    std::memcpy(data, block.DataBuffer, count);
    std::memset(block.DataBuffer, 0, kDataBufferSize);
  }
}

int ForwardEHLLAPIRequest(ApplicationBlock& block, int index, int32_t count) {
  if (index < 0 || index >= kSessionCount || Sessions() == nullptr) return AnswerCaller(block, kRcSystemError);
  if (!ForwardableLength(count)) {
    WriteTraceLine("ForwardEHLLAPIRequest - request of %d bytes refused", count);
    return AnswerCaller(block, kRcParameterError);
  }
  if (const int* length = CallerLengthPtr(block)) block.DataLength = static_cast<uint32_t>(*length);
  block.ReturnCode = static_cast<uint32_t>(*CallerRcPtr(block));
  if (const uint8_t* data = CallerDataPtr(block)) std::memcpy(block.DataBuffer, data, static_cast<size_t>(count));

  SessionBlock session;
  EHLLAPICallToSession(block, static_cast<char>('A' + index), &session);
  CopyEHLLAPIReply(block);

  int result = *CallerRcPtr(block);
  if (result == kRcBringToTop) {
    const HWND window = session.WindowHandle.As<HWND>();
    WriteTraceLine("EHLLAPICallToSession - bring [%08X] to top",
                   static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window)));
    BringHLLWindowToTop(window);
    result = AnswerCaller(block, kRcOk);
  }
  return result;
}
