// Grows prism layers on a closed triangulated surface and fills the rest
// of the volume with tetrahedra, on the hybrid mesher's default road:
//   qv-hybrid-mesh [options] SURFACE.mesh|.meshb [OUTPUT.mesh|.meshb] [name=value ...]
// The layers grow into the volume the surface encloses, whichever way its
// faces look, unless normal_direction says otherwise; without
// number_of_boundary_layers the program grows kDefaultLayers of them.
// Run with --help for the options and the exit statuses.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "examples/volume_command_line.h"
#include "quorvane.h"
#include "quorvane/hybrid.h"
#include "quorvane/mesh_copy.h"

namespace {

// The library grows no layer unless asked; a run of the program with no
// option is asked for prism layers, so it gets a few. The first layer's
// height keeps the library's default, a tenth of the edges at each vertex,
// which scales with the surface.
constexpr const char *kDefaultLayers = "3";

// The options: the help and the option table of docs/hybrid.md come from
// these rows (a test compares them).
const cli_option kOptions[] = {QV_VOLUME_COMMON_OPTIONS,
                               {nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr}};

void print_help(const char *program) {
  const std::string about =
      std::string(
          "Grows boundary layers of prisms on the closed surface SURFACE, fills the rest with tetrahedra and "
          "writes the mixed mesh to OUTPUT (default: SURFACE's name ending in _hybrid.meshb, in the current "
          "folder). The layers grow into the volume the surface encloses, whichever way its faces look "
          "(normal_direction=1 or -1 chooses). Each name=value sets a parameter of the hybrid mesher, for "
          "example number_of_boundary_layers=3, height_of_the_first_layer=0.01 or "
          "boundary_layer_geometric_progression=1.2. Without number_of_boundary_layers the program grows ") +
      kDefaultLayers +
      " layers (0 grows none); unless height_of_the_first_layer is given, the first layer is a tenth of the "
      "mean length of the edges at each vertex. Sizes (min_size, max_size, global_physical_size) take an r "
      "suffix for a fraction of the surface's bounding-box diagonal. boundary_layer_snapping_tags=2,5 (or "
      "boundary_layer_imprinting_tags) names the side faces, by tag, where the layers end: snapped onto their "
      "strips of quadrangles, or imprinted into them.";
  qv_examples::print_volume_help(program, about.c_str(), kOptions);
}

struct Output {
  const char *program = "qv-hybrid-mesh";  // a warning says whose it is
  bool verbose = false;
  bool quiet = false;  // errors and the final line only
  bool orientation_refused = false;  // the mesher's "orientation problems" error was sent
  bool layers_stopped = false;       // the layers met each other somewhere (warning 8004310)
  bool input_fault = false;          // a kernel refused the surface itself (its errors 5000 to 5999)
  bool walls_only = false;           // the program chose the layers' faces (its warning 8004200 is its own)
  // The core's topological report of the input, read from its lines.
  int free_edges = -1, free_components = -1;
  int progress_tenth = -1;  // the last tenth of the run shown
  qv_examples::ProgressLine progress{"meshing"};  // the default level's
  qv_examples::ErrorWords errors;  // said once, in the program's name
};

constexpr const char *kTopologyPrefix = "VALID.input.";

quorvane_status_t on_message(quorvane_message_t *message, void *user_data) {
  Output &out = *static_cast<Output *>(user_data);
  int code = 0;
  const char *text = "";
  quorvane_message_get_code(message, &code);
  quorvane_message_get_description(message, &text);
  if (code % 1000000 == 9001) {
    // The mesher's share of the whole run, among the verbose texts: a line
    // at each tenth it passes.
    double done = 0;
    if (!out.verbose) out.progress.show(message);
    if (!out.verbose || out.quiet || quorvane_message_get_real_data(message, 1, 1, &done) != 0) return 0;
    if (static_cast<int>(done) / 10 > out.progress_tenth) {
      out.progress_tenth = static_cast<int>(done) / 10;
      std::printf("Progress: %3d%%\n", static_cast<int>(done));
      std::fflush(stdout);
    }
    return 0;
  }
  if (code == 0 && std::strncmp(text, kTopologyPrefix, std::strlen(kTopologyPrefix)) == 0) {
    const char *key = text + std::strlen(kTopologyPrefix);
    int n = 0;
    if (std::sscanf(key, "free_edge.count = %d", &n) == 1) out.free_edges = n;
    if (std::sscanf(key, "free_edge_component.count = %d", &n) == 1) out.free_components = n;
    return 0;
  }
  if (code == 8004200 && out.walls_only) return 0;
  if (code == -8005350) out.orientation_refused = true;
  if (code == 8004310) out.layers_stopped = true;
  if (code < 0 && -code % 1000000 / 1000 == 5) out.input_fault = true;
  if (code < 0 && cli_hold_refusal(text)) return 0;  // said with the refused parameter
  if (code < 0) {
    out.errors.add(text);
    return 0;
  }
  if (code != 0) out.progress.break_line();
  if (code > 0) {  // warnings in the quiet form too
    std::fprintf(stderr, "%s: warning %d: %s", out.program, code, text);
    if (*text && text[std::strlen(text) - 1] != '\n') std::fputc('\n', stderr);
  } else if (out.verbose) {
    std::fputs(text, stdout);
  }
  return 0;
}

// Where the solids SURFACE's records name touch: the triangles two skins
// share (a face contact), the edges two skins share off those triangles
// (along a line) and the vertices two skins share off those edges (at a
// point). At any of them one run would grow both solids' layers from the
// same vertices, so each solid is meshed on its own skin.
struct skin_contacts {
  int triangles = 0, edges = 0, points = 0;
  bool any() const { return triangles > 0 || edges > 0 || points > 0; }
  // "along 64 triangles", "along 2 triangle edges and at 1 vertex"
  std::string words() const {
    std::string text;
    const auto add = [&](int n, const char *how, const char *one, const char *many) {
      if (n == 0) return;
      if (!text.empty()) text += " and ";
      text += std::string(how) + " " + std::to_string(n) + " " + (n == 1 ? one : many);
    };
    add(triangles, "along", "triangle", "triangles");
    add(edges, "along", "triangle edge", "triangle edges");
    add(points, "at", "vertex", "vertices");
    return text;
  }
};

// Fills CONTACTS from the skins of SURFACE's records: 1 when the solids
// touch, 0 when they do not or there are fewer than two, -1 with the reason in
// WHY when their skins cannot be followed.
int find_contacts(quorvane_mesh_t *surface, surface_skins &skins, skin_contacts &contacts, std::string &why) {
  contacts = skin_contacts{};
  int records = 0, nt = 0;
  if (quorvane_mesh_get_subdomain_count(surface, &records) != 0 || records < 2) return 0;
  if (!find_surface_skins(surface, skins, why)) return -1;
  contacts.triangles = skins.interfaces;
  if (quorvane_mesh_get_triangle_count(surface, &nt) != 0) return why = "cannot read the surface", -1;
  std::vector<std::array<int, 3>> corners(static_cast<std::size_t>(nt));
  for (int t = 0; t < nt; ++t)
    if (quorvane_mesh_get_triangle_vertices(surface, t + 1, corners[static_cast<std::size_t>(t)].data()) != 0)
      return why = "cannot read the surface", -1;
  // Each skin's edges and vertices once, with its record; those of the
  // shared triangles apart.
  using edge = std::array<int, 2>;
  std::vector<std::pair<edge, int>> edges;
  std::vector<std::pair<int, int>> vertices;
  std::vector<edge> face_edges;
  std::vector<int> face_vertices;
  for (int r = 1; r <= records; ++r) {
    const std::size_t begin = edges.size(), vbegin = vertices.size();
    for (int m = skins.first[static_cast<std::size_t>(r - 1)]; m < skins.first[static_cast<std::size_t>(r)]; ++m) {
      const int t = skins.members[static_cast<std::size_t>(m)];
      const auto &c = corners[static_cast<std::size_t>(t)];
      for (int j = 0; j < 3; ++j) {
        const edge e{std::min(c[j], c[(j + 1) % 3]), std::max(c[j], c[(j + 1) % 3])};
        edges.push_back({e, r});
        vertices.push_back({c[j], r});
        if (skins.solids[static_cast<std::size_t>(t)] == 2) face_edges.push_back(e), face_vertices.push_back(c[j]);
      }
    }
    std::sort(edges.begin() + static_cast<std::ptrdiff_t>(begin), edges.end());
    edges.erase(std::unique(edges.begin() + static_cast<std::ptrdiff_t>(begin), edges.end()), edges.end());
    std::sort(vertices.begin() + static_cast<std::ptrdiff_t>(vbegin), vertices.end());
    vertices.erase(std::unique(vertices.begin() + static_cast<std::ptrdiff_t>(vbegin), vertices.end()), vertices.end());
  }
  std::sort(edges.begin(), edges.end());
  std::sort(vertices.begin(), vertices.end());
  std::sort(face_edges.begin(), face_edges.end());
  std::sort(face_vertices.begin(), face_vertices.end());
  std::vector<int> line_vertices;
  for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
    if (edges[i].first != edges[i + 1].first || (i > 0 && edges[i - 1].first == edges[i].first)) continue;
    if (std::binary_search(face_edges.begin(), face_edges.end(), edges[i].first)) continue;
    ++contacts.edges;
    line_vertices.insert(line_vertices.end(), edges[i].first.begin(), edges[i].first.end());
  }
  std::sort(line_vertices.begin(), line_vertices.end());
  for (std::size_t i = 0; i + 1 < vertices.size(); ++i) {
    const int v = vertices[i].first;
    if (v != vertices[i + 1].first || (i > 0 && vertices[i - 1].first == v)) continue;
    if (!std::binary_search(face_vertices.begin(), face_vertices.end(), v) &&
        !std::binary_search(line_vertices.begin(), line_vertices.end(), v))
      ++contacts.points;
  }
  return contacts.any() ? 1 : 0;
}

// Whether every region record of SURFACE is seeded by a triangle: the
// skins are followed from those only, while the mesher reads other seeds
// itself.
bool seeded_by_triangles(quorvane_mesh_t *surface) {
  int records = 0;
  quorvane_mesh_get_subdomain_count(surface, &records);
  for (int r = 1; r <= records; ++r) {
    int tag = 0, seed_type = 0, seed = 0, orientation = 0;
    if (quorvane_mesh_get_subdomain_description(surface, r, &tag, &seed_type, &seed, &orientation) != 0 ||
        seed_type != 2000)
      return false;
  }
  return true;
}

int count(quorvane_status_t (*get)(quorvane_mesh_t *, int *), quorvane_mesh_t *mesh) {
  int n = 0;
  get(mesh, &n);
  return n;
}

// The distinct tags of the surface's triangles and quadrangles, in order.
std::vector<int> surface_tags(quorvane_mesh_t *surface) {
  std::vector<int> tags;
  int n = 0;
  quorvane_mesh_get_triangle_count(surface, &n);
  for (int i = 1; i <= n; ++i) {
    int tag = 0;
    if (quorvane_mesh_get_triangle_tag(surface, i, &tag) == 0) tags.push_back(tag);
  }
  n = 0;
  quorvane_mesh_get_quadrangle_count(surface, &n);
  for (int i = 1; i <= n; ++i) {
    int tag = 0;
    if (quorvane_mesh_get_quadrangle_tag(surface, i, &tag) == 0) tags.push_back(tag);
  }
  std::sort(tags.begin(), tags.end());
  tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
  return tags;
}

// A list of tags, "2" or "2,5,7": false for anything else.
bool read_tag_list(const std::string &text, std::vector<int> &tags) {
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    const std::string item = text.substr(at, comma - at);
    std::int64_t tag = 0;
    if (qv::read_integer_value(item.c_str(), 0, 2147483647, tag) != qv::value_fault::none) return false;
    tags.push_back(static_cast<int>(tag));
    at = comma + 1;
  }
  return !tags.empty();
}

// A quiet run: errors and the final line only.
bool g_quiet = false;

// A run that stopped before meshing, its reason printed: the session
// could not be set up, or a value of the command line was refused.
constexpr int kNotRun = -2147483647;
constexpr int kRefused = -2147483646;

// Sets SESSION up on SURFACE from the command line and runs it. With
// WALLS, layers grow on the faces of those tags only. REPORT prints the
// choices the program makes for the user; SECONDS gets the meshing's time.
int run_session(quorvane_hybrid_session_t *session, quorvane_mesh_t *surface,
                const qv_examples::VolumeCommandLine &command, Output &out, const std::vector<int> *walls,
                const char *program, bool report, double &seconds) {
  out.orientation_refused = out.layers_stopped = out.input_fault = false;
  out.walls_only = walls != nullptr;
  bool ok = quorvane_hybrid_set_surface_mesh(session, surface) == 0;
  // Unless told, the mesher grows each shell's layers into the solid it
  // bounds, whichever way its faces look.
  bool layers_given = false;
  for (const auto &parameter : command.parameters) {
    layers_given = layers_given || parameter.first == "number_of_boundary_layers";
    if (walls && parameter.first == "boundary_layer_size_mode") {
      std::fprintf(stderr,
                   "%s: boundary_layer_size_mode is the program's where solids touch: the layers grow on the "
                   "walls only\n",
                   program);
      return kRefused;
    }
  }
  if (ok && !layers_given) {
    ok = quorvane_hybrid_set_param(session, "number_of_boundary_layers", kDefaultLayers) == 0;
    if (report && !g_quiet) std::printf("No number_of_boundary_layers given: number_of_boundary_layers=%s\n", kDefaultLayers);
  }
  // Side faces named by tag grow no layers: unless the run names its own
  // layer faces, every other tag of the surface (or of the solid's walls)
  // carries them.
  bool sides_given = false, layer_faces_given = false;
  std::vector<int> side_tags;
  for (const auto &[name, value] : command.parameters) {
    if (name == "boundary_layer_snapping_tags" || name == "boundary_layer_imprinting_tags")
      sides_given = read_tag_list(value, side_tags) || sides_given;
    layer_faces_given = layer_faces_given || name == "boundary_layer_size_mode";
  }
  for (const auto &[name, value] : command.parameters) {
    if (!ok) break;
    // The side faces where the layers end, by tag: the mode and its list.
    if (name == "boundary_layer_snapping_tags" || name == "boundary_layer_imprinting_tags") {
      const bool snapping = name == "boundary_layer_snapping_tags";
      std::vector<int> tags;
      if (!read_tag_list(value, tags) ||
          quorvane_hybrid_set_param(session, snapping ? "boundary_layer_snapping" : "boundary_layer_imprinting",
                                    "yes") != 0) {
        std::fprintf(stderr, "%s: the parameter %s=%s is refused (a list of tags like 2,5 is asked)\n", program,
                     name.c_str(), value.c_str());
        return kRefused;
      }
      for (int tag : tags)
        if (ok && (snapping ? quorvane_hybrid_set_boundary_layer_snapping_tag(session, tag)
                            : quorvane_hybrid_set_boundary_layer_imprinting_tag(session, tag)) != 0)
          ok = false;
      continue;
    }
    const cli_refusal_scope refusal;
    if (quorvane_hybrid_set_param(session, name.c_str(), value.c_str()) != 0) {
      refusal.say(program, name.c_str(), value.c_str());
      return kRefused;
    }
  }
  std::vector<int> layer_faces;
  const bool choose_faces = walls || (sides_given && !layer_faces_given);
  if (choose_faces) {
    layer_faces = walls ? *walls : surface_tags(surface);
    layer_faces.erase(std::remove_if(layer_faces.begin(), layer_faces.end(),
                                     [&](int t) { return std::find(side_tags.begin(), side_tags.end(), t) != side_tags.end(); }),
                      layer_faces.end());
  }
  if (ok && choose_faces && layer_faces.empty() && !walls) {
    std::fprintf(stderr, "%s: every tag of the surface names a side face: no face would carry layers\n", program);
    return kRefused;
  }
  if (ok && choose_faces && layer_faces.empty()) {
    // A solid inside others has no wall: an empty list would grow layers
    // on every face.
    ok = quorvane_hybrid_set_param(session, "number_of_boundary_layers", "0") == 0;
  } else if (ok && choose_faces) {
    ok = quorvane_hybrid_set_param(session, "boundary_layer_size_mode", "partial") == 0;
    for (std::size_t i = 0; ok && i < layer_faces.size(); ++i)
      ok = quorvane_hybrid_set_boundary_layers_surface_id(session, layer_faces[i]) == 0;
    if (ok && report && !walls && !g_quiet) {
      std::string list;
      for (int tag : layer_faces) list += (list.empty() ? "" : ",") + std::to_string(tag);
      std::printf("Layers on the faces of tag%s %s, none on the side faces\n", layer_faces.size() == 1 ? "" : "s",
                  list.c_str());
    }
  }
  if (!ok) {
    std::fprintf(stderr, "%s: the hybrid session cannot be set up\n", program);
    return kNotRun;
  }
  const auto start = std::chrono::steady_clock::now();
  out.progress_tenth = -1;
  out.progress.begin(out.quiet);
  const int run = quorvane_hybrid_compute_mesh(session);
  out.progress.end();
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return run;
}

void print_counts(quorvane_mesh_t *surface, quorvane_mesh_t *volume, const std::string &input, double seconds) {
  if (g_quiet) return;
  std::printf("Surface: %d vertices, %d triangles (%s)\n", count(quorvane_mesh_get_vertex_count, surface),
              count(quorvane_mesh_get_triangle_count, surface), input.c_str());
  std::printf("Volume:  %d vertices, %d prisms, %d pyramids, %d hexahedra, %d tetrahedra in %.2f s\n",
              count(quorvane_mesh_get_vertex_count, volume), count(quorvane_mesh_get_prism_count, volume),
              count(quorvane_mesh_get_pyramid_count, volume), count(quorvane_mesh_get_hexahedron_count, volume),
              count(quorvane_mesh_get_tetrahedron_count, volume), seconds);
}

// What would make a failed run work, when the messages tell.
void explain_failure(const Output &out, const qv_examples::VolumeCommandLine &command, const char *program) {
  bool collision_given = false;
  for (const auto &parameter : command.parameters) collision_given = collision_given || parameter.first == "collision_mode";
  if (out.orientation_refused)
    std::fprintf(stderr,
                 "%s: a run without normal_direction grows the layers of every shell into the solid it bounds, "
                 "whichever way its faces look\n",
                 program);
  // Thin walls: the default shrinks the columns that meet, and the
  // filling between them can fail where holding them would not. A face
  // the filling refused as input data (one too flat to keep) is no
  // meeting of layers: its error said the cause.
  if (out.layers_stopped && !collision_given && !out.input_fault)
    std::fprintf(stderr,
                 "%s: the layers met each other; collision_mode=stop holds them where they meet and "
                 "collision_mode=decrease shortens them, instead of shrinking them (the default)\n",
                 program);
}

// Solids that touch: each record's solid meshed on its own skin, layers on
// its walls and none on the faces it shares, then the volumes joined on
// those faces. The output is written only when every solid meshed.
bool mesh_each_solid(quorvane_context_t *context, quorvane_mesh_t *surface, const surface_skins &skins,
                     qv_examples::VolumeCommandLine command, Output &out, const char *program) {
  // A height relative to the diagonal means the whole surface's, not each
  // solid's.
  for (auto &[name, value] : command.parameters) {
    if (name != "height_of_the_first_layer" && name != "boundary_layer_global_initial_height") continue;
    double h = 0;
    bool relative = false;
    if (!qv_examples::read_size(value, h, relative) || !relative) continue;
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", h * qv_examples::bounding_box_diagonal(surface));
    value = text;
  }
  // Each solid's skin is turned to look out of it, so a direction given
  // for the input is read against its walls, which face one way.
  long out_walls = 0, in_walls = 0;
  for (std::size_t t = 0; t < skins.owners.size(); ++t)
    if (skins.solids[t] == 1) ++(skins.owners[t][0] < 0 ? out_walls : in_walls);
  const char *into = out_walls >= in_walls ? "-1" : "1";
  for (auto p = command.parameters.begin(); p != command.parameters.end();) {
    if (p->first != "normal_direction" && p->first != "boundary_layers_subdomain_direction") {
      ++p;
      continue;
    }
    if (p->second != into) {
      std::fprintf(stderr,
                   "%s: %s=%s grows the layers out of the solids, whose walls look %s them: %s=%s (or none) "
                   "grows them into the solids\n",
                   program, p->first.c_str(), p->second.c_str(), *into == '-' ? "out of" : "into", p->first.c_str(),
                   into);
      return false;
    }
    p = command.parameters.erase(p);
  }
  const int records = count(quorvane_mesh_get_subdomain_count, surface);
  int shared_tag = 0;
  for (int t = 1, n = count(quorvane_mesh_get_triangle_count, surface); t <= n; ++t) {
    int tag = 0;
    quorvane_mesh_get_triangle_tag(surface, t, &tag);
    shared_tag = std::max(shared_tag, tag);
  }
  ++shared_tag;
  std::vector<std::vector<int>> vertices(static_cast<std::size_t>(records));
  std::vector<quorvane_mesh_t *> volumes;
  std::vector<solid_volume> parts;
  bool ok = true;
  double total = 0;
  for (int r = 1; r <= records && ok; ++r) {
    int tag = 0, seed_type = 0, seed = 0, orientation = 0;
    quorvane_mesh_get_subdomain_description(surface, r, &tag, &seed_type, &seed, &orientation);
    std::vector<int> walls;
    quorvane_mesh_t *skin = solid_skin_surface(surface, skins, r, shared_tag, vertices[static_cast<std::size_t>(r - 1)], walls);
    quorvane_hybrid_session_t *session = skin ? quorvane_hybrid_session_new(context) : nullptr;
    if (!session) {
      std::fprintf(stderr, "%s: cannot set up the meshing of region %d\n", program, tag);
      ok = false;
    } else {
      double seconds = 0;
      const int run = run_session(session, skin, command, out, &walls, program, r == 1, seconds);
      total += seconds;
      quorvane_mesh_t *volume = nullptr, *copy = nullptr;
      if (run == 0 && quorvane_hybrid_get_mesh(session, &volume) == 0 && volume &&
          (copy = quorvane_mesh_new_in_memory_copy(volume))) {
        volumes.push_back(copy);
        parts.push_back({copy, &vertices[static_cast<std::size_t>(r - 1)], tag});
        if (command.verbose)
          std::printf("Region %d: %d triangles, %d prisms, %d tetrahedra in %.2f s\n", tag,
                      count(quorvane_mesh_get_triangle_count, skin), count(quorvane_mesh_get_prism_count, copy),
                      count(quorvane_mesh_get_tetrahedron_count, copy), seconds);
      } else {
        if (run != kNotRun && run != kRefused) {
          out.errors.say_failure(program, "region " + std::to_string(tag) + " (" +
                                              std::to_string(count(quorvane_mesh_get_triangle_count, skin)) +
                                              " triangles)",
                                 run);
          explain_failure(out, command, program);
        }
        ok = false;
      }
    }
    if (session) quorvane_hybrid_session_delete(session);
    if (skin) quorvane_mesh_delete(skin);
  }
  if (ok) {
    std::string why;
    quorvane_mesh_t *joined = join_solid_volumes(surface, parts, why);
    if (!joined) {
      std::fprintf(stderr, "%s: the solids' volumes cannot be joined: %s\n", program, why.c_str());
      ok = false;
    } else {
      print_counts(surface, joined, command.input, total);
      if (!g_quiet) std::printf("Regions: %d, one per solid of the surface\n", records);
      ok = volume_covers_surface(program, surface, joined) &&
           qv_examples::write_volume(joined, command.output, program);
      quorvane_mesh_delete(joined);
    }
  }
  for (quorvane_mesh_t *v : volumes) quorvane_mesh_delete(v);
  return ok;
}

}  // namespace

namespace {

int run(int argc, char **argv) {
  // Every line says the program's name without the folders it was run from.
  argv[0] = const_cast<char *>(cli_program_name(argv[0], "qv-hybrid-mesh"));
  Output out;
  qv_examples::VolumeCommandLine command;
  command.sizes = {"min_size", "max_size", "global_physical_size"};
  command.aliases = {{"boundary_layer_global_initial_height", "height_of_the_first_layer"},
                     {"boundary_layer_max_element_angle", "max_element_angle"},
                     {"normal_direction", "boundary_layers_subdomain_direction"},
                     {"multinormal_angle_threshold", "multinormals_angle_threshold"}};
  const auto none = [](const std::string &) { return false; };
  const int code = qv_examples::parse_volume_command_line(argc, argv, "_hybrid.meshb", 0, print_help, none, command);
  if (code >= 0) return code;
  out.program = argv[0];
  out.verbose = command.verbose;
  out.quiet = command.quiet;
  g_quiet = command.quiet;
  const std::string &input = command.input, &output = command.output;

  quorvane_context_t *context = quorvane_context_new();
  if (!context) return 1;
  quorvane_context_set_message_callback(context, on_message, &out);
  if (!out.verbose) quorvane_context_set_banner(context, 0);

  int status = 1;
  quorvane_hybrid_session_t *session = nullptr;
  surface_solids solids;
  volume_regions regions;
  quorvane_mesh_t *named = nullptr;  // the surface with its solids named
  // Layers unless number_of_boundary_layers says none.
  bool layers_asked = true;
  for (const auto &[name, value] : command.parameters)
    if (name == "number_of_boundary_layers") {
      int n = -1;
      layers_asked = !(qv::read_int_value(value.c_str(), n) == qv::value_fault::none && n == 0);
    }
  int touching = 0;
  surface_skins skins;
  skin_contacts contacts;
  std::string skins_why;
  quorvane_mesh_t *surface = quorvane_mesh_new_read_mesh(context, input.c_str());
  if (surface) qv_examples::warn_seeds_outside(surface, argv[0]);
  if (!surface) {
    // The reader's error names the file and the fault.
    if (out.errors.empty()) std::fprintf(stderr, "%s: cannot read a surface mesh from %s\n", argv[0], input.c_str());
  } else if (!qv_examples::refuse_duplicated_triangles(surface, argv[0])) {
  } else if (!(named = name_surface_solids(surface, solids))) {
    std::fprintf(stderr, "%s: cannot name the solids of %s\n", argv[0], input.c_str());
  } else if (!qv_examples::planar_file(surface) &&
             quorvane_mesh_compute_topological_statistics_valid(surface, "input") == 0 && out.free_edges > 0) {
    // Layers grow from a closed surface; the mesher would find the holes
    // only after growing them, some as an internal error.
    std::fprintf(stderr,
                 "%s: the surface is not closed: %d edge%s, in %d chain%s, bound a single face; the layers need a "
                 "closed surface\n",
                 argv[0], out.free_edges, out.free_edges == 1 ? "" : "s", out.free_components,
                 out.free_components == 1 ? "" : "s");
  } else if (layers_asked && (touching = find_contacts(named, skins, contacts, skins_why)) < 0 &&
             seeded_by_triangles(named)) {
    // The one run would grow layers on both sides of any face between
    // solids, or fill a solid through another's cavity, and call it done.
    std::fprintf(stderr,
                 "%s: the solids of %s cannot be told apart by their skins (%s): layers cannot be grown solid by "
                 "solid; number_of_boundary_layers=0 meshes without them\n",
                 argv[0], input.c_str(), skins_why.c_str());
  } else if (touching > 0) {
    // Layers grow on the walls, none on the faces between solids: each
    // solid is meshed on its own skin, and the volumes meet on the shared
    // faces, edges and points, which every mesh keeps as they are.
    if (skins.strays > 0) {
      // A shell in no solid that no record seeds: neither a region nor a
      // cavity, it has no skin to be meshed on.
      std::fprintf(stderr,
                   "%s: the solids of %s touch, and %d triangles lie on no solid's skin (a shell in no solid that "
                   "no region record seeds): layers cannot be grown solid by solid; number_of_boundary_layers=0 "
                   "meshes without them\n",
                   argv[0], input.c_str(), skins.strays);
    } else {
      qv_examples::resolve_relative_sizes(surface, command, !g_quiet);
      if (!g_quiet)
        std::printf("The solids touch %s: each of the %d solids is meshed on its own, layers on its walls%s\n",
                    contacts.words().c_str(), count(quorvane_mesh_get_subdomain_count, named),
                    contacts.triangles > 0 ? ", none where it touches another" : "");
      status = mesh_each_solid(context, named, skins, command, out, argv[0]) ? 0 : 1;
    }
  } else if (!(session = quorvane_hybrid_session_new(context))) {
    std::fprintf(stderr, "%s: cannot create a hybrid session\n", argv[0]);
  } else {
    if (touching < 0)
      std::fprintf(stderr,
                   "%s: warning: the skins of the solids of %s are not followed (%s): the solids are meshed in one "
                   "run, which grows layers on every face, also where solids touch\n",
                   argv[0], input.c_str(), skins_why.c_str());
    qv_examples::resolve_relative_sizes(surface, command, !g_quiet);
    double seconds = 0;
    const int run = run_session(session, surface, command, out, nullptr, argv[0], true, seconds);
    quorvane_mesh_t *volume = nullptr;
    if (run == 0 && quorvane_hybrid_get_mesh(session, &volume) == 0 && volume) {
      print_counts(surface, volume, input, seconds);
      // The mesher fills every solid as one region: each gets its own
      // back from the surface's records.
      std::string why;
      quorvane_mesh_t *tagged = tag_volume_regions(named, volume, regions, why);
      if (!tagged)
        std::fprintf(stderr,
                     "%s: warning: the solids of %s cannot be told apart in the volume (%s): written as "
                     "the mesher tagged it\n",
                     argv[0], input.c_str(), why.c_str());
      else if (regions.count > 1 && !g_quiet)
        std::printf("Regions: %d, one per solid of the surface\n", regions.count);
      if (volume_covers_surface(argv[0], surface, volume) &&
          qv_examples::write_volume(tagged ? tagged : volume, output, argv[0]))
        status = 0;
    } else if (run == kRefused) {
      status = 2;
    } else if (run != kNotRun) {
      out.errors.say_failure(argv[0], input, run);
      explain_failure(out, command, argv[0]);
    }
  }
  // What the library said and the program has not: a file that cannot be
  // read or written, an error of a run that went on.
  if (!out.errors.empty()) std::fprintf(stderr, "%s: %s\n", argv[0], out.errors.text().c_str());
  regions.release();
  if (session) quorvane_hybrid_session_delete(session);
  solids.release();
  if (surface) quorvane_mesh_delete(surface);
  quorvane_context_delete(context);
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  const char *program = cli_program_name(argc > 0 ? argv[0] : nullptr, "qv-hybrid-mesh");
  qv_examples::catch_stack_overflow(program);
  return cli_guarded_run(program, 1, [&] { return run(argc, argv); });
}
