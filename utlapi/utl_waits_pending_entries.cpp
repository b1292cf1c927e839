// TEMPORARY minimal versions of the key entries the waits call,
// on the existing call pattern, until the real ones are in the library.
// Not exported; no trace records.
#include "utlapi/utl_waits_pending_entries.h"

#include <cstring>

#include "ehllapi/function_numbers.h"
#include "utlapi/utl_call.h"

extern "C" int WINAPI UTLSendKey(UTLHandle client, char* keys) {
  int answer = 0;
  // The client is opened first, so an unknown client gets its answer even for null keys; the keys
  // are sent without their NUL.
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
  // The zeroed 8-byte record starts with the session's first character; after success bytes 2 to 7
  // hold the key, of which at most length, and never more than 6, are copied.
  char record[8] = {session[0]};
  const UTLReply reply = UTLRequest(HA_GET_KEY, record, sizeof(record));
  if (reply.rc != 0) return reply.Mapped();
  std::memcpy(buffer, record + 2, length < 6 ? length : 6);
  return kUTLOk;
}

extern "C" int WINAPI UTLStartKeystrokeIntercept(UTLHandle client, char* session, WORD filter) {
  if (session == nullptr) return kUTLBadArgument;
  // No client is looked up here; a non-zero filter asks with 'L', zero with 'D', and success is
  // answered as 0, not kUTLOk.
  char record[32] = {session[0], filter != 0 ? 'L' : 'D'};
  const int result = UTLRequest(HA_START_KEY_INTERCEPT, record, sizeof(record)).Mapped();
  return result == kUTLOk ? 0 : result;
}

extern "C" int WINAPI UTLStopKeystrokeIntercept(UTLHandle client, char* session) {
  if (session == nullptr) return kUTLBadArgument;
  return UTLRequest(HA_STOP_KEY_INTERCEPT, session, std::strlen(session)).Mapped();
}
