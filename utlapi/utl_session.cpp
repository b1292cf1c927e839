/*
 * Connects and disconnects a registered client's session by name on the calling thread. Connect
 * disconnects any session the client already names, records the new name and connects its
 * presentation space through UTLClient::ConnectPS. Disconnect first reconnects to the client's own
 * session, then sends Disconnect Presentation Space, and clears the client's session name whatever
 * the outcome.
 */
#include "utlapi/utl_session.h"

#include "ehllapi/function_numbers.h"
#include "utlapi/utl_call.h"
#include "utlapi/utl_return_codes.h"
#include "utlapi/utl_trace.h"

namespace {

int Connect(UTLHandle handle, const char* session) {
  UTLClientRef client = UTLClients().FindClient(handle);
  if (!client) return kUTLUnknownClient;
  // The lookup comes first, so an unknown handle answers -1 even when the session name is null.
  if (session == nullptr) return kUTLBadArgument;
  char old[kUTLSessionNameSize];
  client->CopySessionName(old);
  // The answer of this disconnect is dropped: a failure there does not stop the new name from
  // being set and connected.
  if (old[0] != '\0') UTLDisconnectSession(handle);
  client->SetSessionName(session);
  return UTLClient::ConnectPS(client.get());
}

int Disconnect(UTLHandle handle) {
  UTLClientRef client = UTLFindSessionClient(handle);
  if (!client) return kUTLUnknownClient;
  // A client that is not marked as connected still has its name cleared below, but it answers -1.
  int result = kUTLUnknownClient;
  if (client->IsPSConnected()) {
    // The thread may be connected to another client's session by now: only
    // the client's own is disconnected.
    result = UTLClient::ConnectPS(client.get());
    if (result == kUTLOk) {
      char none[1] = {'\0'};
      result = UTLRequest(HA_DISCONNECT_PS, none, 0).Mapped();
      // Only a disconnect the bridge accepted clears the connected flag, so a failed one leaves
      // the client marked as connected even though its name is cleared.
      if (result == kUTLOk) client->SetPSConnected(false);
    }
  }
  client->ClearSessionName();
  return result;
}

}  // namespace

extern "C" int WINAPI UTLConnectSession(UTLHandle client, char* session) {
  UTLTrace({"UTLConnectSession Enter\r\nHWND=", UTLTraceHandle(client), "\r\nSession=", session});
  return UTLExit("UTLConnectSession Exit\r\nRet Code=", Connect(client, session));
}

extern "C" int WINAPI UTLDisconnectSession(UTLHandle client) {
  UTLTrace({"UTLDisconnectSession Enter\r\nHWND=", UTLTraceHandle(client)});
  return UTLExit("UTLDisconnectSession Exit\r\nRet Code=", Disconnect(client));
}
