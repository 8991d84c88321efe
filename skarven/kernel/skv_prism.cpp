// The prism of a front face in the orthogonal variant: the face (F0, F1,
// F2), the vertices its three candidates took (W0 over F0, W1 over F1, W2
// over F2), and the three tetrahedra in staircase form between them. For
// an order (k1, k2, k3) of the slots: T1 = (Fk1, Fk2, Fk3, Wk1),
// T2 = (Wk1, Fk2, Fk3, Wk2), T3 = (Wk1, Wk2, Fk3, Wk3).

#include <utility>

#include "skarven/kernel/skv_constraints.h"
#include "skarven/kernel/skv_frontal.h"
#include "skarven/kernel/skv_recovery.h"

namespace {

// The first slot not in `taken` (a bit mask) whose candidate took v; -1.
int slot_of(const skv_prism_face *record, int v, int taken) {
  if (v == 0) return -1;
  for (int k = 0; k < 3; ++k)
    if (!(taken & (1 << k)) && record->candidate[k].vertex == v) return k;
  return -1;
}

// The position of v in tetrahedron t, -1 when it is not a corner.
int corner_of(const skv_kernel *kernel, int t, int v) {
  const int *tv = skv_tetra_of(kernel, t);
  for (int k = 0; k < 4; ++k)
    if (skv_abs(tv[k]) == v) return k;
  return -1;
}

// The neighbour of t across its face opposite v and that neighbour's
// vertex off the shared face; both 0 when there is none.
void across(const skv_kernel *kernel, int t, int v, int *next, int *apex) {
  *next = *apex = 0;
  const int j = corner_of(kernel, t, v);
  if (j < 0) return;
  const int n = skv_neighbours_of(kernel, t)[j];
  if (n <= 0) return;
  const int *nb = skv_neighbours_of(kernel, n);
  for (int k = 0; k < 4; ++k)
    if (nb[k] == t) {
      *next = n;
      *apex = skv_abs(skv_tetra_of(kernel, n)[k]);
      return;
    }
}

}  // namespace

int skv_match_prism_tetrahedra(skv_kernel *kernel, const skv_prism_face *record, int tetrahedra[3], int apexes[3],
                               int *complete) {
  for (int k = 0; k < 3; ++k) tetrahedra[k] = apexes[k] = 0;
  *complete = 0;
  const skv_prism_candidate *w = record->candidate;
  if (w[0].vertex == 0 && w[1].vertex == 0 && w[2].vertex == 0) return SKV_OK;
  int t1 = 0, apex = 0;
  const int status = skv_prism_face_inner_tetra(kernel, record, &t1, &apex);
  if (status != SKV_OK || t1 == 0) return status;
  const int a = slot_of(record, apex, 0);
  if (a < 0) return SKV_OK;
  tetrahedra[0] = t1;
  apexes[0] = apex;
  if (w[(a + 1) % 3].vertex == 0 && w[(a + 2) % 3].vertex == 0) return SKV_OK;
  int t2 = 0;
  across(kernel, t1, record->vertex[a], &t2, &apex);
  const int b = slot_of(record, apex, 1 << a);
  if (t2 == 0 || b < 0) return SKV_OK;
  tetrahedra[1] = t2;
  apexes[1] = apex;
  const int c = 3 - a - b;
  int t3 = 0;
  across(kernel, t2, record->vertex[b], &t3, &apex);
  if (t3 == 0 || w[c].vertex == 0) return SKV_OK;
  // Every corner of T3 on the shared face (Wa, Wb, Fc) or the top vertex Wc.
  bool has_top = false;
  for (int k = 0; k < 4; ++k) {
    const int v = skv_abs(skv_tetra_of(kernel, t3)[k]);
    if (v == w[c].vertex) has_top = true;
    else if (v != w[a].vertex && v != w[b].vertex && v != record->vertex[c]) return SKV_OK;
  }
  if (!has_top) return SKV_OK;
  tetrahedra[2] = t3;
  apexes[2] = w[c].vertex;
  *complete = 1;
  return SKV_OK;
}

int skv_enforce_prism_tetrahedra(skv_kernel *kernel, const skv_prism_face *record, int tetrahedra[3], int apexes[3],
                                 int region, int depth) {
  if (!kernel->constrained_faces || !kernel->constrained_edges) return SKV_ERROR;
  // The staircase order: the top vertices the last match found, each over
  // its base vertex, then the candidates of the remaining slots.
  int top[3], base[3], used = 0;
  for (int i = 0; i < 3; ++i) {
    int k = apexes[i] != 0 ? slot_of(record, apexes[i], used) : -1;
    if (k >= 0) {
      top[i] = apexes[i];
    } else {
      k = i;
      while (used & (1 << k)) k = (k + 1) % 3;
      top[i] = record->candidate[i].vertex;
    }
    base[i] = record->vertex[k];
    used |= 1 << k;
  }
  if (depth <= 0) return SKV_OK;
  int complete = 0;
  auto satisfied = [&] {
    for (int i = 0; i < depth; ++i)
      if (tetrahedra[i] == 0) return false;
    return depth < 3 || complete != 0;
  };
  // One attempt: the apex faces and edges of (a, b, c; d) as constraints,
  // restored by swaps (whatever that achieves), then a new match.
  auto attempt = [&](int a, int b, int c, int d) {
    // Merged candidates can make a corner repeat: such a tetrahedron has no
    // faces to constrain, and its shells would never close.
    if (a == b || a == c || a == d || b == c || b == d || c == d || d == 0)
      return skv_match_prism_tetrahedra(kernel, record, tetrahedra, apexes, &complete);
    int status = skv_constrain_apex_faces_edges(kernel, a, b, c, d);
    if (status != SKV_OK) return status;
    int missing = 0;
    skv_restore_constrained_entities(kernel, region, &missing);
    return skv_match_prism_tetrahedra(kernel, record, tetrahedra, apexes, &complete);
  };
  skv_reset_constraint_tables(kernel);
  int status = attempt(base[0], base[1], base[2], top[0]);
  if (status != SKV_OK || depth == 1) return status;
  if (apexes[0] == top[0] && apexes[1] == top[2]) {
    std::swap(top[1], top[2]);
    std::swap(base[1], base[2]);
  }
  if (!satisfied()) {
    status = attempt(top[0], base[1], base[2], top[1]);
    if (status == SKV_OK && depth == 3 && tetrahedra[0] && tetrahedra[1] && !complete)
      status = attempt(top[0], top[1], base[2], top[2]);
    if (status != SKV_OK || satisfied()) return status;
  }
  // The staircases by their first apex, each continuation after T1 has
  // been set up again on emptied tables; the one just tried comes last.
  for (int f = 0; f < 3; ++f) {
    const int s = (f + 1) % 3, r = (f + 2) % 3;
    const int order[2][2] = {{f == 0 ? r : s, f == 0 ? s : r}, {f == 0 ? s : r, f == 0 ? r : s}};
    for (const auto &o : order) {
      skv_reset_constraint_tables(kernel);
      status = attempt(base[0], base[1], base[2], top[f]);
      if (status != SKV_OK) return status;
      if (tetrahedra[0] == 0) break;  // T1 does not hold with this apex
      if (depth >= 2) {
        const int u = o[0], v = o[1];
        status = attempt(top[f], base[u], base[v], top[u]);
        if (status == SKV_OK && depth == 3 && tetrahedra[1] != 0 && !complete)
          status = attempt(top[f], top[u], base[v], top[v]);
        if (status != SKV_OK) return status;
      }
      if (satisfied()) return SKV_OK;
    }
  }
  return SKV_OK;
}

void skv_inherit_prism_layer(skv_kernel *kernel, const skv_prism_face *record) {
  if (!kernel->layer_frame || !kernel->layer_step || !kernel->layer_limit || kernel->metric_size != 6) return;
  for (int k = 0; k < 3; ++k) {
    const int w = record->candidate[k].vertex, f = record->vertex[k];
    // A candidate merged into the face would pass a vertex its own layer
    // again, one step further each iteration; an input vertex is the base
    // of its own prisms and keeps the layer of its own faces.
    if (w <= kernel->nv_fix || w == record->vertex[0] || w == record->vertex[1] || w == record->vertex[2]) continue;
    for (int a = 0; a < 9; ++a) kernel->layer_frame[9L * w + a] = kernel->layer_frame[9L * f + a];
    const float step = kernel->layer_step[f], limit = kernel->layer_limit[f];
    kernel->layer_limit[w] = limit;
    kernel->layer_step[w] = limit > step ? step * kernel->boundary_layer_progression : step;
    skv_set_vertex_metric(kernel, w, record->candidate[k].size);
  }
}

int skv_age_prism_front(skv_kernel *kernel, skv_prism_face *records, int *count, int layered,
                        int (*finish)(void *user, skv_prism_face *record, const int tetrahedra[3]), void *user,
                        long *propagated, long *stuck, long *refused) {
  constexpr unsigned char kRejected = 4;
  *propagated = *stuck = *refused = 0;
  int kept = 0, status = SKV_OK;
  for (int i = 0; i < *count && status == SKV_OK; ++i) {
    skv_prism_face &r = records[i];
    if ((r.candidate[0].flags | r.candidate[1].flags | r.candidate[2].flags) & kRejected) {
      ++*refused;
      continue;
    }
    if (r.state & 1) {
      ++*propagated;
      continue;
    }
    // The prism's top carries its base's layer on into the next records.
    if (layered) skv_inherit_prism_layer(kernel, &r);
    int tets[3], apexes[3], complete = 0;
    status = skv_match_prism_tetrahedra(kernel, &r, tets, apexes, &complete);
    if (status != SKV_OK) break;
    if (complete) {
      ++*propagated;
      status = finish(user, &r, tets);
      continue;
    }
    ++*stuck;
    ++r.age;
    records[kept++] = r;
  }
  if (status == SKV_OK) *count = kept;
  return status;
}
