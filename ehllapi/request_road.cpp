#include "ehllapi/request_road.h"

#include <cstring>

#include "ehllapi/caller_access.h"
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
  uint32_t fixedBytes;  // reply bytes copied back, when not taken from the block
  enum { kNone, kFixed, kDataLength, kReplyCount } bytes;
  LengthBack length;
};

// What each forwarded function copies back to the caller.
constexpr ReplyRule kReplyRules[] = {
    {1, 0, ReplyRule::kNone, LengthBack::kDataLength},
    {3, 0, ReplyRule::kNone, LengthBack::kDataLength},
    {5, 0, ReplyRule::kDataLength, LengthBack::kDataLength},
    {6, 0, ReplyRule::kNone, LengthBack::kZeroOnError},
    {7, 0, ReplyRule::kNone, LengthBack::kZeroOnError},
    {8, 0, ReplyRule::kReplyCount, LengthBack::kReplyLength},
    {11, 0, ReplyRule::kNone, LengthBack::kDataLength},
    {12, 0, ReplyRule::kNone, LengthBack::kDataLength},
    {13, 104, ReplyRule::kFixed, LengthBack::kDataLength},
    {14, 0, ReplyRule::kNone, LengthBack::kDataLength},
    {15, 0, ReplyRule::kNone, LengthBack::kZero},
    {22, 20, ReplyRule::kFixed, LengthBack::kDataLength},
    {30, 0, ReplyRule::kNone, LengthBack::kZeroOnError},
    {31, 0, ReplyRule::kNone, LengthBack::kDataLength},
    {32, 0, ReplyRule::kNone, LengthBack::kDataLength},
    {33, 0, ReplyRule::kNone, LengthBack::kDataLength},
    {34, 0, ReplyRule::kReplyCount, LengthBack::kReplyLength},
    {40, 0, ReplyRule::kNone, LengthBack::kDataLength},
    {41, 12, ReplyRule::kFixed, LengthBack::kDataLength},
    {43, 0, ReplyRule::kNone, LengthBack::kDataLength},
    {45, 0, ReplyRule::kNone, LengthBack::kDataLength},
    {50, 10, ReplyRule::kFixed, LengthBack::kDataLength},
    {53, 0, ReplyRule::kNone, LengthBack::kDataLength},
    {60, 0, ReplyRule::kNone, LengthBack::kDataLength},
    {61, 0, ReplyRule::kNone, LengthBack::kDataLength},
    {90, 0, ReplyRule::kNone, LengthBack::kDataLength},
    {91, 0, ReplyRule::kNone, LengthBack::kDataLength},
    {99, 0, ReplyRule::kNone, LengthBack::kDataLength},
    {101, 0, ReplyRule::kNone, LengthBack::kDataLength},
    {103, 20, ReplyRule::kFixed, LengthBack::kDataLength},
    {104, 28, ReplyRule::kFixed, LengthBack::kDataLength},
    {105, 0, ReplyRule::kNone, LengthBack::kDataLength},
    {106, 0, ReplyRule::kNone, LengthBack::kDataLength},
    {110, 0, ReplyRule::kNone, LengthBack::kDataLength},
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

bool SessionStillServed(const SessionBlock& session) {
  SessionList* sessions = Sessions();
  if (sessions == nullptr) return false;
  const SessionBlock now = sessions->GetSession(session.ShortName);
  return now.InUse != 0 && now.ProcessID == session.ProcessID;
}

// Waits for the reply; false when the emulator process ended or the session
// was taken away while the request was pending. The emulator's process is
// opened only when the first slice passes without an answer: most requests
// never need it.
bool AwaitReply(const ApplicationBlock& block, const SessionBlock& session) {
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
  CloseHLLHandle(emulator);
  return answered;
}

}  // namespace

int SessionIndex(const char* letter) {
  WriteTraceLine("SessionIndex enter - SessionName=[%.1s]", letter != nullptr ? letter : "");
  int index = -1;
  if (letter != nullptr) {
    if (*letter >= 'A' && *letter <= 'Z') index = *letter - 'A';
    if (*letter >= 'a' && *letter <= 'z') index = *letter - 'a';
  }
  WriteTraceLine("SessionIndex return - SessionID=[%d]", index);
  return index;
}

int EHLLAPICallToSession(ApplicationBlock& block, const SessionBlock& session) {
  WriteTraceLine("EHLLAPICallToSession enter");
  MutexGuard sessionLock(SessionMutexName(static_cast<int>(session.Index)));
  HANDLE request = sessionLock.Held() ? GetHLLEvent(session.HLLEventName) : nullptr;
  if (request == nullptr) {
    // No lock or no server behind the session: nobody would ever answer.
    block.ReturnCode = kRcSystemError;
    WriteTraceLine("EHLLAPICallToSession return - nRet=[%d]", 0);
    return 0;
  }
  Sessions()->SetCaller(block.BlockName, session.ShortName);
  // A signal left over from an earlier call (a late answer, a wake-up at a
  // session's end) must not end this one.
  ResetHLLEvent(block.ReplyEvent.As<HANDLE>());
  // Set before the request event: the emulator may answer at once.
  block.WaitingSession = session.ShortName;
  block.WaitingForReply = 1;
  WriteTraceLine("EHLLAPICallToSession - TriggerEvent %s", session.HLLEventName);
  TriggerHLLEvent(request);
  FreeHLLEvent(request);

  if (!AwaitReply(block, session)) {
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
  block.WaitingForReply = 0;
  block.WaitingSession = 0;
  WriteTraceLine("EHLLAPICallToSession return - nRet=[%d]", 0);
  return 0;
}

uint32_t ReplyByteCount(const ApplicationBlock& block) {
  const ReplyRule* rule = RuleFor(block.FunctionNumber);
  if (rule == nullptr) return 0;
  switch (rule->bytes) {
    case ReplyRule::kFixed:
      return block.FunctionNumber == 104 ? WindowStatusBytes(block) : rule->fixedBytes;
    case ReplyRule::kDataLength:
      return Bounded(static_cast<int32_t>(block.DataLength));
    case ReplyRule::kReplyCount:
      return Bounded(static_cast<int32_t>(block.ReplyCount));
    case ReplyRule::kNone:
      break;
  }
  return 0;
}

void CopyEHLLAPIReply(ApplicationBlock& block) {
  const ReplyRule* rule = RuleFor(block.FunctionNumber);
  const uint32_t count = ReplyByteCount(block);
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
  if (count < 0 || static_cast<uint32_t>(count) > kDataBufferSize) {
    WriteTraceLine("ForwardEHLLAPIRequest - request of %d bytes refused", count);
    return AnswerCaller(block, kRcParameterError);
  }
  const SessionBlock session = Sessions()->GetSession(static_cast<char>('A' + index));
  if (const int* length = CallerLengthPtr(block)) block.DataLength = static_cast<uint32_t>(*length);
  block.ReturnCode = static_cast<uint32_t>(*CallerRcPtr(block));
  if (const uint8_t* data = CallerDataPtr(block)) std::memcpy(block.DataBuffer, data, static_cast<size_t>(count));

  EHLLAPICallToSession(block, session);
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
