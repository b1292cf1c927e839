#include "utlapi/utl_call.h"

#include "ehllapi/function_numbers.h"
#include "ehllapi/standard_entry.h"
#include "utlapi/utl_trace.h"

UTLReply UTLRequest(uint16_t function, void* data, size_t length, uint16_t rcWord) {
  UTLReply reply;
  // A longer length would reach the bridge cut to its low 16 bits.
  if (length > kUTLMaxRequestLength) return reply;
  WORD functionWord = function;
  WORD lengthWord = static_cast<WORD>(length);
  WORD rc = rcWord;
  WinHLLAPI(&functionWord, data, &lengthWord, &rc);
  reply.sent = true;
  reply.rc = rc;
  reply.length = lengthWord;
  return reply;
}

int UTLClient::ConnectPS(UTLClient* client) {
  if (client == nullptr) return kUTLSystemError;
  // A copy: the bridge reads the short name while another thread may rename the client.
  char name[kUTLSessionNameSize];
  client->CopySessionName(name);
  if (name[0] == '\0') return kUTLUnknownClient;
  const UTLReply reply = UTLRequest(HA_CONNECT_PS, name, 1);
  // 4: connected, the host is busy; 1: no such session.
  const uint16_t rc = reply.rc == 1 ? 200 : reply.rc == 4 ? 0 : reply.rc;
  const int result = UTLMapReturnCode(rc);
  if (result == kUTLOk) client->SetPSConnected(true);
  return result;
}

UTLClientRef UTLFindSessionClient(UTLHandle handle) {
  UTLClientRef client = UTLClients().FindClient(handle);
  if (client && client->SessionLetter() == '\0') client.Reset();
  return client;
}

UTLClientRef UTLOpenSession(UTLHandle handle, int unknownAnswer, int* answer) {
  UTLClientRef client = UTLFindSessionClient(handle);
  if (!client) {
    *answer = unknownAnswer;
    return client;
  }
  *answer = UTLClient::ConnectPS(client.get());
  // Not connected to its own session, the thread may still be connected to
  // another client's: nothing more may be sent for this one.
  if (*answer != kUTLOk) client.Reset();
  return client;
}

int UTLExit(const char* exitText, int result) {
  UTLTrace({exitText, UTLTraceNumber(result)});
  return result;
}
