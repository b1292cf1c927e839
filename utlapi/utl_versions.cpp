/*
 * Answers the version and last-error queries of the utility interface. Each export writes an entry
 * trace record and lets a helper in the anonymous namespace check the arguments and compute the
 * answer. UTLGetUTLAPIVersion writes its own exit record, with the filled buffer; the others hand
 * the answer to UTLExit. Only the emulator version sends a request; the error calls look up the
 * client and leave the caller's buffer as it was.
 */
#include "utlapi/utl_versions.h"

#include <cstring>

#include "ehllapi/function_numbers.h"
#include "utlapi/utl_call.h"
#include "utlapi/utl_return_codes.h"
#include "utlapi/utl_trace.h"

namespace {

constexpr size_t kQuerySystemLength = 35;
// As large as the enhanced record, so an answer of either form stays inside.
constexpr size_t kQuerySystemRecordSize = 36;

int EmulatorVersion(char* buffer, WORD length) {
  // Checked before the request, so a null or short buffer sends nothing to the emulator.
  if (buffer == nullptr || length < kUTLEmulatorVersionBytes) return kUTLBadArgument;
  uint8_t record[kQuerySystemRecordSize] = {};
  const int result = UTLRequest(HA_QUERY_SYSTEM, record, kQuerySystemLength).Mapped();
  if (result != kUTLOk) return result;
  // The version digit, then the level's two digits.
  const char version[kUTLEmulatorVersionBytes] = {static_cast<char>(record[0]), '.', static_cast<char>(record[1]),
                                                  static_cast<char>(record[2])};
  // Four bytes reach the caller, with no NUL; for record bytes '3', '0', '1' the buffer holds
  // "3.01" and the call returns 4, a byte count rather than kUTLOk.
  std::memcpy(buffer, version, sizeof(version));
  return kUTLEmulatorVersionBytes;
}

int UTLAPIVersion(char* buffer, WORD length) {
  if (buffer == nullptr || length < sizeof(kUTLAPIVersion)) return kUTLBadArgument;
  std::memcpy(buffer, kUTLAPIVersion, sizeof(kUTLAPIVersion));
  return kUTLOk;
}

int GetError(UTLHandle handle, const char* buffer, WORD length) {
  // A zero handle is an argument error, while a non-zero handle that names no client answers 0
  // below.
  if (buffer == nullptr || length < kUTLErrorBufferMin || handle == 0) return kUTLBadArgument;
  UTLClientRef client = UTLClients().FindClient(handle);
  if (!client) return 0;
  char name[kUTLSessionNameSize];
  client->CopySessionName(name);
  if (name[0] == '\0') return kUTLNoSession;
  return 0;
}

}  // namespace

extern "C" int WINAPI UTLGetEmulatorVersion(UTLHandle client, char* buffer, WORD length) {
  UTLTrace({"UTLGetEmulatorVersion Enter\r\nHWND=", UTLTraceHandle(client), "\r\nBuffer Length=",
            UTLTraceNumber(length)});
  return UTLExit("UTLGetEmulatorVersion Exit\r\nRet Code=", EmulatorVersion(buffer, length));
}

extern "C" int WINAPI UTLGetUTLAPIVersion(char* buffer, WORD length) {
  UTLTrace({"UTLGetUTLAPIVersion Enter\r\nBuffer Length=", UTLTraceNumber(length)});
  const int result = UTLAPIVersion(buffer, length);
  // The buffer need hold no NUL when nothing was written to it.
  UTLTrace({"UTLGetUTLAPIVersion Exit\r\nVersion=", UTLTraceText(buffer, length), "\r\nRet Code=",
            UTLTraceNumber(result)});
  return result;
}

extern "C" int WINAPI UTLGetError(UTLHandle client, char* buffer, WORD length) {
  UTLTrace({"UTLGetError Enter\r\nHWND=", UTLTraceHandle(client), "\r\nBuffer Length=", UTLTraceNumber(length)});
  return UTLExit("UTLGetError Exit\r\nRet Code=", GetError(client, buffer, length));
}

extern "C" int WINAPI UTLShowLastError(UTLHandle client) {
  UTLTrace({"UTLShowLastError Enter\r\nHWND=", UTLTraceHandle(client)});
  // Only the client lookup decides the answer; no request is sent.
  const int result = UTLClients().FindClient(client) ? kUTLOk : kUTLNoSession;
  return UTLExit("UTLShowLastError Exit\r\nRet Code=", result);
}
