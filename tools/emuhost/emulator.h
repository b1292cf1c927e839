// The emulator host's state: its sessions, the stand-in Java VM with the
// emulator's Java objects, the library, and the emulator's own steps that
// call the library's natives (registration, host events).
//
// Threads: the stdin thread runs the commands, the host thread answers AID
// keys, the UI thread owns the frame windows, and the library's server
// threads (one per session, one for session control) run the Java methods.
// Everything in Session except `letter`, `bridge` and `extra` is guarded by
// Emulator::mu. Neither a native nor a message to the UI thread is ever sent
// while mu is held (the UI thread takes mu itself).
#pragma once

#include <jni.h>
#include <windows.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tools/emuhost/library.h"
#include "tools/emuhost/options.h"
#include "tools/emuhost/screen.h"
#include "tools/jvm_standin/jvm_standin.h"

enum class ScreenId { SignOn, Menu, Accounts, Orders, Reports, Blank };
enum class OperatorError { None, Protected, Numeric };

struct Session {
  char letter = 0;
  jobject bridge = nullptr;  // the session's HLLBridge object
  jobject extra = nullptr;   // the object handed to cppRegisterEHLLAPI with it
  Screen screen;
  ScreenId screenId = ScreenId::SignOn;
  std::string userId;
  bool hostBusy = false;     // the host is answering an AID key
  bool testInhibit = false;  // staged with "inhibit L 1"
  OperatorError opError = OperatorError::None;
  bool connected = true;    // the host link
  bool running = false;     // started: known to session control, frame open
  bool registered = false;  // registered for EHLLAPI by this host
  HWND frame = nullptr;
  std::string profile;
  std::string macro;     // name of the last macro started
  std::string transfer;  // the six arguments of the last file transfer
  int aidQueued = 0;     // serial of the last AID key handed to the host
  int aidReported = 0;   // serial of the last AID key whose inhibit went out
  // What Query Session Status reports, staged with "status": the session
  // type, and rows and columns (-1: the screen's own).
  char statusType = 'D';
  int statusRows = -1;
  int statusCols = -1;

  bool Inhibited() const { return hostBusy || testInhibit; }
};

struct Emulator {
  EmuOptions options;
  BridgeLibrary lib;
  jvm_standin::StandinVM vm;
  std::mutex mu;
  std::condition_variable changed;  // a session's state changed
  std::map<char, std::unique_ptr<Session>> sessions;
  jobject enabler = nullptr;  // the VRDAPIEnabler object
  jobject context = nullptr;  // the object handed to cppRegisterVRDAPI
  bool vrdapiRegistered = false;
  bool stopping = false;              // quit has begun: staged delays end early
  std::map<std::string, int> delays;  // staged: Java method -> ms
  std::set<std::string> throws;       // staged: Java methods that throw
  std::map<std::string, int> answers; // staged: Java method -> the code it answers
  std::map<std::string, int> answerValues;  // and the value beside it (bits 16 and up)
  // staged: the session list querySessionList answers instead of the
  // sessions' own, entry by entry (letters may repeat)
  bool sessionListStaged = false;
  std::vector<std::pair<char, uint32_t>> stagedSessionList;
};

// Lives until the process ends: library threads may still use the VM while
// the process exits.
Emulator& Emu();

// Under mu. Null when the letter has no session.
Session* FindSession(char letter);

// The caller's thread kind for the natives below: on a Java thread of the
// host (stdin, host, UI) local references are released after the native, as
// the VM does when a native returns; inside a Java method (a library server
// thread) they are left to the library's detach.
enum class Caller { JavaThread, InsideJavaMethod };

// A new frame window for the session, titled after its profile by --title;
// null when it cannot be made.
HWND OpenFrame(char letter, const std::string& profile);
// Creates the session (screen, Java object, profile) when it has none yet,
// opens its frame window, marks it running and registers it. True when the
// library holds the session afterwards.
bool StartSession(JNIEnv* env, Caller caller, char letter, const std::string& profile);
// Unregisters the session and closes its frame; false when it was not running.
bool StopSession(JNIEnv* env, Caller caller, char letter);
// cppRegisterEHLLAPI / cppUnregisterEHLLAPI for a session that exists.
bool RegisterSession(JNIEnv* env, Caller caller, char letter);
void UnregisterSession(JNIEnv* env, Caller caller, char letter);
// True when the library reports the letter in use.
bool LetterInUse(JNIEnv* env, Caller caller, char letter);

bool RegisterVRDAPI(JNIEnv* env);
void UnregisterVRDAPI(JNIEnv* env);

// Host events, each only when the library exports the native.
void NotifyOIA(JNIEnv* env, Caller caller, char letter, bool inhibited);
void NotifyPS(JNIEnv* env, Caller caller, char letter);
void NotifyInterruptWait(JNIEnv* env, Caller caller, char letter);
void NotifyClosing(JNIEnv* env, Caller caller, char letter);
// -1 when cppSendKeyNotifications is not exported, else 0 or 1.
int NotifyKey(JNIEnv* env, Caller caller, char letter, const std::string& key);
// The same with the key's UTF-16 characters; a null key passes a null String.
int NotifyKeyChars(JNIEnv* env, Caller caller, char letter, const std::u16string* key);
