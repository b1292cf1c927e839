#include <cstring>

#include "ehllapi/function_numbers.h"
#include "utlapi/utl_call.h"
#include "utlapi/utl_return_codes.h"
#include "utlapi/utl_screen.h"

namespace {

// The standard Query Session Status string: 18 bytes answered, the buffer a
// little longer; a blank short name asks for the connected session.
constexpr size_t kStatusLength = 18;
constexpr size_t kStatusBufferSize = 21;
constexpr size_t kStatusTypeAt = 9;
constexpr size_t kStatusRowsAt = 11;
constexpr size_t kStatusColsAt = 13;

uint16_t WordAt(const unsigned char* bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

}  // namespace

UTLSessionShape UTLQuerySessionShape() {
  unsigned char status[kStatusBufferSize] = {};
  status[0] = ' ';
  UTLSessionShape shape;
  shape.result = UTLRequest(HA_QUERY_SESSION_STATUS, status, kStatusLength).Mapped();
  if (shape.result != kUTLOk) return shape;
  shape.type = static_cast<char>(status[kStatusTypeAt]);
  shape.rows = WordAt(status, kStatusRowsAt);
  shape.cols = WordAt(status, kStatusColsAt);
  return shape;
}

uint16_t UTLPositionOf(const UTLSessionShape& shape, uint32_t row, uint32_t col) {
  const int64_t position = (static_cast<int64_t>(row) - 1) * shape.cols + col;
  // Cut to 16 bits, a row past the last position would wrap onto the space.
  return position >= 1 && position <= 0xFFFF ? static_cast<uint16_t>(position) : 0;
}

bool UTLTextFits(const char* text) {
  return text != nullptr && strnlen(text, kUTLMaxRequestLength + 1) <= kUTLMaxRequestLength;
}

UTLClientRef UTLOpenScreen(UTLHandle handle, bool argumentsOk, int* answer, int unknownAnswer, bool needsLetter) {
  UTLClientRef client = needsLetter ? UTLFindSessionClient(handle) : UTLClients().FindClient(handle);
  if (!client) {
    *answer = unknownAnswer;
  } else if (!argumentsOk) {
    *answer = kUTLBadArgument;
  } else {
    *answer = UTLClient::ConnectPS(client.get());
  }
  // Not connected to its own session, the thread may be connected to another
  // client's: nothing more may be sent for this one.
  if (*answer != kUTLOk) client.Reset();
  return client;
}

UTLScreenSession UTLOpenScreenShape(UTLHandle handle, bool argumentsOk) {
  UTLScreenSession session;
  session.client = UTLOpenScreen(handle, argumentsOk, &session.answer);
  if (!session.client) return session;
  session.shape = UTLQuerySessionShape();
  if (session.shape.result != kUTLOk) {
    session.answer = session.shape.result;
    session.client.Reset();
  }
  return session;
}

UTLDirectionCode UTLDirectionOf(uint32_t type) {
  static const char kCodes[][3] = {"  ", "N ", "P ", "NP", "NU", "PP", "PU"};
  const char* code = type < sizeof(kCodes) / sizeof(kCodes[0]) ? kCodes[type] : kCodes[0];
  return UTLDirectionCode{{code[0], code[1], '\0', '\0'}};
}

bool UTLFieldHasProperty(char sessionType, uint32_t type, uint8_t attribute) {
  auto all = [attribute](uint8_t bits) { return (attribute & bits) == bits; };
  if (sessionType == kUTLSession3270) {
    switch (type) {
      case 1: return all(0x20);                  // protected
      case 2: return all(0x10);                  // numeric
      case 3: return (attribute & 0x0C) != 0;    // intensified or not displayed
      case 4: return all(0x08);                  // intensified
      case 5: return all(0x0C);                  // not displayed
      case 6: return all(0x01);                  // modified
      default: return false;
    }
  }
  if (sessionType == kUTLSession5250) {
    switch (type) {
      case 1: return all(0x80 | 0x20);
      case 2: return all(0x80 | 0x04) || all(0x80 | 0x08 | 0x02);
      case 4: return all(0x80 | 0x10);
      case 5: return (attribute & 0x40) == 0;
      case 6: return all(0x80 | 0x01);
      default: return false;  // 3 included: a 5250 field has no such property
    }
  }
  return false;
}
