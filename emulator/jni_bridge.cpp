/*
 * Keeps the process's one bridge state and implements the Java call frame. The constructor
 * attaches the calling thread to the cached virtual machine and resolves the target's class. Each
 * Call method looks a method up by name and signature, invokes it through the JNIEnv call for its
 * return type, and clears any exception the method leaves; its result is written only after a
 * clean return and is 0 otherwise. The destructor detaches the machine it attached to. The
 * remaining helpers map a Java char to a session letter, a session index to its registered Java
 * object, and a title to the emulator's frame window.
 */
#include "emulator/jni_bridge.h"

#include <cstdarg>
#include <cstring>

#include "shared/os_layer.h"
#include "shared/session_list.h"
#include "shared/trace.h"

namespace {

// Static storage, so every reference, the pid and the thread handle are zero until the natives
// write them.
JniBridgeState g_bridgeState;

}  // namespace

JniBridgeState& BridgeState() { return g_bridgeState; }

// On either early return env, targetClass and vm_ stay null: Attached() is false, every later call
// answers false, and the destructor detaches nothing.
JavaCallContext::JavaCallContext(jobject targetObject) : target(targetObject) {
  JavaVM* vm = g_bridgeState.CachedJavaVM;
  if (vm == nullptr || target == nullptr) {
    WriteTraceLine("JavaCallContext - no Java virtual machine or no target: nothing is called");
    return;
  }
  void* attached = nullptr;
  if (vm->AttachCurrentThread(&attached, nullptr) != JNI_OK || attached == nullptr) {
    WriteTraceLine("JavaCallContext - AttachCurrentThread failed");
    return;
  }
  vm_ = vm;
  env = static_cast<JNIEnv*>(attached);
  // When GetObjectClass yields null, Attached() is false even though the thread is attached; the
  // destructor still detaches it.
  targetClass = env->GetObjectClass(target);
}

JavaCallContext::~JavaCallContext() {
  if (vm_ != nullptr) vm_->DetachCurrentThread();
}

jmethodID JavaCallContext::Find(const char* name, const char* signature) {
  if (!Attached()) return nullptr;
  // A failed lookup leaves an exception pending, which is cleared so later JNI calls on this env
  // are allowed.
  jmethodID method = env->GetMethodID(targetClass, name, signature);
  if (method == nullptr) {
    WriteTraceLine("JavaCallContext - no method %s %s", name, signature);
    if (env->ExceptionCheck()) env->ExceptionClear();
  }
  return method;
}

bool JavaCallContext::Survived(const char* name) {
  // Checked right after each Java call, before its value is used.
  if (!env->ExceptionCheck()) return true;
  WriteTraceLine("JavaCallContext - %s threw; answered as a system error", name);
  env->ExceptionClear();
  return false;
}

template <typename Value, typename Result>
bool JavaCallContext::CallV(const char* name, const char* signature,
                            Value (JNIEnv::*call)(jobject, jmethodID, va_list), Result* result, va_list args) {
  *result = 0;
  // *result is zeroed first, so every false return leaves 0 in it.
  jmethodID method = Find(name, signature);
  if (method == nullptr) return false;
  // The member pointer selects CallLongMethodV, CallBooleanMethodV or CallCharMethodV; the value
  // is converted to Result (for example jboolean to uint8_t) only after Survived.
  const Value value = (env->*call)(target, method, args);
  if (!Survived(name)) return false;
  *result = static_cast<Result>(value);
  return true;
}

bool JavaCallContext::CallLong(const char* name, const char* signature, jlong* result, ...) {
  va_list args;
  // The Java method's arguments follow result, the last named parameter, and are handed on as one
  // va_list.
  va_start(args, result);
  const bool ran = CallV(name, signature, &JNIEnv::CallLongMethodV, result, args);
  va_end(args);
  return ran;
}

bool JavaCallContext::CallBoolean(const char* name, const char* signature, uint8_t* result, ...) {
  va_list args;
  va_start(args, result);
  const bool ran = CallV(name, signature, &JNIEnv::CallBooleanMethodV, result, args);
  va_end(args);
  return ran;
}

bool JavaCallContext::CallChar(const char* name, const char* signature, jchar* result, ...) {
  va_list args;
  va_start(args, result);
  const bool ran = CallV(name, signature, &JNIEnv::CallCharMethodV, result, args);
  va_end(args);
  return ran;
}

jbyteArray JavaCallContext::NewByteArray(const void* bytes, size_t length) {
  if (!Attached()) return nullptr;
  // The length is cast to jsize; a zero length gives an empty array and no bytes are copied.
  jbyteArray array = env->NewByteArray(static_cast<jsize>(length));
  if (array == nullptr) {
    if (env->ExceptionCheck()) env->ExceptionClear();
    return nullptr;
  }
  if (length > 0) env->SetByteArrayRegion(array, 0, static_cast<jsize>(length), static_cast<const jbyte*>(bytes));
  return array;
}

jstring JavaCallContext::NewAnsiString(const char* text, size_t length) {
  if (!Attached()) return nullptr;
  const std::u16string wide = AnsiToUtf16(text, length);
  // The UTF-16 length of the converted text, not the ANSI byte count, sizes the Java string.
  jstring string = env->NewString(reinterpret_cast<const jchar*>(wide.c_str()), static_cast<jsize>(wide.size()));
  if (string == nullptr && env->ExceptionCheck()) env->ExceptionClear();
  return string;
}

// text must not be null: its length is taken with strlen.
jstring JavaCallContext::NewAnsiString(const char* text) { return NewAnsiString(text, std::strlen(text)); }

HWND FindEmulatorFrameWindow(const char* title) {
  // FindWindow with an empty title matches windows that have none: never
  // take some unrelated window for the emulator's.
  if (title == nullptr || title[0] == '\0') return nullptr;
  // The classes are tried in this order and the first window found wins.
  static const char* const kFrameClasses[] = {"MSAWT_Comp_Class", "SunAWTFrame", "AWTFrame"};
  for (const char* frameClass : kFrameClasses) {
    if (HWND window = FindHLLWindow(frameClass, title)) return window;
  }
  return nullptr;
}

char SessionLetterOf(jchar session) {
  // Only the low byte counts: for example 0x0141 gives 'A', and anything outside 'A'..'Z' gives 0.
  const char letter = static_cast<char>(session & 0xFF);
  return IsUpperSessionLetter(letter) ? letter : 0;
}

jobject SessionObject(int index) {
  // An index outside 0..kSessionCount-1 gives null instead of reading past the array.
  return (index >= 0 && index < kSessionCount) ? g_bridgeState.SessionRefs[index] : nullptr;
}

jobject SessionObject(const SessionBlock& session) { return SessionObject(static_cast<int>(session.Index)); }
