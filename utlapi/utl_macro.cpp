#include "utlapi/utl_macro.h"

#include <cstring>

#include "ehllapi/function_numbers.h"
#include "utlapi/utl_call.h"
#include "utlapi/utl_return_codes.h"
#include "utlapi/utl_trace.h"

namespace {

// Two zero bytes, the name zero-padded to 8, a zero byte.
constexpr size_t kMacroRecordSize = 11;
constexpr size_t kMacroNameAt = 2;

int RunMacro(UTLHandle handle, const char* session, const char* name) {
  if (session == nullptr || name == nullptr) return kUTLBadArgument;
  uint8_t record[kMacroRecordSize] = {};
  std::memcpy(record + kMacroNameAt, name, strnlen(name, kUTLMacroNameMax));

  UTLClientRef client = UTLClients().FindClient(handle);
  const bool connected = client && client->IsPSConnected();
  if (connected && client->SessionLetter() != '\0' && client->SessionLetter() == session[0]) {
    // The client's session, connected on some thread: connected on this one
    // first, as every operation on the client's session is.
    const int answer = UTLClient::ConnectPS(client.get());
    if (answer != kUTLOk) return answer;
    return UTLRequest(HA_START_PLAYING_MACRO, record, sizeof(record)).Mapped();
  }

  char letter[2] = {session[0], '\0'};
  int result = UTLRequest(HA_CONNECT_PS, letter, 1).Mapped();
  if (result == kUTLOk) {
    result = UTLRequest(HA_START_PLAYING_MACRO, record, sizeof(record)).Mapped();
    UTLRequest(HA_DISCONNECT_PS, letter, 1);
  }
  // The thread serves the client's session again, as it did before.
  if (connected) UTLClient::ConnectPS(client.get());
  return result;
}

}  // namespace

extern "C" int WINAPI UTLRunEmulatorMacro(UTLHandle client, char* session, char* macroName) {
  UTLTrace({"UTLRunEmulatorMacro Enter\r\nHWND=", UTLTraceHandle(client), "\r\nSession=", session,
            "\r\nMacro Name=", macroName});
  return UTLExit("UTLRunEmulatorMacro Exit\r\nRet Code=", RunMacro(client, session, macroName));
}
