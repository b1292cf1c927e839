// Starting a configured session, and stopping, connecting and disconnecting
// the session of a client, through session control.
#include <cstring>

#include "ehllapi/session_control.h"
#include "shared/os_layer.h"
#include "shared/process_state.h"
#include "utlapi/utl_call.h"
#include "utlapi/utl_sessions.h"
#include "utlapi/utl_trace.h"

namespace {

// Window states of Start Session.
constexpr uint16_t kShowHidden = 0;
constexpr uint16_t kShowNormal = 1;
constexpr uint16_t kShowMinimized = 2;
constexpr uint16_t kShowMaximized = 3;

// Start Session's answers: 0 and 2 started, 1 bad letter, 3 not carried out.
constexpr uint32_t kStartedAlready = 2;
constexpr uint32_t kStartBadLetter = 1;
constexpr uint32_t kStartRefused = 3;

// By exact, case-sensitive comparison of the whole text.
uint16_t WindowStateOf(const char* show) {
  if (std::strcmp(show, "H") == 0) return kShowHidden;
  if (std::strcmp(show, "I") == 0) return kShowMinimized;
  if (std::strcmp(show, "M") == 0) return kShowMaximized;
  return kShowNormal;
}

int MapStartAnswer(uint32_t r) {
  if (r == kVrdOk || r == kStartedAlready) return kUTLOk;
  if (r == kStartBadLetter) return kUTLConnectNoSession;
  if (r == kStartRefused) return kUTLNotCarriedOut;
  if (r == kVrdSystemError) return kUTLSystemError;
  return static_cast<int>(r);
}

int StartSession(const char* session, const char* show) {
  if (session == nullptr || show == nullptr) return kUTLBadArgument;
  HKEY key = OpenHLLMachineKeyForReading(kUTLConfiguredSessionsKey);
  if (key == nullptr) return kUTLSystemError;
  // Only one-letter values configure a session; any other text (the empty
  // one would be the key's default value) names none.
  char profile[kUTLProfileSlotSize];
  const bool configured = IsUpperSessionLetter(UpperSessionLetter(session[0])) && session[1] == '\0' &&
                          UTLReadConfiguredProfile(key, session, profile);
  CloseHLLRegistryKey(key);
  if (!configured) return kUTLNotCarriedOut;
  return MapStartAnswer(StartSessionEntry(profile, session[0], WindowStateOf(show)));
}

// Stop, connect or disconnect: 1 true, 0 false, 9 no server.
int SessionRequest(UTLHandle handle, uint32_t (*request)(char letter)) {
  UTLClientRef client = UTLFindSessionClient(handle);
  if (!client) return kUTLNoSession;
  const uint32_t r = request(client->SessionLetter());
  // 9 is no success: the server that would have done it is not there.
  if (r == kVrdSystemError) return kUTLSystemError;
  if ((r & 0xFFFF) == 0) return kUTLNotCarriedOut;
  return static_cast<int>(r);
}

uint32_t Stop(char letter) { return StopSessionEntry(letter, 1); }
uint32_t Connect(char letter) { return ConnectSessionEntry(letter); }
uint32_t Disconnect(char letter) { return DisconnectSessionEntry(letter); }

}  // namespace

extern "C" int WINAPI UTLStartSession(UTLHandle client, char* session, char* show) {
  UTLTrace({"UTLStartSession Enter\r\nHWND=", UTLTraceHandle(client), "\r\nSession=", session, "\r\nShow=", show});
  return UTLExit("UTLStartSession Exit\r\nRet Code=", StartSession(session, show));
}

extern "C" int WINAPI UTLStopSession(UTLHandle client) {
  UTLTrace({"UTLStopSession Enter\r\nHWND=", UTLTraceHandle(client)});
  return UTLExit("UTLStopSession Exit\r\nRet Code=", SessionRequest(client, Stop));
}

extern "C" int WINAPI UTLSessionOn(UTLHandle client) {
  UTLTrace({"UTLSessionOn Enter\r\nHWND=", UTLTraceHandle(client)});
  return UTLExit("UTLSessionOn Exit\r\nRet Code=", SessionRequest(client, Connect));
}

extern "C" int WINAPI UTLSessionOff(UTLHandle client) {
  UTLTrace({"UTLSessionOff Enter\r\nHWND=", UTLTraceHandle(client)});
  return UTLExit("UTLSessionOff Exit\r\nRet Code=", SessionRequest(client, Disconnect));
}
