// STUB: replaced by the session-control server.
#include "emulator/vrdapi_server.h"

void ProcessVRDAPICall(VRDAPIBlock&) {}
void AlertWaitingVRDAPIBlocks() {}
void StopVRDAPIServerAtDetach(bool) {}
