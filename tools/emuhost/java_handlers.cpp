/*
 * Routes one HLLBridge call of a session: it records the request first, lets staged faults and
 * staged answers come before any real method, then tries the presentation, window and transfer
 * tables in turn.
 */
#include "tools/emuhost/java_handlers.h"

#include "tools/emuhost/java_calls.h"
#include "tools/emuhost/request_record.h"

jvalue HandleBridgeCall(char letter, const jvm_standin::JavaInvocation& inv) {
  RecordRequest(letter, inv.method.name);
  if (Staged(inv)) return jvalue{};
  int code = 0, value = 0;
  if (StagedAnswer(inv, &code, &value)) return JavaResult(code, value);
  BridgeMethod method = FindPresentationMethod(inv.method.name);
  if (method == nullptr) method = FindWindowMethod(inv.method.name);
  if (method == nullptr) method = FindTransferMethod(inv.method.name);
  return method != nullptr ? method(letter, inv) : jvalue{};
}
