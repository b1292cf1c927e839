// The configured sessions of the registry, the long names of sessions, and
// the session-control answers the utility interface reads.
#include <algorithm>
#include <cstring>

#include "ehllapi/session_control.h"
#include "shared/os_layer.h"
#include "utlapi/utl_call.h"
#include "utlapi/utl_sessions.h"
#include "utlapi/utl_trace.h"

bool UTLReadConfiguredProfile(HKEY key, const char* valueName, char (&profile)[kUTLProfileSlotSize]) {
  std::memset(profile, 0, sizeof(profile));
  // Whatever its type, the data is taken as text: up to its first NUL or its
  // size. A slot's worth of bytes tells: a text that fills them all without
  // a NUL is longer than a slot holds.
  char data[kUTLProfileSlotSize] = {};
  uint32_t size = 0;
  if (!ReadHLLRegistryValueStart(key, valueName, data, sizeof(data), &size)) return false;
  // A longer path cut to the slot would name another file.
  const size_t length = strnlen(data, size);
  if (length == 0 || length > kUTLProfileTextMax) return false;
  std::memcpy(profile, data, length);
  return true;
}

int getConfiguredSessions(UTLConfiguredSessions* sessions) {
  UTLTrace({"getConfiguredSessions Enter"});
  std::memset(sessions, 0, sizeof(*sessions));
  int result = 0;
  if (HKEY key = OpenHLLMachineKeyForReading(kUTLConfiguredSessionsKey)) {
    result = 1;
    for (uint32_t i = 0; i < kUTLSessionLetters; ++i) {
      const char name[2] = {static_cast<char>('A' + i), '\0'};
      UTLReadConfiguredProfile(key, name, sessions->Profiles[i]);
    }
    CloseHLLRegistryKey(key);
  }
  return UTLExit("getConfiguredSessions Exit\r\nRet Code=", result);
}

uint32_t UTLLongNameOf(const char* path, char (&name)[kUTLProfileSlotSize]) {
  std::memset(name, 0, sizeof(name));
  const size_t length = strnlen(path, kUTLProfileBufferSize);
  // From the last backslash, which the name keeps, or from the start.
  size_t start = 0;
  for (size_t i = length; i-- > 0;) {
    if (path[i] == '\\') {
      start = i;
      break;
    }
  }
  // To the last dot when it lies in the file name: a dot in a folder name is
  // no extension, and a text that is only an extension (".ws") names nothing.
  size_t end = length;
  for (size_t i = length; i-- > start;) {
    if (path[i] == '.') {
      end = i;
      break;
    }
  }
  const uint32_t n = static_cast<uint32_t>(std::min<size_t>(end - start, kUTLProfileTextMax));
  std::memcpy(name, path + start, n);
  return n;
}

uint32_t getSessionLongName(char letter, char (&name)[kUTLProfileSlotSize]) {
  UTLTrace({"getSessionLongName Enter"});
  std::memset(name, 0, sizeof(name));
  char profile[kUTLProfileBufferSize] = {};
  uint32_t result = 0;
  // 1 is the only "found": 9 (no server) leaves the thread's last profile in
  // the buffer, which is no profile of this letter.
  if (QueryWorkstationProfileEntry(letter, profile) == 1) result = UTLLongNameOf(profile, name);
  UTLExit("getSessionLongName Exit\r\nRet Code=", static_cast<int>(result));
  return result;
}

bool UTLSessionControlAbsent() {
  // Query Connection Info asks the server nothing of Java: 0 from a running
  // server, 9 when none runs.
  char unused[64] = {};
  return QueryConnectionInfoEntry('A', unused) == kVrdSystemError;
}

bool UTLQueryEmulatorStatus(char letter, uint32_t* status) {
  *status = QueryEmulatorStatusEntry(letter);
  return *status != kVrdSystemError || !UTLSessionControlAbsent();
}

int UTLReadSessionList(UTLSessionListEntry (&list)[kUTLSessionLetters]) {
  std::memset(list, 0, sizeof(list));
  uint32_t count = QuerySessionListEntry(0, nullptr);
  if (count == kVrdSystemError && UTLSessionControlAbsent()) return kUTLSystemError;
  if (count == 0) return 0;
  // The entry copies as many entries as it is asked for: never more than the list holds.
  count = std::min(count, kUTLSessionLetters);
  const uint32_t answered = QuerySessionListEntry(count, list);
  if (answered == kVrdSystemError && UTLSessionControlAbsent()) {
    std::memset(list, 0, sizeof(list));
    return kUTLSystemError;
  }
  return static_cast<int>(std::min(answered, count));
}
