// STUB: replaced by the dispatcher.
#include "ehllapi/dispatcher.h"

#include "ehllapi/caller_access.h"

int EHLLAPIParser(ApplicationBlock& block) { return AnswerCaller(block, 10); }
