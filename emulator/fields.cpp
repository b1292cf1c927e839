// The field operations: finding a field's position and length, copying a
// string into a field and a field out to a string.
#include <string>

#include "ehllapi/request_road.h"
#include "emulator/jni_bridge.h"
#include "emulator/ps_serving.h"
#include "emulator/serving.h"

namespace {

// The direction code ("P ", "NU", "T " ...) is the request's 4 bytes up to
// their first NUL.
constexpr size_t kFieldCodeBytes = 4;

// FindFieldPosition and FindFieldLength: the code as a String and the
// position; the value goes to DataLength on the codes that carry one.
int FindField(ApplicationBlock& block, const SessionBlock& session, const char* method, int otherValueCode) {
  const std::string code = TextBeforeNul(block.DataBuffer, kFieldCodeBytes);
  JavaCallContext java(SessionObject(session));
  jstring text = java.NewAnsiString(code.data(), code.size());
  jlong result = 0;
  if (text == nullptr ||
      !java.CallLong(method, "(Ljava/lang/String;I)J", &result, text, static_cast<jint>(block.ReturnCode)))
    return kRcSystemError;
  const int rc = JavaCode(result);
  if (rc == 0 || rc == otherValueCode) block.DataLength = JavaValue(result);
  return rc;
}

}  // namespace

// Code 28 (field length 0) still reports the position.
int FindFieldPosition(ApplicationBlock& block, const SessionBlock& session) {
  return FindField(block, session, "FindFieldPosition", 28);
}

int FindFieldLength(ApplicationBlock& block, const SessionBlock& session) {
  return FindField(block, session, "FindFieldLength", 0);
}

int CopyStringToField(ApplicationBlock& block, const SessionBlock& session) {
  size_t n = 0;
  if (!InputLength(block, &n)) return kRcParameterError;
  const std::string put = PutText(block.DataBuffer, n, block.ParmFlags);
  const std::string text = TextBeforeNul(reinterpret_cast<const uint8_t*>(put.data()), put.size());
  return CallPutMethod(session, "CopyStringToField", text, block.ReturnCode);
}

int CopyFieldToString(ApplicationBlock& block, const SessionBlock& session) {
  ClearReplyCounts(block);
  if (static_cast<int32_t>(block.DataLength) < 0) return kRcParameterError;
  JavaCallContext java(SessionObject(session));
  // The Java side is asked for the field's length first, as it expects; the
  // value is not used: the reply is what the reply native stores.
  jstring anyField = java.NewAnsiString("  ");
  jlong fieldLength = 0;
  if (anyField == nullptr || !java.CallLong("FindFieldLength", "(Ljava/lang/String;I)J", &fieldLength, anyField,
                                            static_cast<jint>(block.ReturnCode)))
    return kRcSystemError;
  return CallCopyMethod(java, "CopyFieldToString", block.ReturnCode, block);
}
