// An application block for in-process tests: on the heap (it is too big for
// a test's stack) and all zero, as a fresh slot of the shared table.
#pragma once

#include <cstring>
#include <memory>

#include "shared/application_list.h"

inline std::unique_ptr<ApplicationBlock> ZeroedApplicationBlock() {
  std::unique_ptr<ApplicationBlock> block(new ApplicationBlock);
  std::memset(block.get(), 0, sizeof(ApplicationBlock));
  return block;
}
