// The stand-in's contract checks: method resolution, modified UTF-8, the trap
// slots, reference lifetimes across attach and detach, and the unpacking of
// every argument type the Java contract's signatures use.
#include "tools/jvm_standin/jvm_standin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using jvm_standin::Counters;
using jvm_standin::JavaCallRecord;
using jvm_standin::JavaInvocation;
using jvm_standin::kHLLBridgeClass;
using jvm_standin::kObjectClass;
using jvm_standin::kVRDAPIEnablerClass;
using jvm_standin::StandinVM;

// Java calls the way the library makes them: a variadic helper handing its
// va_list to Call...MethodV.
jlong CallLongV(JNIEnv* env, jobject obj, jmethodID m, ...) {
  va_list ap;
  va_start(ap, m);
  jlong r = env->CallLongMethodV(obj, m, ap);
  va_end(ap);
  return r;
}
// Same forwarding as CallLongV, for the methods whose result type is boolean.
jboolean CallBooleanV(JNIEnv* env, jobject obj, jmethodID m, ...) {
  va_list ap;
  va_start(ap, m);
  jboolean r = env->CallBooleanMethodV(obj, m, ap);
  va_end(ap);
  return r;
}

// GetObjectClass creates a local reference on env's thread that is never deleted here. It lives
// until the thread detaches or ReleaseLocalRefs runs, and it shows up in localRefsAlive.
jmethodID Lookup(JNIEnv* env, jobject obj, const char* name, const char* sig) {
  jclass cls = env->GetObjectClass(obj);
  return env->GetMethodID(cls, name, sig);
}

// vm is declared before env so that it is constructed first. env is the test thread's permanent
// Java-thread env, which cannot be detached.
class StandinTest : public ::testing::Test {
 protected:
  StandinVM vm;
  JNIEnv* env = vm.JavaThreadEnv();
};

// A method resolves only when the exact class, name and descriptor appear in the declared list. A
// different result type, a method inherited from Object, or a method of the other class all fail.
TEST_F(StandinTest, GetMethodIdResolvesOnlyDeclaredPairs) {
  struct Case {
    const char* name;
    const char* cls;
    const char* method;
    const char* sig;
    bool resolves;
  };
  const Case cases[] = {
      {"declared", kHLLBridgeClass, "SendKeys", "([BZ)J", true},
      {"declared char result", kHLLBridgeClass, "getSessionID", "()C", true},
      {"declared on the enabler", kVRDAPIEnablerClass, "queryProfile", "(Ljava/lang/Object;Ljava/lang/String;)Z", true},
      {"wrong signature", kHLLBridgeClass, "SendKeys", "([B)J", false},
      {"wrong result type", kHLLBridgeClass, "getSessionID", "()J", false},
      {"unknown name", kHLLBridgeClass, "SendKey", "([BZ)J", false},
      {"method of the other class", kHLLBridgeClass, "startSession",
       "(Ljava/lang/Object;Ljava/lang/String;Ljava/lang/String;I)J", false},
      {"inherited from Object is not declared", kHLLBridgeClass, "hashCode", "()I", false},
      {"plain Object", kObjectClass, "toString", "()Ljava/lang/String;", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    jobject obj = vm.NewJavaObject(c.cls);
    ASSERT_NE(obj, nullptr);
    jmethodID m = Lookup(env, obj, c.method, c.sig);
    EXPECT_EQ(m != nullptr, c.resolves);
    // A failed lookup returns null and also leaves NoSuchMethodError pending. The exception is
    // cleared before the next case, because a JNI call made with it pending would be added to
    // Problems.
    EXPECT_EQ(env->ExceptionCheck() == JNI_TRUE, !c.resolves);
    EXPECT_EQ(vm.PendingException(env), c.resolves ? "" : "java/lang/NoSuchMethodError");
    env->ExceptionClear();
  }
  EXPECT_TRUE(vm.Problems().empty());
}

// Modified UTF-8 writes NUL as C0 80 and a supplementary character as two three-byte surrogates.
// For example, ED A0 BD ED B8 80 decodes to D83D DE00, which is U+1F600. Four-byte forms, overlong
// forms and truncated sequences are refused.
TEST_F(StandinTest, NewStringUtfAcceptsOnlyModifiedUtf8) {
  struct Case {
    const char* name;
    std::string bytes;
    bool valid;
    std::u16string chars;
  };
  const Case cases[] = {
      {"ascii", "AB c", true, u"AB c"},
      {"empty", "", true, u""},
      {"NUL as C0 80", "A\xC0\x80" "B", true, std::u16string(u"A\0B", 3)},
      {"two bytes", "\xC3\xA9", true, u"\u00E9"},
      {"three bytes", "\xE2\x82\xAC", true, u"\u20AC"},
      {"surrogate pair, one by one", "\xED\xA0\xBD\xED\xB8\x80", true, u"\U0001F600"},
      {"C0 then a non-continuation", "\xC0\x20", false, u""},
      {"lone continuation", "\x80", false, u""},
      {"four-byte UTF-8", "\xF0\x9F\x98\x80", false, u""},
      {"overlong two bytes", "\xC1\x81", false, u""},
      {"overlong three bytes", "\xE0\x80\xAF", false, u""},
      {"truncated at the end", "ok\xE2\x82", false, u""},
      {"FF", "\xFF", false, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The counter is read before each case, so the check asserts exactly one increment per refused
    // input.
    long bad = vm.GetCounters().badUtf;
    jstring s = env->NewStringUTF(c.bytes.c_str());
    EXPECT_EQ(s != nullptr, c.valid);
    EXPECT_EQ(vm.GetCounters().badUtf, bad + (c.valid ? 0 : 1));
    EXPECT_EQ(env->ExceptionCheck() == JNI_TRUE, !c.valid);
    env->ExceptionClear();
    // A refused string comes back null with an exception pending, so it has nothing to read back.
    if (s == nullptr) continue;
    EXPECT_EQ(vm.CharsOf(s), c.chars);
    // GetStringLength counts UTF-16 units and GetStringUTFLength counts modified UTF-8 bytes. For
    // the surrogate case that gives 2 and 6.
    EXPECT_EQ(env->GetStringLength(s), static_cast<jsize>(c.chars.size()));
    EXPECT_EQ(env->GetStringUTFLength(s), static_cast<jsize>(c.bytes.size()));
    const char* utf = env->GetStringUTFChars(s, nullptr);
    EXPECT_EQ(std::string(utf), c.bytes);  // NUL-ended; an embedded U+0000 comes back as C0 80
    env->ReleaseStringUTFChars(s, utf);
    const jchar* chars = env->GetStringChars(s, nullptr);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(chars), c.chars.size()), c.chars);
    env->ReleaseStringChars(s, chars);
  }
  // Every Get...Chars above is paired with its Release, so no buffer may still be held.
  EXPECT_EQ(vm.GetCounters().pinnedBuffers, 0);
  // NewString keeps a raw U+0000, which then travels as C0 80.
  jstring raw = vm.NewString(env, std::u16string(u"x\0y", 3));
  EXPECT_EQ(vm.ModifiedUtf8Of(raw), "x\xC0\x80y");
}

// Each slot of both jni.h tables must be either one of the provided functions or a trap of its own
// that reports that slot's name.
TEST_F(StandinTest, EverySlotIsProvidedOrADistinctTrap) {
  const char* const provided[] = {
      "GetVersion", "GetJavaVM", "NewGlobalRef", "DeleteGlobalRef", "DeleteLocalRef", "GetObjectClass",
      "GetMethodID", "CallCharMethod", "CallCharMethodV", "CallCharMethodA", "CallLongMethod", "CallLongMethodV",
      "CallLongMethodA", "CallBooleanMethod", "CallBooleanMethodV", "CallBooleanMethodA", "NewByteArray",
      "SetByteArrayRegion", "GetArrayLength", "GetByteArrayElements", "ReleaseByteArrayElements",
      "GetStringUTFChars", "ReleaseStringUTFChars", "GetStringChars", "ReleaseStringChars", "GetStringLength",
      "GetStringUTFLength", "NewStringUTF", "NewString", "ExceptionCheck", "ExceptionOccurred", "ExceptionClear",
      "ExceptionDescribe", "AttachCurrentThread", "DetachCurrentThread"};
  std::set<std::string> want(std::begin(provided), std::end(provided));

  struct Table {
    const char* name;
    const void* base;
    std::size_t count;
    const char* (*slotName)(std::size_t);
  };
  const Table tables[] = {
      {"native", &StandinVM::NativeInterface(), StandinVM::NativeSlotCount(), &StandinVM::NativeSlotName},
      {"invoke", &StandinVM::InvokeInterface(), StandinVM::InvokeSlotCount(), &StandinVM::InvokeSlotName},
  };
  std::set<const void*> seen;
  std::set<std::string> found;
  for (const Table& t : tables) {
    SCOPED_TRACE(t.name);
    EXPECT_GT(t.count, 3u);
    for (std::size_t i = 0; i < t.count; ++i) {
      const char* name = t.slotName(i);
      SCOPED_TRACE(name);
      const void* fn;
      // The tables are read as consecutive pointer-sized slots starting at the struct's address.
      // memcpy copies the pointer out without reinterpreting the struct's memory as void pointers.
      std::memcpy(&fn, static_cast<const char*>(t.base) + i * sizeof(void*), sizeof fn);
      ASSERT_NE(fn, nullptr);
      // Distinct functions are what let TrapSlotName map a trap back to exactly one slot name.
      EXPECT_TRUE(seen.insert(fn).second) << "slot shares its function with another";
      const char* trap = StandinVM::TrapSlotName(fn);
      if (want.count(name) != 0) {
        EXPECT_EQ(trap, nullptr);
        found.insert(name);
      } else {
        ASSERT_NE(trap, nullptr);
        EXPECT_STREQ(trap, name);
      }
    }
  }
  // This comparison also catches a name in provided that no table contains, such as a misspelling.
  EXPECT_EQ(found, want);
  // Names come from jni.h in declaration order.
  EXPECT_STREQ(StandinVM::NativeSlotName(0), "reserved0");
  EXPECT_STREQ(StandinVM::NativeSlotName(4), "GetVersion");
  EXPECT_STREQ(StandinVM::InvokeSlotName(4), "AttachCurrentThread");
}

TEST_F(StandinTest, DetachReleasesTheLocalsOfTheAttachedPeriod) {
  jobject bridge = vm.NewJavaObject(kHLLBridgeClass);
  JavaVM* jvm = nullptr;
  ASSERT_EQ(env->GetJavaVM(&jvm), JNI_OK);
  ASSERT_EQ(jvm, vm.vm());

  std::vector<jobject> locals;
  jobject global = nullptr;
  Counters during{};
  std::thread server([&] {
    JNIEnv* e = nullptr;
    // Attaching twice on the same thread returns the same env and counts as one attach. That is
    // why attaches is 1 afterwards.
    ASSERT_EQ(jvm->AttachCurrentThread(reinterpret_cast<void**>(&e), nullptr), JNI_OK);
    JNIEnv* again = nullptr;
    ASSERT_EQ(jvm->AttachCurrentThread(reinterpret_cast<void**>(&again), nullptr), JNI_OK);
    EXPECT_EQ(again, e);  // an attached thread keeps its env and is not attached twice
    EXPECT_NE(e, env);
    // This makes three locals: the class, the byte array and the string. The global reference is
    // taken to the string, and the byte array is deleted early, so 2 locals are alive before the
    // detach.
    locals.push_back(e->GetObjectClass(bridge));
    locals.push_back(e->NewByteArray(4));
    locals.push_back(e->NewStringUTF("abc"));
    global = e->NewGlobalRef(locals[2]);
    e->DeleteLocalRef(locals[1]);
    during = vm.GetCounters();
    // Detaching releases every local of the attached period, including ones the thread never
    // deleted. The second detach finds the thread unattached and is not counted.
    EXPECT_EQ(jvm->DetachCurrentThread(), JNI_OK);
    EXPECT_EQ(jvm->DetachCurrentThread(), JNI_OK);  // not attached: a no-op
  });
  server.join();

  Counters after = vm.GetCounters();
  EXPECT_EQ(during.localRefsAlive, 2);
  EXPECT_EQ(after.localRefsAlive, 0);
  EXPECT_EQ(after.attaches, 1);
  EXPECT_EQ(after.detaches, 1);
  // All three handles are dead now, the explicitly deleted one and the two released by the detach.
  for (jobject l : locals) EXPECT_FALSE(vm.IsLive(l));
  // The global reference outlives the detach and still reaches the string.
  EXPECT_EQ(after.globalRefsAlive, 1);
  EXPECT_EQ(vm.ModifiedUtf8Of(global), "abc");
  env->DeleteGlobalRef(global);
  EXPECT_EQ(vm.GetCounters().globalRefsAlive, 0);
  EXPECT_FALSE(vm.IsLive(global));

  // A Java thread cannot be detached; its locals go when its native returns.
  jobject mine = vm.NewByteArray(env, "xy");
  // The Java thread cannot be detached. The refusal returns JNI_ERR and is reported as the single
  // non-fatal Problems line.
  EXPECT_EQ(vm.vm()->DetachCurrentThread(), JNI_ERR);
  EXPECT_EQ(vm.Problems().size(), 1u);
  // Only the thread's locals go. The NewJavaObject result belongs to the Java side and stays live.
  vm.ReleaseLocalRefs(env);
  EXPECT_FALSE(vm.IsLive(mine));
  EXPECT_TRUE(vm.IsLive(bridge));
}

// Every parameter and result type of the contract's signatures, through the
// V, plain and A call forms.
TEST_F(StandinTest, UnpacksEveryContractArgumentType) {
  // The handler copies args, so object entries are still the caller's references and stay usable
  // only while those references are live.
  std::vector<jvalue> lastArgs;
  jobject context = vm.NewJavaObject(kObjectClass);
  // The result is chosen by method name so that each result type is exercised. The long value
  // 0x123456789 does not fit in 32 bits, so any truncation to int would show.
  auto handler = [&](const JavaInvocation& inv) {
    lastArgs = inv.args;
    jvalue r{};
    std::string name = inv.method.name;
    if (name == "getSessionID") r.c = 'C';
    else if (name == "queryProfile") r.z = JNI_TRUE;
    else r.j = 0x123456789LL;
    return r;
  };
  jobject bridge = vm.NewJavaObject(kHLLBridgeClass, handler);
  jobject enabler = vm.NewJavaObject(kVRDAPIEnablerClass, handler);
  // The length-taking string constructor keeps the embedded NUL, so the logged text shows it as
  // \x00 and the contents stay four bytes.
  jbyteArray keys = vm.NewByteArray(env, std::string("@E\0x", 4));
  jstring pc = vm.NewString(env, u"C:\\f.txt");
  jstring host = vm.NewString(env, u"HOST FILE");
  jstring opts = vm.NewString(env, u"ASCII \u00E9");
  jstring letter = vm.NewString(env, u"B");

  struct Case {
    const char* name;
    std::function<jlong()> call;
    const char* want;
  };
  const Case cases[] = {
      {"byte[] and boolean",
       [&] { return CallLongV(env, bridge, Lookup(env, bridge, "SendKeys", "([BZ)J"), keys, JNI_FALSE); },
       "SendKeys(b\"@E\\x00x\", false)"},
      {"ints and boolean",
       [&] { return CallLongV(env, bridge, Lookup(env, bridge, "CopyPS", "(IIIZI)J"), 1, 1920, -1, JNI_TRUE, 7); },
       "CopyPS(1, 1920, -1, true, 7)"},
      {"byte[], ints, boolean",
       [&] { return CallLongV(env, bridge, Lookup(env, bridge, "SearchPS", "([BIIZ)J"), keys, 1, 0, JNI_TRUE); },
       "SearchPS(b\"@E\\x00x\", 1, 0, true)"},
      {"String and int",
       [&] {
         // INT_MIN is written as -2147483647 - 1 because the literal 2147483648 would not have
         // type int. The é in opts appears in the log as its modified UTF-8 bytes C3 A9.
         return CallLongV(env, bridge, Lookup(env, bridge, "FindFieldPosition", "(Ljava/lang/String;I)J"), opts,
                          -2147483647 - 1);
       },
       "FindFieldPosition(\"ASCII \\xC3\\xA9\", -2147483648)"},
      {"file transfer",
       [&] {
         // A null String argument is logged as null, not as an object.
         return CallLongV(env, bridge,
                          Lookup(env, bridge, "SendReceiveFile",
                                 "(ILjava/lang/String;Ljava/lang/String;Ljava/lang/String;ZZ)J"),
                          -1, pc, host, nullptr, JNI_TRUE, JNI_FALSE);
       },
       "SendReceiveFile(-1, \"C:\\\\f.txt\", \"HOST FILE\", null, true, false)"},
      {"no arguments", [&] { return CallLongV(env, bridge, Lookup(env, bridge, "GetPSSize", "()J")); }, "GetPSSize()"},
      {"Object, Strings, int",
       [&] {
         // No fixed expected text here, because the Object@ number depends on ObjectId. The loop
         // builds that text and also checks the raw arguments.
         return CallLongV(env, enabler,
                          Lookup(env, enabler, "startSession",
                                 "(Ljava/lang/Object;Ljava/lang/String;Ljava/lang/String;I)J"),
                          context, host, letter, 3);
       },
       nullptr},
      {"plain variadic form",
       [&] { return env->CallLongMethod(bridge, Lookup(env, bridge, "ConvertRowCol", "(II)J"), 24, 80); },
       "ConvertRowCol(24, 80)"},
      {"jvalue array form",
       [&] {
         // In the A form each jvalue sets the member that matches its parameter's descriptor
         // letter: l for the array, z for the boolean.
         jvalue a[2];
         a[0].l = keys;
         a[1].z = JNI_TRUE;
         return env->CallLongMethodA(bridge, Lookup(env, bridge, "ChangeWindowName", "([BZ)J"), a);
       },
       "ChangeWindowName(b\"@E\\x00x\", true)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the log first means it holds exactly the one call of this case.
    vm.ClearCallLog();
    EXPECT_EQ(c.call(), 0x123456789LL);
    std::vector<JavaCallRecord> log = vm.CallLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_FALSE(log[0].threw);
    if (c.want != nullptr) {
      EXPECT_EQ(log[0].Text(), c.want);
    } else {
      EXPECT_EQ(log[0].Text(), "startSession(Object@" + std::to_string(vm.ObjectId(context)) + ", \"HOST FILE\", \"B\", 3)");
      ASSERT_EQ(lastArgs.size(), 4u);
      EXPECT_TRUE(vm.IsSameObject(lastArgs[0].l, context));
      EXPECT_EQ(lastArgs[3].i, 3);
    }
  }
  // Values the handler sees, not only their text.
  CallLongV(env, bridge, Lookup(env, bridge, "SetVisible", "(Z)J"), JNI_TRUE);
  ASSERT_EQ(lastArgs.size(), 1u);
  EXPECT_EQ(lastArgs[0].z, JNI_TRUE);
  // bytes is filled only for byte arrays and strings, so a boolean argument leaves it empty.
  EXPECT_EQ(vm.CallLog().back().args[0].bytes, "");
  CallLongV(env, bridge, Lookup(env, bridge, "SendKeys", "([BZ)J"), keys, JNI_TRUE);
  EXPECT_EQ(vm.CallLog().back().args[0].bytes, std::string("@E\0x", 4));
  // lastArgs[0].l is still keys, a local of the Java thread that has not been released, so it can
  // still be read.
  EXPECT_EQ(vm.BytesOf(lastArgs[0].l), std::string("@E\0x", 4));

  // Results of type char and boolean.
  EXPECT_EQ(env->CallCharMethod(bridge, Lookup(env, bridge, "getSessionID", "()C")), 'C');
  jmethodID profile = Lookup(env, enabler, "queryProfile", "(Ljava/lang/Object;Ljava/lang/String;)Z");
  EXPECT_EQ(CallBooleanV(env, enabler, profile, context, letter), JNI_TRUE);
  EXPECT_EQ(vm.CallLog().back().Text(), "queryProfile(Object@" + std::to_string(vm.ObjectId(context)) + ", \"B\")");
  // 13 = the 9 table cases + SetVisible + SendKeys + getSessionID + queryProfile.
  EXPECT_EQ(vm.GetCounters().javaCalls, 13);
  EXPECT_TRUE(vm.Problems().empty());
}

TEST_F(StandinTest, CallLogKeepsTheRecentCallsAndTheCountersCountAll) {
  bool fail = false;
  jobject bridge = vm.NewJavaObject(kHLLBridgeClass, [&](const JavaInvocation& inv) {
    if (fail) inv.vm.ThrowJavaException(inv.env, "java/lang/IllegalStateException", "staged");
    return jvalue{};
  });
  jmethodID setCursor = Lookup(env, bridge, "SetCursor", "(I)J");
  // 4096 + 10 = 4106 calls, numbered 0 to 4105. The log keeps the newest 4096, which are calls 10
  // to 4105, so the oldest kept call is SetCursor(10).
  const jint calls = static_cast<jint>(StandinVM::kDefaultCallLogLimit) + 10;
  for (jint i = 0; i < calls; ++i) CallLongV(env, bridge, setCursor, i);
  std::vector<JavaCallRecord> log = vm.CallLog();
  ASSERT_EQ(log.size(), StandinVM::kDefaultCallLogLimit) << "the log grew without bound";
  EXPECT_EQ(log.front().Text(), "SetCursor(10)") << "not the most recent calls";
  EXPECT_EQ(log.back().Text(), "SetCursor(" + std::to_string(calls - 1) + ")");
  EXPECT_EQ(vm.GetCounters().javaCalls, calls);

  // From a number on: what is still kept, and the number of the next call.
  std::uint64_t next = 0;
  // Starting from call 4104, the log returns calls 4104 and 4105, and next becomes 4106.
  EXPECT_EQ(vm.CallLogFrom(calls - 2, &next).size(), 2u);
  EXPECT_EQ(next, static_cast<std::uint64_t>(calls));
  // Calls 0 to 9 are no longer held, so starting from 0 yields only the 4096 that remain.
  EXPECT_EQ(vm.CallLogFrom(0, &next).size(), StandinVM::kDefaultCallLogLimit) << "the dropped calls came back";

  // A smaller log asked for keeps the newest; a throw still marks its own row.
  vm.SetCallLogLimit(3);
  fail = true;
  CallLongV(env, bridge, setCursor, -1);
  // The staged exception is cleared here; otherwise the next JNI call would add a Problems line
  // and the final check would fail.
  env->ExceptionClear();
  log = vm.CallLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log.back().Text(), "SetCursor(-1)");
  EXPECT_TRUE(log.back().threw);
  EXPECT_FALSE(log[1].threw);
  vm.ClearCallLog();
  EXPECT_TRUE(vm.CallLog().empty());
  EXPECT_TRUE(vm.CallLogFrom(0, &next).empty());
  // Clearing the log does not reset the numbering. The next call is still number 4107, which is
  // calls + 1.
  EXPECT_EQ(next, static_cast<std::uint64_t>(calls) + 1);
  EXPECT_TRUE(vm.Problems().empty());
}

TEST_F(StandinTest, HandlerCanThrowAndCallBackIntoJni) {
  bool fail = false;
  jsize seenLength = -1;
  jobject bridge = vm.NewJavaObject(kHLLBridgeClass, [&](const JavaInvocation& inv) {
    // As a reply native would: read the argument on the calling thread.
    seenLength = inv.env->GetArrayLength(static_cast<jarray>(inv.args[0].l));
    // The handler uses inv.env, the caller's own env, on the calling thread. Releasing with
    // JNI_ABORT frees the buffer without copying it back, so the 'Z' never reaches the array.
    jbyte* p = inv.env->GetByteArrayElements(static_cast<jbyteArray>(inv.args[0].l), nullptr);
    p[0] = 'Z';
    inv.env->ReleaseByteArrayElements(static_cast<jbyteArray>(inv.args[0].l), p, JNI_ABORT);
    if (fail) inv.vm.ThrowJavaException(inv.env, "java/lang/IllegalStateException", "session gone");
    jvalue r{};
    r.j = 7;
    return r;
  });
  jmethodID macro = Lookup(env, bridge, "StartMacro", "([B)J");
  jbyteArray text = vm.NewByteArray(env, "MAC");

  EXPECT_EQ(CallLongV(env, bridge, macro, text), 7);
  EXPECT_EQ(seenLength, 3);
  EXPECT_EQ(vm.BytesOf(text), "MAC");  // JNI_ABORT copies nothing back

  fail = true;
  // The handler returns 7, but because it left an exception pending the caller receives 0.
  EXPECT_EQ(CallLongV(env, bridge, macro, text), 0);  // a throwing method yields 0
  EXPECT_TRUE(vm.CallLog().back().threw);
  EXPECT_EQ(vm.PendingException(env), "java/lang/IllegalStateException");
  // Going on without clearing it is reported.
  EXPECT_EQ(CallLongV(env, bridge, macro, text), 0);
  ASSERT_EQ(vm.Problems().size(), 1u);
  EXPECT_EQ(vm.Problems()[0], "CallLongMethodV called with java/lang/IllegalStateException pending");
  jthrowable t = env->ExceptionOccurred();
  EXPECT_EQ(vm.ClassNameOf(t), "java/lang/IllegalStateException");
  env->ExceptionClear();
  EXPECT_EQ(env->ExceptionCheck(), JNI_FALSE);
  EXPECT_EQ(vm.GetCounters().pinnedBuffers, 0);
}

// The six cases are applied to the same array in order. "whole array" writes abcd, "tail" writes
// src[0..1] at positions 2 and 3, which gives abab, and the zero-length write at the end changes
// nothing.
TEST_F(StandinTest, ByteArrayRegionAndReleaseModes) {
  jbyteArray a = env->NewByteArray(4);
  ASSERT_NE(a, nullptr);
  struct Case {
    const char* name;
    jsize start;
    jsize len;
    bool ok;
  };
  const Case cases[] = {
      {"whole array", 0, 4, true}, {"tail", 2, 2, true},       {"empty at the end", 4, 0, true},
      {"past the end", 3, 2, false}, {"negative start", -1, 1, false}, {"negative length", 0, -1, false},
  };
  const jbyte src[4] = {'a', 'b', 'c', 'd'};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string before = vm.BytesOf(a);
    env->SetByteArrayRegion(a, c.start, c.len, src);
    EXPECT_EQ(env->ExceptionCheck() == JNI_TRUE, !c.ok);
    // An out-of-range region throws and leaves the contents untouched.
    if (!c.ok) {
      EXPECT_EQ(vm.BytesOf(a), before);
    }
    env->ExceptionClear();
  }
  EXPECT_EQ(vm.BytesOf(a), "abab");

  jbyte* p = env->GetByteArrayElements(a, nullptr);
  p[0] = 'X';
  // JNI_COMMIT copies the buffer back but keeps it held, so pinnedBuffers stays at 1. Mode 0 then
  // copies back again and frees the buffer.
  env->ReleaseByteArrayElements(a, p, JNI_COMMIT);  // copied back, still held
  EXPECT_EQ(vm.BytesOf(a), "Xbab");
  EXPECT_EQ(vm.GetCounters().pinnedBuffers, 1);
  p[1] = 'Y';
  env->ReleaseByteArrayElements(a, p, 0);
  EXPECT_EQ(vm.BytesOf(a), "XYab");
  EXPECT_EQ(vm.GetCounters().pinnedBuffers, 0);

  // A negative length returns null and leaves NegativeArraySizeException pending.
  EXPECT_EQ(env->NewByteArray(-1), nullptr);
  EXPECT_EQ(vm.PendingException(env), "java/lang/NegativeArraySizeException");
  env->ExceptionClear();
  EXPECT_TRUE(vm.Problems().empty());
}

TEST_F(StandinTest, ManyThreadsAttachAndCallAtOnce) {
  constexpr int kThreads = 8;
  constexpr int kCalls = 50;
  std::atomic<int> served{0};
  jobject bridge = vm.NewJavaObject(kHLLBridgeClass, [&](const JavaInvocation& inv) {
    ++served;
    jvalue r{};
    r.j = inv.args[0].i;
    return r;
  });
  // The global reference is shared by every thread and never deleted, so globalRefsAlive ends at
  // 1.
  jobject global = env->NewGlobalRef(bridge);
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        JNIEnv* e = nullptr;
        // Each call attaches and detaches, so attaches and detaches each reach 8 × 50 = 400.
        if (vm.vm()->AttachCurrentThread(reinterpret_cast<void**>(&e), nullptr) != JNI_OK) {
          ++wrong;
          return;
        }
        // pos is unique per thread and call; for example, thread 3's call 7 sends 3007. The
        // handler echoes the int back, so an argument mixed up between threads would count as
        // wrong.
        jint pos = t * 1000 + i;
        if (CallLongV(e, global, Lookup(e, global, "SetCursor", "(I)J"), pos) != pos) ++wrong;
        // The string is deliberately left as a local, along with Lookup's class. Only the detach
        // releases them, which is what the localRefsAlive check of 0 shows.
        e->NewStringUTF("local");
        vm.vm()->DetachCurrentThread();
      }
    });
  }
  for (std::thread& th : threads) th.join();
  Counters c = vm.GetCounters();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(served.load(), kThreads * kCalls);
  EXPECT_EQ(c.attaches, kThreads * kCalls);
  EXPECT_EQ(c.detaches, kThreads * kCalls);
  EXPECT_EQ(c.localRefsAlive, 0);
  EXPECT_EQ(c.globalRefsAlive, 1);
  // 400 calls fit under the default limit of 4096, so every call is still in the log.
  EXPECT_EQ(vm.CallLog().size(), static_cast<std::size_t>(kThreads * kCalls));
  EXPECT_TRUE(vm.Problems().empty());
}

}  // namespace
