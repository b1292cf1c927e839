// The natives through which the Java side hands a request's result data back
// while it serves the request. They write only into the block of the caller
// that waits on that session, and never past its data buffer or past what the
// Java array or string holds.
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "com_orvane_kestrix_hllbridge_HLLBridge.h"
#include "ehllapi/function_numbers.h"
#include "emulator/ehllapi_server.h"
#include "emulator/jni_bridge.h"
#include "shared/application_list.h"
#include "shared/os_layer.h"
#include "shared/process_state.h"
#include "shared/session_list.h"
#include "shared/trace.h"

namespace {

// Functions 8 and 34 hand the reply to a caller buffer of its length (twice
// that with attribute bytes): a longer reply from Java must not overrun it.
int64_t CallerRoom(const ApplicationBlock& block, int64_t n) {
  if (block.FunctionNumber != HA_COPY_PS_TO_STR && block.FunctionNumber != HA_COPY_FIELD_TO_STR) return n;
  const int64_t room = static_cast<int64_t>(static_cast<int32_t>(block.DataLength)) *
                       ((block.ParmFlags & kParmEab) != 0 ? 2 : 1);
  return std::min(n, room);
}

// The bytes a reply native is asked to store: len, or for -1 the caller's
// length. Copy Presentation Space has already doubled that length for the
// attribute bytes; only Copy Presentation Space to String is doubled here.
int64_t ReplyBytes(const ApplicationBlock& block, jint len) {
  if (len != -1) return len;
  int64_t n = static_cast<int32_t>(block.DataLength);
  if (block.FunctionNumber == HA_COPY_PS_TO_STR && (block.ParmFlags & kParmEab) != 0) n *= 2;
  return n;
}

// The block of the caller whose request the session named by `session` is
// serving, while it still waits for the answer: the server thread found it
// for this request, so no list is searched again. Outside a request, or
// once the session's end has answered the caller, nothing is written.
ApplicationBlock* WaitingCaller(jchar session) {
  const char letter = SessionLetterOf(session);
  if (letter == 0 || !TablesOpen()) return nullptr;
  ApplicationBlock* block = CallerInService(letter);
  if (block == nullptr || !WaitsOn(*block, letter)) return nullptr;
  return block;
}

int64_t Clamp(int64_t n, int64_t low, int64_t high) { return std::max(low, std::min(n, high)); }

// Stores `count` bytes and `nuls` NUL bytes after them.
void StoreReply(ApplicationBlock& block, const void* bytes, uint32_t count, int nuls) {
  std::memcpy(block.DataBuffer, bytes, count);
  for (int i = 0; i < nuls; ++i) block.DataBuffer[count + i] = 0;
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_com_orvane_kestrix_hllbridge_HLLBridge_cppSetRawData(JNIEnv* env, jobject, jchar session,
                                                                               jbyteArray data, jint len) {
  if (data == nullptr) return;
  jbyte* bytes = env->GetByteArrayElements(data, nullptr);
  if (bytes == nullptr) return;
  if (ApplicationBlock* block = WaitingCaller(session)) {
    int64_t n = ReplyBytes(*block, len);
    n = Clamp(CallerRoom(*block, n), 0, std::min<int64_t>(env->GetArrayLength(data), kDataBufferSize - 1));
    block->ReplyCount = static_cast<uint32_t>(n);
    block->ReplyLength = static_cast<int32_t>(n);
    StoreReply(*block, bytes, static_cast<uint32_t>(n), 1);
  }
  env->ReleaseByteArrayElements(data, bytes, JNI_ABORT);
}

JNIEXPORT void JNICALL Java_com_orvane_kestrix_hllbridge_HLLBridge_cppSetRawDataString(JNIEnv* env, jobject,
                                                                                     jchar session, jstring text,
                                                                                     jint len) {
  if (text == nullptr) return;
  ApplicationBlock* block = WaitingCaller(session);
  if (block == nullptr) return;
  // The application reads text in its ANSI code page: convert from UTF-16.
  const jsize chars = env->GetStringLength(text);
  const jchar* wide = env->GetStringChars(text, nullptr);
  if (wide == nullptr) return;
  const std::string ansi = Utf16ToAnsi(reinterpret_cast<const char16_t*>(wide), static_cast<size_t>(chars));
  env->ReleaseStringChars(text, wide);
  const int64_t converted = static_cast<int64_t>(ansi.size());
  int64_t n = ReplyBytes(*block, len);
  n = std::min<int64_t>(n, static_cast<int32_t>(block->DataLength));
  n = Clamp(n, 0, std::min<int64_t>(converted, kDataBufferSize - 1));
  block->ReplyCount = static_cast<uint32_t>(n);
  block->ReplyLength = static_cast<int32_t>(n);
  StoreReply(*block, ansi.data(), static_cast<uint32_t>(n), 1);
}

JNIEXPORT void JNICALL Java_com_orvane_kestrix_hllbridge_HLLBridge_cppSetRawDataUnicodePS(JNIEnv* env, jobject,
                                                                                        jchar session,
                                                                                        jbyteArray data, jint len,
                                                                                        jint extra) {
  if (data == nullptr) return;
  jbyte* bytes = env->GetByteArrayElements(data, nullptr);
  if (bytes == nullptr) return;
  if (ApplicationBlock* block = WaitingCaller(session)) {
    int64_t n = std::min<int64_t>(len, 2 * static_cast<int64_t>(static_cast<int32_t>(block->DataLength)));
    n = Clamp(n, 0, std::min<int64_t>(env->GetArrayLength(data), kDataBufferSize - 2));
    block->ReplyLength = extra;
    block->ReplyCount = static_cast<uint32_t>(n);
    StoreReply(*block, bytes, static_cast<uint32_t>(n), 2);
  }
  env->ReleaseByteArrayElements(data, bytes, JNI_ABORT);
}

}  // extern "C"
