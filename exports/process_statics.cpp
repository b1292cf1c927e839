// The process-wide objects built by static initialisers before DllMain runs,
// in this order, and destroyed in reverse order after DllMain's process
// detach: the header mapping, the Query System record, the trace lock, the
// utility interface's client list and its event tables, then the exception
// handler of guarded calls.
// (Objects of one file are initialised in the order they are defined.)
#include "ehllapi/query_system.h"
#include "shared/guarded_call.h"
#include "shared/object_names.h"
#include "shared/shared_header.h"
#include "shared/trace.h"
#include "utlapi/utl_client.h"
#include "utlapi/utl_event_tables.h"

namespace {

SharedHeaderMapping g_headerMapping(kSharedHeaderName);

// Built from the build date; writes no trace (the trace lock comes next).
const QuerySystemRecord g_querySystemData = BuildQuerySystemRecord();

struct TraceLockOwner {
  TraceLockOwner() { CreateTraceLock(); }
  ~TraceLockOwner() { DeleteTraceLock(); }
} g_traceLockOwner;

// The utility interface's registered clients: the list and its lock stand
// before any call can come. Clients still registered at unload are not freed.
UTLClientList g_utlClients;

// The event tables of every session letter, built in letter order, all
// empty. Events still in a table at unload are not freed.
UTLEventTableSet g_utlEventTables[kUTLEventLetterCount];

// Last in, first out: removed before anything above goes, and before the
// library's code is unmapped.
struct GuardHandlerOwner {
  GuardHandlerOwner() { InstallGuardHandler(); }
  ~GuardHandlerOwner() { RemoveGuardHandler(); }
} g_guardHandlerOwner;

}  // namespace

SharedHeader* Header() { return g_headerMapping.Header(); }
bool HeaderMapped() { return g_headerMapping.Mapped(); }
uint32_t HeaderCreationError() { return g_headerMapping.CreationError(); }
const QuerySystemRecord& QuerySystemData() { return g_querySystemData; }
UTLClientList& UTLClients() { return g_utlClients; }
UTLEventTableSet& UTLEventTables(char letter) { return g_utlEventTables[letter - 'A']; }
