// Send Key: the request's mnemonics become the key names the emulator's
// SendKeys takes (key_translation.h); a "[reset]" goes first unless NORESET.
#include "ehllapi/request_road.h"
#include "emulator/jni_bridge.h"
#include "emulator/key_translation.h"
#include "emulator/ps_serving.h"
#include "emulator/serving.h"
#include "shared/trace.h"

namespace {

bool CallSendKeys(JavaCallContext& java, const char* keys, size_t length, bool retry, jlong* result) {
  jbyteArray bytes = java.NewByteArray(keys, length);
  return bytes != nullptr &&
         java.CallLong("SendKeys", "([BZ)J", result, bytes, static_cast<jboolean>(retry ? JNI_TRUE : JNI_FALSE));
}

}  // namespace

int SendKeys(ApplicationBlock& block, const SessionBlock& session) {
  WriteTraceLine("SendKeys enter");
  const KeyTranslation keys = TranslateKeyRequest(block.DataBuffer, kDataBufferSize, block.DataLength,
                                                  block.EscapeChar, block.EotChar, block.ParmFlags);
  // The caller gets the grown length back.
  block.DataLength = keys.dataLength;
  int rc = keys.rc;
  if (keys.sendReset || keys.sendKeys) {
    JavaCallContext java(SessionObject(session));
    jlong result = 0;
    // The reset's own result is not used; only whether it ran.
    if (keys.sendReset && !CallSendKeys(java, kResetKeys, kResetKeysLength, false, &result)) {
      rc = kRcSystemError;
    } else if (keys.sendKeys) {
      rc = CallSendKeys(java, keys.keys.data(), keys.keys.size(), keys.retry, &result)
               ? JavaResult(result)
               : kRcSystemError;
    }
  }
  WriteTraceLine("SendKeys returns %d", rc);
  return rc;
}
