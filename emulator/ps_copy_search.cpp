// Copying the presentation space out, searching it and its fields, and
// copying a string into it.
#include <string>

#include "ehllapi/request_road.h"
#include "emulator/jni_bridge.h"
#include "emulator/ps_serving.h"
#include "emulator/serving.h"
#include "shared/trace.h"

namespace {

jobject BridgeOf(const SessionBlock& session) { return SessionObject(static_cast<int>(session.Index)); }

int Returns(const char* name, int rc) {
  WriteTraceLine("%s returns %d", name, rc);
  return rc;
}

// The most the reply can carry: what the reply natives can store, kept even
// with attribute bytes so no character loses its attribute.
uint32_t ReplyLimit(const ApplicationBlock& block) {
  return HasOption(block, kOptEab) ? (kMaxReplyBytes & ~1u) : kMaxReplyBytes;
}

// Search Presentation Space and Search Field: the text, and where and which
// way to look.
int Search(ApplicationBlock& block, const SessionBlock& session, const char* method, bool fieldSearch) {
  size_t n = 0;
  if (!InputLength(block.DataBuffer, kDataBufferSize, block.DataLength, block.ParmFlags, block.EotChar, &n))
    return kRcParameterError;
  const std::string text = TextBeforeNul(block.DataBuffer, n);
  jint start = 1;
  jint backward = 0;
  bool whole = true;
  if (HasOption(block, kOptSrchFrom)) {
    whole = false;
    start = static_cast<jint>(block.ReturnCode);
    backward = HasOption(block, kOptSrchBkwd) ? 1 : 0;
  }
  if (fieldSearch) start = static_cast<jint>(block.ReturnCode);  // the field's position

  JavaCallContext java(BridgeOf(session));
  jbyteArray bytes = java.NewByteArray(text.data(), text.size());
  jlong result = 0;
  if (bytes == nullptr ||
      !java.CallLong(method, "([BIIZ)J", &result, bytes, start, backward, static_cast<jboolean>(whole)))
    return kRcSystemError;
  const int code = JavaCode(result);
  if (code == 0) block.DataLength = JavaValue(result);  // the position found
  return code;
}

}  // namespace

int CopyPS(ApplicationBlock& block, const SessionBlock& session) {
  WriteTraceLine("CopyPS enter");
  JavaCallContext java(BridgeOf(session));
  jlong size = 0;
  if (!java.CallLong("GetPSSize", "()J", &size)) return Returns("CopyPS", kRcSystemError);
  if (const int code = JavaCode(size); code != 0) return Returns("CopyPS", code);
  // Doubled here once for the attribute bytes; cppSetRawData does not double
  // Copy Presentation Space again.
  uint32_t bytes = JavaValue(size) & 0xFFFF;
  if (HasOption(block, kOptEab)) bytes *= 2;
  if (bytes > ReplyLimit(block)) {
    WriteTraceLine("CopyPS - presentation space of %u bytes cut to %u", bytes, ReplyLimit(block));
    bytes = ReplyLimit(block);
  }
  block.DataLength = bytes;
  jlong result = 0;
  if (!java.CallLong("CopyPS", "(IIIZI)J", &result, jint{1}, static_cast<jint>(block.DataLength),
                     static_cast<jint>(block.AttrMode), static_cast<jboolean>(DisplayWanted(block)),
                     static_cast<jint>(CopyMode(block))))
    return Returns("CopyPS", kRcSystemError);
  return Returns("CopyPS", JavaResult(result));
}

int CopyPSToString(ApplicationBlock& block, const SessionBlock& session) {
  WriteTraceLine("CopyPSToString enter");
  ClearReplyCounts(block);
  if (static_cast<int32_t>(block.DataLength) < 0) return Returns("CopyPSToString", kRcParameterError);
  JavaCallContext java(BridgeOf(session));
  jlong result = 0;
  if (!java.CallLong("CopyPS", "(IIIZI)J", &result, static_cast<jint>(block.ReturnCode),
                     static_cast<jint>(block.DataLength), static_cast<jint>(block.AttrMode),
                     static_cast<jboolean>(DisplayWanted(block)), static_cast<jint>(CopyMode(block))))
    return Returns("CopyPSToString", kRcSystemError);
  return Returns("CopyPSToString", JavaResult(result));
}

int SearchPS(ApplicationBlock& block, const SessionBlock& session) {
  WriteTraceLine("SearchPS enter");
  return Returns("SearchPS", Search(block, session, "SearchPS", false));
}

int SearchField(ApplicationBlock& block, const SessionBlock& session) {
  return Search(block, session, "SearchField", true);
}

int CopyStringToPS(ApplicationBlock& block, const SessionBlock& session) {
  size_t n = 0;
  if (!InputLength(block.DataBuffer, kDataBufferSize, block.DataLength, block.ParmFlags, block.EotChar, &n))
    return kRcParameterError;
  // Every byte goes, NUL bytes included: they are characters of the space.
  const std::string text = PutText(block.DataBuffer, n, block.ParmFlags);
  JavaCallContext java(BridgeOf(session));
  jbyteArray bytes = java.NewByteArray(text.data(), text.size());
  jlong result = 0;
  if (bytes == nullptr ||
      !java.CallLong("CopyStringToPS", "([BI)J", &result, bytes, static_cast<jint>(block.ReturnCode)))
    return kRcSystemError;
  return JavaResult(result);
}
