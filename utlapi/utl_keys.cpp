/*
 * Sends keys and drives keystroke interception through UTLRequest. SendKey and GetKeystroke first
 * find the handle's session client and open its session before their request. The two intercept
 * functions take the session letter from the caller's text and never touch a client.
 * UTLGetKeystroke writes its own exit trace instead of using UTLExit, because that record also
 * carries the key bytes GetKeystroke copied out.
 */
#include "utlapi/utl_keys.h"

#include <cstring>

#include "ehllapi/function_numbers.h"
#include "utlapi/utl_call.h"
#include "utlapi/utl_return_codes.h"
#include "utlapi/utl_trace.h"

namespace {

constexpr size_t kInterceptRecordSize = 32;
constexpr size_t kGetKeyLength = 8;  // the length Get Key is asked with
// Get Key's answer may reach past the 8 bytes it is asked with: the record
// is as large as the enhanced one, so nothing lands beyond it.
constexpr size_t kGetKeyRecordSize = 12;
// Six key bytes from byte 2 end at byte 8, inside the 12-byte record.
constexpr size_t kKeyAt = 2;  // the key in Get Key's answer
constexpr char kAllKeys = 'L';
constexpr char kAttentionKeys = 'D';

// A text's length, or more than a length word carries when it is longer.
size_t BoundedLength(const char* text) { return strnlen(text, kUTLMaxRequestLength + 1); }

int SendKey(UTLHandle handle, char* keys) {
  UTLClientRef client = UTLFindSessionClient(handle);
  // The lookup runs before the argument checks, so an unknown handle answers kUTLUnknownClient
  // even when keys is null.
  if (!client) return kUTLUnknownClient;
  if (keys == nullptr) return kUTLBadArgument;
  // At most kUTLMaxRequestLength + 1 bytes are scanned, so a text with no NUL within that reach is
  // rejected below rather than read further.
  const size_t length = BoundedLength(keys);
  if (length > kUTLMaxRequestLength) return kUTLBadArgument;
  int answer = kUTLOk;
  if (!UTLOpenSession(handle, kUTLUnknownClient, &answer)) return answer;
  return UTLRequest(HA_SENDKEY, keys, length).Mapped();
}

// The key bytes copied into `key` (NUL-terminated for the trace).
int GetKeystroke(UTLHandle handle, const char* session, char* buffer, WORD length,
                 char (&key)[kUTLKeystrokeBytes + 1]) {
  UTLClientRef client = UTLFindSessionClient(handle);
  if (!client) return kUTLUnknownClient;
  // As in SendKey, an unknown handle is reported before any null or zero-length argument.
  if (session == nullptr || buffer == nullptr || length == 0) return kUTLBadArgument;
  int answer = kUTLOk;
  if (!UTLOpenSession(handle, kUTLUnknownClient, &answer)) return answer;
  uint8_t record[kGetKeyRecordSize] = {};
  // Only the text's first character names the session; the rest of the record starts zeroed.
  record[0] = static_cast<uint8_t>(session[0]);
  const UTLReply reply = UTLRequest(HA_GET_KEY, record, kGetKeyLength);
  // On failure neither buffer nor key is written, so the exit trace shows an empty key.
  if (reply.Mapped() != kUTLOk) return reply.Mapped();
  // copied is min(length, 6). For example, length 4 copies record bytes 2 to 5, and length 10
  // copies 6 bytes. No NUL is added to the caller's buffer.
  const size_t copied = length < kUTLKeystrokeBytes ? length : kUTLKeystrokeBytes;
  std::memcpy(buffer, record + kKeyAt, copied);
  std::memcpy(key, record + kKeyAt, copied);
  return kUTLOk;
}

int StartIntercept(const char* session, WORD filter) {
  if (session == nullptr) return kUTLBadArgument;
  uint8_t record[kInterceptRecordSize] = {};
  record[0] = static_cast<uint8_t>(session[0]);
  // Any nonzero filter asks for every key ('L'); 0 asks for the attention keys ('D').
  record[1] = filter != 0 ? kAllKeys : kAttentionKeys;
  const int result = UTLRequest(HA_START_KEY_INTERCEPT, record, sizeof(record)).Mapped();
  // A mapped kUTLOk becomes 0, so a started intercept reports 0 rather than the usual success
  // value.
  return result == kUTLOk ? 0 : result;
}

int StopIntercept(char* session) {
  if (session == nullptr) return kUTLBadArgument;
  // The whole session text up to its NUL is the request data here, whereas the start call sends
  // only its first character inside a record.
  return UTLRequest(HA_STOP_KEY_INTERCEPT, session, BoundedLength(session)).Mapped();
}

}  // namespace

extern "C" int WINAPI UTLSendKey(UTLHandle client, char* keys) {
  UTLTrace({"UTLSendKey Enter\r\nHWND=", UTLTraceHandle(client), "\r\nKeys=", keys});
  return UTLExit("UTLSendKey Exit\r\nRet Code=", SendKey(client, keys));
}

extern "C" int WINAPI UTLGetKeystroke(UTLHandle client, char* session, char* buffer, WORD length) {
  UTLTrace({"UTLGetKeystroke Enter\r\nHWND=", UTLTraceHandle(client), "\r\nBuffer Length=", UTLTraceNumber(length)});
  // It has one byte more than the key and starts zeroed, so the traced text ends in a NUL whatever
  // is copied.
  char key[kUTLKeystrokeBytes + 1] = {};
  const int result = GetKeystroke(client, session, buffer, length, key);
  UTLTrace({"UTLGetKeystroke Exit\r\nKey=", key, "\r\nRet Code=", UTLTraceNumber(result)});
  return result;
}

extern "C" int WINAPI UTLStartKeystrokeIntercept(UTLHandle client, char* session, WORD filter) {
  UTLTrace({"UTLStartKeystrokeIntercept Enter\r\nHWND=", UTLTraceHandle(client), "\r\nSession=", session,
            "\r\nFilter=", UTLTraceNumber(filter)});
  return UTLExit("UTLStartKeystrokeIntercept Exit\r\nRet Code=", StartIntercept(session, filter));
}

extern "C" int WINAPI UTLStopKeystrokeIntercept(UTLHandle client, char* session) {
  UTLTrace({"UTLStopKeystrokeIntercept Enter\r\nHWND=", UTLTraceHandle(client), "\r\nSession=", session});
  return UTLExit("UTLStopKeystrokeIntercept Exit\r\nRet Code=", StopIntercept(session));
}
