// Sending keys to a client's session, and intercepting the keystrokes the
// emulator's operator types (Start Keystroke Intercept, Get Key, Stop).
// The two intercept calls work on the session their text names, for no
// client: other operations (the waits on keys) call them on the side.
#pragma once

#include <windows.h>

#include "utlapi/utl_client.h"

// The bytes of the key the Get Key answer carries from byte 2 of its record.
constexpr WORD kUTLKeystrokeBytes = 6;

extern "C" {
// Ordinal 505: Send Key (function 3) with the key text on the client's
// session: its code; -2 for a null text or one longer than 65535 bytes;
// -1 for an unknown client or one without a session letter.
int WINAPI UTLSendKey(UTLHandle client, char* keys);
// Ordinal 560: Get Key (function 51) for the session the text's first
// character names; it waits as the client's wait setting says. 1 with
// min(length, 6) key bytes copied (no NUL); else Get Key's code (-25 no key
// in time, -8 no intercept); -2 for a null text or buffer or length 0;
// -1 for an unknown client or one without a session letter.
int WINAPI UTLGetKeystroke(UTLHandle client, char* session, char* buffer, WORD length);
// Ordinal 561: Start Keystroke Intercept (function 50) on the session the
// text's first character names: every keystroke for a nonzero filter, the
// attention keys for 0. 0 on success, else its code; -2 for a null text.
int WINAPI UTLStartKeystrokeIntercept(UTLHandle client, char* session, WORD filter);
// Ordinal 562: Stop Keystroke Intercept (function 53) with the session text:
// its code; -2 for a null text or one longer than 65535 bytes.
int WINAPI UTLStopKeystrokeIntercept(UTLHandle client, char* session);
}
