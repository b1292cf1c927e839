// Query System (function 20): the 36-byte record, built once per process by
// a static initialiser (shared/process_statics.cpp) before DllMain runs.
#pragma once

#include <cstdint>

#include "shared/application_list.h"

constexpr uint32_t kQuerySystemBytes = 36;
constexpr uint32_t kQuerySystemCodePageOffset = 30;

struct QuerySystemRecord {
  uint8_t Bytes[kQuerySystemBytes];
};
static_assert(sizeof(QuerySystemRecord) == 36);

// The record of this build: version '1', level "19", the build date as MMDDYY
// (the digits of the emulator's version string), "   UH0090 00000000", the
// code page slot zero.
QuerySystemRecord BuildQuerySystemRecord();

// This process's record (defined with the other process-wide statics).
const QuerySystemRecord& QuerySystemData();

// Copies the record to the caller's data with the ANSI code page at offset
// 30; 0, or 2 without a data buffer.
int QuerySystem(ApplicationBlock& block);
