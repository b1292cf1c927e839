// What the interface reports about itself, the emulator and a client's
// last error. No operation of the interface records an error in a client,
// so the error calls never find one.
#pragma once

#include <windows.h>

#include "utlapi/utl_client.h"

// The interface's version text, written with its NUL.
constexpr char kUTLAPIVersion[] = "6.02";
// The emulator's version as written: digit, '.', two digits of level, no NUL.
constexpr WORD kUTLEmulatorVersionBytes = 4;
// The smallest buffer UTLGetError accepts.
constexpr WORD kUTLErrorBufferMin = 121;

extern "C" {
// Ordinal 598: Query System (function 20); on success the emulator's
// version in the first 4 bytes of the buffer (no NUL) and 4; else its code.
// -2 for a null buffer or a length below 4, nothing sent.
int WINAPI UTLGetEmulatorVersion(UTLHandle client, char* buffer, WORD length);
// Ordinal 546: "6.02" and its NUL, 1; -2 for a null buffer or a length
// below 5, the buffer left as it was.
int WINAPI UTLGetUTLAPIVersion(char* buffer, WORD length);
// Ordinal 542: -2 for a null buffer, a length below 121 or the handle 0;
// 0 for an unknown client; -104 for a client without a session name; else
// 0, the buffer untouched.
int WINAPI UTLGetError(UTLHandle client, char* buffer, WORD length);
// Ordinal 541: 1; -104 for an unknown client. No box is shown.
int WINAPI UTLShowLastError(UTLHandle client);
}
