/*
 * Reads one command line at a time and answers it as key=value lines: RunCommand splits the line
 * into words, checks that session commands name an existing session letter, then either changes
 * shared emulator state under Emu().mu or calls the library's natives through the Notify and
 * registration helpers. Say serializes and flushes every printed line, and prints nothing on a
 * thread marked by SetThreadQuiet. Most handlers copy session fields under the lock and print or
 * call into the library after releasing it, because helpers such as Exists and BridgeOf take
 * emu.mu themselves. PrintCalls keeps a position in the Java call log across commands, so each
 * call is shown once.
 */
#include "tools/emuhost/commands.h"

#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "tools/emuhost/emulator.h"
#include "tools/emuhost/frame_window.h"
#include "tools/emuhost/host_app.h"
#include "tools/emuhost/request_record.h"
#include "tools/emuhost/staging.h"

namespace {

// Held while a line and its newline are written and flushed, so lines from different threads never
// interleave.
std::mutex g_outputMutex;
thread_local bool g_quiet = false;  // this thread's answers are not printed
// Advanced by PrintCalls to the number the log reports as next after each listing.
std::uint64_t g_callsShown = 0;  // number of the first Java call not printed yet

// The words of a line; `rest` receives the text after the first `restFrom` words.
std::vector<std::string> Words(const std::string& line, size_t restFrom, std::string* rest) {
  std::vector<std::string> words;
  size_t i = 0;
  // Only spaces separate words, and runs of them are skipped, so "a  b" gives two words; tabs stay
  // inside words.
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size()) break;
    // Once restFrom words are collected, the remaining text goes to rest unchanged, inner and
    // trailing blanks included. Example: Words("type A hello  world", 2, &rest) gives {"type",
    // "A"} and rest "hello  world". With fewer words than restFrom, rest keeps whatever the caller
    // put there.
    if (words.size() == restFrom) {
      *rest = line.substr(i);
      break;
    }
    const size_t end = line.find(' ', i);
    words.push_back(line.substr(i, end == std::string::npos ? std::string::npos : end - i));
    // With no further space the word runs to the end and i jumps there, ending the loop.
    i = end == std::string::npos ? line.size() : end;
  }
  return words;
}

// The session letter in upper case, or 0 when the word is missing, longer than one character or
// not a letter: "b" gives 'B', "7" and "AB" give 0.
char LetterWord(const std::vector<std::string>& words, size_t i) {
  if (i >= words.size() || words[i].size() != 1) return 0;
  const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(words[i][0])));
  return c >= 'A' && c <= 'Z' ? c : 0;
}

// Takes emu.mu itself, so it must be called without the lock held.
bool Exists(char letter) {
  std::lock_guard<std::mutex> lock(Emu().mu);
  return FindSession(letter) != nullptr;
}

const char* OperatorErrorName(OperatorError e) {
  // Any value other than Protected and Numeric prints as "none".
  return e == OperatorError::Protected ? "protected" : e == OperatorError::Numeric ? "numeric" : "none";
}

// The session must exist. Every field is copied under emu.mu; the frame queries and printing run
// after the lock is released.
void PrintInfo(char letter) {
  std::string screen, profile, macro, transfer, user, error;
  bool running, registered, connected, inhibited;
  HWND frame;
  int cursor;
  {
    std::lock_guard<std::mutex> lock(Emu().mu);
    const Session& s = *FindSession(letter);
    screen = ScreenName(s.screenId);
    profile = s.profile;
    macro = s.macro;
    transfer = s.transfer;
    user = s.userId;
    error = OperatorErrorName(s.opError);
    running = s.running;
    registered = s.registered;
    connected = s.connected;
    inhibited = s.Inhibited();
    frame = s.frame;
    // The screen keeps the cursor zero-based; the answer is one-based.
    cursor = s.screen.cursor + 1;
  }
  RECT r{};
  // The rect line appears only when FrameRect succeeds; IsIconic and IsZoomed are asked only of a
  // non-null frame.
  const bool placed = FrameRect(frame, &r);
  Say("running=%d", running ? 1 : 0);
  Say("registered=%d", registered ? 1 : 0);
  Say("connected=%d", connected ? 1 : 0);
  Say("inhibited=%d", inhibited ? 1 : 0);
  Say("operror=%s", error.c_str());
  Say("screen=%s", screen.c_str());
  Say("cursor=%d", cursor);
  Say("userid=%s", user.c_str());
  Say("profile=%s", profile.c_str());
  Say("window=%d", frame != nullptr ? 1 : 0);
  Say("title=%s", FrameText(frame).c_str());
  Say("visible=%d", FrameVisible(frame) ? 1 : 0);
  Say("iconic=%d", frame != nullptr && IsIconic(frame) ? 1 : 0);
  Say("zoomed=%d", frame != nullptr && IsZoomed(frame) ? 1 : 0);
  if (placed) Say("rect=%ld,%ld,%ld,%ld", r.left, r.top, r.right, r.bottom);
  Say("macro=%s", macro.c_str());
  Say("transfer=%s", transfer.c_str());
}

void PrintScreen(char letter) {
  std::vector<std::string> rows;
  std::string screen;
  int cursor = 0;
  {
    std::lock_guard<std::mutex> lock(Emu().mu);
    const Session& s = *FindSession(letter);
    // Rows are read from 1 to Rows() and printed as row01, row02 and so on.
    for (int row = 1; row <= s.screen.Rows(); ++row) rows.push_back(s.screen.RowText(row));
    screen = ScreenName(s.screenId);
    cursor = s.screen.cursor + 1;
  }
  Say("screen=%s", screen.c_str());
  Say("cursor=%d", cursor);
  for (size_t i = 0; i < rows.size(); ++i) Say("row%02u=%s", static_cast<unsigned>(i + 1), rows[i].c_str());
}

void PrintCalls() {
  std::uint64_t next = 0;
  // Returns the logged calls numbered from g_callsShown on and sets next to the number after the
  // last call logged.
  const std::vector<jvm_standin::JavaCallRecord> log = Emu().vm.CallLogFrom(g_callsShown, &next);
  for (const jvm_standin::JavaCallRecord& call : log) Say("call=%s%s", call.Text().c_str(), call.threw ? " threw" : "");
  // The log keeps the recent calls only: older ones not printed are gone.
  const std::uint64_t dropped = next - g_callsShown - log.size();
  // Example: with g_callsShown 10, next 25 and 12 entries returned, 3 calls are reported as
  // dropped.
  if (dropped != 0) Say("calls-dropped=%llu", static_cast<unsigned long long>(dropped));
  g_callsShown = next;
  Say("calls=%u", static_cast<unsigned>(log.size()));
}

void PrintCounters() {
  const jvm_standin::Counters c = Emu().vm.GetCounters();
  Say("attaches=%ld", c.attaches);
  Say("detaches=%ld", c.detaches);
  Say("globalrefs=%ld", c.globalRefsAlive);
  Say("localrefs=%ld", c.localRefsAlive);
  Say("pinned=%ld", c.pinnedBuffers);
  Say("badutf=%ld", c.badUtf);
  Say("javacalls=%ld", c.javaCalls);
  const std::vector<std::string> problems = Emu().vm.Problems();
  Say("problems=%u", static_cast<unsigned>(problems.size()));
  // Problems are numbered from 1 after their count.
  for (size_t i = 0; i < problems.size(); ++i) Say("problem%u=%s", static_cast<unsigned>(i + 1), problems[i].c_str());
}

// A native of the library called from this Java thread with some object as
// `this`; the local references go when it returns.
template <typename F>
void WithContext(JNIEnv* env, F call) {
  Emulator& emu = Emu();
  // Released on every use, unlike WithSelf, since the commands run only on the stdin Java thread.
  call(emu.vm.NewLocalRef(env, emu.context));
  emu.vm.ReleaseLocalRefs(env);
}

// The keystroke commands, each answering key=unavailable when the library
// has no cppSendKeyNotifications:
//   key L TEXT      one key: taken=0|1
//   keys L N TEXT   the same key N times: taken=<how many were taken>
//   key16 L HEX     a key given as UTF-16 units, 4 hex digits each (none: an
//                   empty String): taken=0|1
//   nullkey L       a null String for the key: taken=0|1
// False when the command was answered with an error.
bool KeyCommand(JNIEnv* env, const std::string& cmd, char letter, const std::vector<std::string>& w,
                const std::string& rest) {
  // Checked before any argument, so every key command answers unavailable first when the native is
  // missing.
  if (Emu().lib.SendKeyNotifications == nullptr) {
    Say("key=unavailable");
    return false;
  }
  if (cmd == "key") {
    // NotifyKey widens each byte of the rest of the line to one UTF-16 unit; with the native
    // present it returns 1 or 0.
    Say("taken=%d", NotifyKey(env, Caller::JavaThread, letter, rest));
    return true;
  }
  if (cmd == "nullkey") {
    Say("taken=%d", NotifyKeyChars(env, Caller::JavaThread, letter, nullptr));
    return true;
  }
  if (cmd == "keys") {
    // A missing N gives -1 and is refused; a word atoi cannot read gives 0, so "keys A x TEXT" is
    // accepted and sends nothing.
    const int count = w.size() > 2 ? std::atoi(w[2].c_str()) : -1;
    if (count < 0 || count > 100000) {
      Say("error=keys L N TEXT");
      return false;
    }
    int taken = 0;
    // Counts only the calls that answered taken; a session without a bridge adds 0.
    for (int i = 0; i < count; ++i) taken += NotifyKey(env, Caller::JavaThread, letter, rest) > 0 ? 1 : 0;
    Say("taken=%d", taken);
    return true;
  }
  // Only key16 reaches here.
  const std::string hex = w.size() > 2 ? w[2] : "";
  std::u16string chars;
  // Complete groups of four are converted before the length check; a group strtoul cannot read as
  // hex becomes 0, and an empty HEX leaves an empty string.
  for (size_t i = 0; i + 4 <= hex.size(); i += 4)
    chars += static_cast<char16_t>(std::strtoul(hex.substr(i, 4).c_str(), nullptr, 16));
  // A length not a multiple of four is refused after parsing: "0041004" has 7 digits and answers
  // the error.
  if (hex.size() % 4 != 0) {
    Say("error=key16 L HEX (4 hex digits a unit)");
    return false;
  }
  Say("taken=%d", NotifyKeyChars(env, Caller::JavaThread, letter, &chars));
  return true;
}

}  // namespace

// There is no way back: the flag stays set for the rest of the thread's life.
void SetThreadQuiet() { g_quiet = true; }

void Say(const char* format, ...) {
  // Returns before locking, so a quiet thread never waits on the output mutex.
  if (g_quiet) return;
  std::lock_guard<std::mutex> lock(g_outputMutex);
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::printf("\n");
  // Flushed at once so a reader on a pipe sees each answer as soon as it is said.
  std::fflush(stdout);
}

// Answers with true for every command but quit, errors included.
bool RunCommand(JNIEnv* env, const std::string& line) {
  Emulator& emu = Emu();
  const size_t start = line.find_first_not_of(' ');
  // The first word is found before splitting, because how the line is split depends on it. With no
  // space after it, find gives npos and substr takes the rest of the line.
  const std::string first = start == std::string::npos ? "" : line.substr(start, line.find(' ', start) - start);
  // MS is the second word and the command to run later is the rest of the line: "after 500 type A
  // hi" gives ms 500 and "type A hi". A zero delay is accepted, and so is a word atoi reads as 0.
  if (first == "after") {
    std::string later;
    const std::vector<std::string> w = Words(line, 2, &later);
    const int ms = w.size() > 1 ? std::atoi(w[1].c_str()) : -1;
    if (ms < 0 || later.empty()) {
      Say("error=after MS COMMAND");
      return true;
    }
    ScheduleCommand(ms, later);
    Say("after=%d", ms);
    return true;
  }
  // type, key and coords take the rest of the line, blanks included, as their text.
  const bool textCommand = first == "type" || first == "key" || first == "coords";
  std::string rest;
  // keys keeps its command, letter and count as words before the text; the text commands keep two;
  // any other line is split into words, with rest filled only past 64 words.
  const std::vector<std::string> w = Words(line, first == "keys" ? 3 : textCommand ? 2 : 64, &rest);
  // A blank line gets no answer here.
  if (w.empty()) return true;
  const std::string& cmd = w[0];
  const char letter = LetterWord(w, 1);
  // Each of these needs an existing session; checking once here lets the handlers below
  // dereference FindSession without a null test.
  static const char* const kSessionCommands[] = {"unregister", "screen", "type", "inhibit", "interrupt", "ps-update",
                                                 "closing",    "key",    "dump", "cursor",  "info",
                                                 "keys",       "key16",  "nullkey", "ps-update-stamped",
                                                 "frame",      "foreground", "coords", "status",
                                                 "move-cursor", "oia",       "put",   "link"};
  for (const char* name : kSessionCommands) {
    if (cmd == name && (letter == 0 || !Exists(letter))) {
      Say("error=%s needs the letter of a session", name);
      return true;
    }
  }

  if (cmd == "quit") return false;
  // A running session is only registered again; otherwise StartSession makes it with the default
  // profile, opens its frame and registers it.
  if (cmd == "register") {
    if (letter == 0) {
      Say("error=register needs a letter A to Z");
      return true;
    }
    bool running = false;
    {
      std::lock_guard<std::mutex> lock(emu.mu);
      Session* s = FindSession(letter);
      running = s != nullptr && s->running;
    }
    const bool ok = running ? RegisterSession(env, Caller::JavaThread, letter)
                            : StartSession(env, Caller::JavaThread, letter, emu.options.profile);
    Say("registered=%d", ok ? 1 : 0);
  } else if (cmd == "unregister") {
    UnregisterSession(env, Caller::JavaThread, letter);
    // The answer comes from the library's availability map after the call, and is 0 whenever
    // LetterInUse cannot read the map.
    Say("registered=%d", LetterInUse(env, Caller::JavaThread, letter) ? 1 : 0);
  } else if (cmd == "screen") {
    ScreenId id;
    if (w.size() < 3 || !ScreenFromName(w[2], &id)) {
      Say("error=unknown screen");
      return true;
    }
    {
      std::lock_guard<std::mutex> lock(emu.mu);
      ShowScreen(*FindSession(letter), id);
    }
    // Called after the lock is released, since NotifyPS reaches BridgeOf, which takes emu.mu
    // again.
    NotifyPS(env, Caller::JavaThread, letter);
    Say("screen=%s", ScreenName(id));
  } else if (cmd == "type") {
    {
      std::lock_guard<std::mutex> lock(emu.mu);
      HostMessage(*FindSession(letter), rest);
    }
    NotifyPS(env, Caller::JavaThread, letter);
    // Counts bytes of the text, not characters.
    Say("typed=%u", static_cast<unsigned>(rest.size()));
  } else if (cmd == "inhibit") {
    if (w.size() < 3 || (w[2] != "0" && w[2] != "1")) {
      Say("error=inhibit L 0|1");
      return true;
    }
    bool inhibited = false;
    {
      std::lock_guard<std::mutex> lock(emu.mu);
      Session& s = *FindSession(letter);
      // testInhibit is one input to Inhibited(), so the answer and the OIA notification use the
      // combined state; waiters on emu.changed are woken to see it.
      s.testInhibit = w[2] == "1";
      inhibited = s.Inhibited();
      emu.changed.notify_all();
    }
    NotifyOIA(env, Caller::JavaThread, letter, inhibited);
    Say("inhibited=%d", inhibited ? 1 : 0);
  } else if (cmd == "interrupt") {
    NotifyInterruptWait(env, Caller::JavaThread, letter);
    // sent tells only whether the library exports the native; no call is made when the session has
    // no bridge.
    Say("sent=%d", emu.lib.InterruptWait != nullptr ? 1 : 0);
  } else if (cmd == "ps-update") {
    NotifyPS(env, Caller::JavaThread, letter);
    Say("sent=%d", emu.lib.SendPSNotifications != nullptr ? 1 : 0);
  } else if (cmd == "closing") {
    NotifyClosing(env, Caller::JavaThread, letter);
    Say("sent=%d", emu.lib.SendClosingNotifications != nullptr ? 1 : 0);
  } else if (cmd == "key" || cmd == "keys" || cmd == "key16" || cmd == "nullkey") {
    // KeyCommand prints its own answer, error or not.
    if (!KeyCommand(env, cmd, letter, w, rest)) return true;
  } else if (cmd == "ps-update-stamped") {
    // For the benchmark: the moment the update goes out, on the machine's
    // performance counter, which every process reads alike.
    LARGE_INTEGER now;
    // Read before the notification, so the stamp comes before the update is delivered.
    QueryPerformanceCounter(&now);
    NotifyPS(env, Caller::JavaThread, letter);
    Say("qpc=%lld", static_cast<long long>(now.QuadPart));
    Say("sent=%d", emu.lib.SendPSNotifications != nullptr ? 1 : 0);
  } else if (StagingCommand(env, cmd, letter, w)) {
  } else if (cmd == "frame" || cmd == "foreground" || cmd == "coords") {
    FrameCommand(cmd, letter, w, rest);
  } else if (cmd == "delay") {
    if (w.size() < 3) {
      Say("error=delay METHOD MS");
      return true;
    }
    // Zero, a negative number or a word atoi reads as 0 removes the method's delay, and the answer
    // shows 0.
    const int ms = std::atoi(w[2].c_str());
    {
      std::lock_guard<std::mutex> lock(emu.mu);
      if (ms > 0)
        emu.delays[w[1]] = ms;
      else
        emu.delays.erase(w[1]);
    }
    Say("delay=%s:%d", w[1].c_str(), ms > 0 ? ms : 0);
  } else if (cmd == "throw") {
    if (w.size() < 2) {
      Say("error=throw METHOD [off]");
      return true;
    }
    // Any third word other than "off" leaves the throw on.
    const bool on = w.size() < 3 || w[2] != "off";
    {
      std::lock_guard<std::mutex> lock(emu.mu);
      if (on)
        emu.throws.insert(w[1]);
      else
        emu.throws.erase(w[1]);
    }
    Say("throw=%s:%s", w[1].c_str(), on ? "on" : "off");
  } else if (cmd == "answer") {
    if (w.size() < 3) {
      Say("error=answer METHOD CODE [VALUE]|off");
      return true;
    }
    const bool on = w[2] != "off";
    {
      std::lock_guard<std::mutex> lock(emu.mu);
      if (on) {
        // CODE is read with atoi; VALUE with strtol base 0, so "0x10" gives 16; without VALUE, 0
        // is stored.
        emu.answers[w[1]] = std::atoi(w[2].c_str());
        emu.answerValues[w[1]] = w.size() > 3 ? static_cast<int>(std::strtol(w[3].c_str(), nullptr, 0)) : 0;
      } else {
        emu.answers.erase(w[1]);
        emu.answerValues.erase(w[1]);
      }
    }
    Say("answer=%s:%s", w[1].c_str(), on ? w[2].c_str() : "off");
  } else if (cmd == "status") {
    // Only the first character of TYPE is kept; ROWS and COLS are -1 when left out.
    if (w.size() != 3 && w.size() != 5) {
      Say("error=status L TYPE [ROWS COLS]");
      return true;
    }
    std::lock_guard<std::mutex> lock(emu.mu);
    Session& s = *FindSession(letter);
    s.statusType = w[2][0];
    s.statusRows = w.size() == 5 ? std::atoi(w[3].c_str()) : -1;
    s.statusCols = w.size() == 5 ? std::atoi(w[4].c_str()) : -1;
    Say("status=%c", s.statusType);
  } else if (cmd == "session-list") {
    // session-list L:STATUS,L:STATUS...|off
    std::vector<std::pair<char, uint32_t>> entries;
    // "A:0x20,B:1" gives entries ('A', 32) and ('B', 1); the letter before the colon is taken as
    // it stands. A malformed item answers the error and leaves the staged list as it was, and
    // "off" or no argument clears it.
    const bool on = w.size() > 1 && w[1] != "off";
    for (size_t at = 0; on && at < w[1].size();) {
      const size_t comma = w[1].find(',', at);
      const std::string item = w[1].substr(at, comma == std::string::npos ? std::string::npos : comma - at);
      if (item.size() < 3 || item[1] != ':') {
        Say("error=session-list L:STATUS,...|off");
        return true;
      }
      entries.emplace_back(item[0], static_cast<uint32_t>(std::strtoul(item.c_str() + 2, nullptr, 0)));
      at = comma == std::string::npos ? w[1].size() : comma + 1;
    }
    {
      std::lock_guard<std::mutex> lock(emu.mu);
      emu.sessionListStaged = on;
      emu.stagedSessionList = entries;
    }
    Say("session-list=%u", on ? static_cast<unsigned>(entries.size()) : 0u);
  } else if (cmd == "calls") {
    PrintCalls();
  } else if (cmd == "record-requests") {
    const bool on = w.size() < 2 || w[1] != "off";
    SetRequestRecording(on);
    // The take empties what was recorded before, so a later "requests" lists only what came after
    // this command.
    TakeRecordedRequests();
    Say("recording=%d", on ? 1 : 0);
  } else if (cmd == "requests") {
    // Taking the requests empties the record.
    const std::vector<std::string> requests = TakeRecordedRequests();
    for (const std::string& request : requests) Say("request=%s", request.c_str());
    Say("requests=%u", static_cast<unsigned>(requests.size()));
  } else if (cmd == "counters") {
    PrintCounters();
  } else if (cmd == "dump") {
    PrintScreen(letter);
  } else if (cmd == "cursor") {
    std::lock_guard<std::mutex> lock(emu.mu);
    const Screen& sc = FindSession(letter)->screen;
    Say("cursor=%d", sc.cursor + 1);
    // Row and column come from the zero-based cursor: with 80 columns, cursor 85 prints cursor=86,
    // row=2 and col=6.
    Say("row=%d", sc.cursor / sc.Cols() + 1);
    Say("col=%d", sc.cursor % sc.Cols() + 1);
  } else if (cmd == "info") {
    PrintInfo(letter);
  } else if (cmd == "unregister-vrdapi") {
    UnregisterVRDAPI(env);
    // Answers 0 even when the library has no native to call or nothing was registered.
    Say("vrdapi=0");
  } else if (cmd == "register-vrdapi") {
    // A second registration answers 1 without calling the library again.
    if (emu.vrdapiRegistered) {
      Say("vrdapi=1");
      return true;
    }
    Say("vrdapi=%d", RegisterVRDAPI(env) ? 1 : 0);
  } else if (cmd == "version") {
    if (emu.lib.GetVersion == nullptr) {
      Say("version=unavailable");
      return true;
    }
    std::string text;
    WithContext(env, [&](jobject self) {
      jstring version = emu.lib.GetVersion(env, self);
      // A null jstring leaves text empty, so the answer is "version=".
      if (version != nullptr) text = emu.vm.ModifiedUtf8Of(version);
    });
    Say("version=%s", text.c_str());
  } else if (cmd == "available") {
    if (emu.lib.GetAvailableSessionID == nullptr) {
      Say("available=unavailable");
      return true;
    }
    // The first byte of the word is passed as the wanted letter, 0 when no word is given.
    const jchar wanted = w.size() > 1 && !w[1].empty() ? static_cast<unsigned char>(w[1][0]) : 0;
    jchar got = 0;
    WithContext(env, [&](jobject self) { got = emu.lib.GetAvailableSessionID(env, self, wanted); });
    if (got == 0)
      Say("available=0");
    else
      Say("available=%c", static_cast<char>(got));
  } else if (cmd == "available-map") {
    if (emu.lib.GetAvailableSessionIDMap == nullptr) {
      Say("map=unavailable");
      return true;
    }
    jint map = 0;
    WithContext(env, [&](jobject self) { map = emu.lib.GetAvailableSessionIDMap(env, self); });
    // In LetterInUse, a set bit for a letter means it is free.
    Say("map=%ld", static_cast<long>(map));
  } else {
    Say("error=unknown command %s", cmd.c_str());
  }
  return true;
}
