// The compute entry, the pipeline driver, the tetra filling and the output
// mesh.

#include "hybrid/src/hyb_driver.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <sys/time.h>
#include <vector>

#include "common/numerics/number_io.h"
#include "common/predicates/surface_faults.h"
#include "common/predicates/surface_shells.h"
#include "common/numerics/vec.h"
#include "common/support/volume_input.h"
#include "hybrid/kernel/checks/hyb_checks.h"
#include "hybrid/kernel/output/hyb_cleanup.h"
#include "hybrid/kernel/output/hyb_boundary_recovery.h"
#include "hybrid/kernel/output/hyb_imprint.h"
#include "hybrid/src/hyb_front_checks.h"
#include "hybrid/src/hyb_hexcore.h"
#include "hybrid/src/hyb_imprint_stage.h"
#include "hybrid/src/hyb_layer_meshing.h"
#include "hybrid/src/hyb_messages.h"
#include "hybrid/src/hyb_normals_stage.h"
#include "hybrid/src/hyb_pyramid_stage.h"
#include "hybrid/src/hyb_snapping.h"
#include "quorvane/alloc.h"
#include "quorvane/mesh_file.h"
#include "quorvane/message.h"
#include "quorvane/tetra.h"
#include "quorvane/tetra_lifecycle.h"

namespace {

struct front_deleter {
  void operator()(hyb_front *f) const { hyb_front_free(f); }
};

double seconds_now() {
  timeval t{};
  gettimeofday(&t, nullptr);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

// A debug dump of the working mesh in the debug directory.
void debug_dump(const kmesh *k, const char *name) {
  char path[4096];
  if (kmesh_debug_path(k, name, path, sizeof path)) kmesh_write_debug(k, path);
}

void debug_line(const quorvane_hybrid_session_t *s, const char *text) {
  if (s->debug) std::printf("%s\n", text);
}

// Apparent volume of the working mesh's faces with the quadrangles split.
double apparent_volume(const kmesh *k) {
  std::unique_ptr<hyb_front, front_deleter> front(hyb_front_new_split_quads(
      k->triangle_count, k->quadrangle_count, k->triangles, k->quadrangles, k->vertex_count, k->vertices));
  if (!front) return std::numeric_limits<double>::quiet_NaN();
  return hyb_front_apparent_volume(k, front.get());
}

// The working faces' closed shells as every volume mesher reads them
// (common/predicates/surface_shells.h): per face, triangles first, +1 when
// it looks into the solid its shell bounds, -1 when it looks out of it.
struct shell_sides {
  std::vector<signed char> sides;
  int shells = 0, looking_out = 0;
};

// 1 with FOUND filled, 0 when the shells cannot be read (open, not
// manifold, turned against themselves: the stages' own checks speak), -5.
int read_shell_sides(const kmesh *k, shell_sides &found) {
  qv::surface_shells read;
  try {
    const int nt = k->triangle_count + 2 * k->quadrangle_count;
    std::vector<double> xyz(3 * static_cast<std::size_t>(k->vertex_count));
    std::vector<int> corners;
    corners.reserve(3 * static_cast<std::size_t>(nt));
    for (int v = 0; v < k->vertex_count; ++v)
      xyz[3 * v] = k->vertices[v].x, xyz[3 * v + 1] = k->vertices[v].y, xyz[3 * v + 2] = k->vertices[v].z;
    const auto corner = [&](const hyb_face_record &f, int c) { return f.v[kHybFaceVertex + c] + 1; };
    for (int f = 0; f < k->triangle_count; ++f)
      for (int c = 0; c < 3; ++c) corners.push_back(corner(k->triangles[f], c));
    for (int f = 0; f < k->quadrangle_count; ++f)
      for (int c : {0, 1, 2, 0, 2, 3}) corners.push_back(corner(k->quadrangles[f], c));
    const int status = qv::read_surface_shells(xyz.data(), k->vertex_count, corners.data(), nt, read);
    if (status != 1) return status;
    found.sides.resize(static_cast<std::size_t>(k->triangle_count + k->quadrangle_count));
    for (int f = 0; f < k->triangle_count + k->quadrangle_count; ++f) {
      const int t = f < k->triangle_count ? f : k->triangle_count + 2 * (f - k->triangle_count);
      const int shell = read.shell_of[static_cast<std::size_t>(t)];
      found.sides[static_cast<std::size_t>(f)] =
          static_cast<signed char>(read.shells[static_cast<std::size_t>(shell)].solid_side);
    }
    found.shells = static_cast<int>(read.shells.size());
    for (const qv::surface_shell &h : read.shells) found.looking_out += h.solid_side < 0;
    return 1;
  } catch (const std::bad_alloc &) {
    return -5;
  }
}

// The faces that look out of their shell's solid, turned to look into it:
// each shell's layers then grow into the solid it bounds.
void turn_into_solids(kmesh *k, const shell_sides &found) {
  for (int f = 0; f < k->triangle_count + k->quadrangle_count; ++f)
    if (found.sides[static_cast<std::size_t>(f)] < 0) {
      const bool triangle = f < k->triangle_count;
      hyb_reverse_face_records(triangle ? &k->triangles[f] : &k->quadrangles[f - k->triangle_count], 1,
                               triangle ? 3 : 4);
    }
}

// The layer block of the driver.
int grow_layers(quorvane_hybrid_session_t *s, kmesh *k) {
  ++s->progress_step;
  if (s->layer_height_uniform) {
    if (hyb_tag_list_append(s->layer_surface_ids, -2) != 0) return -5;
    if (hyb_tag_height_append(s->tag_heights, -2, s->first_layer_height) != 0) return -5;
  }
  if (k->normals == nullptr && s->verbose > 3) hyb_send_message(s, 0, "Compute normal with internal algorithms\n");
  if (k->debug) std::printf("internal angle=%f\n", k->max_element_angle);
  if (s->verbose > 4) hyb_send_message(s, 0, "  -- Surface analysis and normals processing\n");
  hyb_front *raw = nullptr;
  int status = s->add_multinormals ? hyb_normals_callback_multi(s, k, &raw) : hyb_normals_callback_single(s, k, &raw);
  std::unique_ptr<hyb_front, front_deleter> front(raw);
  if (status != 0) return status;
  status = hyb_check_front_orientation(s, front.get());
  if (status != 0) return status;
  // Snapped columns follow the side's strips of quadrangles: without them
  // the layers ran across the side's faces and the filling failed later
  // without a word of why.
  if (const int short_strips = hyb_snapping_short_strips(s, front.get()); short_strips > 0) {
    hyb_send_messagef(s, kHybParameterError,
                      "snapping needs, from every border edge of the snapping faces, a strip of %i quadrangles "
                      "(one a layer): %i border edges have fewer (boundary_layer_imprinting remeshes such "
                      "sides instead) \n",
                      s->number_of_layers, short_strips);
    return -1;
  }
  status = hyb_snapping_prepare(s, k, front.get());
  if (status != 0) return status;
  const int n = front->nbvert;
  front.reset();
  if (s->verbose > 4) hyb_send_message(s, 0, "  -- Layer Meshing \n");
  std::vector<double> buffer;
  try {
    buffer.assign(static_cast<std::size_t>(2 * k->quadrangle_count + k->triangle_count + 1), 0.0);
  } catch (const std::bad_alloc &) {
    return -5;
  }
  const double start = seconds_now();
  status = hyb_layer_meshing(s, k, n, buffer.data(), s->first_layer_height, s->geometric_progression);
  if (status != 0) return status;
  if (s->verbose > 4) {
    hyb_send_messagef(s, 0, "      ** number of BL elements: %i \n", k->hexahedron_count);
    hyb_send_messagef(s, 0, "      ** layer meshing done in %fs \n", seconds_now() - start);
  }
  quorvane_free(s->user_size_values);
  s->user_size_values = nullptr;
  return 0;
}

// A message text on one line, its runs of blanks one space (the tetra
// mesher pads its numbers). Where the tetra kernel's coded lines (" ERR
// 5120 : 4 115 WITH 1 43 45", indented) come before its words, the words
// alone.
std::string squeezed(const char *text) {
  std::string words;
  for (const char *line = text; *line;) {
    const char *end = std::strchr(line, '\n');
    const std::size_t n = end ? static_cast<std::size_t>(end - line) : std::strlen(line);
    if (n > 0 && *line != ' ' && *line != '\t') words.append(line, n).push_back('\n');
    line += end ? n + 1 : n;
  }
  const bool coded_first = !words.empty() && (*text == ' ' || *text == '\t');
  if (coded_first) text = words.c_str();
  std::string out;
  for (const char *c = text; *c; ++c) {
    const bool blank = *c == ' ' || *c == '\n' || *c == '\t';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : *c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// A front stops where it meets itself or fills the model: its collapsed
// elements go with the ghosts, and the caller must hear that fewer layers
// were grown than number_of_boundary_layers asks for. Each layer element
// carries its layer's number.
// `faces`: the elements of the first layer as grown, one a growing face.
void warn_missing_layers(quorvane_hybrid_session_t *s, const kmesh *k, int faces) {
  const int layers = s->number_of_layers;
  std::vector<int> per_layer;
  try {
    per_layer.assign(static_cast<std::size_t>(layers) + 1, 0);
  } catch (const std::bad_alloc &) {
    return;
  }
  for (int e = 0; e < k->hexahedron_count; ++e) {
    const int layer = k->hexahedra[e].v[kHybVolumeRef];
    if (layer >= 1 && layer <= layers) ++per_layer[static_cast<std::size_t>(layer)];
  }
  int complete = 0, reached = 0;
  for (int layer = 1; layer <= layers; ++layer) {
    if (per_layer[static_cast<std::size_t>(layer)] > 0) reached = layer;
    if (complete == layer - 1 && per_layer[static_cast<std::size_t>(layer)] == faces) complete = layer;
  }
  if (faces > 0 && complete < layers)
    hyb_send_messagef(s, kHybLayersStoppedWarning,
                      "boundary layers stopped early: number_of_boundary_layers asks for %i, %i grew over the whole "
                      "surface and %i in places (the layers meet each other or fill the model) \n",
                      layers, complete, reached);
}

void print_degenerated_counts(const kmesh *k, const hyb_shape_counts &c) {
  std::printf("\nsave hybrid elements as degenerated hexa \n");
  std::printf("  number of tetrahedra: %i+%i = %i\n", k->tetrahedron_count, c.counts[3],
              k->tetrahedron_count + c.counts[3]);
  std::printf("  number of pyramids: %i\n", c.counts[4]);
  std::printf("  number of prisms: %i \n", c.counts[5]);
  std::printf("  number of degenerated (7 nodes) hexahedra: %i\n", c.counts[6]);
  std::printf("  number of hexahedra: %i\n", c.counts[7]);
}

}  // namespace

int hyb_check_input_counts(quorvane_hybrid_session_t *s) {
  int nv = 0, nt = 0, nq = 0;
  quorvane_mesh_get_vertex_count(s->input_mesh, &nv);
  quorvane_mesh_get_triangle_count(s->input_mesh, &nt);
  quorvane_mesh_get_quadrangle_count(s->input_mesh, &nq);
  // A file that holds nothing is named so, once; one of dimension 2 or
  // coordinates out of range by its cause, not by the faces it spoils.
  if (nv <= 0 && nt + nq <= 0) {
    hyb_send_message(s, -qv::kEmptyInputCode, qv::kEmptyInputText);
    return -1;
  }
  if (int dimension = 3; quorvane_mesh_get_dimension(s->input_mesh, &dimension) == 0 && dimension == 2) {
    hyb_send_message(s, -qv::kPlanarInputCode, qv::kPlanarInputText);
    return -1;
  }
  int status = 0;
  if (nv <= 0) {
    hyb_send_message(s, -2210, "Incorrect input data (vertex count)\n");
    status = -1;
  }
  if (nt + nq <= 0) {
    hyb_send_message(s, -qv::kNoTriangleCode, qv::kNoTriangleText);
    hyb_send_message(s, -2120, "Incorrect input data (element count)\n");
    status = -1;
  }
  if (status != 0) return status;
  // Faces naming no vertex and points that are no points would be read
  // past the arrays or grow layers along NaN.
  for (int i = 1; i <= nv; ++i) {
    double xyz[3] = {0, 0, 0};
    quorvane_mesh_get_vertex_coordinates(s->input_mesh, i, xyz);
    if (!std::isfinite(xyz[0]) || !std::isfinite(xyz[1]) || !std::isfinite(xyz[2])) {
      hyb_send_messagef(s, -8005101, "Incorrect input data (vertex %i has a coordinate that is no number)\n", i);
      return -1;
    }
  }
  char range[320];
  if (qv::vertices_out_of_range(
          nv, [&](int i, double p[3]) { return quorvane_mesh_get_vertex_coordinates(s->input_mesh, i, p) == 0; },
          range, sizeof range)) {
    hyb_send_message(s, -qv::kCoordinatesOutOfRangeCode, range);
    return -1;
  }
  auto vertices_in_range = [&](int count, int corners, quorvane_status_t (*get)(quorvane_mesh_t *, int, int *),
                               const char *kind) {
    for (int i = 1; i <= count; ++i) {
      int c[4] = {0, 0, 0, 0};
      get(s->input_mesh, i, c);
      for (int j = 0; j < corners; ++j)
        if (c[j] < 1 || c[j] > nv) {
          hyb_send_messagef(s, -8005100, "Incorrect input data (%s %i has vertex %i, outside 1..%i)\n", kind, i, c[j], nv);
          return false;
        }
    }
    return true;
  };
  if (!vertices_in_range(nt, 3, quorvane_mesh_get_triangle_vertices, "triangle") ||
      !vertices_in_range(nq, 4, quorvane_mesh_get_quadrangle_vertices, "quadrangle"))
    return -1;
  return hyb_check_input_surface(s, nv, nt);
}

int hyb_check_input_surface(quorvane_hybrid_session_t *s, int nv, int nt) {
  std::vector<double> xyz;
  std::vector<int> corners;
  try {
    xyz.resize(3 * static_cast<std::size_t>(nv));
    corners.resize(3 * static_cast<std::size_t>(nt));
  } catch (const std::bad_alloc &) {
    return -5;
  }
  double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  for (int i = 1; i <= nv; ++i) {
    double *p = &xyz[3 * static_cast<std::size_t>(i - 1)];
    quorvane_mesh_get_vertex_coordinates(s->input_mesh, i, p);
    for (int a = 0; a < 3; ++a) {
      lo[a] = i == 1 ? p[a] : std::fmin(lo[a], p[a]);
      hi[a] = i == 1 ? p[a] : std::fmax(hi[a], p[a]);
    }
  }
  for (int i = 1; i <= nt; ++i) quorvane_mesh_get_triangle_vertices(s->input_mesh, i, &corners[3 * static_cast<std::size_t>(i - 1)]);
  // Layers grown from faces that disagree in orientation, or through
  // faces that cross, overlap whatever fills the rest.
  const qv::surface_faults f = qv::find_surface_faults(xyz.data(), nv, corners.data(), nt);
  if (f.against > 0) {
    hyb_send_messagef(s, -8005350,
                      "orientation problems detected: triangles %i and %i are oriented against each other (%li sides "
                      "between triangles of opposite orientation) \n",
                      f.against_pair[0], f.against_pair[1], f.against);
    return -1;
  }
  // A triangle of no area has no side to grow from, and the triangles
  // beside it seem to cross: it is the one named.
  if (f.crossing > 0 && (f.collapsed > 0 || f.flat > 0)) {
    if (f.collapsed > 0)
      hyb_send_messagef(s, -8005361,
                        "Incorrect input data: triangle %i has no area: its corners %i and %i are at one place (%li "
                        "degenerate triangle%s) \n",
                        f.collapsed_triangle, f.collapsed_pair[0], f.collapsed_pair[1], f.collapsed + f.flat,
                        f.collapsed + f.flat == 1 ? "" : "s");
    else
      hyb_send_messagef(s, -8005361,
                        "Incorrect input data: triangle %i has no area: its three corners lie on one line (%li "
                        "degenerate triangle%s) \n",
                        f.flat_triangle, f.flat, f.flat == 1 ? "" : "s");
    return -1;
  }
  if (f.crossing > 0) {
    hyb_send_messagef(s, -8005360, "Incorrect input data: triangles %i and %i cross (%li crossing pairs) \n",
                      f.crossing_pair[0], f.crossing_pair[1], f.crossing);
    return -1;
  }
  if (f.doubled > 0)
    hyb_send_messagef(s, 8005370, "vertices %i and %i are at the same place (%li doubled vertices) \n",
                      f.doubled_pair[0], f.doubled_pair[1], f.doubled);
  // Layers thicker than the model cannot fit in it: refused before a run
  // that would take minutes to find out.
  const double diagonal = std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                                    (hi[2] - lo[2]) * (hi[2] - lo[2]));
  // Sizes no mesh of the input can follow are refused, as the other volume
  // meshers refuse them.
  char sizes[320];
  if (qv::sizes_crossed("min_size", s->min_size, "max_size", s->max_size, sizes, sizeof sizes) ||
      qv::size_beyond_input("min_size", s->min_size, false, diagonal, sizes, sizeof sizes) ||
      qv::size_beyond_input("max_size", s->max_size, true, diagonal, sizes, sizeof sizes)) {
    hyb_send_message(s, kHybParameterError, sizes);
    return -1;
  }
  // Heights of a caller's own callback or per tag are its business.
  if (s->number_of_layers > 0 && !s->first_layer_height_local && s->layer_height_callback == hyb_default_layer_height) {
    const double h = s->first_layer_height * (s->first_layer_height_relative ? diagonal : 1.0);
    const double g = s->geometric_progression > 0 ? s->geometric_progression : 1.0;
    double total = 0, layer = h;
    for (int i = 0; i < s->number_of_layers && total <= diagonal; ++i, layer *= g) total += layer;
    if (h > 0 && total > diagonal) {
      hyb_send_messagef(s, kHybParameterError,
                        "Invalid boundary layers: %i layers from height_of_the_first_layer %g with "
                        "boundary_layer_geometric_progression %g are thicker than the model (diagonal %g) \n",
                        s->number_of_layers, h, g, diagonal);
      return -1;
    }
  }
  return 0;
}

namespace {

// Every vertex at the global first-layer height.
void set_global_heights(quorvane_hybrid_session_t *s, kmesh *k) {
  const int nv = k->vertex_count;
  const double h = hyb_global_first_height(s, k->vertices, nv);
  if (s->verbose > 4) hyb_send_messagef(s, 0, "effective BL size at vertices %f \n", h);
  for (int v = 0; v < nv; ++v) k->heights[v] = h;
}

}  // namespace

double hyb_global_first_height(const quorvane_hybrid_session_t *s, const hyb_vertex_record *vertices, int count) {
  double h = s->first_layer_height;
  if (s->first_layer_height_relative && count > 0) {
    double lo[3] = {vertices[0].x, vertices[0].y, vertices[0].z}, hi[3] = {lo[0], lo[1], lo[2]};
    for (int v = 1; v < count; ++v) {
      const double p[3] = {vertices[v].x, vertices[v].y, vertices[v].z};
      for (int a = 0; a < 3; ++a) lo[a] = std::fmin(lo[a], p[a]), hi[a] = std::fmax(hi[a], p[a]);
    }
    h *= std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                   (hi[2] - lo[2]) * (hi[2] - lo[2]));
  }
  return h;
}

int hyb_prepare_compute(quorvane_hybrid_session_t *s) {
  if (s->imprinting_mode == 0 || !s->imprint_tags)
    s->imprint_tags = s->imprinting_mode == 2 ? s->snapping_tags : s->imprinting_tags;
  const int imprinted = imprint_preprocessing(s);
  if (imprinted != 0) {
    if (s->verbose > 2) hyb_send_messagef(s, 0, "%% imprint_preprocessing failure ...\n");
    return imprinted;
  }
  kmesh_free(s->working_mesh);
  s->working_mesh = kmesh_new_from_mesh(s->context, s->imprinted_mesh ? s->imprinted_mesh : s->input_mesh,
                                        s->number_of_layers, s->input_is_volume);
  kmesh *k = s->working_mesh;
  if (k == nullptr) return -5;
  // The surface mesher orients its result its own way: the remeshed
  // surface is turned back to the input's side.
  if (s->imprinted_mesh && hyb_mesh_signed_volume(s->imprinted_mesh) * hyb_mesh_signed_volume(s->input_mesh) < 0)
    kmesh_reverse_faces(k);
  s->progress_step = 1;
  s->progress_last = -1.0;
  s->progress_step_count = hyb_stage_count(s);
  hyb_send_progress(s, 0);
  if (s->extrusion_only) s->optimisation = 0;
  if (s->tag_heights_given) {
    if (s->layer_size_mode == 1) {
      hyb_send_message(s, 8004200,
                       "local sizes and tags will not be taken into account (the values are overridden by the global "
                       "settings).\n");
      s->layer_surface_ids->count = 0;
      s->tag_heights->count = 0;
      s->layer_height_uniform = 1;
    }
    if (s->layer_size_local) s->first_layer_height_local = 0;
  }
  if (s->layer_size_mode == 2) {
    // Partial mode grows the named faces at the first layer's height: only
    // per-tag heights the caller gave go unused (a run without them has
    // nothing to be told).
    if (s->tag_heights_given) hyb_send_message(s, 8004200, "local sizes will not be taken into account.\n");
    for (int i = 0; i < s->layer_surface_ids->count; ++i) {
      const int status =
          quorvane_hybrid_set_initial_height_on_surface_tag(s, s->layer_surface_ids->items[i], s->first_layer_height);
      if (status != 0) return status;
    }
  }
  const int nv = k->vertex_count;
  if (s->first_layer_height_local) {
    std::unique_ptr<hyb_front, front_deleter> front(hyb_front_new(
        k->triangle_count, k->quadrangle_count, k->triangles, k->quadrangles, nv, k->vertices));
    if (!front) return -5;
    double lo = 0, hi = 0;
    if (kmesh_vertex_edge_length_range(front.get(), k->heights, &lo, &hi) < 0) return -5;
    for (int v = 0; v < nv; ++v)
      k->heights[v] = k->heights[v] > std::numeric_limits<double>::max() ? 0 : k->heights[v] * s->first_layer_height;
  } else {
    // Local mode has no global height, only its per-tag ones: they are set
    // in every mode (the global block alone would leave every height 0 and
    // every layer flat).
    if (s->layer_size_mode > 0) set_global_heights(s, k);
    if (s->layer_size_local && s->tag_heights->count > 0 && s->tag_heights->items[0].tag != -2) {
      auto per_tag = [&](const hyb_face_record *faces, int count, int corners) {
        for (int f = 0; f < count; ++f)
          for (int i = 0; i < s->tag_heights->count; ++i) {
            if (s->tag_heights->items[i].tag != faces[f].v[kHybFaceRef]) continue;
            for (int c = 0; c < corners; ++c) k->heights[faces[f].v[kHybFaceVertex + c]] = s->tag_heights->items[i].height;
          }
      };
      per_tag(k->triangles, k->triangle_count, 3);
      per_tag(k->quadrangles, k->quadrangle_count, 4);
    }
  }
  hyb_send_progress(s, 20);
  hyb_send_progress(s, 50);
  if (s->global_physical_size > 0 && s->max_size == 0) s->max_size = s->global_physical_size;
  return 0;
}

void hyb_apply_layer_direction(kmesh *k, const char *direction) {
  if (std::strcmp(direction, "inv") == 0) {
    hyb_reverse_face_records(k->triangles, k->triangle_count, 3);
    hyb_reverse_face_records(k->quadrangles, k->quadrangle_count, 4);
  } else if (std::strcmp(direction, "both") == 0) {
    std::printf(" option \"--dir-normals both\" to be implemented in a future version... \n (use --dir-normals same "
                "instead) ");
  }
  k->orientation = 0;
}

int hybrid_internal_run(quorvane_hybrid_session_t *s) {
  kmesh *k = s->working_mesh;
  // The interrupt callback is asked before each stage (and per layer); the
  // inner sessions ask it through the inner context.
  if (hyb_interrupted(s)) return -1;
  if (s->debug) hyb_send_message(s, 0, "hybrid_internal_run\n");
  hyb_apply_layer_direction(k, s->layer_direction);
  hyb_send_progress(s, 60);
  // Without a mode a leftover list marks nothing: marks would lift the
  // collision checks of the faces on those vertices.
  if (s->imprinting_mode != 0 && s->imprint_tags &&
      hyb_mark_imprint_faces(k, s->imprint_tags->items, s->imprint_tags->count) != 0)
    return -5;
  const bool filled = s->fill_inner_volume != 0;
  // With the volume filled, each shell's faces are turned to look into the
  // solid it bounds (a solid's skin inwards, a cavity's wall outwards),
  // whichever way they look: its layers grow there. A direction given is
  // kept on every shell, and so are the faces of a run that fills nothing
  // (the layers grow where they look).
  shell_sides shells;
  const int read = read_shell_sides(k, shells);
  if (read < 0) return -5;
  const bool direction_given = std::strcmp(s->layer_direction, "outside") != 0;
  int grown_faces = 0;
  if (s->number_of_layers != 0) {
    // Layers grown out of the volume the tetrahedra fill would overlap them.
    if (read == 1 && filled && !direction_given) {
      turn_into_solids(k, shells);
    } else if (read == 1 && filled && shells.looking_out > 0) {
      hyb_send_messagef(s, -8005350,
                        "orientation problems detected: normal_direction=%s grows the layers of %i of the %i "
                        "shells out of the solid each bounds; without normal_direction the layers of every "
                        "shell grow into its solid \n ",
                        std::strcmp(s->layer_direction, "inv") == 0 ? "-1" : "1", shells.looking_out, shells.shells);
      return -1;
    } else if (read == 0 && filled && apparent_volume(k) < 0) {
      // Shells that cannot be read are turned as one, by the volume they
      // enclose; a direction given that grows them out of it is refused.
      if (direction_given) {
        hyb_send_message(s, -8005350, "orientation problems detected \n ");
        return -1;
      }
      hyb_apply_layer_direction(k, "inv");
    }
    const int status = grow_layers(s, k);
    if (status != 0) return status;
    if (hyb_interrupted(s)) return -1;
    for (int e = 0; e < k->hexahedron_count; ++e) grown_faces += k->hexahedra[e].v[kHybVolumeRef] == 1;
  } else {
    if (s->verbose > 4) hyb_send_messagef(s, 0, "      ** apparent volume %f \n", apparent_volume(k));
    if (read == 1)
      turn_into_solids(k, shells);
    else if (apparent_volume(k) < 0)
      hyb_apply_layer_direction(k, "inv");
  }
  debug_dump(k, "debug-1.mesh");
  if (s->debug) std::printf("hexcorefilling %i\n", s->hexa_core);
  k->hexcore_done = 0;
  if (s->hexa_core) {
    ++s->progress_step;
    const int status = hyb_hexcore_fill(s, k);
    if (hyb_interrupted(s)) return -1;  // also an answer the inner session got
    s->hexcore_status = status;
    if (status == 0 && s->verbose > 4) hyb_send_message(s, 0, "      ** hexcore creation done \n");
    if (status == -5) hyb_send_message(s, 8003000, "memory issue in hexcore filling\n");
    if (status != 0 && status != -5) hyb_send_message(s, 8008491, "unable to compute hexcore\n");
    k->hexcore_done = 1;
  }
  debug_line(s, "remove ghost");
  int status = hyb_remove_ghosts(k);
  if (status != 0) return status;
  debug_line(s, "compact kmesh");
  status = kmesh_compact(k);
  if (status != 0) return status;
  if (s->number_of_layers > 0) warn_missing_layers(s, k, grown_faces);
  hyb_shape_counts counts{};
  if (s->verbose > 10) {
    debug_line(s, "kmesh analysis");
    hyb_kmesh_analysis(k, s->verbose, &counts);
  }
  if (s->debug)
    std::printf("pyramid filling %i %i %i\n", s->conformal_transition, s->fill_inner_volume, k->quadrangle_count);
  if (hyb_interrupted(s)) return -1;
  if (s->conformal_transition) {
    ++s->progress_step;
    if (k->quadrangle_count > 0) {
      if (s->hexa_core) k->orientation = 0;
      if (s->verbose > 4) hyb_send_message(s, 0, "  -- Pyramids filling \n");
      status = hyb_pyramid_filling(s, k, s->pyra_size);
      hyb_send_progress(s, 100);
      if (status != 0) return status;
      // A fallback apex at its base's centroid makes a flat pyramid whose
      // sides lie on its base: no surface for the tetra mesher to fill.
      int flat = 0;
      for (int p = 0; p < k->pyramid_count; ++p) flat += !hyb_pyramid_is_valid(k, k->pyramids[p].v + kHybVolumeVertex);
      if (flat > 0) {
        hyb_send_messagef(s, -8007000, "internal error (%i flat pyramids of non-positive volume on quadrangles) \n", flat);
        return -1;
      }
    }
  }
  hyb_send_progress(s, 100);
  int tetra_result = 0;
  if (hyb_interrupted(s)) return -1;
  if (filled) {
    const double start = seconds_now();
    if (s->verbose > 4) {
      hyb_send_message(s, 0, "  -- Tetra filling \n");
      hyb_send_message(s, 0, "      ** using delaunay kernel \n");
    }
    ++s->progress_step;
    tetra_result = hyb_tetra_filling(s, k);
    if (hyb_interrupted(s)) return -1;  // also an answer the inner session got
    // -2: the diagnosis has told the application why; no message of ours.
    // -5: memory.
    if (tetra_result == -2 || tetra_result == -5) return tetra_result;
    // The tetra kernel's NOT ENOUGH MEMORY (its error 3000) is memory too.
    if (tetra_result < 0 && s->filling_error_code < 0 && -s->filling_error_code % 1000000 == 3000) return -5;
    if (tetra_result < 0) {
      hyb_report_filling_failure(s);
      return -1;
    }
    hyb_send_progress(s, 100);
    if (s->verbose > 4) hyb_send_messagef(s, 0, "      ** tetra filling done in %fs\n", seconds_now() - start);
  }
  if (s->prismcutting) {
    status = hyb_cut_prisms(k);
    if (status != 0) return status;
  }
  status = kmesh_compact(k);
  if (status != 0) return status;
  debug_dump(k, "output_degen_hybrdbg.mesh");
  if (s->imprinting_mode == 1) hyb_project_imprint_vertices(k);
  // The side faces' own collapsed records lie flat on them, imprinted or
  // snapped alike.
  if (s->imprinting_mode == 1 || s->imprinting_mode == 2) hyb_remove_imprinted_elements(k);
  ++s->progress_step;
  debug_dump(k, "output_degen2_hybrdbg.mesh");
  hyb_kmesh_analysis(k, s->verbose, &counts);
  if (s->output_pyramids_prisms) {
    // Its reservation failing leaves degenerate records: the final check
    // below refuses them rather than hand them out.
    status = hyb_convert_degenerated_hexa(k, s->verbose, &counts);
    if (status != 0) return status;
  } else {
    print_degenerated_counts(k, counts);
    k->pyramid_count = k->prism_count = 0;
  }
  hyb_send_progress(s, 10);
  if (hyb_interrupted(s)) return -1;
  if (s->recover_principal_component && filled && k->tetrahedron_count > 0) {
    if (s->verbose > 9) hyb_send_message(s, 0, "  -- Recover principal component (standard mode) \n");
    status = hyb_check_internal_subdomains(s);
    if (status != 0) return status;
    if (hyb_interrupted(s)) return -1;
    status = hyb_remove_internal_subdomains(s);
    if (status != 0) return status;
  }
  if (filled) {
    status = hyb_remove_free_vertices(k, s->verbose);
    if (status != 0) return status;
  }
  debug_dump(k, "output_extract_hybrdbg.mesh");
  if (s->imprinting_mode == 1) {
    status = hyb_recover_boundary_faces(k);
    if (status != 0) return status;
    debug_dump(k, "output_recover_hybrdbg.mesh");
  }
  if (hyb_interrupted(s)) return -1;
  status = hyb_build_output_mesh(s);
  if (status != 0) return status;
  hyb_send_progress(s, 50);
  if (s->verbose > 4) hyb_send_message(s, 0, "  -- Final optimization\n");
  // The mesh is whole without the final smoothing: a smoother that could
  // not run is said, and the run goes on.
  if (s->optimisation && hyb_smooth_run(s->output_mesh, s->max_number_of_threads, s->verbose) != 0)
    hyb_send_message(s, 8003010, "memory issue in smoothing: the volume mesh is not smoothed\n");
  hyb_send_progress(s, 80);
  if (hyb_interrupted(s)) return -1;
  if (s->verbose > 4) {
    const int elements = k->tetrahedron_count + k->pyramid_count + k->prism_count + k->hexahedron_count;
    hyb_send_message(s, 0, "  -- Final statistics \n");
    hyb_send_messagef(s, 0, "Number of nodes : %i\n", k->vertex_count);
    hyb_send_messagef(s, 0, "Number of generated volume elements : %i\n", elements);
    hyb_send_messagef(s, 0, "  number of tetrahedra: %i\n", k->tetrahedron_count);
    hyb_send_messagef(s, 0, "  number of pyramids: %i\n", k->pyramid_count);
    hyb_send_messagef(s, 0, "  number of prisms: %i\n", k->prism_count);
    hyb_send_messagef(s, 0, "  number of hexahedra: %i\n\n", k->hexahedron_count);
  }
  if (s->verbose > 11) {
    std::printf("  check_hybrid_volume:\n");
    check_hybrid_volume(k, s->verbose);
    std::printf("  check_hybrid_validity:\n");
    check_hybrid_validity(k, s->verbose);
  }
  status = 0;
  if (!s->extrusion_only && s->number_of_layers == 0) {
    status = hyb_check_pyramid_orientation(k);
    if (status != 0) {
      hyb_send_message(s, -8008492, "there are some pyramids outside of the domain\n");
      return status;
    }
  }
  if (tetra_result != 0) status = -1;
  // Success names a mesh: a run that built no element fails.
  if (k->tetrahedron_count + k->pyramid_count + k->prism_count + k->hexahedron_count <= 0) {
    hyb_send_message(s, -qv::kNoElementCode, qv::kNoElementText);
    status = -1;
  }
  // Never a success with an invalid element: every corner tetrahedron of
  // every element positive, as an independent checker judges them (a prism
  // twisted across its side keeps a positive volume). The output mesh stays
  // readable for inspection.
  hyb_invalid_counts invalid{};
  const int bad = hyb_count_invalid_elements(k, &invalid);
  const hyb_face_faults faults = hyb_count_face_faults(k);
  // Where every fault lies by an imprinting side, the columns that slid
  // along it are the cause: said so, with the sides' tags.
  if (s->imprinting_mode == 1 && s->imprint_tags && (bad > 0 || faults.folded > 0) && invalid.on_sides == bad &&
      faults.folded_on_sides == faults.folded && faults.overshared == 0) {
    std::string tags;
    for (int i = 0; i < s->imprint_tags->count; ++i)
      tags += (tags.empty() ? "" : ",") + std::to_string(s->imprint_tags->items[i]);
    hyb_send_messagef(s, -8004320,
                      "the layers cannot be imprinted onto the side faces of tag%s %s: where their columns slide "
                      "along the sides, %i elements come out inverted (%i tetrahedra, %i pyramids, %i prisms, %i "
                      "hexahedra) and %i triangles folded over each other; fewer or thinner layers "
                      "(height_of_the_first_layer), or no imprinting on those sides, may mesh\n",
                      s->imprint_tags->count == 1 ? "" : "s", tags.c_str(), bad, invalid.tetrahedra, invalid.pyramids,
                      invalid.prisms, invalid.hexahedra, faults.folded);
    hyb_send_progress(s, 100);
    return -1;
  }
  if (bad > 0) {
    hyb_send_messagef(s, -8007000,
                      "internal error (%i invalid elements, a corner of non-positive volume: %i tetrahedra, %i "
                      "pyramids, %i prisms of which %i twisted, %i hexahedra) \n",
                      bad, invalid.tetrahedra, invalid.pyramids, invalid.prisms, invalid.twisted_prisms,
                      invalid.hexahedra);
    status = -1;
  }
  // Nor with a face of three elements (elements overlapping there), nor
  // folded over one (its two elements on one side).
  if (faults.overshared > 0) {
    hyb_send_messagef(s, -8007000, "internal error (%i faces shared by three or more elements) \n", faults.overshared);
    status = -1;
  }
  if (faults.folded > 0) {
    hyb_send_messagef(s, -8007000,
                      "internal error (%i triangles whose two elements lie on the same side of them: the mesh folds "
                      "there) \n",
                      faults.folded);
    status = -1;
  }
  hyb_send_progress(s, 100);
  return status;
}

void hyb_report_filling_failure(quorvane_hybrid_session_t *s) {
  // The input meshes (the diagnosis found nothing): the tetra mesher's
  // own reason for refusing the layers' front, in the hybrid band.
  if (s->filling_error_code != 0) {
    const std::string first = squeezed(s->filling_first_error_text), last = squeezed(s->filling_error_text);
    if (s->filling_first_error_code == s->filling_error_code && first == last)
      hyb_send_messagef(s, hyb_tetra_recoded_code(s->filling_error_code),
                        "the tetra mesher could not fill the volume inside the boundary layers: %s \n",
                        last.c_str());
    else
      hyb_send_messagef(s, hyb_tetra_recoded_code(s->filling_error_code),
                        "the tetra mesher could not fill the volume inside the boundary layers: %s (its first "
                        "error %i: %s) \n",
                        last.c_str(), hyb_tetra_recoded_code(s->filling_first_error_code), first.c_str());
  } else {
    hyb_send_message(s, -8007000, "internal error \n");
  }
}

namespace {
// A tetra session's progress code within its band.
constexpr int kFillingProgress = 9001;
}  // namespace

int hyb_tetra_recoded_code(int code) {
  if (code < 0) return -(8000000 + (-code) % 1000000);
  if (code > 0) return 8000000 + code % 1000000;
  return 0;
}

quorvane_status_t hyb_tetra_message_forward(quorvane_message_t *message, void *user) {
  auto *s = static_cast<quorvane_hybrid_session_t *>(user);
  int code = 0;
  quorvane_message_get_number(message, &code);
  if (code > 0 && code % 1000000 == kFillingProgress) {
    // The tetra run's percentage is the filling stage's, between the
    // stage's own reports of 10 and 50.
    int reals = 0;
    double percent = 0;
    if (quorvane_message_get_real_data_count(message, &reals) == 0 && reals > 0 &&
        quorvane_message_get_real_data(message, 1, 1, &percent) == 0 && percent >= 0 && percent <= 100)
      hyb_send_progress(s, 10 + 0.4 * percent);
    return 0;
  }
  if (code < 0) {
    const char *text = nullptr;
    quorvane_message_get_description(message, &text);
    std::lock_guard<std::recursive_mutex> hold(s->message_lock);
    if (s->filling_first_error_code == 0) {
      s->filling_first_error_code = code;
      std::snprintf(s->filling_first_error_text, sizeof s->filling_first_error_text, "%s", text ? text : "");
    }
    s->filling_error_code = code;
    std::snprintf(s->filling_error_text, sizeof s->filling_error_text, "%s", text ? text : "");
  }
  if (!s->debug) return 0;
  return hyb_relay_message_callback(message, user);
}

quorvane_status_t hyb_tetra_message_recode(quorvane_message_t *message, void *user) {
  auto *s = static_cast<quorvane_hybrid_session_t *>(user);
  try {
    int code = 0;
    quorvane_message_get_number(message, &code);
    hyb_relay_message(s, message, hyb_tetra_recoded_code(code));
  } catch (...) {
  }
  return 0;
}

namespace {

// How far above the front's bound the filling's optimisation stops.
constexpr double kFillingTargetSlack = 1.1;

struct mesh_deleter {
  void operator()(quorvane_mesh_t *m) const { quorvane_mesh_delete(m); }
};
struct tetra_deleter {
  void operator()(quorvane_tetra_session_t *t) const { quorvane_tetra_session_delete(t); }
};
using mesh_ptr = std::unique_ptr<quorvane_mesh_t, mesh_deleter>;
using tetra_ptr = std::unique_ptr<quorvane_tetra_session_t, tetra_deleter>;

// The input surface's own boundary meshing, for the reason a filling failed.
// The input surface as an in-memory mesh of triangles (each quadrangle
// (a, b, c, d) as (a, b, c), (a, c, d)), no tags.
mesh_ptr input_as_triangles(quorvane_hybrid_session_t *s) {
  quorvane_context_t *inner = hyb_inner_context(s);
  mesh_ptr d(inner ? quorvane_mesh_new_in_memory(inner) : nullptr);
  if (!d) return d;
  int nv = 0, nt = 0, nq = 0;
  quorvane_mesh_get_vertex_count(s->input_mesh, &nv);
  quorvane_mesh_get_triangle_count(s->input_mesh, &nt);
  quorvane_mesh_get_quadrangle_count(s->input_mesh, &nq);
  quorvane_mesh_set_vertex_count(d.get(), nv);
  for (int i = 1; i <= nv; ++i) {
    double xyz[3] = {0, 0, 0};
    quorvane_mesh_get_vertex_coordinates(s->input_mesh, i, xyz);
    quorvane_mesh_set_vertex_coordinates(d.get(), i, xyz);
  }
  quorvane_mesh_set_triangle_count(d.get(), nt + 2 * nq);
  for (int i = 1; i <= nt; ++i) {
    int c[3] = {0, 0, 0};
    quorvane_mesh_get_triangle_vertices(s->input_mesh, i, c);
    quorvane_mesh_set_triangle_vertices(d.get(), i, c);
  }
  for (int i = 1; i <= nq; ++i) {
    int c[4] = {0, 0, 0, 0};
    quorvane_mesh_get_quadrangle_vertices(s->input_mesh, i, c);
    const int a[3] = {c[0], c[1], c[2]}, b[3] = {c[0], c[2], c[3]};
    quorvane_mesh_set_triangle_vertices(d.get(), nt + 2 * i - 1, a);
    quorvane_mesh_set_triangle_vertices(d.get(), nt + 2 * i, b);
  }
  return d;
}

// A tetra session over the input surface that meshed its boundary, its
// status in *status; its messages reach the application recoded.
tetra_ptr boundary_session(quorvane_hybrid_session_t *s, quorvane_mesh_t *d, int *status) {
  tetra_ptr t(quorvane_tetra_session_new(hyb_inner_context(s)));
  if (!t) return t;
  quorvane_tetra_set_message_callback(t.get(), hyb_tetra_message_recode, s);
  quorvane_tetra_set_surface_mesh(t.get(), d);
  quorvane_tetra_set_param(t.get(), "verbose", "0");
  *status = quorvane_tetra_mesh_boundary(t.get());
  return t;
}

int diagnose(quorvane_hybrid_session_t *s) {
  mesh_ptr d = input_as_triangles(s);
  if (!d) return -5;
  int status = 0;
  tetra_ptr t = boundary_session(s, d.get(), &status);
  if (!t) return -5;
  return status;
}

}  // namespace

int hyb_tetra_select_subdomains(quorvane_mesh_t *r, hyb_int_set **out) {
  *out = nullptr;
  int n_t = 0, n_tri = 0;
  quorvane_mesh_get_tetrahedron_count(r, &n_t);
  quorvane_mesh_get_triangle_count(r, &n_tri);
  if (n_t <= 0) return 0;
  if (n_t > INT_MAX / 3) return -5;
  std::unique_ptr<hyb_tri_face_table, void (*)(hyb_tri_face_table *)> faces(hyb_tri_face_table_new(3 * n_t),
                                                                            hyb_tri_face_table_free);
  std::unique_ptr<hyb_int_set, void (*)(hyb_int_set *)> keep(hyb_int_set_new(n_t, n_t), hyb_int_set_free);
  if (!faces || !keep) return -5;
  for (int i = 1; i <= n_tri; ++i) {
    int c[3] = {0, 0, 0}, tag = 0;
    quorvane_mesh_get_triangle_tag(r, i, &tag);
    if (tag != 1) continue;
    quorvane_mesh_get_triangle_vertices(r, i, c);
    if (hyb_tri_face_table_toggle(faces.get(), c[0], c[1], c[2]) != 0) return -5;
  }
  static constexpr int kFaces[4][3] = {{0, 1, 2}, {0, 1, 3}, {1, 2, 3}, {2, 0, 3}};
  for (int e = 1; e <= n_t; ++e) {
    int w[4] = {0, 0, 0, 0}, tag = 0;
    quorvane_mesh_get_tetrahedron_vertices(r, e, w);
    quorvane_mesh_get_tetrahedron_tag(r, e, &tag);
    for (const auto &f : kFaces) {
      const int slot = qv::key_set_find(faces.get(), qv::int_triple{w[f[0]], w[f[1]], w[f[2]]});
      if (slot == 0) continue;
      const int *p = hyb_tri_face_key(faces.get(), slot);
      int q = -1;
      for (int i = 0; i < 4; ++i)
        if (w[i] != p[0] && w[i] != p[1] && w[i] != p[2]) q = w[i];
      int pos[4];
      bool found = q >= 0;
      const int seq[4] = {p[0], p[1], p[2], q};
      for (int a = 0; a < 4 && found; ++a) {
        pos[a] = -1;
        for (int i = 0; i < 4; ++i)
          if (w[i] == seq[a]) pos[a] = i;
        found = pos[a] >= 0;
      }
      if (!found) continue;
      int inversions = 0;
      for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b) inversions += pos[a] > pos[b];
      if (inversions % 2 != 0) continue;
      // A tag that cannot be kept would drop its whole subdomain: fail.
      if (hyb_int_set_insert(keep.get(), tag) == 0) return -5;
    }
  }
  *out = keep.release();
  return 0;
}

double hyb_triangle_quality_bound(const double *a, const double *b, const double *c) {
  const double ab = qv::dist3(a, b), bc = qv::dist3(b, c), ca = qv::dist3(c, a);
  const double area = 0.5 * qv::triangle_cross_norm(a, b, c);
  if (!(area > 0)) return std::numeric_limits<double>::infinity();
  const double longest = std::max({ab, bc, ca});
  return (1 + longest * (ab + bc + ca) / (2 * area)) / (2 * std::sqrt(6.0));
}

int hyb_tetra_filling(quorvane_hybrid_session_t *s, kmesh *k) {
  // The tetra session and the surface it is lent live in the inner
  // context: the application's context is only read.
  quorvane_context_t *inner = hyb_inner_context(s);
  if (!inner) return -5;
  mesh_ptr m(quorvane_mesh_new_in_memory(inner));
  if (!m) return -1;
  const int nv = k->vertex_count;
  std::vector<int> local_of, kmesh_of;
  try {
    local_of.assign(static_cast<std::size_t>(nv), 0);
    kmesh_of.assign(static_cast<std::size_t>(nv + 1), 0);
  } catch (const std::bad_alloc &) {
    return -1;
  }
  quorvane_mesh_set_vertex_count(m.get(), nv);
  quorvane_mesh_set_triangle_count(m.get(), 2 * k->quadrangle_count + k->triangle_count);
  int numbered = 0;
  // The worst front triangle's bound: no filling does better than that.
  double bound = 0;
  auto bound_over = [&](int p, int q, int r) {
    const hyb_vertex_record *w = k->vertices;
    const double xp[3] = {w[p].x, w[p].y, w[p].z}, xq[3] = {w[q].x, w[q].y, w[q].z}, xr[3] = {w[r].x, w[r].y, w[r].z};
    bound = std::max(bound, hyb_triangle_quality_bound(xp, xq, xr));
  };
  auto number = [&](int v) {
    if (local_of[v] == 0) {
      local_of[v] = ++numbered;
      kmesh_of[numbered] = v;
      const double xyz[3] = {k->vertices[v].x, k->vertices[v].y, k->vertices[v].z};
      quorvane_mesh_set_vertex_coordinates(m.get(), numbered, xyz);
    }
    return local_of[v];
  };
  for (int t = 0; t < k->triangle_count; ++t) {
    const int *c = k->triangles[t].v + kHybFaceVertex;
    const int tri[3] = {number(c[0]), number(c[1]), number(c[2])};
    quorvane_mesh_set_triangle_vertices(m.get(), t + 1, tri);
    quorvane_mesh_set_triangle_tag(m.get(), t + 1, &k->triangles[t].v[kHybFaceRef]);
    bound_over(c[0], c[1], c[2]);
  }
  for (int q = 0; q < k->quadrangle_count; ++q) {
    const int *c = k->quadrangles[q].v + kHybFaceVertex;
    const int a = number(c[0]), b = number(c[1]), cc = number(c[2]), d = number(c[3]);
    const int t1[3] = {a, b, cc}, t2[3] = {a, cc, d};
    quorvane_mesh_set_triangle_vertices(m.get(), k->triangle_count + 2 * q + 1, t1);
    quorvane_mesh_set_triangle_vertices(m.get(), k->triangle_count + 2 * q + 2, t2);
    bound_over(c[0], c[1], c[2]);
    bound_over(c[0], c[2], c[3]);
  }
  quorvane_mesh_set_vertex_count(m.get(), numbered);
  hyb_send_progress(s, 10);
  // A session that cannot be made is short of memory (its slot table and
  // records are allocated then); the tetra library has said so.
  tetra_ptr t(quorvane_tetra_session_new(inner));
  if (!t) return -5;
  s->filling_error_code = s->filling_first_error_code = 0;
  s->filling_error_text[0] = s->filling_first_error_text[0] = '\0';
  quorvane_tetra_set_message_callback(t.get(), hyb_tetra_message_forward, s);
  const int set = quorvane_tetra_set_surface_mesh(t.get(), m.get());
  char path[4096];
  if (kmesh_debug_path(k, "inputfortetra_hybridbg.mesh", path, sizeof path)) quorvane_mesh_write_mesh(m.get(), path);
  if (set != 0) {
    std::printf("unable to set surface mesh \n");
    return -1;
  }
  const bool core = (s->cartesian_core || s->hexa_core) && s->hexcore_status == 0;
  quorvane_tetra_set_param(t.get(), "component", core ? "0" : "1");
  // Level 1 is the lowest at which the tetra run reports its progress;
  // its other texts are dropped by the forward.
  quorvane_tetra_set_param(t.get(), "verbose", s->verbose > 11 ? "10" : s->verbose > 0 ? "1" : "0");
  char value[64];
  qv::format_c(value, sizeof value, "%.17g", s->gradation);
  if (s->verbose > 9) hyb_send_messagef(s, 0, "    \t gradation:%f\n,", s->gradation);
  quorvane_tetra_set_param(t.get(), "gradation", value);
  // "0" without a max_size: the tetra mesher bounds sizes only by a
  // positive hmax. (Written in full: "%f" turned a max_size below 5e-7
  // into 0, no bound.)
  qv::format_c(value, sizeof value, "%.17g", s->max_size);
  quorvane_tetra_set_param(t.get(), "hmax", value);
  if (s->verbose > 9) hyb_send_messagef(s, 0, "         hmax:%f\n", s->max_size);
  quorvane_tetra_set_param(t.get(), "boundary_regeneration", "safe");  // a refusal does not stop the stage
  // The tetra mesher aims its optimisation at about the bound of the worst
  // triangle, which no mesh reaches: on a front of slivers (a cylinder's
  // capped fans) it ran every pass for nothing. Within a tenth of the
  // bound the front, not the passes, holds the worst element.
  if (std::isfinite(bound) && bound > 0) {
    qv::format_c(value, sizeof value, "%.17g", kFillingTargetSlack * bound);
    quorvane_tetra_set_param(t.get(), "QualTarget", value);
  }
  int status = quorvane_tetra_compute_mesh(t.get());
  if (s->imprinting_mode == 1) status = quorvane_tetra_optimise_volume_overconstrained(t.get());
  if (status != 0 && status != 1) {
    if (hyb_interrupt_seen(s)) return -1;  // no diagnosis: the caller stops
    if (s->verbose > 11 && kmesh_debug_path(k, "skinfortetra_hybrid.mesh", path, sizeof path))
      quorvane_mesh_write_mesh(m.get(), path);
    t.reset();
    m.reset();
    return diagnose(s) == 0 ? -1 : -2;
  }
  quorvane_mesh_t *result = nullptr;
  if (quorvane_tetra_get_mesh(t.get(), &result) != 0 || result == nullptr) return -1;
  // The result view stays in the context past the tetra session: ours to delete.
  const mesh_ptr owned(result);
  quorvane_mesh_t *r = result;
  quorvane_tetra_get_subdomain_count(t.get(), &s->subdomain_count);
  if (kmesh_debug_path(k, "inputfortetra_hybridbg_tetra.mesh", path, sizeof path)) quorvane_mesh_write_mesh(r, path);
  hyb_send_progress(s, 50);
  int n_out = 0, n_t = 0;
  quorvane_mesh_get_vertex_count(r, &n_out);
  quorvane_mesh_get_tetrahedron_count(r, &n_t);
  const int n_in = numbered;
  if (n_out < n_in || n_t < 0) return -1;
  // With a core in place every component came back: keep those the core's
  // boundary faces.
  hyb_int_set *raw_keep = nullptr;
  if (core && hyb_tetra_select_subdomains(r, &raw_keep) != 0) return -5;
  const std::unique_ptr<hyb_int_set, void (*)(hyb_int_set *)> keep(raw_keep, hyb_int_set_free);
  // Room for the new vertices and tetrahedra.
  if (!kmesh_reserve_vertices(k, static_cast<long long>(k->vertex_count) + (n_out - n_in) + 1) ||
      !kmesh_reserve(k->tetrahedra, k->tetrahedron_capacity, n_t)) {
    std::printf("quorvane_realloc failure ... ");
    return -1;
  }
  const int base = k->vertex_count;
  for (int i = n_in + 1; i <= n_out; ++i) {
    double xyz[3] = {0, 0, 0};
    int tag = 0;
    quorvane_mesh_get_vertex_coordinates(r, i, xyz);
    quorvane_mesh_get_vertex_tag(r, i, &tag);
    k->vertex_count = hyb_add_vertex_record(k->vertices, k->vertex_count, tag, xyz[0], xyz[1], xyz[2]);
  }
  k->tetrahedron_count = 0;
  for (int e = 1; e <= n_t; ++e) {
    int c[4] = {0, 0, 0, 0}, tag = 0;
    quorvane_mesh_get_tetrahedron_vertices(r, e, c);
    quorvane_mesh_get_tetrahedron_tag(r, e, &tag);
    int w[4];
    bool inside = true;
    for (int i = 0; i < 4; ++i) {
      inside = inside && c[i] >= 1 && c[i] <= n_out;
      w[i] = c[i] <= n_in ? kmesh_of[c[i] > 0 ? c[i] : 0] : base + (c[i] - n_in - 1);
    }
    if (!inside) return -1;
    if (keep && qv::key_set_find(keep.get(), tag) == 0) continue;
    k->tetrahedron_count = hyb_add_tetra_record(k->tetrahedra, k->tetrahedron_count, w[0], w[1], w[2], w[3], tag);
  }
  // The front is the input surface again.
  k->triangle_count = 0;
  for (int i = 0; i < k->input_triangle_count; ++i) {
    const int *c = k->input_triangles[i].v + kHybFaceVertex;
    k->triangle_count =
        hyb_set_triangle_record(k->triangles, k->triangle_count, c[0], c[1], c[2], k->input_triangles[i].v[kHybFaceRef]);
  }
  k->quadrangle_count = 0;
  for (int i = 0; i < k->input_quadrangle_count; ++i) {
    const int *c = k->input_quadrangles[i].v + kHybFaceVertex;
    k->quadrangle_count = hyb_set_quad_record(k->quadrangles, k->quadrangle_count, c[0], c[1], c[2], c[3],
                                              k->input_quadrangles[i].v[kHybFaceRef]);
  }
  return 0;
}

int hyb_check_internal_subdomains(quorvane_hybrid_session_t *s) {
  if (s->verbose > 9) hyb_send_message(s, 0, "     ** check internal sd:\n");
  mesh_ptr d = input_as_triangles(s);
  if (!d) return -5;
  int status = 0;
  tetra_ptr locator = boundary_session(s, d.get(), &status);
  if (!locator) return -5;
  kmesh *k = s->working_mesh;
  const int n = s->subdomain_count > 0 ? s->subdomain_count : 0;
  quorvane_free(s->subdomain_marks);
  s->subdomain_marks = static_cast<int *>(quorvane_calloc(static_cast<std::size_t>(n) + 1, sizeof(int)));
  if (!s->subdomain_marks) return -5;
  auto inside = [&](const int *v) {
    double c[3] = {0, 0, 0};
    for (int i = 0; i < 4; ++i) {
      const hyb_vertex_record &p = k->vertices[v[i]];
      c[0] += p.x, c[1] += p.y, c[2] += p.z;
    }
    for (double &x : c) x *= 0.25;
    // Negative: an element outside the surface; 0: beyond every element.
    return quorvane_tetra_get_tetra_from_coordinates(locator.get(), c) <= 0 ? -1 : 1;
  };
  for (int t = 0; t < k->tetrahedron_count; ++t) {
    int *r = k->tetrahedra[t].v;
    const int tag = r[kHybVolumeRef];
    if (tag < 1 || tag > n) {
      r[kHybVolumeFlag] = inside(r + kHybVolumeVertex);  // no subdomain of the filling
    } else if (s->subdomain_marks[tag] == 0) {
      s->subdomain_marks[tag] = inside(r + kHybVolumeVertex);
    }
  }
  if (s->verbose > 9)
    for (int i = 1; i <= n; ++i) hyb_send_messagef(s, 0, "     \t sd:  %i %i \n", i, s->subdomain_marks[i]);
  return status;
}

int hyb_remove_internal_subdomains(quorvane_hybrid_session_t *s) {
  if (s->verbose > 9) hyb_send_message(s, 0, "     ** remove internal sd: \n");
  kmesh *k = s->working_mesh;
  const long long faces = 4LL * k->tetrahedron_count;
  if (faces <= 0 || faces > INT_MAX || !s->subdomain_marks) return -5;
  std::unique_ptr<hyb_tri_face_table, void (*)(hyb_tri_face_table *)> table(
      hyb_tri_face_table_new(static_cast<int>(faces)), hyb_tri_face_table_free);
  if (!table) return -5;
  const int n = s->subdomain_count;
  auto mark = [&](const hyb_volume_record &t) {
    const int tag = t.v[kHybVolumeRef];
    return tag >= 1 && tag <= n ? s->subdomain_marks[tag] : t.v[kHybVolumeFlag];
  };
  for (int v = 0; v < k->vertex_count; ++v) k->vertices[v].link = -1;
  for (int t = 0; t < k->tetrahedron_count; ++t)
    if (mark(k->tetrahedra[t]) >= 0 && hyb_tetra_faces_toggle(table.get(), k->tetrahedra[t].v + kHybVolumeVertex) != 0)
      return -5;
  constexpr int kOut = 256;
  int outside = 0;
  for (int p = 0; p < k->pyramid_count; ++p) {
    int *r = k->pyramids[p].v;
    const int *v = r + kHybVolumeVertex;
    bool seen = false;
    for (int i = 0; i < 4 && !seen; ++i)
      seen = qv::key_set_find(table.get(), qv::int_triple{v[i], v[(i + 1) % 4], v[4]}) != 0;
    if (seen) continue;
    r[kHybVolumeRef] = kOut;
    for (int i = 0; i < 5; ++i) k->vertices[v[i]].link = kOut;
    ++outside;
  }
  if (outside > 0) {
    if (s->verbose > 10) hyb_send_messagef(s, 0, "         nb ext pyra %i\n", outside);
    bool changed = true;
    for (int pass = 1; changed && pass <= k->hexahedron_count; ++pass) {
      changed = false;
      for (int h = 0; h < k->hexahedron_count; ++h) {
        int *r = k->hexahedra[h].v;
        int marked = 0;
        for (int i = 0; i < 8; ++i) marked += k->vertices[r[kHybVolumeVertex + i]].link == kOut;
        if (marked > 0) r[kHybVolumeRef] = kOut;
        if (r[kHybVolumeRef] == kOut && marked < 8) {
          for (int i = 0; i < 8; ++i) k->vertices[r[kHybVolumeVertex + i]].link = kOut;
          changed = true;
        }
      }
      if (s->verbose > 9) hyb_send_messagef(s, 0, "         iter %i \n", pass);
    }
  }
  int kept = 0;
  for (int t = 0; t < k->tetrahedron_count; ++t) {
    const hyb_volume_record r = k->tetrahedra[t];
    if (mark(r) <= 0) continue;
    const int *v = r.v + kHybVolumeVertex;
    kept = hyb_add_tetra_record(k->tetrahedra, kept, v[0], v[1], v[2], v[3], r.v[kHybVolumeRef]);
  }
  k->tetrahedron_count = kept;
  kept = 0;
  for (int h = 0; h < k->hexahedron_count; ++h) {
    const hyb_volume_record r = k->hexahedra[h];
    if (r.v[kHybVolumeRef] == kOut) continue;
    const int *v = r.v + kHybVolumeVertex;
    kept = hyb_set_hexa_record(k->hexahedra, kept, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], r.v[kHybVolumeRef]);
  }
  k->hexahedron_count = kept;
  kept = 0;
  for (int p = 0; p < k->pyramid_count; ++p) {
    const hyb_volume_record r = k->pyramids[p];
    if (r.v[kHybVolumeRef] == kOut) continue;
    const int *v = r.v + kHybVolumeVertex;
    kept = hyb_set_pyramid_record(k->pyramids, kept, v[0], v[1], v[2], v[3], v[4], r.v[kHybVolumeRef]);
  }
  k->pyramid_count = kept;
  return 0;
}

quorvane_tetra_session_t *hyb_input_boundary_session(quorvane_hybrid_session_t *s, int *status) {
  mesh_ptr d = input_as_triangles(s);
  if (!d) return nullptr;
  return boundary_session(s, d.get(), status).release();
}
