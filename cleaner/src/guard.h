#ifndef QV_CLEANER_GUARD_H
#define QV_CLEANER_GUARD_H

// No exception leaves an exported function: out of memory gives -5, any
// other failure -1.

#include <cstring>
#include <new>

#include "cleaner/kernel/base/cln_error.h"

template <class F>
int cln_guard(F f) {
  try {
    return f();
  } catch (const cln_error &e) {
    return std::strcmp(e.text, kClnNoMemory) == 0 ? -5 : -1;
  } catch (const std::bad_alloc &) {
    return -5;
  } catch (...) {
    return -1;
  }
}

#endif
