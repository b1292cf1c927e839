// A session held by an application whose process ended without letting go:
// its presentation space or its window services would otherwise answer 11 to
// every other application for as long as the tables live.
#pragma once

#include "shared/application_list.h"

// The session names `holderName` as its holder. When that block's process
// has ended, the block is reclaimed and what it had asked of the emulator (a
// reservation, close and keystroke intercepts) is undone there by requests
// made on `block`, the caller's own; their answers pass through the caller's
// rc before the caller's function writes its own. True when the holder is
// gone and the caller may take the session; false while the holder lives.
bool ReclaimEndedHolder(ApplicationBlock& block, const char* holderName);
