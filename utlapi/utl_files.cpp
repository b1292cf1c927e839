#include "utlapi/utl_files.h"

#include <cstring>

#include "ehllapi/function_numbers.h"
#include "utlapi/utl_call.h"
#include "utlapi/utl_return_codes.h"
#include "utlapi/utl_trace.h"

namespace {

// The transfer's return codes that mean it ended well.
constexpr uint16_t kRcTransferDone = 3;
constexpr uint16_t kRcTransferDoneToo = 4;
constexpr uint16_t kRcTransferDoneAsWell = 101;
constexpr uint16_t kRcTransferTimedOut = 27;
constexpr uint16_t kRcTransferCancelled = 5;

// The transfer's return code as this interface reports it.
uint16_t TransferCode(uint16_t rc) {
  if (rc == kRcTransferDone || rc == kRcTransferDoneToo || rc == kRcTransferDoneAsWell) return 0;
  if (rc == kRcTransferTimedOut) return static_cast<uint16_t>(-kUTLTransferFailed);
  if (rc == kRcTransferCancelled) return static_cast<uint16_t>(-kUTLTransferCancelled);
  return rc;
}

int Transfer(uint16_t function, UTLHandle handle, char* command, WORD length) {
  const bool receive = function == HA_RECEIVE_FILE;
  UTLClientRef client = receive ? UTLFindSessionClient(handle) : UTLClients().FindClient(handle);
  if (!client) return receive ? 0 : kUTLUnknownClient;
  if (command == nullptr) return kUTLBadArgument;
  const int connected = UTLClient::ConnectPS(client.get());
  // Not connected to its own session, the thread may be connected to
  // another client's, which must not get this transfer.
  if (connected != kUTLOk) return connected;
  // A length past the command's end would have the bridge read beyond it.
  const UTLReply reply = UTLRequest(function, command, strnlen(command, length));
  if (receive) UTLTrace({"UTLReceiveFile: EHLLAPI returned", UTLTraceNumber(reply.rc)});
  const uint16_t rc = TransferCode(reply.rc);
  if (receive && rc == 0 && reply.rc != 0) UTLTrace({"UTLReceiveFile: Setting Return Code to 0"});
  return UTLMapReturnCode(rc);
}

}  // namespace

extern "C" int WINAPI UTLSendFile(UTLHandle client, char* command, WORD length) {
  UTLTrace({"UTLSendFile Enter\r\nHWND=", UTLTraceHandle(client), "\r\nCommand", UTLTraceText(command, length),
            "\r\nLength=", UTLTraceNumber(length)});
  return UTLExit("UTLSendFile Exit\r\nRet Code=", Transfer(HA_SEND_FILE, client, command, length));
}

extern "C" int WINAPI UTLReceiveFile(UTLHandle client, char* command, WORD length) {
  UTLTrace({"UTLReceiveFile Enter\r\nHWND=", UTLTraceHandle(client), "\r\nCommand=", UTLTraceText(command, length),
            "\r\nLength=", UTLTraceNumber(length)});
  return UTLExit("UTLReceiveFile Exit\r\nRet Code=", Transfer(HA_RECEIVE_FILE, client, command, length));
}
