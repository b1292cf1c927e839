// Host-update notification and polling (Start Host Notification, Query Host
// Update, Stop Host Notification), and pausing.
//
// Session choice of the three notification calls: a text whose first
// character is a blank, a NUL or '*' means the client's own session (the
// client is looked up and connected first: -65535 when it is unknown or has
// no session letter, nothing sent); any other first character is the session
// letter itself, used as given, for no client.
#pragma once

#include <windows.h>

#include "utlapi/utl_client.h"

extern "C" {
// Ordinal 557: Start Host Notification (function 23) with the option's
// first character (P presentation space, O operator information area, B
// both): its code; -2 for a null text.
int WINAPI UTLStartHostNotify(UTLHandle client, char* session, char* option);
// Ordinal 558: Stop Host Notification (function 25): its code; -2 for a null text.
int WINAPI UTLStopHostNotify(UTLHandle client, char* session);
// Ordinal 559: Query Host Update (function 24): 1 no update, -21 the
// operator information area, -22 the presentation space, -23 both, -8 no
// notification started; -2 for a null text.
int WINAPI UTLQueryHostUpdate(UTLHandle client, char* session);
// Ordinal 533: Pause (function 18) for `time` half-seconds on the client's
// session: its code; 1 at once for 0 (which the bridge would take for its
// long default); -1 for an unknown client or one without a session letter.
int WINAPI UTLPause(UTLHandle client, WORD time);
}
