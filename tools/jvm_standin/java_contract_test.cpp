// The Java classes as compiled: their generated JNI headers compile in this
// build with the project's jni_md.h, the natives have the parameter and
// result types the library implements, and java_methods.inc lists exactly
// the methods the library calls and the natives it provides.
#include "com_orvane_kestrix_hllbridge_HLLBridge.h"
#include "com_orvane_kestrix_hllbridge_VRDAPIEnabler.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <type_traits>

#include "tools/jvm_standin/jvm_standin.h"

// These break the build if the project's jni_md.h and jni.h give the primitive types other sizes
// or signedness than the library code relies on.
static_assert(sizeof(jint) == 4 && std::is_same<jint, long>::value, "jint is a 32-bit long on Windows");
static_assert(sizeof(jlong) == 8, "jlong is 64 bits");
static_assert(std::is_same<jbyte, signed char>::value, "jbyte is signed");
static_assert(sizeof(jchar) == 2 && sizeof(jboolean) == 1, "jni.h types");

// Each native's type as the library must define it.
#define EXPECT_NATIVE(cls, name, ...)                                                                  \
  static_assert(std::is_same<decltype(&Java_com_orvane_kestrix_hllbridge_##cls##_##name),              \
                             __VA_ARGS__>::value,                                                     \
                #name " has another JNI type")

// Each line compares the function pointer type of the native declared in the generated header with
// the exact type written here, so a changed Java parameter or result type stops compilation.
EXPECT_NATIVE(HLLBridge, cppGetAvailableSessionID, jchar(JNICALL*)(JNIEnv*, jobject, jchar));
EXPECT_NATIVE(HLLBridge, cppGetAvailableSessionIDMap, jint(JNICALL*)(JNIEnv*, jobject));
EXPECT_NATIVE(HLLBridge, cppGetVersion, jstring(JNICALL*)(JNIEnv*, jobject));
EXPECT_NATIVE(HLLBridge, cppInterruptWait, void(JNICALL*)(JNIEnv*, jobject, jchar));
EXPECT_NATIVE(HLLBridge, cppRegisterEHLLAPI, void(JNICALL*)(JNIEnv*, jobject, jobject));
EXPECT_NATIVE(HLLBridge, cppRetrieveEHLLAPIData, void(JNICALL*)(JNIEnv*, jobject));
EXPECT_NATIVE(HLLBridge, cppSendClosingNotifications, void(JNICALL*)(JNIEnv*, jobject, jchar));
EXPECT_NATIVE(HLLBridge, cppSendKeyNotifications, jboolean(JNICALL*)(JNIEnv*, jobject, jchar, jstring));
EXPECT_NATIVE(HLLBridge, cppSendOIANotifications, void(JNICALL*)(JNIEnv*, jobject, jchar, jboolean));
EXPECT_NATIVE(HLLBridge, cppSendPSNotifications, void(JNICALL*)(JNIEnv*, jobject, jchar));
EXPECT_NATIVE(HLLBridge, cppSetRawData, void(JNICALL*)(JNIEnv*, jobject, jchar, jbyteArray, jint));
EXPECT_NATIVE(HLLBridge, cppSetRawDataString, void(JNICALL*)(JNIEnv*, jobject, jchar, jstring, jint));
EXPECT_NATIVE(HLLBridge, cppUnregisterEHLLAPI, void(JNICALL*)(JNIEnv*, jobject, jobject));
// The Unicode variant takes two int parameters after the byte array, unlike cppSetRawData.
EXPECT_NATIVE(HLLBridge, cppSetRawDataUnicodePS, void(JNICALL*)(JNIEnv*, jobject, jchar, jbyteArray, jint, jint));
// The VRDAPIEnabler natives are checked the same way as the HLLBridge ones.
EXPECT_NATIVE(VRDAPIEnabler, cppRegisterVRDAPI, void(JNICALL*)(JNIEnv*, jobject, jobject));
EXPECT_NATIVE(VRDAPIEnabler, cppSetVRDAPIData, void(JNICALL*)(JNIEnv*, jobject, jbyteArray, jint));
EXPECT_NATIVE(VRDAPIEnabler, cppUnregisterVRDAPI, void(JNICALL*)(JNIEnv*, jobject, jobject));
#undef EXPECT_NATIVE

namespace {

using jvm_standin::DeclaredMethods;
using jvm_standin::JavaMethod;

// One expected method: class, name, JNI signature, and whether it must be native.
struct Row {
  const char* cls;  // short class name
  const char* name;
  const char* signature;
  // True for the natives the library provides; false for the methods the library calls through
  // JNI.
  bool isNative;
};

// Joined with a short class name, this prefix gives the slash-separated class name that
// FindDeclaredMethod expects.
const char kPackage[] = "com/orvane/kestrix/hllbridge/";

// Everything the classes must declare, and nothing else besides constructors.
const Row kContract[] = {
    {"HLLBridge", "cppGetAvailableSessionID", "(C)C", true},
    {"HLLBridge", "cppGetAvailableSessionIDMap", "()I", true},
    {"HLLBridge", "cppGetVersion", "()Ljava/lang/String;", true},
    {"HLLBridge", "cppInterruptWait", "(C)V", true},
    {"HLLBridge", "cppRegisterEHLLAPI", "(Ljava/lang/Object;)V", true},
    {"HLLBridge", "cppRetrieveEHLLAPIData", "()V", true},
    {"HLLBridge", "cppSendClosingNotifications", "(C)V", true},
    {"HLLBridge", "cppSendKeyNotifications", "(CLjava/lang/String;)Z", true},
    {"HLLBridge", "cppSendOIANotifications", "(CZ)V", true},
    {"HLLBridge", "cppSendPSNotifications", "(C)V", true},
    {"HLLBridge", "cppSetRawData", "(C[BI)V", true},
    {"HLLBridge", "cppSetRawDataString", "(CLjava/lang/String;I)V", true},
    {"HLLBridge", "cppUnregisterEHLLAPI", "(Ljava/lang/Object;)V", true},
    {"HLLBridge", "cppSetRawDataUnicodePS", "(C[BII)V", true},
    {"HLLBridge", "getSessionID", "()C", false},
    {"HLLBridge", "SendToFront", "()J", false},
    {"HLLBridge", "SendKeys", "([BZ)J", false},
    {"HLLBridge", "GetPSSize", "()J", false},
    {"HLLBridge", "CopyPS", "(IIIZI)J", false},
    {"HLLBridge", "SearchPS", "([BIIZ)J", false},
    {"HLLBridge", "SearchField", "([BIIZ)J", false},
    {"HLLBridge", "QueryCursorLocation", "()J", false},
    {"HLLBridge", "GetPSSizeRows", "()J", false},
    {"HLLBridge", "GetPSSizeCols", "()J", false},
    {"HLLBridge", "Reserve", "()J", false},
    {"HLLBridge", "Release", "()J", false},
    {"HLLBridge", "CopyOIA", "()J", false},
    {"HLLBridge", "QuerySessionStatus", "()J", false},
    {"HLLBridge", "QueryFieldAttribute", "(I)J", false},
    {"HLLBridge", "SetCursor", "(I)J", false},
    {"HLLBridge", "CopyStringToPS", "([BI)J", false},
    {"HLLBridge", "CopyStringToField", "([BI)J", false},
    {"HLLBridge", "FindFieldPosition", "(Ljava/lang/String;I)J", false},
    {"HLLBridge", "FindFieldLength", "(Ljava/lang/String;I)J", false},
    {"HLLBridge", "CopyFieldToString", "(IIIZI)J", false},
    {"HLLBridge", "StartCloseIntercept", "()J", false},
    {"HLLBridge", "StopCloseIntercept", "()J", false},
    {"HLLBridge", "StartKeystrokeIntercept", "()J", false},
    {"HLLBridge", "StopKeystrokeIntercept", "()J", false},
    {"HLLBridge", "SendReceiveFile", "(ILjava/lang/String;Ljava/lang/String;Ljava/lang/String;ZZ)J", false},
    {"HLLBridge", "ConvertRowCol", "(II)J", false},
    {"HLLBridge", "ConvertPos", "(I)J", false},
    {"HLLBridge", "GetWindowTitle", "()J", false},
    {"HLLBridge", "QueryWindowCoordinates", "()J", false},
    {"HLLBridge", "IsVisible", "()J", false},
    {"HLLBridge", "GetFontDimensions", "()J", false},
    {"HLLBridge", "SetVisible", "(Z)J", false},
    {"HLLBridge", "ChangeWindowName", "([BZ)J", false},
    {"HLLBridge", "StartMacro", "([B)J", false},
    {"VRDAPIEnabler", "cppRegisterVRDAPI", "(Ljava/lang/Object;)V", true},
    {"VRDAPIEnabler", "cppSetVRDAPIData", "([BI)V", true},
    {"VRDAPIEnabler", "cppUnregisterVRDAPI", "(Ljava/lang/Object;)V", true},
    {"VRDAPIEnabler", "startSession", "(Ljava/lang/Object;Ljava/lang/String;Ljava/lang/String;I)J", false},
    {"VRDAPIEnabler", "stopSession", "(Ljava/lang/Object;Ljava/lang/String;)Z", false},
    {"VRDAPIEnabler", "connectSession", "(Ljava/lang/Object;Ljava/lang/String;)Z", false},
    {"VRDAPIEnabler", "disconnectSession", "(Ljava/lang/Object;Ljava/lang/String;)Z", false},
    {"VRDAPIEnabler", "querySessionList", "(Ljava/lang/Object;)J", false},
    {"VRDAPIEnabler", "queryEmulatorStatus", "(Ljava/lang/Object;Ljava/lang/String;)J", false},
    {"VRDAPIEnabler", "queryProfile", "(Ljava/lang/Object;Ljava/lang/String;)Z", false},
};

// Checks that every contract row exists with exactly its signature and native flag.
TEST(JavaContract, EveryContractMethodIsDeclaredWithItsSignature) {
  for (const Row& r : kContract) {
    std::string cls = std::string(kPackage) + r.cls;
    // Labels any failure inside the loop with the class, method and signature being checked.
    SCOPED_TRACE(cls + "." + r.name + r.signature);
    const JavaMethod* m = jvm_standin::FindDeclaredMethod(cls.c_str(), r.name, r.signature);
    // ASSERT ends the whole test at the first missing method, so the next line never dereferences
    // null.
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->isNative, r.isNative);
  }
}

// Checks the reverse direction: every declared method appears in the contract, and nothing beyond
// the contract and constructors is declared.
TEST(JavaContract, ClassesDeclareNothingElseButConstructors) {
  std::set<std::tuple<std::string, std::string, std::string>> want;
  // Contract rows as (full class name, method, signature) triples for exact lookup.
  for (const Row& r : kContract) want.emplace(std::string(kPackage) + r.cls, r.name, r.signature);
  std::set<std::string> constructors;
  std::size_t rows = 0;
  for (const JavaMethod& m : DeclaredMethods()) {
    SCOPED_TRACE(std::string(m.className) + "." + m.name + m.signature);
    // Constructors are kept out of the count; each must be a no-argument, non-native "<init>".
    if (std::string(m.name) == "<init>") {
      EXPECT_STREQ(m.signature, "()V");
      EXPECT_FALSE(m.isNative);
      constructors.insert(m.className);
      continue;
    }
    ++rows;
    // A count of 1 means this declared method matches a contract row exactly.
    EXPECT_EQ(want.count(std::make_tuple(std::string(m.className), std::string(m.name), std::string(m.signature))), 1u);
    // A native of the library is one of the cpp... methods; the rest are the emulator's.
    EXPECT_EQ(m.isNative, std::string(m.name).compare(0, 3, "cpp") == 0);
  }
  // Together with the previous test, the counts being equal mean the declared list and the
  // contract match one to one.
  EXPECT_EQ(rows, sizeof(kContract) / sizeof(kContract[0]));
  // Counts distinct class names, so both classes must declare a constructor.
  EXPECT_EQ(constructors.size(), 2u);
}

}  // namespace
