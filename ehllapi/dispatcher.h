// The EHLLAPI dispatcher: answers a request in the calling process, checks it
// and hands it to the request road, or rejects it as unsupported.
#pragma once

#include "shared/application_list.h"

// Reads the function number and the caller's pointers from the block; returns
// the return code it left in the caller's rc.
int EHLLAPIParser(ApplicationBlock& block);
