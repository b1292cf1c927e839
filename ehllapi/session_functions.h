// The EHLLAPI functions the dispatcher answers in the caller's process that
// manage the caller's connection: Connect, Disconnect, Wait, Query Sessions,
// Reserve, Release, Pause and Reset System, and the session tests the
// dispatcher makes before it forwards a request.
#pragma once

#include "shared/application_list.h"

// Index 0..25 of a session registered and established in the session table.
bool SessionEstablished(int index);

// The session a request chooses: the letter at data[0] unless data is null
// or data[0] is a blank or NUL, else the connected session; -1 when there is
// none. Not tested for being established. tag ("SHN", "QHU", "QSS") names
// the trace lines; null writes none.
int ChosenSessionIndex(const ApplicationBlock& block, const char* tag);

// The session tests. Each returns the target's index 0..25, or -1 when the
// test fails (the answer is then 1).
// connected: the block's connection, whose session must be established.
int ConnectedSession(const ApplicationBlock& block);
// named: the letter at the caller's data, an established session.
int NamedSession(const ApplicationBlock& block);
// named or connected: the letter at the caller's data unless it is missing,
// blank or NUL, else the connection; established either way.
int NamedOrConnectedSession(const ApplicationBlock& block);

// Each returns the return code it left in the caller's rc.
int ConnectPresentationSpace(ApplicationBlock& block);     // 1
int DisconnectPresentationSpace(ApplicationBlock& block);  // 2
int WaitForHost(ApplicationBlock& block);                  // 4
int QuerySessions(ApplicationBlock& block);                // 10
int ReservePresentationSpace(ApplicationBlock& block);     // 11
int ReleasePresentationSpace(ApplicationBlock& block);     // 12
int PauseForHost(ApplicationBlock& block);                 // 18
// Frees the block: nothing of it may be used after this returns.
int ResetSystem(ApplicationBlock& block);                  // 21

// Runs another function on the same block through the dispatcher, then puts
// the outer function's number back. The nested request answers through the
// caller's rc (and, unless the caller's pointers were replaced, its length).
int RunNested(ApplicationBlock& block, int function);
