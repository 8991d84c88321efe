/*
 * Moves a surface between mesh files and plain arrays, and derives from those arrays the edge
 * structure the tools compute on. read_surface goes through a core mesh object whose numbering
 * starts at 1 and stores everything from 0; write_surface turns the numbers back. build_edges has
 * to accept a surface before find_ridges and vertex_neighbours use its edges, and find_corners
 * works in turn on the ridges found. The functions that can fail return false with a reason in
 * *error, and the core's own messages reach that text through a callback.
 */
#include "programs/drux/drux_surface.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <numbers>
#include <utility>

#include "common/support/output_path.h"
#include "common/support/volume_input.h"
#include "quorvane.h"

namespace drux {

namespace {

// Collects the core's messages of one read or write: the errors become the
// reason given back.
struct Messages {
  std::string errors;
};

// Only messages with a negative code and some text are kept. Trailing newlines and spaces are cut
// so that several fit on one line, as in "first; second".
quorvane_status_t on_message(quorvane_message_t *message, void *user_data) {
  auto *m = static_cast<Messages *>(user_data);
  int code = 0;
  const char *text = "";
  quorvane_message_get_code(message, &code);
  quorvane_message_get_description(message, &text);
  if (code < 0 && text && *text) {
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    if (!m->errors.empty()) m->errors += "; ";
    m->errors += line;
  }
  return 0;
}

struct ContextDeleter {
  void operator()(quorvane_context_t *c) const { quorvane_context_delete(c); }
};
using ContextPtr = std::unique_ptr<quorvane_context_t, ContextDeleter>;

// The context is given the raw pointer m, so the Messages must outlive it: both callers declare
// theirs before the context, which is therefore destroyed first.
ContextPtr new_context(Messages *m) {
  ContextPtr context(quorvane_context_new());
  if (context) quorvane_context_set_message_callback(context.get(), on_message, m);
  return context;
}

}  // namespace

bool read_surface(const std::string &path, Surface &s, std::string *error) {
  char refusal[qv::kOutputTextSize];
  if (!qv::input_accepted(path.c_str(), refusal, sizeof refusal)) {
    *error = refusal;
    return false;
  }
  Messages messages;
  ContextPtr context = new_context(&messages);
  if (!context) {
    *error = "out of memory";
    return false;
  }
  quorvane_mesh_t *mesh = quorvane_mesh_new_read_mesh(context.get(), path.c_str());
  if (!mesh) {
    *error = "cannot read " + path + (messages.errors.empty() ? "" : ": " + messages.errors);
    return false;
  }
  bool ok = true;
  int nv = 0, nt = 0, nq = 0, ne = 0;
  ok = quorvane_mesh_get_vertex_count(mesh, &nv) == 0 && quorvane_mesh_get_triangle_count(mesh, &nt) == 0 &&
       quorvane_mesh_get_quadrangle_count(mesh, &nq) == 0 && quorvane_mesh_get_edge_count(mesh, &ne) == 0;
  // Whatever the caller's surface held is dropped here, even when the counts could not be read.
  s = Surface{};
  if (ok && nt + nq == 0) {
    *error = path + " has no triangle and no quadrangle";
    quorvane_mesh_delete(mesh);
    return false;
  }
  if (ok) {
    s.xyz.resize(static_cast<std::size_t>(nv));
    s.vertex_tags.resize(static_cast<std::size_t>(nv));
    s.normals.resize(static_cast<std::size_t>(nv));
  }
  // The core numbers vertices 1..nv and the arrays run from 0, hence i - 1 below. Of the four
  // reads only that of the coordinates can clear ok; the results of the others are not looked at,
  // and their values start at zero.
  for (int i = 1; ok && i <= nv; ++i) {
    double p[3] = {0, 0, 0}, n[3] = {0, 0, 0};
    int tag = 0, corner = 0;
    ok = quorvane_mesh_get_vertex_coordinates(mesh, i, p) == 0;
    quorvane_mesh_get_vertex_tag(mesh, i, &tag);
    quorvane_mesh_get_vertex_normal_coordinates(mesh, i, n);
    quorvane_mesh_get_vertex_corner_property(mesh, i, &corner);
    if (ok && !(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]))) {
      *error = path + ": vertex " + std::to_string(i) + " is not a finite point";
      quorvane_mesh_delete(mesh);
      return false;
    }
    s.xyz[i - 1] = qv::vec3::of(p);
    s.vertex_tags[i - 1] = tag;
    // A normal that is not finite leaves the zero set by the resize, which compute_normals takes
    // as none given.
    if (std::isfinite(n[0]) && std::isfinite(n[1]) && std::isfinite(n[2])) s.normals[i - 1] = qv::vec3::of(n);
    if (corner) s.corners.push_back(i - 1);
  }
  // Normals and moves square lengths: a surface near the ends of a double
  // would smooth nothing or lose its normals far from the cause.
  char range[320];
  if (ok && qv::vertices_out_of_range(
                nv,
                [&](int i, double p[3]) {
                  const qv::vec3 &q = s.xyz[static_cast<std::size_t>(i - 1)];
                  p[0] = q.x, p[1] = q.y, p[2] = q.z;
                  return true;
                },
                range, sizeof range)) {
    std::string why = range;
    while (!why.empty() && why.back() == '\n') why.pop_back();
    *error = path + ": " + why;
    quorvane_mesh_delete(mesh);
    return false;
  }
  // One routine serves both kinds of face through the getters passed in. Vertex numbers are range
  // checked before anything indexes with them, and once ok is false neither this call nor a later
  // one adds a face.
  auto add_faces = [&](int count, int corners, auto get_vertices, auto get_tag) {
    for (int i = 1; ok && i <= count; ++i) {
      Face f;
      f.n = corners;
      int v[4] = {0, 0, 0, 0};
      ok = get_vertices(mesh, i, v) == 0;
      get_tag(mesh, i, &f.tag);
      for (int c = 0; ok && c < corners; ++c) {
        if (v[c] < 1 || v[c] > nv) {
          *error = path + ": a face has vertex " + std::to_string(v[c]) + ", outside 1.." + std::to_string(nv);
          ok = false;
        }
        f.v[static_cast<std::size_t>(c)] = v[c] - 1;
      }
      // Every pair of corners is compared, three for a triangle and six for a quadrangle: 4 7 4 9
      // is refused for vertex 4.
      for (int c = 0; ok && c < corners; ++c)
        for (int d = c + 1; d < corners; ++d)
          if (f.v[static_cast<std::size_t>(c)] == f.v[static_cast<std::size_t>(d)]) {
            *error = path + ": a face repeats vertex " + std::to_string(v[c]);
            ok = false;
          }
      if (ok) s.faces.push_back(f);
    }
  };
  // Triangles go first, so with 10 triangles the first quadrangle is face 11 in the messages of
  // build_edges.
  add_faces(nt, 3, quorvane_mesh_get_triangle_vertices, quorvane_mesh_get_triangle_tag);
  add_faces(nq, 4, quorvane_mesh_get_quadrangle_vertices, quorvane_mesh_get_quadrangle_tag);
  // Only the ridges are kept of the file's edges. An edge that cannot be read, or a ridge with bad
  // or equal ends, is passed over and does not fail the read.
  for (int i = 1; ok && i <= ne; ++i) {
    int v[2] = {0, 0}, ridge = 0;
    if (quorvane_mesh_get_edge_vertices(mesh, i, v) != 0) continue;
    quorvane_mesh_get_edge_ridge_property(mesh, i, &ridge);
    // The smaller number goes first, as in Edge, so that find_ridges recognises a ridge it has
    // already detected.
    if (ridge && v[0] >= 1 && v[0] <= nv && v[1] >= 1 && v[1] <= nv && v[0] != v[1])
      s.ridges.push_back({std::min(v[0], v[1]) - 1, std::max(v[0], v[1]) - 1});
  }
  quorvane_mesh_delete(mesh);
  // A reason set above is kept. This general one fills in only while *error is empty, so callers
  // pass an empty string.
  if (!ok && error->empty()) *error = "cannot read " + path;
  return ok;
}

// A null normals, ridges or corners leaves that part out of the mesh. Normals, when given, need
// one entry for each vertex, in the order of s.xyz.
bool write_surface(const std::string &path, const Surface &s, const std::vector<qv::vec3> *normals,
                   const std::vector<std::array<int, 2>> *ridges, const std::vector<int> *corners,
                   std::string *error) {
  Messages messages;
  ContextPtr context = new_context(&messages);
  quorvane_mesh_t *mesh = context ? quorvane_mesh_new_in_memory(context.get()) : nullptr;
  if (!mesh) {
    *error = "out of memory";
    return false;
  }
  const int nv = static_cast<int>(s.xyz.size());
  int nt = 0, nq = 0;
  for (const Face &f : s.faces) (f.n == 3 ? nt : nq) += 1;
  const int ne = ridges ? static_cast<int>(ridges->size()) : 0;
  bool ok = quorvane_mesh_set_vertex_count(mesh, nv) == 0 && quorvane_mesh_set_triangle_count(mesh, nt) == 0 &&
            quorvane_mesh_set_quadrangle_count(mesh, nq) == 0 && quorvane_mesh_set_edge_count(mesh, ne) == 0;
  for (int i = 0; ok && i < nv; ++i) {
    double p[3];
    s.xyz[static_cast<std::size_t>(i)].store(p);
    ok = quorvane_mesh_set_vertex_coordinates(mesh, i + 1, p) == 0 &&
         quorvane_mesh_set_vertex_tag(mesh, i + 1, &s.vertex_tags[static_cast<std::size_t>(i)]) == 0;
    if (ok && normals) {
      double n[3];
      (*normals)[static_cast<std::size_t>(i)].store(n);
      ok = quorvane_mesh_set_vertex_normal_coordinates(mesh, i + 1, n) == 0;
    }
  }
  // Triangles and quadrangles are numbered separately, each from 1. The vertex call advances the
  // counter and the tag call reuses it, an order that && guarantees.
  int t = 0, q = 0;
  for (const Face &f : s.faces) {
    if (!ok) break;
    int v[4];
    for (int c = 0; c < f.n; ++c) v[c] = f.v[static_cast<std::size_t>(c)] + 1;
    if (f.n == 3)
      ok = quorvane_mesh_set_triangle_vertices(mesh, ++t, v) == 0 && quorvane_mesh_set_triangle_tag(mesh, t, &f.tag) == 0;
    else
      ok = quorvane_mesh_set_quadrangle_vertices(mesh, ++q, v) == 0 &&
           quorvane_mesh_set_quadrangle_tag(mesh, q, &f.tag) == 0;
  }
  const int one = 1;
  for (int i = 0; ok && i < ne; ++i) {
    const int v[2] = {(*ridges)[static_cast<std::size_t>(i)][0] + 1, (*ridges)[static_cast<std::size_t>(i)][1] + 1};
    const int tag = 0;
    ok = quorvane_mesh_set_edge_vertices(mesh, i + 1, v) == 0 && quorvane_mesh_set_edge_tag(mesh, i + 1, &tag) == 0 &&
         quorvane_mesh_set_edge_ridge_property(mesh, i + 1, &one) == 0;
  }
  if (ok && corners && !corners->empty()) {
    // All vertices are cleared first, so that the listed ones are the only ones marked.
    const int zero = 0;
    for (int i = 1; ok && i <= nv; ++i) ok = quorvane_mesh_set_vertex_corner_property(mesh, i, &zero) == 0;
    for (int c : *corners) {
      if (!ok) break;
      ok = quorvane_mesh_set_vertex_corner_property(mesh, c + 1, &one) == 0;
    }
  }
  if (!ok) {
    quorvane_mesh_delete(mesh);
    *error = "out of memory";
    return false;
  }
  // The input replaced on purpose: read whole above.
  qv::forget_run_input(path.c_str());
  ok = quorvane_mesh_write_mesh(mesh, path.c_str()) == 0;
  // The mesh goes before its context, which is deleted on return. The messages outlive both and
  // still hold the reason of a failed write.
  quorvane_mesh_delete(mesh);
  if (!ok) *error = "cannot write " + path + (messages.errors.empty() ? "" : ": " + messages.errors);
  return ok;
}

// Each side of a face is looked up by its sorted vertex pair, so the two faces of a shared edge
// reach one entry whichever way they run. For triangles 0 1 2 and 1 0 3, edge 0-1 gets forward 1
// from the first and 0 from the second, which is consistent. An edge with a single face is an open
// border and is accepted.
bool build_edges(const Surface &s, std::vector<Edge> &edges, std::string *error) {
  std::map<std::pair<int, int>, int> index;
  edges.clear();
  for (int fi = 0; fi < static_cast<int>(s.faces.size()); ++fi) {
    const Face &f = s.faces[static_cast<std::size_t>(fi)];
    for (int c = 0; c < f.n; ++c) {
      const int a = f.v[static_cast<std::size_t>(c)], b = f.v[static_cast<std::size_t>((c + 1) % f.n)];
      const std::pair<int, int> key{std::min(a, b), std::max(a, b)};
      // The index offered is the next free slot; it is stored only when the pair is new.
      auto [it, added] = index.try_emplace(key, static_cast<int>(edges.size()));
      if (added) edges.push_back(Edge{key.first, key.second, {}, {}});
      // The reference is taken after the push_back, which may move the whole vector.
      Edge &e = edges[static_cast<std::size_t>(it->second)];
      e.faces.push_back(fi);
      e.forward.push_back(a == e.a ? 1 : 0);
    }
  }
  for (const Edge &e : edges) {
    const std::string name = "edge " + std::to_string(e.a + 1) + "-" + std::to_string(e.b + 1);
    if (e.faces.size() > 2) {
      *error = name + " carries " + std::to_string(e.faces.size()) + " faces: the surface is not manifold";
      return false;
    }
    if (e.faces.size() == 2 && e.forward[0] == e.forward[1]) {
      *error = "faces " + std::to_string(e.faces[0] + 1) + " and " + std::to_string(e.faces[1] + 1) +
               " run " + name + " the same way: their orientations disagree";
      return false;
    }
  }
  return true;
}

qv::vec3 face_normal(const Surface &s, const Face &f) {
  const auto p = [&](int c) { return s.xyz[static_cast<std::size_t>(f.v[static_cast<std::size_t>(c)])]; };
  // The cross product of the diagonals follows the order of the corners: the unit square (0,0)
  // (1,0) (1,1) (0,1) gives (1,1,0) x (-1,1,0) = (0,0,2), scaled below to (0,0,1).
  const qv::vec3 n = f.n == 3 ? qv::cross(p(1) - p(0), p(2) - p(0)) : qv::cross(p(2) - p(0), p(3) - p(1));
  const double length = qv::norm(n);
  return length > 0 && std::isfinite(length) ? n / length : qv::vec3{};
}

std::vector<std::array<int, 2>> find_ridges(const Surface &s, const std::vector<Edge> &edges, double angle,
                                            bool detect, bool use_file) {
  std::vector<std::array<int, 2>> out;
  std::map<std::pair<int, int>, bool> seen;
  // A smaller dot product means a wider angle. At 45 degrees the limit is about 0.707: a cube's
  // edge, with dot 0, is a ridge, and a bend of 30 degrees, with 0.866, is not.
  const double limit = std::cos(angle * std::numbers::pi / 180);
  if (detect)
    for (const Edge &e : edges) {
      // An open border has no second normal to compare with.
      if (e.faces.size() != 2) continue;
      const qv::vec3 n0 = face_normal(s, s.faces[static_cast<std::size_t>(e.faces[0])]);
      const qv::vec3 n1 = face_normal(s, s.faces[static_cast<std::size_t>(e.faces[1])]);
      // The list must hold each ridge once, because find_corners counts ridge ends and a repeated
      // ridge would count double.
      if (qv::dot(n0, n1) < limit && seen.try_emplace({e.a, e.b}, true).second) out.push_back({e.a, e.b});
    }
  if (use_file)
    for (const auto &r : s.ridges)
      if (seen.try_emplace({r[0], r[1]}, true).second) out.push_back(r);
  return out;
}

// A vertex off the ridges counts 0 and one that a ridge passes through counts 2; 1 is the end of a
// ridge and 3 or more a junction. The vertices of a cube count 3 and become corners. The file's
// corners stay whatever their count, and the result is ascending without repeats.
std::vector<int> find_corners(const Surface &s, const std::vector<std::array<int, 2>> &ridges) {
  std::vector<int> count(s.xyz.size(), 0);
  for (const auto &r : ridges) ++count[static_cast<std::size_t>(r[0])], ++count[static_cast<std::size_t>(r[1])];
  std::vector<char> corner(s.xyz.size(), 0);
  for (int c : s.corners) corner[static_cast<std::size_t>(c)] = 1;
  for (std::size_t v = 0; v < count.size(); ++v)
    if (count[v] != 0 && count[v] != 2) corner[v] = 1;
  std::vector<int> out;
  for (std::size_t v = 0; v < corner.size(); ++v)
    if (corner[v]) out.push_back(static_cast<int>(v));
  return out;
}

// The edges hold each vertex pair once, so no neighbour is listed twice. The diagonal of a
// quadrangle is not an edge and links nothing.
std::vector<std::vector<int>> vertex_neighbours(const Surface &s, const std::vector<Edge> &edges) {
  std::vector<std::vector<int>> out(s.xyz.size());
  for (const Edge &e : edges) {
    out[static_cast<std::size_t>(e.a)].push_back(e.b);
    out[static_cast<std::size_t>(e.b)].push_back(e.a);
  }
  return out;
}

}  // namespace drux
