/*
 * Compares a finished mesh with the surface it came from and prints one line on standard error
 * when the mesh fails. Elements are broken into faces with sorted keys, so that sorting the list
 * brings shared faces together and counting them yields the boundary. A volume without hexahedra
 * is matched triangle by triangle, with a second walk over its faces if some stay unmet; a volume
 * with hexahedra, or a written surface, is judged by vertex distance. Both checks gather their
 * findings inside a try block, then settle unreadable input and exhausted memory before using
 * them.
 */
#include "programs/common/volume_cover.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "common/predicates/surface_cover.h"
#include "programs/common/cli_options.h"

namespace {

// Vertex i lands at xyz[3 * (i - 1)], so vertex 2 fills places 3 to 5; the rest of the file
// indexes coordinates the same way. A mesh with no vertices succeeds with an empty array. The
// allocation may throw, which the callers catch.
bool read_places(quorvane_mesh_t *mesh, std::vector<double> &xyz, int &nv) {
  nv = 0;
  if (quorvane_mesh_get_vertex_count(mesh, &nv) != 0 || nv < 0) return false;
  xyz.assign(3 * static_cast<std::size_t>(nv), 0.0);
  for (int i = 1; i <= nv; ++i)
    if (quorvane_mesh_get_vertex_coordinates(mesh, i, &xyz[3 * static_cast<std::size_t>(i - 1)]) != 0)
      return false;
  return true;
}

using count_fn = quorvane_status_t (*)(quorvane_mesh_t *, int *);
using vertices_fn = quorvane_status_t (*)(quorvane_mesh_t *, int, int *);
using tag_fn = quorvane_status_t (*)(quorvane_mesh_t *, int, int *);

// Calls SEEN(v, tag) for every element of one kind, v its N vertices; a
// tag that cannot be read is 0.
template <class F>
bool for_each_element(quorvane_mesh_t *mesh, count_fn count, vertices_fn vertices, tag_fn tag, F &&seen) {
  int n = 0;
  if (count(mesh, &n) != 0) return false;
  for (int e = 1; e <= n; ++e) {
    // Eight places hold the largest element, a hexahedron, and smaller ones leave the tail at 0.
    // The array lives for one round of the loop, so the callback must copy what it wants to keep.
    int v[8] = {}, t = 0;
    if (vertices(mesh, e, v) != 0) return false;
    // An unreadable tag does not stop the walk as unreadable vertices do. Neighbours that both end
    // up with tag 0 count as one region, so the face between them is not boundary.
    if (tag(mesh, e, &t) != 0) t = 0;
    seen(v, t);
  }
  return true;
}

// An element's face: its corners sorted (the fourth 0 for a triangle), in
// the order given, and its element's tag.
struct element_face {
  // The key identifies a face whichever element lists it: corners 7, 2, 5 and 5, 7, 2 both give
  // the key 2, 5, 7, 0. The corners keep the order round the face, which sorting loses for a
  // quadrangle.
  std::array<int, 4> key{}, corners{};
  int tag = 0;
};

// The faces of every element, triangular and quadrangular, that KEEP
// takes.
template <class K>
bool all_faces(quorvane_mesh_t *volume, std::vector<element_face> &faces, K &&keep) {
  // KEEP sees the corners before anything is stored, so a KEEP that returns false turns the walk
  // into a plain visit that uses no memory for faces. Only the corners given are sorted, which
  // leaves a triangle's 0 in fourth place instead of moving it to the front.
  const auto add = [&](std::initializer_list<int> c, int tag) {
    element_face f;
    std::copy(c.begin(), c.end(), f.corners.begin());
    if (!keep(f.corners)) return;
    f.key = f.corners;
    std::sort(f.key.begin(), f.key.begin() + static_cast<long>(c.size()));
    f.tag = tag;
    faces.push_back(f);
  };
  // Positions within the element's vertex list, not vertex numbers. Each row goes round its
  // quadrangle, so neighbours in a row are joined by a side and the first and third are joined by
  // a diagonal.
  static constexpr int kHexa[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  // The four walks are chained with &&, so the first element that cannot be read ends them all.
  // The list may then hold part of the faces, and callers must not draw findings from it.
  return for_each_element(volume, quorvane_mesh_get_tetrahedron_count, quorvane_mesh_get_tetrahedron_vertices,
                          quorvane_mesh_get_tetrahedron_tag,
                          [&](const int *v, int t) {
                            add({v[0], v[1], v[2]}, t), add({v[0], v[1], v[3]}, t);
                            add({v[0], v[2], v[3]}, t), add({v[1], v[2], v[3]}, t);
                          }) &&
         for_each_element(volume, quorvane_mesh_get_pyramid_count, quorvane_mesh_get_pyramid_vertices,
                          quorvane_mesh_get_pyramid_tag,
                          [&](const int *v, int t) {
                            add({v[0], v[1], v[2], v[3]}, t);
                            for (int j = 0; j < 4; ++j) add({v[j], v[(j + 1) % 4], v[4]}, t);
                          }) &&
         for_each_element(volume, quorvane_mesh_get_prism_count, quorvane_mesh_get_prism_vertices,
                          quorvane_mesh_get_prism_tag,
                          [&](const int *v, int t) {
                            add({v[0], v[1], v[2]}, t), add({v[3], v[4], v[5]}, t);
                            // The quadrangle goes along one triangle and back along the other. For
                            // j = 2 the remainder wraps to 0 and gives v[2], v[0], v[3], v[5].
                            for (int j = 0; j < 3; ++j) add({v[j], v[(j + 1) % 3], v[(j + 1) % 3 + 3], v[j + 3]}, t);
                          }) &&
         for_each_element(volume, quorvane_mesh_get_hexahedron_count, quorvane_mesh_get_hexahedron_vertices,
                          quorvane_mesh_get_hexahedron_tag, [&](const int *v, int t) {
                            for (const auto &f : kHexa) add({v[f[0]], v[f[1]], v[f[2]], v[f[3]]}, t);
                          });
}

// The boundary among FACES: a face met once, or twice by elements of two
// tags (between two regions; ONCE false). Calls FOUND(face, once).
template <class F>
void boundary_faces(std::vector<element_face> &faces, F &&found) {
  // Reorders the caller's list. Equal keys become neighbours, and ordering by tag within a key
  // makes the copy with the lower tag the one handed to FOUND.
  std::sort(faces.begin(), faces.end(), [](const element_face &a, const element_face &b) {
    return a.key != b.key ? a.key < b.key : a.tag < b.tag;
  });
  for (std::size_t i = 0; i < faces.size();) {
    std::size_t j = i + 1;
    while (j < faces.size() && faces[j].key == faces[i].key) ++j;
    // With tags 1 and 2 on the two copies of a face, FOUND gets it with once false; with tag 1 on
    // both it is interior and passed over. A face met three times or more is passed over too.
    if (j - i == 1)
      found(faces[i], true);
    else if (j - i == 2 && faces[i].tag != faces[i + 1].tag)
      found(faces[i], false);
    i = j;
  }
}

// A check that cannot be made: an entity that cannot be read fails it (0),
// memory running out skips it, the result kept (1), each said in one line;
// -1 when it can be made.
int check_ended(const char *name, bool read, bool complete, const char *what, const char *against) {
  // The read failure is tested first, so it decides the outcome even when the search is also
  // incomplete.
  if (!read) {
    std::fprintf(stderr, "%s: %s cannot be checked against %s: an entity cannot be read\n", name, what, against);
    return 0;
  }
  if (!complete) {
    std::fprintf(stderr, "%s: warning: not enough memory to check %s against %s\n", name, what, against);
    return 1;
  }
  return -1;
}

// A figure of a message, six digits.
std::string figure(double x) {
  // The longest text has a sign, six digits with a point, and a three-digit exponent, as in
  // -1.23457e-308: 13 characters, well within the array.
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", x);
  return text;
}

}  // namespace

bool volume_covers_surface(const char *program, quorvane_mesh_t *surface, quorvane_mesh_t *volume) {
  const char *name = cli_program_name(program, program);
  int in_nv = 0, out_nv = 0, in_nt = 0, hexahedra = 0;
  std::vector<double> in_xyz, out_xyz;
  std::vector<int> corners;
  qv::uncovered_triangles found;
  qv::side_cover sides;
  double reach = 0;
  // Starts true so that memory running out before the first assignment is reported as a lack of
  // memory and not as an unreadable entity.
  bool read = true;
  try {
    // The chain stops at the first failure, so the counts below are used only when all of them
    // were read.
    read = read_places(surface, in_xyz, in_nv) && read_places(volume, out_xyz, out_nv) &&
           quorvane_mesh_get_triangle_count(surface, &in_nt) == 0 &&
           quorvane_mesh_get_hexahedron_count(volume, &hexahedra) == 0;
    if (read) {
      corners.assign(3 * static_cast<std::size_t>(std::max(in_nt, 0)), 0);
      for (int t = 1; t <= in_nt && read; ++t)
        read = quorvane_mesh_get_triangle_vertices(surface, t,
                                                   &corners[3 * static_cast<std::size_t>(t - 1)]) == 0;
    }
    std::vector<element_face> faces;
    if (read && hexahedra == 0) {
      // Tetrahedra, pyramids (base 1-4, apex 5) and prisms (triangles 1-3
      // and 4-6): their triangular faces.
      qv::triangle_face_cover cover(in_xyz.data(), in_nv, corners.data(), in_nt, out_xyz.data(), out_nv);
      const auto face = [&](int a, int b, int c) { cover.face(a, b, c); };
      // This first walk feeds triangular faces to the cover and stores none, which leaves the list
      // empty for the second walk. Quadrangles cannot equal an input triangle and are skipped.
      read = all_faces(volume, faces, [&](const std::array<int, 4> &c) {
        if (c[3] == 0) face(c[0], c[1], c[2]);
        return false;
      });
      if (read) found = cover.result();
      // The unmet triangles are asked for only after a full read and a complete result. An empty
      // list means the exact match settled the matter, and the costlier second walk is skipped.
      const std::vector<int> unmet = read && found.complete ? cover.unmet() : std::vector<int>{};
      if (!unmet.empty()) {
        // A side remeshed where layers end on it: the boundary's faces made
        // in place of the triangles left unmet must cover them. Only the
        // faces with a corner within their box are kept: a face with every
        // corner there left out a corner lifted off a side that lies along
        // the axes, and with it the faces round it.
        std::array<double, 3> lo{}, hi{}, all_lo{}, all_hi{};
        bool first = true;
        for (int v = 1; v <= in_nv; ++v)
          for (int a = 0; a < 3; ++a) {
            const double x = in_xyz[3 * static_cast<std::size_t>(v - 1) + static_cast<std::size_t>(a)];
            all_lo[a] = v == 1 ? x : std::min(all_lo[a], x), all_hi[a] = v == 1 ? x : std::max(all_hi[a], x);
          }
        // The margin scales with the whole input's bounding box, not with the box of the unmet
        // triangles, which may be very small or flat. For an input of 3 by 4 by 12 the diagonal is
        // 13, so the margin is 13 times kSideDistance.
        const double grow = qv::kSideDistance * std::hypot(all_hi[0] - all_lo[0], all_hi[1] - all_lo[1],
                                                           all_hi[2] - all_lo[2]);
        for (int t : unmet)
          for (int j = 0; j < 3; ++j) {
            const int v = corners[3 * static_cast<std::size_t>(t - 1) + static_cast<std::size_t>(j)];
            // A corner number outside the input must not index the coordinates. The flag first
            // stays set until a valid corner has started the box, so the zeros in lo and hi never
            // widen it.
            if (v < 1 || v > in_nv) continue;
            for (int a = 0; a < 3; ++a) {
              const double x = in_xyz[3 * static_cast<std::size_t>(v - 1) + static_cast<std::size_t>(a)];
              lo[a] = first ? x : std::min(lo[a], x), hi[a] = first ? x : std::max(hi[a], x);
            }
            first = false;
          }
        const auto inside = [&](const std::array<int, 4> &c) {
          for (int j = 0; j < 4; ++j) {
            if (j == 3 && c[3] == 0) break;
            // A number outside the mesh has no place to test, so it neither keeps the face nor
            // rules it out; another corner can still keep it.
            if (c[j] < 1 || c[j] > out_nv) continue;
            bool in = true;
            for (int a = 0; a < 3 && in; ++a) {
              const double x = out_xyz[3 * static_cast<std::size_t>(c[j] - 1) + static_cast<std::size_t>(a)];
              in = x >= lo[a] - grow && x <= hi[a] + grow;
            }
            if (in) return true;
          }
          return false;
        };
        // The filter depends only on the corners, so both copies of a shared face are kept or
        // dropped together. Dropping faces therefore cannot make an interior face look like one
        // met once.
        read = all_faces(volume, faces, inside);
        std::vector<qv::made_face> made;
        boundary_faces(faces, [&](const element_face &f, bool once) {
          // Faces that are input triangles already do their part. What remains was made in place
          // of the unmet triangles and is measured against them.
          if (f.corners[3] == 0 && cover.is_input_triangle(f.corners[0], f.corners[1], f.corners[2])) return;
          made.push_back({f.corners, once});
        });
        faces = {};
        if (read)
          sides = qv::find_sides_uncovered(in_xyz.data(), in_nv, corners.data(), in_nt, unmet, out_xyz.data(),
                                           out_nv, made);
        // Replaces the exact match's finding: a triangle left unmet there is no longer an error if
        // the made faces reach it. After a failed read this value goes unused, since check_ended
        // returns first.
        found = sides.unreached;
      }
    } else if (read) {
      // Hexahedra approximate the surface: their boundary (between two
      // regions too) must come near every input triangle. The longest of
      // its faces' sides and diagonals (the sorted corners no longer tell
      // them apart) sets the reach.
      read = all_faces(volume, faces, [](const std::array<int, 4> &) { return true; });
      std::vector<int> boundary;
      double side = 0;
      boundary_faces(faces, [&](const element_face &f, bool) {
        const auto &q = f.key;
        const int n = q[3] == 0 ? 3 : 4;
        // Every pair of corners is measured, six for a quadrangle, which takes in four sides and
        // two diagonals. A square of side 1 thus gives 1.414, not 1.
        for (int k = 0; k < n; ++k) {
          boundary.push_back(q[k]);
          for (int l = k + 1; l < n; ++l) {
            // The key is sorted, so q[k] is the smaller number and q[l] the larger; one bound on
            // each keeps both within the array.
            if (q[k] < 1 || q[l] > out_nv) continue;
            const double *a = &out_xyz[3 * static_cast<std::size_t>(q[k] - 1)];
            const double *b = &out_xyz[3 * static_cast<std::size_t>(q[l] - 1)];
            side = std::max(side, std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]));
          }
        }
      });
      faces = {};
      if (read)
        found = qv::find_triangles_unreached(in_xyz.data(), in_nv, corners.data(), in_nt, out_xyz.data(),
                                             out_nv, boundary, side, &reach);
    }
  } catch (const std::bad_alloc &) {
    found.complete = false;
  }
  // A check skipped for lack of memory returns true here, so callers go on as if the mesh had
  // passed; the warning is the only sign.
  if (const int ended = check_ended(name, read, found.complete, "the mesh", "its surface"); ended >= 0)
    return ended != 0;
  if (found.count > 0) {
    std::string list;
    for (int t : found.first) list += (list.empty() ? "" : ", ") + std::to_string(t);
    // The list may hold fewer triangles than the count. If it held 3 and 7 with a count of 5, the
    // message would read "3, 7, ...".
    if (found.count > static_cast<long>(found.first.size())) list += ", ...";
    // Unfilled only where every triangle of a piece of the surface is left
    // out; else the boundary passes by part of a shell.
    const bool shells = qv::only_whole_shells(corners.data(), in_nv, in_nt, found.every);
    std::string why = "a shell of the surface was left unfilled";
    if (!shells && hexahedra == 0)
      why = "they are no face of an element and the mesh's boundary does not cover them";
    else if (!shells)
      why = "no vertex of the boundary lies within " + figure(reach) +
            " of their centres (twice the longest side of the surface and of the boundary)";
    std::fprintf(stderr, "%s: %ld of %d input triangles %s (triangle%s %s): %s; the mesh is not written\n", name,
                 found.count, in_nt,
                 hexahedra == 0 ? "bound no element of the volume mesh" : "lie away from the volume mesh's boundary",
                 found.count == 1 ? "" : "s", list.c_str(), why.c_str());
    return false;
  }
  // The figures in sides are filled in only when the exact match left triangles unmet. They are
  // judged after the uncovered triangles, so that a missing piece is reported as such and not as a
  // difference in area.
  if (sides.off_surface > 0) {
    std::fprintf(stderr,
                 "%s: %ld faces of the volume mesh's boundary made in place of input triangles lie off the input "
                 "surface (up to %s away, beyond %s of its bounding-box diagonal); the mesh is not written\n",
                 name, sides.off_surface, figure(sides.off_by).c_str(), figure(qv::kSideDistance).c_str());
    return false;
  }
  // Too much area is refused as well as too little, which catches faces that overlap or fold. The
  // limit is relative: with 200 replaced and 198 made, the difference of 2 fails if kSideArea is
  // below 0.01. The strict comparison lets two zero areas pass.
  if (std::fabs(sides.made_area - sides.replaced_area) > qv::kSideArea * sides.replaced_area) {
    std::fprintf(stderr,
                 "%s: the faces of the volume mesh's boundary made in place of input triangles cover an area of %s, "
                 "not their %s (beyond %s of it); the mesh is not written\n",
                 name, figure(sides.made_area).c_str(), figure(sides.replaced_area).c_str(),
                 figure(qv::kSideArea).c_str());
    return false;
  }
  return true;
}

bool triangles_cover_surface(const char *program, quorvane_mesh_t *surface, quorvane_mesh_t *triangles) {
  const char *name = cli_program_name(program, program);
  int in_nv = 0, out_nv = 0, in_nt = 0, out_nt = 0;
  std::vector<double> in_xyz, out_xyz;
  std::vector<int> in_corners, out_corners;
  qv::uncovered_triangles found;
  double reach = 0;
  long open = 0;
  bool read = true;
  try {
    // Negative triangle counts are treated as unreadable, because the counts size the arrays
    // below.
    read = read_places(surface, in_xyz, in_nv) && read_places(triangles, out_xyz, out_nv) &&
           quorvane_mesh_get_triangle_count(surface, &in_nt) == 0 &&
           quorvane_mesh_get_triangle_count(triangles, &out_nt) == 0 && in_nt >= 0 && out_nt >= 0;
    // Reports through the outer flag read, which also stops its loop at the first failure. The
    // second call is made only if the first left the flag true.
    const auto corners_of = [&](quorvane_mesh_t *mesh, int n, std::vector<int> &corners) {
      corners.assign(3 * static_cast<std::size_t>(n), 0);
      for (int t = 1; t <= n && read; ++t)
        read = quorvane_mesh_get_triangle_vertices(mesh, t, &corners[3 * static_cast<std::size_t>(t - 1)]) == 0;
    };
    if (read) corners_of(surface, in_nt, in_corners);
    if (read) corners_of(triangles, out_nt, out_corners);
    if (read) {
      // Sides of one triangle: the written surface is not closed.
      std::vector<std::array<int, 2>> sides;
      sides.reserve(3 * static_cast<std::size_t>(out_nt));
      double side = 0;
      std::vector<int> used;
      for (int t = 0; t < out_nt; ++t)
        for (int j = 0; j < 3; ++j) {
          const int a = out_corners[3 * static_cast<std::size_t>(t) + static_cast<std::size_t>(j)];
          const int b = out_corners[3 * static_cast<std::size_t>(t) + static_cast<std::size_t>((j + 1) % 3)];
          // Ordering the two ends makes a side equal from both of its triangles, which normally
          // run along it in opposite directions.
          sides.push_back({std::min(a, b), std::max(a, b)});
          // Taking the first end alone is enough: over the three rounds each corner of the
          // triangle is the first end once.
          used.push_back(a);
          // A side with a number outside the mesh still counts in the closedness test; only its
          // length is left out.
          if (a < 1 || a > out_nv || b < 1 || b > out_nv) continue;
          const double *p = &out_xyz[3 * static_cast<std::size_t>(a - 1)], *q = &out_xyz[3 * static_cast<std::size_t>(b - 1)];
          side = std::max(side, std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]));
        }
      std::sort(sides.begin(), sides.end());
      for (std::size_t i = 0; i < sides.size();) {
        std::size_t j = i + 1;
        while (j < sides.size() && sides[j] == sides[i]) ++j;
        // A closed tetrahedron gives 12 entries, each of 6 sides twice, and open stays 0. Without
        // one triangle there are 9 entries, 3 sides twice and 3 once, and open becomes 3. Sides
        // shared by more than two triangles are not counted.
        open += j - i == 1;
        i = j;
      }
      // Each vertex was recorded once per triangle round it; the sort brings the repeats together,
      // as unique removes only neighbouring ones.
      std::sort(used.begin(), used.end());
      used.erase(std::unique(used.begin(), used.end()), used.end());
      found = qv::find_triangles_unreached(in_xyz.data(), in_nv, in_corners.data(), in_nt, out_xyz.data(), out_nv,
                                           used, side, &reach);
    }
  } catch (const std::bad_alloc &) {
    found.complete = false;
  }
  if (const int ended = check_ended(name, read, found.complete, "the surface written", "the input"); ended >= 0)
    return ended != 0;
  // Must stand before the closedness test, which an empty surface would pass: with no sides, none
  // is open.
  if (out_nt == 0) {
    std::fprintf(stderr, "%s: the surface written has no triangles; it is not written\n", name);
    return false;
  }
  if (open > 0) {
    std::fprintf(stderr, "%s: the surface written is not closed: %ld sides belong to one triangle only; it is not written\n",
                 name, open);
    return false;
  }
  // By now the search has set reach, the distance the message quotes.
  if (found.count > 0) {
    std::string list;
    for (int t : found.first) list += (list.empty() ? "" : ", ") + std::to_string(t);
    if (found.count > static_cast<long>(found.first.size())) list += ", ...";
    std::fprintf(stderr,
                 "%s: %ld of %d input triangles lie away from the surface written (triangle%s %s): no vertex of it "
                 "lies within %s of their centres (twice the longest side of the input and of the surface written); "
                 "it is not written\n",
                 name, found.count, in_nt, found.count == 1 ? "" : "s", list.c_str(), figure(reach).c_str());
    return false;
  }
  return true;
}
