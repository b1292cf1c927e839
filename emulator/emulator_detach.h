// What process detach does in an emulator process: end the sessions it
// registered and stop its session-control server thread.
#pragma once

void DetachEmulatorSide(bool processExiting);
