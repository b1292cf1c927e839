/*
 * Maps the named shared header and falls back to a zeroed copy inside this process when the
 * mapping cannot be made or viewed.
 */
#include "shared/shared_header.h"

#include "shared/os_layer.h"

SharedMemory::SharedMemory(const char* name, uint32_t size) {
  mapping_ = CreateHLLMapping(size, name);
  if (mapping_ == nullptr) {
    // Recorded only when creation fails; a failed view leaves it 0.
    creationError_ = GetLastError();
    return;
  }
  view_ = MapHLLMapping(&mapping_, name);
}

SharedMemory::~SharedMemory() {
  if (view_ != nullptr || mapping_ != nullptr) UnmapHLLMapping(&view_, &mapping_);
}

SharedHeaderMapping::SharedHeaderMapping(const char* name)
    : memory_(name, sizeof(SharedHeader)) {
  header_ = memory_.View() != nullptr ? static_cast<SharedHeader*>(memory_.View()) : &localCopy_;
}
