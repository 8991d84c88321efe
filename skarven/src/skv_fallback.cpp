// The sequential road for a subdomain whose own boundary recovery failed.

#include "skarven/src/skv_fallback.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "common/numerics/number_io.h"
#include "common/containers/radix_sort.h"
#include "common/predicates/robust_predicates.h"
#include "common/session/fault_words.h"
#include "common/support/qv_memory.h"
#include "quorvane/alloc.h"
#include "quorvane/context.h"
#include "quorvane/message.h"
#include "quorvane/tetra.h"
#include "skarven/src/skv_phases.h"

namespace {

std::atomic<bool> g_force_failure{false};
std::atomic<int> g_forced_failures{0};

// One sequential run at a time: the tetra library's sessions are per call,
// but its process-wide tables are not ours to share between workers.
std::mutex g_road_lock;

struct tetra_deleter {
  void operator()(quorvane_tetra_session_t *t) const { quorvane_tetra_session_delete(t); }
};
struct mesh_deleter {
  void operator()(quorvane_mesh_t *m) const { quorvane_mesh_delete(m); }
};
template <class Kind>
struct map_deleter {
  void operator()(qv::key_map<Kind> *m) const { qv::key_map_free(m); }
};
using face_map = std::unique_ptr<qv::key_map<qv::triple_key>, map_deleter<qv::triple_key>>;

// The road's errors, kept until it ends; its progress and chatter are not.
struct road_error {
  int number;
  std::vector<int> ints;
  std::vector<double> reals;
  std::string text;
};

int keep_errors(quorvane_message_t *message, void *data) {
  auto *kept = static_cast<std::vector<road_error> *>(data);
  int number = 0, ni = 0, nr = 0;
  const char *text = nullptr;
  if (quorvane_message_get_number(message, &number) != 0 || number >= 0) return 0;
  if (quorvane_message_get_description(message, &text) != 0 || !text) return 0;
  try {
    road_error e{number, {}, {}, text};
    if (quorvane_message_get_integer_data_count(message, &ni) == 0 && ni > 0) {
      e.ints.resize(static_cast<std::size_t>(ni));
      if (quorvane_message_get_integer_data(message, 1, ni, e.ints.data()) != 0) e.ints.clear();
    }
    if (quorvane_message_get_real_data_count(message, &nr) == 0 && nr > 0) {
      e.reals.resize(static_cast<std::size_t>(nr));
      if (quorvane_message_get_real_data(message, 1, nr, e.reals.data()) != 0) e.reals.clear();
    }
    kept->push_back(std::move(e));
  } catch (...) {
    // No memory to keep it: the road's failure is still said by its status.
  }
  return 0;
}

// The road's errors said once it has ended. Where it failed they are the
// run's reasons (the road may be all that ran), said as errors in the
// kernel's words; where it meshed, the subdomain's information.
void say_road_errors(skv_subdomain *record, const std::vector<road_error> &kept, bool failed) {
  for (const road_error &e : kept) {
    if (!failed) {
      skv_messagef(record->session, "  sequential road, subdomain %ld: %s", long{record->first}, e.text.c_str());
      continue;
    }
    // The road meshes the whole input: its vertex numbers are the run's.
    char words[512];
    const char *text = e.text.c_str();
    const qv::fault_words *row = qv::find_fault_words(e.number);
    if (row && e.ints.size() >= static_cast<std::size_t>(row->first + row->vertices)) {
      long numbers[5] = {0, 0, 0, 0, 0};
      for (int i = 0; i < row->vertices && i < 5; ++i) numbers[i] = e.ints[static_cast<std::size_t>(row->first + i)];
      qv::format_fault_words(*row, numbers, words, sizeof words);
      text = words;
    }
    skv_message_with_data(record->session, e.number, e.ints.data(), static_cast<int>(e.ints.size()),
                          e.reals.data(), static_cast<int>(e.reals.size()), text);
  }
}

// The input's triangles by vertex set (value: 1-based number), null when
// memory runs out or a triangle repeats.
face_map input_triangles(quorvane_mesh_t *input, int nf) {
  face_map map(qv::key_map_new<qv::triple_key>(nf + 11, nf + 11));
  if (!map) return nullptr;
  for (int i = 1; i <= nf; ++i) {
    int v[3];
    if (quorvane_mesh_get_triangle_vertices(input, i, v) != 0) return nullptr;
    const qv::int_triple key{v[0], v[1], v[2]};
    if (qv::key_map_find(map.get(), key) || qv::key_map_put(map.get(), key, i) == 0) return nullptr;
  }
  return map;
}

int set_real(quorvane_tetra_session_t *t, const char *name, double value) {
  char text[64];
  qv::format_c(text, sizeof text, "%.17g", value);
  return quorvane_tetra_set_param(t, name, text);
}

// The road's mesh checked against the input: its first vertices the
// input's, bit for bit; its triangles the input's, each once; every face of
// one tetrahedron alone an input triangle and every input triangle a face
// of a tetrahedron. 0 or -1 (-5 without memory).
int check_road_mesh(skv_subdomain *record, quorvane_mesh_t *input, quorvane_mesh_t *road, const face_map &triangles) {
  const int nv_in = record->nv_total, nf_in = record->nf_total;
  int nv = 0, nf = 0, nt = 0;
  if (quorvane_mesh_get_vertex_count(road, &nv) != 0 || quorvane_mesh_get_triangle_count(road, &nf) != 0 ||
      quorvane_mesh_get_tetrahedron_count(road, &nt) != 0)
    return -1;
  if (nv < nv_in || nf != nf_in || nt <= 0) return -1;
  for (int i = 1; i <= nv_in; ++i) {
    double a[3], b[3];
    if (quorvane_mesh_get_vertex_coordinates(input, i, a) != 0 ||
        quorvane_mesh_get_vertex_coordinates(road, i, b) != 0 || std::memcmp(a, b, sizeof a) != 0)
      return -1;
  }
  unsigned char *seen = qv::alloc_array<unsigned char>(nf_in + 1LL);
  if (!seen) return SKV_NOMEM;
  std::unique_ptr<unsigned char, void (*)(void *)> seen_owner(seen, quorvane_free);
  std::memset(seen, 0, nf_in + 1LL);
  for (int i = 1; i <= nf; ++i) {
    int v[3];
    if (quorvane_mesh_get_triangle_vertices(road, i, v) != 0) return -1;
    const int *hit = qv::key_map_find(triangles.get(), qv::int_triple{v[0], v[1], v[2]});
    if (!hit || seen[*hit]) return -1;
    seen[*hit] = 1;
  }
  // Faces of the tetrahedra by vertex set, with how many tetrahedra hold
  // each.
  const long long slots = 2LL * nt + 11;
  if (slots > 0x7fffffff) return SKV_NOMEM;
  face_map faces(qv::key_map_new<qv::triple_key>(static_cast<int>(slots), static_cast<int>(slots)));
  if (!faces) return SKV_NOMEM;
  std::memset(seen, 0, nf_in + 1LL);
  for (int t = 1; t <= nt; ++t) {
    int v[4];
    if (quorvane_mesh_get_tetrahedron_vertices(road, t, v) != 0) return -1;
    for (int k = 0; k < 4; ++k)
      if (v[k] < 1 || v[k] > nv) return -1;
    for (int j = 0; j < 4; ++j) {
      const qv::int_triple key{v[(j + 1) % 4], v[(j + 2) % 4], v[(j + 3) % 4]};
      if (int *count = qv::key_map_find(faces.get(), key)) {
        if (++*count > 2) return -1;
      } else if (qv::key_map_put(faces.get(), key, 1) == 0) {
        return SKV_NOMEM;
      }
    }
  }
  for (int t = 1; t <= nt; ++t) {
    int v[4];
    quorvane_mesh_get_tetrahedron_vertices(road, t, v);
    for (int j = 0; j < 4; ++j) {
      const qv::int_triple key{v[(j + 1) % 4], v[(j + 2) % 4], v[(j + 3) % 4]};
      const int *hit = qv::key_map_find(triangles.get(), key);
      if (hit) seen[*hit] = 1;
      else if (*qv::key_map_find(faces.get(), key) == 1) return -1;  // a boundary face off the surface
    }
  }
  for (int i = 1; i <= nf_in; ++i)
    if (!seen[i]) return -1;
  return 0;
}

// A fresh kernel in user units holding the road's mesh: the input's
// vertices first (their global numbers), the input's edges and triangles
// as its required entities, the tetrahedra positively oriented with their
// references as tags.
int load_road_mesh(skv_subdomain *record, quorvane_mesh_t *input, quorvane_mesh_t *road) {
  int nv = 0, nt = 0;
  quorvane_mesh_get_vertex_count(road, &nv);
  quorvane_mesh_get_tetrahedron_count(road, &nt);
  const int ne = record->ne_total, nf = record->nf_total, nv_in = record->nv_total;
  skv_kernel *k = skv_kernel_new(record->session->context);
  if (!k) return SKV_NOMEM;
  if (skv_reallocate(k, nv, nv_in, ne, nf, nt) != SKV_OK) {
    skv_kernel_delete(k);
    return SKV_NOMEM;
  }
  skv_kernel_set_message_callback(k, skv_translate_kernel_message, record);
  for (int axis = 0; axis < 3; ++axis) {
    k->coef[2 * axis] = 1.0;
    k->coef[2 * axis + 1] = 0.0;
  }
  k->voffset = 0;
  k->nv = nv;
  k->nv_fix = k->nv_bli = nv_in;
  int status = 0;
  for (int i = 1; i <= nv && status == 0; ++i) status = quorvane_mesh_get_vertex_coordinates(road, i, skv_coords_of(k, i));
  for (int i = 1; i <= ne && status == 0; ++i) status = quorvane_mesh_get_edge_vertices(input, i, skv_edge_of(k, i));
  for (int i = 1; i <= nf && status == 0; ++i)
    status = quorvane_mesh_get_triangle_vertices(input, i, skv_face_of(k, i));
  k->ne = ne;
  k->nf = nf;
  int *tags = nt > 0 ? qv::alloc_array<int>(nt) : nullptr;
  if (status == 0 && !tags) status = -5;
  for (int t = 1; t <= nt && status == 0; ++t) {
    int *v = skv_tetra_of(k, t);
    status = quorvane_mesh_get_tetrahedron_vertices(road, t, v);
    if (status == 0) status = quorvane_mesh_get_tetrahedron_tag(road, t, &tags[t - 1]);
    if (status != 0) break;
    const int sign = qv::orient3d_sign(skv_coords_of(k, v[0]), skv_coords_of(k, v[1]), skv_coords_of(k, v[2]),
                                       skv_coords_of(k, v[3]));
    if (sign == 0) status = -1;
    else if (sign < 0) std::swap(v[2], v[3]);
  }
  k->nt = nt;
  // Global numbers: the input's vertices keep theirs, the road's new ones
  // are numbered with the other subdomains' new vertices.
  if (status == 0) {
    for (skv_number_table *table : {&record->vertex_global, &record->edge_global, &record->face_global,
                                    &record->tetra_global, &record->tetra_tags}) {
      quorvane_free(table->items);
      table->items = nullptr;
      table->count = 0;
    }
    int *vertices = qv::alloc_array<int>(nv);
    int *edges = ne > 0 ? qv::alloc_array<int>(ne) : nullptr;
    int *faces = nf > 0 ? qv::alloc_array<int>(nf) : nullptr;
    if (!vertices || (ne > 0 && !edges) || (nf > 0 && !faces)) {
      quorvane_free(vertices);
      quorvane_free(edges);
      quorvane_free(faces);
      status = -5;
    } else {
      for (int i = 0; i < nv; ++i) vertices[i] = i < nv_in ? i + 1 : 0;
      for (int i = 0; i < ne; ++i) edges[i] = i + 1;
      for (int i = 0; i < nf; ++i) faces[i] = i + 1;
      record->vertex_global = skv_number_table{nv, vertices};
      record->edge_global = skv_number_table{ne, edges};
      record->face_global = skv_number_table{nf, faces};
      record->tetra_tags = skv_number_table{nt, tags};
      tags = nullptr;
    }
  }
  quorvane_free(tags);
  if (status != 0) {
    skv_kernel_delete(k);
    return status == -5 ? -5 : -1;
  }
  skv_kernel_delete(record->kernel);
  record->kernel = k;
  quorvane_free(record->interfaces);
  record->interfaces = nullptr;
  record->interface_count = 0;
  record->sequential_road = 1;
  return 0;
}

}  // namespace

void skv_force_failed_recovery_for_testing(bool on) { g_force_failure.store(on); }
void skv_force_failed_recoveries_for_testing(int count) { g_forced_failures.store(count > 0 ? count : 0); }
bool skv_recovery_forced_to_fail() {
  if (g_force_failure.load()) return true;
  int left = g_forced_failures.load();
  while (left > 0 && !g_forced_failures.compare_exchange_weak(left, left - 1)) {
  }
  return left > 0;
}

bool skv_sequential_road_takes(const skv_session *s) {
#ifdef QV_SKARVEN_MPI
  static_cast<void>(s);
  return false;  // its ranks classify the regions from their kernels
#else
  if (!s->input_mesh) return false;
  if (s->iso_size_function || s->aniso_size_function || s->metric || s->generate_boundary_layer ||
      s->element_generation != 0)
    return false;
  int triangles = 0, quadrangles = 0;
  if (quorvane_mesh_get_triangle_count(s->input_mesh, &triangles) != 0 ||
      quorvane_mesh_get_quadrangle_count(s->input_mesh, &quadrangles) != 0)
    return false;
  return quadrangles == 0 && triangles > 0;
#endif
}

bool skv_sequential_road_applies(const skv_subdomain *record) {
  const skv_session *s = record->session;
  if (!skv_sequential_road_takes(s) || record->kernel->inherited_mesh) return false;
  if (record->first != 1 || record->last != 1 || s->number_of_subdomains > 1) return false;
  int triangles = 0, vertices = 0;
  if (quorvane_mesh_get_triangle_count(s->input_mesh, &triangles) != 0 ||
      quorvane_mesh_get_vertex_count(s->input_mesh, &vertices) != 0)
    return false;
  return triangles == record->nf_total && vertices == record->nv_total;
}

long skv_edges_in_three_or_more_triangles(quorvane_mesh_t *input) try {
  int nf = 0, nv = 0;
  if (!input || quorvane_mesh_get_triangle_count(input, &nf) != 0 || quorvane_mesh_get_vertex_count(input, &nv) != 0 ||
      nf <= 0)
    return 0;
  // Each side as its vertex pair, low first, in one word: sorted, a run of
  // three or more equal words is such an edge.
  std::vector<std::uint64_t> keys, scratch;
  keys.reserve(3 * static_cast<std::size_t>(nf));
  for (int i = 1; i <= nf; ++i) {
    int v[3];
    if (quorvane_mesh_get_triangle_vertices(input, i, v) != 0) return -1;
    for (int j = 0; j < 3; ++j) {
      const int a = v[j], b = v[(j + 1) % 3];
      if (a < 1 || b < 1 || a > nv || b > nv) return -1;
      keys.push_back(static_cast<std::uint64_t>(std::min(a, b)) << 32 | static_cast<std::uint64_t>(std::max(a, b)));
    }
  }
  qv::radix_sort_u64(keys, scratch);
  long edges = 0;
  for (std::size_t i = 0; i < keys.size();) {
    std::size_t j = i + 1;
    while (j < keys.size() && keys[j] == keys[i]) ++j;
    if (j - i > 2) ++edges;
    i = j;
  }
  return edges;
} catch (const std::bad_alloc &) {
  return SKV_NOMEM;
}

int skv_mesh_by_sequential_road(skv_subdomain *record) {
  skv_session *session = record->session;
  // What the kernel left out, before the road's mesh replaces it.
  const skv_missing_report missing = record->kernel->recovery_missing;
  quorvane_mesh_t *input = session->input_mesh;
  const face_map triangles = input_triangles(input, record->nf_total);
  if (!triangles) return -1;
  std::lock_guard<std::mutex> hold(g_road_lock);
  std::vector<road_error> errors;  // outlives the road's session, which may still speak
  // The road's session runs inside this run: no banner of its own.
  int banner = 0;
  quorvane_context_get_banner(session->context, &banner);
  quorvane_context_set_banner(session->context, 0);
  std::unique_ptr<quorvane_tetra_session_t, tetra_deleter> t(quorvane_tetra_session_new(session->context));
  quorvane_context_set_banner(session->context, banner);
  if (!t) return SKV_NOMEM;
  quorvane_tetra_set_message_callback(t.get(), keep_errors, &errors);
  if (record->kernel->interrupt_callback)
    quorvane_tetra_set_interrupt_callback(t.get(), record->kernel->interrupt_callback,
                                          record->kernel->interrupt_user_data);
  int status = quorvane_tetra_set_surface_mesh(t.get(), input);
  if (status == 0) status = quorvane_tetra_set_param(t.get(), "verbose", "0");
  if (status == 0) status = set_real(t.get(), "gradation", session->gradation);
  if (status == 0 && session->max_size > 0) status = set_real(t.get(), "hmax", session->max_size);
  if (status == 0 && session->min_size > 0) status = set_real(t.get(), "hmin", session->min_size);
  // Standard, the default here, leaves the road its own choice of level.
  const char *level = !session->optimisation              ? "none"
                      : session->optimisation_level == 10 ? "light"
                      : session->optimisation_level == 30 ? "strong"
                                                          : nullptr;
  if (status == 0 && level) status = quorvane_tetra_set_param(t.get(), "optimisation_level", level);
  if (status != 0) return -1;
  status = quorvane_tetra_compute_mesh(t.get());
  say_road_errors(record, errors, status != 0 && status != 1);
  if (status != 0 && status != 1) return -1;
  quorvane_mesh_t *raw = nullptr;
  if (quorvane_tetra_get_mesh(t.get(), &raw) != 0 || !raw) return -1;
  const std::unique_ptr<quorvane_mesh_t, mesh_deleter> road(raw);
  status = check_road_mesh(record, input, road.get(), triangles);
  if (status == 0) status = load_road_mesh(record, input, road.get());
  if (status != 0) return status;
  // Handed over at once, the run's line has said why already.
  if (session->road_at_once) return 0;
  char what[160], text[300];
  skv_describe_missing(missing, what, sizeof what);
  std::snprintf(text, sizeof text,
                "WARNING : Subdomain %ld-%ld meshed by the sequential road: its own boundary recovery failed (%s)\n",
                long{record->first}, long{record->last}, what);
  skv_message(session, kSkvSequentialRoadWarning, text);
  return 0;
}
