// UTLWaitForEvent: the polling loop over one event table.
#include <cstring>
#include <vector>

#include "ehllapi/function_numbers.h"
#include "ehllapi/session_control.h"
#include "shared/os_layer.h"
#include "utlapi/utl_call.h"
#include "utlapi/utl_event_tables.h"
#include "utlapi/utl_keys.h"
#include "utlapi/utl_return_codes.h"
#include "utlapi/utl_screen.h"
#include "utlapi/utl_trace.h"
#include "utlapi/utl_waits.h"

namespace {

// Positions are computed for this width when the session size cannot be read.
constexpr uint32_t kFallbackColumns = 80;
constexpr uint32_t kSessionConnectThreshold = 3;

// What the events of one wait share: readings made at the start and the
// quiet time of the host.
struct WaitState {
  UTLHandle handle;
  char letter;
  int columns;
  int cursorAtStart;  // not a position: the first position read stands for it
  int64_t now;        // the clock at the deadline test of the last pass
  int64_t quietSince;
  char key[kUTLKeyBufferSize];  // the key intercepted in this pass, or none
};

// Copy Presentation Space to String of the event's text length at its
// position into *read; false when the screen could not be read.
bool ReadScreenText(const UTLEventView& event, const WaitState& state, std::unique_ptr<char[]>* read) {
  *read = UTLTextBuffer(event.text.size());
  if (!*read || event.text.size() > kUTLMaxRequestLength) return false;
  const int position = (event.row - 1) * state.columns + event.col;
  const UTLReply reply = UTLRequest(HA_COPY_PS_TO_STR, read->get(), event.text.size(), static_cast<uint16_t>(position));
  // 4 and 5: the host is busy or the keyboard inhibited, the text copied all the same.
  return reply.sent && (reply.rc == 0 || reply.rc == 4 || reply.rc == 5);
}

bool Fires(const UTLEventView& event, WaitState& state) {
  switch (event.type) {
    case kUTLEventString:
    case kUTLEventStringNotAt: {
      std::unique_ptr<char[]> read;
      const bool wasRead = ReadScreenText(event, state, &read);
      const bool equal = read && std::strcmp(read.get(), event.text.c_str()) == 0;
      // An unreadable screen tells nothing about what is not there.
      return event.type == kUTLEventString ? equal : wasRead && !equal;
    }
    case kUTLEventCursor: {
      const int p = UTLGetCursorLocation(state.handle);
      return p > 0 && p == (event.row - 1) * state.columns + event.col;
    }
    case kUTLEventCursorMove: {
      const int p = UTLGetCursorLocation(state.handle);
      if (p <= 0) return false;
      if (state.cursorAtStart <= 0) state.cursorAtStart = p;
      return p != state.cursorAtStart;
    }
    case kUTLEventKey:
      return std::strcmp(state.key, event.text.c_str()) == 0;
    case kUTLEventHostQuiet: {
      const int status = UTLGetConnectionStatus(state.handle, 1);
      // A failed reading is no sign of quiet: the quiet time starts again.
      if (status < 0 || UTLStatusBusy(status)) {
        state.quietSince = state.now;
        return false;
      }
      return state.now - state.quietSince >= event.settleTime;
    }
    case kUTLEventWait: {
      const int status = UTLGetConnectionStatus(state.handle, 1);
      return status >= 0 && !UTLStatusBusy(status);
    }
    case kUTLEventHostConnect:
      return UTLHostConnected(QueryEmulatorStatusEntry(state.letter), kSessionConnectThreshold);
    case kUTLEventHostDisconnect:
      return UTLHostDisconnected(QueryEmulatorStatusEntry(state.letter));
    default:
      return false;
  }
}

int WaitForEvent(UTLHandle handle, WORD table, WORD timeout) {
  UTLClientRef client = UTLFindSessionClient(handle);
  const char letter = client ? client->SessionLetter() : '\0';
  if (letter == '\0') return kUTLUnknownClient;
  if (table >= kUTLEventTableCount) return kUTLBadTable;
  const UTLDeadline deadline(timeout);
  UTLKeyWatch watch(handle, *client.get());
  WaitState state{handle, letter, 0, 0, deadline.Start(), deadline.Start(), {}};
  state.cursorAtStart = UTLGetCursorLocation(handle);
  const UTLSessionShape shape = UTLQuerySessionShape();
  state.columns = static_cast<int>(shape.result == kUTLOk && shape.cols != 0 ? shape.cols : kFallbackColumns);

  UTLEventTableSet& tables = UTLEventTables(letter);
  std::vector<UTLEventView> events;
  for (;;) {
    std::memset(state.key, 0, sizeof(state.key));
    watch.PassOn(state.key);
    // The table as it is now, first added first. Without memory for the
    // copy the wait ends; the watch puts the wait setting back on the way out.
    if (!tables.Views(table, &events)) return kUTLSystemError;
    const UTLEventView* fired = nullptr;
    for (const UTLEventView& event : events) {
      if (Fires(event, state)) {
        fired = &event;
        break;
      }
    }
    state.now = UTLClockMs();
    if (deadline.PassedAt(state.now)) return kUTLTimedOut;
    HLLSleep(kUTLPollMs);
    if (fired != nullptr) return static_cast<int>(fired->id);
  }
}

}  // namespace

extern "C" int WINAPI UTLWaitForEvent(UTLHandle client, WORD table, WORD timeout) {
  UTLTrace({"UTLWaitForEvent Enter\r\nHWND=", UTLTraceHandle(client), "\r\nTable=", UTLTraceNumber(table),
            "\r\nTimeout=", UTLTraceNumber(timeout)});
  return UTLExit("UTLWaitForEvent Exit\r\nRet Code=", WaitForEvent(client, table, timeout));
}
