// A Java VM stand-in for the emulator host and the tests: there is no Java VM
// for Windows on the build machines, so this plays the emulator's side of JNI.
//
// It fills the installed jni.h function tables by field name with the
// functions the library uses; every other slot is a trap of its own that
// names the slot on stderr and aborts. Java methods resolve only when the
// compiled Java classes declare them (java_methods.inc), and calls of them go
// to a C++ handler that the host registers per object. Misuse that a real VM
// would crash on or that -Xcheck:jni reports as fatal (a stale or foreign
// reference, a JNIEnv used on another thread, a Call...Method of the wrong
// result type) prints "jvm_standin: FATAL: ..." and aborts; softer misuse
// (a JNI call with an exception pending, a thread detached with one) is
// collected in Problems().
//
// Test and tool code only; never linked into the DLL.
#pragma once

#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace jvm_standin {

extern const char* const kHLLBridgeClass;      // "com/orvane/kestrix/hllbridge/HLLBridge"
extern const char* const kVRDAPIEnablerClass;  // "com/orvane/kestrix/hllbridge/VRDAPIEnabler"
extern const char* const kObjectClass;         // "java/lang/Object"

// One method that the compiled Java classes declare (a row of java_methods.inc).
struct JavaMethod {
  const char* className;  // JNI form: "com/orvane/kestrix/hllbridge/HLLBridge"
  const char* name;       // constructors are "<init>"
  const char* signature;  // JNI descriptor: "([BZ)J"
  bool isNative;
};

// Every declared method, in javap order.
const std::vector<JavaMethod>& DeclaredMethods();
// The declared method, or null.
const JavaMethod* FindDeclaredMethod(const char* className, const char* name, const char* signature);

class StandinVM;

// What a handler receives for one Java method call. It runs on the calling
// thread; natives that the Java method calls back use env.
struct JavaInvocation {
  StandinVM& vm;
  JNIEnv* env;
  jobject self;                     // the reference the caller passed
  const JavaMethod& method;
  const std::vector<jvalue>& args;  // unpacked by the signature; objects as the caller's references
};

// A Java method's body. Its result is read by the method's result type. To
// stage "the Java method throws", it calls vm.ThrowJavaException(env, ...);
// the caller then gets 0 and finds the exception pending.
using JavaHandler = std::function<jvalue(const JavaInvocation&)>;

// One argument of a logged Java call.
struct JavaArg {
  char type;          // descriptor letter: Z B C S I J F D, 'L' object, '[' array
  bool isNull;        // object types only
  jvalue value;       // as passed; a reference may be dead after the call
  std::string bytes;  // byte array contents, or a string's modified UTF-8, at call time
  std::string text;   // printable: 7, true, 'A', b"@E", "text", Object@3, null
};

struct JavaCallRecord {
  std::string className;
  std::string method;
  std::string signature;
  std::vector<JavaArg> args;
  std::thread::id thread;
  bool threw;  // the handler left an exception pending

  // "SendKeys(b\"@E\", true)"
  std::string Text() const;
};

struct Counters {
  long attaches;         // AttachCurrentThread calls that attached a thread
  long detaches;         // DetachCurrentThread calls that detached one
  long globalRefsAlive;  // NewGlobalRef results not yet deleted
  long localRefsAlive;   // local references of every thread not yet released
  long pinnedBuffers;    // array elements and string chars handed out, not yet released
  long badUtf;           // NewStringUTF calls refused for bytes that are not modified UTF-8
  long javaCalls;        // Java methods called through Call...Method
};

class StandinVM {
 public:
  StandinVM();
  ~StandinVM();  // every thread must be done with the VM by then
  StandinVM(const StandinVM&) = delete;
  StandinVM& operator=(const StandinVM&) = delete;

  JavaVM* vm();

  // The calling thread as a Java thread: attached for good (not counted as an
  // attach; DetachCurrentThread on it fails as on a thread running Java).
  // Use it to call natives as the emulator's Java code does.
  JNIEnv* JavaThreadEnv();
  // Releases the local references of env's thread, as the VM does when a
  // native returns to Java. Call on that thread.
  void ReleaseLocalRefs(JNIEnv* env);

  // A Java object of kHLLBridgeClass, kVRDAPIEnablerClass or kObjectClass
  // (null for any other class). The result is the Java side's own reference:
  // valid on every thread, never counted as a global reference. A call of a
  // Java method on an object without handler returns 0.
  jobject NewJavaObject(const char* className, JavaHandler handler = {});
  // A local reference of env's thread, as Java passes objects to natives.
  jobject NewLocalRef(JNIEnv* env, jobject ref);
  // Arrays and strings as local references of env's thread.
  jbyteArray NewByteArray(JNIEnv* env, const std::string& bytes);
  jstring NewString(JNIEnv* env, const std::u16string& chars);
  // Null when the bytes are not modified UTF-8 (then nothing is counted or thrown).
  jstring NewStringModifiedUtf8(JNIEnv* env, const std::string& bytes);

  // Reading objects through any live reference, from any thread. A reference
  // that is not live, or of another kind of object, aborts.
  std::string BytesOf(jobject byteArray);
  std::u16string CharsOf(jobject string);
  std::string ModifiedUtf8Of(jobject string);
  std::string ClassNameOf(jobject ref);
  std::uint64_t ObjectId(jobject ref);  // 0 for null
  bool IsSameObject(jobject a, jobject b);
  bool IsLive(jobject ref);

  // Staging exceptions: marks one pending on env's thread (call on that thread).
  void ThrowJavaException(JNIEnv* env, const char* className, const char* message);
  // The class name of the exception pending on env's thread, or "".
  std::string PendingException(JNIEnv* env);

  // The log of decoded calls keeps only the recent ones, so that a host
  // that runs for long keeps a flat memory; the counters count every call.
  // Calls are numbered from 0 in the order they were made.
  static constexpr std::size_t kDefaultCallLogLimit = 4096;
  // Every call the log still holds, oldest first.
  std::vector<JavaCallRecord> CallLog() const;
  // Those numbered `from` on; `next` (may be null) gets the number of the
  // next call. Calls the log no longer holds are skipped.
  std::vector<JavaCallRecord> CallLogFrom(std::uint64_t from, std::uint64_t* next) const;
  void ClearCallLog();
  // How many recent calls the log holds (a test that needs more asks).
  void SetCallLogLimit(std::size_t calls);
  Counters GetCounters() const;
  // JNI misuse that is reported but not fatal, one line each.
  std::vector<std::string> Problems() const;

  // The function tables, for tests of the tables themselves.
  static const JNINativeInterface_& NativeInterface();
  static const JNIInvokeInterface_& InvokeInterface();
  static std::size_t NativeSlotCount();
  static std::size_t InvokeSlotCount();
  static const char* NativeSlotName(std::size_t index);
  static const char* InvokeSlotName(std::size_t index);
  // The slot name when fn is the trap of a slot that is not provided, else null.
  static const char* TrapSlotName(const void* fn);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace jvm_standin
