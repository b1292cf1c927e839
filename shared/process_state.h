// What AttachProcess leaves for the rest of the library in this process: the
// three table views, the session mutex names and the registered message ids.
// The views are null in a process whose header mapping failed or that gave up
// waiting for the tables; every user checks before touching a table.
#pragma once

#include <windows.h>

#include <cstdint>

#include "shared/object_names.h"

class SessionList;
class ApplicationList;
class VRDAPIList;

constexpr int kSessionCount = 26;

SessionList* Sessions();
ApplicationList* Applications();
VRDAPIList* VRDAPIs();
bool TablesOpen();

// "SESS_MUTEX_%c" for index 0..25 (letter - 'A').
const char* SessionMutexName(int index);
// "QEL_APPL_BLOCK_%8.8X" of this process, formatted once by AttachProcess.
const char* CallMutexName();

uint32_t MsgVRDHLL();

// Set by the emulator side when this process registers a session; never cleared.
void MarkSessionsRegistered();
bool SessionsRegisteredHere();

// Letters 'A'..'Z' (and 'a'..'z' where lower case is accepted) checked by
// explicit range, never by the locale.
inline bool IsUpperSessionLetter(char letter) { return letter >= 'A' && letter <= 'Z'; }
inline char UpperSessionLetter(char letter) {
  return (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 'a' + 'A') : letter;
}
