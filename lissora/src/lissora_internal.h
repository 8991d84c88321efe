#ifndef LISSORA_INTERNAL_H
#define LISSORA_INTERNAL_H

// The optimiser's inside: the session record, the surface it works on, the
// size field over that surface and the nearest-triangle search that carries
// sizes from the input onto new vertices.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/numerics/bucket_grid.h"
#include "common/session/param_table.h"
#include "common/session/session_base.h"
#include "quorvane/lissora.h"

namespace lsr {

constexpr int kNoInput = 1000;      // no surface set
constexpr int kBadSurface = 2370;   // no element, an element on a missing vertex, a surface the mesher cannot take
constexpr int kBadSetting = 4000;   // refused parameter or map
constexpr int kMemory = 3000;       // the sizes ask for more than max_memory allows
constexpr int kRemesh = 5000;       // the surface mesher failed
constexpr int kInternal = 7000;     // a core call or an allocation failed
constexpr int kInterrupted = 9000;

// A triangulated surface, numbered from 0; quadrangles come in as two
// triangles.
struct surface {
  std::vector<double> xyz;  // 3 per vertex
  std::vector<std::array<int, 3>> triangles;
  std::vector<int> triangle_tags;
  // The input's edges between kept vertices (its ridges, when required or
  // tagged) and its required vertices: the surface mesher keeps them.
  std::vector<std::array<int, 2>> edges;
  std::vector<int> edge_tags, edge_required;
  std::vector<int> required_vertices;
  int vertex_count() const { return static_cast<int>(xyz.size() / 3); }
  const double *point(int v) const { return &xyz[3 * static_cast<std::size_t>(v)]; }
};

// Sizes at the vertices of a surface: one size each (isotropic) or one
// metric of six values each (M11, M21, M22, M31, M32, M33).
struct size_field {
  bool anisotropic = false;
  std::vector<double> values;  // 1 or 6 per vertex
  int width() const { return anisotropic ? 6 : 1; }
};

// The triangle of a surface nearest to a point, through a grid of the
// triangles' boxes.
class locator {
 public:
  bool build(const surface &s);
  // The nearest triangle (from 0) and the closest point's barycentric
  // weights; -1 for an empty surface.
  int nearest(const double p[3], double bary[3]) const;

 private:
  const surface *s_ = nullptr;
  qv::bucket_grid<3, int> grid_;
  double reach_ = 0;
  double span_ = 0;
};

// The field at a point of the located triangle: the weighted mean of its
// vertices' values (a mean of metrics stays a metric); one value out for
// an isotropic field, six for a metric one.
void interpolate(const surface &s, const size_field &f, int triangle, const double bary[3], double *out);

// The largest eigenvalue of a metric (six values).
double largest_eigenvalue(const double m[6]);
// Length of the segment a-b under a metric.
double metric_length(const double m[6], const double *a, const double *b);
// Area of triangle (a, b, c) under a metric.
double metric_area(const double m[6], const double *a, const double *b, const double *c);

// The surface as an in-memory mesh of the context (tags kept or cleared).
quorvane_mesh_t *surface_mesh(quorvane_context_t *context, const surface &s, bool with_tags);

// Whether every edge is in exactly two triangles running opposite ways.
bool closed_and_oriented(const surface &s);
double signed_volume(const surface &s);

}  // namespace lsr

struct quorvane_lissora_session_t_ {
  explicit quorvane_lissora_session_t_(quorvane_context_t *context);
  ~quorvane_lissora_session_t_() { release_results(); }

  void release_results();
  int fail(int exe, const char *format, ...) __attribute__((format(printf, 3, 4)));
  bool debug() const;
  int verbosity() const;
  // A text's value, or a keyword's word (in a buffer the next call
  // overwrites); null when unset.
  const char *text_param(const char *name) const;
  bool flag(const char *name) const;
  double number(const char *name) const;
  bool param_set(const char *name) const;

  qv::session_base base;
  qv::param_table params;
  std::uint64_t set_bits[2] = {};  // which parameters were given a value, by table index
  quorvane_mesh_t *surface = nullptr;
  quorvane_sizemap_t *input_map = nullptr;
  quorvane_mesh_t *result = nullptr;
  quorvane_sizemap_t *result_map = nullptr;
  bool mesh_handed_out = false, map_handed_out = false;
  int knob_exe = 0;       // "exe=N": fail with N
  double knob_delay = 0;  // "delay=S": wait S seconds, polling
  // The result as the measurements read it, with its sizes.
  lsr::surface result_surface;
  lsr::size_field result_field;
  // What the surface mesher said last among its errors.
  std::string mesher_error;
};

namespace lsr {
// The remesh of compute, on a checked session: 0, or a failure already
// reported through fail().
int remesh(quorvane_lissora_session_t *s);
// One extra-data kind of the result, written as a .bb file: 0, or -1 with a
// message.
int write_measure(quorvane_lissora_session_t *s, const char *kind, const char *file_name);
}  // namespace lsr

#endif
