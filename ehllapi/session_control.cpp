#include "ehllapi/session_control.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "shared/atomic_fields.h"
#include "shared/os_layer.h"
#include "shared/process_state.h"
#include "shared/shared_header.h"
#include "shared/trace.h"

namespace {

// Start Session waits this long for a session-control server to appear.
constexpr long kStartSessionWaitMs = 45 * 1000;
constexpr uint32_t kServerPollMs = 50;
// While the answer has not come, the caller looks this often whether the
// server thread it posted to is still the one that serves.
constexpr uint32_t kAnswerCheckMs = 200;
// How long a caller that gave up still waits for an answer a waker had
// claimed before: it is on its way, set right after the claim.
constexpr uint32_t kClaimedAnswerMs = 2000;

const char* Printable(const char* text) { return text != nullptr ? text : ""; }

uint32_t ServerThreadId() { return AtomicLoad(&Header()->VRDAPIThreadId); }

// The process clock in milliseconds.
long ClockMs() { return static_cast<long>(static_cast<long long>(std::clock()) * 1000 / CLOCKS_PER_SEC); }

// Polls until a server thread runs or the deadline of the process clock
// passes; its id with `thread` opened for waiting, or 0.
uint32_t AwaitServerThread(HANDLE* thread) {
  const long deadline = ClockMs() + kStartSessionWaitMs;
  for (;;) {
    const uint32_t server = ServerThreadId();
    if (server != 0 && (*thread = OpenHLLThreadForWait(server)) != nullptr) return server;
    if (ClockMs() >= deadline) return 0;
    HLLSleep(kServerPollMs);
  }
}

// Waits for the block's event; false when the server thread ended, or is no
// longer the published one, before it answered.
bool AwaitAnswer(HANDLE event, uint32_t server, HANDLE serverThread) {
  for (;;) {
    const HLLReplyWait result = WaitHLLReply(event, serverThread, kAnswerCheckMs);
    if (result == HLLReplyWait::kReplied) return true;
    if (result == HLLReplyWait::kPeerEnded || result == HLLReplyWait::kFailed) return false;
    if (ServerThreadId() != server) {
      // An answer set just before the server went away still counts.
      return WaitHLLReply(event, nullptr, 0) == HLLReplyWait::kReplied;
    }
  }
}

// The calling thread's block, or none (table full, or no tables here).
VRDAPIBlock* CallerBlock() { return TablesOpen() ? GetVRDAPIBlock() : nullptr; }

// One request of `block` to the session-control server: the trace line, the
// session letter where the request names one (null: it names none), the code
// and the call; `result` takes the server's answer. Without a block nothing
// is sent and `result` keeps the caller's starting value.
void CallServer(VRDAPIBlock* block, const char* caller, uint32_t code, const char* letter, uint32_t& result) {
  if (block == nullptr) return;
  WriteTraceLine("%s - Calling to TDW", caller);
  if (letter != nullptr) block->SessionLetter[0] = *letter;
  block->RequestCode = code;
  VRDAPICalltoTDW(*block);
  result = block->Result;
}

}  // namespace

void VRDAPICalltoTDW(VRDAPIBlock& block) {
  WriteTraceLine("VRDAPICalltoTDW enter");
  uint32_t server = ServerThreadId();
  // An emulator that was killed leaves its server's id published; a thread
  // that cannot be opened answers nothing, so it counts as no server.
  HANDLE serverThread = OpenHLLThreadForWait(server);
  if (serverThread == nullptr) {
    server = 0;
    if (block.RequestCode != kVrdStartSession) {
      WriteTraceLine("VRDAPICalltoTDW TDW not started: returning VRD_SYSTEM_ERROR");
    } else {
      WriteTraceLine("VRDAPICalltoTDW TDW not started, attempting to launch QEL");
      server = AwaitServerThread(&serverThread);
    }
  }
  const uint32_t message = AtomicLoad(&Header()->MsgVRDAPICall);
  // The server thread itself (a Java method it runs calling in) would wait
  // for its own answer for ever.
  if (server == 0 || message == 0 || block.BlockAtom == 0 || server == GetHLLThreadId()) {
    CloseHLLHandle(serverThread);
    block.Result = kVrdSystemError;
    WriteTraceLine("VRDAPICalltoTDW return - nRet=[%d]", static_cast<int>(block.Result));
    return;
  }

  WriteTraceLine("VRDAPICalltoTDW - WaitEvent %p %s %hx", static_cast<void*>(&block), block.EventName,
                 block.BlockAtom);
  HANDLE event = block.BlockEvent.As<HANDLE>();
  // The event is not reset here: only the waker that claims an answer sets it
  // (ClaimAnswer), so no earlier request can have left a signal in it; one
  // that took no answer of its own resets it below.
  // Set before the post: the server may answer at once, and it serves only
  // blocks that wait.
  AtomicStore(&block.Waiting, uint8_t{1});
  bool answered = false;
  if (!PostHLLThreadMessage(server, message, static_cast<WPARAM>(block.BlockAtom), 0)) {
    // The thread is ending or its id is stale: nobody will answer.
    WriteTraceLine("VRDAPICalltoTDW - cannot post to thread %x, gle=%lu", server, GetLastError());
  } else {
    WriteTraceLine("AwaitHLLEvent " HLL_HANDLE_FMT ", timeout %d", HLL_HANDLE_ARG(event), -1);
    FlushTrace();
    answered = AwaitAnswer(event, server, serverThread);
  }
  // Giving up takes the claim back, unless a waker has taken it first: then
  // its answer is this request's and comes at once.
  if (!answered && AtomicExchange(&block.Waiting, uint8_t{0}) == 0)
    answered = WaitHLLReply(event, nullptr, kClaimedAnswerMs) == HLLReplyWait::kReplied;
  AtomicStore(&block.Waiting, uint8_t{0});
  CloseHLLHandle(serverThread);
  if (!answered) block.Result = kVrdSystemError;
  // Gave up, or answered 9 (as the server's end answers): nothing can claim
  // this request any more, but a server that answers without a claim
  // (another version of the library in the emulator) may still set the event
  // after it, and that must not end the next request.
  if (!answered || block.Result == kVrdSystemError) ResetHLLEvent(event);
  WriteTraceLine("VRDAPICalltoTDW return - nRet=[%d]", static_cast<int>(block.Result));
}

uint32_t qelStartSession(const char* profile, char letter, uint16_t windowState) {
  WriteTraceLine("qelStartSession - Enter (%s, %c, %hu)", Printable(profile), letter, windowState);
  uint32_t result = kVrdSystemError;
  // A missing profile is refused before a block is taken; 9, not 2: the
  // utility interface reads 2 from Start Session as "started".
  VRDAPIBlock* block = profile != nullptr ? CallerBlock() : nullptr;
  if (block != nullptr) {
    std::memset(block->Profile, 0, kProfileSize);
    std::memcpy(block->Profile, profile, strnlen(profile, kProfileTextMax));
    block->WindowState = windowState;
  }
  CallServer(block, "qelStartSession", kVrdStartSession, &letter, result);
  WriteTraceLine("qelStartSession - Exit [%lu]", static_cast<unsigned long>(result));
  return result;
}

uint32_t qelStopSession(char letter, uint16_t option) {
  WriteTraceLine("qelStopSession - Enter (%c, %hu)", letter, option);
  uint32_t result = TablesOpen() ? 0 : kVrdSystemError;
  CallServer(CallerBlock(), "qelStopSession", kVrdStopSession, &letter, result);
  WriteTraceLine("qelStopSession - Exit [%d]", static_cast<int>(result));
  return result;
}

uint32_t qelConnectSession(char letter) {
  WriteTraceLine("qelConnectSession - Enter (%c)", letter);
  uint32_t result = TablesOpen() ? 0 : kVrdSystemError;
  CallServer(CallerBlock(), "qelConnectSession", kVrdConnectSession, &letter, result);
  WriteTraceLine("qelConnectSession - Exit [%d]", static_cast<int>(result));
  return result;
}

uint32_t qelDisconnectSession(char letter) {
  WriteTraceLine("qelDisconnectSession - Enter (%c)", letter);
  uint32_t result = TablesOpen() ? 0 : kVrdSystemError;
  CallServer(CallerBlock(), "qelDisconnectSession", kVrdDisconnectSession, &letter, result);
  WriteTraceLine("qelDisconnectSession - Exit [%d]", static_cast<int>(result));
  return result;
}

uint32_t qelQuerySessionList(uint32_t count, void* buffer) {
  WriteTraceLine("qelQuerySessionList - Enter (%lu)", static_cast<unsigned long>(count));
  uint32_t result = TablesOpen() ? 0 : kVrdSystemError;
  VRDAPIBlock* block = CallerBlock();
  CallServer(block, "qelQuerySessionList", kVrdQuerySessionList, nullptr, result);
  if (block != nullptr && count != 0 && buffer != nullptr) {
    WriteTraceLine("qelQuerySessionList - Returned from TDW, Copying reply data");
    // Never more than the caller asked for, nor past the reply field.
    const uint32_t entries = std::min({result, count, kSessionListMaxEntries});
    std::memcpy(buffer, block->SessionListReply, static_cast<size_t>(entries) * kSessionListEntrySize);
  }
  WriteTraceLine("qelQuerySessionList - Exit [%lu]", static_cast<unsigned long>(result));
  return result;
}

uint32_t qelQueryEmulatorStatus(char letter) {
  WriteTraceLine("qelQueryEmulatorStatus - Enter (%c)", letter);
  uint32_t result = TablesOpen() ? 0 : kVrdSystemError;
  CallServer(CallerBlock(), "qelQueryEmulatorStatus", kVrdQueryEmulatorStatus, &letter, result);
  WriteTraceLine("qelQueryEmulatorStatus - Exit [%lu]", static_cast<unsigned long>(result));
  return result;
}

uint32_t qelQueryWorkstationProfile(char letter, char* buffer) {
  WriteTraceLine("qelQueryWorkstationProfile - Enter (%c)", letter);
  uint32_t result = TablesOpen() ? 0 : kVrdSystemError;
  VRDAPIBlock* block = CallerBlock();
  CallServer(block, "qelQueryWorkstationProfile", kVrdQueryWorkstationProfile, &letter, result);
  if (block != nullptr) {
    WriteTraceLine("qelQueryWorkstationProfile - Returned from TDW, copying Reply Data");
    if (buffer != nullptr) {
      // The caller's buffer holds 260 bytes: the text and its NUL, no more.
      const size_t length = strnlen(block->Profile, kProfileTextMax);
      std::memcpy(buffer, block->Profile, length);
      buffer[length] = '\0';
    }
  }
  WriteTraceLine("qelQueryWorkstationProfile - Exit [%d]", static_cast<int>(result));
  return result;
}

uint32_t qelQueryConnectionInfo(char letter, void* buffer) {
  WriteTraceLine("qelQueryConnectionInfo - Enter (%c)", letter);
  uint32_t result = TablesOpen() ? 0 : kVrdSystemError;
  CallServer(CallerBlock(), "qelQueryConnectionInfo", kVrdQueryConnectionInfo, nullptr, result);
  WriteTraceLine("qelQueryConnectionInfo - Exit [%d]", static_cast<int>(result));
  return result;
}

uint32_t qelSetLinkTimeout(char letter, uint16_t value) {
  WriteTraceLine("qelSetLinkTimeout - Enter (%c, %hu)", letter, value);
  uint32_t result = kVrdSystemError;
  CallServer(CallerBlock(), "qelSetLinkTimeout", kVrdSetLinkTimeout, nullptr, result);
  WriteTraceLine("qelSetLinkTimeout - Exit [%lu]", static_cast<unsigned long>(result));
  return result;
}

extern "C" {

uint32_t WINAPI QueryEmulatorStatusEntry(char letter) { return qelQueryEmulatorStatus(UpperSessionLetter(letter)); }

uint32_t WINAPI QueryWorkstationProfileEntry(char letter, char* buffer) {
  return qelQueryWorkstationProfile(UpperSessionLetter(letter), buffer);
}

uint32_t WINAPI StartSessionEntry(char* profile, char letter, uint16_t windowState) {
  return qelStartSession(profile, UpperSessionLetter(letter), windowState);
}

uint32_t WINAPI StopSessionEntry(char letter, uint16_t option) {
  return qelStopSession(UpperSessionLetter(letter), option);
}

uint32_t WINAPI ConnectSessionEntry(char letter) { return qelConnectSession(UpperSessionLetter(letter)); }

uint32_t WINAPI DisconnectSessionEntry(char letter) { return qelDisconnectSession(UpperSessionLetter(letter)); }

uint32_t WINAPI QuerySessionListEntry(uint32_t count, void* buffer) { return qelQuerySessionList(count, buffer); }

uint32_t WINAPI SetLinkTimeoutEntry(char letter, uint16_t value) { return qelSetLinkTimeout(letter, value); }

uint32_t WINAPI QueryConnectionInfoEntry(char letter, void* buffer) {
  return qelQueryConnectionInfo(UpperSessionLetter(letter), buffer);
}

uint32_t WINAPI UnsupportedSessionEntry(uint16_t, uint16_t, uint16_t, void*) { return kVrdSystemError; }

}  // extern "C"
