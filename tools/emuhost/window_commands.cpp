// The frame-window commands of standard input: a session whose window goes
// away and comes back, a window system that will not bring a frame to the
// foreground, and an emulator whose coordinates text is not what it should be.
#include <map>

#include "tools/emuhost/commands.h"
#include "tools/emuhost/emulator.h"
#include "tools/emuhost/frame_window.h"

namespace {

std::map<char, std::string> g_stagedCoordinates;  // under Emu().mu

}  // namespace

bool StagedCoordinates(char letter, std::string* text) {
  std::lock_guard<std::mutex> lock(Emu().mu);
  auto found = g_stagedCoordinates.find(letter);
  if (found == g_stagedCoordinates.end()) return false;
  *text = found->second;
  return true;
}

void FrameCommand(const std::string& cmd, char letter, const std::vector<std::string>& words,
                  const std::string& rest) {
  Emulator& emu = Emu();
  if (cmd == "coords") {
    std::lock_guard<std::mutex> lock(emu.mu);
    if (rest.empty()) {
      g_stagedCoordinates.erase(letter);
      return Say("coords=real");
    }
    g_stagedCoordinates[letter] = rest;
    return Say("coords=%s", rest.c_str());
  }
  const std::string what = words.size() > 2 ? words[2] : "";
  HWND frame = nullptr;
  std::string profile;
  {
    std::lock_guard<std::mutex> lock(emu.mu);
    Session* s = FindSession(letter);
    frame = s->frame;
    profile = s->profile;
  }
  if (cmd == "foreground") {
    if (what != "refuse" && what != "allow") return Say("error=foreground L refuse|allow");
    if (frame == nullptr) return Say("error=session %c has no frame", letter);
    SetFrameForegroundRefused(frame, what == "refuse");
    return Say("foreground=%s", what == "refuse" ? "refused" : "allowed");
  }
  if (what == "destroy") {
    {
      std::lock_guard<std::mutex> lock(emu.mu);
      FindSession(letter)->frame = nullptr;
    }
    // After the session lets go of it: the Java methods never reach a dead frame.
    DestroyFrame(frame);
    return Say("window=0");
  }
  if (what == "create") {
    if (frame == nullptr) {
      frame = OpenFrame(letter, profile);
      std::lock_guard<std::mutex> lock(emu.mu);
      FindSession(letter)->frame = frame;
    }
    return Say("window=%d", frame != nullptr ? 1 : 0);
  }
  Say("error=frame L destroy|create");
}
