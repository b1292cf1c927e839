#include "emulator/file_transfer_serving.h"

#include <cstring>

#include "ehllapi/function_numbers.h"
#include "ehllapi/request_road.h"
#include "emulator/ehllapi_server.h"
#include "emulator/jni_bridge.h"
#include "emulator/serving.h"
#include "shared/trace.h"

namespace {

constexpr char kSendReceiveFileSignature[] = "(ILjava/lang/String;Ljava/lang/String;Ljava/lang/String;ZZ)J";
// The digits of a TIME value that count.
constexpr size_t kTimeValueChars = 9;

char* SkipBlanks(char* p) {
  while (*p == ' ') ++p;
  return p;
}

// The end of a word: the next blank or the end of the text.
char* WordEnd(char* p) {
  while (*p != '\0' && *p != ' ') ++p;
  return p;
}

// Removes [from, to) and moves the text after it down; the freed tail is zeroed.
void Cut(char* from, char* to) {
  const size_t tail = std::strlen(to);
  const size_t removed = static_cast<size_t>(to - from);
  std::memmove(from, to, tail + 1);
  std::memset(from + tail + 1, 0, removed);
}

bool RemoveFirst(char (&options)[kTransferOptionsSize], const char* word) {
  char* at = std::strstr(options, word);
  if (at == nullptr) return false;
  Cut(at, at + std::strlen(word));
  return true;
}

// Optional sign, then leading digits; anything else ends the number. At most
// kTimeValueChars characters, so it always fits.
int AtoiValue(const char* value, size_t length) {
  size_t i = 0;
  bool negative = false;
  if (i < length && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
  int number = 0;
  for (; i < length && value[i] >= '0' && value[i] <= '9'; ++i) number = number * 10 + (value[i] - '0');
  return negative ? -number : number;
}

// Appends one piece of the host file name; false when it would not fit with
// the NUL (nothing is copied then).
bool Append(char (&name)[kHostFileNameSize], size_t* used, const char* piece, size_t length) {
  if (length > kHostFileNameSize - 1 - *used) return false;
  std::memcpy(name + *used, piece, length);
  *used += length;
  name[*used] = '\0';
  return true;
}

}  // namespace

bool SplitHostWords(char (&options)[kTransferOptionsSize], char (&hostFileName)[kHostFileNameSize]) {
  std::memset(hostFileName, 0, sizeof(hostFileName));
  char name[kHostFileNameSize] = {};
  size_t used = 0;
  char* p = options;
  // Word 1 must end in a blank; words 2 and 3 may end the text.
  char* end = std::strchr(p, ' ');
  if (end == nullptr) return false;
  for (int word = 1; word <= 3; ++word) {
    if (word > 1) {
      p = SkipBlanks(p);
      if (*p == '\0') return false;
      end = WordEnd(p);
      if (!Append(name, &used, " ", 1)) return false;
    }
    if (!Append(name, &used, p, static_cast<size_t>(end - p))) {
      WriteTraceLine("SplitHostFileName - host word %d too long for the host file name", word);
      return false;
    }
    p = end;
  }
  std::memcpy(hostFileName, name, sizeof(name));
  p = SkipBlanks(p);
  if (*p == '\0')
    std::memset(options, 0, sizeof(options));
  else
    Cut(options, p);
  return true;
}

bool SplitHostFileName(ApplicationBlock& block) {
  // Written by the caller's process: never read past the field.
  block.TransferOptions[kTransferOptionsSize - 1] = '\0';
  return SplitHostWords(block.TransferOptions, block.HostFileName);
}

bool TakeTimeOption(char (&options)[kTransferOptionsSize], int* timeout) {
  *timeout = -1;
  char* time = std::strstr(options, "TIME");
  if (time == nullptr) return false;
  char* after = time + 4;
  // The one character after the word is passed over, but a word at the very
  // end has none: there is nothing to pass over there.
  char* value = *after == '\0' ? after : SkipBlanks(after + 1);
  if (*value == '\0') {
    Cut(time, value);
    return true;
  }
  char* end = nullptr;
  if (*value == '(') {
    value = SkipBlanks(value + 1);
    end = std::strchr(value, ')');
    if (end == nullptr) end = WordEnd(value);
  } else {
    end = WordEnd(value);
  }
  const size_t length = static_cast<size_t>(end - value);
  *timeout = AtoiValue(value, length < kTimeValueChars ? length : kTimeValueChars);
  // The clause goes through the character that ended the value.
  Cut(time, *end == '\0' ? end : end + 1);
  return true;
}

bool TakeBridgeOptions(char (&options)[kTransferOptionsSize], bool stripProgress) {
  // NOCLEAR first, so that its CLEAR is not taken for the option CLEAR.
  RemoveFirst(options, "NOCLEAR,");
  RemoveFirst(options, "NOCLEAR");
  bool clear = RemoveFirst(options, "CLEAR,");
  clear = RemoveFirst(options, "CLEAR") || clear;
  RemoveFirst(options, "QUIET,");
  RemoveFirst(options, "QUIET");
  if (stripProgress) {
    RemoveFirst(options, "PROGRESS,");
    RemoveFirst(options, "PROGRESS");
  }
  return clear;
}

int TransferTimeout(bool timeClause, int clauseTimeout, uint32_t timeoutParameter) {
  if (timeClause) return clauseTimeout;
  if (timeoutParameter > 0 && timeoutParameter <= 0x7FFFFFFF) return static_cast<int>(timeoutParameter);
  return -1;
}

int SendReceiveFile(ApplicationBlock& block, const SessionBlock& session) {
  WriteTraceLine("SendReceiveFile enter");
  int rc = kRcOk;
  if (!SplitHostFileName(block)) rc = kRcParameterError;
  int clauseTimeout = -1;
  const bool timeClause = TakeTimeOption(block.TransferOptions, &clauseTimeout);
  const int timeout = TransferTimeout(timeClause, clauseTimeout, block.TimeoutValue);
  const bool clear = TakeBridgeOptions(block.TransferOptions, StripProgressOption());

  if (rc == kRcOk) {
    JavaCallContext java(SessionObject(session));
    // Text of the caller's ANSI code page: Java gets its UTF-16 characters.
    jstring pcFile = java.NewAnsiString(block.PCFileName, strnlen(block.PCFileName, kPCFileNameSize - 1));
    jstring hostFile = java.NewAnsiString(block.HostFileName);
    jstring options = java.NewAnsiString(block.TransferOptions);
    WriteTraceLine("SendReceiveFile - calling Java method");
    jlong result = 0;
    if (pcFile == nullptr || hostFile == nullptr || options == nullptr ||
        !java.CallLong("SendReceiveFile", kSendReceiveFileSignature, &result, static_cast<jint>(timeout), pcFile,
                       hostFile, options, static_cast<jboolean>(block.FunctionNumber == HA_SEND_FILE),
                       static_cast<jboolean>(clear))) {
      rc = kRcSystemError;
    } else {
      rc = static_cast<int32_t>(static_cast<uint32_t>(result));
      WriteTraceLine("SendReceiveFile - return [%d] from Java method", rc);
      // 0 from Java is a completed transfer, which EHLLAPI reports as 3.
      if (rc == 0) rc = 3;
    }
  }
  WriteTraceLine("SendReceiveFile return %d", rc);
  return rc;
}
