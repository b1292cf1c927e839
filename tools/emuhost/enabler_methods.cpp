// The VRDAPIEnabler methods: session control of the emulator's sessions.
// Each receives the context object of cppRegisterVRDAPI first.
#include <cstring>

#include "tools/emuhost/emulator.h"
#include "tools/emuhost/java_calls.h"
#include "tools/emuhost/java_handlers.h"

namespace {

using jvm_standin::JavaInvocation;

// Start Session answers: 0 started, 3 the request cannot be carried out.
constexpr jlong kStartFailed = 3;

// Session-control status bits of a session.
constexpr uint32_t kStatusStarted = 1;
constexpr uint32_t kStatusConnected = 2;

uint32_t StatusOf(const Session* s) {
  if (s == nullptr || !s->running) return 0;
  return kStatusStarted | (s->connected ? kStatusConnected : 0);
}

jvalue StartSessionMethod(const JavaInvocation& inv) {
  const std::string profile = StringArg(inv, 1);
  const char letter = LetterArg(inv, 2);
  if (letter == 0) return JavaLong(kStartFailed);
  StartSession(inv.env, Caller::InsideJavaMethod, letter, profile);
  return JavaLong(0);
}

jvalue StopSessionMethod(const JavaInvocation& inv) {
  const char letter = LetterArg(inv, 1);
  return JavaBoolean(letter != 0 && StopSession(inv.env, Caller::InsideJavaMethod, letter));
}

// Connects or disconnects the host link of a running session; the operator
// information area changes with it.
jvalue LinkMethod(const JavaInvocation& inv, bool connect) {
  Emulator& emu = Emu();
  const char letter = LetterArg(inv, 1);
  bool inhibited = false;
  {
    std::lock_guard<std::mutex> lock(emu.mu);
    Session* s = letter != 0 ? FindSession(letter) : nullptr;
    if (s == nullptr || !s->running) return JavaBoolean(false);
    s->connected = connect;
    inhibited = s->Inhibited() || !connect;
    emu.changed.notify_all();
  }
  NotifyOIA(inv.env, Caller::InsideJavaMethod, letter, inhibited);
  return JavaBoolean(true);
}

std::string ListEntry(char letter, uint32_t status) {
  const char entry[8] = {letter,
                         0,
                         0,
                         0,
                         static_cast<char>(status & 0xFF),
                         static_cast<char>((status >> 8) & 0xFF),
                         static_cast<char>((status >> 16) & 0xFF),
                         static_cast<char>((status >> 24) & 0xFF)};
  return std::string(entry, sizeof entry);
}

jvalue QuerySessionListMethod(const JavaInvocation& inv) {
  std::string entries;
  {
    std::lock_guard<std::mutex> lock(Emu().mu);
    if (Emu().sessionListStaged) {
      for (const auto& [letter, status] : Emu().stagedSessionList) entries += ListEntry(letter, status);
    } else {
      for (const auto& [letter, s] : Emu().sessions) {
        const uint32_t status = StatusOf(s.get());
        if (status != 0) entries += ListEntry(letter, status);
      }
    }
  }
  ReplyVRDAPIData(inv, entries);
  return JavaLong(static_cast<jlong>(entries.size() / 8));
}

jvalue QueryEmulatorStatusMethod(const JavaInvocation& inv) {
  const char letter = LetterArg(inv, 1);
  std::lock_guard<std::mutex> lock(Emu().mu);
  return JavaLong(letter != 0 ? StatusOf(FindSession(letter)) : 0);
}

jvalue QueryProfileMethod(const JavaInvocation& inv) {
  const char letter = LetterArg(inv, 1);
  std::string profile;
  {
    std::lock_guard<std::mutex> lock(Emu().mu);
    const Session* s = letter != 0 ? FindSession(letter) : nullptr;
    if (s == nullptr) return JavaBoolean(false);
    profile = s->profile;
  }
  ReplyVRDAPIData(inv, profile);
  return JavaBoolean(true);
}

}  // namespace

jvalue HandleEnablerCall(const JavaInvocation& inv) {
  if (Staged(inv)) return jvalue{};
  int code = 0;
  int value = 0;  // an HLLBridge method's; the enabler's methods answer the code alone
  // A staged answer: the method does nothing else. J methods answer the
  // number, Z methods true for anything but 0.
  if (StagedAnswer(inv, &code, &value)) {
    const char* result = std::strrchr(inv.method.signature, ')');
    return result != nullptr && result[1] == 'Z' ? JavaBoolean(code != 0) : JavaLong(code);
  }
  const std::string name = inv.method.name;
  if (name == "startSession") return StartSessionMethod(inv);
  if (name == "stopSession") return StopSessionMethod(inv);
  if (name == "connectSession") return LinkMethod(inv, true);
  if (name == "disconnectSession") return LinkMethod(inv, false);
  if (name == "querySessionList") return QuerySessionListMethod(inv);
  if (name == "queryEmulatorStatus") return QueryEmulatorStatusMethod(inv);
  if (name == "queryProfile") return QueryProfileMethod(inv);
  return jvalue{};
}
