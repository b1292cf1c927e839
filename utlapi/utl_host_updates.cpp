/*
 * Builds the records of the host-notification calls and sends them through UTLRequest. StartNotify
 * and LetterOnly fill their record past byte 0 and hand it to NotifyRequest. NotifyRequest puts
 * the session letter in byte 0, taken either from the caller's text or, for a blank, NUL or '*',
 * from the client that UTLOpenSession opens. Pause opens the client's session itself and sends no
 * record.
 */
#include "utlapi/utl_host_updates.h"

#include "ehllapi/function_numbers.h"
#include "utlapi/utl_call.h"
#include "utlapi/utl_return_codes.h"
#include "utlapi/utl_trace.h"

namespace {

// Start's record is byte 0 the letter, byte 1 the option character, and five zero bytes.
constexpr size_t kStartRecordSize = 7;
constexpr size_t kLetterRecordSize = 1;

bool MeansOwnSession(char first) { return first == ' ' || first == '\0' || first == '*'; }

// Sends the request with the session letter in byte 0 of the record.
int NotifyRequest(uint16_t function, UTLHandle handle, const char* session, uint8_t* record, size_t length) {
  if (session == nullptr) return kUTLBadArgument;
  // Any other letter goes out as given, with no client lookup or connect, so an unknown handle
  // still reaches the bridge on this path.
  if (!MeansOwnSession(session[0])) {
    record[0] = static_cast<uint8_t>(session[0]);
    return UTLRequest(function, record, length).Mapped();
  }
  int answer = kUTLOk;
  // When the client cannot be opened, `answer` carries the failure, with kUTLNoOwnSession as the
  // code for an unknown or letterless client, and nothing is sent.
  UTLClientRef client = UTLOpenSession(handle, kUTLNoOwnSession, &answer);
  if (!client) return answer;
  record[0] = static_cast<uint8_t>(client->SessionLetter());
  return UTLRequest(function, record, length).Mapped();
}

int StartNotify(UTLHandle handle, const char* session, const char* option) {
  if (option == nullptr) return kUTLBadArgument;
  uint8_t record[kStartRecordSize] = {};
  // Only the option's first character is used; an empty option sends a zero byte.
  record[1] = static_cast<uint8_t>(option[0]);
  return NotifyRequest(HA_START_HOST_NOTIFY, handle, session, record, sizeof(record));
}

int LetterOnly(uint16_t function, UTLHandle handle, const char* session) {
  uint8_t record[kLetterRecordSize] = {};
  return NotifyRequest(function, handle, session, record, sizeof(record));
}

int Pause(UTLHandle handle, WORD time) {
  int answer = kUTLOk;
  UTLClientRef client = UTLOpenSession(handle, kUTLUnknownClient, &answer);
  // Time 0 returns `answer` without any request; a client that fails to open returns its failure
  // code the same way.
  if (!client || time == 0) return answer;
  char empty[1] = {'\0'};
  // The pause length travels as the request's length argument, not as data; the one-byte empty
  // text only supplies a valid pointer. For example, time 4 asks for 4 half-seconds.
  return UTLRequest(HA_PAUSE, empty, time).Mapped();
}

}  // namespace

extern "C" int WINAPI UTLStartHostNotify(UTLHandle client, char* session, char* option) {
  UTLTrace({"UTLStartHostNotify Enter\r\nHWND=", UTLTraceHandle(client), "\r\nSession=", session, "\r\nOption=",
            option});
  return UTLExit("UTLStartHostNotify Exit\r\nRet Code=", StartNotify(client, session, option));
}

extern "C" int WINAPI UTLStopHostNotify(UTLHandle client, char* session) {
  UTLTrace({"UTLStopHostNotify Enter\r\nHWND=", UTLTraceHandle(client), "\r\nSession=", session});
  return UTLExit("UTLStopHostNotify Exit\r\nRet Code=", LetterOnly(HA_STOP_HOST_NOTIFY, client, session));
}

extern "C" int WINAPI UTLQueryHostUpdate(UTLHandle client, char* session) {
  UTLTrace({"UTLQueryHostUpdate Enter\r\nHWND=", UTLTraceHandle(client), "\r\nSession=", session});
  return UTLExit("UTLQueryHostUpdate Exit\r\nRet Code=", LetterOnly(HA_QUERY_HOST_UPDATE, client, session));
}

extern "C" int WINAPI UTLPause(UTLHandle client, WORD time) {
  UTLTrace({"UTLPause Enter\r\nHWND=", UTLTraceHandle(client), "\r\nTime=", UTLTraceNumber(time)});
  return UTLExit("UTLPause Exit\r\nRet Code=", Pause(client, time));
}
