// The normals stage.

#include "hybrid/src/hyb_normals_stage.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cerrno>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "hybrid/kernel/normals/hyb_normal_smoothing.h"
#include "hybrid/kernel/normals/hyb_microtopology.h"
#include "hybrid/kernel/normals/hyb_normals.h"
#include "hybrid/src/hyb_messages.h"
#include "quorvane/alloc.h"
#include "quorvane/mesh.h"
#include "quorvane/mesh_file.h"

namespace {

struct front_deleter {
  void operator()(hyb_front *f) const { hyb_front_free(f); }
};
using front_ptr = std::unique_ptr<hyb_front, front_deleter>;

front_ptr front_of(const kmesh *k) {
  return front_ptr(hyb_front_new(k->triangle_count, k->quadrangle_count, k->triangles, k->quadrangles,
                                 k->vertex_count, k->vertices));
}

// The settings borrow the session's tag array, so they must not outlive s->imprint_tags. Without a
// tag list the count is 0 and the pointer null.
hyb_normal_settings normal_settings(const quorvane_hybrid_session_t *s) {
  const hyb_tag_list *tags = s->imprint_tags;
  return hyb_normal_settings{s->normals_offset_mode, s->imprinting_mode, tags ? tags->count : 0,
                             tags ? tags->items : nullptr, nullptr};
}

// A debug dump of the front, when the working mesh's debug mode and
// directory allow it.
void dump(const kmesh *k, const hyb_front *front, const char *name, bool offset) {
  char path[4096];
  if (!kmesh_debug_path(k, name, path, sizeof path)) return;
  if (offset)
    hyb_front_write_offset_mesh(front, path, k->normals);
  else
    hyb_front_write_mesh(front, path, k->normals, front->nbvert);
}

// The vectors from the outside tool or computed here; -1 (with its
// message) when neither gives them: layers never grow along zeroed vectors.
int compute_normals(quorvane_hybrid_session_t *s, kmesh *k, hyb_front *front) {
  int status;
  // The tool and the built-in computation are alternatives: when the tool fails, the built-in one
  // is not tried. Both write into k->normals, which must already be allocated.
  if (s->external_normals) {
    std::string fault;
    status = hyb_normals_from_outside_tool(front, k->normals, front->nbvert, s->debug, &fault);
    // The tool's failure is the reason: no internal error said after it.
    if (status < 0) {
      hyb_send_messagef(s, -8008100, "normal_computation_mode drux: %s\n", fault.c_str());
      return -1;
    }
    return 0;
  }
  const hyb_normal_settings settings = normal_settings(s);
  status = hyb_compute_vertex_normals(k, &settings);
  if (status >= 0) dump(k, front, "input-bl.mesh", false);
  if (status < 0) {
    hyb_send_message(s, -8007000, "internal error (compute normals) \n");
    return -1;
  }
  return 0;
}

}  // namespace


// On success the caller owns the front in *out, with its adjacency built, and frees it with
// hyb_front_free; on any non-zero return *out is null. Normals already in k are not recomputed,
// but smoothing, when on, still works on that same array.
int hyb_normals_callback_single(quorvane_hybrid_session_t *s, kmesh *k, hyb_front **out) {
  *out = nullptr;
  // This comes first because dump() asks k, not the session, whether debug files may be written.
  hyb_session_debug_to_kmesh(s, k);
  front_ptr front = front_of(k);
  if (!front) return -5;
  if (s->verbose > 4) hyb_send_message(s, 0, "      ** update microtopology \n");
  int status = hyb_front_build_adjacency(front.get());
  if (status != 0) return status;
  if (k->normals == nullptr) {
    if (s->verbose > 4) hyb_send_message(s, 0, "      ** compute normals \n");
    // Sized by capacity, not by count, which leaves slots for vertices added later: 1,000 vertices
    // in a capacity of 11,000 give 33,000 zeroed doubles.
    k->normals = static_cast<double *>(quorvane_calloc(3 * static_cast<std::size_t>(k->vertex_capacity),
                                                       sizeof(double)));
    if (k->normals == nullptr) return -5;
    status = compute_normals(s, k, front.get());
    if (status != 0) {
      // Vectors that were never filled are not handed on.
      quorvane_free(k->normals);
      k->normals = nullptr;
      return status;
    }
  } else if (s->verbose > 2) {
    hyb_send_message(s, 0, "      ** use given normals \n");
  }
  if (s->smooth_normals) {
    status = hyb_smooth_normals(front.get(), k->normals);
    if (status != 0) return status;
    dump(k, front.get(), "input-bl-smooth.mesh", false);
  }
  *out = front.release();
  return 0;
}

// Rewrites k's vertices and faces from a front that the split has changed, with room for the given
// number of layers. The front needs arrays of its own, since k's are resized and overwritten while
// the front is being read.
int hyb_kmesh_update_from_front(kmesh *k, const hyb_front *front, int layers) {
  int nt = 0, nq = 0;
  hyb_front_count_kept_faces(front, &nt, &nq);
  if (kmesh_resize_for_layers(k, front->nbvert, nt, nq, layers) != 0) {
    std::printf("unable to update the working structure");
    return -5;
  }
  for (int v = 0; v < front->nbvert; ++v) {
    const hyb_vertex_record &f = front->verts[v];
    hyb_vertex_record &r = k->vertices[v];
    r = hyb_vertex_record{};
    r.x = f.x, r.y = f.y, r.z = f.z;
    r.ref = f.ref;
    r.link = f.link;
    // A copy lies on the input face its source lies on.
    r.aux = f.aux == 0 && f.link >= 0 && f.link < front->nbvert ? front->verts[f.link].aux : f.aux;
    // Kind from remap: below 0 gives 0, 0 gives 3, 1 gives 6, 2 gives 5, and anything larger gives
    // 4.
    r.kind = f.remap < 0 ? 0 : f.remap == 0 ? 3 : f.remap == 1 ? 6 : f.remap == 2 ? 5 : 4;
  }
  k->vertex_count = front->nbvert;
  k->triangle_count = k->quadrangle_count = 0;
  for (int f = 0; f < front->nbface; ++f) {
    const hyb_face_record &face = front->faces[f];
    const int *c = face.v + kHybFaceVertex;
    const int mark = face.v[kHybFaceState];
    if (hyb_face_is_triangle(front, f)) {
      // Triangles with other marks are dropped and later ones move down: with marks 0, 5, -1 the
      // third triangle lands at index 1. Quadrangles stay whatever their mark.
      // hyb_front_count_kept_faces has to count by the same rule, or the room reserved above would
      // not fit.
      if (mark != 0 && mark != -1 && mark != -2) continue;
      k->triangle_count = hyb_set_triangle_record(k->triangles, k->triangle_count, c[0], c[1], c[2], face.v[kHybFaceRef]);
      k->triangles[k->triangle_count - 1].v[kHybFaceState] = mark;
    } else {
      k->quadrangle_count =
          hyb_set_quad_record(k->quadrangles, k->quadrangle_count, c[0], c[1], c[2], c[3], face.v[kHybFaceRef]);
      k->quadrangles[k->quadrangle_count - 1].v[kHybFaceState] = mark;
    }
  }
  return 0;
}

// Splits the surface at its ridges on a temporary front, then copies that front back into k. The
// caller must have allocated k->normals with room for the added vertices, and frees them when this
// fails.
int hyb_multinormal_process(quorvane_hybrid_session_t *s, kmesh *k) {
  auto internal_error = [&](int status) {
    hyb_send_message(s, -8007000, "internal error (multinormals processing) \n");
    return status;
  };
  front_ptr front = front_of(k);
  if (!front) return -5;
  // The faces outside the layers' tags open no ridge; the faces the split
  // makes take the fresh tag.
  std::vector<int> tags;
  try {
    for (int i = 0; s->tag_heights && i < s->tag_heights->count; ++i) tags.push_back(s->tag_heights->items[i].tag);
    // Without per-tag heights, -2 selects every face, the same convention as in hyb_layer_meshing.
    if (tags.empty()) tags.push_back(-2);
  } catch (const std::bad_alloc &) {
    return -5;
  }
  hyb_front_flag_untagged_faces(front.get(), static_cast<int>(tags.size()), tags.data());
  int status = hyb_front_build_adjacency(front.get());
  if (status != 0) {
    hyb_send_message(s, -8007000, "internal error (multinormal processing) \n");
    return status;
  }
  if (front->nonmanifold) {
    hyb_send_message(s, -8005301, "incompatible data (non-manifold)) \n");
    return -1;
  }
  const int conflict = hyb_front_orientation_conflict(front.get());
  // A negative value is a failure of the check itself and goes back without a message; a positive
  // one means the faces disagree in orientation, which is refused.
  if (conflict < 0) return conflict;
  if (conflict != 0) {
    hyb_send_message(s, -8005350, "orientation problems detected \n ");
    return -1;
  }
  // The normals must be there before the split below. compute_normals has already sent its own
  // message when it fails, so its status goes back without internal_error adding a second one.
  status = compute_normals(s, k, front.get());
  if (status == 0 && s->smooth_normals) status = hyb_smooth_normals(front.get(), k->normals);
  if (status != 0) return status;
  hyb_ridge_stats stats{};
  status = hyb_update_microtopology(k, front.get(), s->number_of_layers, &stats, s->multinormals_angle_threshold);
  if (status != 0) return internal_error(status);
  if (s->verbose > 4) {
    hyb_send_message(s, 0, "      ** compute ridges and corners\n");
    hyb_send_messagef(s, 0, "         ridge angle min %f max %f\n", stats.min_angle, stats.max_angle);
    hyb_send_messagef(s, 0, "         number of ridge lines : %i, opening %i, closed %i\n", stats.line_count,
                      stats.opening_lines, stats.closed_lines);
    hyb_send_messagef(s, 0, "         opening corners : %i\n", stats.opening_corners);
  }
  dump(k, front.get(), "multinorm1_hybridbg.mesh", true);
  // The split has changed the faces, so the neighbours built earlier no longer match them.
  status = hyb_front_build_adjacency(front.get());
  if (status != 0) return internal_error(status);
  status = hyb_kmesh_update_from_front(k, front.get(), s->number_of_layers);
  if (status != 0) return internal_error(status);
  // The faces made by the split carry a fresh tag. When heights are given per tag,
  // hyb_layer_meshing takes the growing tags from this list, so without a new entry those faces
  // would not be among them.
  if (hyb_tag_height_append(s->tag_heights, front->nbrefs, s->first_layer_height) != 0) return -5;
  return 0;
}

// On success the caller owns a front of the split surface with its adjacency built. When normals
// were given, a warning is sent and the surface stays unsplit, its normals neither recomputed nor
// smoothed here.
int hyb_normals_callback_multi(quorvane_hybrid_session_t *s, kmesh *k, hyb_front **out) {
  *out = nullptr;
  hyb_session_debug_to_kmesh(s, k);
  if (k->normals != nullptr) {
    hyb_send_message(s, 8004300,
                     " multinormal processing do not work with given input normals; switching to single normal "
                     "mode.\n");
  } else {
    // Room for the copies the split adds.
    const long long n = 2LL * k->vertex_count * (s->number_of_layers + 1LL);
    // This asks for twice the vertex count for the surface and again for each layer: 1,000
    // vertices and 10 layers give 22,000. The product is a long long because 20 million vertices
    // and 60 layers give 2.44 billion, past a 32-bit int.
    if (!kmesh_reserve_vertices(k, n)) return -5;
    k->normals = static_cast<double *>(quorvane_calloc(3 * static_cast<std::size_t>(k->vertex_capacity),
                                                       sizeof(double)));
    if (k->normals == nullptr) return -5;
    const int status = hyb_multinormal_process(s, k);
    if (status != 0) {
      quorvane_free(k->normals);
      k->normals = nullptr;
      return status;
    }
  }
  // The front used for the split was local to hyb_multinormal_process, so a new one is made from
  // the updated k, whose faces have been renumbered.
  front_ptr front = front_of(k);
  if (!front) return -5;
  if (s->verbose > 4) hyb_send_message(s, 0, "      ** update microtopology \n");
  const int status = hyb_front_build_adjacency(front.get());
  if (status != 0) return status;
  dump(k, front.get(), "multinorm2_hybridbg.mesh", true);
  *out = front.release();
  return 0;
}

namespace {

struct mesh_deleter {
  void operator()(quorvane_mesh_t *m) const { quorvane_mesh_delete(m); }
};
using mesh_ptr = std::unique_ptr<quorvane_mesh_t, mesh_deleter>;

// The used vertices in order of first use (quadrangles first) into `order`
// (new number - 1 -> working vertex) and the surface as a core mesh.
mesh_ptr surface_for_drux(quorvane_context_t *context, const kmesh *k, std::vector<int> &order) {
  mesh_ptr m(quorvane_mesh_new_in_memory(context));
  if (!m) return m;
  // 0 marks a vertex not met yet, so new numbers start at 1: a first quadrangle on vertices 7, 3,
  // 9, 4 gives them numbers 1 to 4 and order {7, 3, 9, 4}. Vertices that no face uses stay out of
  // the mesh.
  std::vector<int> number(static_cast<std::size_t>(k->vertex_count), 0);
  auto use = [&](int v) {
    if (number[static_cast<std::size_t>(v)] == 0) {
      order.push_back(v);
      number[static_cast<std::size_t>(v)] = static_cast<int>(order.size());
    }
    return number[static_cast<std::size_t>(v)];
  };
  std::vector<int> quads, triangles;
  for (int q = 0; q < k->quadrangle_count; ++q)
    for (int c = 0; c < 4; ++c) quads.push_back(use(k->quadrangles[q].v[kHybFaceVertex + c]));
  for (int t = 0; t < k->triangle_count; ++t)
    for (int c = 0; c < 3; ++c) triangles.push_back(use(k->triangles[t].v[kHybFaceVertex + c]));
  bool ok = quorvane_mesh_set_vertex_count(m.get(), static_cast<int>(order.size())) == 0 &&
            quorvane_mesh_set_quadrangle_count(m.get(), k->quadrangle_count) == 0 &&
            quorvane_mesh_set_triangle_count(m.get(), k->triangle_count) == 0;
  // The first failing call ends this loop and skips the next ones; the half-filled mesh is then
  // dropped and null returned, which the caller reports as -5.
  for (std::size_t i = 0; ok && i < order.size(); ++i) {
    const hyb_vertex_record &r = k->vertices[order[i]];
    const double xyz[3] = {r.x, r.y, r.z};
    ok = quorvane_mesh_set_vertex_coordinates(m.get(), static_cast<int>(i) + 1, xyz) == 0 &&
         quorvane_mesh_set_vertex_tag(m.get(), static_cast<int>(i) + 1, &r.ref) == 0;
  }
  for (int q = 0; ok && q < k->quadrangle_count; ++q)
    ok = quorvane_mesh_set_quadrangle_vertices(m.get(), q + 1, &quads[4 * static_cast<std::size_t>(q)]) == 0 &&
         quorvane_mesh_set_quadrangle_tag(m.get(), q + 1, &k->quadrangles[q].v[kHybFaceRef]) == 0;
  for (int t = 0; ok && t < k->triangle_count; ++t)
    ok = quorvane_mesh_set_triangle_vertices(m.get(), t + 1, &triangles[3 * static_cast<std::size_t>(t)]) == 0 &&
         quorvane_mesh_set_triangle_tag(m.get(), t + 1, &k->triangles[t].v[kHybFaceRef]) == 0;
  if (!ok) m.reset();
  return m;
}

// The smoothed places of the used vertices read from `path` into `xyz`;
// "" or why not.
std::string read_smoothed(quorvane_context_t *context, const std::string &path, std::size_t count,
                          std::vector<double> &xyz) {
  mesh_ptr m(quorvane_mesh_new_read_mesh(context, path.c_str()));
  if (!m) return "its output drux_tmp.d.mesh cannot be read";
  int n = 0;
  // Results are matched to working vertices by number alone, so the tool must neither add nor
  // remove vertices; a different count is refused.
  if (quorvane_mesh_get_vertex_count(m.get(), &n) != 0 || n != static_cast<int>(count))
    return "its output has " + std::to_string(n) + " vertices for " + std::to_string(count);
  xyz.resize(3 * count);
  for (int v = 1; v <= n; ++v) {
    double *p = &xyz[3 * static_cast<std::size_t>(v - 1)];
    // One bad coordinate rejects the whole result. By then xyz is partly filled, so it may be used
    // only when the returned text is empty.
    if (quorvane_mesh_get_vertex_coordinates(m.get(), v, p) != 0 || !std::isfinite(p[0]) || !std::isfinite(p[1]) ||
        !std::isfinite(p[2]))
      return "its output's vertex " + std::to_string(v) + " is not a finite point";
  }
  return "";
}

}  // namespace

// Writes the surface into a private folder, runs drux on it twice and takes the new coordinates
// back. Only the positions of vertices used by a face change, and only once the whole output has
// been read and checked, so a failed run leaves k as it was. Returns -5 when the surface mesh
// cannot be made, -1 with a message when a later step fails.
int hyb_surface_external_smooth(quorvane_hybrid_session_t *s, kmesh *k) {
  std::vector<int> order;
  mesh_ptr surface;
  try {
    surface = surface_for_drux(s->context, k, order);
  } catch (const std::bad_alloc &) {
    return -5;
  }
  if (!surface) return -5;
  std::string why;
  const std::string tool = hyb_outside_tool_path("drux");
  std::optional<hyb_tool_folder> folder;
  std::vector<double> xyz;
  if (tool.empty()) {
    why = "drux is found neither beside the program nor on the PATH";
  } else if (folder.emplace("smooth"), folder->path().empty()) {
    // The folder is made inside the condition, so only after the tool has been found. errno is
    // read at once, before another library call can overwrite it.
    why = std::string("no private directory can be made for drux: ") + std::strerror(errno);
  } else if (quorvane_mesh_write_mesh(surface.get(), (folder->path() + "/drux_tmp.mesh").c_str()) != 0) {
    why = "the surface for drux cannot be written in " + folder->path();
  } else {
    static const char *const first[] = {"drux", "-O", "S", "drux_tmp.mesh", "-Dtolerance=0.1", "-f", nullptr};
    static const char *const second[] = {"drux", "-O", "S", "drux_tmp.d.mesh", "-Dtolerance=0.1", "-f", nullptr};
    // The second run works on drux_tmp.d.mesh rather than on the surface written above, and is
    // skipped when the first one fails. The file names carry no directory, so both runs rely on
    // the tool working inside the folder.
    why = folder->run(tool, first);
    if (why.empty()) why = folder->run(tool, second);
    if (!why.empty())
      why = tool + " " + why;
    else
      why = read_smoothed(s->context, folder->path() + "/drux_tmp.d.mesh", order.size(), xyz);
  }
  // This stands before the error return so that in debug mode the files of a failed run are kept
  // too.
  if (folder && !folder->path().empty() && s->debug) {
    hyb_send_messagef(s, 0, "outside smoothing tool files kept in %s\n", folder->path().c_str());
    folder->keep();
  }
  if (!why.empty()) {
    hyb_send_messagef(s, -8008101, "surface smoothing through drux: %s\n", why.c_str());
    return -1;
  }
  // This undoes the numbering of surface_for_drux: output vertex i + 1 goes back to working vertex
  // order[i].
  for (std::size_t i = 0; i < order.size(); ++i) {
    hyb_vertex_record &r = k->vertices[order[i]];
    r.x = xyz[3 * i], r.y = xyz[3 * i + 1], r.z = xyz[3 * i + 2];
  }
  return 0;
}
