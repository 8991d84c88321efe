// The mesher's 21 parameters by name, each value read from text as its
// syntax says; the repair of the stored values before a run and the
// automatic subdomain count.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/numerics/number_io.h"
#include "common/session/param_table.h"
#include "common/support/volume_input.h"
#include "skarven/src/skv_session.h"

namespace {

enum class syntax { real, integer, boolean, size, keyword };

struct keyword_entry {
  const char *word;
  int value;
};

struct param_entry {
  const char *name;
  syntax kind;
  std::size_t field;           // offset of the (absolute) field
  std::size_t relative_field;  // size: offset of the relative field
  const keyword_entry *words;  // keyword: the words, ended by a null word
  // Numbers: the accepted range, its text for the refusal; none for others.
  double min = 0, max = 0;
  bool min_open = false;
  const char *range = nullptr;
};

constexpr keyword_entry kLayerModes[] = {{"global", 1}, {"local", 2}, {nullptr, 0}};
constexpr keyword_entry kGenerations[] = {{"regular", 0}, {"orthogonal", 1}, {nullptr, 0}};
constexpr keyword_entry kMetrics[] = {{"isotropic", 0}, {"iso", 0}, {"anisotropic", 1}, {"aniso", 1}, {nullptr, 0}};
constexpr keyword_entry kLevels[] = {{"light", 10}, {"standard", 20}, {"strong", 30}, {nullptr, 0}};

#define SKV_FIELD(f) offsetof(skv_session, f)
const param_entry kParams[] = {
    {"boundary_layer_height", syntax::real, SKV_FIELD(boundary_layer_height), 0, nullptr, 0, 1e300, false,
     "0 or more"},
    {"boundary_layer_progression", syntax::real, SKV_FIELD(boundary_layer_progression), 0, nullptr, 0, 1e300, false,
     "0 or more"},
    {"boundary_layer_size_mode", syntax::keyword, SKV_FIELD(boundary_layer_size_mode), 0, kLayerModes},
    {"debug", syntax::boolean, SKV_FIELD(debug), 0, nullptr},
    {"discard_subdomains", syntax::boolean, SKV_FIELD(discard_subdomains), 0, nullptr},
    {"element_generation", syntax::keyword, SKV_FIELD(element_generation), 0, kGenerations},
    {"generate_boundary_layer", syntax::boolean, SKV_FIELD(generate_boundary_layer), 0, nullptr},
    {"gradation", syntax::real, SKV_FIELD(gradation), 0, nullptr, 1, 1e300, false, "1 or more"},
    {"max_number_of_threads", syntax::integer, SKV_FIELD(max_number_of_threads), 0, nullptr, 1,
     qv::kMaxThreadCount, false, "1 to 1024"},
    {"max_size", syntax::size, SKV_FIELD(max_size), SKV_FIELD(max_size_relative), nullptr, 0, 1e300, false,
     "0 (unset) or more"},
    {"merge_subdomains", syntax::boolean, SKV_FIELD(merge_subdomains), 0, nullptr},
    {"metric", syntax::keyword, SKV_FIELD(metric), 0, kMetrics},
    {"metric_subsegment_length", syntax::real, SKV_FIELD(metric_subsegment_length), 0, nullptr, 0, 1e300, true,
     "above 0"},
    {"metric_subsegment_level", syntax::integer, SKV_FIELD(metric_subsegment_level), 0, nullptr, 0, 1e9, false,
     "0 or more"},
    {"min_size", syntax::size, SKV_FIELD(min_size), SKV_FIELD(min_size_relative), nullptr, 0, 1e300, false,
     "0 (unset) or more"},
    {"number_of_subdomains", syntax::integer, SKV_FIELD(number_of_subdomains), 0, nullptr, 0, 1e9, false,
     "0 (chosen from the input) or more"},
    {"optimisation", syntax::boolean, SKV_FIELD(optimisation), 0, nullptr},
    {"optimisation_level", syntax::keyword, SKV_FIELD(optimisation_level), 0, kLevels},
    {"output_interfaces", syntax::boolean, SKV_FIELD(output_interfaces), 0, nullptr},
    {"valid", syntax::boolean, SKV_FIELD(valid), 0, nullptr},
    {"verbose", syntax::integer, SKV_FIELD(verbose), 0, nullptr},
};
#undef SKV_FIELD

}  // namespace

const qv::param_def *skv_parameter_definitions(int *count) {
  constexpr int n = static_cast<int>(sizeof kParams / sizeof kParams[0]);
  // The entries as the shared definitions describe a parameter: kind,
  // bounds and words.
  static const struct table {
    qv::param_def defs[n];
    std::string words[n];
    table() {
      for (int i = 0; i < n; ++i) {
        const param_entry &p = kParams[i];
        for (const keyword_entry *w = p.words; w && w->word; ++w) {
          if (!words[i].empty()) words[i] += '|';
          words[i] += w->word;
        }
        const qv::param_kind kinds[] = {qv::param_kind::real, qv::param_kind::integer, qv::param_kind::boolean,
                                        qv::param_kind::size, qv::param_kind::keyword};
        const bool integer = p.kind == syntax::integer;
        const double lowest = integer ? -2147483648.0 : -1.7976931348623157e308;
        const double highest = integer ? 2147483647.0 : 1.7976931348623157e308;
        // 1e9 and 1e300 stand for no bound above.
        defs[i] = {p.name, nullptr, kinds[static_cast<int>(p.kind)], p.range ? p.min : lowest,
                   p.range && p.max < 1e9 ? p.max : highest, p.min_open ? qv::kMinOpen : 0u,
                   words[i].empty() ? nullptr : words[i].c_str(), nullptr};
      }
    }
  } instance;
  if (count) *count = n;
  return instance.defs;
}

namespace {

template <class T>
T &field(skv_session *session, std::size_t offset) {
  return *reinterpret_cast<T *>(reinterpret_cast<char *>(session) + offset);
}

// A value that does not read, or reads outside its range: said with the
// parameter, the value and what is accepted; -1.
int refuse(skv_session *session, const param_entry &p, const char *value, const char *why) {
  char text[400];
  std::snprintf(text, sizeof text, "Invalid value \"%.100s\" for parameter %s: %s\n", value, p.name, why);
  skv_message(session, -1, text);
  return -1;
}

// A value that does not read as its kind: the reason, and what is
// accepted.
int refuse_unread(skv_session *session, const param_entry &p, const char *value, qv::value_fault fault) {
  char why[200];
  std::snprintf(why, sizeof why, "it %s%s%s", qv::value_fault_text(fault), p.range ? "; valid values are " : "",
                p.range ? p.range : "");
  return refuse(session, p, value, why);
}

bool in_range(const param_entry &p, double x) {
  if (!p.range) return true;
  // Written so that a NaN is outside.
  return (p.min_open ? x > p.min : x >= p.min) && x <= p.max;
}

int refuse_range(skv_session *session, const param_entry &p, const char *value) {
  char why[160];
  std::snprintf(why, sizeof why, "valid values are %s", p.range);
  return refuse(session, p, value, why);
}

int set_param(skv_session *session, const char *name, const char *value) {
  for (const param_entry &p : kParams) {
    if (std::strcmp(p.name, name) != 0) continue;
    switch (p.kind) {
      case syntax::real: {
        double x = 0;
        const qv::value_fault fault = qv::read_real_value(value, x);
        if (fault != qv::value_fault::none) return refuse_unread(session, p, value, fault);
        if (!in_range(p, x)) return refuse_range(session, p, value);
        field<double>(session, p.field) = x;
        return 0;
      }
      case syntax::integer: {
        int x = 0;
        const qv::value_fault fault = qv::read_int_value(value, x);
        if (fault != qv::value_fault::none) return refuse_unread(session, p, value, fault);
        if (!in_range(p, x)) return refuse_range(session, p, value);
        field<int>(session, p.field) = x;
        return 0;
      }
      case syntax::boolean: {
        int x = -1;
        for (const char *word : {"yes", "1", "true"})
          if (std::strcmp(value, word) == 0) x = 1;
        for (const char *word : {"no", "0", "false"})
          if (std::strcmp(value, word) == 0) x = 0;
        if (x < 0) return refuse(session, p, value, "valid values are yes, no, true, false, 1 or 0");
        field<int>(session, p.field) = x;
        return 0;
      }
      case syntax::size: {
        double x = 0;
        bool relative = false;
        const qv::value_fault fault = qv::read_size_value(value, x, relative);
        if (fault != qv::value_fault::none) return refuse_unread(session, p, value, fault);
        if (!in_range(p, x)) return refuse_range(session, p, value);
        field<double>(session, relative ? p.relative_field : p.field) = x;
        field<double>(session, relative ? p.field : p.relative_field) = -1.0;
        return 0;
      }
      case syntax::keyword:
        for (const keyword_entry *k = p.words; k->word; ++k)
          if (std::strcmp(k->word, value) == 0) {
            field<int>(session, p.field) = k->value;
            return 0;
          }
        {
          char why[160] = "valid values are";
          for (const keyword_entry *k = p.words; k->word; ++k)
            std::snprintf(why + std::strlen(why), sizeof why - std::strlen(why), " %s", k->word);
          return refuse(session, p, value, why);
        }
    }
  }
  char text[200];
  std::snprintf(text, sizeof text, "Unknown parameter \"%.100s\"\n", name);
  skv_message(session, -1, text);
  return -1;
}

}  // namespace

extern "C" quorvane_status_t quorvane_skarven_set_param(quorvane_skarven_session_t *session, const char *name,
                                                       const char *value) {
  if (!session || !name || !value) return -1;
  return set_param(session, name, value);
}

namespace {

// The volume the surface encloses in cubes of its edges: |V| / h^3, V by the
// divergence theorem over its faces (quadrangles as two triangles), h the
// side of the equilateral triangle of its mean face area. 0 when the mesh
// cannot be read or has no area.
double enclosed_cells(quorvane_mesh_t *mesh) {
  int nv = 0, nt = 0, nq = 0;
  if (quorvane_mesh_get_vertex_count(mesh, &nv) != 0 || quorvane_mesh_get_triangle_count(mesh, &nt) != 0 ||
      quorvane_mesh_get_quadrangle_count(mesh, &nq) != 0 || nv <= 0)
    return 0;
  double volume = 0, area = 0;
  long faces = 0;
  auto add = [&](const int *v) {
    double p[3][3];
    for (int k = 0; k < 3; ++k)
      if (v[k] < 1 || v[k] > nv || quorvane_mesh_get_vertex_coordinates(mesh, v[k], p[k]) != 0) return false;
    volume += p[0][0] * (p[1][1] * p[2][2] - p[1][2] * p[2][1]) - p[0][1] * (p[1][0] * p[2][2] - p[1][2] * p[2][0]) +
              p[0][2] * (p[1][0] * p[2][1] - p[1][1] * p[2][0]);
    const double u[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]},
                 w[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
    area += 0.5 * std::hypot(u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]);
    ++faces;
    return true;
  };
  for (int i = 1; i <= nt; ++i) {
    int v[3];
    if (quorvane_mesh_get_triangle_vertices(mesh, i, v) != 0 || !add(v)) return 0;
  }
  for (int i = 1; i <= nq; ++i) {
    int q[4];
    if (quorvane_mesh_get_quadrangle_vertices(mesh, i, q) != 0) return 0;
    const int a[3] = {q[0], q[1], q[2]}, b[3] = {q[0], q[2], q[3]};
    if (!add(a) || !add(b)) return 0;
  }
  if (faces == 0 || !(area > 0)) return 0;
  const double side = std::sqrt(4 * area / static_cast<double>(faces) / std::sqrt(3.0));
  const double cells = std::fabs(volume / 6) / (side * side * side);
  return std::isfinite(cells) ? cells : 0;
}

}  // namespace

int skv_automatic_subdomain_count(quorvane_mesh_t *mesh, int threads) {
  if (threads <= 1) return 1;
  const double cells = enclosed_cells(mesh);
  if (cells < kSkvCellsToSplit) return 1;
  const long long n = static_cast<long long>(threads) * (cells < kSkvCellsForTwicePerThread ? 1 : 2);
  int vertices = 0;
  quorvane_mesh_get_vertex_count(mesh, &vertices);
  const long long most = std::max(1, vertices / kSkvVerticesPerSubdomain);
  return static_cast<int>(std::clamp<long long>(std::min(n, most), 1, 32));
}

int skv_check_parameters(skv_session *s) {
  char text[400];
  const auto refuse = [&](const char *what) {
    skv_message(s, -1, what);
    return -1;
  };
  if (s->min_size > 0 && s->max_size > 0 && s->min_size > s->max_size) {
    std::snprintf(text, sizeof text, "Invalid sizes: min_size %g is larger than max_size %g\n", s->min_size,
                  s->max_size);
    return refuse(text);
  }
  if (s->min_size_relative > 0 && s->max_size_relative > 0 && s->min_size_relative > s->max_size_relative) {
    std::snprintf(text, sizeof text, "Invalid sizes: min_size %gr is larger than max_size %gr\n",
                  s->min_size_relative, s->max_size_relative);
    return refuse(text);
  }
  // Neither the whole mesh nor the subdomains' would be kept: a run that
  // hands nothing out.
  if (!s->merge_subdomains && s->discard_subdomains)
    return refuse("Invalid value no for parameter merge_subdomains: with discard_subdomains yes no mesh is kept "
                  "(merge_subdomains yes keeps the whole mesh, discard_subdomains no the subdomains')\n");
  // The layer is grown by the orthogonal insertion only, from a height the
  // size mode hands on: a run without them would mesh as if not asked.
  if (s->generate_boundary_layer) {
    const char *missing = s->element_generation != 1     ? "element_generation orthogonal"
                          : s->boundary_layer_size_mode == 0 ? "boundary_layer_size_mode global or local"
                          : s->boundary_layer_size_mode == 1 && !(s->boundary_layer_height > 0)
                              ? "a boundary_layer_height above 0"
                              : nullptr;
    if (missing) {
      std::snprintf(text, sizeof text, "Invalid value yes for parameter generate_boundary_layer: a layer needs %s\n",
                    missing);
      return refuse(text);
    }
  }
#ifndef QV_SKARVEN_MPI
  // Every subdomain must own input vertices: a cut between vertices of a
  // coarse surface leaves a piece of the volume without a mesh.
  int vertices = 0;
  if (s->input_mesh && s->number_of_subdomains > 0 &&
      quorvane_mesh_get_vertex_count(s->input_mesh, &vertices) == 0) {
    const int most = vertices / kSkvVerticesPerSubdomain > 1 ? vertices / kSkvVerticesPerSubdomain : 1;
    if (s->number_of_subdomains > most) {
      std::snprintf(text, sizeof text,
                    "Invalid value %d for parameter number_of_subdomains: a surface of %d vertices is split into at "
                    "most %d subdomains (0 chooses the count)\n",
                    s->number_of_subdomains, vertices, most);
      return refuse(text);
    }
  }
#endif
  return 0;
}

namespace {

// The diagonal of the input's bounding box; 0 when a vertex cannot be read.
double input_diagonal(quorvane_mesh_t *mesh) {
  int nv = 0;
  if (quorvane_mesh_get_vertex_count(mesh, &nv) != 0 || nv <= 0) return 0;
  double low[3], high[3];
  for (int i = 1; i <= nv; ++i) {
    double x[3];
    if (quorvane_mesh_get_vertex_coordinates(mesh, i, x) != 0) return 0;
    for (int a = 0; a < 3; ++a) {
      low[a] = i == 1 ? x[a] : std::min(low[a], x[a]);
      high[a] = i == 1 ? x[a] : std::max(high[a], x[a]);
    }
  }
  return std::hypot(high[0] - low[0], high[1] - low[1], high[2] - low[2]);
}

}  // namespace

int skv_normalise_parameters(skv_session *s) {
  if (s->number_of_subdomains <= 0)
    s->number_of_subdomains = s->input_mesh ? skv_automatic_subdomain_count(s->input_mesh, s->max_number_of_threads) : 0;
  // A size given as "0.2r" is that share of the input's diagonal, as in the
  // other volume meshers: the run reads the absolute value only.
  const bool sized = s->min_size > 0 || s->max_size > 0 || s->min_size_relative > 0 || s->max_size_relative > 0;
  const double diagonal = s->input_mesh && sized ? input_diagonal(s->input_mesh) : 0;
  if (s->input_mesh && (s->min_size_relative > 0 || s->max_size_relative > 0)) {
    if (s->min_size_relative > 0) s->min_size = s->min_size_relative * diagonal;
    if (s->max_size_relative > 0) s->max_size = s->max_size_relative * diagonal;
  }
  // A size no mesh of the input can follow is refused, as the other volume
  // meshers refuse it.
  char text[320];
  if (qv::size_beyond_input("min_size", s->min_size, false, diagonal, text, sizeof text) ||
      qv::size_beyond_input("max_size", s->max_size, true, diagonal, text, sizeof text)) {
    skv_message(s, -qv::kSizeBeyondInputCode, text);
    return -1;
  }
  // Ordered comparisons: a NaN stays as it is.
  if (s->gradation <= 0) s->gradation = 1.05;
  if (s->min_size < 0) s->min_size = 0.0;
  if (s->max_size < 0) s->max_size = 0.0;
  if (s->boundary_layer_height < 0) s->boundary_layer_height = 0.0;
  if (s->boundary_layer_progression < 0) s->boundary_layer_progression = 1.0;
  return 0;
}
