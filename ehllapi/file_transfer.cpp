#include "ehllapi/file_transfer.h"

#include <cstring>

#include "ehllapi/caller_access.h"
#include "ehllapi/dispatch_groups.h"
#include "ehllapi/function_numbers.h"
#include "ehllapi/request_road.h"
#include "ehllapi/session_functions.h"
#include "shared/process_state.h"
#include "shared/trace.h"

namespace {

// The source text, the blank added after it and the NUL.
constexpr size_t kWorkingCopySize = kDataBufferSize + 2;

const char* SkipBlanks(const char* p) {
  while (*p == ' ') ++p;
  return p;
}

// The caller's transfer string and its length; false when there is none.
bool TransferString(const ApplicationBlock& block, const char** text, size_t* length) {
  const uint8_t* data = CallerDataPtr(block);
  const int* callerLength = CallerLengthPtr(block);
  if (data == nullptr || callerLength == nullptr) return false;
  *text = reinterpret_cast<const char*>(data);
  if ((block.ParmFlags & kParmStrEot) != 0) {
    // The caller's length says nothing here and may be anything: the end
    // character is looked for only as far as one request can reach.
    const void* end = std::memchr(data, static_cast<uint8_t>(block.EotChar), kDataBufferSize);
    if (end == nullptr) {
      WriteTraceLine("ParseFileTransferString - no end character within %u bytes", kDataBufferSize);
      return false;
    }
    *length = static_cast<size_t>(static_cast<const uint8_t*>(end) - data);
    return true;
  }
  // The request road cannot carry more than one buffer.
  if (*callerLength < 0 || static_cast<uint32_t>(*callerLength) > kDataBufferSize) return false;
  *length = static_cast<size_t>(*callerLength);
  return true;
}

}  // namespace

bool SplitTransferText(const char* text, size_t length, bool sessionAEstablished, TransferPieces* pieces) {
  pieces->Letter = 0;
  pieces->HaveLetter = false;
  if (length > kDataBufferSize) return false;
  char work[kWorkingCopySize];
  std::memcpy(work, text, length);
  work[length] = ' ';
  work[length + 1] = '\0';
  // Only a to z: other bytes are characters of the ANSI code page and stay.
  for (size_t i = 0; i < length; ++i) work[i] = UpperSessionLetter(work[i]);

  const char* name = work;
  const char* nameEnd = nullptr;
  const char* cursor = nullptr;
  if (work[0] == '"') {
    name = work + 1;
    nameEnd = std::strchr(name, '"');
    if (nameEnd == nullptr) return false;
    cursor = nameEnd + 1;
  } else {
    // A NUL inside the text ends it before the added blank.
    nameEnd = std::strchr(work, ' ');
    if (nameEnd == nullptr) return false;
    cursor = nameEnd;
  }
  const size_t nameLength = static_cast<size_t>(nameEnd - name);
  if (nameLength > kPCFileNameSize - 1) return false;

  cursor = SkipBlanks(cursor);
  if (*cursor == '\0') return false;
  if (cursor[1] == ':') {
    pieces->Letter = cursor[0];
    pieces->HaveLetter = true;
    cursor = SkipBlanks(cursor + 2);
    if (*cursor == '\0') return false;
  } else {
    if (!sessionAEstablished) return false;
    pieces->Letter = 'A';
    pieces->HaveLetter = true;
  }

  const size_t restLength = std::strlen(cursor);
  if (restLength > kTransferOptionsSize - 1) return false;
  std::memcpy(pieces->PCFileName, name, nameLength);
  pieces->PCFileName[nameLength] = '\0';
  std::memcpy(pieces->TransferOptions, cursor, restLength);
  pieces->TransferOptions[restLength] = '\0';
  return true;
}

bool ParseFileTransferString(ApplicationBlock& block, char* letter, bool* haveLetter, size_t* textLength) {
  std::memset(block.PCFileName, 0, sizeof(block.PCFileName));
  std::memset(block.HostFileName, 0, sizeof(block.HostFileName));
  std::memset(block.TransferOptions, 0, sizeof(block.TransferOptions));
  *haveLetter = false;
  *textLength = 0;
  const char* text = nullptr;
  size_t length = 0;
  if (!TransferString(block, &text, &length)) return false;
  *textLength = length;

  const bool sessionA = SessionEstablished(0);
  TransferPieces pieces{block.PCFileName, block.TransferOptions, 0, false};
  const bool ok = SplitTransferText(text, length, sessionA, &pieces);
  *letter = pieces.Letter;
  *haveLetter = pieces.HaveLetter;
  return ok;
}

int DispatchFileTransfer(ApplicationBlock& block) {
  if (block.FunctionNumber == HA_SEND_FILE) WriteTraceLine("EHLLAPIParser HA_SEND_FILE");
  WriteTraceLine("EHLLAPIParser HA_RECEIVE_FILE");

  int rc = kRcOk;
  char letter = 0;
  bool haveLetter = false;
  size_t textLength = 0;
  if (!ParseFileTransferString(block, &letter, &haveLetter, &textLength)) {
    WriteTraceLine("EHLLAPIParser HRF - Error - Bad Parm");
    rc = kRcParameterError;
  }
  // A malformed string still looks for a session: without one the answer is 1.
  int index = haveLetter ? SessionIndex(&letter) : static_cast<int>(block.ConnectedIndex);
  if (index < 0 || index >= kSessionCount) rc = kRcNoSession;
  if (rc != kRcOk) return AnswerCaller(block, rc);
  if (Sessions() == nullptr) return AnswerCaller(block, kRcSystemError);
  if (!SessionEstablished(index)) return AnswerCaller(block, kRcNoSession);
  // The request carries the string as it was measured: with STREOT the
  // caller's length is not a byte count.
  return ForwardEHLLAPIRequest(block, index, static_cast<int32_t>(textLength));
}
