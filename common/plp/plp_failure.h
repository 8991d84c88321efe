#ifndef QV_PLP_FAILURE_H
#define QV_PLP_FAILURE_H

// The first exception of a parallel loop or of the tasks, kept until the
// calling thread rethrows it. The exception_ptr lives in raw storage and is
// only touched in plp_failure.cpp, which is compiled optimised: the inline
// members of std::exception_ptr would otherwise be emitted, with default
// visibility, into every library that carries the runtime.

#include <cstddef>

struct plp_failure_slot {
  alignas(void *) unsigned char bytes[2 * sizeof(void *)];
  bool held = false;
};

// Keeps the exception being handled unless the slot holds one already.
void keep_current_exception(plp_failure_slot &slot);
// Moves the exception of `from` to the empty slot `to`.
void move_exception(plp_failure_slot &from, plp_failure_slot &to);
void drop_exception(plp_failure_slot &slot);
// Rethrows a held exception, emptying the slot; returns when it holds none.
void rethrow_held(plp_failure_slot &slot);

#endif
