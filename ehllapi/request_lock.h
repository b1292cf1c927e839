// The process's request lock: guards the request fields of this process's
// application blocks (FunctionNumber, the caller pointers, Enhanced, and for a
// forwarded request DataLength, ReturnCode and DataBuffer) against the one
// call that runs without the call mutex, Stop Keystroke Intercept. Every
// call holds it around its dispatch; a forwarded request keeps it for its
// whole round trip. Order: inside the call mutex, outside the session mutex
// and the table mutexes.
#pragma once

#include <cstdint>

#include "shared/application_list.h"
#include "shared/guarded_call.h"
#include "shared/handle64.h"

// Holds the request lock for a scope (let go also when a fault ends a
// guarded call around it).
class RequestLockGuard {
 public:
  RequestLockGuard();
  ~RequestLockGuard();
  RequestLockGuard(const RequestLockGuard&) = delete;
  RequestLockGuard& operator=(const RequestLockGuard&) = delete;

 private:
  FaultRelease release_;
};

// Lets go of the request lock for one blocking wait of a long local call
// (Wait, Pause, Get Key), so that a Stop Keystroke Intercept of another
// thread can run meanwhile. Taking it back, it stores this call's own
// function number and caller pointers in the block again, since that call
// may have used the same block. Does nothing on a thread that does not hold
// the lock (a function called outside qelhllapi, as the in-process tests do).
class RequestLockPause {
 public:
  explicit RequestLockPause(ApplicationBlock& block);
  ~RequestLockPause();
  RequestLockPause(const RequestLockPause&) = delete;
  RequestLockPause& operator=(const RequestLockPause&) = delete;

 private:
  ApplicationBlock& block_;
  uint32_t functionNumber_;
  Handle64 callerData_;
  Handle64 callerLength_;
  Handle64 callerRc_;
  uint8_t enhanced_;
  int depth_;  // how often this thread held the lock; 0 when it did not
};
