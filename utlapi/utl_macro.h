// Running an emulator macro on a session, the client's own or another one.
#pragma once

#include <windows.h>

#include "utlapi/utl_client.h"

// The most characters of a macro name the request carries.
constexpr size_t kUTLMacroNameMax = 8;

extern "C" {
// Ordinal 600: runs the macro named by the first 8 characters of the name
// (function 110) on the session the text's first character names: the
// macro's code. On the client's own connected session it is run there;
// on any other the calling thread connects to that session for it (a
// failed connect answers the connect's code and runs nothing) and lets it
// go after, and the client's own session is connected again when it was
// connected. -2 for a null text or name.
int WINAPI UTLRunEmulatorMacro(UTLHandle client, char* session, char* macroName);
}
