// The end of a session for the applications that use it, and what the
// natives that tell applications of host events and typed keys share.
#pragma once

#include <windows.h>

#include <cstdint>

#include "emulator/jni_bridge.h"
#include "shared/handle64.h"
#include "shared/session_list.h"

// Posts the application's notification `what` with the id of `position` in
// its list, when `window` is a window.
void Notify(HWND window, int position, LPARAM what);
void Notify(Handle64 window, int position, LPARAM what);
// The session a native names, when this process has the tables and the
// letter is one; false otherwise (the native then does nothing).
bool SessionFor(jchar session, SessionBlock* out);

// Ends the session of `copy` (a copy taken by the caller) when the emulator
// process `pid` registered it: answers its waiting callers with 9, wakes and
// notifies the registered applications, clears their key state, removes the
// session, and marks the registry as serving no session when it was the last.
void AlertWaitingBlocks(uint32_t pid, const SessionBlock& copy);
