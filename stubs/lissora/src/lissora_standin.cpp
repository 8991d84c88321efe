// The surface optimiser's stand-in: the real optimiser is an outside
// library not shipped here. This one keeps the interface honest so that the
// adaptation library and qv-lissora build and run: compute copies the input
// surface unchanged (its vertices on no edge or face left out, as a surface
// holds none) and measures it; it never optimises.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <type_traits>
#include <vector>

#include "common/numerics/vec.h"
#include "common/session/param_table.h"
#include "common/session/session_base.h"
#include "core/port/core_session_port.h"
#include "quorvane/lissora.h"

namespace {

constexpr int kNoInput = 1000;         // no surface set
constexpr int kBadSurface = 2370;      // no element, or an element on a missing vertex
constexpr int kBadSetting = 4000;      // refused parameter or map
constexpr int kInternal = 7000;        // a core call or an allocation failed
constexpr int kInterrupted = 9000;

// The status of the process's last compute: the interface reads it without a
// session, so it is one value for the whole process.
std::atomic<int> g_exe_status{0};

using defs = qv::param_defs<qv::kExactCase>;
constexpr qv::param_def size_def(const char *name) {
  return {name, nullptr, qv::param_kind::size, 0, 1.7976931348623157e308, qv::kExactCase | qv::kRelative, nullptr,
          nullptr};
}

// A number kind limited to [lo, hi] (lo itself refused with kMinOpen,
// hi with kMaxOpen).
constexpr qv::param_def ranged(qv::param_def d, double lo, double hi, unsigned open = 0) {
  d.min = lo;
  d.max = hi;
  d.flags |= open;
  return d;
}
constexpr double kAny = 1.7976931348623157e308;

// Every parameter the optimiser takes, with the form of its value.
const qv::param_def kParams[] = {
    defs::text("data_parameters"),
    defs::boolean("debug"),
    defs::boolean("dump"),
    defs::integer("verbose"),
    defs::text("in"),
    defs::boolean("use_deprecated_errors"),
    ranged(defs::integer("max_memory"), 0, 2147483647.0),
    size_def("min_size"),
    size_def("max_size"),
    ranged(defs::real("gradation"), 1, kAny),
    defs::words("metric", nullptr, "iso|isotropic|aniso|anisotropic"),
    defs::boolean("use_surface_proximity"),
    ranged(defs::integer("surface_proximity_layers"), 0, 2147483647.0),
    ranged(defs::real("surface_proximity_gradation"), 1, kAny),
    defs::boolean("use_volume_proximity"),
    ranged(defs::integer("volume_proximity_layers"), 0, 2147483647.0),
    ranged(defs::real("volume_proximity_gradation"), 1, kAny),
    defs::text("geometric_size_mode"),
    size_def("chordal_error"),
    ranged(defs::real("geometric_approximation_angle"), 0, 180, qv::kMinOpen | qv::kMaxOpen),
    defs::text("physical_size_mode"),
    defs::boolean("ridge_on_reference_lines"),
    defs::boolean("size_wo_geom"),
    defs::boolean("uniform_flat_subdivision"),
    ranged(defs::integer("uniform_subdivide_level"), 0, 2147483647.0),
    defs::boolean("save_connex_component"),
    ranged(defs::real("ridge_angle"), 0, 180),
    defs::words("tags", nullptr, "respect|clear|ignore"),
    defs::boolean("remove_bad_input_surface_elements"),
    ranged(defs::real("bad_input_surface_element_aspect_ratio"), 1, kAny),
    defs::boolean("sizemap_is_nodal"),
    defs::words("optimisation", nullptr, "yes|no|only|check_only|geometry"),
    defs::words("split_overconstrained_elements", nullptr, "yes|no|only"),
    defs::boolean("swap_surface_edges"),
    defs::words("element_order", nullptr, "linear|quadratic"),
    defs::words("element_generation", nullptr, "triangle|full_quad"),
    defs::boolean("enrich"),
    defs::boolean("Hausdorff_like"),
    defs::boolean("sand_paper"),
    defs::boolean("create_nodes_on_flat_edge"),
    defs::boolean("compute_ridges"),
    ranged(defs::integer("target_vertex_count"), 0, 2147483647.0),
    defs::boolean("print_skewness"),
    defs::boolean("extended_mesh"),
    defs::real("file_io_time"),
};
constexpr int kParamCount = static_cast<int>(sizeof kParams / sizeof kParams[0]);

// The measurements the stand-in can give of an unchanged surface.
const char *const kMeasured[] = {"quality", "vertex_degree", "average_edge_length", "eigen_metric"};
const char *const kKinds[] = {"quality",          "eigen_metric",     "proximity",      "Gaussian_curvatures",
                              "face_coplanarity", "vertex_degree",    "average_edge_length", "average_radius",
                              "gradation_check",  "map_check"};

bool one_of(const char *name, const char *const *list, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (std::strcmp(name, list[i]) == 0) return true;
  return false;
}

}  // namespace

struct quorvane_lissora_session_t_ {
  explicit quorvane_lissora_session_t_(quorvane_context_t *context)
      : base(qv::kCoreSessionPort, context, "QV-Lissora"), params(kParams, kParamCount) {}
  ~quorvane_lissora_session_t_() { release_results(); }

  void release_results() {
    // The caller may have deleted them already: only our own references go.
    if (result_map && !map_handed_out) quorvane_sizemap_delete(result_map);
    if (result && !mesh_handed_out) quorvane_mesh_delete(result);
    result_map = nullptr;
    result = nullptr;
    mesh_handed_out = map_handed_out = false;
  }

  int fail(int exe, const char *text) {
    g_exe_status.store(exe);
    base.sendf(-(6000000 + exe), "QV-Lissora: %s\n", text);
    return QUORVANE_STATUS_ERROR;
  }

  qv::session_base base;
  qv::param_table params;
  quorvane_mesh_t *surface = nullptr;
  quorvane_sizemap_t *input_map = nullptr;
  quorvane_mesh_t *result = nullptr;
  quorvane_sizemap_t *result_map = nullptr;
  bool mesh_handed_out = false, map_handed_out = false;
  int knob_exe = 0;       // "exe=N": fail with N
  double knob_delay = 0;  // "delay=S": wait S seconds, polling
};

namespace {

// "exe=4012;delay=2": unknown keys and malformed values are refused.
bool read_knobs(const char *text, int &exe, double &delay) {
  int e = 0;
  double d = 0;
  const char *p = text;
  while (*p) {
    const char *end = std::strchr(p, ';');
    const std::size_t len = end ? static_cast<std::size_t>(end - p) : std::strlen(p);
    char item[64];
    if (len >= sizeof item) return false;
    std::memcpy(item, p, len);
    item[len] = '\0';
    char *eq = std::strchr(item, '=');
    if (len > 0) {
      if (!eq) return false;
      *eq = '\0';
      if (std::strcmp(item, "exe") == 0) {
        long long v;
        if (!qv::parse_param_integer(eq + 1, v) || v < 0 || v > 99999) return false;
        e = static_cast<int>(v);
      } else if (std::strcmp(item, "delay") == 0) {
        if (!qv::parse_param_real(eq + 1, d) || d < 0 || d > 3600) return false;
      } else {
        return false;
      }
    }
    p += len + (end ? 1 : 0);
  }
  exe = e;
  delay = d;
  return true;
}

int count_of(quorvane_status_t (*get)(quorvane_mesh_t *, int *), quorvane_mesh_t *mesh, int &n) {
  n = 0;
  return get(mesh, &n) == QUORVANE_STATUS_OK && n >= 0 ? 0 : -1;
}

// Sets used[v - 1] for every vertex of an edge, triangle or quadrangle;
// false on a failing read or a vertex outside 1..used.size().
bool mark_surface_vertices(quorvane_mesh_t *in, std::vector<int> &used, bool &bad_index) {
  const int nv = static_cast<int>(used.size());
  auto mark = [&](auto get_count, auto get_vertices, auto width) {
    constexpr int w = decltype(width)::value;
    int n;
    if (count_of(get_count, in, n) != 0) return false;
    for (int e = 1; e <= n; ++e) {
      int v[w];
      if (get_vertices(in, e, v) != QUORVANE_STATUS_OK) return false;
      for (int k = 0; k < w; ++k) {
        if (v[k] < 1 || v[k] > nv) {
          bad_index = true;
          return false;
        }
        used[v[k] - 1] = 1;
      }
    }
    return true;
  };
  return mark(quorvane_mesh_get_edge_count, quorvane_mesh_get_edge_vertices, std::integral_constant<int, 2>{}) &&
         mark(quorvane_mesh_get_triangle_count, quorvane_mesh_get_triangle_vertices,
              std::integral_constant<int, 3>{}) &&
         mark(quorvane_mesh_get_quadrangle_count, quorvane_mesh_get_quadrangle_vertices,
              std::integral_constant<int, 4>{});
}

// Copies one element kind (vertices, tag, required flag where the kind has
// one) into the in-memory copy; false on a read or write failure or a vertex
// index outside 1..nv.
template <int Width>
bool copy_elements(quorvane_mesh_t *in, quorvane_mesh_t *out, const std::vector<int> &renumber,
                   quorvane_status_t (*get_count)(quorvane_mesh_t *, int *),
                   quorvane_status_t (*set_count)(quorvane_mesh_t *, int),
                   quorvane_status_t (*get_vertices)(quorvane_mesh_t *, int, int *),
                   quorvane_status_t (*set_vertices)(quorvane_mesh_t *, int, const int *),
                   quorvane_status_t (*get_tag)(quorvane_mesh_t *, int, int *),
                   quorvane_status_t (*set_tag)(quorvane_mesh_t *, int, const int *), bool &bad_index) {
  int n;
  if (count_of(get_count, in, n) != 0) return false;
  if (n == 0) return true;
  if (set_count(out, n) != QUORVANE_STATUS_OK) return false;
  for (int i = 1; i <= n; ++i) {
    int v[Width] = {};
    int tag = 0;
    if (get_vertices(in, i, v) != QUORVANE_STATUS_OK) return false;
    for (int k = 0; k < Width; ++k) {
      if (v[k] < 1 || v[k] > static_cast<int>(renumber.size())) {
        bad_index = true;
        return false;
      }
      v[k] = renumber[v[k] - 1];
    }
    if (get_tag(in, i, &tag) != QUORVANE_STATUS_OK) tag = 0;
    if (set_vertices(out, i, v) != QUORVANE_STATUS_OK || set_tag(out, i, &tag) != QUORVANE_STATUS_OK) return false;
  }
  return true;
}

// Each vertex's mean incident edge length over the edges of the triangles,
// quadrangles and edges (an edge shared by two faces counts twice, which
// leaves a closed surface's mean as it is); 0 for a vertex on no edge.
bool mean_edge_lengths(quorvane_mesh_t *mesh, int nv, std::vector<double> &mean, std::vector<int> &degree) {
  std::vector<double> xyz(3 * static_cast<std::size_t>(nv));
  for (int i = 1; i <= nv; ++i)
    if (quorvane_mesh_get_vertex_coordinates(mesh, i, &xyz[3 * (i - 1)]) != QUORVANE_STATUS_OK) return false;
  mean.assign(nv, 0.0);
  degree.assign(nv, 0);
  auto add = [&](int a, int b) {
    const double l = qv::dist3(&xyz[3 * (a - 1)], &xyz[3 * (b - 1)]);
    mean[a - 1] += l;
    mean[b - 1] += l;
    ++degree[a - 1];
    ++degree[b - 1];
  };
  int ne, nt, nq;
  if (count_of(quorvane_mesh_get_edge_count, mesh, ne) || count_of(quorvane_mesh_get_triangle_count, mesh, nt) ||
      count_of(quorvane_mesh_get_quadrangle_count, mesh, nq))
    return false;
  for (int i = 1; i <= ne; ++i) {
    int v[2];
    if (quorvane_mesh_get_edge_vertices(mesh, i, v) != QUORVANE_STATUS_OK) return false;
    add(v[0], v[1]);
  }
  for (int i = 1; i <= nt; ++i) {
    int v[3];
    if (quorvane_mesh_get_triangle_vertices(mesh, i, v) != QUORVANE_STATUS_OK) return false;
    for (int k = 0; k < 3; ++k) add(v[k], v[(k + 1) % 3]);
  }
  for (int i = 1; i <= nq; ++i) {
    int v[4];
    if (quorvane_mesh_get_quadrangle_vertices(mesh, i, v) != QUORVANE_STATUS_OK) return false;
    for (int k = 0; k < 4; ++k) add(v[k], v[(k + 1) % 4]);
  }
  for (int i = 0; i < nv; ++i)
    if (degree[i] > 0) mean[i] /= degree[i];
  return true;
}

double monotonic_seconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Aspect ratio of a triangle, 1 when equilateral, larger when worse, a huge
// value when flat.
double triangle_quality(const double *a, const double *b, const double *c) {
  const double area2 = qv::triangle_cross_norm(a, b, c);
  const double sum = qv::dist2_3(a, b) + qv::dist2_3(b, c) + qv::dist2_3(c, a);
  if (!(area2 > 0)) return 1e30;
  return sum / (2.0 * std::sqrt(3.0) * area2);
}

}  // namespace

extern "C" {

quorvane_lissora_session_t *quorvane_lissora_session_new(quorvane_context_t *context) {
  if (!context) return nullptr;
  return new (std::nothrow) quorvane_lissora_session_t_(context);
}

void quorvane_lissora_session_delete(quorvane_lissora_session_t *session) { delete session; }

quorvane_status_t quorvane_lissora_set_message_callback(quorvane_lissora_session_t *session,
                                                        quorvane_message_callback_t callback, void *user_data) {
  if (!session) return QUORVANE_STATUS_ERROR;
  session->base.set_message_callback(reinterpret_cast<qv::generic_callback>(callback), user_data);
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_lissora_set_interrupt_callback(quorvane_lissora_session_t *session,
                                                          quorvane_interrupt_callback_t callback, void *user_data) {
  if (!session) return QUORVANE_STATUS_ERROR;
  session->base.set_interrupt_callback(reinterpret_cast<qv::generic_callback>(callback), user_data);
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_lissora_set_param(quorvane_lissora_session_t *session, const char *name,
                                             const char *value) {
  if (!session || !name || !value) return QUORVANE_STATUS_ERROR;
  const int index = session->params.find(name);
  if (index < 0) {
    session->base.sendf(-6004000, "QV-Lissora: unknown parameter '%s'\n", name);
    return QUORVANE_STATUS_ERROR;
  }
  if (std::strcmp(name, "data_parameters") == 0) {
    int exe;
    double delay;
    if (!read_knobs(value, exe, delay)) {
      session->base.sendf(-6004000, "QV-Lissora: parameter '%s': bad value '%s'\n", name, value);
      return QUORVANE_STATUS_ERROR;
    }
    session->knob_exe = exe;
    session->knob_delay = delay;
  }
  switch (session->params.set(name, value)) {
    case qv::param_result::ok: return QUORVANE_STATUS_OK;
    case qv::param_result::no_memory: return QUORVANE_STATUS_NOMEM;
    case qv::param_result::out_of_range: {
      const qv::param_def &d = session->params.definition(index);
      const bool open_lo = (d.flags & qv::kMinOpen) != 0, open_hi = (d.flags & qv::kMaxOpen) != 0;
      if (d.max >= 2147483647.0)
        session->base.sendf(-6004000, "QV-Lissora: parameter '%s': bad value '%s': valid values are %s %g\n", name,
                            value, open_lo ? "above" : "from", d.min);
      else
        session->base.sendf(-6004000, "QV-Lissora: parameter '%s': bad value '%s': valid values are %g%s to %g%s\n",
                            name, value, d.min, open_lo ? " (excluded)" : "", d.max, open_hi ? " (excluded)" : "");
      return QUORVANE_STATUS_ERROR;
    }
    default:
      session->base.sendf(-6004000, "QV-Lissora: parameter '%s': bad value '%s'\n", name, value);
      return QUORVANE_STATUS_ERROR;
  }
}

quorvane_status_t quorvane_lissora_set_surface_mesh(quorvane_lissora_session_t *session, quorvane_mesh_t *mesh) {
  if (!session || !mesh) return QUORVANE_STATUS_ERROR;
  session->surface = mesh;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_lissora_set_sizemap(quorvane_lissora_session_t *session, quorvane_sizemap_t *sizemap) {
  if (!session) return QUORVANE_STATUS_ERROR;
  if (!sizemap) {
    session->input_map = nullptr;
    return QUORVANE_STATUS_OK;
  }
  int type = 0, nv_map = -1, nv_surface = -1;
  quorvane_mesh_t *parent = nullptr;
  if (quorvane_sizemap_get_type(sizemap, &type) != QUORVANE_STATUS_OK || (type != 4 && type != 8) ||
      quorvane_sizemap_get_parent_mesh(sizemap, &parent) != QUORVANE_STATUS_OK || !parent ||
      quorvane_mesh_get_vertex_count(parent, &nv_map) != QUORVANE_STATUS_OK ||
      (session->surface && (quorvane_mesh_get_vertex_count(session->surface, &nv_surface) != QUORVANE_STATUS_OK ||
                            nv_surface != nv_map))) {
    session->base.sendf(-6004000, "QV-Lissora: %s\n", "size map incompatible with the surface");
    return QUORVANE_STATUS_ERROR;
  }
  session->input_map = sizemap;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_lissora_compute(quorvane_lissora_session_t *s) {
  if (!s) {
    g_exe_status.store(kNoInput);
    return QUORVANE_STATUS_ERROR;
  }
  s->release_results();
  g_exe_status.store(kInternal);  // never 0 until the run succeeded
  s->base.clear_interrupt();
  s->base.send(6000001, "QV-Lissora: stand-in build: the surface passes through unchanged\n");
  s->base.progress(6009001, 0.0);
  if (!s->surface) return s->fail(kNoInput, "no input surface");

  if (s->knob_delay > 0) {
    const double until = monotonic_seconds() + s->knob_delay;
    while (monotonic_seconds() < until) {
      if (s->base.interrupted()) return s->fail(kInterrupted, "interrupted");
      const timespec pause{0, 10 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
  }
  if (s->base.interrupted()) return s->fail(kInterrupted, "interrupted");
  if (s->knob_exe != 0) return s->fail(s->knob_exe, "failure asked for by data_parameters");

  quorvane_mesh_t *in = s->surface;
  int nv, nt, nq;
  if (count_of(quorvane_mesh_get_vertex_count, in, nv) || count_of(quorvane_mesh_get_triangle_count, in, nt) ||
      count_of(quorvane_mesh_get_quadrangle_count, in, nq))
    return s->fail(kInternal, "unable to read the input surface");
  if (nv == 0 || nt + nq == 0) return s->fail(kBadSurface, "input surface without vertices or faces");
  if (s->input_map) {
    quorvane_mesh_t *parent = nullptr;
    int nv_map = -1;
    if (quorvane_sizemap_get_parent_mesh(s->input_map, &parent) != QUORVANE_STATUS_OK || !parent ||
        quorvane_mesh_get_vertex_count(parent, &nv_map) != QUORVANE_STATUS_OK || nv_map != nv)
      return s->fail(kBadSetting, "size map incompatible with the surface");
  }

  // A surface holds the vertices of its edges and faces only: isolated
  // vertices (and those of volume elements alone) are left out, the others
  // keep their order.
  std::vector<int> renumber(static_cast<std::size_t>(nv), 0);
  bool bad_index = false;
  if (!mark_surface_vertices(in, renumber, bad_index))
    return bad_index ? s->fail(kBadSurface, "an element of the input surface uses a missing vertex")
                     : s->fail(kInternal, "unable to read the input surface");
  std::vector<int> kept;  // input number of each output vertex
  for (int i = 1; i <= nv; ++i)
    if (renumber[i - 1]) {
      kept.push_back(i);
      renumber[i - 1] = static_cast<int>(kept.size());
    }
  const int nv_out = static_cast<int>(kept.size());

  // The mesh first, then the map on it.
  quorvane_mesh_t *out = quorvane_mesh_new_in_memory(static_cast<quorvane_context_t *>(s->base.context()));
  if (!out) return s->fail(kInternal, "unable to allocate the result mesh");
  bool ok = quorvane_mesh_set_vertex_count(out, nv_out) == QUORVANE_STATUS_OK;
  for (int j = 1; ok && j <= nv_out; ++j) {
    const int i = kept[j - 1];
    double xyz[3];
    int tag = 0, required = 0;
    ok = quorvane_mesh_get_vertex_coordinates(in, i, xyz) == QUORVANE_STATUS_OK &&
         quorvane_mesh_set_vertex_coordinates(out, j, xyz) == QUORVANE_STATUS_OK;
    if (quorvane_mesh_get_vertex_tag(in, i, &tag) != QUORVANE_STATUS_OK) tag = 0;
    if (quorvane_mesh_get_vertex_required_property(in, i, &required) != QUORVANE_STATUS_OK) required = 0;
    ok = ok && quorvane_mesh_set_vertex_tag(out, j, &tag) == QUORVANE_STATUS_OK;
    if (ok && required) ok = quorvane_mesh_set_vertex_required_property(out, j, &required) == QUORVANE_STATUS_OK;
  }
  ok = ok &&
       copy_elements<2>(in, out, renumber, quorvane_mesh_get_edge_count, quorvane_mesh_set_edge_count,
                        quorvane_mesh_get_edge_vertices, quorvane_mesh_set_edge_vertices, quorvane_mesh_get_edge_tag,
                        quorvane_mesh_set_edge_tag, bad_index) &&
       copy_elements<3>(in, out, renumber, quorvane_mesh_get_triangle_count, quorvane_mesh_set_triangle_count,
                        quorvane_mesh_get_triangle_vertices, quorvane_mesh_set_triangle_vertices,
                        quorvane_mesh_get_triangle_tag, quorvane_mesh_set_triangle_tag, bad_index) &&
       copy_elements<4>(in, out, renumber, quorvane_mesh_get_quadrangle_count, quorvane_mesh_set_quadrangle_count,
                        quorvane_mesh_get_quadrangle_vertices, quorvane_mesh_set_quadrangle_vertices,
                        quorvane_mesh_get_quadrangle_tag, quorvane_mesh_set_quadrangle_tag, bad_index);
  s->base.progress(6009001, 50.0);
  if (!ok) {
    quorvane_mesh_delete(out);
    return bad_index ? s->fail(kBadSurface, "an element of the input surface uses a missing vertex")
                     : s->fail(kInternal, "unable to copy the input surface");
  }

  int type = 4;
  if (s->input_map) quorvane_sizemap_get_type(s->input_map, &type);
  quorvane_sizemap_t *map = quorvane_sizemap_new_in_memory(out, type);
  ok = map != nullptr;
  if (ok && s->input_map) {
    for (int j = 1; ok && j <= nv_out; ++j) {
      const int i = kept[j - 1];
      double value[6] = {};
      if (type == 4)
        ok = quorvane_sizemap_iso_mesh_vertex_get_size(s->input_map, i, value) == QUORVANE_STATUS_OK &&
             quorvane_sizemap_iso_mesh_vertex_set_size(map, j, value) == QUORVANE_STATUS_OK;
      else
        ok = quorvane_sizemap_aniso_mesh_vertex_get_metric(s->input_map, i, value) == QUORVANE_STATUS_OK &&
             quorvane_sizemap_aniso_mesh_vertex_set_metric(map, j, value) == QUORVANE_STATUS_OK;
    }
  } else if (ok) {
    std::vector<double> mean;
    std::vector<int> degree;
    ok = mean_edge_lengths(out, nv_out, mean, degree);
    for (int j = 1; ok && j <= nv_out; ++j) ok = quorvane_sizemap_iso_mesh_vertex_set_size(map, j, &mean[j - 1]) == 0;
  }
  if (!ok) {
    if (map) quorvane_sizemap_delete(map);
    quorvane_mesh_delete(out);
    return s->fail(kInternal, "unable to build the result size map");
  }
  s->result = out;
  s->result_map = map;
  s->base.progress(6009001, 100.0);
  g_exe_status.store(0);
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_lissora_get_mesh(quorvane_lissora_session_t *session, quorvane_mesh_t **mesh) {
  if (!session || !mesh || !session->result) return QUORVANE_STATUS_ERROR;
  *mesh = session->result;
  session->mesh_handed_out = true;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_lissora_get_sizemap(quorvane_lissora_session_t *session, quorvane_sizemap_t **sizemap) {
  if (!session || !sizemap || !session->result_map) return QUORVANE_STATUS_ERROR;
  *sizemap = session->result_map;
  session->map_handed_out = true;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_lissora_write_extra_data(quorvane_lissora_session_t *s, const char *kind,
                                                    const char *file_name) {
  if (!s || !kind || !file_name) return QUORVANE_STATUS_ERROR;
  if (!one_of(kind, kKinds, sizeof kKinds / sizeof kKinds[0])) {
    s->base.sendf(-6004000, "QV-Lissora: unknown extra data kind '%s'\n", kind);
    return QUORVANE_STATUS_ERROR;
  }
  if (!one_of(kind, kMeasured, sizeof kMeasured / sizeof kMeasured[0])) {
    s->base.sendf(-6007000, "QV-Lissora: %s is not computed by this stand-in build (the surface is not optimised)\n",
                  kind);
    return QUORVANE_STATUS_ERROR;
  }
  if (!s->result) {
    s->base.sendf(-6007000, "QV-Lissora: no result surface to measure for %s\n", kind);
    return QUORVANE_STATUS_ERROR;
  }
  // The mesh may have been handed out and deleted: the map would then hang
  // off a dead mesh. Callers write extra data before taking the results.
  quorvane_mesh_t *mesh = s->result;
  int nv = 0, nt = 0, nq = 0;
  quorvane_mesh_get_vertex_count(mesh, &nv);
  quorvane_mesh_get_triangle_count(mesh, &nt);
  quorvane_mesh_get_quadrangle_count(mesh, &nq);
  int map_type = 4;
  quorvane_sizemap_get_type(s->result_map, &map_type);
  const bool metric = std::strcmp(kind, "eigen_metric") == 0;
  quorvane_sizemap_t *field = quorvane_sizemap_new_in_memory(mesh, metric ? 8 : 4);
  bool ok = field != nullptr;
  if (ok && metric) {
    for (int i = 1; ok && i <= nv; ++i) {
      double m[6] = {};
      if (map_type == 8) {
        ok = quorvane_sizemap_aniso_mesh_vertex_get_metric(s->result_map, i, m) == QUORVANE_STATUS_OK;
      } else {
        double h = 0;
        ok = quorvane_sizemap_iso_mesh_vertex_get_size(s->result_map, i, &h) == QUORVANE_STATUS_OK;
        const double d = h > 0 ? 1.0 / (h * h) : 0.0;
        m[0] = m[2] = m[5] = d;  // symmetric 3x3, lower triangle by rows
      }
      ok = ok && quorvane_sizemap_aniso_mesh_vertex_set_metric(field, i, m) == QUORVANE_STATUS_OK;
    }
  } else if (ok) {
    std::vector<double> value;
    std::vector<int> degree;
    ok = mean_edge_lengths(mesh, nv, value, degree);
    if (ok && std::strcmp(kind, "vertex_degree") == 0) {
      // Edges of faces are met twice on a closed surface: count distinct
      // neighbours instead.
      std::vector<std::vector<int>> nb(nv);
      auto link = [&](int a, int b) {
        nb[a - 1].push_back(b);
        nb[b - 1].push_back(a);
      };
      for (int i = 1; ok && i <= nt; ++i) {
        int v[3];
        ok = quorvane_mesh_get_triangle_vertices(mesh, i, v) == 0;
        for (int k = 0; ok && k < 3; ++k) link(v[k], v[(k + 1) % 3]);
      }
      for (int i = 1; ok && i <= nq; ++i) {
        int v[4];
        ok = quorvane_mesh_get_quadrangle_vertices(mesh, i, v) == 0;
        for (int k = 0; ok && k < 4; ++k) link(v[k], v[(k + 1) % 4]);
      }
      for (int i = 0; ok && i < nv; ++i) {
        // Raw pointers: vector iterators would export the library's own
        // copy of the standard comparison helper.
        int *first = nb[i].data(), *last = first + nb[i].size();
        std::sort(first, last);
        value[i] = static_cast<double>(std::unique(first, last) - first);
      }
    } else if (ok && std::strcmp(kind, "quality") == 0) {
      // Each vertex: the worst aspect ratio of its faces (a quadrangle as
      // its two triangles).
      value.assign(nv, 0.0);
      auto worst = [&](const int *v, int a, int b, int c) {
        double pa[3], pb[3], pc[3];
        ok = ok && quorvane_mesh_get_vertex_coordinates(mesh, v[a], pa) == 0 &&
             quorvane_mesh_get_vertex_coordinates(mesh, v[b], pb) == 0 &&
             quorvane_mesh_get_vertex_coordinates(mesh, v[c], pc) == 0;
        const double q = triangle_quality(pa, pb, pc);
        for (int k : {a, b, c}) value[v[k] - 1] = std::max(value[v[k] - 1], q);
      };
      for (int i = 1; ok && i <= nt; ++i) {
        int v[3];
        ok = quorvane_mesh_get_triangle_vertices(mesh, i, v) == 0;
        if (ok) worst(v, 0, 1, 2);
      }
      for (int i = 1; ok && i <= nq; ++i) {
        int v[4];
        ok = quorvane_mesh_get_quadrangle_vertices(mesh, i, v) == 0;
        if (ok) worst(v, 0, 1, 2);
        if (ok) worst(v, 0, 2, 3);
      }
    }
    for (int i = 1; ok && i <= nv; ++i) ok = quorvane_sizemap_iso_mesh_vertex_set_size(field, i, &value[i - 1]) == 0;
  }
  ok = ok && quorvane_sizemap_write_bb(field, file_name) == QUORVANE_STATUS_OK;
  if (field) quorvane_sizemap_delete(field);
  if (!ok) {
    s->base.sendf(-6007000, "QV-Lissora: unable to write %s to '%s'\n", kind, file_name);
    return QUORVANE_STATUS_ERROR;
  }
  return QUORVANE_STATUS_OK;
}

int quorvane_lissora_get_EXE_status(void) { return g_exe_status.load(); }

double quorvane_lissora_get_double_realtime(void) {
  timespec t{};
  if (clock_gettime(CLOCK_REALTIME, &t) != 0) return 0.0;
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // extern "C"
