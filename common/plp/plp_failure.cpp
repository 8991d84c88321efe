/*
 * Stores one in-flight exception in a slot's raw bytes and later hands it back to a thread that
 * can throw it. Construction and destruction are done by hand, so `held` must change together with
 * them: it is true exactly while a live exception_ptr sits in the bytes.
 */
#include "common/plp/plp_failure.h"

#include <exception>
#include <new>
#include <utility>

namespace {

static_assert(sizeof(std::exception_ptr) <= sizeof(plp_failure_slot::bytes));
static_assert(alignof(std::exception_ptr) <= alignof(void *));

std::exception_ptr *held_exception(plp_failure_slot &slot) {
  return std::launder(reinterpret_cast<std::exception_ptr *>(slot.bytes));
}

}  // namespace

void keep_current_exception(plp_failure_slot &slot) {
  if (slot.held) return;
  new (slot.bytes) std::exception_ptr(std::current_exception());
  slot.held = true;
}

void move_exception(plp_failure_slot &from, plp_failure_slot &to) {
  if (!from.held || to.held) return;
  new (to.bytes) std::exception_ptr(std::move(*held_exception(from)));
  held_exception(from)->~exception_ptr();
  from.held = false;
  to.held = true;
}

void drop_exception(plp_failure_slot &slot) {
  if (!slot.held) return;
  held_exception(slot)->~exception_ptr();
  slot.held = false;
}

void rethrow_held(plp_failure_slot &slot) {
  if (!slot.held) return;
  // The pointer moves to a local and the slot is emptied first, because rethrow_exception never
  // returns and the slot must be reusable afterwards.
  std::exception_ptr failure(std::move(*held_exception(slot)));
  held_exception(slot)->~exception_ptr();
  slot.held = false;
  std::rethrow_exception(failure);
}
