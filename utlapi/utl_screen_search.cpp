// Searching the presentation space and a field for a text.
#include <cstring>
#include <memory>
#include <new>

#include "ehllapi/function_numbers.h"
#include "utlapi/utl_call.h"
#include "utlapi/utl_return_codes.h"
#include "utlapi/utl_screen.h"
#include "utlapi/utl_trace.h"

namespace {

constexpr WORD kSearchWhole = 1;
constexpr WORD kSearchFrom = 2;
constexpr WORD kCompareAt = 3;
constexpr WORD kSearchBackward = 4;
constexpr int kNotFound = 0;

// Set Session Parameters with a keyword text; its answer is not used.
void SetSearchParameters(const char* keywords) {
  char text[24] = {};
  std::strncpy(text, keywords, sizeof(text) - 1);
  UTLRequest(HA_SET_SESSION_PARMS, text, std::strlen(text));
}

const char* SearchKeyword(WORD option) {
  switch (option) {
    case kSearchWhole: return "SRCHALL";
    case kSearchFrom: return "SRCHFROM";
    // The bridge searches backwards only from a position: SRCHBKWD alone
    // would search the whole space forwards.
    case kSearchBackward: return "SRCHFROM SRCHBKWD";
    default: return "";
  }
}

// Option 3: the text read at the position (through UTLGetString, with its
// own records), compared byte for byte.
int CompareAt(UTLHandle handle, WORD row, WORD col, const char* string) {
  const size_t n = std::strlen(string);
  std::unique_ptr<char[]> read(new (std::nothrow) char[n + 1]());
  if (!read) return kNotFound;
  UTLGetString(handle, row, col, read.get(), static_cast<WORD>(n));
  return std::strcmp(read.get(), string) == 0 ? 1 : kNotFound;
}

int SearchSession(UTLHandle handle, WORD row, WORD col, char* string, WORD option) {
  const UTLScreenSession session = UTLOpenScreenShape(handle, UTLTextFits(string));
  if (!session) return session.answer;
  const UTLSessionShape& shape = session.shape;
  // An empty text would be found anywhere: it is found nowhere.
  if (string[0] == '\0') return kNotFound;
  if (option == kCompareAt) return CompareAt(handle, row, col, string);
  SetSearchParameters(SearchKeyword(option));
  const UTLReply found =
      UTLRequest(HA_SEARCH_PS, string, std::strlen(string), UTLPositionOf(shape, row, col));
  // The thread's search parameters go back to the defaults whatever was found.
  SetSearchParameters("SRCHALL SRCHFRWD");
  return found.Mapped() == kUTLOk ? found.length : kNotFound;
}

int SearchField(UTLHandle handle, WORD row, WORD col, char* string) {
  // An empty text would be found anywhere: it is refused, as the bridge refuses it.
  const UTLScreenSession session = UTLOpenScreenShape(handle, UTLTextFits(string) && string[0] != '\0');
  if (!session) return session.answer;
  const UTLSessionShape& shape = session.shape;
  const UTLReply found =
      UTLRequest(HA_SEARCH_FIELD, string, std::strlen(string), UTLPositionOf(shape, row, col));
  return found.Mapped() == kUTLOk ? found.length : found.Mapped();
}

}  // namespace

extern "C" int WINAPI UTLSearchSession(UTLHandle client, WORD row, WORD col, char* string, WORD option) {
  UTLTrace({"UTLSearchSession Enter\r\nHWND=", UTLTraceHandle(client), "\r\nRow=", UTLTraceNumber(row), "\r\nCol=",
            UTLTraceNumber(col), "\r\nString=", string, "\r\nOption=", UTLTraceNumber(option)});
  return UTLExit("UTLSearchSession Exit\r\nRet Code=", SearchSession(client, row, col, string, option));
}

extern "C" int WINAPI UTLSearchField(UTLHandle client, WORD row, WORD col, char* string) {
  UTLTrace({"UTLSearchField Enter\r\nHWND=", UTLTraceHandle(client), "\r\nRow=", UTLTraceNumber(row), "\r\nCol=",
            UTLTraceNumber(col), "\r\nString=", string});
  return UTLExit("UTLSearchField Exit\r\nRet Code=", SearchField(client, row, col, string));
}
