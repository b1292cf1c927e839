// The process-wide objects built by static initialisers before DllMain runs,
// in this order, and destroyed in reverse order after DllMain's process
// detach: the header mapping, the Query System record, then the trace lock.
// (Objects of one file are initialised in the order they are defined.)
#include "ehllapi/query_system.h"
#include "shared/object_names.h"
#include "shared/shared_header.h"
#include "shared/trace.h"

namespace {

SharedHeaderMapping g_headerMapping(kSharedHeaderName);

// Built from the build date; writes no trace (the trace lock comes next).
const QuerySystemRecord g_querySystemData = BuildQuerySystemRecord();

struct TraceLockOwner {
  TraceLockOwner() { CreateTraceLock(); }
  ~TraceLockOwner() { DeleteTraceLock(); }
} g_traceLockOwner;

}  // namespace

SharedHeader* Header() { return g_headerMapping.Header(); }
bool HeaderMapped() { return g_headerMapping.Mapped(); }
uint32_t HeaderCreationError() { return g_headerMapping.CreationError(); }
const QuerySystemRecord& QuerySystemData() { return g_querySystemData; }
