/*
 * Keeps the emulator's sessions and turns host events into calls of the library's natives.
 * Sessions live in Emu().sessions keyed by letter, guarded by Emu().mu, and each carries a bridge
 * Java object whose calls go to HandleBridgeCall. The functions copy what they need under the
 * lock, release it to call a native through WithSelf with a local reference standing for this,
 * then retake it to record the result. StartSession makes the session and its screen, opens the
 * frame and registers it; StopSession unregisters, destroys the frame and marks it stopped.
 */
#include "tools/emuhost/emulator.h"

#include "tools/emuhost/frame_window.h"
#include "tools/emuhost/host_app.h"
#include "tools/emuhost/java_handlers.h"

namespace {

// Runs one native with `this` as a local reference of the calling thread,
// the way Java hands its object to a native.
template <typename F>
void WithSelf(JNIEnv* env, Caller caller, jobject object, F call) {
  Emulator& emu = Emu();
  jobject self = emu.vm.NewLocalRef(env, object);
  call(self);
  // Local references are released only on the Java thread; other callers leave them.
  if (caller == Caller::JavaThread) emu.vm.ReleaseLocalRefs(env);
}

// Takes emu.mu, so callers must not hold it; null for an unknown letter.
jobject BridgeOf(char letter) {
  std::lock_guard<std::mutex> lock(Emu().mu);
  Session* s = FindSession(letter);
  return s != nullptr ? s->bridge : nullptr;
}

// One host event for the session's bridge object: the native, when the
// library exports it, with the letter and the event's own arguments.
template <typename Native, typename... Extra>
void NotifyBridge(JNIEnv* env, Caller caller, char letter, Native native, Extra... extra) {
  jobject bridge = BridgeOf(letter);
  // Unexported natives and unknown sessions are skipped without a word.
  if (native == nullptr || bridge == nullptr) return;
  WithSelf(env, caller, bridge, [&](jobject self) { native(env, self, static_cast<jchar>(letter), extra...); });
}

}  // namespace

Emulator& Emu() {
  // Made on first use and never deleted, so it stays valid until the process ends.
  static Emulator* emulator = new Emulator;
  return *emulator;
}

Session* FindSession(char letter) {
  auto it = Emu().sessions.find(letter);
  return it == Emu().sessions.end() ? nullptr : it->second.get();
}

bool LetterInUse(JNIEnv* env, Caller caller, char letter) {
  Emulator& emu = Emu();
  // False whenever the map cannot be read, so false does not prove the letter free.
  if (emu.lib.GetAvailableSessionIDMap == nullptr || letter < 'A' || letter > 'Z') return false;
  jint map = 0;
  WithSelf(env, caller, emu.context, [&](jobject self) { map = emu.lib.GetAvailableSessionIDMap(env, self); });
  // Letter 'C' tests bit 2 (value 4): with map 3 that bit is clear and C counts as in use.
  return (map & (1 << (letter - 'A'))) == 0;
}

bool RegisterSession(JNIEnv* env, Caller caller, char letter) {
  Emulator& emu = Emu();
  jobject bridge = nullptr, extra = nullptr;
  {
    std::lock_guard<std::mutex> lock(emu.mu);
    Session* s = FindSession(letter);
    if (s == nullptr) return false;
    bridge = s->bridge;
    extra = s->extra;
  }
  // The library refuses a letter that some emulator holds already: the
  // session is ours only when the letter was free before and taken after.
  const bool before = LetterInUse(env, caller, letter);
  WithSelf(env, caller, bridge, [&](jobject self) {
    jobject extraRef = emu.vm.NewLocalRef(env, extra);
    emu.lib.RegisterEHLLAPI(env, self, extraRef);
  });
  const bool after = LetterInUse(env, caller, letter);
  std::lock_guard<std::mutex> lock(emu.mu);
  Session* s = FindSession(letter);
  // An already registered session stays so only while the letter is still taken; a new one counts
  // only when the letter was free before and taken after. Example: taken both before and after
  // means another emulator holds it, and registered stays false.
  s->registered = s->registered ? after : (!before && after);
  return s->registered;
}

void UnregisterSession(JNIEnv* env, Caller caller, char letter) {
  Emulator& emu = Emu();
  jobject bridge = BridgeOf(letter);
  if (bridge == nullptr) return;
  WithSelf(env, caller, bridge, [&](jobject self) { emu.lib.UnregisterEHLLAPI(env, self, nullptr); });
  std::lock_guard<std::mutex> lock(emu.mu);
  FindSession(letter)->registered = false;
  emu.changed.notify_all();
}

HWND OpenFrame(char letter, const std::string& profile) {
  const EmuOptions& options = Emu().options;
  // The letter's index from 'A' goes to CreateFrame with the configured rows and columns.
  return CreateFrame(FrameTitle(options.titleFormat, profile, letter), letter - 'A', options.rows, options.cols);
}

bool StartSession(JNIEnv* env, Caller caller, char letter, const std::string& profile) {
  Emulator& emu = Emu();
  {
    std::lock_guard<std::mutex> lock(emu.mu);
    std::unique_ptr<Session>& slot = emu.sessions[letter];
    // The first start of a letter makes the session, its bridge and a plain extra object; later
    // starts reuse them.
    if (!slot) {
      slot.reset(new Session);
      slot->letter = letter;
      slot->bridge = emu.vm.NewJavaObject(
          jvm_standin::kHLLBridgeClass,
          [letter](const jvm_standin::JavaInvocation& inv) { return HandleBridgeCall(letter, inv); });
      slot->extra = emu.vm.NewJavaObject(jvm_standin::kObjectClass);
    }
    Session& s = *slot;
    // An already running session is not restarted; its registration state is returned.
    if (s.running) return s.registered;
    // Marked running at once, so a second start of the letter meanwhile
    // opens no second frame.
    s.running = true;
    s.profile = profile;
    s.screen = Screen(emu.options.rows, emu.options.cols);
    ScreenId first = ScreenId::SignOn;
    // SignOn stays the first screen when ScreenFromName does not set it from the option.
    ScreenFromName(emu.options.screen, &first);
    ShowScreen(s, first);
    s.connected = true;
    s.opError = OperatorError::None;
    s.hostBusy = false;
    s.testInhibit = false;
  }
  // The frame exists before the session is registered: whoever looks the
  // window up by its title after a start finds it.
  HWND frame = OpenFrame(letter, profile);
  bool stopped = false;
  {
    std::lock_guard<std::mutex> lock(emu.mu);
    Session* s = FindSession(letter);
    stopped = !s->running;  // stopped while its frame was being made
    if (!stopped) s->frame = frame;
  }
  if (stopped) {
    DestroyFrame(frame);
    return false;
  }
  return RegisterSession(env, caller, letter);
}

bool StopSession(JNIEnv* env, Caller caller, char letter) {
  Emulator& emu = Emu();
  bool registered = false;
  HWND frame = nullptr;
  {
    std::lock_guard<std::mutex> lock(emu.mu);
    Session* s = FindSession(letter);
    // False for an unknown or stopped session, with nothing changed.
    if (s == nullptr || !s->running) return false;
    registered = s->registered;
    frame = s->frame;
  }
  // Unregistered before its frame is destroyed.
  if (registered) UnregisterSession(env, caller, letter);
  DestroyFrame(frame);
  std::lock_guard<std::mutex> lock(emu.mu);
  Session* s = FindSession(letter);
  s->frame = nullptr;
  s->running = false;
  s->hostBusy = false;
  emu.changed.notify_all();
  return true;
}

bool RegisterVRDAPI(JNIEnv* env) {
  Emulator& emu = Emu();
  if (emu.lib.RegisterVRDAPI == nullptr) return false;
  WithSelf(env, Caller::JavaThread, emu.enabler, [&](jobject self) {
    jobject context = emu.vm.NewLocalRef(env, emu.context);
    emu.lib.RegisterVRDAPI(env, self, context);
  });
  // Set once the native has been called, whatever the library did with it.
  emu.vrdapiRegistered = true;
  return true;
}

void UnregisterVRDAPI(JNIEnv* env) {
  Emulator& emu = Emu();
  if (emu.lib.UnregisterVRDAPI == nullptr || !emu.vrdapiRegistered) return;
  WithSelf(env, Caller::JavaThread, emu.enabler, [&](jobject self) { emu.lib.UnregisterVRDAPI(env, self, nullptr); });
  emu.vrdapiRegistered = false;
}

void NotifyOIA(JNIEnv* env, Caller caller, char letter, bool inhibited) {
  NotifyBridge(env, caller, letter, Emu().lib.SendOIANotifications, inhibited ? JNI_TRUE : JNI_FALSE);
}

void NotifyPS(JNIEnv* env, Caller caller, char letter) {
  NotifyBridge(env, caller, letter, Emu().lib.SendPSNotifications);
}

void NotifyInterruptWait(JNIEnv* env, Caller caller, char letter) {
  NotifyBridge(env, caller, letter, Emu().lib.InterruptWait);
}

void NotifyClosing(JNIEnv* env, Caller caller, char letter) {
  NotifyBridge(env, caller, letter, Emu().lib.SendClosingNotifications);
}

int NotifyKey(JNIEnv* env, Caller caller, char letter, const std::string& key) {
  std::u16string chars;
  // Each byte is widened alone, without UTF-8 decoding: a two-byte UTF-8 character becomes two
  // units.
  for (unsigned char c : key) chars += static_cast<char16_t>(c);
  return NotifyKeyChars(env, caller, letter, &chars);
}

int NotifyKeyChars(JNIEnv* env, Caller caller, char letter, const std::u16string* key) {
  Emulator& emu = Emu();
  jobject bridge = BridgeOf(letter);
  // -1 when the native is missing, 0 for a session without a bridge, otherwise 1 or 0 as the
  // library took the key.
  if (emu.lib.SendKeyNotifications == nullptr) return -1;
  if (bridge == nullptr) return 0;
  jboolean taken = JNI_FALSE;
  WithSelf(env, caller, bridge, [&](jobject self) {
    // A null key is passed to the library as a null jstring.
    jstring text = key != nullptr ? emu.vm.NewString(env, *key) : nullptr;
    taken = emu.lib.SendKeyNotifications(env, self, static_cast<jchar>(letter), text);
  });
  return taken ? 1 : 0;
}
