#include "tetra/src/stage_bodies.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdio>
#include <new>
#include <vector>

#include "tetra/kernel/messages/error_codes.h"
#include "common/support/volume_input.h"
#include "tetra/kernel/messages/interface_words.h"
#include "tetra/kernel/messages/kernel_stop.h"
#include "tetra/src/kernel_table.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/messages/prierr.h"
#include "quorvane/mesh.h"
#include "common/support/page_release.h"
#include "common/support/qv_memory.h"
#include "tetra/src/region_optimisation.h"
#include "tetra/src/run_parameters.h"
#include "tetra/src/scratch.h"
#include "tetra/src/session_arrays.h"
#include "tetra/src/session_trace.h"
#include "tetra/kernel/stages/tet_input_checks.h"
#include "tetra/src/tetra_relay.h"
#include "tetra/src/threaded_optimiser.h"
#include "quorvane/status.h"
#include "tetra/kernel/mesh/tet_components.h"
#include "tetra/kernel/mesh/tet_consistency.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "common/predicates/robust_predicates.h"
#include "tetra/p2/p2_elements.h"

namespace {

using Session = quorvane_tetra_session_t;
using kint = std::int64_t;


const tet_kernel_table &kernels(const Session *s) { return tet_kernels(s); }

// A kernel call; a kernel stop leaves LERROR set for the status take.
template <class Body>
void call(Body &&body) {
  tet_run_kernel(std::forward<Body>(body));
}

// The status rule of the upkeep: any problem gives error_status.
int error_unless_clean(Session *s) { return tet_take_core_status(s->num_sd) != 0 ? s->error_status : 0; }

// An error gives error_status, a lack of memory -5.
int error_or_memory(Session *s) {
  const kint r = tet_take_core_status(s->num_sd);
  if (r < 0) return s->error_status;
  if (r > 0) return QUORVANE_STATUS_NOMEM;
  return 0;
}

// A flagged problem returns error_status when that is not 0.
bool problem_to_return(Session *s, int &g) {
  if (tet_take_core_status(s->num_sd) != 0 && s->error_status != 0) {
    g = s->error_status;
    return true;
  }
  return false;
}

kint free_vertices(const Session *s) { return s->nv - s->nv_fix; }
// Enough free vertices for the threaded passes.
bool threaded_size(const Session *s) { return free_vertices(s) > tet_get_thread_limits().vertices; }
kint worker_count(const Session *s) {
  return s->parameters->max_number_of_threads > 0 ? s->parameters->max_number_of_threads : 4;
}

void clear_vertex_tetra(Session *s) {
  if (s->vertex_tetra) std::fill(s->vertex_tetra, s->vertex_tetra + std::min(s->nv, s->nv_max), 0);
}

void debug_counts(Session *s, const char *prefix) {
  tet_trace(s, "%s Nombre de points fixe %ld de points %ld cube %ld\n", prefix, static_cast<long>(s->nv_fix),
            static_cast<long>(s->nv), static_cast<long>(s->voffset));
}

void debug_histogram(Session *s) {
  const kint k = s->num_sd;
  call([&] { kernels(s).tet_quality_histogram_all(k, s->tetras, s->nt, s->coords, s->ratio); });
  tet_take_core_status(k);
  tet_trace(s, "\n");
}

}  // namespace

int tet_reset_core_status(std::int64_t k) {
  const kint r = tet_take_core_status(k);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int tet_memory_failure(Session *s, std::int64_t code) {
  const kint k = s->num_sd;
  seterr(k, code);
  tet_reset_core_status(k);
  s->parameters->memory_status = 3;
  return QUORVANE_STATUS_NOMEM;
}

// ---- Array upkeep ----------------------------------------------------------

int tet_rebuild_vertex_tetra(Session *s) {
  const kint k = s->num_sd;
  clear_vertex_tetra(s);
  call([&] { kernels(s).tet_build_vertex_to_tetra(k, s->tetras, s->nt, s->vertex_tetra, s->nv_max); });
  return error_unless_clean(s);
}

int tet_drop_flagged_tetras(Session *s) {
  const kint k = s->num_sd;
  call([&] { kernels(s).tet_clear_flagged_tetra(k, s->tetras, s->neighbours, s->nt); });
  return error_unless_clean(s);
}

int tet_compact_tetras(Session *s) {
  const kint k = s->num_sd;
  call([&] { kernels(s).tet_compact_tetra_neighbours(k, s->tetras, s->neighbours, s->nt); });
  return error_unless_clean(s);
}

int tet_rebuild_neighbours(Session *s) {
  const kint k = s->num_sd;
  Scratch a{3 * s->nv, 4 * s->nt_max + 4};
  if (!a.ok()) return tet_memory_failure(s, 1005);
  call([&] {
    kernels(s).tet_build_element_neighbours(k, s->nt, s->nv, s->tetras, a[0], a[1], s->neighbours);
  });
  a.release();
  return error_or_memory(s);
}

int tet_rebuild_neighbours_of(const std::int64_t &k, std::int64_t &nt, std::int64_t &nv, std::int64_t *tetras,
                              std::int64_t *neighbours) {
  Scratch a{3 * nv, 4 * nt + 4};
  if (!a.ok()) {
    seterr(k, 1005);
    tet_reset_core_status(k);
    return QUORVANE_STATUS_NOMEM;
  }
  call([&] {
    tet_kernels_of_slot(k).tet_build_element_neighbours(k, nt, nv, tetras, a[0], a[1], neighbours);
  });
  const int r = tet_reset_core_status(k);
  return r < 0 ? -1 : (r > 0 ? -5 : 0);
}

namespace {

// The vertex order the neighbour rebuild gives a row (geom::sort4's order,
// the middle two exchanged when it is odd), as positions in the row. False
// when the row repeats a vertex or names one outside 1..nv.
bool rebuild_order(const kint *row, kint nv, int at[4]) {
  const qv::tetra::geom::Sorted4 s = qv::tetra::geom::sort4(row[0], row[1], row[2], row[3]);
  if (s.s[0] < 1 || s.s[3] > nv || s.s[0] == s.s[1] || s.s[1] == s.s[2] || s.s[2] == s.s[3]) return false;
  int pos[4];
  for (int i = 0; i < 4; ++i) pos[i] = row[0] == s.s[i] ? 0 : row[1] == s.s[i] ? 1 : row[2] == s.s[i] ? 2 : 3;
  at[0] = pos[0];
  at[1] = s.odd ? pos[2] : pos[1];
  at[2] = s.odd ? pos[1] : pos[2];
  at[3] = pos[3];
  return true;
}

// Face j of a row in the rebuild's order (smallest vertex first, largest
// last): its smallest and largest vertex and the sum of its three, which
// tell the face.
struct FaceKey {
  kint lo, hi, sum;
  bool operator==(const FaceKey &) const = default;
};
FaceKey face_key(const kint *r, int j) {
  const kint sum = r[0] + r[1] + r[2] + r[3] - r[j];
  switch (j) {
    case 0:
      return {std::min(r[1], r[2]), r[3], sum};
    case 3:
      return {r[0], std::max(r[1], r[2]), sum};
    default:
      return {r[0], r[3], sum};
  }
}

// Whether every link is returned across the same face: element n, named
// across face j of e, names e across a face with the same vertices, and no
// element names a neighbour twice. Rows in the rebuild's order. Each pair
// is read from its lower element (the neighbour's rows fetched ahead: they
// lie anywhere); the links downwards must then be as many as upwards.
bool links_returned(const kint *elem, const kint *neig, kint nt) {
  constexpr kint kAhead = 16;
  kint up = 0, down = 0;
  for (kint e = 1; e <= nt; ++e) {
    if (e + kAhead <= nt)
      for (int j = 0; j < 4; ++j) {
        const kint n = neig[4 * (e + kAhead - 1) + j];
        if (n > e + kAhead && n <= nt) {
          // Both ends: a row may straddle two cache lines.
          __builtin_prefetch(neig + 4 * (n - 1));
          __builtin_prefetch(neig + 4 * n - 1);
          __builtin_prefetch(elem + 4 * (n - 1));
          __builtin_prefetch(elem + 4 * n - 1);
        }
      }
    const kint *l = neig + 4 * (e - 1);
    if ((l[0] != 0 && (l[0] == l[1] || l[0] == l[2] || l[0] == l[3])) ||
        (l[1] != 0 && (l[1] == l[2] || l[1] == l[3])) || (l[2] != 0 && l[2] == l[3]))
      return false;
    for (int j = 0; j < 4; ++j) {
      const kint n = l[j];
      if (n == 0) continue;
      if (n < 0 || n > nt || n == e) return false;
      if (n < e) {
        ++down;
        continue;
      }
      ++up;
      const kint *m = neig + 4 * (n - 1);
      const int q = m[0] == e ? 0 : m[1] == e ? 1 : m[2] == e ? 2 : m[3] == e ? 3 : -1;
      if (q < 0 || !(face_key(elem + 4 * (e - 1), j) == face_key(elem + 4 * (n - 1), q))) return false;
    }
  }
  return up == down;
}

// Whether every face without a link is a face of its element only: no two
// such faces alike, and no linked face alike one of them. With the links
// returned, each face then has the neighbour the rebuild would give it.
bool open_faces_unshared(const kint *elem, const kint *neig, kint nt, kint nv) {
  kint open = 0;
  for (kint i = 0; i < 4 * nt; ++i) open += neig[i] == 0;
  if (open == 0) return true;
  kint size = 16;
  while (size < 2 * open) size *= 2;
  qv::unique_block<kint> slots(qv::alloc_array<kint>(size));
  qv::unique_block<unsigned char> marks(qv::alloc_array<unsigned char>(nv + 1));
  if (!slots || !marks) return false;
  kint *slot = slots.get();
  unsigned char *on_open = marks.get();
  struct Face {
    kint v[3];
  };
  // Face j of element e (f = 4 (e - 1) + j), sorted.
  auto face_of = [&](kint f) {
    const kint *r = elem + 4 * (f / 4);
    const int j = static_cast<int>(f % 4);
    Face x{};
    for (int q = 0, c = 0; q < 4; ++q)
      if (q != j) x.v[c++] = r[q];
    std::sort(x.v, x.v + 3);
    return x;
  };
  auto same = [](const Face &a, const Face &b) { return a.v[0] == b.v[0] && a.v[1] == b.v[1] && a.v[2] == b.v[2]; };
  auto first_slot = [&](const Face &x) {
    std::uint64_t h = static_cast<std::uint64_t>(x.v[0]) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::uint64_t>(x.v[1]) * 0xC2B2AE3D27D4EB4Full;
    h ^= static_cast<std::uint64_t>(x.v[2]) * 0x165667B19E3779F9ull;
    return static_cast<kint>((h ^ (h >> 29)) & static_cast<std::uint64_t>(size - 1));
  };
  // Slots hold f + 1.
  for (kint f = 0; f < 4 * nt; ++f) {
    if (neig[f] != 0) continue;
    const Face x = face_of(f);
    kint i = first_slot(x);
    for (; slot[i] != 0; i = (i + 1) & (size - 1))
      if (same(face_of(slot[i] - 1), x)) return false;
    slot[i] = f + 1;
    for (const kint v : x.v) on_open[v] = 1;
  }
  for (kint e = 0; e < nt; ++e) {
    const kint *r = elem + 4 * e;
    const bool on[4] = {on_open[r[0]] != 0, on_open[r[1]] != 0, on_open[r[2]] != 0, on_open[r[3]] != 0};
    if (on[0] + on[1] + on[2] + on[3] < 3) continue;
    for (int j = 0; j < 4; ++j) {
      if (neig[4 * e + j] == 0 || !on[(j + 1) % 4] || !on[(j + 2) % 4] || !on[(j + 3) % 4]) continue;
      const Face x = face_of(4 * e + j);
      for (kint i = first_slot(x); slot[i] != 0; i = (i + 1) & (size - 1))
        if (same(face_of(slot[i] - 1), x)) return false;
    }
  }
  return true;
}

}  // namespace

int tet_compact_relinking(Session *s) {
  if (int g = tet_purge_flagged_elements(s)) return g;
  if (int g = tet_compact_tetras(s)) return g;
  // Each row in the rebuild's vertex order, its links following its faces.
  const kint nt = s->nt, nv = s->nv;
  kint *elem = s->tetras, *neig = s->neighbours;
  bool kept = true;
  for (kint e = 0; e < nt && kept; ++e) {
    int at[4];
    kint *r = elem + 4 * e, *n = neig + 4 * e;
    if (!(kept = rebuild_order(r, nv, at))) break;
    const kint row[4] = {r[0], r[1], r[2], r[3]}, links[4] = {n[0], n[1], n[2], n[3]};
    for (int j = 0; j < 4; ++j) {
      r[j] = row[at[j]];
      n[j] = links[at[j]];
    }
  }
  if (kept && links_returned(elem, neig, nt) && open_faces_unshared(elem, neig, nt, nv)) return 0;
  return tet_rebuild_neighbours(s);
}

// ---- Stage 2: input check ----------------------------------------------------

int tet_run_input_check(Session *s) {
  const kint k = s->num_sd;
  if (s->debug) tet_trace(s, "%s %d entree tetra1 \n", __FILE__, __LINE__);
  call([&] {
    kernels(s).tetra1(k, s->faces, s->nf_max, s->nf, s->inf, s->ne_max, s->ne, s->edges, s->edge_links,
                      s->nv2, s->face_hash, s->face_hash_heads, s->nv3, s->voffset);
  });
  if (s->debug) tet_trace(s, "%s %d sortie tetra1 \n", __FILE__, __LINE__);
  if (int g = tet_reallocate_arrays(s, 0, 0, s->ne, 0, 0)) return g;
  if (int g = error_or_memory(s)) return g;
  if (s->debug) tet_dump_session_counts(s);
  return 0;
}

namespace {

// The triangle records of the input (segments left out) into `to`; their count.
kint copy_triangles(const Session *s, kint *to) {
  kint n = 0;
  for (kint f = 0; f < s->nf; ++f) {
    const kint *v = s->faces + 3 * f;
    if (v[2] <= 0) continue;
    std::copy(v, v + 3, to + 3 * n++);
  }
  return n;
}

}  // namespace

int tet_refuse_empty_surface(Session *s, bool triangles) {
  // Read from the caller's mesh: the session's arrays may hold an earlier run.
  if (s->volume_mesh || !s->surface_mesh) return 0;
  int count = 0;
  if (!triangles) {
    if (quorvane_mesh_get_vertex_count(s->surface_mesh, &count) != 0 || count > 0) return 0;
    tet_send_text(s, 0, "The input surface has no vertices: there is nothing to mesh\n");
  } else {
    if (quorvane_mesh_get_triangle_count(s->surface_mesh, &count) != 0 || count > 0) return 0;
    tet_send_text(s, -1000000 - qv::kNoTriangleCode, qv::kNoTriangleText);
  }
  const kint k = s->num_sd;
  call([&] { seterr(k, 25); });
  tet_take_core_status(k);
  return s->error_status != 0 ? s->error_status : -1;
}

int tet_refuse_sizes_beyond_input(Session *s) {
  const tet_param_block &p = *s->parameters;
  if (s->volume_mesh || !s->surface_mesh || (!(p.hmin > 0) && !(p.hmax > 0))) return 0;
  int nv = 0;
  if (quorvane_mesh_get_vertex_count(s->surface_mesh, &nv) != 0 || nv <= 0) return 0;
  double low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
  for (int i = 1; i <= nv; ++i) {
    double x[3] = {0, 0, 0};
    if (quorvane_mesh_get_vertex_coordinates(s->surface_mesh, i, x) != 0) return 0;
    for (int a = 0; a < 3; ++a) {
      low[a] = i == 1 ? x[a] : std::min(low[a], x[a]);
      high[a] = i == 1 ? x[a] : std::max(high[a], x[a]);
    }
  }
  const double diagonal = std::hypot(high[0] - low[0], high[1] - low[1], high[2] - low[2]);
  char text[320];
  if (qv::sizes_crossed("min_size", p.hmin, "max_size", p.hmax, text, sizeof text)) {
    tet_send_text(s, -1000000 - qv::kSizesCrossedCode, text);
    return QUORVANE_STATUS_ERROR;
  }
  if (!qv::size_beyond_input("min_size", p.hmin, false, diagonal, text, sizeof text) &&
      !qv::size_beyond_input("max_size", p.hmax, true, diagonal, text, sizeof text))
    return 0;
  tet_send_text(s, -1000000 - qv::kSizeBeyondInputCode, text);
  return QUORVANE_STATUS_ERROR;
}

namespace {

// A ten-node element is judged by its own map: once the conversion has
// moved vertices, a valid curved element may stand on a turned straight
// one (E is 0-based).
bool valid_curved_element(const Session *s, kint e) {
  if (!s->meshp2 || !s->tetras_p2) return false;
  const kint *v = s->tetras + 4 * e, *n = s->tetras_p2 + 6 * e;
  const kint verts[4] = {std::llabs(v[0]), v[1], v[2], v[3]};
  for (int j = 0; j < 6; ++j)
    if (!(n[j] >= 1 && n[j] <= s->nv)) return false;
  for (int j = 0; j < 6; ++j)
    for (int a = 0; a < 3; ++a)
      if (!std::isfinite(s->coords[3 * (n[j] - 1) + a])) return false;
  double low = 0, value = 0;
  qv::tetra::p2_jacobian_bounds(s->num_sd, e + 1, n, verts, s->coords, low, value);
  return value > 0;
}

// The first element (1-based) that is not strictly positive by the exact
// orientation sign (a ten-node element with a valid map excepted), or that names no vertex of the table or one with a
// coordinate that is not finite; 0 when there is none. The rounded value
// cannot judge here: for a nearly flat element with a far vertex its error
// passes its size, of either sign.
kint first_unsound_element(const Session *s) {
  const double *x[4];
  // The vertices of the elements a few ahead are fetched meanwhile: they
  // lie anywhere in the table.
  constexpr kint kAhead = 8;
  for (kint e = 0; e < s->nt; ++e) {
    if (e + kAhead < s->nt)
      for (int j = 0; j < 4; ++j) {
        const kint u = std::llabs(s->tetras[4 * (e + kAhead) + j]);
        if (u >= 1 && u <= s->nv) __builtin_prefetch(s->coords + 3 * (u - 1));
      }
    const kint *v = s->tetras + 4 * e;
    if (v[0] == 0) continue;
    bool named = true;
    for (int j = 0; j < 4 && named; ++j) {
      // A flagged element (negative first vertex) is handed out too.
      const kint u = j == 0 ? std::llabs(v[0]) : v[j];
      named = u >= 1 && u <= s->nv;
      if (!named) break;
      x[j] = s->coords + 3 * (u - 1);
      for (int a = 0; a < 3 && named; ++a) named = std::isfinite(x[j][a]);
    }
    if (!named) return e + 1;
    if (qv::orient3d_sign(x[0], x[1], x[2], x[3]) <= 0 && !valid_curved_element(s, e)) return e + 1;
  }
  return 0;
}

// Whether every live element names vertices of the table only.
bool numbered_in_table(const Session *s) {
  for (kint i = 0; i < 4 * s->nt; ++i)
    if (s->tetras[i - i % 4] != 0 && !(std::llabs(s->tetras[i]) >= 1 && std::llabs(s->tetras[i]) <= s->nv))
      return false;
  return true;
}

}  // namespace

int tet_refuse_inverted_elements(Session *s) {
  const kint k = s->num_sd;
  const kint e = first_unsound_element(s);
  if (e == 0) return 0;
  const bool numbered = numbered_in_table(s);
  call([&] {
    if (numbered) qv::tetra::calvmi(k, s->nt, s->tetras, s->coords);
    const kint *v = s->tetras + 4 * (e - 1);
    // An element only the exact sign condemns: calvmi passed over it.
    if (!numbered ||
        !(qv::tetra::tet_orient4_sorted(k, s->coords, std::llabs(v[0]), v[1], v[2], v[3]) <= 0)) {
      kw::CODERR(k) = 9000;
      kw::COOERR(k)[0] = 0.0;
      kw::COOERR(k)[1] = -0.0;
      kw::INDERR(k)[0] = e;
      for (int j = 0; j < 4; ++j) kw::INDERR(k)[1 + j] = std::llabs(v[j]);
      prierr(k, 9, 0);
    }
    seterr(k, 25);
  });
  tet_take_core_status(k);
  return s->error_status != 0 ? s->error_status : -1;
}

void tet_report_open_edges(Session *s) {
  if (s->volume_mesh) return;
  Scratch a{3 * s->nf};
  if (!a.ok()) return;
  const kint k = s->num_sd, triangles = copy_triangles(s, a[0]);
  kint open = 0;
  call([&] { qv::tetra::tet_check_surface_holes(k, a[0], triangles, nullptr, open); });
  tet_take_core_status(k);
}

// ---- Stage 4: boundary recovery --------------------------------------------

int tet_run_boundary_recovery(Session *s) {
  const kint k = s->num_sd;
  const tet_param_block &p = *s->parameters;
  kint u = p.components == 0 ? 1 : 0;
  kint ifro = 0;
  {
    const tet_recorded_regions named(s);
    Scratch a{2 * s->nt_max + 2, s->nt_max + 1, s->ne, s->nf, 3 * s->ne, s->ne};
    if (!a.ok()) return tet_memory_failure(s, 3005);
    s->typeout = 0;
    call([&] {
      kernels(s).tetra3(k, s->edges, s->edge_links, s->nv2, s->ne, s->face_hash, s->face_hash_heads, s->nv3,
                        s->inf, s->tetras, s->neighbours, s->nt_max, s->nt, s->coords, s->sizes,
                        s->vertex_tetra, s->nv_max, s->nv, s->nv_fix, s->voffset, s->nv_bli, a[0], a[1], a[2],
                        a[3], ifro, a[4], a[5], s->ratio, u, s->signal, s->hole);
    });
    s->nsd = u;
  }
  // Steiner vertices keep a tiny size: no refinement around them.
  for (kint i = s->nv_fix + 1; i <= s->nv && i <= s->nv_max; ++i) s->sizes[i - 1] = 1e-8;
  s->state_flags &= static_cast<unsigned char>(~kVertexTetraCurrent);
  tet_report_core_error(k);
  const kint r = tet_take_core_status(k);
  if (r > 0) {
    if (s->debug) tet_trace(s, " e  %d TET_MEM %d \n", 1, 1);
    return QUORVANE_STATUS_NOMEM;
  }
  if (r < 0) {
    if (ifro == -1 || ifro == -2) {
      if (s->debug) tet_trace(s, " e  %ld TET_ERR %ld ifro %ld\n", -1L, -1L, static_cast<long>(ifro));
      if (!p.force_output_mesh) return s->error_status;
      s->typeout = 1;
      s->nsd = 1;
    }
    if (s->hole == 0) {
      s->typeout = 1;
      call([&] { kernels(s).tet_compact_tetra_neighbours(k, s->tetras, s->neighbours, s->nt); });
      int g = 0;
      if (problem_to_return(s, g)) return g;
      {
        Scratch a{3 * s->nv, s->nv_max, s->nv_max};
        if (!a.ok()) return tet_memory_failure(s, 3005);
        call([&] {
          kernels(s).tet_prepare_failed_recovery_output(k, s->tetras, s->nt_max, s->nt, a.real(0), s->coords,
                                                        a.real(1), s->sizes, a[2], s->nv_bli, s->empty,
                                                        s->nv_fix, s->nv_max, s->nv, s->voffset, s->coef);
        });
      }
      tet_rebuild_neighbours(s);
      s->nsd = 1;
      return s->error_status;
    }
    kint missing = 0;
    call([&] { kernels(s).tet_check_boundary_faces_present(k, s->faces, s->nf, s->voffset, missing); });
    if (missing != 0) {
      if (s->debug)
        tet_trace(s, " e  %ld STATUS_ERROR %ld ifro %ld qns->hole %ld\n", -1L, -1L, static_cast<long>(ifro),
                  static_cast<long>(s->hole));
      seterr(k, 3209);
      if (!p.force_output_mesh) return s->error_status;
      tet_reset_core_status(k);
      s->typeout = 1;
      s->nsd = 1;
    } else {
      tet_reset_core_status(k);
    }
  }
  if (ifro == 1) {
    if (s->debug) tet_dump_session_counts(s);
    return 0;
  }
  s->typeout = 1;
  return s->error_status;
}

// ---- Stage 5: field vertices -----------------------------------------------

int tet_run_volume_insertion(Session *s) {
  const kint k = s->num_sd;
  if (!(s->state_flags & kNeighboursRebuilt)) {
    if (int g = tet_rebuild_neighbours(s)) return g;
    s->state_flags |= kNeighboursRebuilt;
  }
  const kint t1 = s->nt_max + 1;
  tet_push_problem_sizes(s, 2);
  const kint cells = static_cast<kint>(static_cast<std::int32_t>(s->grid)) + 1;
  const kint v = s->nv_max;
  double gradation = s->parameters->gradation;
  // The earlier stages' freed work arrays go back first, so that these come
  // from fresh pages, resident only as the mesh grows into them (a reused
  // block is zeroed whole, its unused element capacity with it).
  qv::release_freed_pages();
  {
    Scratch a{t1, t1, t1, cells * cells * cells, v, 2 * v, 5 * v, 5 * v};
    if (!a.ok()) return tet_memory_failure(s, 4005);
    const tet_kernel_table &kt = kernels(s);
    if (s->typeout == 0 || s->typeout == 1) {
      if (s->nf_edges != 0) {
        Scratch b{v, 2 * s->nf};
        if (!b.ok()) return tet_memory_failure(s, 4005);
        call([&] {
          kt.tetr4a(k, s->voffset, s->edges, s->edge_links, s->nv2, s->ne, s->face_hash, s->face_hash_heads,
                    s->nv3, s->inf, s->tetras, s->neighbours, s->nt_max, s->nt, s->vertex_tetra, s->nv_fix,
                    s->nv_before_recovery, s->coords, s->sizes, s->nv_max, s->nv, s->tetra_work_a,
                    s->tetra_work_b, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], b[0], b[1], s->faces,
                    s->nf, s->grid, s->ratio, s->insert_counts);
        });
      } else {
        call([&] {
          kt.tetra4(k, s->voffset, s->edges, s->edge_links, s->nv2, s->ne, s->face_hash, s->face_hash_heads,
                    s->nv3, s->inf, s->tetras, s->neighbours, s->nt_max, s->nt, s->vertex_tetra, s->nv_fix,
                    s->nv_before_recovery, s->coords, s->sizes, s->nv_max, s->nv, s->tetra_work_a,
                    s->tetra_work_b, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], s->grid, s->signal,
                    gradation, s->ratio, s->insert_counts);
        });
      }
    } else if (s->typeout == 2) {
      Scratch b{v};
      if (!b.ok()) return tet_memory_failure(s, 4005);
      call([&] {
        kt.tet_field_points_volume_mesh(
            k, s->voffset, s->edges, s->edge_links, s->nv2, s->ne, s->face_hash, s->face_hash_heads, s->nv3,
            s->inf, s->tetras, s->neighbours, s->nt_max, s->nt, s->vertex_tetra, s->nv_fix,
            s->nv_before_recovery, s->coords, s->sizes, s->nv_max, s->nv, s->tetra_work_a, s->tetra_work_b,
            a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], b[0], s->grid, gradation, s->ratio);
      });
    }
  }
  // The kernel may hand the count back negated; all 64 bits of it count.
  if (s->nt < 0) s->nt = -s->nt;
  if (s->debug) tet_dump_session_counts(s);
  if (int g = error_or_memory(s)) return g;
  s->typeout = 2;
  s->state_flags |= kVertexTetraCurrent | kNeighboursRebuilt;
  return 0;
}

// ---- Stage 6: optimisation -------------------------------------------------

int tet_run_hilbert_renumbering(Session *s, kint workers) {
  const kint k = s->num_sd;
  if (s->debug) {
    tet_trace_flush(s);
    debug_histogram(s);
    tet_trace_flush(s);
  }
  // The insertions' circumcentre and radius arrays are idle in this stage
  // (the radii's pages already given back): the sort's points and the
  // element columns pass through them instead of 7 words an element more
  // at the peak.
  const kint work_words = 3 * std::max(s->nv, s->nt) + 3;
  const bool idle = s->tetra_work_a && s->tetra_work_b && 3 * s->nt_max >= work_words && s->nt_max >= s->nt;
  Scratch a{idle ? 1 : work_words, 6, idle ? 1 : s->nt, s->nt};
  if (!a.ok()) return 0;  // not worth failing the run: no renumbering
  double *work = idle ? reinterpret_cast<double *>(s->tetra_work_a) : a.real(0);
  kint *element_work = idle ? s->tetra_work_b : a[2];
  if (s->debug) tet_trace(s, " call renhil\n");
  if (workers < 1) workers = worker_count(s);
  call([&] {
    kernels(s).renhil(k, "QHXCLA", workers, s->tetras, s->neighbours, work, s->nt, s->vertex_tetra, s->sizes,
                      a.real(1), reinterpret_cast<double *>(s->sd_seeds), s->coords, s->nv, s->nv_fix,
                      element_work, a[3]);
  });
  a.release();
  if (idle) qv::drop_pages(s->tetra_work_b, static_cast<std::size_t>(s->nt_max) * sizeof(kint));
  if (tet_take_core_status(k) < 0) return s->error_status;
  if (s->debug) tet_trace(s, " return renhil\n");
  int g = 0;
  clear_vertex_tetra(s);
  call([&] { kernels(s).tet_build_vertex_to_tetra(k, s->tetras, s->nt, s->vertex_tetra, s->nv_max); });
  if (problem_to_return(s, g)) return g;
  return 0;
}

int tet_run_threaded_optimisation(Session *s, kint pass_limit) {
  const kint k = s->num_sd;
  const tet_param_block &p = *s->parameters;
  if (s->debug) {
    tet_trace(s, "\n  optimization pthread\n");
    debug_counts(s, "");
    tet_trace(s, " Nombre de tetra %ld \n", static_cast<long>(s->nt));
  }
  if (!threaded_size(s)) return 0;
  kint domains = 1;
  int g = 0;
  call([&] { kernels(s).tet_compact_tetra_neighbours(k, s->tetras, s->neighbours, s->nt); });
  if (problem_to_return(s, g)) return g;
  clear_vertex_tetra(s);
  call([&] { kernels(s).tet_build_vertex_to_tetra(k, s->tetras, s->nt, s->vertex_tetra, s->nv_max); });
  if (problem_to_return(s, g)) return g;
  if (s->nf_edges != 0) {
    domains = 100;
    if (s->debug)
      tet_trace(s, " %%%% WARNING Multithread swap edges does not work with enforced edges %ld \n",
                static_cast<long>(s->nf_edges));
    tet_trace(s, "%%%% WARNING Multithreaded edge swap does not work with multi-domains or enforced edges\n");
  } else {
    Scratch a{2 * s->nt_max, s->nt_max + 1};
    if (!a.ok()) return tet_memory_failure(s, 4030);
    call([&] {
      kernels(s).tet_count_subdomains(k, a[0], a[1], s->vertex_tetra, s->tetras, s->neighbours, s->nt_max,
                                      s->nt, s->nv, s->voffset, s->face_hash, s->face_hash_heads, s->nv3,
                                      s->inf, domains);
    });
    if (tet_reset_core_status(k) != 0) return s->error_status;
    if (s->debug) {
      tet_trace(s, " number of  domains %ld \n", static_cast<long>(domains));
      if (domains != 1)
        tet_trace(s, " %%%% WARNING Multithread swap edges does not work with multi-domains %ld \n",
                  static_cast<long>(domains));
    }
    a.release();
    if (domains != 1)
      tet_trace(s,
                "%%%% WARNING Multithreaded edge swap does not work with multi-domains or enforced edges\n");
  }
  if (s->debug) debug_histogram(s);
  kint workers = worker_count(s);
  s->nv_max = std::min(s->nv_max, 2 * s->nv);
  s->nt_max = std::min(s->nt_max, 2 * s->nt);
  if (s->debug) {
    debug_counts(s, "");
    tet_trace(s, " ioptsd %ld \n", static_cast<long>(domains));
  }
  kint verbose = p.verbose;
  call([&] {
    kernels(s).tet_parallel_optimise(k, verbose, workers, s->nv, s->nv_max, s->nv_fix, s->coords,
                                     s->vertex_tetra, s->nt, s->nt_max, s->tetras, s->neighbours, domains,
                                     pass_limit);
  });
  if (s->debug) {
    debug_histogram(s);
    debug_counts(s, "");
    tet_trace(s, "   optimization pthread completed\n");
  }
  return tet_reset_core_status(k) != 0 ? s->error_status : 0;
}

int tet_run_optimisation(Session *s) {
  const kint k = s->num_sd;
  tet_param_block &p = *s->parameters;
  const kint level = p.optimisation_level;
  const kint threads = p.max_number_of_threads;
  kint w = 1;
  int g = 0;

  // The insertions' circumsphere radii are not read from here on (their
  // centres become the quality memo's room): their pages go back, a word
  // an element of the peak (torus-256x128: 8 MB).
  if (s->tetra_work_b) qv::drop_pages(s->tetra_work_b, static_cast<std::size_t>(s->nt_max) * sizeof(kint));
  if (!(s->state_flags & kVertexTetraCurrent)) {
    clear_vertex_tetra(s);
    call([&] { kernels(s).tet_build_vertex_to_tetra(k, s->tetras, s->nt, s->vertex_tetra, s->nv_max); });
    if (problem_to_return(s, g)) return g;
    s->state_flags |= kVertexTetraCurrent;
  }
  if (!(s->state_flags & kNeighboursRebuilt)) {
    if ((g = tet_rebuild_neighbours(s))) return g;
    s->state_flags |= kNeighboursRebuilt;
  }
  s->pass_mark = 0;
  tet_update_progress(s, 0);
  if (s->typeout != 0) {
    call([&] { kernels(s).tet_compact_tetra_neighbours(k, s->tetras, s->neighbours, s->nt); });
    if (problem_to_return(s, g)) return g;
  } else {
    call([&] { kernels(s).tet_clear_flagged_tetra(k, s->tetras, s->neighbours, s->nt); });
    if (problem_to_return(s, g)) return g;
    if ((g = tet_compact_tetras(s))) return g;
    if ((g = tet_rebuild_neighbours(s))) return g;
  }
  if (s->debug) {
    debug_counts(s, "\n \n");
    tet_trace(s, " Nombre de tetra %ld \n", static_cast<long>(s->nt));
    tet_trace(s, " olevel %ld\n", static_cast<long>(level));
    tet_trace(s, " nbcpu %ld\n", static_cast<long>(threads));
    tet_trace(s, " renum_hilbert %ld\n", static_cast<long>(p.renum_hilbert));
    tet_trace(s, " pthreads_mode  %ld\n", static_cast<long>(p.pthreads_mode));
  }
  if (s->nt > 10000000 || (s->nt_max > 48000000 && s->signal == 0)) p.renum_hilbert = 1;
  // One thread is the default road: the threaded pass (which would run
  // its colours one after the other on one worker) comes only with more.
  const bool several = threads > 1;
  const bool threaded = level > 9 || several;
  // With several threads the default levels run the one-thread road's
  // passes, by pieces on the workers (below), and nothing more: the
  // threaded optimiser stays with the levels that ask for it.
  const bool by_pieces = several && level != 0 && level <= 9 && threaded_size(s) &&
                         s->nt >= tet_get_thread_limits().renumbered_elements;
  if (threaded_size(s) && p.renum_hilbert == 1) {
    if ((g = tet_run_hilbert_renumbering(s))) return g;
    if ((g = tet_rebuild_vertex_tetra(s))) return g;
  } else if ((!threaded || by_pieces) && level != 0 && s->nt >= tet_get_thread_limits().renumbered_elements) {
    // The insertions leave neighbours scattered over the arrays: every
    // ball and shell walk of the passes below then misses the caches.
    // Laid out along the curve, the passes take 40 % less time on a
    // sphere of 1.27 M elements, whose balls and shells are the same. The
    // pieces are cut from the renumbered mesh and keep its order, so they
    // gain the same; their sort runs on the threads.
    if ((g = tet_run_hilbert_renumbering(s, by_pieces ? worker_count(s) : 1))) return g;
    if ((g = tet_rebuild_vertex_tetra(s))) return g;
  }
  tet_update_progress(s, 20);

  if (threaded) {
    if (p.verbose > 2) prierr(k, 5, 5050);
    w = -level;
    if (level == 10 || level == 12) {
      if (threaded_size(s) && p.renum_hilbert == 0 &&
          (g = tet_run_hilbert_renumbering(s)))
        return g;
      if ((g = tet_rebuild_vertex_tetra(s))) return g;
      g = tet_run_threaded_optimisation(s);
      // Level 10 reports the pass and goes on with the sequential one, at
      // every verbosity.
      if (level == 10 && p.verbose > 2) prierr(k, 5, 5011);
      if (g != 0) return g;
      tet_update_progress(s, 25);
      if (level == 12) p.optimisation_level = 3;
    } else {
      tet_update_progress(s, 25);
      if (level > 10) p.optimisation_level = 3;
    }
  }
  if (w == 1 && p.optimise_worst_elements && p.verbose > 2) prierr(k, 5, 5006);
  if ((g = tet_rebuild_vertex_tetra(s))) return g;
  if (p.pthreads_mode == 1)
    w = -100 - level;
  else if (p.optimise_worst_elements)
    w = -1;
  // With several threads the sequential passes run by pieces on the
  // workers: one mesh per thread count, one thread as it was. A mesh too
  // small for pieces takes the passes once on the whole, as one thread does.
  bool by_regions = false;
  if (by_pieces) {
    const tet_region_passes passes{p.optimisation_level, p.optimisation_loop, w, p.QualTarget};
    if ((g = tet_run_region_optimisation(s, passes, threads, by_regions))) return g;
    if (by_regions && (g = tet_rebuild_vertex_tetra(s))) return g;
  }
  if (!by_regions) {
    const kint t = s->nt_max;
    // The marks and the element quality table: the passes read no other
    // work array of the list (made and zeroed here before, 11 words a
    // vertex and 2 an element of capacity for nothing).
    Scratch a{2 * t + 2, t + 1};
    if (!a.ok()) return tet_memory_failure(s, 4030);
    kint current = p.optimisation_level, loop = p.optimisation_loop, zero = 0, zero2 = 0;
    double qual_target = p.QualTarget, one = 1.0, ratio2 = s->ratio;
    call([&] {
      kernels(s).optim(k, current, loop, s->ratio, qual_target, zero, w, s->edges, s->edge_links, s->nv2,
                       s->ne, s->face_hash, s->face_hash_heads, s->nv3, s->inf, s->faces,
                       s->faces_p2 ? s->faces_p2 : s->faces, s->tetras, s->neighbours, s->meshp2, s->nt_max,
                       s->nt, s->coords, s->sizes, s->nv_max, s->nv, s->nv_fix, a[0], zero2, nullptr, nullptr,
                       s->vertex_tetra, nullptr, s->tetra_work_a, s->tetra_work_b, nullptr, nullptr, nullptr, one,
                       ratio2, a[1]);
    });
  }
  const int r = tet_reset_core_status(k);
  if (r > 0) return QUORVANE_STATUS_NOMEM;
  if (r < 0) return s->error_status;
  // The threaded pass after the sequential one: the level that asks for it,
  // and a thread count above one at the threaded levels (the default
  // levels' threads went to the pieces; the level none asks for no pass).
  if (level == 11 || (several && level > 9)) {
    if (threaded_size(s)) {
      if (p.renum_hilbert == 0) {
        if ((g = tet_compact_tetras(s))) return g;
        if ((g = tet_run_hilbert_renumbering(s))) return g;
      }
      if ((g = tet_rebuild_vertex_tetra(s))) return g;
      if ((g = tet_run_threaded_optimisation(s))) return g;
    }
    tet_update_progress(s, 95);
  }
  if (threaded) {
    if (p.verbose > 2) {
      prierr(k, 5, 5055);
      tet_update_progress(s, 100);
    }
    return 0;
  }
  if (w == -1 && p.optimise_worst_elements) {
    if (p.verbose > 2) prierr(k, 5, 5011);
    tet_update_progress(s, 100);
  }
  return 0;
}

// ---- Stage 9: quadratic elements --------------------------------------------

std::int64_t tet_jacobian_mode(const tet_param_block &p) {
  if (p.rectify_jacobian == 0) return 0;
  if (p.jacobian_rectification_respect_input_surface_mesh == 0) return 4;
  return p.rectify_surface_jacobian == 1 ? p.rectify_surface_jacobian_type + 1 : 1;
}

int tet_run_quadratic(Session *s) {
  const kint k = s->num_sd;
  tet_param_block &p = *s->parameters;
  int g = 0;
  call([&] { kernels(s).tet_clear_flagged_tetra(k, s->tetras, s->neighbours, s->nt); });
  if (problem_to_return(s, g)) return g;
  call([&] { kernels(s).tet_compact_tetra_neighbours(k, s->tetras, s->neighbours, s->nt); });
  if (problem_to_return(s, g)) return g;

  const kint nv = s->nv, nt = s->nt;
  const kint d = static_cast<kint>(static_cast<double>(nv) + 2.0 * static_cast<double>(nt));
  const kint nt_max = nt + (nt > 1999 ? nt / 20 : 100);
  const kint nv_max = std::max({kint{1000}, d, nv + (nv > 1999 ? nv / 20 : 100)});
  const kint e = std::max({kint{1000}, 2 * nt, d, nv_max, 2 * nt_max});
  const kint f = std::max(2 * nt_max, 3 * nv_max) + 1;
  Scratch a{nv_max, nv_max, nv_max, 2 * nv_max + 1, e + 2, f + 1, 3 * nv_max};
  if (!a.ok()) return tet_memory_failure(s, 4032);
  if ((g = tet_reallocate_arrays(s, nv_max, 0, 0, 0, nt_max))) return g;
  std::copy(s->coords, s->coords + 3 * std::min(s->nv_fix, s->nv), a.real(6));

  const std::int32_t saved_level = p.optimisation_level;
  p.optimisation_level = 2;
  kint q = 1;
  clear_vertex_tetra(s);
  call([&] { kernels(s).tet_build_vertex_to_tetra(k, s->tetras, s->nt, s->vertex_tetra, s->nv_max); });
  tet_take_core_status(k);
  qv::unique_block<kint> subdomains;
  if (p.components == 0) {
    subdomains.reset(qv::alloc_array<kint>(s->nt));
    if (!subdomains) {
      p.optimisation_level = saved_level;
      return QUORVANE_STATUS_NOMEM;
    }
    for (kint i = 0; i < s->nt; ++i) subdomains.get()[i] = s->neighbours[4 * i];
  }
  tet_rebuild_neighbours(s);
  q = 0;
  p.optimisation_level = saved_level;

  kint jacobian = tet_jacobian_mode(p);
  if (s->debug && p.rectify_jacobian)
    tet_trace(s, " Jacobian options %lld %lld\n", static_cast<long long>(p.rectify_jacobian),
              static_cast<long long>(p.jacobian_rectification_respect_input_surface_mesh));
  kint incomplete = 0, status = 0, nv_before = s->nv, e_length = e + 2, f_length = f + 1, nv_max2 = s->nv_max;
  call([&] {
    kernels(s).trp1p2_dist(k, s->tetras, s->neighbours, s->nt, s->nt_max, s->coords, a.real(6), s->nv,
                           nv_before, s->nv_max, s->nv_fix, s->sd_seeds, s->sd_seed_capacity, s->tetras_p2,
                           s->faces, s->faces_p2 ? s->faces_p2 : s->faces, s->nf, s->face_hash,
                           s->face_hash_heads, s->ne_max, s->edges, s->edge_links, jacobian, incomplete,
                           status, s->vertex_tetra, a[0], q, a[4], e_length, a[1], a[2], nv_max2, a[3], a[5],
                           f_length);
  });
  // A kernel stop inside the conversion is a failed conversion, but for the
  // error raised over invalid elements left when the mesh is to be forced out.
  const bool forced = p.force_output_mesh || p.force_output_quadratic_mesh;
  if (tet_take_core_status(k) < 0 && !(forced && status != -1 && incomplete != 0)) status = -1;
  if (subdomains)
    for (kint i = 0; i < s->nt && i < nt; ++i) s->neighbours[4 * i] = subdomains.get()[i];
  if (status == -1) {
    if (p.force_output_mesh || p.force_output_quadratic_mesh) p.force_output_mesh = 0;
    return s->error_status;
  }
  // Invalid elements without forced output: never a success.
  if (incomplete != 0 && !p.force_output_mesh && !p.force_output_quadratic_mesh)
    return s->error_status != 0 ? s->error_status : -1;
  return incomplete != 0 ? 1 : 0;
}

// ---- Stage 10: subdomains and final numbering --------------------------------

int tet_run_subdomain_identification(Session *s) {
  const kint k = s->num_sd;
  Scratch a{2 * s->nt_max, s->nt_max + 1};
  if (!a.ok()) return tet_memory_failure(s, 4031);
  s->state_flags &= static_cast<unsigned char>(~kVertexTetraCurrent);
  clear_vertex_tetra(s);
  call([&] { kernels(s).tet_build_vertex_to_tetra(k, s->tetras, s->nt, s->vertex_tetra, s->nv_max); });
  int g = 0;
  if (problem_to_return(s, g)) return g;
  s->state_flags |= kVertexTetraCurrent;
  call([&] {
    kernels(s).tet_identify_subdomains(k, a[0], a[1], s->vertex_tetra, s->tetras, s->neighbours, s->nt_max,
                                       s->nt, s->nv, s->sd_seeds, s->sd_seed_capacity, s->voffset,
                                       s->face_hash, s->face_hash_heads, s->nv3, s->inf, s->nsd);
  });
  a.release();
  return tet_take_core_status(k) < 0 ? s->error_status : 0;
}

namespace {

// The input vertices come first in the final numbering: they get the
// caller's coordinates back bit for bit, which the way back from the
// working frame rounds. A vertex that is not within rounding of its input
// position keeps what it has.
void restore_input_coordinates(Session *s, const double tolerance[3]) {
  quorvane_mesh_t *input = s->volume_mesh ? s->volume_mesh : s->surface_mesh;
  int count = 0;
  if (!input || quorvane_mesh_get_vertex_count(input, &count) != 0) return;
  const std::int64_t n = std::min<std::int64_t>({count, s->nv_fix, s->nv});
  for (std::int64_t v = 1; v <= n; ++v) {
    double given[3];
    if (quorvane_mesh_get_vertex_coordinates(input, static_cast<int>(v), given) != 0) return;
    double *x = s->coords + 3 * (v - 1);
    bool near = true;
    for (int a = 0; a < 3; ++a) near = near && std::abs(x[a] - given[a]) <= tolerance[a];
    if (near) std::copy(given, given + 3, x);
  }
}

}  // namespace

int tet_run_vertex_cleanup(Session *s) {
  const kint k = s->num_sd;
  Scratch a{3 * s->nv, s->nv, s->nv};
  if (!a.ok()) return tet_memory_failure(s, 4032);
  clear_vertex_tetra(s);
  call([&] { kernels(s).tet_build_vertex_to_tetra(k, s->tetras, s->nt, s->vertex_tetra, s->nv_max); });
  tet_take_core_status(k);
  call([&] {
    kernels(s).tetra7(k, s->tetras, s->nt_max, s->nt, a.real(0), s->coords, a.real(1), s->sizes, a[2],
                      s->vertex_tetra, s->nv_fix, s->nv_max, s->nv, s->voffset, s->coef);
  });
  double tolerance[3];
  for (int axis = 0; axis < 3; ++axis)
    tolerance[axis] = 1e-9 * 65536 / std::max(std::abs(s->coef[2 * axis]), 1e-300);
  restore_input_coordinates(s, tolerance);
  const double identity[6] = {1, 0, 1, 0, 1, 0};
  std::copy(std::begin(identity), std::end(identity), s->coef);
  a.release();
  return tet_take_core_status(k) < 0 ? s->error_status : 0;
}

void tet_restore_recovered_input_coordinates(Session *s) {
  quorvane_mesh_t *input = s->volume_mesh ? s->volume_mesh : s->surface_mesh;
  int count = 0;
  if (!input || quorvane_mesh_get_vertex_count(input, &count) != 0 || count < 1) return;
  double low[3], high[3];
  for (int v = 1; v <= count; ++v) {
    double x[3];
    if (quorvane_mesh_get_vertex_coordinates(input, v, x) != 0) return;
    for (int a = 0; a < 3; ++a) {
      low[a] = v == 1 ? x[a] : std::min(low[a], x[a]);
      high[a] = v == 1 ? x[a] : std::max(high[a], x[a]);
    }
  }
  // The working frame spreads the box of the input, with its margins, over
  // 65536 units: its rounding stays within a few 1e-9 of the input's extent.
  const double extent = std::max({high[0] - low[0], high[1] - low[1], high[2] - low[2], 1e-300});
  const double tolerance[3] = {4e-9 * extent, 4e-9 * extent, 4e-9 * extent};
  restore_input_coordinates(s, tolerance);
}

namespace {

quorvane_mesh_t *input_of(const Session *s) { return s->volume_mesh ? s->volume_mesh : s->surface_mesh; }

// The records seeding regions: the input's own, or, for a surface naming
// none that holds several solids, those its import found.
kint region_record_count(const Session *s) {
  int records = 0;
  quorvane_mesh_t *mesh = input_of(s);
  if (!mesh || quorvane_mesh_get_subdomain_count(mesh, &records) != 0) return 0;
  return records > 0 ? records : s->shell_record_count;
}

// Every record seeding a region by one of the input's triangles, whose
// corners are input vertices (at most NV): f(corners, tag, side, seed
// triangle).
template <class F>
void each_seed_record(const Session *s, kint nv, F f) {
  quorvane_mesh_t *mesh = input_of(s);
  int records = 0, ntri = 0;
  if (!mesh || quorvane_mesh_get_subdomain_count(mesh, &records) != 0 ||
      quorvane_mesh_get_triangle_count(mesh, &ntri) != 0)
    return;
  const kint count = records > 0 ? records : s->shell_record_count;
  for (kint i = 1; i <= count; ++i) {
    int tag = 0, type = 2000, seed = 0, orientation = 0, v[3] = {};
    if (records > 0) {
      if (quorvane_mesh_get_subdomain_description(mesh, static_cast<int>(i), &tag, &type, &seed, &orientation) != 0)
        continue;
    } else {
      const kint *row = s->shell_records + 3 * (i - 1);
      tag = static_cast<int>(row[0]), seed = static_cast<int>(row[1]), orientation = static_cast<int>(row[2]);
    }
    if (type != 2000 || seed < 1 || seed > ntri || (orientation != 1 && orientation != -1) ||
        quorvane_mesh_get_triangle_vertices(mesh, seed, v) != 0)
      continue;
    if (std::min({v[0], v[1], v[2]}) < 1 || std::max({v[0], v[1], v[2]}) > nv) continue;
    f(v, tag, orientation, seed);
  }
}

}  // namespace

tet_recorded_regions::tet_recorded_regions(Session *s) {
  if (s->parameters->components != 1 || !tet_surface_seeds_regions(s)) return;
  try {
    std::vector<qv::tetra::tet_named_region> named;
    each_seed_record(s, s->nv_fix - s->voffset, [&](const int *v, int, int orientation, int) {
      named.push_back({{v[0] + s->voffset, v[1] + s->voffset, v[2] + s->voffset}, orientation});
    });
    if (named.empty()) return;
    qv::tetra::tet_set_named_regions(s->num_sd, std::move(named));
    slot = s->num_sd;
  } catch (const std::bad_alloc &) {
    // Without the names the search removes inner solids as it always did.
  }
}

tet_recorded_regions::~tet_recorded_regions() {
  if (slot != 0) qv::tetra::tet_set_named_regions(slot, {});
}

bool tet_surface_seeds_regions(const Session *s) {
  quorvane_mesh_t *mesh = input_of(s);
  int count = 0;
  if (!mesh || quorvane_mesh_get_subdomain_count(mesh, &count) != 0) return false;
  if (count == 0) return s->shell_record_count > 0;
  for (int i = 1; i <= count; ++i) {
    int tag = 0, type = 0, seed = 0, orientation = 0;
    if (quorvane_mesh_get_subdomain_description(mesh, i, &tag, &type, &seed, &orientation) == 0 && type == 2000)
      return true;
  }
  return false;
}

int tet_tag_regions_from_surface(Session *s) {
  const kint records = region_record_count(s);
  if (s->nsd < 1 || s->voffset != 0 || records < 1) return 0;
  const kint nv = s->nv, nsd = s->nsd;
  // Per record seeded by a triangle, its corners and side; the records are
  // chained from the smallest corner of their triangle.
  struct Seed {
    kint corners[3];
    kint tag, side, next, triangle;
    bool named;  // a region lies on its side
  };
  qv::unique_block<Seed> seeds(qv::alloc_array<Seed>(records));
  qv::unique_block<kint> head(qv::alloc_array<kint>(nv + 1));
  qv::unique_block<kint> tags(qv::alloc_array<kint>(nsd));
  qv::unique_block<kint> order(qv::alloc_array<kint>(nsd));
  qv::unique_block<kint> moved(qv::alloc_array<kint>(3 * nsd));
  if (!seeds || !head || !tags || !order || !moved) return QUORVANE_STATUS_NOMEM;
  kint seeded = 0;
  each_seed_record(s, nv, [&](const int *v, int tag, int orientation, int triangle) {
    Seed &r = seeds.get()[seeded];
    r = {{v[0], v[1], v[2]}, tag, orientation, 0, triangle, false};
    const kint low = std::min({r.corners[0], r.corners[1], r.corners[2]});
    r.next = head.get()[low];
    head.get()[low] = ++seeded;
  });
  if (seeded == 0) return 0;
  // A region takes the tag of the record whose seed triangle bounds it on
  // the record's side: the side the triangle's normal points to for +1.
  kint *tag_of = tags.get();
  std::fill(tag_of, tag_of + nsd, std::numeric_limits<kint>::max());
  auto at = [&](kint v) { return s->coords + 3 * (v - 1); };
  for (kint t = 0; t < s->nt; ++t) {
    const kint *row = s->tetras + 4 * t;
    const kint region = s->neighbours[4 * t];
    if (region < 1 || region > nsd) continue;
    for (int j = 0; j < 4; ++j) {
      kint face[3], n = 0;
      for (int i = 0; i < 4; ++i)
        if (i != j) face[n++] = row[i];
      for (kint r = head.get()[std::min({face[0], face[1], face[2]})]; r != 0; r = seeds.get()[r - 1].next) {
        Seed &seed = seeds.get()[r - 1];
        const kint *c = seed.corners;
        if (!std::is_permutation(face, face + 3, c)) continue;
        const double *a = at(c[0]), *b = at(c[1]), *q = at(c[2]), *d = at(row[j]);
        double u[3], w[3], x[3];
        for (int k = 0; k < 3; ++k) u[k] = b[k] - a[k], w[k] = q[k] - a[k], x[k] = d[k] - a[k];
        const double side = (u[1] * w[2] - u[2] * w[1]) * x[0] + (u[2] * w[0] - u[0] * w[2]) * x[1] +
                            (u[0] * w[1] - u[1] * w[0]) * x[2];
        if ((side > 0 ? 1 : -1) != seed.side) continue;
        tag_of[region - 1] = std::min(tag_of[region - 1], seed.tag);
        seed.named = true;
      }
    }
  }
  // A record whose side of its seed holds no region (the outside) names
  // nothing: said, since the region it meant keeps no tag of its own.
  kint unnamed = 0;
  const Seed *first = nullptr;
  for (kint r = 0; r < seeded; ++r)
    if (!seeds.get()[r].named && unnamed++ == 0) first = seeds.get() + r;
  if (first) {
    char text[320];
    std::snprintf(text, sizeof text,
                  "The subdomain record of tag %lld is seeded on the outside: side %+lld of its seed triangle %lld "
                  "faces no region, so the record names none (side %+lld faces the solid); %lld record%s name%s no "
                  "region\n",
                  static_cast<long long>(first->tag), static_cast<long long>(first->side),
                  static_cast<long long>(first->triangle), static_cast<long long>(-first->side),
                  static_cast<long long>(unnamed), unnamed == 1 ? "" : "s", unnamed == 1 ? "s" : "");
    tet_send_text(s, 1000000 + qv::kSeedOutsideCode, text);
    s->warning_issued = 1;
  }
  // The regions renumbered in the order of their tags, those no record
  // names last: with one record per solid numbered from 1, each region's
  // number is its solid's.
  kint *rank = order.get();
  for (kint m = 0; m < nsd; ++m) rank[m] = m;
  std::stable_sort(rank, rank + nsd, [&](kint x, kint y) { return tag_of[x] < tag_of[y]; });
  for (kint k = 0; k < nsd; ++k) tag_of[rank[k]] = k + 1;  // old region -> new number
  for (kint t = 0; t < s->nt; ++t) {
    kint &region = s->neighbours[4 * t];
    if (region >= 1 && region <= nsd) region = tag_of[region - 1];
  }
  for (kint *rows : {s->sd_descriptions, s->sd_seed_capacity >= nsd ? s->sd_seeds : nullptr}) {
    if (!rows) continue;
    for (kint m = 0; m < nsd; ++m) std::copy(rows + 3 * m, rows + 3 * m + 3, moved.get() + 3 * (tag_of[m] - 1));
    std::copy(moved.get(), moved.get() + 3 * nsd, rows);
  }
  return 0;
}

int tet_build_subdomain_descriptions(Session *s) {
  const kint k = s->num_sd;
  const kint nsd = std::max<kint>(s->nsd, 0);
  auto *descriptions = qv::alloc_array<kint>(3 * std::max<kint>(nsd, 1));
  if (!descriptions) return QUORVANE_STATUS_NOMEM;
  quorvane_free(s->sd_descriptions);
  s->sd_descriptions = descriptions;
  const kint seeds = std::min(nsd, s->sd_seed_capacity);
  if (s->sd_seeds) std::copy(s->sd_seeds, s->sd_seeds + 3 * seeds, descriptions);
  if (s->parameters->components == 1 && !tet_surface_seeds_regions(s)) return 0;

  quorvane_mesh_t *mesh = s->volume_mesh ? s->volume_mesh : s->surface_mesh;
  if (!mesh) return -1;
  int ntri = 0;
  if (int g = quorvane_mesh_get_triangle_count(mesh, &ntri)) return g;
  Scratch list{3 * static_cast<kint>(ntri), 3 * static_cast<kint>(ntri), 3 * s->nv_fix};
  if (!list.ok()) return QUORVANE_STATUS_NOMEM;
  for (int t = 1; t <= ntri; ++t) {
    int v[3] = {};
    if (int g = quorvane_mesh_get_triangle_vertices(mesh, t, v)) return g;
    kint *row = list[0] + 3 * (t - 1);
    row[0] = v[0] + s->voffset;
    row[1] = v[1] + s->voffset;
    row[2] = v[2] == 0 ? 0 : v[2] + s->voffset;
  }
  kint count = nsd, nvfix = s->nv_fix, nfaces = ntri;
  call([&] { kernels(s).getgermesd(k, count, nvfix, nfaces, list[0], descriptions, list[1], list[2]); });
  if (s->debug)
    for (kint j = 0; j < nsd; ++j) {
      tet_trace(s, " For subdom %ld :  %ld  %ld  %ld  \n", static_cast<long>(j + 1),
                static_cast<long>(descriptions[3 * j]), static_cast<long>(descriptions[3 * j + 1]),
                static_cast<long>(descriptions[3 * j + 2]));
    }
  return 0;
}
