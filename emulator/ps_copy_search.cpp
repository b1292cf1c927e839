// Copying the presentation space out, searching it and its fields, and
// copying a string into it.
#include <string>

#include "ehllapi/request_road.h"
#include "emulator/jni_bridge.h"
#include "emulator/ps_serving.h"
#include "emulator/serving.h"
#include "shared/trace.h"

namespace {

// The most the reply can carry: what the reply natives can store, kept even
// with attribute bytes so no character loses its attribute.
uint32_t ReplyLimit(const ApplicationBlock& block) {
  return HasOption(block, kParmEab) ? (kMaxReplyBytes & ~1u) : kMaxReplyBytes;
}

// Search Presentation Space and Search Field: the text, and where and which
// way to look.
int Search(ApplicationBlock& block, const SessionBlock& session, const char* method, bool fieldSearch) {
  size_t n = 0;
  if (!InputLength(block, &n)) return kRcParameterError;
  const std::string text = TextBeforeNul(block.DataBuffer, n);
  jint start = 1;
  jint backward = 0;
  bool whole = true;
  if (HasOption(block, kParmSrchFrom)) {
    whole = false;
    start = static_cast<jint>(block.ReturnCode);
    backward = HasOption(block, kParmSrchBkwd) ? 1 : 0;
  }
  if (fieldSearch) start = static_cast<jint>(block.ReturnCode);  // the field's position

  JavaCallContext java(SessionObject(session));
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
  JavaCallContext java(SessionObject(session));
  jlong size = 0;
  if (!java.CallLong("GetPSSize", "()J", &size)) return TraceReturn("CopyPS", kRcSystemError);
  if (const int code = JavaCode(size); code != 0) return TraceReturn("CopyPS", code);
  // Doubled here once for the attribute bytes; cppSetRawData does not double
  // Copy Presentation Space again.
  uint32_t bytes = JavaValue(size) & 0xFFFF;
  if (HasOption(block, kParmEab)) bytes *= 2;
  if (bytes > ReplyLimit(block)) {
    WriteTraceLine("CopyPS - presentation space of %u bytes cut to %u", bytes, ReplyLimit(block));
    bytes = ReplyLimit(block);
  }
  block.DataLength = bytes;
  return TraceReturn("CopyPS", CallCopyMethod(java, "CopyPS", 1, block));
}

int CopyPSToString(ApplicationBlock& block, const SessionBlock& session) {
  WriteTraceLine("CopyPSToString enter");
  ClearReplyCounts(block);
  if (static_cast<int32_t>(block.DataLength) < 0) return TraceReturn("CopyPSToString", kRcParameterError);
  JavaCallContext java(SessionObject(session));
  return TraceReturn("CopyPSToString", CallCopyMethod(java, "CopyPS", block.ReturnCode, block));
}

int SearchPS(ApplicationBlock& block, const SessionBlock& session) {
  WriteTraceLine("SearchPS enter");
  return TraceReturn("SearchPS", Search(block, session, "SearchPS", false));
}

int SearchField(ApplicationBlock& block, const SessionBlock& session) {
  return Search(block, session, "SearchField", true);
}

int CopyStringToPS(ApplicationBlock& block, const SessionBlock& session) {
  size_t n = 0;
  if (!InputLength(block, &n)) return kRcParameterError;
  // Every byte goes, NUL bytes included: they are characters of the space.
  const std::string text = PutText(block.DataBuffer, n, block.ParmFlags);
  return CallPutMethod(session, "CopyStringToPS", text, block.ReturnCode);
}
