// The emulator's session-control server: the VRDAPIEnabler natives, the one
// server thread that serves every application's session-control request, and
// the callers it leaves waiting when it ends.
#pragma once

#include "shared/vrdapi_list.h"

// Runs the step of the block's request code.
void ProcessVRDAPICall(VRDAPIBlock& block);

// Gives every caller still waiting for an answer the result 9 and wakes it.
void AlertWaitingVRDAPIBlocks();

// At process detach in the process that runs the server: stops the server
// thread (bounded: this runs under the loader lock), wakes the callers still
// waiting and clears the session-control state. With `processExiting` the
// system has already ended the thread.
void StopVRDAPIServerAtDetach(bool processExiting);
