/*
 * Handles test commands that stage emulator state: moving a session's cursor, staging or dropping
 * an OIA record per session letter, writing raw bytes into a session's screen, taking the link up
 * or down, and reporting when the last change happened. The staged OIA records sit in a map keyed
 * by session letter and guarded by Emu().mu, which StagedOia reads for the rest of the emulator.
 * Each successful change calls StampChange, whose performance-counter value the "stamp" command
 * reports. StagingCommand answers false for a command it does not handle, so the caller can try
 * other handlers.
 */
#include "tools/emuhost/staging.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <map>

#include "tools/emuhost/commands.h"
#include "tools/emuhost/emulator.h"

namespace {

// Length of every staged OIA record: byte 0 is the format byte from the command, and bytes 1 to
// 103 can be set through INDEX=HEX words.
constexpr size_t kOiaRecordSize = 104;

// One staged OIA record and the return code to report with it; every byte not set by the command
// stays NUL.
struct StagedOiaRecord {
  std::string record;
  int code = 0;
};
std::map<char, StagedOiaRecord> g_stagedOia;  // under Emu().mu
// When the last staged change took effect, on the performance counter every
// process reads alike (for the benchmark: how late a wait saw it).
std::atomic<long long> g_lastChange{0};

// Stored through an atomic, so the "stamp" command can read it without taking Emu().mu.
void StampChange() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  g_lastChange = now.QuadPart;
}

// strtoul parses base 16, and end must reach the terminator, so "1F" gives 31 while "1G" fails
// with end on 'G'; an empty text and any value above 0xFF are refused too.
bool HexByte(const std::string& text, uint8_t* out) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 16);
  if (text.empty() || *end != '\0' || value > 0xFF) return false;
  *out = static_cast<uint8_t>(value);
  return true;
}

// oia L FORMAT RC [INDEX=HEX]...: format byte, return code, the bytes set.
void OiaCommand(char letter, const std::vector<std::string>& w) {
  // "oia L off" drops the staged record, so StagedOia finds nothing for that letter afterwards.
  if (w.size() == 3 && w[2] == "off") {
    std::lock_guard<std::mutex> lock(Emu().mu);
    g_stagedOia.erase(letter);
    Say("oia=off");
    return;
  }
  // w[0] is the command and w[1] the letter, so the format must be exactly one character and a
  // return code must follow.
  if (w.size() < 4 || w[2].size() != 1) return Say("error=oia L FORMAT RC [INDEX=HEX]... | oia L off");
  StagedOiaRecord staged;
  staged.record.assign(kOiaRecordSize, '\0');
  staged.record[0] = w[2][0];
  // atoi gives 0 for a return code that is not a number.
  staged.code = std::atoi(w[3].c_str());
  for (size_t i = 4; i < w.size(); ++i) {
    const size_t eq = w[i].find('=');
    // A word without '=' gets index -1. The index check comes first in the condition below, so
    // HexByte never sees the substring from npos + 1.
    const int index = eq == std::string::npos ? -1 : std::atoi(w[i].substr(0, eq).c_str());
    uint8_t value = 0;
    // Index 0 is refused so the format byte cannot be overwritten; "5=FF" sets byte 5 to 0xFF. On
    // any bad word the function returns before the map is touched, so nothing is staged.
    if (index < 1 || index >= static_cast<int>(kOiaRecordSize) || !HexByte(w[i].substr(eq + 1), &value))
      return Say("error=bad byte %s", w[i].c_str());
    staged.record[index] = static_cast<char>(value);
  }
  // The record is built without the lock, and only the store into the shared map and the stamp
  // happen under it.
  std::lock_guard<std::mutex> lock(Emu().mu);
  g_stagedOia[letter] = staged;
  StampChange();
  Say("oia=staged");
}

// put L ROW COL HEX: the bytes as they are (NULs too) from row and column,
// attribute positions included, cut at the end of the space.
void PutCommand(JNIEnv* env, char letter, const std::vector<std::string>& w) {
  // Row and column are read only when a fourth word exists; otherwise they stay 0 and fail the
  // range check below.
  const int row = w.size() > 3 ? std::atoi(w[2].c_str()) : 0;
  const int col = w.size() > 3 ? std::atoi(w[3].c_str()) : 0;
  const std::string hex = w.size() > 4 ? w[4] : "";
  int count = 0;
  {
    std::lock_guard<std::mutex> lock(Emu().mu);
    Screen& sc = FindSession(letter)->screen;
    // Checked under the lock because the screen's size belongs to the session. An odd number of
    // hex digits is refused before any byte is written.
    if (row < 1 || row > sc.Rows() || col < 1 || col > sc.Cols() || hex.size() % 2 != 0)
      return Say("error=put L ROW COL HEX");
    // Bytes go to consecutive positions from the start position, and the loop stops at sc.Size(),
    // so bytes past the last position are dropped and count reports only the bytes written.
    for (size_t i = 0; i < hex.size() && sc.Pos(row, col) + count < sc.Size(); i += 2, ++count) {
      uint8_t value = 0;
      if (!HexByte(hex.substr(i, 2), &value)) return Say("error=bad hex");
      sc.SetChar(sc.Pos(row, col) + count, static_cast<char>(value));
    }
    StampChange();
  }
  // Runs after the locked block closes, so Emu().mu is not held while the Java side is notified.
  NotifyPS(env, Caller::JavaThread, letter);
  Say("put=%d", count);
}

}  // namespace

// Takes no lock itself while the map is kept under Emu().mu, so the caller must already hold that
// mutex. The record and code are copied out.
bool StagedOia(char letter, std::string* record, int* code) {
  auto found = g_stagedOia.find(letter);
  if (found == g_stagedOia.end()) return false;
  *record = found->second.record;
  *code = found->second.code;
  return true;
}

// Returns true for each command it handles, even when it only reports a usage error, and false for
// any other command.
bool StagingCommand(JNIEnv* env, const std::string& cmd, char letter, const std::vector<std::string>& w) {
  Emulator& emu = Emu();
  if (cmd == "move-cursor") {
    // POS is 1-based and the cursor 0-based: "move-cursor A 1" puts the cursor at 0, and the upper
    // bound is sc.Size().
    const int pos = w.size() > 2 ? std::atoi(w[2].c_str()) : 0;
    std::lock_guard<std::mutex> lock(emu.mu);
    Screen& sc = FindSession(letter)->screen;
    if (pos < 1 || pos > sc.Size()) {
      Say("error=move-cursor L POS (1 to %d)", sc.Size());
    } else {
      sc.cursor = pos - 1;
      StampChange();
      Say("cursor=%d", pos);
    }
  } else if (cmd == "oia") {
    OiaCommand(letter, w);
  } else if (cmd == "put") {
    PutCommand(env, letter, w);
  } else if (cmd == "link") {
    // Only "up" or "down" is accepted; anything else reports usage and still counts as handled.
    if (w.size() < 3 || (w[2] != "up" && w[2] != "down")) {
      Say("error=link L up|down");
      return true;
    }
    bool inhibited = false;
    {
      std::lock_guard<std::mutex> lock(emu.mu);
      Session& s = *FindSession(letter);
      s.connected = w[2] == "up";
      // Worked out under the lock: a session is reported inhibited when it is inhibited itself or
      // its link is down. The value is then passed to NotifyOIA after the lock is released.
      inhibited = s.Inhibited() || !s.connected;
      StampChange();
      // Wakes every thread waiting on emu.changed, so waiters re-check the session's connected
      // state.
      emu.changed.notify_all();
    }
    NotifyOIA(env, Caller::JavaThread, letter, inhibited);
    Say("link=%s", w[2].c_str());
  } else if (cmd == "stamp") {
    // Reads the atomic directly, with no lock, and reports 0 when nothing has changed yet.
    Say("qpc=%lld", g_lastChange.load());
  } else {
    return false;
  }
  return true;
}
