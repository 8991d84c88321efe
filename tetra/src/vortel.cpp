// Vortel sessions: the size-map meshers driven from a tetra session and a
// background size map.

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

#include "tetra/kernel/messages/error_codes.h"
#include "tetra/src/input_import.h"
#include "tetra/kernel/messages/interface_words.h"
#include "tetra/kernel/messages/kernel_stop.h"
#include "tetra/src/kernel_table.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/src/output_mesh.h"
#include "quorvane/context.h"
#include "quorvane/tetra.h"
#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"
#include "tetra/src/run_parameters.h"
#include "tetra/src/session.h"
#include "tetra/src/session_arrays.h"
#include "tetra/src/stage_bodies.h"
#include "tetra/src/stage_driver.h"
#include "tetra/src/tetra_relay.h"
#include "tetra/kernel/mesh/work_arrays.h"
#include "tetra/src/vortel.h"
#include "quorvane/status.h"

namespace {

using Vortel = quorvane_vortel_session_t;
using kint = std::int64_t;

constexpr kint kVortelMinVertices = 460000;
// Past this vertex capacity the element capacity (4 per vertex) leaves the
// range of the exported int counts.
constexpr kint kVortelMaxVertices = 1 << 28;
// The errors of an input edge or face the boundary recovery could not bring
// back.
constexpr int kBoundaryLostFirst = 8400, kBoundaryLostLast = 8499;

bool isotrope(const Vortel *v) { return std::strcmp(v->kind, "isotrope") == 0; }
bool anisotrope(const Vortel *v) { return std::strcmp(v->kind, "anisotrope") == 0; }

void release_arrays(Vortel *v) {
  quorvane_free(v->background_coordinates);
  quorvane_free(v->background_sizes);
  quorvane_free(v->background_tetrahedra);
  quorvane_free(v->background_neighbours);
  quorvane_free(v->vertex_seed);
  v->background_coordinates = v->background_sizes = nullptr;
  v->background_tetrahedra = v->background_neighbours = v->vertex_seed = nullptr;
}

// Replaces *slot by a zeroed array of n items; false when memory runs out.
template <class T>
bool fresh(T *&slot, long long n) {
  T *a = qv::alloc_array<T>(n);
  if (!a) return false;
  quorvane_free(slot);
  slot = a;
  return true;
}

int size_map_type(const Vortel *v) {
  int type = 0;
  if (v->background_sizemap) quorvane_sizemap_get_type(v->background_sizemap, &type);
  return type;
}

quorvane_status_t sizemap_value(int i, double *out, void *user_data) {
  const auto *v = static_cast<const Vortel *>(user_data);
  if (!out) return -1;
  const quorvane_tetra_session_t *t = v ? v->tetra_session : nullptr;
  if (!t) {
    out[0] = 0;
    return -1;
  }
  if (i < 1 || i > t->nv || !t->sizes) return -1;
  if (isotrope(v)) {
    out[0] = t->sizes[i - 1];
  } else if (anisotrope(v)) {
    std::copy_n(t->sizes + 6 * (i - 1), 6, out);
  } else {
    out[0] = 0;
    return -1;
  }
  return 0;
}

// A debug trace of the session, through its tetra session's callback or,
// before it has one, the context's.
[[gnu::format(printf, 2, 3)]] void trace(const Vortel *v, const char *format, ...) {
  char text[256];
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (v->tetra_session)
    tet_send_text(v->tetra_session, 0, text);
  else
    quorvane_context_send_message(v->context, 0, text);
}

}  // namespace

int vortel_prepare_arrays(Vortel *v, kint nv_b, kint nt_b) {
  quorvane_tetra_session_t *t = v->tetra_session;
  if (!t) return -1;
  if (t->parameters->verbose > 69) {
    char text[96];
    std::snprintf(text, sizeof text, "Allocating memory for %li vertices\n", static_cast<long>(nv_b));
    tet_send_text(t, 0, text);
    std::snprintf(text, sizeof text, "                      %li tetrahedra\n", static_cast<long>(nt_b));
    tet_send_text(t, 0, text);
  }
  const int type = size_map_type(v);
  if (nv_b > 0) {
    if (type != 4 && type != 8) return -1;
    if (!fresh(v->background_coordinates, 3 * nv_b) || !fresh(v->background_sizes, (type == 8 ? 6 : 1) * nv_b))
      return QUORVANE_STATUS_NOMEM;
  }
  if (nt_b > 0 && (!fresh(v->background_tetrahedra, 4 * nt_b) || !fresh(v->background_neighbours, 4 * nt_b)))
    return QUORVANE_STATUS_NOMEM;
  kint V = std::max<kint>(v->min_vertices, static_cast<kint>(1.5 * static_cast<double>(std::max(v->max_vertices, nv_b))));
  // The caller's memory cap holds here too.
  const kint cap = t->parameters->maxnpmax;
  if (cap > 0 && V > cap) V = cap;
  // The kernel's super array is sized for 4 elements a vertex: the
  // element capacity (room for the background's and the input's elements)
  // raises the vertex capacity, never the other way round.
  V = std::max<kint>(V, static_cast<kint>(1.5 * static_cast<double>(std::max<kint>(nt_b, t->nt))) / 4 + 1);
  if (V < t->nv + 8 || (cap > 0 && V > cap)) return QUORVANE_STATUS_NOMEM;
  const kint E = 4 * V;
  if (!fresh(v->vertex_seed, V)) return QUORVANE_STATUS_NOMEM;
  if (tet_reallocate_arrays(t, V, t->nv_fix, t->ne, t->nf, E) != 0) return QUORVANE_STATUS_NOMEM;
  if (type == 8) {
    double *sizes = qv::realloc_array(t->sizes, 6 * V);
    if (!sizes) return QUORVANE_STATUS_NOMEM;
    std::fill(sizes + std::min<kint>(t->nv_max, V), sizes + 6 * V, 0.0);
    t->sizes = sizes;
  }
  v->max_vertices = V;
  v->max_elements = E;
  t->grid = V > 20000000 ? 1024 : V > 10000000 ? 512 : V > 4500000 ? 256 : V > 2000000 ? 128 : 100;
  tet_push_problem_sizes(t, 1);
  if (t->parameters->verbose > 69) tet_send_text(t, 0, "Reallocation succeeded\n");
  return 0;
}

extern "C" {

quorvane_vortel_session_t *quorvane_vortel_session_new(quorvane_context_t *context) {
  if (!context) return nullptr;
  auto *v = qv::alloc_array<Vortel>(1);
  if (!v) return nullptr;
  v->context = context;
  std::strcpy(v->kind, "isotrope");
  v->use_npback = 1;
  v->min_vertices = kVortelMinVertices;
  return v;
}

quorvane_status_t quorvane_vortel_session_delete(quorvane_vortel_session_t *v) {
  if (!v) return 0;
  if (v->context) quorvane_context_detach_object(v->context, v);
  release_arrays(v);
  quorvane_free(v);
  return 0;
}

quorvane_status_t quorvane_vortel_set_surface_mesh(quorvane_vortel_session_t *v, quorvane_tetra_session_t *t) {
  if (!v || !t || v->tetra_session) return -1;
  v->tetra_session = t;
  v->debug = t->debug;
  return 0;
}

quorvane_status_t quorvane_vortel_set_backgrd_sizemap(quorvane_vortel_session_t *v, quorvane_sizemap_t *map) {
  if (!v || !map) return -1;
  // Refused before anything changes: the session takes one background.
  if (v->background_mesh) return -1;
  int type = 0;
  if (int g = quorvane_sizemap_get_type(map, &type)) return g;
  if (type != 4 && type != 8) {
    if (v->debug) trace(v, "%s %d Bad metric type %d \n", __FILE__, __LINE__, type);
    return -1;
  }
  quorvane_mesh_t *parent = nullptr;
  if (int g = quorvane_sizemap_get_parent_mesh(map, &parent)) return g;
  if (!parent) {
    if (v->debug) trace(v, "%%%% ERREUR Non affectation du mesh_t  associe\n");
    return -1;
  }
  std::strcpy(v->kind, type == 4 ? "isotrope" : "anisotrope");
  if (v->debug) {
    trace(v, "%s %d  Metrique %s \n", __FILE__, __LINE__, type == 4 ? "iso" : "aniso");
    trace(v, "set_sizemap on affecte type %s \n", v->kind);
    trace(v, "Affectation du mesh_t associe\n");
  }
  v->background_sizemap = map;
  v->background_mesh = parent;
  return 0;
}

quorvane_status_t quorvane_vortel_set_param(quorvane_vortel_session_t *v, const char *name, const char *value) {
  if (!v || !name) return -1;
  const bool debug = std::strcmp(name, "debug") == 0, npback = std::strcmp(name, "use_npback") == 0;
  if (!debug && !npback) return 0;
  if (!value) return -1;
  int flag = -1;
  for (const char *yes : {"yes", "true", "1"})
    if (std::strcmp(value, yes) == 0) flag = 1;
  for (const char *no : {"no", "false", "0"})
    if (std::strcmp(value, no) == 0) flag = 0;
  if (flag < 0) return -1;
  if (debug)
    v->debug = flag;
  else
    v->use_npback = flag;
  return 0;
}

}  // extern "C"

namespace {

// How a run ended short of a mesh, besides its status.
struct RunEnd {
  bool short_of_memory = false;
  bool boundary_lost = false;  // the boundary recovery left an input edge or face out
};

// background_points false keeps the background vertices out of the
// isotropic mesher's first mesh whatever use_npback says.
int vortel_run(quorvane_vortel_session_t *v, RunEnd &end, bool background_points) {
  bool &short_of_memory = end.short_of_memory;
  end = RunEnd{};
  quorvane_tetra_session_t *t = v->tetra_session;
  const kint k = t->num_sd;
  t->parameters->sort_facets = 0;
  tet_set_sortfacets(k, 0);
  tet_activate_session(t);
  if (int g = tet_transfer_run_parameters(t)) return g;
  if (!v->background_mesh) return -1;
  tet_import_input(t);
  // The capacity follows the input (the import's own first sizing is no
  // measure of the run); a run that lacks room is made again with more.
  v->max_vertices = t->nv;
  int nv_b = 0, n = 0, nt_b = 0;
  if (int g = quorvane_mesh_get_vertex_count(v->background_mesh, &nv_b)) return g;
  if (int g = quorvane_mesh_get_triangle_count(v->background_mesh, &n)) return g;
  if (int g = quorvane_mesh_get_edge_count(v->background_mesh, &n)) return g;
  if (quorvane_mesh_get_tetrahedron_count(v->background_mesh, &nt_b) != 0) nt_b = 0;
  if (nt_b < 1) return -1;  // no element to locate the new vertices in
  if (int g = vortel_prepare_arrays(v, nv_b, nt_b)) return g;
  for (int i = 1; i <= nv_b; ++i)
    if (int g = quorvane_mesh_get_vertex_coordinates(v->background_mesh, i, v->background_coordinates + 3 * (i - 1)))
      return g;
  v->nb_background_vertices = nv_b;
  for (int e = 1; e <= nt_b; ++e) {
    int c[4];
    if (int g = quorvane_mesh_get_tetrahedron_vertices(v->background_mesh, e, c)) return g;
    std::copy_n(c, 4, v->background_tetrahedra + 4 * (e - 1));
  }
  // The walks in the background mesh need its elements positive: a
  // caller's element of the other orientation has two vertices swapped.
  for (int e = 0; e < nt_b; ++e) {
    kint *c = v->background_tetrahedra + 4 * e;
    const double *x[4];
    for (int i = 0; i < 4; ++i) {
      if (c[i] < 1 || c[i] > nv_b) return -1;
      x[i] = v->background_coordinates + 3 * (c[i] - 1);
    }
    double a[3], b[3], d[3];
    for (int i = 0; i < 3; ++i) a[i] = x[1][i] - x[0][i], b[i] = x[2][i] - x[0][i], d[i] = x[3][i] - x[0][i];
    const double six_v = qv::det3(a, b, d);
    if (six_v < 0) std::swap(c[2], c[3]);
  }
  kint ntb = nt_b, nvb = nv_b;
  tet_rebuild_neighbours_of(k, ntb, nvb, v->background_tetrahedra, v->background_neighbours);
  v->nb_background_tetrahedra = nt_b;
  const int type = size_map_type(v);
  for (int i = 1; i <= nv_b; ++i) {
    if (type == 4)
      quorvane_sizemap_iso_mesh_vertex_get_size(v->background_sizemap, i, v->background_sizes + (i - 1));
    else if (type == 8)
      quorvane_sizemap_aniso_mesh_vertex_get_metric(v->background_sizemap, i, v->background_sizes + 6 * (i - 1));
  }
  tet_transfer_run_parameters(t);
  kint lm = 92 * t->nv_max + 2 * v->nb_background_vertices + 12 * t->nf + 3 * t->sd_seed_capacity + 5 * t->nv +
            (t->grid + 1) * (t->grid + 1) * (t->grid + 1) - 3 * t->nf_max;
  if (t->ne != 0) lm += 2 * t->nf;
  if (v->debug) {
    trace(v, " LM %ld\n", static_cast<long>(lm));
    trace(v, " npmax nemax %ld %ld\n", static_cast<long>(t->nv_max), static_cast<long>(t->nt_max));
  }
  kint *work = qv::alloc_array<kint>(std::max<kint>(lm, 1));
  if (!work) {
    seterr(k, 2000);
    tet_take_core_status(k);
    t->parameters->memory_status = 3;
    return QUORVANE_STATUS_NOMEM;
  }
  praldy(k, work, lm);
  tet_take_core_status(k);
  char kind_in[8], kind_out[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', '\0'};
  if (t->typeout < 0 || t->typeout > 2) {
    quorvane_free(work);
    return -1;
  }
  std::memcpy(kind_in, t->typeout == 0 ? kKindInitial : t->typeout == 1 ? kKindBox : kKindNoBox, sizeof kind_in);
  t->nv -= t->voffset;
  if (isotrope(v) && v->use_npback != 0) kw::USENPBACK(k) = background_points ? v->use_npback : 0;
  kint nsd = t->parameters->components == 0 ? 1 : 0, zero = 0, one = 1, zero2 = 0, grid = t->grid;
  kint ntb_copy = v->nb_background_tetrahedra, nvb_copy = v->nb_background_vertices;
  const auto mesher = isotrope(v) ? tet_kernels(t).thtrag : tet_kernels(t).tatrag;
  tet_run_kernel([&] {
    mesher(k, work, reinterpret_cast<double *>(work), kind_in, t->empty, t->voffset, kind_out, nsd, zero, one,
           t->typeout, zero2, t->faces, t->nf, t->nf_edges, t->coords, t->sizes, t->nv_max, t->tetras, t->neighbours,
           t->nt_max, t->sd_seeds, t->sd_seed_capacity, t->nt, t->nv, grid, t->coef, t->nv_bli, t->nv_fix, t->ratio,
           ntb_copy, nvb_copy, v->background_tetrahedra, v->background_neighbours, v->background_sizes,
           v->background_coordinates, v->vertex_seed);
  });
  if (std::memcmp(kind_out, kKindBox, 7) == 0) t->typeout = 1;
  if (std::memcmp(kind_out, kKindNoBox, 7) == 0) t->typeout = 2;
  if (t->debug) trace(v, " typeout %.8s$ %ld\n", kind_out, static_cast<long>(t->typeout));
  quorvane_free(work);
  t->nsd = nsd;
  // A "not enough memory" error of a stage (its codes all show as 3000).
  const kint error = kw::LERROR(k) ? tet_translate_error_code(k, kw::CODERR(k)) : 0;
  const bool memory_error = error == 3000;
  end.boundary_lost = error >= kBoundaryLostFirst && error <= kBoundaryLostLast;
  const kint r = tet_take_core_status(k);
  // A kernel error is a failure even when no error status was recorded.
  if (r < 0 && memory_error) {
    short_of_memory = true;
    return QUORVANE_STATUS_NOMEM;
  }
  if (r < 0) return t->error_status != 0 ? t->error_status : -1;
  if (r > 0) {
    // The kernel ran out of its arrays (vertex or element capacity).
    short_of_memory = true;
    return QUORVANE_STATUS_NOMEM;
  }
  t->stage_counter = kStageDone;
  for (kint f = 0; f < t->nf; ++f) {
    kint *record = t->faces + 3 * f;
    record[0] -= t->voffset;
    record[1] -= t->voffset;
    if (record[2] != 0) record[2] -= t->voffset;
  }
  t->voffset = 0;
  // The input vertices get the caller's coordinates back bit for bit.
  if (t->typeout == 2) tet_restore_recovered_input_coordinates(t);
  tet_run_input_check(t);
  tet_build_subdomain_descriptions(t);
  // The mesh as it is handed out, in the caller's coordinates.
  return tet_refuse_inverted_elements(t);
}

// True when the last run's field points refused points for want of room
// (a full element array, or cavities past the insertion caps): its mesh is
// valid but coarser than the size map asks, so it is not handed out.
bool vortel_lacked_room(const quorvane_vortel_session_t *v) {
  const qv::tetra::KernelRecord *r = qv::tetra::tet_sd_find(v->tetra_session->num_sd);
  return r && (r->m_refusnik.DEBORDE > 0 || r->m_refusnik.DEBORDEM > 0);
}

}  // namespace

extern "C" {

int quorvane_tetra_mesh_vortel3d(quorvane_vortel_session_t *v) {
  if (!v || !v->tetra_session) return -1;
  quorvane_tetra_session_t *t = v->tetra_session;
  // The meshers' reports and traces reach the caller's callback, never the
  // process's standard output.
  const tet_output_relay relay(t);
  // A run meshes the caller's input afresh: what the last one changed comes
  // back before a run with more room.
  const kint typeout = t->typeout, nv_fix = t->nv_fix, floor = v->min_vertices;
  int g = 0;
  bool background_points = true;
  // A first attempt that may be made again keeps its lost-boundary errors
  // back: they reach the caller only when the retry fails too, before the
  // retry's own.
  std::optional<tet_error_hold> first_errors, retry_errors;
  if (isotrope(v) && v->use_npback != 0) first_errors.emplace(t, kBoundaryLostFirst, kBoundaryLostLast);
  for (;;) {
    RunEnd end;
    g = vortel_run(v, end, background_points);
    if (g != 0 && end.boundary_lost && background_points && first_errors) {
      first_errors->stop();
      retry_errors.emplace(t, kBoundaryLostFirst, kBoundaryLostLast);
      // The background vertices enter before the boundary is recovered; on
      // faces much wider than the map's size some stand near a face's
      // middle, far from every boundary vertex the filter measures them
      // against, and can keep it from coming back. Such a boundary is
      // recovered without them: the field points fill the volume later.
      if (t->parameters->verbose > 0)
        tet_send_text(t, 0, "The boundary was not recovered among the background vertices: meshing again without them\n");
      background_points = false;
      t->typeout = typeout;
      t->nv_fix = nv_fix;
      continue;
    }
    // Not tried again: the attempt's errors stand as they came.
    if (background_points && first_errors) first_errors->release();
    if (g == 0 ? !vortel_lacked_room(v) : !end.short_of_memory) break;
    const kint cap = t->parameters->maxnpmax > 0 ? t->parameters->maxnpmax : kVortelMaxVertices;
    const kint more = std::min(cap, 2 * std::max(v->max_vertices, v->min_vertices));
    if (more <= v->max_vertices) {
      // No more room to be had: a failure (the coarse mesh is withheld below).
      seterr(t->num_sd, 2000);
      tet_take_core_status(t->num_sd);
      g = QUORVANE_STATUS_NOMEM;
      break;
    }
    if (t->parameters->verbose > 0) {
      char text[128];
      std::snprintf(text, sizeof text, "The size map needs more room: meshing again with %li vertices\n",
                    static_cast<long>(more));
      tet_send_text(t, 0, text);
    }
    v->min_vertices = more;
    t->typeout = typeout;
    t->nv_fix = nv_fix;
  }
  v->min_vertices = floor;
  if (retry_errors) {
    if (g == 0)
      first_errors->discard();
    else
      first_errors->release();
    retry_errors->release();
  }
  if (g != 0) {
    // A failed run leaves its arrays part way: no mesh is handed out (the
    // tetra stages must not finish them as their own).
    t->nt = 0;
    t->stage_counter = 0;
  }
  return g;
}

quorvane_status_t quorvane_vortel_get_mesh(quorvane_vortel_session_t *v, quorvane_mesh_t **mesh) {
  if (!v || !v->tetra_session) return -1;
  return quorvane_tetra_get_mesh(v->tetra_session, mesh);
}

quorvane_status_t quorvane_vortel_get_sizemap(quorvane_vortel_session_t *v, quorvane_sizemap_t **sizemap) {
  if (!sizemap) return -1;
  *sizemap = nullptr;
  if (!v || !v->tetra_session) return -1;
  quorvane_tetra_session_t *t = v->tetra_session;
  if (!t->sizemap_out) {
    if (int g = tet_build_output_view(t)) return g;
    if (!isotrope(v) && !anisotrope(v)) return -1;
    t->sizemap_out = quorvane_sizemap_new(t->mesh_out, isotrope(v) ? 4 : 8,
                                          reinterpret_cast<quorvane_sizemap_fn>(sizemap_value), v);
    if (!t->sizemap_out) return QUORVANE_STATUS_NOMEM;
  }
  *sizemap = t->sizemap_out;
  return 0;
}

quorvane_status_t quorvane_vortel_get_vertex_seed(quorvane_vortel_session_t *v, int i, int *seed) {
  if (!v || !v->vertex_seed || !seed || i < 1 || i > v->max_vertices) return -1;
  *seed = static_cast<int>(v->vertex_seed[i - 1]);
  return 0;
}

quorvane_status_t quorvane_vortel_regain_mesh(quorvane_vortel_session_t *, quorvane_mesh_t *) { return 0; }
quorvane_status_t quorvane_vortel_regain_sizemap(quorvane_vortel_session_t *, quorvane_sizemap_t *) { return 0; }

}  // extern "C"
