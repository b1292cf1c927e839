// The dispatcher's rows whose handling lives with other functions: one entry
// per group. Each writes its own dispatch trace line, answers the request
// from the block (FunctionNumber and the caller's pointers, as the dispatcher
// received them) and returns the return code it left in the caller's rc.
#pragma once

#include "shared/application_list.h"

// 90 Send File, 91 Receive File.
int DispatchFileTransfer(ApplicationBlock& block);
// 101-106 window services.
int DispatchWindowServices(ApplicationBlock& block);
