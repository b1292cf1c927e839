/*
 * Builds the scripted host's screens into a session's Screen and decides, for each AID key on the
 * current screen, which screen or message follows. Layouts set field attributes and text at
 * 1-based row and column and put the cursor on the first input field; AnswerAid reads field values
 * back from those same positions, so the layouts and the position helpers must stay in step. A
 * single host thread takes AID jobs queued by SubmitAid in order and answers each through
 * AnswerJob, which orders the OIA report, the screen change, the presentation space report and the
 * Wait wake-up, releasing mu before each native.
 */
#include "tools/emuhost/host_app.h"

#include <chrono>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <thread>

namespace {

// Field attributes of the layouts.
constexpr uint8_t kTitle = kAttrProtected | kAttrIntensified;
constexpr uint8_t kLabel = kAttrProtected;
// Placed right after an input field, it also ends that field.
constexpr uint8_t kSkip = kAttrProtected | kAttrNumeric;  // protected and numeric: the cursor skips it
constexpr uint8_t kInput = 0;
constexpr uint8_t kSecret = kAttrNonDisplay;
constexpr uint8_t kNumberInput = kAttrNumeric;

struct NamedScreen {
  ScreenId id;
  const char* name;
};
// ScreenFromName and ScreenName both search this table; a ScreenId missing from it is named "?".
constexpr NamedScreen kScreenNames[] = {
    {ScreenId::SignOn, "signon"}, {ScreenId::Menu, "menu"},       {ScreenId::Accounts, "accounts"},
    {ScreenId::Orders, "orders"}, {ScreenId::Reports, "reports"}, {ScreenId::Blank, "blank"},
};

struct OptionScreen {
  ScreenId id;
  const char* title;
  const char* lines[4];
};
// Order matters: menu selection n shows entry n-1, and OptionNumber derives the number from the
// place in this array.
constexpr OptionScreen kOptionScreens[] = {
    {ScreenId::Accounts,
     "ACCOUNTS",
     {"ID     NAME              BALANCE", "1001   HARBOUR SUPPLY    1250.00", "1002   NORTH MILLS        310.40",
      "1003   WESTERN FREIGHT   9004.15"}},
    {ScreenId::Orders,
     "ORDERS",
     {"ORDER  ITEM              QTY", "5001   ROPE 20M           12", "5002   CANVAS ROLL         3",
      "5003   SHACKLE             40"}},
    {ScreenId::Reports,
     "REPORTS",
     {"REPORT            LAST RUN", "DAILY SALES       TODAY", "STOCK LEVELS      YESTERDAY",
      "OPEN ORDERS       TODAY"}},
};

const OptionScreen* OptionScreenOf(ScreenId id) {
  for (const OptionScreen& o : kOptionScreens)
    if (o.id == id) return &o;
  return nullptr;
}

// Positions of the input fields, by the layouts below.
int UserIdPos(const Screen& sc) { return sc.Pos(6, 21); }
int SelectionPos(const Screen& sc) { return sc.Pos(10, 21); }
int CommandPos(const Screen& sc) { return sc.Pos(sc.Rows() - 2, 17); }

// The message line is the last row: attribute at column 1, text from column 2.
void MessageLine(Screen& sc, const std::string& message) {
  sc.SetAttribute(sc.Rows(), 1, kTitle);
  sc.Put(sc.Rows(), 2, message);
}

void SignOnScreen(Screen& sc, const std::string& message) {
  sc.SetAttribute(1, 1, kTitle);
  sc.Put(1, 2, "SIGN ON");
  sc.Put(3, 2, "Scripted host of the brindle emulator host");
  sc.Put(4, 2, "Type your user id and password, then press Enter.");
  sc.SetAttribute(6, 10, kLabel);
  sc.Put(6, 11, "USERID");
  sc.SetAttribute(6, 20, kInput);
  // Ends the user id field after 8 positions, columns 21 to 28; the password field below has the
  // same span.
  sc.SetAttribute(6, 29, kSkip);
  sc.SetAttribute(7, 10, kLabel);
  sc.Put(7, 11, "PASSWORD");
  sc.SetAttribute(7, 20, kSecret);
  sc.SetAttribute(7, 29, kSkip);
  MessageLine(sc, message);
  sc.cursor = UserIdPos(sc);
}

void MenuScreen(Screen& sc, const std::string& userId, const std::string& message) {
  sc.SetAttribute(1, 1, kTitle);
  sc.Put(1, 2, "MAIN MENU");
  sc.SetAttribute(2, 1, kLabel);
  sc.Put(2, 2, "Signed on as");
  sc.SetAttribute(2, 16, kTitle);
  // Cut to 8 characters to fit between the attributes at columns 16 and 25, that is columns 17 to
  // 24.
  sc.Put(2, 17, userId.substr(0, 8));
  sc.SetAttribute(2, 25, kLabel);
  sc.Put(4, 2, "1  ACCOUNTS");
  sc.Put(5, 2, "2  ORDERS");
  sc.Put(6, 2, "3  REPORTS");
  sc.Put(8, 2, "PF3 = SIGN OFF");
  sc.SetAttribute(10, 2, kLabel);
  sc.Put(10, 3, "SELECTION ===>");
  sc.SetAttribute(10, 20, kNumberInput);
  // Leaves the numeric selection field two positions, columns 21 and 22.
  sc.SetAttribute(10, 23, kSkip);
  MessageLine(sc, message);
  sc.cursor = SelectionPos(sc);
}

void OptionScreenLayout(Screen& sc, const OptionScreen& o, int option, const std::string& userId,
                        const std::string& message) {
  sc.SetAttribute(1, 1, kTitle);
  sc.Put(1, 2, o.title);
  sc.SetAttribute(2, 1, kLabel);
  sc.Put(3, 2, "Option " + std::to_string(option) + " selected by " + userId);
  for (int i = 0; i < 4; ++i) sc.Put(5 + i, 2, o.lines[i]);
  const int command = sc.Rows() - 2;
  sc.SetAttribute(command, 2, kLabel);
  sc.Put(command, 3, "COMMAND ===>");
  sc.SetAttribute(command, 16, kInput);
  // The command input field spans columns 17 to 36.
  sc.SetAttribute(command, 37, kSkip);
  MessageLine(sc, message.empty() ? "PF3 = RETURN" : message);
  sc.cursor = CommandPos(sc);
}

// Sets no attribute, so this screen stays unformatted and HostMessage writes from column 1.
void BlankScreen(Screen& sc, const std::string& message) {
  sc.Put(1, 1, "BRINDLE TEST HOST");
  sc.Put(3, 1, "Press Enter to sign on.");
  sc.Put(sc.Rows(), 1, message);
  sc.cursor = sc.Pos(5, 1);
}

// The menu's number of an option screen (its place in kOptionScreens), 1 to 3.
int OptionNumber(const OptionScreen& o) { return static_cast<int>(&o - kOptionScreens) + 1; }

// The menu's selection as a number 1 to 3, else 0.
int Selection(const std::string& value) {
  // Only digits pass: "2" gives 2, "02" gives 2 through atoi, "4" or "12" gives 0 as out of range,
  // and "1a", "2 " or empty gives 0.
  if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) return 0;
  const int n = std::atoi(value.c_str());
  return n >= 1 && n <= static_cast<int>(std::size(kOptionScreens)) ? n : 0;
}

// ---- the host thread ------------------------------------------------------

struct Job {
  // serial is the session's aidQueued when the key was submitted, compared later to tell the
  // latest key from earlier ones.
  char letter;
  AidKey aid;
  int serial;
};

std::mutex g_queueMutex;
std::condition_variable g_queueChanged;
std::deque<Job> g_jobs;
// Guarded by g_queueMutex; StartHostThread writes it only before the thread exists.
bool g_stopping = false;
std::thread g_hostThread;

void AnswerJob(JNIEnv* env, const Job& job) {
  Emulator& emu = Emu();
  // Inhibited first, before the keys' sender learns that they went out.
  NotifyOIA(env, Caller::JavaThread, job.letter, true);
  {
    std::lock_guard<std::mutex> lock(emu.mu);
    Session* s = FindSession(job.letter);
    // aidReported only moves forward; an older serial does not lower it.
    if (s != nullptr && job.serial > s->aidReported) s->aidReported = job.serial;
    emu.changed.notify_all();
  }
  {
    std::unique_lock<std::mutex> lock(g_queueMutex);
    // Waits the scripted host delay, ending early only when StopHostThread sets g_stopping; a
    // SubmitAid notify also wakes it, but the predicate keeps it waiting.
    g_queueChanged.wait_for(lock, std::chrono::milliseconds(emu.options.hostDelayMs), [] { return g_stopping; });
    if (g_stopping) return;
  }
  bool inhibited = false;
  {
    std::lock_guard<std::mutex> lock(emu.mu);
    Session* s = FindSession(job.letter);
    // A session stopped or removed during the delay gets no answer, and its hostBusy is not
    // cleared here.
    if (s == nullptr || !s->running) return;
    AnswerAid(*s, job.aid);
  }
  // The new screen is in place before anyone hears of it, and the keyboard
  // is free before Wait is woken.
  NotifyPS(env, Caller::JavaThread, job.letter);
  {
    std::lock_guard<std::mutex> lock(emu.mu);
    Session* s = FindSession(job.letter);
    // Only the latest queued key frees the keyboard: if another key was queued meanwhile,
    // aidQueued is past this serial and hostBusy stays set until that key is answered.
    if (s != nullptr && s->aidQueued == job.serial) s->hostBusy = false;
    // A staged testInhibit keeps the keyboard inhibited even with the host done.
    inhibited = s != nullptr && s->Inhibited();
    emu.changed.notify_all();
  }
  NotifyOIA(env, Caller::JavaThread, job.letter, inhibited);
  // Wait is woken only once the keyboard is actually free.
  if (!inhibited) NotifyInterruptWait(env, Caller::JavaThread, job.letter);
}

void HostLoop() {
  JNIEnv* env = Emu().vm.JavaThreadEnv();
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(g_queueMutex);
      // Jobs of all sessions are answered one at a time in submission order.
      g_queueChanged.wait(lock, [] { return g_stopping || !g_jobs.empty(); });
      // Once stopping, jobs still queued are not answered.
      if (g_stopping) return;
      job = g_jobs.front();
      g_jobs.pop_front();
    }
    AnswerJob(env, job);
  }
}

}  // namespace

bool ScreenFromName(const std::string& name, ScreenId* id) {
  for (const NamedScreen& n : kScreenNames) {
    if (name == n.name) {
      *id = n.id;
      return true;
    }
  }
  return false;
}

const char* ScreenName(ScreenId id) {
  for (const NamedScreen& n : kScreenNames)
    if (n.id == id) return n.name;
  return "?";
}

void ShowScreen(Session& s, ScreenId id, const std::string& message) {
  Screen& sc = s.screen;
  // Reset first so every layout starts from an empty screen, and screenId changes together with
  // the layout.
  sc.Reset();
  s.screenId = id;
  if (id == ScreenId::SignOn) {
    SignOnScreen(sc, message.empty() ? "ENTER USERID AND PASSWORD" : message);
  } else if (id == ScreenId::Menu) {
    MenuScreen(sc, s.userId, message);
  } else if (const OptionScreen* o = OptionScreenOf(id)) {
    OptionScreenLayout(sc, *o, OptionNumber(*o), s.userId, message);
  } else {
    BlankScreen(sc, message);
  }
}

void HostMessage(Session& s, const std::string& text) {
  Screen& sc = s.screen;
  const int row = sc.Rows();
  // On a formatted screen column 1 of the last row holds the message line's attribute, so the text
  // starts at column 2; on the blank screen it starts at column 1.
  const int first = sc.Formatted() ? 2 : 1;
  for (int col = first; col <= sc.Cols(); ++col)
    if (!sc.IsAttribute(sc.Pos(row, col))) sc.SetChar(sc.Pos(row, col), ' ');
  sc.Put(row, first, text);
}

void AnswerAid(Session& s, const AidKey& aid) {
  Screen& sc = s.screen;
  // Clear rebuilds the current screen with its default message, dropping typed input.
  if (aid.kind == 'C') {
    ShowScreen(s, s.screenId);
    return;
  }
  const bool enter = aid.kind == 'E';
  const bool pf3 = aid.kind == 'F' && aid.number == 3;
  switch (s.screenId) {
    case ScreenId::SignOn:
      if (enter) {
        // Leading blanks are stripped below, trailing ones kept; a field of only blanks keeps the
        // user on the sign-on screen.
        const std::string user = sc.FieldValue(sc.FieldAt(UserIdPos(sc)));
        const size_t first = user.find_first_not_of(' ');
        if (first == std::string::npos) {
          ShowScreen(s, ScreenId::SignOn, "USERID IS REQUIRED");
        } else {
          s.userId = user.substr(first);
          ShowScreen(s, ScreenId::Menu, "SIGN ON COMPLETE");
        }
        return;
      }
      break;
    case ScreenId::Menu:
      if (enter) {
        const std::string value = sc.FieldValue(sc.FieldAt(SelectionPos(sc)));
        const size_t first = value.find_first_not_of(' ');
        // Leading blanks are stripped, but any other non-digit, a trailing blank included, makes
        // Selection answer 0.
        const int n = Selection(first == std::string::npos ? "" : value.substr(first));
        if (n != 0) {
          ShowScreen(s, kOptionScreens[n - 1].id);
        } else {
          HostMessage(s, "SELECT AN OPTION FROM 1 TO 3");
          sc.cursor = SelectionPos(sc);
        }
        return;
      }
      if (pf3) {
        s.userId.clear();
        ShowScreen(s, ScreenId::SignOn, "SIGNED OFF");
        return;
      }
      break;
    case ScreenId::Accounts:
    case ScreenId::Orders:
    case ScreenId::Reports:
      if (pf3) {
        ShowScreen(s, ScreenId::Menu);
        return;
      }
      if (enter) {
        HostMessage(s, "PRESS PF3 TO RETURN");
        sc.cursor = CommandPos(sc);
        return;
      }
      break;
    case ScreenId::Blank:
      if (enter) {
        ShowScreen(s, ScreenId::SignOn);
        return;
      }
      break;
  }
  // Any key not handled above, such as a PA key, another PF key or Enter where it does nothing,
  // leaves the screen and only replaces the message.
  HostMessage(s, "KEY NOT ACTIVE");
}

void StartHostThread() {
  // Reset so the host thread can be started again after StopHostThread.
  g_stopping = false;
  g_hostThread = std::thread(HostLoop);
}

void StopHostThread() {
  {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    g_stopping = true;
    // Pending jobs are dropped, so none is answered after the stop.
    g_jobs.clear();
  }
  g_queueChanged.notify_all();
  if (g_hostThread.joinable()) g_hostThread.join();
}

void SubmitAid(char letter, const AidKey& aid, int serial) {
  {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    g_jobs.push_back(Job{letter, aid, serial});
  }
  // notify_all also wakes AnswerJob's delay wait, which goes back to waiting because of its
  // predicate.
  g_queueChanged.notify_all();
}
