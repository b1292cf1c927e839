// The fields of the presentation space: where they are, how long, what they are.
#include "ehllapi/function_numbers.h"
#include "utlapi/utl_call.h"
#include "utlapi/utl_return_codes.h"
#include "utlapi/utl_screen.h"
#include "utlapi/utl_trace.h"

namespace {

constexpr uint16_t kRcFieldOfNoLength = 28;
// Query Field Attributes answers 24 when the space has no fields.
constexpr uint16_t kRcUnformatted = 24;
// What an unformatted space counts as: one field with the two top bits only.
constexpr uint8_t kUnformattedAttribute = 0xC0;

// Find Field Position or Length of the field the type names from the position.
UTLReply FindField(uint16_t function, const UTLSessionShape& shape, WORD row, WORD col, WORD type) {
  // A type outside 1 to 6 gives the blank code, which names the field at the position itself.
  UTLDirectionCode code = UTLDirectionOf(type);
  // The code travels with a data length of 0; a row or column that fits no position sends position
  // 0, which the bridge refuses.
  return UTLRequest(function, code.text, 0, UTLPositionOf(shape, row, col));
}

int GetFieldPosition(UTLHandle handle, WORD row, WORD col, WORD type) {
  const UTLScreenSession session = UTLOpenScreenShape(handle, true);
  if (!session) return session.answer;
  const UTLSessionShape& shape = session.shape;
  const UTLReply found = FindField(HA_FIND_FIELD_POS, shape, row, col, type);
  // 28: the field has no length, its position stands.
  if (found.rc == 0 || found.rc == kRcFieldOfNoLength) return found.length;
  return found.Mapped();
}

int GetFieldLength(UTLHandle handle, WORD row, WORD col, WORD type) {
  const UTLScreenSession session = UTLOpenScreenShape(handle, true);
  if (!session) return session.answer;
  const UTLSessionShape& shape = session.shape;
  const UTLReply found = FindField(HA_FIND_FIELD_LEN, shape, row, col, type);
  // Unlike GetFieldPosition, a return code of 28 is not accepted here; it comes back as -28.
  return found.rc == 0 ? found.length : found.Mapped();
}

int GetFieldInfo(UTLHandle handle, WORD row, WORD col, WORD type) {
  const UTLScreenSession session = UTLOpenScreenShape(handle, true);
  if (!session) return session.answer;
  const UTLSessionShape& shape = session.shape;
  char none[4] = {};
  // The attribute byte comes back in the reply's length field.
  UTLReply attribute = UTLRequest(HA_QUERY_FIELD_ATTR, none, 0, UTLPositionOf(shape, row, col));
  if (attribute.rc == kRcUnformatted) {
    // Clearing the code lets the unformatted space pass the check below as attribute 0xC0: on a
    // 3270 session, type 1 tests 0x20 and 0xC0 & 0x20 is 0, so the answer is 0.
    attribute.rc = 0;
    attribute.length = kUnformattedAttribute;
  }
  if (attribute.Mapped() != kUTLOk) return attribute.Mapped();
  // Attribute 0 answers 0 for every type before the property test; without this check, type 5 on a
  // 5250 session would be true, because bit 0x40 is clear.
  if (attribute.length == 0) return 0;
  return UTLFieldHasProperty(shape.type, type, static_cast<uint8_t>(attribute.length)) ? 1 : 0;
}

}  // namespace

extern "C" int WINAPI UTLGetFieldPosition(UTLHandle client, WORD row, WORD col, WORD type) {
  UTLTrace({"UTLGetFieldPosition Enter\r\nHWND=", UTLTraceHandle(client), "\r\nRow=", UTLTraceNumber(row),
            "\r\nCol=", UTLTraceNumber(col), "\r\nType=", UTLTraceNumber(type)});
  return UTLExit("UTLGetFieldPosition Exit\r\nRet Code=", GetFieldPosition(client, row, col, type));
}

// Writes no enter record.
extern "C" int WINAPI UTLGetFieldLength(UTLHandle client, WORD row, WORD col, WORD type) {
  return UTLExit("UTLGetFieldLength Exit\r\nRet Code=", GetFieldLength(client, row, col, type));
}

extern "C" int WINAPI UTLGetFieldInfo(UTLHandle client, WORD row, WORD col, WORD type) {
  UTLTrace({"UTLGetFieldInfo Enter\r\nHWND=", UTLTraceHandle(client), "\r\nRow=", UTLTraceNumber(row), "\r\nCol=",
            UTLTraceNumber(col), "\r\nType=", UTLTraceNumber(type)});
  return UTLExit("UTLGetFieldInfo Exit\r\nRet Code=", GetFieldInfo(client, row, col, type));
}
