#ifndef QV_TETRA_TET_SHELL_FORM_H
#define QV_TETRA_TET_SHELL_FORM_H

// The shell normal form of one row, shared by the shell walks, the ring
// builders and the topology updates that read shells of any vertex order.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra::shell {

// The old slots (0-based) of the row's even reordering (x, a, b, y), given
// the slots of a and b.
struct Form {
  int slot[4];
};

constexpr Form form_of_slots(int ia, int ib) {
  int p = -1, q = -1;
  for (int s = 0; s < 4; ++s)
    if (s != ia && s != ib) (p < 0 ? p : q) = s;
  Form f{{p, ia, ib, q}};
  int inversions = 0;
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) inversions += f.slot[i] > f.slot[j];
  if (inversions % 2) {
    f.slot[0] = q;
    f.slot[3] = p;
  }
  return f;
}

inline int slot_of(const kint *row, kint v) {
  for (int s = 0; s < 4; ++s)
    if (row[s] == v) return s;
  return -1;
}

// False when the row lacks a or b.
inline bool form_of(const kint *row, kint a, kint b, Form &f) {
  const int ia = slot_of(row, a), ib = slot_of(row, b);
  if (ia < 0 || ib < 0 || ia == ib) return false;
  f = form_of_slots(ia, ib);
  return true;
}

// Rewrites the row and its neighbour row in the form.
inline void apply(kint *row, kint *nrow, const Form &f) {
  const kint r[4] = {row[0], row[1], row[2], row[3]};
  const kint n[4] = {nrow[0], nrow[1], nrow[2], nrow[3]};
  for (int i = 0; i < 4; ++i) {
    row[i] = r[f.slot[i]];
    nrow[i] = n[f.slot[i]];
  }
}

// Entries 2..n of the list reversed in place.
inline void reverse_tail(kint *L, kint n) {
  for (kint j = 2; j <= (n + 1) / 2; ++j) {
    const kint t = L[j - 1];
    L[j - 1] = L[n + 1 - j];
    L[n + 1 - j] = t;
  }
}

}  // namespace qv::tetra::shell

#endif
