// The lists and counts of sessions, the status of one session and the
// workstation profile of a client's session.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ehllapi/session_control.h"
#include "shared/process_state.h"
#include "utlapi/utl_call.h"
#include "utlapi/utl_sessions.h"
#include "utlapi/utl_trace.h"

namespace {

constexpr WORD kMinListLength = 2;

// Appends items to the caller's buffer, keeping the last byte for the NUL:
// an item that does not fit whole is cut to the room left, and nothing
// follows it.
class ListText {
 public:
  ListText(char* buffer, size_t length) : buffer_(buffer), room_(length - 1) {}
  void Append(char letter, const char* text) {
    if (full_) return;
    // Letter, blank, up to 255 characters, comma, blank and the NUL.
    char item[kUTLProfileSlotSize + 4];
    const int formatted = std::snprintf(item, sizeof(item), "%c %s, ", letter, text);
    if (formatted <= 0) return;
    // A text of more than 255 characters is cut to the item's room.
    size_t n = std::min(static_cast<size_t>(formatted), sizeof(item) - 1);
    if (n > room_ - used_) {
      n = room_ - used_;
      full_ = true;
    }
    std::memcpy(buffer_ + used_, item, n);
    used_ += n;
  }
  // The list's result: the last character (the blank of the last ", ")
  // removed, then the length less one, so the comma the text keeps at its
  // end is not counted; -1 for an empty list.
  int Finish() {
    if (used_ > 0) buffer_[--used_] = '\0';
    return static_cast<int>(used_) - 1;
  }

 private:
  char* buffer_;
  size_t room_;
  size_t used_ = 0;
  bool full_ = false;
};

bool IsListState(WORD state) { return state == 1 || state == 2 || state == 3 || state == 11 || state == 12; }

int ConfiguredSessions(ListText& list, WORD state) {
  UTLConfiguredSessions configured;
  getConfiguredSessions(&configured);
  int count = 0;
  for (uint32_t i = 0; i < kUTLSessionLetters; ++i) {
    if (configured.Profiles[i][0] == '\0') continue;
    if (state == 1) list.Append(static_cast<char>('A' + i), configured.Profiles[i]);
    ++count;
  }
  return state == 1 ? list.Finish() : count;
}

int EmulatorSessions(char* buffer, WORD length, ListText& list, WORD state) {
  UTLSessionListEntry entries[kUTLSessionLetters];
  const int n = UTLReadSessionList(entries);
  if (n <= 0) return n;
  // The list was cleared before the first request; once more, as the
  // requests may have taken a while.
  std::memset(buffer, 0, length);
  int count = 0;
  for (int i = 0; i < n; ++i) {
    const char letter = entries[i].Letter;
    // An entry that names no letter names no session.
    if (!IsUpperSessionLetter(letter)) continue;
    const uint32_t kind = entries[i].Status & 3;
    const bool listed = (kind == kUTLSessionListStarted && (state == 2 || state == 3)) ||
                        (kind == kUTLSessionListConnected && state == 12);
    const bool counted = (kind == kUTLSessionListStarted && (state == 5 || state == 6)) ||
                         (kind == kUTLSessionListConnected && state == 15);
    if (counted) ++count;
    if (listed) {
      char name[kUTLProfileSlotSize];
      getSessionLongName(letter, name);
      list.Append(letter, name);
    }
  }
  return IsListState(state) ? list.Finish() : count;
}

int GetSessions(char* buffer, WORD length, WORD state) {
  if (buffer == nullptr || length < kMinListLength) return kUTLBadArgument;
  std::memset(buffer, 0, length);
  ListText list(buffer, length);
  if (state == 1 || state == 4) return ConfiguredSessions(list, state);
  return EmulatorSessions(buffer, length, list, state);
}

bool IsStatusSelector(WORD selector) { return selector <= 3 || (selector >= 14 && selector <= 16); }

int SessionStatus(const char* session, WORD selector) {
  if (session == nullptr || !IsStatusSelector(selector)) return kUTLBadArgument;
  const char letter = UpperSessionLetter(session[0]);
  if (!IsUpperSessionLetter(letter)) return kUTLConnectNoSession;
  if (selector == 1 || selector == 2) {
    UTLConfiguredSessions configured;
    getConfiguredSessions(&configured);
    return configured.Profiles[letter - 'A'][0] != '\0' ? 1 : 0;
  }
  uint32_t status = 0;
  if (!UTLQueryEmulatorStatus(letter, &status)) return kUTLSystemError;
  const uint32_t bit = selector == 3 ? 0x1 : selector == 14 ? 0x2 : selector == 15 ? 0x4 : 0;
  if (bit != 0 && (status & bit) != 0) return 1;
  return static_cast<int>(status);
}

int Configuration(UTLHandle handle, char* buffer, WORD length) {
  if (buffer == nullptr) return kUTLBadArgument;
  UTLClientRef client = UTLFindSessionClient(handle);
  if (!client) return kUTLBadArgument;
  char profile[kUTLProfileBufferSize] = {};
  const uint32_t found = QueryWorkstationProfileEntry(client->SessionLetter(), profile);
  // 9: no server; the block's last profile, of another request, is no answer.
  if (found == kVrdSystemError) return kUTLSystemError;
  if (found != 1) return 3;
  if (length > 0) {
    const size_t n = strnlen(profile, length - 1u);
    std::memcpy(buffer, profile, n);
    buffer[n] = '\0';
  }
  return kUTLOk;
}

}  // namespace

extern "C" int WINAPI UTLGetSessions(UTLHandle client, char* buffer, WORD length, WORD state) {
  UTLTrace({"UTLGetSessions Enter\r\nHWND=", UTLTraceHandle(client), "\r\nBuffer Length=", UTLTraceNumber(length),
            "\r\nState=", UTLTraceNumber(state)});
  const int result = GetSessions(buffer, length, state);
  UTLTrace({"UTLGetSessions Exit\r\nList=", UTLTraceText(buffer, length), "Ret Code=", UTLTraceNumber(result)});
  return result;
}

extern "C" int WINAPI UTLGetSessionStatus(UTLHandle client, char* session, WORD selector) {
  UTLTrace({"UTLGetSessionStatus Enter\r\nHWND=", UTLTraceHandle(client), "\r\nSession=", session, "\r\nStatus=",
            UTLTraceNumber(selector)});
  return UTLExit("UTLGetSessionStatus Exit\r\nRet Code=", SessionStatus(session, selector));
}

extern "C" int WINAPI UTLGetConfiguration(UTLHandle client, char* buffer, WORD length) {
  // The buffer is cleared before anything is tested, an unknown client's too.
  if (buffer != nullptr) std::memset(buffer, 0, length);
  UTLTrace({"UTLGetConfiguration Enter"});
  return Configuration(client, buffer, length);
}
