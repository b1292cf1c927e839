// TEMPORARY minimal versions of the screen and key entries the waits call,
// on the existing call pattern, until the real ones are in the library.
// Not exported; no trace records.
#include "utlapi/utl_waits_pending_entries.h"

#include <cstring>

#include "ehllapi/function_numbers.h"
#include "utlapi/utl_call.h"
#include "utlapi/utl_parameters.h"
#include "utlapi/utl_waits.h"

extern "C" int WINAPI UTLGetCursorLocation(UTLHandle client) {
  int answer = 0;
  UTLClientRef found = UTLOpenSession(client, kUTLUnknownClient, &answer);
  if (!found) return answer;
  const UTLReply reply = UTLRequest(HA_QUERY_CURSOR_LOC, nullptr, 0);
  return reply.rc == 0 ? reply.length : reply.Mapped();
}

extern "C" int WINAPI UTLGetString(UTLHandle client, WORD row, WORD col, char* buffer, WORD length) {
  int answer = 0;
  UTLClientRef found = UTLOpenSession(client, kUTLUnknownClient, &answer);
  if (!found) return answer;
  if (buffer == nullptr) return kUTLBadArgument;
  const UTLSessionSize size = UTLReadSessionSize();
  if (size.result != kUTLOk) return size.result;
  const uint32_t position = row == 0 ? col : (row - 1) * size.columns + col;
  const UTLReply reply = UTLRequest(HA_COPY_PS_TO_STR, buffer, length, static_cast<uint16_t>(position));
  if ((reply.rc == 0 || reply.rc == 4 || reply.rc == 5) && found->GetParameter(kUTLParmAttribute) != 1) {
    for (uint32_t i = 0; i < length; ++i)
      if (static_cast<unsigned char>(buffer[i]) < 0x20) buffer[i] = ' ';
  }
  return reply.Mapped();
}

extern "C" int WINAPI UTLSendKey(UTLHandle client, char* keys) {
  int answer = 0;
  UTLClientRef found = UTLOpenSession(client, kUTLUnknownClient, &answer);
  if (!found) return answer;
  if (keys == nullptr) return kUTLBadArgument;
  return UTLRequest(HA_SENDKEY, keys, std::strlen(keys)).Mapped();
}

extern "C" int WINAPI UTLGetKeystroke(UTLHandle client, char* session, char* buffer, WORD length) {
  int answer = 0;
  UTLClientRef found = UTLOpenSession(client, kUTLUnknownClient, &answer);
  if (!found) return answer;
  if (session == nullptr || buffer == nullptr || length == 0) return kUTLBadArgument;
  char record[8] = {session[0]};
  const UTLReply reply = UTLRequest(HA_GET_KEY, record, sizeof(record));
  if (reply.rc != 0) return reply.Mapped();
  std::memcpy(buffer, record + 2, length < 6 ? length : 6);
  return kUTLOk;
}

extern "C" int WINAPI UTLStartKeystrokeIntercept(UTLHandle client, char* session, WORD filter) {
  if (session == nullptr) return kUTLBadArgument;
  char record[32] = {session[0], filter != 0 ? 'L' : 'D'};
  const int result = UTLRequest(HA_START_KEY_INTERCEPT, record, sizeof(record)).Mapped();
  return result == kUTLOk ? 0 : result;
}

extern "C" int WINAPI UTLStopKeystrokeIntercept(UTLHandle client, char* session) {
  if (session == nullptr) return kUTLBadArgument;
  return UTLRequest(HA_STOP_KEY_INTERCEPT, session, std::strlen(session)).Mapped();
}
