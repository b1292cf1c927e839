// Sending and receiving files (Send File, Receive File) on the client's
// session with the caller's transfer command.
#pragma once

#include <windows.h>

#include "utlapi/utl_client.h"

extern "C" {
// Ordinal 539: Send File (function 90) with the command, at most `length`
// bytes and never past its NUL. 1 when the transfer ended with 3, 4 or
// 101; -234 for 27, -235 for 5, else the code of the request or of the
// client's connect; -2 for a null command; -1 for an unknown client.
int WINAPI UTLSendFile(UTLHandle client, char* command, WORD length);
// Ordinal 538: Receive File (function 91), answered as Send File but 0 for
// an unknown client or one without a session letter.
int WINAPI UTLReceiveFile(UTLHandle client, char* command, WORD length);
}
