// cppSendKeyNotifications: a key typed in a session, offered to every
// application that intercepts the session's keystrokes. The key goes into
// each one's queue (a row of the key mnemonic table, or the key's first two
// ANSI bytes); the result tells the Java side whether every intercepting
// application took it.
#include <cstring>
#include <string>

#include "com_orvane_kestrix_hllbridge_HLLBridge.h"
#include "ehllapi/key_mnemonics.h"
#include "ehllapi/key_queue.h"
#include "emulator/host_events.h"
#include "emulator/jni_bridge.h"
#include "shared/application_list.h"
#include "shared/atomic_fields.h"
#include "shared/object_names.h"
#include "shared/os_layer.h"
#include "shared/process_state.h"
#include "shared/session_list.h"
#include "shared/trace.h"

namespace {

// The key's ANSI text lands in a zeroed buffer of this size, at most one
// byte less of it used.
constexpr size_t kKeyTextSize = 32;

// The key's text in the ANSI code page, at most kKeyTextSize - 1 bytes; false
// for a null key. Reads exactly the string's own characters.
bool KeyText(JNIEnv* env, jstring key, char (&text)[kKeyTextSize], size_t* length) {
  std::memset(text, 0, sizeof(text));
  *length = 0;
  if (env == nullptr || key == nullptr) return false;
  const jsize count = env->GetStringLength(key);
  const jchar* chars = env->GetStringChars(key, nullptr);
  if (chars == nullptr) return false;
  // Every character gives at least one byte: more than the buffer's worth
  // need not be converted.
  size_t used = count < 0 ? 0 : static_cast<size_t>(count);
  if (used > kKeyTextSize - 1) used = kKeyTextSize - 1;
  const std::string ansi = Utf16ToAnsi(reinterpret_cast<const char16_t*>(chars), used);
  env->ReleaseStringChars(key, chars);
  *length = ansi.size() < kKeyTextSize - 1 ? ansi.size() : kKeyTextSize - 1;
  std::memcpy(text, ansi.data(), *length);
  return true;
}

struct Offer {
  int row;  // of the key mnemonic table; -1 when no key name prefixes the text
  uint16_t ansiValue;
};

// Offers the key to one application under the key-queue lock; take is the
// call's one flag, cleared by the first application that does not take the
// key. True when the application wants a message.
bool OfferKey(ApplicationBlock& block, const char* name, int index, const Offer& offer, bool* take, HWND* window) {
  KeyQueueLock lock;
  if (!lock.Held()) {
    *take = false;
    return false;
  }
  // The slot was freed (or passed on) since it was found: skipped, as a
  // block that no longer exists is.
  if (std::strncmp(block.BlockName, name, kApplNameSize) != 0) return false;
  const uint32_t flags = block.KeyInterceptFlags[index];
  const bool allKeys = (flags & kKeyAllKeys) != 0;
  const bool attention = offer.row >= 0 && KeyByRow(offer.row).Aid != 0;
  if (KeyQueueFull(block, index)) {
    if (!allKeys && !attention) *take = false;
  } else if (offer.row >= 0) {
    if (!allKeys && !attention) *take = false;
    WriteKeyEntry(block, index, {kKeyEntryMnemonic, 0, static_cast<uint16_t>(offer.row)}, *take);
  } else if (allKeys) {
    WriteKeyEntry(block, index, {kKeyEntryAnsi, 0, offer.ansiValue}, *take);
  } else {
    *take = false;
  }
  *window = block.KeyNotifyWindow[index].As<HWND>();
  return *take && (flags & kKeyMessageMode) != 0;
}

}  // namespace

extern "C" JNIEXPORT jboolean JNICALL Java_com_orvane_kestrix_hllbridge_HLLBridge_cppSendKeyNotifications(
    JNIEnv* env, jobject, jchar session, jstring key) {
  SessionBlock copy;
  if (!SessionFor(session, &copy)) return JNI_FALSE;
  const char letter = SessionLetterOf(session);
  char text[kKeyTextSize];
  size_t length = 0;
  // No key, or one without any text, is nothing an application could take.
  if (!KeyText(env, key, text, &length) || length == 0) return JNI_FALSE;

  const int index = letter - 'A';
  const Offer offer{FindKeyByName(text, length),
                    static_cast<uint16_t>(static_cast<uint8_t>(text[0]) | static_cast<uint8_t>(text[1]) << 8)};
  bool take = true;
  int offered = 0;
  int ended = 0;
  const int listed = UsedListEntries(copy.KeyNotificationCount);
  for (int p = 0; p < listed; ++p) {
    const char* name = copy.KeyNotificationList[p];
    ApplicationBlock* block = Applications()->GetApplicationBlock(name);
    if (block == nullptr) {
      WriteTraceLine("lpAB value in cppSendKeyNotifications is NULL - i = %d", p);
      continue;
    }
    // An application whose process ended without stopping its intercept
    // has no reader for its queue: it is passed over as a missing one is.
    if (!IsHLLProcessAlive(AtomicLoad(&block->OwnerPid))) {
      WriteTraceLine("cppSendKeyNotifications - the process of [%.28s] has ended - i = %d", name, p);
      ++ended;
      continue;
    }
    ++offered;
    HWND window = nullptr;
    if (OfferKey(*block, name, index, offer, &take, &window)) Notify(window, p, kMsgKeyTyped);
  }
  // Taken by nobody but ended applications, the key would be lost: it goes
  // on to the host.
  if (ended > 0 && offered == 0) take = false;
  if (!take) return JNI_FALSE;
  WriteTraceLine("VUzi:SendKeyNotifications - TriggerEvent %s, Session ID %c",
                 SessionEventName(copy, SessionEvent::KEY), letter);
  TriggerHLLEvent(SessionEventHandle(copy, SessionEvent::KEY));
  return JNI_TRUE;
}
