#ifndef QV_DCAD_INTERNAL_H
#define QV_DCAD_INTERNAL_H

// Records of the discrete CAD.

#include "common/containers/qv_containers.h"
#include "quorvane/dcad.h"

namespace qv::dcad {

// Entity address -> discretisation, through the slot of the key set.
struct Table {
  pointer_key_set *keys;
  int value_capacity;  // values holds value_capacity + 1 pointers; slot 0 unused
  void **values;
};

}  // namespace qv::dcad

struct quorvane_dcad_t_ {
  quorvane_context_t *context;
  quorvane_cad_t *model;
  qv::dcad::Table edges;
  qv::dcad::Table wires;
};

struct quorvane_dcad_edge_discretization_t_ {
  int count;
  double *t;
  double *uv;
  double *xyz;
  int *tags;
  int properties;
};

struct quorvane_dcad_wire_discretization_t_ {
  int count;
  double *t;
  double *xyz;
  int *tags;
  int properties;
};

#endif
