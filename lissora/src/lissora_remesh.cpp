// The remesh: the input surface becomes a discrete CAD in the surface
// mesher (ridges and corners where faces meet at more than the ridge
// angle), which remeshes it under the size field read from the input map;
// the field is then carried onto the new vertices.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "common/support/side_file.h"
#include "common/numerics/number_io.h"
#include "common/support/coordinate_range.h"
#include "common/support/volume_input.h"
#include "common/numerics/vec.h"
#include "lissora/kernel/measures/lissora_measures.h"
#include "lissora/src/lissora_session.h"
#include "quorvane/mesh_file.h"
#include "quorvane/message.h"
#include "quorvane/plexura.h"

namespace lsr {

namespace {

// Reads one count through the getter passed in. A negative count is a failure like a refused call,
// so callers can size arrays with n once this returns true.
bool read_count(quorvane_status_t (*get)(quorvane_mesh_t *, int *), quorvane_mesh_t *mesh, int &n) {
  n = 0;
  return get(mesh, &n) == QUORVANE_STATUS_OK && n >= 0;
}

// The input's triangles and quadrangles (two triangles each) on the
// vertices they use, renumbered from 0 in input order; `kept` holds the
// input number of each. 0, or an EXE code.
// FAULT says what makes the surface unusable when kBadSurface is returned.
int read_surface(quorvane_mesh_t *in, surface &s, std::vector<int> &kept, std::string &fault) {
  int nv, nt, nq;
  if (!read_count(quorvane_mesh_get_vertex_count, in, nv) || !read_count(quorvane_mesh_get_triangle_count, in, nt) ||
      !read_count(quorvane_mesh_get_quadrangle_count, in, nq))
    return kInternal;
  if (nv == 0 || nt + nq == 0) {
    fault = nv == 0 ? "it has no vertex" : "it has no triangle or quadrangle";
    return kBadSurface;
  }
  // Goes through three states: -1 for a vertex no face uses, 0 once a face is seen to use it, then
  // its new number from 0. With five vertices and faces on 2, 4 and 5 it ends as -1, 0, -1, 1, 2
  // and `kept` as 2, 4, 5.
  std::vector<int> number(static_cast<std::size_t>(nv), -1);
  std::vector<std::array<int, 4>> faces;
  std::vector<int> tags;
  // Triangles first, then quadrangles: `faces` and `tags` grow together in that order, and the
  // triangles of the surface follow it.
  for (int kind = 3; kind <= 4; ++kind)
    for (int e = 1; e <= (kind == 3 ? nt : nq); ++e) {
      int v[4] = {}, tag = 0;
      const bool ok = kind == 3 ? quorvane_mesh_get_triangle_vertices(in, e, v) == QUORVANE_STATUS_OK
                                : quorvane_mesh_get_quadrangle_vertices(in, e, v) == QUORVANE_STATUS_OK;
      if (!ok) return kInternal;
      if (kind == 3) {
        // A tag that cannot be read counts as 0, while vertices that cannot be read end the call.
        if (quorvane_mesh_get_triangle_tag(in, e, &tag) != QUORVANE_STATUS_OK) tag = 0;
        // Input vertices are numbered from 1, so a 0 in the fourth place marks a triangle in
        // `faces`; the loops below rely on it.
        v[3] = 0;
      } else if (quorvane_mesh_get_quadrangle_tag(in, e, &tag) != QUORVANE_STATUS_OK) {
        tag = 0;
      }
      const char *what = kind == 3 ? "triangle" : "quadrangle";
      // This must come before the face is stored, since the numbers later index `number` without
      // another test.
      for (int k = 0; k < kind; ++k)
        if (v[k] < 1 || v[k] > nv) {
          char text[160];
          qv::format_c(text, sizeof text, "its %s %d names vertex %d, not one of the %d vertices", what, e,
                       v[k], nv);
          fault = text;
          return kBadSurface;
        }
      // A face that names a vertex twice has no area, and a quadrangle that does would split into
      // at least one flat triangle.
      for (int k = 0; k < kind; ++k)
        for (int l = k + 1; l < kind; ++l)
          if (v[k] == v[l]) {
            char text[120];
            qv::format_c(text, sizeof text, "its %s %d repeats vertex %d", what, e, v[k]);
            fault = text;
            return kBadSurface;
          }
      faces.push_back({v[0], v[1], v[2], v[3]});
      tags.push_back(tag);
    }
  for (const auto &f : faces)
    for (int k = 0; k < 4 && f[k]; ++k) number[f[k] - 1] = 0;
  kept.clear();
  // Runs in ascending input order, which keeps the vertices in the order of the input; the 0 mark
  // is read before it is replaced by the new number.
  for (int i = 0; i < nv; ++i)
    if (number[i] == 0) {
      number[i] = static_cast<int>(kept.size());
      kept.push_back(i + 1);
    }
  s.xyz.resize(3 * kept.size());
  for (std::size_t j = 0; j < kept.size(); ++j)
    if (quorvane_mesh_get_vertex_coordinates(in, kept[j], &s.xyz[3 * j]) != QUORVANE_STATUS_OK) return kInternal;
  for (std::size_t j = 0; j < kept.size(); ++j) {
    // A query that fails leaves the vertex unrequired.
    int required = 0;
    if (quorvane_mesh_get_vertex_required_property(in, kept[j], &required) == QUORVANE_STATUS_OK && required)
      s.required_vertices.push_back(static_cast<int>(j));
  }
  int ne = 0;
  if (!read_count(quorvane_mesh_get_edge_count, in, ne)) return kInternal;
  for (int e = 1; e <= ne; ++e) {
    int v[2] = {}, tag = 0, required = 0;
    if (quorvane_mesh_get_edge_vertices(in, e, v) != QUORVANE_STATUS_OK) return kInternal;
    if (v[0] < 1 || v[0] > nv || v[1] < 1 || v[1] > nv) return kBadSurface;
    // Such an edge has an end with no new number, or both ends on one vertex; it is dropped, not
    // refused.
    if (number[v[0] - 1] < 0 || number[v[1] - 1] < 0 || v[0] == v[1]) continue;  // off the faces
    if (quorvane_mesh_get_edge_tag(in, e, &tag) != QUORVANE_STATUS_OK) tag = 0;
    if (quorvane_mesh_get_edge_required_property(in, e, &required) != QUORVANE_STATUS_OK) required = 0;
    s.edges.push_back({number[v[0] - 1], number[v[1] - 1]});
    s.edge_tags.push_back(tag);
    s.edge_required.push_back(required);
  }
  // A quadrangle (a, b, c, d) is cut along a-c into (a, b, c) and (a, c, d). Both halves run the
  // same way round as the quadrangle, so the cut edge is crossed in opposite directions, as
  // closed_and_oriented() requires, and both carry its tag.
  for (std::size_t f = 0; f < faces.size(); ++f) {
    const auto &v = faces[f];
    s.triangles.push_back({number[v[0] - 1], number[v[1] - 1], number[v[2] - 1]});
    s.triangle_tags.push_back(tags[f]);
    if (v[3]) {
      s.triangles.push_back({number[v[0] - 1], number[v[2] - 1], number[v[3] - 1]});
      s.triangle_tags.push_back(tags[f]);
    }
  }
  return 0;
}

// The size field on the kept vertices: the input map's values, or each
// vertex's mean incident edge length when there is no map. 0, or an EXE
// code.
int read_field(quorvane_sizemap_t *map, const surface &s, const std::vector<int> &kept, size_field &f) {
  const int n = s.vertex_count();
  if (!map) {
    f.anisotropic = false;
    f.values.assign(static_cast<std::size_t>(n), 0.0);
    std::vector<int> degree(static_cast<std::size_t>(n), 0);
    // Edges are summed per triangle, so one shared by two triangles weighs twice and a border edge
    // once. A border vertex with two triangles, border edges of length 2 and an inner edge of
    // length 1 gets (2 + 1 + 1 + 2) / 4 = 1.5.
    for (const auto &t : s.triangles)
      for (int k = 0; k < 3; ++k) {
        const int a = t[k], b = t[(k + 1) % 3];
        const double l = std::sqrt(qv::dist2_3(s.point(a), s.point(b)));
        f.values[a] += l, f.values[b] += l;
        ++degree[a], ++degree[b];
      }
    for (int v = 0; v < n; ++v)
      if (degree[v]) f.values[v] /= degree[v];
    return 0;
  }
  int type = 0;
  // The two kinds taken are 4, one size a vertex, and 8, a metric of six values a vertex.
  if (quorvane_sizemap_get_type(map, &type) != QUORVANE_STATUS_OK || (type != 4 && type != 8)) return kBadSetting;
  f.anisotropic = type == 8;
  f.values.assign(static_cast<std::size_t>(n) * f.width(), 0.0);
  for (int v = 0; v < n; ++v) {
    double *out = &f.values[static_cast<std::size_t>(v) * f.width()];
    // The map is numbered like the input, so the lookup goes through `kept`, while `out` follows
    // the new numbering.
    const bool ok = type == 4 ? quorvane_sizemap_iso_mesh_vertex_get_size(map, kept[v], out) == QUORVANE_STATUS_OK
                              : quorvane_sizemap_aniso_mesh_vertex_get_metric(map, kept[v], out) == QUORVANE_STATUS_OK;
    if (!ok) return kBadSetting;
    // Written as !(x > 0) so that a NaN is refused along with zero and negative values. For a
    // metric, the entries tested are the diagonal ones, M11, M22 and M33.
    if (type == 4 ? !(out[0] > 0) || !std::isfinite(out[0]) : !(out[0] > 0 && out[2] > 0 && out[5] > 0))
      return kBadSetting;
  }
  return 0;
}

// Handed to the mesher's callbacks as their data. The two bounds are the slice of the whole run's
// progress that the mesher's own 0 to 100 percent is mapped onto.
struct mesher_link {
  quorvane_lissora_session_t *session;
  double progress_from, progress_to;
};

// Receives each message of the surface mesher and sorts it: progress is rescaled and passed on, an
// error's text is kept for remesh() to quote, and the rest is repeated only at high verbosity. It
// returns OK even for a message it cannot read, so a bad message does not stop the mesher.
quorvane_status_t relay_message(quorvane_message_t *message, void *data) {
  auto *link = static_cast<mesher_link *>(data);
  quorvane_lissora_session_t *s = link->session;
  int code = 0;
  const char *text = nullptr;
  if (quorvane_message_get_code(message, &code) != QUORVANE_STATUS_OK ||
      quorvane_message_get_description(message, &text) != QUORVANE_STATUS_OK || !text)
    return QUORVANE_STATUS_OK;
  // Drops the sign and all but the last six digits, so -2000042 and 1000042 both give 42.
  const int rest = (code < 0 ? -code : code) % 1000000;
  if (rest == 9001) {
    int nr = 0;
    double percent = 0;
    // A progress message without a value counts as 0 percent.
    if (quorvane_message_get_real_data_count(message, &nr) == QUORVANE_STATUS_OK && nr >= 1)
      quorvane_message_get_real_data(message, 1, 1, &percent);
    percent = std::clamp(percent, 0.0, 100.0);
    // With the slice 5 to 90, a mesher at 50 percent is reported as 5 + 85 * 0.5 = 47.5.
    s->base.progress(6009001, link->progress_from + (link->progress_to - link->progress_from) * percent / 100);
    return QUORVANE_STATUS_OK;
  }
  if (code < 0) {
    // Kept for the failure the remesh reports; no exception goes back
    // through the mesher.
    try {
      s->mesher_error = text;
    } catch (...) {
      s->mesher_error.clear();
    }
    // The text is quoted at the end of other messages, so its trailing line ends and spaces are
    // cut. Each later error replaces the earlier one.
    while (!s->mesher_error.empty() && (s->mesher_error.back() == '\n' || s->mesher_error.back() == ' '))
      s->mesher_error.pop_back();
  }
  // Message numbers from 1 to 999 keep their number on top of 6000000, so 42 goes out as 6000042;
  // the others go out as 6000003.
  if (s->verbosity() >= 5) s->base.sendf(6000000 + (rest > 0 && rest < 1000 ? rest : 3), "QV-Lissora: surface mesher: %s", text);
  return QUORVANE_STATUS_OK;
}

// Lets the mesher ask whether the session was interrupted. remesh() asks again after the mesher
// returns, since the stop itself only reaches it as a status.
quorvane_status_t relay_interrupt(int *stop, void *data) {
  auto *link = static_cast<mesher_link *>(data);
  *stop = link->session->base.interrupted() ? 1 : 0;
  return QUORVANE_STATUS_OK;
}

// The field as the surface mesher reads it: sizes per input vertex, or
// metrics at any point through the nearest input triangle.
struct field_view {
  const surface *s;
  const size_field *f;
  const locator *near;
};

// Used for an isotropic field. The mesher counts vertices from 1 on the copy made by
// surface_mesh(), which keeps the order of the surface, so vertex k has the size at k - 1.
quorvane_status_t size_at_vertex(int vertex, double *size, void *data) {
  const auto *view = static_cast<const field_view *>(data);
  if (vertex < 1 || vertex > view->s->vertex_count()) return QUORVANE_STATUS_ERROR;
  *size = view->f->values[static_cast<std::size_t>(vertex) - 1];
  return QUORVANE_STATUS_OK;
}

// Used for an anisotropic field only, as `values` must receive six numbers: finds the nearest
// input triangle and blends the metrics of its corners there.
quorvane_status_t metric_at_point(const double xyz[3], double *values, void *data) {
  const auto *view = static_cast<const field_view *>(data);
  double bary[3];
  const int t = view->near->nearest(xyz, bary);
  if (t < 0) return QUORVANE_STATUS_ERROR;
  interpolate(*view->s, *view->f, t, bary, values);
  // Comes after the blending, because a mean of metrics can have a repeated eigenvalue even when
  // its corners have none.
  separate_eigenvalues(values);
  return QUORVANE_STATUS_OK;
}

// What a remesh holds, released on every path.
struct remesh_state {
  quorvane_mesh_t *input_copy = nullptr;
  quorvane_sizemap_t *mesher_map = nullptr;
  quorvane_plexura_session_t *mesher = nullptr;
  bool mesher_result = false;
  ~remesh_state() {
    // The order matters: the mesher's mesh is returned while its session still exists, then the
    // session goes before the map and the mesh it was given, and the map before the mesh, since an
    // isotropic map is built on that mesh.
    if (mesher && mesher_result) quorvane_plexura_regain_mesh(mesher);
    if (mesher) quorvane_plexura_session_delete(mesher);
    if (mesher_map) quorvane_sizemap_delete(mesher_map);
    if (input_copy) quorvane_mesh_delete(input_copy);
  }
};

// An unset parameter arrives as null and matches no word, so callers need no test of their own.
bool is_word(const char *value, const char *a, const char *b = nullptr) {
  return value && (std::strcmp(value, a) == 0 || (b && std::strcmp(value, b) == 0));
}

}  // namespace

// Runs in stages: read and check the input, settle the field (kind, target count, limits), set up
// and run the mesher on a copy, then read its mesh back and carry the field over. The session gets
// its result only at the end, once both mesh and map are complete; each failure before that
// returns through fail() with the result fields untouched.
int remesh(quorvane_lissora_session_t *s) {
  // The dumps are files of the run beside its outputs: one that would land
  // on an input or an output is refused before any work.
  if (s->flag("dump"))
    for (const char *dump : {"lissora-dump-input.mesh", "lissora-dump-result.mesh"}) {
      char why[qv::kOutputTextSize];
      if (qv::side_file_refused(dump, why, sizeof why))
        return s->fail(kBadSetting, "dump: cannot write %s: %s", dump, why);
    }
  // A file of dimension 2 is said as such, not by the empty mesh it makes.
  int dimension = 3;
  // When the dimension cannot be read the surface is taken as three-dimensional.
  if (quorvane_mesh_get_dimension(s->surface, &dimension) == QUORVANE_STATUS_OK && dimension == 2) {
    std::string words = qv::kPlanarInputText;
    words.pop_back();  // the line's end is the failure's
    return s->fail(kBadSurface, "%s", words.c_str());
  }
  surface in;
  std::vector<int> kept;
  std::string fault;
  if (const int code = read_surface(s->surface, in, kept, fault))
    return code == kBadSurface ? s->fail(code, "the input surface cannot be used: %s", fault.c_str())
                               : s->fail(code, "unable to read the input surface");
  size_field field;
  if (s->input_map) {
    int nv_map = -1, nv = -1;
    quorvane_mesh_t *parent = nullptr;
    // The map is looked up by the surface's vertex numbers, so its parent mesh must have as many
    // vertices as the surface.
    if (quorvane_sizemap_get_parent_mesh(s->input_map, &parent) != QUORVANE_STATUS_OK || !parent ||
        quorvane_mesh_get_vertex_count(parent, &nv_map) != QUORVANE_STATUS_OK ||
        quorvane_mesh_get_vertex_count(s->surface, &nv) != QUORVANE_STATUS_OK || nv_map != nv)
      return s->fail(kBadSetting, "size map incompatible with the surface");
  }
  if (read_field(s->input_map, in, kept, field) != 0)
    return s->fail(kBadSetting, "the size map holds a size that is not positive");
  // Taken now, from the input, to be compared with the new surface after the mesher has run.
  const bool input_closed = closed_and_oriented(in);
  const double input_volume = signed_volume(in);
  // The lsr:: is needed: the variable's own name already hides the function in its initialiser.
  const double diagonal = lsr::diagonal(in);
  {
    // Tiny or huge coordinates are named as such, not by what they break.
    double lo[3], hi[3];
    lsr::bounds(in, lo, hi);
    char why[200];
    if (!qv::model_size_in_range(qv::box_diagonal(lo, hi), why, sizeof why))
      return s->fail(kBadSurface, "the input surface's %s", why);
  }
  if (!(diagonal > 0)) return s->fail(kBadSurface, "the input surface is flat to a point");
  locator near;
  // The locator points into `in`, which must not change from here on; the steps below alter only
  // the field. It serves both the mesher's metric queries and the carrying over at the end.
  if (!near.build(in)) return s->fail(kInternal, "not enough memory to index the input surface");
  if (s->debug())
    s->base.sendf(6000003, "QV-Lissora: [debug] input: %d vertices, %zu triangles, %s, %s size map\n",
                  in.vertex_count(), in.triangles.size(), input_closed ? "closed" : "open",
                  !s->input_map ? "no" : field.anisotropic ? "anisotropic" : "isotropic");

  // The metric asked for: "iso" reads an anisotropic map by its smallest
  // size; with no value the map's own kind stands.
  const char *metric = s->text_param("metric");
  if (field.anisotropic && is_word(metric, "iso", "isotropic")) {
    size_field iso;
    iso.values.resize(static_cast<std::size_t>(in.vertex_count()));
    for (int v = 0; v < in.vertex_count(); ++v) {
      // An eigenvalue is 1/h², so the largest one belongs to the smallest size: sizes 0.5 and 2
      // give eigenvalues 4 and 0.25, and 1/sqrt(4) = 0.5 is kept. From here on the field counts as
      // isotropic everywhere below.
      const double l = largest_eigenvalue(&field.values[6 * static_cast<std::size_t>(v)]);
      iso.values[v] = 1 / std::sqrt(l);
    }
    field = std::move(iso);
  }

  // A target vertex count scales every size alike.
  if (s->param_set("target_vertex_count") && s->number("target_vertex_count") > 0) {
    const double n = expected_vertices(in, field), target = s->number("target_vertex_count");
    if (n > 0) {
      // The vertex count goes with 1/h². With 4000 expected and 1000 wanted, scale is sqrt(4) = 2:
      // sizes double, metric entries, being 1/h², are divided by 4, and the count falls to a
      // quarter. The limits are applied afterwards, so they can move the count away from the
      // target.
      const double scale = std::sqrt(n / target);  // sizes grow by this
      for (std::size_t i = 0; i < field.values.size(); ++i)
        field.values[i] = field.anisotropic ? field.values[i] / (scale * scale) : field.values[i] * scale;
    }
  }

  // A relative value is a fraction of the input's diagonal: 0.01 on a diagonal of 50 is 0.5.
  auto absolute = [&](const char *name) {
    const int i = s->params.find(name);
    const qv::param_value &v = s->params.value(i);
    return v.relative ? v.number * diagonal : v.number;
  };
  const double min_size = absolute("min_size");
  const double max_size = s->param_set("max_size") ? absolute("max_size") : diagonal;
  // Also protects the clamping below, as std::clamp needs its lower limit not to exceed the upper
  // one.
  if (!(max_size > 0) || min_size > max_size)
    return s->fail(kBadSetting, "min_size %g above max_size %g", min_size, max_size);
  // A max_size no mesh of the surface can follow meshes to nothing.
  char refusal[320];
  if (s->param_set("max_size") &&
      qv::size_beyond_input("max_size", max_size, true, diagonal, refusal, sizeof refusal)) {
    // The refusal is cut at its first line end, since it becomes part of the failure's own line.
    refusal[std::strcspn(refusal, "\n")] = '\0';
    return s->fail(kBadSetting, "%s", refusal);
  }
  // The sizes changed to fit [min_size, max_size] are said with their count.
  long clamped = 0;
  for (int v = 0; v < in.vertex_count(); ++v) {
    if (field.anisotropic) {
      // Adds one for the vertex, however many of its three eigen sizes were moved.
      clamped += clamp_metric(&field.values[6 * static_cast<std::size_t>(v)], min_size, max_size);
    } else {
      const double before = field.values[v];
      field.values[v] = std::clamp(before, min_size, max_size);
      clamped += field.values[v] != before;
    }
  }
  // Without an input map the sizes are edge lengths worked out here, so changing them is not
  // reported.
  if (clamped > 0 && s->input_map && s->verbosity() > 0)
    s->base.sendf(6002003, "QV-Lissora: %ld size map value%s clamped to [%g, %g] (min_size, max_size)\n", clamped,
                  clamped == 1 ? "" : "s", min_size, max_size);

  // Estimated after scaling and clamping, on the sizes the mesher will really be given.
  const double expected = expected_vertices(in, field);
  if (s->param_set("max_memory")) {
    // About 2 kB a vertex through the remesh and the hand-out.
    const double megabytes = s->number("max_memory"), need = expected * 2048 / (1024.0 * 1024.0);
    if (need > megabytes)
      return s->fail(kMemory, "the sizes ask for about %.0f vertices (%.0f MB), more than max_memory %.0f MB allows",
                     expected, need, megabytes);
  }
  if (s->debug())
    s->base.sendf(6000003, "QV-Lissora: [debug] sizes in [%g, %g], about %.0f vertices expected\n", min_size,
                  max_size, expected);
  s->base.progress(6009001, 5.0);

  // The surface mesher, on a copy of the surface alone.
  auto *context = static_cast<quorvane_context_t *>(s->base.context());
  remesh_state st;
  // Words come back in one buffer: read each where it is used.
  const bool clear_tags = is_word(s->text_param("tags"), "clear");
  const bool respect_tags = is_word(s->text_param("tags"), "respect");
  // Cleared tags are written as 0 into the copy, so the mesher does not see the input's tags at
  // all.
  st.input_copy = surface_mesh(context, in, !clear_tags);
  if (!st.input_copy) return s->fail(kInternal, "unable to copy the input surface");
  if (s->flag("dump")) {
    if (quorvane_mesh_write_mesh(st.input_copy, "lissora-dump-input.mesh") != QUORVANE_STATUS_OK)
      s->base.sendf(6002001, "QV-Lissora: unable to dump the input surface to '%s'\n", "lissora-dump-input.mesh");
  }
  // The run is the optimiser's: the surface mesher's banner is not shown.
  int banner = 0;
  // The banner setting belongs to the context, which others share: it is saved, turned off just
  // while the session is created, and put back before the result is tested, so a failure restores
  // it too.
  quorvane_context_get_banner(context, &banner);
  quorvane_context_set_banner(context, 0);
  st.mesher = quorvane_plexura_session_new(context);
  quorvane_context_set_banner(context, banner);
  if (!st.mesher) return s->fail(kInternal, "unable to create a surface mesher session");
  mesher_link link{s, 5.0, 90.0};
  // Emptied first, so a failure of this run does not quote an error left from an earlier one. The
  // callbacks are set before any parameter, so that a refusal can already be explained.
  s->mesher_error.clear();
  quorvane_plexura_session_set_banner(st.mesher, 0);
  quorvane_plexura_set_message_callback(st.mesher, relay_message, &link);
  quorvane_plexura_set_interrupt_callback(st.mesher, relay_interrupt, &link);

  char text[64];
  // Returns the one shared buffer, so each value must be used before the next call; the && chains
  // below do this, as they run left to right. Seventeen digits bring back the same double when
  // read.
  auto number_text = [&](double x) {
    qv::format_c(text, sizeof text, "%.17g", x);
    return text;
  };
  // Reports the refusal itself, which is why its callers just return an error without calling
  // fail() again.
  auto pass = [&](const char *name, const char *value) {
    if (quorvane_plexura_set_param(st.mesher, name, value) == QUORVANE_STATUS_OK) return true;
    s->fail(kBadSetting, "the surface mesher refused %s = '%s'%s%s", name, value, s->mesher_error.empty() ? "" : ": ",
            s->mesher_error.c_str());
    return false;
  };
  const int verbose = s->verbosity();
  qv::format_c(text, sizeof text, "%d", verbose >= 5 ? verbose : 0);
  if (!pass("verbose", text)) return QUORVANE_STATUS_ERROR;
  if (!pass("max_size", number_text(max_size)) || !pass("min_size", number_text(min_size)) ||
      !pass("gradation", number_text(s->number("gradation"))))
    return QUORVANE_STATUS_ERROR;
  // Faces cannot meet at more than 180 degrees, so with compute_ridges off no ridge comes from the
  // angle.
  const double ridge_angle = s->flag("compute_ridges") ? s->number("ridge_angle") : 180.0;
  if (!pass("ridge_angle", number_text(ridge_angle))) return QUORVANE_STATUS_ERROR;
  if (!pass("tags", respect_tags ? "respect" : "ignore")) return QUORVANE_STATUS_ERROR;
  // Tested on the field and not on the parameter, since an anisotropic map may have been reduced
  // to sizes above.
  if (field.anisotropic && !pass("metric", "anisotropic")) return QUORVANE_STATUS_ERROR;
  // Geometry: off with size_wo_geom, else the angle and the chordal error.
  const char *geometric = s->text_param("geometric_size_mode");
  if (s->flag("size_wo_geom") || is_word(geometric, "none")) {
    if (!pass("geometric_size_mode", "none")) return QUORVANE_STATUS_ERROR;
  } else {
    if (!pass("geometric_size_mode", geometric ? geometric : "global") ||
        !pass("geometric_approximation_angle", number_text(s->number("geometric_approximation_angle"))) ||
        !pass("chordal_error", number_text(absolute("chordal_error"))))
      return QUORVANE_STATUS_ERROR;
  }
  const char *physical = s->text_param("physical_size_mode");
  // Whether the mesher gets a size map at all: "none" leaves the field out, and "global" boils it
  // down to one number.
  const bool use_field = !is_word(physical, "none", "global");
  if (is_word(physical, "none")) {
    if (!pass("physical_size_mode", "none")) return QUORVANE_STATUS_ERROR;
  } else if (is_word(physical, "global")) {
    // One size: the field's mean.
    double sum = 0;
    // A metric enters the mean by its smallest size.
    for (int v = 0; v < in.vertex_count(); ++v)
      sum += field.anisotropic ? 1 / std::sqrt(largest_eigenvalue(&field.values[6 * static_cast<std::size_t>(v)]))
                               : field.values[v];
    if (!pass("physical_size_mode", "global") || !pass("global_physical_size", number_text(sum / in.vertex_count())))
      return QUORVANE_STATUS_ERROR;
  } else if (!pass("physical_size_mode", "local")) {
    return QUORVANE_STATUS_ERROR;
  }
  // The defaults differ: optimisation is on unless it says "no", while splitting is off unless it
  // says "yes".
  if (!pass("optimisation", is_word(s->text_param("optimisation"), "no") ? "no" : "yes") ||
      !pass("split_overconstrained_surface_elements",
            is_word(s->text_param("split_overconstrained_elements"), "yes") ? "yes" : "no") ||
      !pass("force_bad_surface_element_removal", s->flag("remove_bad_input_surface_elements") ? "yes" : "no") ||
      !pass("bad_surface_element_aspect_ratio", number_text(s->number("bad_input_surface_element_aspect_ratio"))))
    return QUORVANE_STATUS_ERROR;
  if (s->flag("use_volume_proximity")) {
    qv::format_c(text, sizeof text, "%d", static_cast<int>(s->number("volume_proximity_layers")));
    if (!pass("use_volume_proximity", "yes") || !pass("volume_proximity_layers", text)) return QUORVANE_STATUS_ERROR;
  } else if (s->param_set("volume_proximity_layers")) {
    // Refused, not ignored, because the number of layers would have no effect without the
    // proximity.
    return s->fail(kBadSetting, "volume_proximity_layers needs use_volume_proximity");
  }

  if (quorvane_plexura_set_mesh(st.mesher, st.input_copy) != QUORVANE_STATUS_OK)
    return s->fail(kRemesh, "the surface mesher refused the surface%s%s", s->mesher_error.empty() ? "" : ": ",
                   s->mesher_error.c_str());
  field_view view{&in, &field, &near};
  if (use_field) {
    // The map's type and its callback go together: a metric map is asked at any point in space, an
    // isotropic one at the vertices of the mesher's copy.
    st.mesher_map = field.anisotropic
                        ? quorvane_sizemap_new(context, QUORVANE_SIZEMAP_TYPE_ANISO_3D,
                                               reinterpret_cast<quorvane_sizemap_fn>(metric_at_point), &view)
                        : quorvane_sizemap_new(st.input_copy, QUORVANE_SIZEMAP_TYPE_ISO_MESH_VERTEX,
                                               reinterpret_cast<quorvane_sizemap_fn>(size_at_vertex), &view);
    if (!st.mesher_map) return s->fail(kInternal, "unable to build the size map of the surface mesher");
    if (quorvane_plexura_set_sizemap(st.mesher, st.mesher_map) != QUORVANE_STATUS_OK)
      return s->fail(kRemesh, "the surface mesher refused the size map");
  }

  const int status = quorvane_plexura_compute_mesh(st.mesher);
  // Comes before the status is looked at, so a mesher stopped on request is reported as
  // interrupted and not as failed.
  if (s->base.interrupt_seen() || s->base.interrupted()) return s->fail(kInterrupted, "interrupted");
  quorvane_mesh_t *made = nullptr;
  if (status < 0 || quorvane_plexura_get_mesh(st.mesher, &made) != QUORVANE_STATUS_OK || !made) {
    // Lack of memory is recognised by the status or by the word "memory" in the last error, and
    // gets its own code apart from other mesher failures.
    if (status == QUORVANE_STATUS_NOMEM || s->mesher_error.find("memory") != std::string::npos)
      return s->fail(kMemory, "not enough memory: the surface mesher ran out of memory (status %d)%s%s", status,
                     s->mesher_error.empty() ? "" : ": ", s->mesher_error.c_str());
    return s->fail(kRemesh, "the surface mesher failed (status %d)%s%s", status, s->mesher_error.empty() ? "" : ": ",
                   s->mesher_error.c_str());
  }
  // From here the destructor of `st` gives the mesh back to the mesher. What is needed from `made`
  // is copied into `out` before that.
  st.mesher_result = true;
  if (status > 0)
    s->base.sendf(6002002, "QV-Lissora: the surface mesher ended with a warning (status %d)%s%s\n", status,
                  s->mesher_error.empty() ? "" : ": ", s->mesher_error.c_str());

  // The new surface, its tags kept unless cleared.
  surface out;
  int nv = 0, nt = 0, nq = 0;
  if (!read_count(quorvane_mesh_get_vertex_count, made, nv) || !read_count(quorvane_mesh_get_triangle_count, made, nt) ||
      !read_count(quorvane_mesh_get_quadrangle_count, made, nq))
    return s->fail(kInternal, "unable to read the remeshed surface");
  if (nt == 0 && nq == 0) {
    // Short of memory the mesher may hand back an empty surface with only
    // a warning: said as memory when what the sizes ask for cannot be had.
    const double bytes = expected * 2048;
    // Asks for the estimated amount and frees it at once, only to learn whether it can be had.
    // From 1e15 bytes up it counts as out of reach without trying, which also keeps the conversion
    // to size_t in range; freeing a null pointer does nothing.
    void *room = bytes < 1e15 ? std::malloc(static_cast<std::size_t>(bytes)) : nullptr;
    std::free(room);
    if (!room)
      return s->fail(kMemory, "not enough memory: the surface mesher made no triangle; the sizes ask for about %.0f "
                              "vertices (%.0f MB)", expected, bytes / (1024.0 * 1024.0));
  }
  // The result must be all triangles: the reading below copies no quadrangle.
  if (nt == 0 || nq != 0) return s->fail(kRemesh, "the surface mesher made %d triangles and %d quadrangles", nt, nq);
  out.xyz.resize(3 * static_cast<std::size_t>(nv));
  for (int v = 0; v < nv; ++v)
    if (quorvane_mesh_get_vertex_coordinates(made, v + 1, &out.xyz[3 * static_cast<std::size_t>(v)]) != 0)
      return s->fail(kInternal, "unable to read the remeshed surface");
  for (int t = 1; t <= nt; ++t) {
    int v[3], tag = 0;
    if (quorvane_mesh_get_triangle_vertices(made, t, v) != 0) return s->fail(kInternal, "unable to read the remeshed surface");
    if (quorvane_mesh_get_triangle_tag(made, t, &tag) != 0 || clear_tags) tag = 0;
    // Must come before the renumbering, which indexes by these numbers without a test.
    for (int k = 0; k < 3; ++k)
      if (v[k] < 1 || v[k] > nv) return s->fail(kRemesh, "the remeshed surface has a triangle on a missing vertex");
    out.triangles.push_back({v[0] - 1, v[1] - 1, v[2] - 1});
    out.triangle_tags.push_back(tag);
  }
  // Only the vertices the triangles use.
  {
    // Works like the renumbering of the input: -1 for unused, 0 for marked, then the new number. A
    // loose vertex would otherwise stay in the result and get a size of its own.
    std::vector<int> renumber(static_cast<std::size_t>(nv), -1);
    for (const auto &t : out.triangles)
      for (int k = 0; k < 3; ++k) renumber[t[k]] = 0;
    std::vector<double> xyz;
    for (int v = 0; v < nv; ++v)
      if (renumber[v] == 0) {
        renumber[v] = static_cast<int>(xyz.size() / 3);
        xyz.insert(xyz.end(), out.point(v), out.point(v) + 3);
      }
    for (auto &t : out.triangles)
      for (int k = 0; k < 3; ++k) t[k] = renumber[t[k]];
    out.xyz = std::move(xyz);
  }
  // Oriented as the input: a closed input's enclosed volume keeps its sign.
  if (input_closed && signed_volume(out) * input_volume < 0)
    for (auto &t : out.triangles) std::swap(t[1], t[2]);
  // Checked after the turn above, which flips all triangles together and so can mend the sense of
  // the whole but not triangles that disagree. An open input is not held to this.
  if (input_closed && !closed_and_oriented(out))
    return s->fail(kRemesh, "the remeshed surface is not closed and consistently oriented");
  s->base.progress(6009001, 92.0);

  // The field carried onto the new vertices.
  size_field carried;
  carried.anisotropic = field.anisotropic;
  carried.values.resize(static_cast<std::size_t>(out.vertex_count()) * field.width());
  for (int v = 0; v < out.vertex_count(); ++v) {
    double bary[3];
    // `near` searches the input surface, where the field is defined. The field is the scaled and
    // clamped one, so the result's sizes are those the mesher was asked for, not the raw values of
    // the input map.
    const int t = near.nearest(out.point(v), bary);
    if (t < 0) return s->fail(kInternal, "unable to carry the sizes over");
    // Room for the wider case; interpolate() fills one value or six, and field.width() of them are
    // copied.
    double m[6];
    interpolate(in, field, t, bary, m);
    std::copy_n(m, field.width(), &carried.values[static_cast<std::size_t>(v) * field.width()]);
  }

  // Passing true is right even for cleared tags, as they were set to 0 when the triangles were
  // read.
  quorvane_mesh_t *result = surface_mesh(context, out, true);
  if (!result) return s->fail(kInternal, "unable to build the result mesh");
  quorvane_sizemap_t *map = quorvane_sizemap_new_in_memory(result, field.anisotropic ? 8 : 4);
  bool ok = map != nullptr;
  for (int v = 0; ok && v < out.vertex_count(); ++v) {
    const double *value = &carried.values[static_cast<std::size_t>(v) * field.width()];
    ok = field.anisotropic ? quorvane_sizemap_aniso_mesh_vertex_set_metric(map, v + 1, value) == QUORVANE_STATUS_OK
                           : quorvane_sizemap_iso_mesh_vertex_set_size(map, v + 1, value) == QUORVANE_STATUS_OK;
  }
  if (!ok) {
    // The map goes first, since it was made on the result mesh. Neither is in the session yet, so
    // both must be deleted here.
    if (map) quorvane_sizemap_delete(map);
    quorvane_mesh_delete(result);
    return s->fail(kInternal, "unable to build the result size map");
  }
  // A dump that fails gives a warning and the result stands.
  if (s->flag("dump") && quorvane_mesh_write_mesh(result, "lissora-dump-result.mesh") != QUORVANE_STATUS_OK)
    s->base.sendf(6002001, "QV-Lissora: unable to dump the result surface to '%s'\n", "lissora-dump-result.mesh");
  // The session now owns the mesh and its map, and also keeps the surface and field from which
  // they were built, for the measurements. Nothing after this point returns a failure.
  s->result = result;
  s->result_map = map;
  s->result_surface = std::move(out);
  s->result_field = std::move(carried);
  if (s->verbosity() >= 3)
    s->base.sendf(6000004, "QV-Lissora: %s%s%d vertices and %zu triangles in, %d vertices and %zu triangles out\n",
                  s->text_param("in") ? s->text_param("in") : "", s->text_param("in") ? ": " : "",
                  in.vertex_count(), in.triangles.size(), s->result_surface.vertex_count(),
                  s->result_surface.triangles.size());
  if (s->flag("print_skewness")) {
    double mean = 0, worst = 0;
    skewness(s->result_surface, mean, worst);
    s->base.sendf(6000005, "QV-Lissora: skewness: mean %.4f, worst %.4f over %zu triangles\n", mean, worst,
                  s->result_surface.triangles.size());
  }
  return 0;
}

// Builds a mesh numbered from 1 out of a surface numbered from 0 and gives it to the caller, who
// must delete it. `ok` guards each step, so the first refused call skips the rest, and a
// half-built mesh is deleted and null returned.
quorvane_mesh_t *surface_mesh(quorvane_context_t *context, const surface &s, bool with_tags) {
  quorvane_mesh_t *m = quorvane_mesh_new_in_memory(context);
  if (!m) return nullptr;
  const int nv = s.vertex_count(), nt = static_cast<int>(s.triangles.size());
  bool ok = quorvane_mesh_set_vertex_count(m, nv) == QUORVANE_STATUS_OK &&
            quorvane_mesh_set_triangle_count(m, nt) == QUORVANE_STATUS_OK;
  for (int v = 0; ok && v < nv; ++v) ok = quorvane_mesh_set_vertex_coordinates(m, v + 1, s.point(v)) == 0;
  for (int t = 0; ok && t < nt; ++t) {
    const int v[3] = {s.triangles[t][0] + 1, s.triangles[t][1] + 1, s.triangles[t][2] + 1};
    // Each triangle needs its entry in triangle_tags when tags are asked for; without them the tag
    // is written as 0.
    const int tag = with_tags ? s.triangle_tags[t] : 0;
    ok = quorvane_mesh_set_triangle_vertices(m, t + 1, v) == 0 && quorvane_mesh_set_triangle_tag(m, t + 1, &tag) == 0;
  }
  const int ne = static_cast<int>(s.edges.size());
  // A surface without edges, such as the remeshed one, skips the edges altogether.
  if (ok && ne > 0) ok = quorvane_mesh_set_edge_count(m, ne) == QUORVANE_STATUS_OK;
  for (int e = 0; ok && e < ne; ++e) {
    const int v[2] = {s.edges[e][0] + 1, s.edges[e][1] + 1};
    const int tag = with_tags ? s.edge_tags[e] : 0;
    ok = quorvane_mesh_set_edge_vertices(m, e + 1, v) == 0 && quorvane_mesh_set_edge_tag(m, e + 1, &tag) == 0;
    // The required mark is kept even when tags are cleared, and written only where it is set.
    if (ok && s.edge_required[e]) ok = quorvane_mesh_set_edge_required_property(m, e + 1, &s.edge_required[e]) == 0;
  }
  for (std::size_t i = 0; ok && i < s.required_vertices.size(); ++i) {
    const int required = 1;
    ok = quorvane_mesh_set_vertex_required_property(m, s.required_vertices[i] + 1, &required) == 0;
  }
  if (!ok) {
    quorvane_mesh_delete(m);
    return nullptr;
  }
  return m;
}

}  // namespace lsr
