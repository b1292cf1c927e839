// Atomic access to single fields of shared records that have no lock.
#pragma once

#include <cstdint>

inline uint32_t AtomicLoad(const volatile uint32_t* field) { return __atomic_load_n(field, __ATOMIC_SEQ_CST); }
inline uint8_t AtomicLoad(const volatile uint8_t* field) { return __atomic_load_n(field, __ATOMIC_SEQ_CST); }
inline void AtomicStore(volatile uint32_t* field, uint32_t value) { __atomic_exchange_n(field, value, __ATOMIC_SEQ_CST); }
inline void AtomicStore(volatile uint8_t* field, uint8_t value) { __atomic_exchange_n(field, value, __ATOMIC_SEQ_CST); }
// Return the value the field held before.
inline uint8_t AtomicExchange(volatile uint8_t* field, uint8_t value) {
  return __atomic_exchange_n(field, value, __ATOMIC_SEQ_CST);
}
inline char AtomicExchange(volatile char* field, char value) { return __atomic_exchange_n(field, value, __ATOMIC_SEQ_CST); }
// True when the field held `expected` and now holds `desired`.
inline bool AtomicCompareExchange(volatile uint8_t* field, uint8_t expected, uint8_t desired) {
  return __atomic_compare_exchange_n(field, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}
inline bool AtomicCompareExchange(volatile char* field, char expected, char desired) {
  return __atomic_compare_exchange_n(field, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}
inline char AtomicLoad(const volatile char* field) { return __atomic_load_n(field, __ATOMIC_SEQ_CST); }
inline void AtomicStore(volatile char* field, char value) { __atomic_exchange_n(field, value, __ATOMIC_SEQ_CST); }
// Returns the value the field held before the addition.
inline uint32_t AtomicFetchAdd(volatile uint32_t* field, int32_t delta) {
  return __atomic_fetch_add(field, static_cast<uint32_t>(delta), __ATOMIC_SEQ_CST);
}
