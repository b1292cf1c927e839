// TEMPORARY, until the key entries of the utility interface are in the
// library: their declarations, with the signatures the waits call.
// This file and utl_waits_pending_entries.cpp go once the real ones come.
#pragma once

#include <windows.h>

#include "utlapi/utl_client.h"

extern "C" {
int WINAPI UTLSendKey(UTLHandle client, char* keys);
int WINAPI UTLGetKeystroke(UTLHandle client, char* session, char* buffer, WORD length);
int WINAPI UTLStartKeystrokeIntercept(UTLHandle client, char* session, WORD filter);
int WINAPI UTLStopKeystrokeIntercept(UTLHandle client, char* session);
}
