// The emulator process's side of JNI: its per-process state, and the frame of
// every call the library makes into the emulator's Java objects.
#pragma once

#include <windows.h>

#include <jni.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "shared/process_state.h"

struct SessionBlock;

constexpr uint32_t kVRDAPIDataSize = 1024;

// Process-local, all zero at load. CachedJavaVM and the enabler references are
// written by the session-control natives; SessionRefs by session registration.
struct JniBridgeState {
  JavaVM* CachedJavaVM;
  jobject EnablerRef;
  jobject EnablerArgRef;
  jobject SessionRefs[kSessionCount];
  jobject SessionArgRefs[kSessionCount];
  uint8_t VRDAPIData[kVRDAPIDataSize];
  uint32_t ServerOwnerPid;
  HANDLE ServerThread;
};

JniBridgeState& BridgeState();

// One Java call frame on a server thread: attaches the thread to the cached
// virtual machine, looks methods up on the target's class and calls them, and
// detaches when it goes out of scope (also when an exception passes).
//
// Every call reports whether it ran: no virtual machine, a failed attach, a
// method that the class does not declare, or a Java exception left pending
// by the method (checked and cleared) all answer false and the caller answers
// its system error; the raw value is never taken for a result then.
class JavaCallContext {
 public:
  explicit JavaCallContext(jobject target);
  ~JavaCallContext();
  JavaCallContext(const JavaCallContext&) = delete;
  JavaCallContext& operator=(const JavaCallContext&) = delete;

  bool Attached() const { return env != nullptr && targetClass != nullptr; }

  bool CallLong(const char* name, const char* signature, jlong* result, ...);
  bool CallBoolean(const char* name, const char* signature, uint8_t* result, ...);
  bool CallChar(const char* name, const char* signature, jchar* result, ...);

  // A new byte array holding the bytes; null when it cannot be made.
  jbyteArray NewByteArray(const void* bytes, size_t length);
  // Text in the ANSI code page as a Java string (converted to UTF-16, never
  // passed through as if it were modified UTF-8).
  jstring NewAnsiString(const char* text, size_t length);
  jstring NewAnsiString(const char* text);

  JNIEnv* env = nullptr;
  jobject target = nullptr;
  jclass targetClass = nullptr;

 private:
  // The machine this frame attached to: an unregistration may clear the
  // cached one while the call runs, and the detach must still reach it.
  JavaVM* vm_ = nullptr;
  jmethodID Find(const char* name, const char* signature);
  bool Survived(const char* name);
  // The body of the Call methods, through the JNIEnv call of the method's
  // return type.
  template <typename Value, typename Result>
  bool CallV(const char* name, const char* signature, Value (JNIEnv::*call)(jobject, jmethodID, va_list),
             Result* result, va_list args);
};

// The emulator's frame window by its title: a top-level window of class
// "MSAWT_Comp_Class", failing that "SunAWTFrame", failing that "AWTFrame".
// An empty or missing title finds nothing.
HWND FindEmulatorFrameWindow(const char* title);

// The session letter carried in the low byte of a Java char; 0 when it is not 'A'..'Z'.
char SessionLetterOf(jchar session);

// The Java object serving EHLLAPI for a session index, or for the session
// of a copy of its block; null when none is registered.
jobject SessionObject(int index);
jobject SessionObject(const SessionBlock& session);
