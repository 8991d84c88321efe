// The face mesher object: the boundary of one face with its sizes, the
// callbacks and the parameters, handed to a face mesher core for one run
// and the core's triangulation kept as the result.

#include "plexura/kernel/generation/pxr_face_mesher.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "plexura/kernel/fmc/pxr_fmc_front.h"
#include "common/support/qv_memory.h"
#include "core/port/core_session_port.h"
#include "common/numerics/number_io.h"
#include "quorvane/status.h"

namespace {

// Collects a face boundary through 1-based setters, runs it once through a table of core
// functions, and serves the triangulation through getters. Vertices and edges have to be reserved
// before they are set, and the getters answer -1 until a result is attached. compute checks the
// edges and creates a core; drive copies the boundary into it, frees the input and runs the
// stages; read_result copies the outcome back before the core is destroyed. A run that reaches the
// stages consumes the input, so a second compute on the same object is refused.
constexpr int kNoMemory = QUORVANE_STATUS_NOMEM;
constexpr double kUnbounded = 1e30;
constexpr unsigned char kSizeSet = 0x01;

// The entries are matched to the table's fields by position. Several stages have the same
// signature, so two swapped names would still compile and run in the wrong order.
constexpr pxr_fm_core_entries kLibraryCore = {
    pxr_fmc_new,           pxr_fmc_delete,        pxr_fm_core_set_vertex, pxr_fm_core_set_uv_box,
    pxr_fmc_add_edge,      pxr_fmc_insert_boundary, pxr_fmc_enforce_edges, pxr_fmc_classify,
    pxr_fmc_swap_prepass,
    pxr_fmc_generate,      pxr_fmc_optimise,
    pxr_fmc_compact,
};

void free_input(pxr_fm_input *input) {
  if (!input) return;
  quorvane_free(input->vertices);
  quorvane_free(input->sizes);
  quorvane_free(input->edges);
  quorvane_free(input);
}

void free_result(pxr_fm_result *result) {
  if (!result) return;
  quorvane_free(result->vertices);
  quorvane_free(result->sizes);
  quorvane_free(result->elements);
  quorvane_free(result);
}

// The context holds this as the callback that frees the object, hence the void pointer. It leaves
// the context's record alone; detaching is the job of pxr_face_mesher_delete.
void free_object(void *object) {
  auto *fm = static_cast<pxr_face_mesher *>(object);
  free_input(fm->input);
  free_result(fm->result);
  qv::destroy(fm->base);
  quorvane_free(fm);
}

// 1 or 0 for the boolean texts, -1 for any other.
int boolean_of(const char *value) {
  // The match is exact and case sensitive: "Yes" and "on" both give -1.
  for (const char *yes : {"yes", "1", "true"})
    if (std::strcmp(value, yes) == 0) return 1;
  for (const char *no : {"no", "0", "false"})
    if (std::strcmp(value, no) == 0) return 0;
  return -1;
}

// The input record a reservation of n fills; none for a null object or a
// count below 1, which is said on standard output.
pxr_fm_input *reservable(pxr_face_mesher *fm, int n) {
  if (!fm) return nullptr;
  if (n < 1) {
    std::printf("Invalid input boundary mesh");
    std::fflush(stdout);
    return nullptr;
  }
  // Null once a run has consumed the input, which the callers turn into -1.
  return fm->input;
}

// vertex_count stays 0 until a reservation has succeeded, so this test also keeps the setters away
// from arrays that do not exist yet.
bool vertex_in_range(const pxr_fm_input *input, int i) { return input && i >= 1 && i <= input->vertex_count; }
bool result_vertex(const pxr_face_mesher *fm, int i) {
  return fm && fm->result && i >= 1 && i <= fm->result->vertex_count;
}

// ---- Core record accessors used by compute ----

int core_set_size(pxr_fmc *r, int vertex, const float values[9], int count) {
  // The core's size table is created by the first vertex that arrives here, even if that vertex
  // brings no size.
  if (!r->sizes && pxr_fmc_alloc_sizes(r) != 0) return kNoMemory;
  if (vertex < 1 || vertex > r->vertex_capacity) return -1;
  pxr_fmc_size &s = r->sizes[vertex];
  // A single size of 0 stands for "none given" and leaves the record unflagged. The test is
  // limited to a count of 1 because a metric may have a zero first entry and still be a value.
  if (count == 1 && values[0] == 0) return 0;
  // A single size fills only entry 0. Clearing first makes the other eight zero, since
  // core_get_size copies all nine.
  std::memset(s.s, 0, sizeof s.s);
  std::memcpy(s.s, values, sizeof(float) * count);
  s.flags |= kSizeSet;
  return 0;
}

bool core_has_no_size(const pxr_fmc *r, int vertex) { return r->vertices[vertex].flags & kFmcVertexBoxCorner; }

int core_get_size(const pxr_fmc *r, int vertex, float out[9]) {
  if (!r->sizes || !(r->sizes[vertex].flags & kSizeSet)) return -1;
  std::memcpy(out, r->sizes[vertex].s, sizeof(float) * 9);
  return 0;
}

int read_result(pxr_face_mesher *fm, pxr_fmc *r) {
  auto *result = qv::alloc_array<pxr_fm_result>(1);
  if (!result) return kNoMemory;
  // Attached before its arrays are allocated, so that whatever a failure leaves behind is freed
  // with the object.
  fm->result = result;
  const int nv = r->vertex_count, nt = r->triangle_count;
  // An empty mesh still asks for one record, so a null pointer below means lack of memory and not
  // a count of zero.
  result->vertices = qv::alloc_array<double>(5LL * (nv > 0 ? nv : 1));
  result->sizes = qv::alloc_array<float>(9LL * (nv > 0 ? nv : 1));
  result->elements = qv::alloc_array<pxr_fm_element>(nt > 0 ? nt : 1);
  if (!result->vertices || !result->sizes || !result->elements) return kNoMemory;
  // Raised only when all three arrays exist, as the vertex getters rely on this count alone.
  result->vertex_count = nv;
  for (int i = 1; i <= nv; ++i) {
    // Five doubles per vertex: vertex 3 starts at double 10, with u and v at 10 and 11 and x, y, z
    // at 12 to 14.
    double *out = result->vertices + 5LL * (i - 1);
    pxr_fmc_raw_uv(r, i, out);
    out[2] = r->vertices[i].x, out[3] = r->vertices[i].y, out[4] = r->vertices[i].z;
    // Box corners carry no size, so their nine floats stay zero. For any other vertex a missing
    // size fails the whole read.
    if (core_has_no_size(r, i)) continue;
    if (core_get_size(r, i, result->sizes + 9LL * (i - 1)) != 0) return -1;
  }
  int k = 0;
  for (int t = 1; t <= nt; ++t) {
    // Dead triangles are skipped and the live ones packed: with 5 triangles of which number 2 is
    // dead, elements 0 to 3 are filled and the count is 4.
    if (!pxr_fmc_triangle_live(r, t)) continue;
    pxr_fm_element &e = result->elements[k++];
    e.kind = 3;
    for (int j = 0; j < 3; ++j) e.v[j] = r->triangles[t].v[j];
    e.flags = r->triangles[t].flags & kFmcTriangleOutside ? 1 : 0;
  }
  result->element_count = k;
  return 0;
}

// Everything compute does once the core exists; the caller deletes it.
int drive(pxr_face_mesher *fm, pxr_fmc *r) {
  const pxr_fm_core_entries &core = *fm->core;
  pxr_fm_input *input = fm->input;
  if (int s = core.set_uv_box(r, fm->uv_min, fm->uv_max)) return s;
  r->base = fm->base;
  r->size = fm->size_function;
  // The size callback and its data go straight into the core record, as the create entry takes
  // only the surface callback.
  r->size_data = fm->size_user_data;
  if (fm->anisotropic) r->flags |= kFmcAnisotropic;
  for (int i = 1; i <= input->vertex_count; ++i) {
    const pxr_fm_input_vertex &v = input->vertices[i - 1];
    // Input numbers move up by 4, which leaves core vertices 1 to 4 to the box corners. Input
    // vertex 1 becomes 5, and the edge (1, 2) becomes (5, 6) below.
    if (int s = core.set_vertex(r, i + 4, v.uv, v.xyz, 1, v.id)) return s;
    // Without anisotropy only the first of the vertex's nine floats is passed on.
    if (int s = core_set_size(r, i + 4, input->sizes + 9LL * (i - 1), fm->anisotropic ? 9 : 1)) return s;
  }
  for (int k = 1; k <= input->edge_count; ++k) {
    const pxr_fm_input_edge &e = input->edges[k - 1];
    const int pair[2] = {e.v[0] + 4, e.v[1] + 4};
    if (int s = core.add_edge(r, pair, e.mark, e.id)) return s;
  }
  if (fm->discrete) r->flags |= kFmcDiscrete;
  if (fm->tight_uv_mode) r->flags |= kFmcTightUv;
  if (fm->has_periodicity) r->flags |= kFmcPeriodic;
  r->anisotropic_ratio = fm->anisotropic_ratio;
  r->max_size = fm->max_size;
  r->max_size2 = fm->max_size * fm->max_size;
  r->chordal_tolerance = fm->respect_chordal_error;
  // The core must have copied the coordinates and pairs it was given, because the stages run with
  // the input gone. A failure before this point leaves the input in place for another compute; a
  // later one does not.
  free_input(fm->input);
  fm->input = nullptr;

  // Each stage works on what the previous one left in the core. The first nonzero status ends the
  // run with no result attached.
  if (int s = core.insert_boundary(r)) return s;
  if (int s = core.enforce_edges(r)) return s;
  // The 0 keeps the outside triangles in the core, so that read_result can return them with their
  // mark.
  if (int s = core.classify(r, 0)) return s;
  if (int s = core.swap_prepass(r)) return s;
  if (int s = core.generate(r)) return s;
  if (fm->optimise)
    if (int s = core.optimise(r)) return s;
  pxr_fmc_free_vertex_stamps(r);
  pxr_fmc_free_triangle_stamps(r);
  if (int s = core.compact(r)) return s;
  pxr_fmc_free_neighbours(r);
  return read_result(fm, r);
}

}  // namespace

const pxr_fm_core_entries *pxr_default_fm_core_entries() { return &kLibraryCore; }

pxr_face_mesher *pxr_face_mesher_new(quorvane_context_t *context) {
  auto *fm = qv::alloc_array<pxr_face_mesher>(1);
  if (!fm) return nullptr;
  fm->context = context;
  fm->core = &kLibraryCore;
  fm->base = qv::create<qv::session_base>(qv::kCoreSessionPort, context, "Plexura");
  // Once attached, the object can be freed by the context through free_object. If attaching fails,
  // nobody else knows the object and it is taken apart here.
  if (!fm->base || quorvane_context_attach_object(context, fm, free_object) != 0) {
    qv::destroy(fm->base);
    quorvane_free(fm);
    return nullptr;
  }
  fm->input = qv::alloc_array<pxr_fm_input>(1);
  // Without an input record the object is still returned, but reservations, setters and compute
  // all answer -1.
  if (!fm->input) return fm;
  fm->uv_min[0] = fm->uv_min[1] = -kUnbounded;
  fm->uv_max[0] = fm->uv_max[1] = kUnbounded;
  fm->anisotropic_ratio = 1.0;
  fm->optimise = 1;
  return fm;
}

void pxr_face_mesher_delete(pxr_face_mesher *fm) {
  if (!fm) return;
  // Detached first, so that the context does not free the same object a second time.
  quorvane_context_detach_object(fm->context, fm);
  free_object(fm);
}

int pxr_face_mesher_set_core(pxr_face_mesher *fm, const pxr_fm_core_entries *core) {
  if (!fm) return -1;
  // The table is kept by pointer and not copied, so it has to outlive the object's last compute.
  fm->core = core ? core : &kLibraryCore;
  return 0;
}

int pxr_face_mesher_set_message_callback(pxr_face_mesher *fm, quorvane_message_callback_t fn, void *user_data) {
  if (!fm) return -1;
  // The callback is stored under a generic function type and has to be cast back to its own type
  // before it is called. It lives in the session base, which drive lends to the core.
  fm->base->set_message_callback(reinterpret_cast<qv::generic_callback>(fn), user_data);
  return 0;
}

int pxr_face_mesher_set_interrupt_callback(pxr_face_mesher *fm, quorvane_interrupt_callback_t fn,
                                           void *user_data) {
  if (!fm) return -1;
  fm->base->set_interrupt_callback(reinterpret_cast<qv::generic_callback>(fn), user_data);
  return 0;
}

int pxr_face_mesher_set_surface(pxr_face_mesher *fm, pxr_fmc_surface_fn fn, void *user_data) {
  if (!fm) return -1;
  fm->surface_function = fn;
  fm->surface_user_data = user_data;
  return 0;
}

int pxr_face_mesher_set_size_function(pxr_face_mesher *fm, pxr_fm_size_fn fn, void *user_data) {
  if (!fm) return -1;
  fm->size_function = fn;
  fm->size_user_data = user_data;
  return 0;
}

// Shares its slot with the size function, so the later of the two calls wins. It also turns on
// anisotropy, which makes drive pass nine values per vertex.
int pxr_face_mesher_set_metric_function(pxr_face_mesher *fm, pxr_fm_size_fn fn, void *user_data) {
  if (!fm) return -1;
  fm->size_function = fn;
  fm->size_user_data = user_data;
  fm->anisotropic = 1;
  return 0;
}

// Replaces the default box of plus and minus 1e30. It reaches the core through set_uv_box, apart
// from the extent that compute measures and gives to create.
int pxr_face_mesher_set_uv_box(pxr_face_mesher *fm, const double min[2], const double max[2]) {
  if (!fm || !min || !max) return -1;
  fm->uv_min[0] = min[0], fm->uv_min[1] = min[1];
  fm->uv_max[0] = max[0], fm->uv_max[1] = max[1];
  return 0;
}

int pxr_face_mesher_set_param(pxr_face_mesher *fm, const char *name, const char *value) {
  if (!fm || !name || !value) return -1;
  // The setter is a function because most of these options are bit-fields, whose address cannot be
  // taken; set_real can use a plain pointer.
  auto set_bit = [&](auto setter) {
    const int b = boolean_of(value);
    if (b < 0) return -1;
    setter(b);
    return 0;
  };
  auto set_real = [&](double *field) {
    // Parsed into a local, so a text that does not read leaves the parameter as it was.
    double d = 0;
    if (qv::read_real_value(value, d) != qv::value_fault::none) return -1;
    *field = d;
    return 0;
  };
  if (std::strcmp(name, "discrete") == 0) return set_bit([&](int b) { fm->discrete = b; });
  if (std::strcmp(name, "optimise") == 0) return set_bit([&](int b) { fm->optimise = b; });
  if (std::strcmp(name, "tight_uv_mode") == 0) return set_bit([&](int b) { fm->tight_uv_mode = b; });
  if (std::strcmp(name, "has_periodicity") == 0) return set_bit([&](int b) { fm->has_periodicity = b; });
  if (std::strcmp(name, "anisotropic_ratio") == 0) return set_real(&fm->anisotropic_ratio);
  if (std::strcmp(name, "du2") == 0) return set_real(&fm->du2);
  if (std::strcmp(name, "dv2") == 0) return set_real(&fm->dv2);
  if (std::strcmp(name, "respect_chordal_error") == 0) return set_real(&fm->respect_chordal_error);
  if (std::strcmp(name, "max_size") == 0) return set_real(&fm->max_size);
  // The value of an unknown name is not examined, so even an unreadable text gives 0 here.
  return 0;
}

int pxr_face_mesher_reserve_vertices(pxr_face_mesher *fm, int n) {
  pxr_fm_input *input = reservable(fm, n);
  // Vertices can be reserved once only; a second call is refused and keeps the first arrays.
  if (!input || input->vertices) return -1;
  input->vertices = qv::alloc_array<pxr_fm_input_vertex>(n);
  input->sizes = qv::alloc_array<float>(9LL * n);
  // Both arrays or neither: a lone vertices array would make a retry look like a second
  // reservation.
  if (!input->vertices || !input->sizes) {
    quorvane_free(input->vertices);
    quorvane_free(input->sizes);
    input->vertices = nullptr;
    input->sizes = nullptr;
    return kNoMemory;
  }
  input->vertex_count = n;
  return 0;
}

int pxr_face_mesher_set_vertex(pxr_face_mesher *fm, int i, const double uv[2], const double xyz[3], int id) {
  if (!fm || !uv || !xyz || !vertex_in_range(fm->input, i)) return -1;
  pxr_fm_input_vertex &v = fm->input->vertices[i - 1];
  v.uv[0] = uv[0], v.uv[1] = uv[1];
  v.xyz[0] = xyz[0], v.xyz[1] = xyz[1], v.xyz[2] = xyz[2];
  v.id = id;
  return 0;
}

int pxr_face_mesher_set_vertex_size(pxr_face_mesher *fm, int i, double size) {
  if (!fm || !vertex_in_range(fm->input, i)) return -1;
  // Only the first of the nine floats is written, the one drive reads for an isotropic run. Vertex
  // 3 has its size at float 18.
  fm->input->sizes[9LL * (i - 1)] = static_cast<float>(size);
  return 0;
}

int pxr_face_mesher_set_vertex_metric(pxr_face_mesher *fm, int i, const double metric[9]) {
  if (!fm || !metric || !vertex_in_range(fm->input, i)) return -1;
  for (int k = 0; k < 9; ++k) fm->input->sizes[9LL * (i - 1) + k] = static_cast<float>(metric[k]);
  return 0;
}

int pxr_face_mesher_reserve_edges(pxr_face_mesher *fm, int n) {
  pxr_fm_input *input = reservable(fm, n);
  if (!input || input->edges) return -1;
  input->edges = qv::alloc_array<pxr_fm_input_edge>(n);
  if (!input->edges) return kNoMemory;
  input->edge_count = n;
  return 0;
}

// The end numbers are stored unchecked, so edges may be set before the vertices are reserved;
// compute checks them.
int pxr_face_mesher_set_edge(pxr_face_mesher *fm, int k, int a, int b, int mark, int id) {
  if (!fm || !fm->input || k < 1 || k > fm->input->edge_count) return -1;
  pxr_fm_input_edge &e = fm->input->edges[k - 1];
  e.v[0] = a, e.v[1] = b;
  // Only the lowest bit is kept, to fit the one-bit field: 3 is stored as 1 and 2 as 0.
  e.mark = mark & 1;
  e.id = id;
  return 0;
}

int pxr_face_mesher_compute(pxr_face_mesher *fm) {
  // Both reservations must have been made, and an attached result bars another run.
  if (!fm || !fm->input || fm->input->vertex_count < 1 || fm->input->edge_count < 1 || fm->result) return -1;
  const pxr_fm_input &input = *fm->input;
  // Ends are checked before a core exists, since drive shifts them by 4 and hands them over
  // without a test.
  for (int k = 0; k < input.edge_count; ++k)
    for (int a : input.edges[k].v)
      if (a < 1 || a > input.vertex_count) return -1;
  // The extent of the boundary in (u,v), started from the first vertex, which the count test above
  // guarantees.
  double lo[2] = {input.vertices[0].uv[0], input.vertices[0].uv[1]}, hi[2] = {lo[0], lo[1]};
  for (int i = 1; i < input.vertex_count; ++i)
    for (int d = 0; d < 2; ++d) {
      lo[d] = std::min(lo[d], input.vertices[i].uv[d]);
      hi[d] = std::max(hi[d], input.vertices[i].uv[d]);
    }
  const int n = input.vertex_count;
  // Room is asked for in proportion to the boundary: 10 vertices give 30 more vertices and 30 more
  // triangles.
  pxr_fmc *r = fm->core->create(fm->context, 3 * n, input.edge_count, 3 * n, fm->surface_function,
                                fm->surface_user_data, fm->du2, fm->dv2, lo, hi);
  if (!r) return kNoMemory;
  const int status = drive(fm, r);
  // Runs whatever drive returned. The core goes back to the table that created it, and the result
  // holds its own copies.
  fm->core->destroy(r);
  return status;
}

int pxr_face_mesher_get_vertex_count(const pxr_face_mesher *fm, int *n) {
  if (!fm || !fm->result || !n) return -1;
  *n = fm->result->vertex_count;
  return 0;
}

int pxr_face_mesher_get_vertex_uv(const pxr_face_mesher *fm, int i, double uv[2]) {
  if (!result_vertex(fm, i) || !uv) return -1;
  std::memcpy(uv, fm->result->vertices + 5LL * (i - 1), sizeof(double) * 2);
  return 0;
}

int pxr_face_mesher_get_vertex_xyz(const pxr_face_mesher *fm, int i, double xyz[3]) {
  if (!result_vertex(fm, i) || !xyz) return -1;
  // The offset of 2 skips u and v.
  std::memcpy(xyz, fm->result->vertices + 5LL * (i - 1) + 2, sizeof(double) * 3);
  return 0;
}

int pxr_face_mesher_get_vertex_size(const pxr_face_mesher *fm, int i, double *size) {
  if (!result_vertex(fm, i) || !size) return -1;
  *size = fm->result->sizes[9LL * (i - 1)];
  return 0;
}

int pxr_face_mesher_get_vertex_metric(const pxr_face_mesher *fm, int i, double metric[9]) {
  if (!result_vertex(fm, i) || !metric) return -1;
  for (int k = 0; k < 9; ++k) metric[k] = fm->result->sizes[9LL * (i - 1) + k];
  return 0;
}

int pxr_face_mesher_get_element_count(const pxr_face_mesher *fm, int *n) {
  if (!fm || !fm->result || !n) return -1;
  *n = fm->result->element_count;
  return 0;
}

int pxr_face_mesher_get_element(const pxr_face_mesher *fm, int k, int *kind, int v[4], int *outside) {
  if (!fm || !fm->result || k < 1 || k > fm->result->element_count || !kind || !v || !outside) return -1;
  const pxr_fm_element &e = fm->result->elements[k - 1];
  *kind = e.kind;
  // Writes as many entries as the kind says, so for a triangle v[3] keeps what the caller had
  // there.
  for (int j = 0; j < e.kind; ++j) v[j] = e.v[j];
  *outside = e.flags & 1;
  return 0;
}
