// The serving operations that make one Java call without request text, the
// Query Sessions entry, Start Playing Macro, and the request-text helpers the
// other presentation-space operations share.
#include "emulator/ps_serving.h"

#include <algorithm>
#include <cstring>

#include "ehllapi/request_road.h"
#include "emulator/jni_bridge.h"
#include "emulator/serving.h"
#include "shared/trace.h"

namespace {

// One call of a method "()J" whose whole result is the return code.
// traceName: the operation's name when it traces its entry and end.
int CallForResult(const SessionBlock& session, const char* method, const char* traceName) {
  if (traceName != nullptr) WriteTraceLine("%s enter", traceName);
  JavaCallContext java(SessionObject(session));
  return TraceReturn(traceName, CallForCode(java, method));
}

// One call of a method "(I)J" with a presentation-space position.
int CallWithPosition(const SessionBlock& session, const char* method, uint32_t position, jlong* result) {
  JavaCallContext java(SessionObject(session));
  return java.CallLong(method, "(I)J", result, static_cast<jint>(position)) ? kRcOk : kRcSystemError;
}

// A presentation-space size as the Query Sessions entry reports it: the
// emulator counts its status line in these row numbers.
uint32_t RowsWithoutStatusLine(uint32_t rows) {
  return (rows == 25 || rows == 28 || rows == 33 || rows == 44) ? rows - 1 : rows;
}

}  // namespace

int TraceReturn(const char* name, int rc) {
  if (name != nullptr) WriteTraceLine("%s returns %d", name, rc);
  return rc;
}

int CallForCode(JavaCallContext& java, const char* method) {
  jlong result = 0;
  return java.CallLong(method, "()J", &result) ? JavaResult(result) : kRcSystemError;
}

int CallCopyMethod(JavaCallContext& java, const char* method, uint32_t position, const ApplicationBlock& block) {
  jlong result = 0;
  if (!java.CallLong(method, "(IIIZI)J", &result, static_cast<jint>(position), static_cast<jint>(block.DataLength),
                     static_cast<jint>(block.AttrMode), static_cast<jboolean>(DisplayWanted(block)),
                     static_cast<jint>(CopyMode(block))))
    return kRcSystemError;
  return JavaResult(result);
}

int CallPutMethod(const SessionBlock& session, const char* method, const std::string& text, uint32_t position) {
  JavaCallContext java(SessionObject(session));
  jbyteArray bytes = java.NewByteArray(text.data(), text.size());
  jlong result = 0;
  if (bytes == nullptr || !java.CallLong(method, "([BI)J", &result, bytes, static_cast<jint>(position)))
    return kRcSystemError;
  return JavaResult(result);
}

bool RequestBytes(uint32_t dataLength, size_t capacity, size_t* count) {
  const int32_t signedLength = static_cast<int32_t>(dataLength);
  if (signedLength < 0 || static_cast<size_t>(signedLength) > capacity) {
    WriteTraceLine("request of %d bytes refused", signedLength);
    return false;
  }
  *count = static_cast<size_t>(signedLength);
  return true;
}

bool InputLength(const uint8_t* buffer, size_t capacity, uint32_t dataLength, uint32_t parmFlags, char eotChar,
                 size_t* length) {
  if ((parmFlags & kParmStrEot) == 0) return RequestBytes(dataLength, capacity, length);
  const uint8_t* end = std::find(buffer, buffer + capacity, static_cast<uint8_t>(eotChar));
  *length = static_cast<size_t>(end - buffer);
  return true;
}

std::string TextBeforeNul(const uint8_t* buffer, size_t length) {
  const uint8_t* end = std::find(buffer, buffer + length, uint8_t{0});
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(end - buffer));
}

std::string PutText(const uint8_t* buffer, size_t length, uint32_t parmFlags) {
  const bool pairs = (parmFlags & (kParmPutEab | kParmEab)) == (kParmPutEab | kParmEab);
  if (!pairs) return std::string(reinterpret_cast<const char*>(buffer), length);
  // The caller's length counts the bytes it sent, characters and attribute
  // bytes together: the request holds length / 2 characters.
  std::string text(length / 2, '\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(buffer[2 * i]);
  return text;
}

// Sent only for a physical connect: the emulator brings its window forward.
int ConnectPS(ApplicationBlock&, const SessionBlock& session) {
  return CallForResult(session, "SendToFront", "ConnectPS");
}

int Reserve(ApplicationBlock&, const SessionBlock& session) { return CallForResult(session, "Reserve", "Reserve"); }

int Release(ApplicationBlock&, const SessionBlock& session) { return CallForResult(session, "Release", "Release"); }

// The Java side hands the 104-byte record back through cppSetRawData.
int CopyOIA(ApplicationBlock&, const SessionBlock& session) { return CallForResult(session, "CopyOIA", "CopyOIA"); }

// The Java side hands the 20-byte status record back through cppSetRawData.
int QuerySessionStatus(ApplicationBlock&, const SessionBlock& session) {
  return CallForResult(session, "QuerySessionStatus", nullptr);
}

int StartCloseIntercept(ApplicationBlock&, const SessionBlock& session) {
  return CallForResult(session, "StartCloseIntercept", nullptr);
}

int StopCloseIntercept(ApplicationBlock&, const SessionBlock& session) {
  return CallForResult(session, "StopCloseIntercept", nullptr);
}

int StartKeystrokeIntercept(ApplicationBlock&, const SessionBlock& session) {
  return CallForResult(session, "StartKeystrokeIntercept", nullptr);
}

int StopKeystrokeIntercept(ApplicationBlock&, const SessionBlock& session) {
  return CallForResult(session, "StopKeystrokeIntercept", nullptr);
}

int QueryCursorLocation(ApplicationBlock& block, const SessionBlock& session) {
  WriteTraceLine("QueryCursorLocation enter");
  JavaCallContext java(SessionObject(session));
  jlong result = 0;
  if (!java.CallLong("QueryCursorLocation", "()J", &result)) return TraceReturn("QueryCursorLocation", kRcSystemError);
  const int code = JavaCode(result);
  if (code == 0) block.DataLength = JavaValue(result);
  return TraceReturn("QueryCursorLocation", code);
}

int QueryFieldAttribute(ApplicationBlock& block, const SessionBlock& session) {
  jlong result = 0;
  if (CallWithPosition(session, "QueryFieldAttribute", block.ReturnCode, &result) != kRcOk) return kRcSystemError;
  const int code = JavaCode(result);
  if (code == 0) block.DataLength = JavaValue(result);
  return code;
}

int SetCursor(ApplicationBlock& block, const SessionBlock& session) {
  jlong result = 0;
  if (CallWithPosition(session, "SetCursor", block.ReturnCode, &result) != kRcOk) return kRcSystemError;
  return JavaResult(result);
}

// Called by the dispatcher once per registered session; it copies the entry
// from DataBuffer when the answer is 0.
int QuerySession(ApplicationBlock& block, const SessionBlock& session) {
  WriteTraceLine("QuerySession enter");
  JavaCallContext java(SessionObject(session));
  int code = 0;
  uint32_t size = 0;
  if (HasOption(block, kParmNoCfgSize) && HasOption(block, kParmExtendPs)) {
    jlong result = 0;
    if (!java.CallLong("GetPSSize", "()J", &result)) return TraceReturn("QuerySession", kRcSystemError);
    const uint32_t low = static_cast<uint32_t>(result);
    code = static_cast<int>(low & 0xFFFF);
    size = low >> 16;
  } else {
    // The two methods' own codes say nothing here: only their values count.
    jlong rows = 0;
    jlong cols = 0;
    if (!java.CallLong("GetPSSizeRows", "()J", &rows) || !java.CallLong("GetPSSizeCols", "()J", &cols))
      return TraceReturn("QuerySession", kRcSystemError);
    const uint32_t rowCount = RowsWithoutStatusLine((static_cast<uint32_t>(rows) >> 16) & 0xFFFF);
    const uint32_t colCount = (static_cast<uint32_t>(cols) >> 16) & 0xFFFF;
    size = rowCount * colCount;
  }
  if (code == 0) {
    QuerySessionsEntry entry{};
    entry.ShortName = session.ShortName;
    entry.LongName[0] = session.ShortName;
    entry.SessionType = 'H';
    entry.PSSize = static_cast<uint16_t>(size & 0xFFFF);
    std::memcpy(block.DataBuffer, &entry, sizeof(entry));
  }
  return TraceReturn("QuerySession", code);
}

int StartMacro(ApplicationBlock& block, const SessionBlock& session) {
  size_t length = 0;
  if (!RequestBytes(block.DataLength, kDataBufferSize, &length)) return kRcParameterError;
  // The utility interface's record puts two zero bytes before the name;
  // a plain request starts with it. Either way the name is the first text.
  size_t start = 0;
  while (start < length && block.DataBuffer[start] == 0) ++start;
  const std::string name = TextBeforeNul(block.DataBuffer + start, length - start);
  JavaCallContext java(SessionObject(session));
  jbyteArray bytes = java.NewByteArray(name.data(), name.size());
  jlong result = 0;
  if (bytes == nullptr || !java.CallLong("StartMacro", "([B)J", &result, bytes)) return kRcSystemError;
  return JavaCode(result);
}
