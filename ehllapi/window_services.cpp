// The window-service functions in the application's process: who holds a
// session's window, and the checks made before a request goes to the
// session's emulator, which acts on its frame window.
#include <cstddef>
#include <cstdint>

#include "ehllapi/caller_access.h"
#include "ehllapi/dispatch_groups.h"
#include "ehllapi/ended_holder.h"
#include "ehllapi/function_numbers.h"
#include "ehllapi/request_road.h"
#include "ehllapi/session_functions.h"
#include "ehllapi/window_records.h"
#include "shared/os_layer.h"
#include "shared/process_state.h"
#include "shared/session_list.h"
#include "shared/trace.h"

namespace {

constexpr int kRcWindowTaken = 11;
constexpr int32_t kCoordsBytes = sizeof(WindowCoordsRecord);
constexpr int32_t kNameBytes = sizeof(WindowNameRecord);
// A Window Status request must reach its option byte before its size is known.
constexpr int32_t kStatusOptionBytes = offsetof(WindowStatusRecord, cwin_option) + 1;

const char* CallerText(const ApplicationBlock& block) { return reinterpret_cast<const char*>(CallerDataPtr(block)); }

bool WindowConnected(const ApplicationBlock& block, int index) {
  return SessionEstablished(index) && block.WinConnected[index] != 0;
}

// The forward step moves a fixed record in and, for 103 and 104, out again:
// a caller whose length says its buffer is shorter would be read and written
// past its end.
bool RecordFits(const ApplicationBlock& block, int32_t bytes) { return CallerLengthValue(block) >= bytes; }

int ConnectWindow(ApplicationBlock& block) {
  WriteTraceLine("EHLLAPIParser HA_CONNECT_PM_SRVCS - session %c", TraceLetter(block));
  const int i = SessionIndex(CallerText(block));
  WriteTraceLine("EHLLAPIParser CPS - session ID %d", i);
  if (!SessionEstablished(i)) {
    WriteTraceLine("EHLLAPIParser CPS - invalid PS");
    return AnswerCaller(block, kRcNoSession);
  }
  const char letter = static_cast<char>('A' + i);
  // Tested and taken in one table operation: two applications never both
  // find the window free.
  SessionList::WinTake take = Sessions()->TakeSessionWin(block.BlockName, letter);
  if (take == SessionList::WinTake::kRefused &&
      ReclaimEndedHolder(block, Sessions()->GetSession(letter).ConnectedWinName)) {
    // The holder's process had ended: the window is free unless another
    // application took it meanwhile.
    take = Sessions()->TakeSessionWin(block.BlockName, letter);
  }
  if (take == SessionList::WinTake::kFailed) return AnswerCaller(block, kRcSystemError);
  if (take == SessionList::WinTake::kRefused) {
    WriteTraceLine("EHLLAPIParser CPS - window unavailable");
    return AnswerCaller(block, kRcWindowTaken);
  }
  block.WinConnected[i] = 1;
  block.WinConnectTid[i] = GetHLLThreadId();
  const int rc = ForwardEHLLAPIRequest(block, i, CallerLengthValue(block));
  if (rc != kRcOk && take == SessionList::WinTake::kTaken) {
    // The emulator refused: a connection that never came holds nothing, and
    // the window stays free for the next application.
    block.WinConnected[i] = 0;
    Sessions()->ReleaseSessionWin(block.BlockName, letter);
  }
  return rc;
}

int DisconnectWindow(ApplicationBlock& block) {
  WriteTraceLine("EHLLAPIParser HA_DISCONNECT_PM_SRVCS - session %c", TraceLetter(block));
  const int i = SessionIndex(CallerText(block));
  WriteTraceLine("EHLLAPIParser DPS - session ID %d", i);
  if (i < 0 || block.WinConnected[i] == 0 || block.WinConnectTid[i] != GetHLLThreadId())
    return AnswerCaller(block, kRcNoSession);
  Sessions()->ReleaseSessionWin(block.BlockName, static_cast<char>('A' + i));
  block.WinConnected[i] = 0;
  return AnswerCaller(block, kRcOk);
}

int QueryCoordinates(ApplicationBlock& block) {
  WriteTraceLine("EHLLAPIParser HA_QUERY_WINDOW_COORDS");
  const char* data = CallerText(block);
  if (data == nullptr) return AnswerCaller(block, kRcParameterError);
  const int index = ChosenSessionIndex(block, nullptr);
  if (!WindowConnected(block, index)) return AnswerCaller(block, kRcNoSession);
  if (!RecordFits(block, kCoordsBytes)) return AnswerCaller(block, kRcParameterError);
  return ForwardEHLLAPIRequest(block, index, kCoordsBytes);
}

int WindowStatusRequest(ApplicationBlock& block) {
  WriteTraceLine("EHLLAPIParser HA_PM_WINDOW_STATUS - session %c", TraceLetter(block));
  const int i = SessionIndex(CallerText(block));
  WriteTraceLine("EHLLAPIParser PWS - session ID %d", i);
  if (!WindowConnected(block, i)) return AnswerCaller(block, kRcNoSession);
  if (!RecordFits(block, kStatusOptionBytes)) return AnswerCaller(block, kRcParameterError);
  // The same count goes in and comes back: 28 bytes, or 24 for option 3 in
  // the 32-bit build.
  const int32_t bytes = static_cast<int32_t>(ReplyByteCount(block));
  if (!RecordFits(block, bytes)) return AnswerCaller(block, kRcParameterError);
  return ForwardEHLLAPIRequest(block, i, bytes);
}

int ChangeName(ApplicationBlock& block) {
  if (block.FunctionNumber == HA_CHANGE_SWITCH_NAME) WriteTraceLine("EHLLAPIParser HA_CHANGE_SWITCH_NAME");
  WriteTraceLine("EHLLAPIParser HA_CHANGE_WINDOW_NAME");
  const int i = SessionIndex(CallerText(block));
  if (!WindowConnected(block, i)) return AnswerCaller(block, kRcNoSession);
  // Nothing is read past the caller's record: a shorter one ends its name
  // where the caller's length ends.
  const int32_t length = CallerLengthValue(block);
  if (length <= static_cast<int32_t>(offsetof(WindowNameRecord, Option))) return AnswerCaller(block, kRcParameterError);
  const int32_t count = length < kNameBytes ? length : kNameBytes;
  const uint8_t* data = CallerDataPtr(block);
  const int32_t nameAt = offsetof(WindowNameRecord, Name);
  if (data[offsetof(WindowNameRecord, Option)] == kWinNameSet && (count <= nameAt || data[nameAt] == '\0'))
    return AnswerCaller(block, kRcParameterError);
  return ForwardEHLLAPIRequest(block, i, count);
}

}  // namespace

int DispatchWindowServices(ApplicationBlock& block) {
  if (Sessions() == nullptr) return AnswerCaller(block, kRcSystemError);
  switch (block.FunctionNumber) {
    case HA_CONNECT_PM_SRVCS:
      return ConnectWindow(block);
    case HA_DISCONNECT_PM_SRVCS:
      return DisconnectWindow(block);
    case HA_QUERY_WINDOW_COORDS:
      return QueryCoordinates(block);
    case HA_PM_WINDOW_STATUS:
      return WindowStatusRequest(block);
    case HA_CHANGE_SWITCH_NAME:
    case HA_CHANGE_WINDOW_NAME:
      return ChangeName(block);
  }
  return AnswerCaller(block, kRcNotSupported);
}
