// The end of a session for the applications that use it.
#pragma once

#include <cstdint>

#include "shared/session_list.h"

// Ends the session of `copy` (a copy taken by the caller) when the emulator
// process `pid` registered it: answers its waiting callers with 9, wakes and
// notifies the registered applications, clears their key state, removes the
// session, and marks the registry as serving no session when it was the last.
void AlertWaitingBlocks(uint32_t pid, const SessionBlock& copy);
