// TEMPORARY: stands in for the storage pool until it is merged in; removed then.
#include "ehllapi/storage_manager.h"

void StorageManager(WORD*, DWORD*, WORD*, WORD*) {}
void StorageShutdown() {}
