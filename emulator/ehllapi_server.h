// The emulator's half of the EHLLAPI request road: session registration,
// one server thread per registered session, the dispatch of each request.
#pragma once

#include <windows.h>

#include "shared/application_list.h"
#include "shared/session_list.h"

// Runs the serving operation of the block's function; its result goes into
// ReturnCode (10 when the function has none).
void ProcessEHLLAPICall(ApplicationBlock& block, const SessionBlock& session);

enum class ServerStop {
  kJoin,             // wait for the thread to end (an unregistration on a Java thread)
  kUnderLoaderLock,  // library unload: the thread cannot end while DllMain runs; wait until it has left our code
  kProcessExiting,   // the system has already ended the thread
};

// The block whose request the server thread of `letter` is serving now, null
// between requests: the reply natives that Java calls during the request
// write there, without finding the caller again.
ApplicationBlock* CallerInService(char letter);

// Ends the server thread of a session of this process and closes its handle.
void StopSessionServer(char letter, ServerStop how);

// True from load until the first cppGetVersion: file transfers then drop the
// option PROGRESS.
bool StripProgressOption();
