#include "tools/emuhost/java_handlers.h"

#include "tools/emuhost/java_calls.h"

jvalue HandleBridgeCall(char letter, const jvm_standin::JavaInvocation& inv) {
  if (Staged(inv)) return jvalue{};
  int code = 0;
  if (StagedAnswer(inv, &code)) return JavaResult(code);
  BridgeMethod method = FindPresentationMethod(inv.method.name);
  if (method == nullptr) method = FindWindowMethod(inv.method.name);
  if (method == nullptr) method = FindTransferMethod(inv.method.name);
  return method != nullptr ? method(letter, inv) : jvalue{};
}
