// The surfaces and checks of the side-by-side comparison with other meshers
// (tetra/bench/compare-peers.sh):
//   qv_surface_tool convert IN.stl|off|obj OUT.mesh   weld and write a surface
//   qv_surface_tool generate NAME OUT.mesh            a shape of known answer
//   qv_surface_tool mesh SURFACE.mesh OUT.mesh [THREADS] [--stages]
//                   [--recovery | --boundary-only] [--verbose N]
//       the default road of quorvane_tetra_compute_mesh (THREADS sets
//       max_number_of_threads); --stages prints the wall time of each stage
//       on standard error, as the session's messages tell it; --recovery
//       the recovery mode of boundary regeneration with its default
//       actions, --boundary-only the same without field points or
//       optimisation; --verbose N runs at that verbosity and prints every
//       message on standard error (a negative N adds the kernel's traces)
//   qv_surface_tool check SURFACE.mesh VOLUME.mesh|.meshb|.ele
//       validity against the surface and the quality figures
//   qv_surface_tool refine SURFACE.mesh OUT.mesh [ROUNDS]
//       each triangle split in four at its edge midpoints, ROUNDS times
//       (default 1): the same geometry with four times the triangles, so
//       every mesher gets the same larger input; defects stay as they are
// and the size-map and quadratic commands of sizemap_tool.cpp.
// Every command prints one line of name=value fields; the exit status is 0
// when the command did what it was asked, 1 otherwise (a volume mesh found
// unsound is still a check done: valid=no).

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "quorvane.h"
#include "quorvane/tetra.h"
#include "quorvane/tetra_lifecycle.h"
#include "testing/surface_io.h"
#include "tetra/bench/tools/surface_tool.h"
#include "tetra/tests/kit/volume_quality.h"

namespace {

using namespace qv_tool;
using qv_surfaces::Surface;
using tetra_kit::VolumeMesh;

// Ends without a newline on purpose: convert, generate and refine each finish the same output
// line, convert and refine with fields of their own.
void print_topology(const Surface &s) {
  const qv_surfaces::SurfaceTopology t = qv_surfaces::surface_topology(s);
  std::printf("vertices=%zu triangles=%zu boundary_edges=%lld nonmanifold_edges=%lld misoriented_edges=%lld "
              "volume=%.12g min_angle=%.2f closed=%s",
              s.xyz.size(), s.triangles.size(), static_cast<long long>(t.boundary_edges),
              static_cast<long long>(t.nonmanifold_edges), static_cast<long long>(t.misoriented_edges), t.volume, t.min_angle,
              t.closed() ? "yes" : "no");
}

int convert(const std::string &in, const std::string &out) {
  Surface s;
  std::string error;
  if (!qv_surfaces::read_surface_file(in, s, error)) {
    std::fprintf(stderr, "qv_surface_tool: %s\n", error.c_str());
    return 1;
  }
  // Taken before weld changes the surface in place, so that read_vertices can be compared with the
  // vertices count that print_topology gives afterwards.
  const std::size_t before = s.xyz.size();
  const std::int64_t dropped = qv_surfaces::weld(s);
  // Welding can drop every triangle, for example when all corners of a tiny surface fall together,
  // and an empty surface is refused before any output file is written.
  if (s.triangles.empty()) {
    std::fprintf(stderr, "qv_surface_tool: %s: every triangle is degenerate\n", in.c_str());
    return 1;
  }
  if (!qv_surfaces::write_surface_mesh(s, out)) {
    std::fprintf(stderr, "qv_surface_tool: cannot write %s\n", out.c_str());
    return 1;
  }
  print_topology(s);
  std::printf(" read_vertices=%zu degenerate_dropped=%lld\n", before, static_cast<long long>(dropped));
  return 0;
}

int generate(const std::string &name, const std::string &out) {
  Surface s;
  if (!qv_surfaces::generate_surface(name, s)) {
    std::fprintf(stderr, "qv_surface_tool: unknown shape %s\n", name.c_str());
    return 1;
  }
  if (!qv_surfaces::write_surface_mesh(s, out)) {
    std::fprintf(stderr, "qv_surface_tool: cannot write %s\n", out.c_str());
    return 1;
  }
  print_topology(s);
  std::printf("\n");
  return 0;
}

}  // namespace

// The message callback that the commands here and in sizemap_tool.cpp register, with a Messages
// object as user data that has to outlive the calls on the context. The sign of the code sorts the
// messages: 0 is plain text, positive a warning, negative an error. The first warning and the
// first error are kept for the result line; the rest can only reach standard error.
quorvane_status_t qv_tool::keep_error(quorvane_message_t *message, void *user) {
  auto *m = static_cast<Messages *>(user);
  int code = 0;
  quorvane_message_get_code(message, &code);
  // Plain text goes out as it stands, with whatever line ends it carries, while warnings and
  // errors get their code in front and a newline behind.
  if (m->verbose) {
    const char *text = nullptr;
    quorvane_message_get_description(message, &text);
    if (text && code == 0)
      std::fputs(text, stderr);
    else if (text)
      std::fprintf(stderr, "message %d: %s\n", code, text);
  }
  // Of the plain messages only those starting with the six characters "Stage " pass, so a level
  // high enough to produce the stage times does not flood the output.
  if (m->stages && code == 0) {
    const char *text = nullptr;
    quorvane_message_get_description(message, &text);
    if (text && std::strncmp(text, "Stage ", 6) == 0) std::fputs(text, stderr);
  }
  if (m->stages && code < 0) {  // every error with --stages: the first is often not the cause
    const char *text = nullptr;
    quorvane_message_get_description(message, &text);
    std::fprintf(stderr, "error %d: %s\n", code, text ? text : "");
  }
  // A stored warning of 0 means none yet, so later ones leave it alone. Newlines and tabs become
  // blanks because the text ends up inside a one-line result.
  if (code > 0 && m->warning == 0) {
    const char *text = nullptr;
    quorvane_message_get_description(message, &text);
    m->warning = code;
    m->warning_text = text ? text : "";
    for (char &c : m->warning_text)
      if (c == '\n' || c == '\t') c = ' ';
  }
  // Only the first error is stored. Line ends turn into blanks and trailing blanks are then cut,
  // so "no room\n" is kept as "no room".
  if (code < 0 && m->code == 0) {
    const char *text = nullptr;
    quorvane_message_get_description(message, &text);
    m->code = code;
    m->text = text ? text : "";
    std::replace(m->text.begin(), m->text.end(), '\n', ' ');
    std::replace(m->text.begin(), m->text.end(), '\t', ' ');
    while (!m->text.empty() && m->text.back() == ' ') m->text.pop_back();
  }
  return 0;
}

namespace {

// The roads are cumulative: standard leaves the session's defaults, recovery changes the boundary
// regeneration, and boundary_only does that and also switches off optimisation and two actions.
enum class Road { standard, recovery, boundary_only };

// The parameters of the road on the session: true when it took them.
bool set_road(quorvane_tetra_session_t *session, Road road) {
  // Each early return ends one road, so the order of the steps below matters: whatever is placed
  // after the recovery return applies to boundary_only alone.
  if (road == Road::standard) return true;
  if (quorvane_tetra_set_param(session, "boundary_regeneration", "recovery") != 0) return false;
  if (road == Road::recovery) return true;
  if (quorvane_tetra_set_param(session, "optimisation_level", "none") != 0) return false;
  quorvane_tetra_unset_actions(session, "volume_vertices_inserted");
  quorvane_tetra_unset_actions(session, "volume_optimised");
  return true;
}

// Returns 0 only when a volume mesh was obtained and written. Once there is a context, the result
// line is printed on failure too, so a calling script can read the status and the message. A null
// verbose means that the option was not given.
int mesh(const std::string &in, const std::string &out, int threads, bool stages, Road road,
         const char *verbose) {
  quorvane_context_t *context = quorvane_context_new();
  if (!context) return 1;
  Messages messages;
  messages.stages = stages;
  messages.verbose = verbose != nullptr;
  quorvane_context_set_message_callback(context, keep_error, &messages);
  // The starting values describe a failure, so any step that is skipped or refused below leaves a
  // status of -1 and an exit status of 1 without further code.
  int status = -1, tetrahedra = 0, result = 1;
  double seconds = 0, write_seconds = 0;
  quorvane_mesh_t *surface = quorvane_mesh_new_read_mesh(context, in.c_str());
  quorvane_tetra_session_t *session = surface ? quorvane_tetra_session_new(context) : nullptr;
  // An explicit --verbose value is passed on as text and wins over --stages: "--verbose -3
  // --stages" sends -3. Without it the level is 20 for --stages and 0 otherwise.
  const char *level = verbose ? verbose : (stages ? "20" : "0");
  // The chain stops at the first refusal, so nothing is computed on a half-configured session. The
  // thread limit is set only for a positive count; 0 or no argument leaves the session's own
  // default.
  if (session && quorvane_tetra_set_surface_mesh(session, surface) == 0 &&
      quorvane_tetra_set_param(session, "verbose", level) == 0 && set_road(session, road) &&
      (threads <= 0 ||
       quorvane_tetra_set_param(session, "max_number_of_threads", std::to_string(threads).c_str()) == 0)) {
    const auto start = std::chrono::steady_clock::now();
    status = quorvane_tetra_compute_mesh(session);
    quorvane_mesh_t *volume = nullptr;
    // Status 1 also hands out a mesh, one that came with warnings. The time is taken after the
    // mesh has been fetched and before it is written, so seconds covers computing and fetching
    // while write_seconds stands alone.
    if ((status == 0 || status == 1) && quorvane_tetra_get_mesh(session, &volume) == 0 && volume) {
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      quorvane_mesh_get_tetrahedron_count(volume, &tetrahedra);
      const auto written = std::chrono::steady_clock::now();
      if (quorvane_mesh_write_mesh(volume, out.c_str()) == 0) result = 0;
      write_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - written).count();
      // The mesh goes back to the session rather than to quorvane_mesh_delete, and this has to
      // happen before the session is deleted below.
      quorvane_tetra_regain_mesh(session, volume);
    } else if (status == 0 || status == 1) {
      status = -1;  // success without a mesh is a failure to report
      if (messages.text.empty()) messages.text = "success reported but no mesh returned";
    }
  } else if (!surface && messages.text.empty()) {
    messages.text = "the surface cannot be read";
  }
  // The message comes last because it may contain blanks, which would break up any field after it.
  // A "-" stands for no message, so the field is not left empty.
  std::printf("status=%d tetrahedra=%d seconds=%.4f write_seconds=%.4f code=%d message=%s\n", status, tetrahedra,
              seconds, write_seconds, messages.code, messages.text.empty() ? "-" : messages.text.c_str());
  // Released in the reverse order of creation, with the context last because the session and the
  // surface were both made from it.
  if (session) quorvane_tetra_session_delete(session);
  if (surface) quorvane_mesh_delete(surface);
  quorvane_context_delete(context);
  return result;
}

// The surface of a .mesh file (its vertices and triangles, numbered from 0);
// false with the reader's message when it cannot be read.
bool read_skin(const std::string &path, Surface &skin, std::string &error) {
  quorvane_context_t *context = quorvane_context_new();
  if (!context) {
    error = "no context";
    return false;
  }
  Messages messages;
  quorvane_context_set_message_callback(context, keep_error, &messages);
  quorvane_mesh_t *surface = quorvane_mesh_new_read_mesh(context, path.c_str());
  if (surface) {
    int nv = 0, nt = 0;
    quorvane_mesh_get_vertex_count(surface, &nv);
    quorvane_mesh_get_triangle_count(surface, &nt);
    // A negative count is treated as 0. The loops below run on the raw counts and so do nothing in
    // that case.
    skin.xyz.resize(static_cast<std::size_t>(std::max(nv, 0)));
    skin.triangles.resize(static_cast<std::size_t>(std::max(nt, 0)));
    // The library numbers vertices and triangles from 1 and Surface from 0, so each index moves
    // down by one: a triangle 1 2 3 is stored as 0 1 2.
    for (int i = 1; i <= nv; ++i) quorvane_mesh_get_vertex_coordinates(surface, i, skin.xyz[i - 1].data());
    for (int i = 1; i <= nt; ++i) {
      quorvane_mesh_get_triangle_vertices(surface, i, skin.triangles[i - 1].data());
      for (int &v : skin.triangles[i - 1]) --v;
    }
    quorvane_mesh_delete(surface);
  } else {
    error = "cannot read " + path + ": " + messages.text;
  }
  // The error text was copied out before this point. The return below only compares the pointer
  // with null and does not touch the deleted mesh.
  quorvane_context_delete(context);
  return surface != nullptr;
}

// TetGen's .node and .ele pair (numbered from 0 or 1, comments after '#').
bool read_node_ele(const std::string &ele, VolumeMesh &m, std::string &error) {
  // Cuts the four characters of ".ele"; check_volume calls this only for a longer path that ends
  // so.
  const std::string base = ele.substr(0, ele.size() - 4);
  // Collects the lines that still hold something once comments are cut off. Entry 0 is therefore
  // the header and entry i + 1 the record i, wherever blank or comment lines stood in the file.
  auto lines = [](const std::string &path, std::vector<std::string> &out) {
    std::ifstream f(path);
    if (!f) return false;
    for (std::string line; std::getline(f, line);) {
      const std::size_t hash = line.find('#');
      if (hash != std::string::npos) line.resize(hash);
      if (line.find_first_not_of(" \t\r") != std::string::npos) out.push_back(line);
    }
    return true;
  };
  std::vector<std::string> node, elem;
  if (!lines(base + ".node", node) || !lines(ele, elem) || node.empty() || elem.empty()) {
    error = "cannot read " + base + ".node and .ele";
    return false;
  }
  long long nv = 0, ne = 0, first = -1;
  std::istringstream(node[0]) >> nv;
  std::istringstream(elem[0]) >> ne;
  // Checking the line counts against the header here is what keeps node[i + 1] and elem[e + 1]
  // within range in the loops below. Extra lines at the end are accepted.
  if (nv < 4 || ne < 1 || static_cast<long long>(node.size()) < nv + 1 || static_cast<long long>(elem.size()) < ne + 1) {
    error = "truncated .node or .ele";
    return false;
  }
  m.xyz.resize(3 * static_cast<std::size_t>(nv));
  for (long long i = 0; i < nv; ++i) {
    std::istringstream line(node[i + 1]);
    long long id = 0;
    line >> id >> m.xyz[3 * i] >> m.xyz[3 * i + 1] >> m.xyz[3 * i + 2];
    // The first vertex's number tells whether the file counts from 0 or 1; the others must follow
    // it without a gap, since vertices are stored by position and not by number.
    if (i == 0) first = id;
    if (!line || id != first + i) {
      error = ".node line " + std::to_string(i + 2) + " does not parse";
      return false;
    }
  }
  m.tets.resize(static_cast<std::size_t>(ne));
  for (long long e = 0; e < ne; ++e) {
    std::istringstream line(elem[e + 1]);
    long long id = 0, v[4];
    line >> id >> v[0] >> v[1] >> v[2] >> v[3];
    if (!line) {
      error = ".ele line " + std::to_string(e + 2) + " does not parse";
      return false;
    }
    // Brings both numberings to 1: in a file that starts at 0 vertex 0 becomes 1, in one that
    // starts at 1 vertex 1 stays 1. The range is not checked here.
    for (int c = 0; c < 4; ++c) m.tets[e][c] = static_cast<int>(v[c] - first + 1);
  }
  return true;
}

// Number in the volume of each surface vertex, matched by coordinates: the
// same bits, or within 1e-9 of the box (peers print fewer digits).
bool match_vertices(const std::vector<double> &surface, const std::vector<double> &volume, std::vector<int> &id,
                    std::string &error) {
  // The surface vertices go into a hash of tiny cubic cells, so each volume vertex is compared
  // with a few candidates instead of the whole surface.
  const std::size_t ns = surface.size() / 3, nv = volume.size() / 3;
  double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (std::size_t v = 0; v < ns; ++v)
    for (int c = 0; c < 3; ++c) lo[c] = std::min(lo[c], surface[3 * v + c]), hi[c] = std::max(hi[c], surface[3 * v + c]);
  // The tolerance is also the side of a cell: a box with diagonal 2 gives 2e-9. The lower bound
  // keeps h above zero when all surface vertices coincide, since cell() divides by it.
  const double h = 1e-9 * std::max(1e-300, std::hypot(hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]));
  // A surface vertex has cell numbers up to about 1e9, because no side of the box is longer than
  // its diagonal. The largest product is then near 8e16, well inside a signed 64-bit integer.
  struct Hash {
    std::size_t operator()(const std::array<long long, 3> &k) const {
      return static_cast<std::size_t>((k[0] * 73856093) ^ (k[1] * 19349663) ^ (k[2] * 83492791));
    }
  };
  auto cell = [&](const double *p) {
    return std::array<long long, 3>{std::llround(std::floor((p[0] - lo[0]) / h)),
                                    std::llround(std::floor((p[1] - lo[1]) / h)),
                                    std::llround(std::floor((p[2] - lo[2]) / h))};
  };
  std::unordered_map<std::array<long long, 3>, int, Hash> cells;
  cells.reserve(ns);
  for (std::size_t v = 0; v < ns; ++v) cells.emplace(cell(&surface[3 * v]), static_cast<int>(v));
  id.assign(ns, 0);
  for (std::size_t v = 0; v < nv; ++v) {
    const double *p = &volume[3 * v];
    // Vertices clearly outside the surface's box cannot match. Leaving them out early also keeps
    // cell() from rounding quotients too large for a 64-bit integer.
    if (p[0] < lo[0] - 2 * h || p[1] < lo[1] - 2 * h || p[2] < lo[2] - 2 * h || p[0] > hi[0] + 2 * h ||
        p[1] > hi[1] + 2 * h || p[2] > hi[2] + 2 * h)
      continue;
    const auto c = cell(p);
    // Two points within h of each other can lie on both sides of a cell border, such as 0.95 h in
    // cell 0 and 1.05 h in cell 1, so the neighbouring cells in each direction are searched too.
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy)
        for (int dz = -1; dz <= 1; ++dz) {
          const auto it = cells.find({c[0] + dx, c[1] + dy, c[2] + dz});
          if (it == cells.end()) continue;
          const double *q = &surface[3 * it->second];
          if (std::fabs(p[0] - q[0]) <= h && std::fabs(p[1] - q[1]) <= h && std::fabs(p[2] - q[2]) <= h) {
            // Ids count from 1, which leaves 0 free to mean not matched yet. A second volume
            // vertex within the tolerance of the same surface vertex is an error and not a
            // replacement.
            if (id[it->second] != 0) {
              error = "surface vertex " + std::to_string(it->second + 1) + " is twice in the mesh";
              return false;
            }
            id[it->second] = static_cast<int>(v) + 1;
          }
        }
  }
  for (std::size_t v = 0; v < ns; ++v)
    if (id[v] == 0) {
      error = "surface vertex " + std::to_string(v + 1) + " is not a vertex of the mesh";
      return false;
    }
  return true;
}

}  // namespace

// Returns 1 only when the surface cannot be read or no context is had; an unreadable or unsound
// volume still returns 0 with valid=no in line. The mesh is handed back through volume, possibly
// with its elements reoriented, and check_sizemap goes on with it.
int qv_tool::check_volume(const std::string &surface_path, const std::string &volume_path, VolumeMesh &volume,
                          std::string &line) {
  Surface skin;
  std::string error;
  if (!read_skin(surface_path, skin, error)) {
    std::fprintf(stderr, "qv_surface_tool: %s\n", error.c_str());
    return 1;
  }
  volume = VolumeMesh();
  bool read = true;
  if (volume_path.size() > 4 && volume_path.compare(volume_path.size() - 4, 4, ".ele") == 0) {
    read = read_node_ele(volume_path, volume, error);
  } else {
    quorvane_context_t *context = quorvane_context_new();
    if (!context) return 1;
    Messages messages;
    quorvane_context_set_message_callback(context, keep_error, &messages);
    quorvane_mesh_t *m = quorvane_mesh_new_read_mesh(context, volume_path.c_str());
    if (m) {
      volume = tetra_kit::read_volume(m);
      quorvane_mesh_delete(m);
    } else {
      read = false;
      error = "cannot read " + volume_path + ": " + messages.text;
    }
    quorvane_context_delete(context);
  }
  if (!read || volume.tets.empty()) {
    std::string fault = read ? "no tetrahedron" : error;
    // The fault becomes a single word, so the line can still be split at blanks into name=value
    // fields.
    std::replace(fault.begin(), fault.end(), ' ', '_');
    line = "valid=no fault=" + fault;
    return 0;
  }
  // Orientation conventions differ between programs: the sign of the total
  // decides, and an element against it is then inverted.
  double total = 0;
  // Sums triple products, which are six times the signed volumes; only the sign of the total is
  // used, so the division is left out. The corner tetrahedron with unit edges along x, y and z
  // gives +1. Elements that name a vertex out of range are left out of the sum.
  for (const auto &t : volume.tets) {
    const double *p[4];
    bool inside = true;
    for (int c = 0; c < 4; ++c) {
      if (t[c] < 1 || t[c] > static_cast<int>(volume.xyz.size() / 3)) inside = false;
      p[c] = inside ? &volume.xyz[3 * (t[c] - 1)] : nullptr;
    }
    if (!inside) continue;
    const double u[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]},
                 w[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]},
                 z[3] = {p[3][0] - p[0][0], p[3][1] - p[0][1], p[3][2] - p[0][2]};
    total += (u[1] * w[2] - u[2] * w[1]) * z[0] + (u[2] * w[0] - u[0] * w[2]) * z[1] + (u[0] * w[1] - u[1] * w[0]) * z[2];
  }
  // Exchanging two corners reverses an element. Products of -5, -4 and +1 total -8, so all three
  // are swapped and become 5, 4 and -1, leaving the odd one as the inverted element.
  if (total < 0)
    for (auto &t : volume.tets) std::swap(t[2], t[3]);
  std::vector<double> flat(3 * skin.xyz.size());
  for (std::size_t v = 0; v < skin.xyz.size(); ++v)
    for (int c = 0; c < 3; ++c) flat[3 * v + c] = skin.xyz[v][c];
  std::vector<int> id;
  tetra_kit::SkinCheck result;
  if (!match_vertices(flat, volume.xyz, id, error)) {
    result.fault = error;
  } else {
    std::vector<std::array<int, 3>> triangles(skin.triangles.size());
    // Rewrites the surface triangles in the volume's numbering, which counts from 1. This needs
    // the successful match above, as an unmatched vertex would have kept the id 0.
    for (std::size_t t = 0; t < triangles.size(); ++t)
      for (int c = 0; c < 3; ++c) triangles[t][c] = id[skin.triangles[t][c]];
    // The last argument is true only for a surface without misoriented and without nonmanifold
    // edges; open boundary edges do not enter into it.
    const qv_surfaces::SurfaceTopology topology = qv_surfaces::surface_topology(skin);
    result = tetra_kit::check_volume_skin(volume, triangles, false,
                                          topology.misoriented_edges == 0 && topology.nonmanifold_edges == 0);
  }
  // Measured even when a fault was found, so a line with valid=no still carries the quality
  // figures.
  const tetra_kit::VolumeQuality q = tetra_kit::measure_volume(volume);
  for (char &c : result.fault)
    if (c == ' ') c = '_';
  // The fixed part gets 512 characters and the fault its own length on top, so a long fault does
  // not push the figures behind it out of the buffer.
  std::vector<char> text(512 + result.fault.size());
  std::snprintf(text.data(), text.size(),
                "valid=%s fault=%s tetrahedra=%zu vertices=%zu min_dihedral=%.2f p1_dihedral=%.1f "
                "radius_ratio_worst=%.4f radius_ratio_mean=%.4f quality_worst=%.4g quality_mean=%.4f "
                "volume=%.12g enclosed=%.12g",
                result.fault.empty() ? "yes" : "no", result.fault.empty() ? "-" : result.fault.c_str(), volume.tets.size(), volume.xyz.size() / 3, q.min_dihedral,
                q.dihedral_p1, q.radius_ratio_worst, q.radius_ratio_mean, q.worst, q.mean, result.volume,
                result.enclosed_volume);
  line = text.data();
  return 0;
}

namespace {

int check(const std::string &surface_path, const std::string &volume_path) {
  VolumeMesh volume;
  std::string line;
  if (check_volume(surface_path, volume_path, volume, line) != 0) return 1;
  std::printf("%s\n", line.c_str());
  return 0;
}

// One round of the four-way split. Each edge gets one midpoint, shared by
// every triangle on it (also by three or more, or by one on an open edge), so
// a closed surface stays closed and a defect keeps its kind; the children keep
// their parent's orientation.
void split_in_four(Surface &s) {
  // One side of one triangle, with its ends in ascending order. The slot leads back from the
  // sorted list to the triangle: side 2 of triangle 4 has slot 14.
  struct Edge {
    int lo, hi;
    std::size_t slot;  // 3 * triangle + side
  };
  const std::size_t nt = s.triangles.size();
  std::vector<Edge> edges(3 * nt);
  for (std::size_t t = 0; t < nt; ++t)
    for (int side = 0; side < 3; ++side) {
      const int a = s.triangles[t][side], b = s.triangles[t][(side + 1) % 3];
      // Neighbouring triangles run along their common edge in opposite directions; ordering the
      // ends makes both copies equal, so that the sort puts them side by side.
      edges[3 * t + side] = {std::min(a, b), std::max(a, b), 3 * t + side};
    }
  std::sort(edges.begin(), edges.end(),
            [](const Edge &x, const Edge &y) { return x.lo != y.lo ? x.lo < y.lo : x.hi < y.hi; });
  std::vector<int> midpoint(3 * nt);
  for (std::size_t e = 0; e < edges.size(); ++e) {
    // Only the first copy of an edge adds a vertex. The new point is complete before push_back can
    // move the array that p and q refer to.
    if (e == 0 || edges[e].lo != edges[e - 1].lo || edges[e].hi != edges[e - 1].hi) {
      const auto &p = s.xyz[static_cast<std::size_t>(edges[e].lo)], &q = s.xyz[static_cast<std::size_t>(edges[e].hi)];
      s.xyz.push_back({0.5 * (p[0] + q[0]), 0.5 * (p[1] + q[1]), 0.5 * (p[2] + q[2])});
    }
    // The last vertex is the midpoint of the current run of equal edges, so each copy of the edge
    // receives the same number.
    midpoint[edges[e].slot] = static_cast<int>(s.xyz.size() - 1);
  }
  std::vector<std::array<int, 3>> children;
  children.reserve(4 * nt);
  for (std::size_t t = 0; t < nt; ++t) {
    const auto &v = s.triangles[t];
    const int ab = midpoint[3 * t], bc = midpoint[3 * t + 1], ca = midpoint[3 * t + 2];
    // Three corner children and the middle one, each listed in the parent's turning direction. A
    // closed tetrahedron with 4 vertices, 6 edges and 4 triangles becomes 10 vertices and 16
    // triangles.
    children.push_back({v[0], ab, ca});
    children.push_back({ab, v[1], bc});
    children.push_back({ca, bc, v[2]});
    children.push_back({ab, bc, ca});
  }
  s.triangles.swap(children);
}

// Each round multiplies the triangles by four, so the limit of 8 rounds means a factor of 65536.
// With 0 rounds the surface is written again without a split.
int refine(const std::string &in, const std::string &out, const char *rounds_text) {
  char *end = nullptr;
  const long rounds = rounds_text ? std::strtol(rounds_text, &end, 10) : 1;
  // The tests on end reject empty text and trailing characters such as "2x". They run only when a
  // text was given, since end stays null otherwise.
  if (rounds_text && (end == rounds_text || *end != '\0' || rounds < 0 || rounds > 8)) {
    std::fprintf(stderr, "qv_surface_tool: refine: ROUNDS must be 0 to 8, not %s\n", rounds_text);
    return 1;
  }
  Surface s;
  std::string error;
  if (!read_skin(in, s, error)) {
    std::fprintf(stderr, "qv_surface_tool: %s\n", error.c_str());
    return 1;
  }
  if (s.triangles.empty()) {
    std::fprintf(stderr, "qv_surface_tool: %s holds no triangle\n", in.c_str());
    return 1;
  }
  for (long r = 0; r < rounds; ++r) {
    // The new vertices are at most the edges, 3/2 of the triangles on a
    // closed surface and 3 times them on any other.
    const double triangles = 4.0 * static_cast<double>(s.triangles.size());
    // Counted in double, so that the test cannot itself overflow, and made before each split. From
    // 1 million triangles, five rounds reach 1024 million and the sixth is refused, because vertex
    // and triangle numbers are 32-bit integers.
    const double vertices = static_cast<double>(s.xyz.size()) + 3.0 * static_cast<double>(s.triangles.size());
    if (triangles > 2147483647.0 || vertices > 2147483647.0) {
      std::fprintf(stderr, "qv_surface_tool: refine: %.0f triangles would not fit a mesh file's numbering\n", triangles);
      return 1;
    }
    split_in_four(s);
  }
  if (!qv_surfaces::write_surface_mesh(s, out)) {
    std::fprintf(stderr, "qv_surface_tool: cannot write %s\n", out.c_str());
    return 1;
  }
  print_topology(s);
  std::printf(" rounds=%ld\n", rounds);
  return 0;
}

// Returns 2 so that main can pass it straight on, which sets a bad command line apart from a
// command that failed with 1.
int usage() {
  std::fprintf(stderr,
               "usage: qv_surface_tool convert IN.stl|off|obj OUT.mesh\n"
               "       qv_surface_tool generate sphere-L|torus-UxV|globe-MxK|nested-L|plate-N|cone-N|needles-L|open-L|crossing-L|\n"
               "                                schonhardt-D|ring-N|chazelle-N|slab-N OUT.mesh\n"
               "       qv_surface_tool mesh SURFACE.mesh OUT.mesh [THREADS] [--stages] [--recovery|--boundary-only]\n"
               "                       [--verbose N]\n"
               "       qv_surface_tool check SURFACE.mesh VOLUME.mesh|.meshb|.ele\n"
               "       qv_surface_tool refine SURFACE.mesh OUT.mesh [ROUNDS]\n");
  sizemap_usage();
  return 2;
}

}  // namespace

// A command name with the wrong number of arguments matches none of the tests here and falls
// through to sizemap_command, and from there to the usage text.
int main(int argc, char **argv) {
  if (argc < 3) return usage();
  const std::string command = argv[1];
  if (command == "convert" && argc == 4) return convert(argv[2], argv[3]);
  if (command == "generate" && argc == 4) return generate(argv[2], argv[3]);
  if (command == "mesh" && argc >= 4 && argc <= 9) {
    bool stages = false;
    int threads = 0;
    const char *verbose = nullptr;
    Road road = Road::standard;
    // Options may come in any order, and the last road named wins. Anything that is not an option
    // is read as the thread count; text that is no number gives 0, which mesh() takes as no limit
    // set.
    for (int i = 4; i < argc; ++i) {
      if (std::strcmp(argv[i], "--verbose") == 0 && i + 1 < argc)
        verbose = argv[++i];
      else if (std::strcmp(argv[i], "--stages") == 0)
        stages = true;
      else if (std::strcmp(argv[i], "--recovery") == 0)
        road = Road::recovery;
      else if (std::strcmp(argv[i], "--boundary-only") == 0)
        road = Road::boundary_only;
      else
        threads = std::atoi(argv[i]);
    }
    return mesh(argv[2], argv[3], threads, stages, road, verbose);
  }
  if (command == "check" && argc == 4) return check(argv[2], argv[3]);
  if (command == "refine" && (argc == 4 || argc == 5)) return refine(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
  // A negative value means that sizemap_command did not recognise the call; 0 and 1 are the exit
  // status of a command that ran.
  const int done = sizemap_command(argc, argv);
  return done >= 0 ? done : usage();
}
