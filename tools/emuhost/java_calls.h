// What the Java methods of the emulator host share: reading a call's
// arguments, forming its result, handing result data back to the library
// through the reply natives, and the staged faults.
#pragma once

#include <jni.h>

#include <string>

#include "tools/jvm_standin/jvm_standin.h"

// EHLLAPI return codes the methods answer.
constexpr int kOk = 0;
constexpr int kParameterError = 2;
constexpr int kBusy = 4;
constexpr int kInhibited = 5;
constexpr int kTruncated = 6;
constexpr int kBadPosition = 7;
constexpr int kSystemError = 9;
constexpr int kNotFound = 24;
constexpr int kZeroLength = 28;

jvalue JavaLong(jlong value);
// An HLLBridge J result: the code in bits 0-15, a value from bit 16.
jvalue JavaResult(int code, int value = 0);
jvalue JavaBoolean(bool value);

std::string BytesArg(const jvm_standin::JavaInvocation& inv, size_t i);
// A Java string argument as ANSI text.
std::string StringArg(const jvm_standin::JavaInvocation& inv, size_t i);
int IntArg(const jvm_standin::JavaInvocation& inv, size_t i);
bool BoolArg(const jvm_standin::JavaInvocation& inv, size_t i);
// The session letter a string argument names (upper-cased); 0 when none.
char LetterArg(const jvm_standin::JavaInvocation& inv, size_t i);

// Result bytes of the request being served, through cppSetRawData.
void Reply(const jvm_standin::JavaInvocation& inv, char letter, const std::string& bytes);
// Result text through cppSetRawDataString, Unicode on the Java side (the
// library cuts it to the caller's length).
void ReplyText(const jvm_standin::JavaInvocation& inv, char letter, const std::string& text);
// Session-control result data through cppSetVRDAPIData.
void ReplyVRDAPIData(const jvm_standin::JavaInvocation& inv, const std::string& bytes);

// Applies the faults staged for the method: a delay, then possibly a Java
// exception. True when the method is to throw (the exception is pending).
bool Staged(const jvm_standin::JavaInvocation& inv);
// True, with the code and the value, when a test staged the method's answer ("answer").
bool StagedAnswer(const jvm_standin::JavaInvocation& inv, int* code, int* value);

// One HLLBridge method: the session's letter and the call.
using BridgeMethod = jvalue (*)(char letter, const jvm_standin::JavaInvocation& inv);
// The methods of the presentation space, fields, keys and conversions, those
// of the window, and that of file transfer; null for a name they lack.
BridgeMethod FindPresentationMethod(const char* name);
BridgeMethod FindWindowMethod(const char* name);
BridgeMethod FindTransferMethod(const char* name);
