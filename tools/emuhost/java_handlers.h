// The emulator's Java methods: what HLLBridge and VRDAPIEnabler do when the
// library's server threads call them. Each runs on the calling server thread
// and hands result data back through the reply natives from inside the call,
// as the emulator's Java code does.
#pragma once

#include "tools/jvm_standin/jvm_standin.h"

jvalue HandleBridgeCall(char letter, const jvm_standin::JavaInvocation& inv);
jvalue HandleEnablerCall(const jvm_standin::JavaInvocation& inv);
