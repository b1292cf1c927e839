// Binding a client to a session and letting it go: the two exports every
// other client operation needs first and last.
#pragma once

#include <windows.h>

#include "utlapi/utl_client.h"

extern "C" {
// Ordinal 503: disconnects the session the client had (when it had one),
// binds it to the first 10 characters of the text, upper-cased, and connects
// its presentation space on the calling thread: the connect's answer (1;
// -200 for no such session; -1 for an empty text); -1 for an unknown
// client; -2 for a null text, nothing changed.
int WINAPI UTLConnectSession(UTLHandle client, char* session);
// Ordinal 504: when the client's presentation space was connected, connects
// it on the calling thread and disconnects it (1, or the failing request's
// code); -1 when it was not connected, for an unknown client and for one
// without a session letter. The client is left without a session in every
// case but the unknown ones.
int WINAPI UTLDisconnectSession(UTLHandle client);
}
