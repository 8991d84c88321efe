// Completing a full quadrangle mesh: triangle pairs merged, poor corners
// mended by moves inside the faces.

#include "plexura/kernel/mesh/pxr_full_quad.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "common/numerics/vec.h"
#include "plexura/kernel/mesh/pxr_result_check.h"
#include "quorvane/cad.h"

namespace {

bool live(const pxr_element &e) { return !(e.flags & kPxrElementDeleted); }

// A pair whose quadrangle folds less than this is merged on trial.
constexpr double kFlat = 0.999;

const double *xyz(pxr_mesh *mesh, int vertex) { return pxr_mesh_vertex(mesh, vertex).xyz; }

// The face location of an element of one location (a triangle) or of two
// halves on one face (a quadrangle); null otherwise.
const pxr_element_location *face_location(pxr_mesh *mesh, const pxr_element &e) {
  // A quadrangle needs both halves on one face record. Other code here relies on a non-null result
  // before it reads the corner locations.
  const int wanted = e.corner_count == 4 ? 2 : 1;
  if (e.location_count != wanted) return nullptr;
  const pxr_element_location &L = mesh->element_locations[e.locations[0]];
  if (L.kind != kPxrElementOnFace || !L.face_record) return nullptr;
  if (wanted == 2) {
    const pxr_element_location &H = mesh->element_locations[e.locations[1]];
    if (H.kind != kPxrElementOnFace || H.face_record != L.face_record) return nullptr;
  }
  return &L;
}

// The vertex location of corner c as the element sees it (its halves for a
// quadrangle: (0,1,2) and (0,2,3)).
int corner_location(pxr_mesh *mesh, const pxr_element &e, int c) {
  // Expects an element that face_location accepts. Corner 3 exists only in the second half
  // (0,2,3), where it is the third entry.
  if (c < 3) return mesh->element_locations[e.locations[0]].corner_locations[c];
  return mesh->element_locations[e.locations[1]].corner_locations[2];
}

double worst_corner(pxr_mesh *mesh, const int q[4]) {
  const double *p[4] = {xyz(mesh, q[0]), xyz(mesh, q[1]), xyz(mesh, q[2]), xyz(mesh, q[3])};
  return pxr_quadrangle_worst_corner(p);
}

// The cross product of the diagonals is defined for a warped quadrangle too, and its length is
// twice the area of a flat one: the unit square has diagonals (1,1) and (-1,1), which give 2. Sums
// of these normals are therefore weighted by area.
qv::vec3 diagonal_normal(pxr_mesh *mesh, const pxr_element &e) {
  const qv::vec3 a = qv::vec3::of(xyz(mesh, e.nodes[0])), b = qv::vec3::of(xyz(mesh, e.nodes[1]));
  const qv::vec3 c = qv::vec3::of(xyz(mesh, e.nodes[2])), d = qv::vec3::of(xyz(mesh, e.nodes[3]));
  return qv::cross(c - a, d - b);
}

}  // namespace

// Sorts the sides of all face triangles so that shared ones become adjacent, scores the quadrangle
// each pair would make, then merges greedily from the best score down. The merged quadrangle takes
// the first triangle's slot, and the second is flagged deleted with its data intact, which the
// undo depends on.
int pxr_mpp_merge_triangle_pairs(pxr_mesh *mesh, pxr_full_quad_report *report) {
  if (!mesh || mesh->element_order == 2) return 0;
  // The smaller vertex number comes first, so both triangles on a side give the same key whichever
  // way they run.
  struct side {
    int lo, hi, element;
    bool operator<(const side &o) const { return lo != o.lo ? lo < o.lo : hi < o.hi; }
  };
  // A possible merge: a is the slot to be reused, b the one to be deleted.
  struct pair {
    double worst;
    int a, b, quad[4];
  };
  std::vector<side> sides;
  std::vector<pair> pairs;
  try {
    for (int e = 1; e <= mesh->element_count; ++e) {
      const pxr_element &E = pxr_mesh_element(mesh, e);
      if (!live(E) || E.corner_count != 3 || !face_location(mesh, E)) continue;
      for (int c = 0; c < 3; ++c) {
        const int u = E.nodes[c], v = E.nodes[(c + 1) % 3];
        sides.push_back({std::min(u, v), std::max(u, v), e});
      }
    }
    std::sort(sides.begin(), sides.end());
    for (std::size_t i = 0; i + 1 < sides.size(); ++i) {
      if (sides[i].lo != sides[i + 1].lo || sides[i].hi != sides[i + 1].hi) continue;
      if (i + 2 < sides.size() && sides[i + 2].lo == sides[i].lo && sides[i + 2].hi == sides[i].hi) continue;
      const pxr_element &A = pxr_mesh_element(mesh, sides[i].element),
                        &B = pxr_mesh_element(mesh, sides[i + 1].element);
      // Both triangles must carry the same tag and lie on the same face record; otherwise the
      // quadrangle would straddle two faces.
      if (sides[i].element == sides[i + 1].element || A.tag != B.tag ||
          face_location(mesh, A)->face_record != face_location(mesh, B)->face_record)
        continue;
      // A = (p, q, x) where it runs p to q; B must run q to p, (q, p, y).
      int k = 0;
      // Ends within three steps, because the side was taken from A.
      while (!(std::min(A.nodes[k], A.nodes[(k + 1) % 3]) == sides[i].lo &&
               std::max(A.nodes[k], A.nodes[(k + 1) % 3]) == sides[i].hi))
        ++k;
      const int p = A.nodes[k], q = A.nodes[(k + 1) % 3], x = A.nodes[(k + 2) % 3];
      int m = 0;
      while (B.nodes[m] != q) ++m;
      if (B.nodes[(m + 1) % 3] != p) continue;  // run the same way: no quadrangle
      const int y = B.nodes[(m + 2) % 3];
      // Two triangles back to back on the same three vertices would give a quadrangle with a
      // repeated corner.
      if (y == x) continue;
      // Starting at q makes the shared side the diagonal between corners 0 and 2, so the halves
      // match the old triangles. With A = (1,2,3) and B = (2,1,4), p is 1, q is 2, x is 3 and y is
      // 4: the quadrangle (2,3,1,4) has the halves (2,3,1) and (2,1,4).
      pair P{0, sides[i].element, sides[i + 1].element, {q, x, p, y}};
      P.worst = worst_corner(mesh, P.quad);
      // Folded pairs are let in as well: a score of 0.4 will merge outright, one of -0.4 on trial,
      // and one of -0.999 or less not at all.
      if (P.worst > -kFlat) pairs.push_back(P);
    }
  } catch (const std::bad_alloc &) {
    return QUORVANE_STATUS_NOMEM;
  }
  std::sort(pairs.begin(), pairs.end(), [](const pair &l, const pair &r) { return l.worst > r.worst; });
  for (const pair &P : pairs) {
    pxr_element &A = pxr_mesh_element(mesh, P.a), &B = pxr_mesh_element(mesh, P.b);
    // A triangle can appear in up to three pairs. Once used it is either deleted or has four
    // corners, so its later pairs drop out here.
    if (!live(A) || !live(B) || A.corner_count != 3 || B.corner_count != 3) continue;
    // The halves (q, x, p) and (q, p, y) are the two triangles themselves.
    int located[4];
    // Corners q, x and p take the locations A gives them; y is the one corner taken from B.
    const int from[4] = {P.a, P.a, P.a, P.b};
    for (int c = 0; c < 4; ++c) {
      const pxr_element &S = pxr_mesh_element(mesh, from[c]);
      located[c] = -1;
      for (int k = 0; k < 3; ++k)
        if (S.nodes[k] == P.quad[c]) located[c] = mesh->element_locations[S.locations[0]].corner_locations[k];
    }
    pxr_face_record *record = mesh->element_locations[A.locations[0]].face_record;
    const int first[3] = {located[0], located[1], located[2]},
              second[3] = {located[0], located[2], located[3]};
    const int own = A.own_location_count;
    // Room for the new entry is made before the map is touched, so running out of memory here
    // leaves both triangles as they were.
    if (mesh->vertex_elements && qv::key_multimap_make_room(mesh->vertex_elements, 0, 1) != 0)
      return QUORVANE_STATUS_NOMEM;
    if (mesh->vertex_elements) {
      // The second triangle leaves its three corners. The first is already listed at q, x and p,
      // so it is added at y alone.
      for (int k = 0; k < 3; ++k) pxr_multimap_remove(mesh->vertex_elements, B.nodes[k], P.b);
      pxr_multimap_add(mesh->vertex_elements, P.quad[3], P.a);
    }
    // Emptied so that the two halves added below become locations 0 and 1, the order
    // corner_location reads them in.
    A.location_count = 0;
    if (pxr_mesh_element_set_vertices(mesh, P.a, 4, P.quad) != 0 ||
        pxr_mesh_element_add_location_on_face(mesh, P.a, record->face, first) != 0 ||
        pxr_mesh_element_add_location_on_face(mesh, P.a, record->face, second) != 0)
      return QUORVANE_STATUS_NOMEM;
    pxr_element &merged = pxr_mesh_element(mesh, P.a);
    merged.own_location_count = std::max(own, 2);
    // Flagged only: the nodes and locations of B stay in place, so clearing the flag is enough to
    // bring the triangle back.
    pxr_mesh_element(mesh, P.b).flags |= kPxrElementDeleted;
    const qv::vec3 n = qv::normalized(diagonal_normal(mesh, merged));
    for (int k = 0; k < 3; ++k) merged.normal[k] = n[k];
    pxr_mesh_set_setting(mesh, kPxrQuadrangleTwoLocations, true);
    if (P.worst > 0) {
      ++report->merged;
    } else {
      // Kept only if the moves mend it.
      try {
        report->tentative.push_back({P.a, P.b});
      } catch (const std::bad_alloc &) {
        return QUORVANE_STATUS_NOMEM;
      }
    }
  }
  return 0;
}

// Meant to run after the vertices have been moved: each trial pair is scored again at the present
// positions, and is either counted as merged or taken apart.
void pxr_mpp_settle_tentative_pairs(pxr_mesh *mesh, pxr_full_quad_report *report) {
  for (const auto &[a, b] : report->tentative) {
    pxr_element &Q = pxr_mesh_element(mesh, a);
    const int q[4] = {Q.nodes[0], Q.nodes[1], Q.nodes[2], Q.nodes[3]};
    if (worst_corner(mesh, q) > 0) {
      ++report->merged;
      continue;
    }
    // Back to the two triangles: the first half is the first one, the
    // second kept its own record.
    Q.corner_count = 3;
    // Corners 0 to 2 are (q, x, p) and location 0 is the first half, so cutting the counts down to
    // 3 and 1 restores the first triangle without rebuilding it.
    Q.location_count = 1;
    Q.own_location_count = 1;
    pxr_element &B = pxr_mesh_element(mesh, b);
    B.flags &= static_cast<std::uint8_t>(~kPxrElementDeleted);
    // The reverse of the map changes made by the merge: the first element leaves corner y and the
    // second returns to its three corners.
    if (mesh->vertex_elements) {
      pxr_multimap_remove(mesh->vertex_elements, q[3], a);
      for (int k = 0; k < 3; ++k) pxr_multimap_add(mesh->vertex_elements, B.nodes[k], b);
    }
  }
  report->tentative.clear();
}

// Moves vertices inside a face to raise the worst corner of the quadrangles around them.
// Connectivity does not change, so the vertex-to-element rows are built once for all sweeps. Each
// vertex is scored, tried at new (u,v) places and, unless the score rises, put back.
int pxr_mpp_smooth_quadrangles(pxr_mesh *mesh, pxr_full_quad_report *report) {
  if (!mesh || mesh->element_order == 2) return 0;
  const int nv = mesh->vertex_count;
  // Each vertex's elements, in compressed rows.
  std::vector<int> start, ball;
  std::vector<char> movable;
  try {
    start.assign(nv + 2, 0);
    movable.assign(nv + 1, 1);
    for (int e = 1; e <= mesh->element_count; ++e) {
      const pxr_element &E = pxr_mesh_element(mesh, e);
      if (!live(E)) continue;
      const bool quad = E.corner_count == 4 && face_location(mesh, E) && E.periodic_id == 0;
      for (int c = 0; c < E.corner_count; ++c) {
        // Counts go one slot ahead, so that the running sum turns them into row starts. If vertex
        // 1 has 2 elements and vertex 2 has 3, start becomes 0, 2, 5 for vertices 1, 2 and 3, and
        // the row of vertex 2 is entries 2 to 4.
        ++start[E.nodes[c] + 1];
        // One element that is not a plain quadrangle on a face pins all its corners. The ball
        // functions below can then read four nodes from every element of a movable vertex.
        if (!quad) movable[E.nodes[c]] = 0;
      }
    }
    for (int v = 1; v <= nv; ++v) start[v + 1] += start[v];
    ball.assign(start[nv + 1], 0);
    // A second copy of the row starts is advanced while filling, since start itself is still
    // needed to delimit the rows.
    std::vector<int> fill(start.begin(), start.end() - 1);
    for (int e = 1; e <= mesh->element_count; ++e) {
      const pxr_element &E = pxr_mesh_element(mesh, e);
      if (!live(E)) continue;
      for (int c = 0; c < E.corner_count; ++c) ball[fill[E.nodes[c]]++] = e;
    }
  } catch (const std::bad_alloc &) {
    return QUORVANE_STATUS_NOMEM;
  }
  // The worst corner over a vertex's quadrangles; a quadrangle turned
  // against the ball's reference normal (the sum of its unfolded
  // quadrangles' normals, taken before the move) counts as -1, and so does
  // the ball when a move lowers an unfolded quadrangle below both its
  // earlier worst corner and kFloor: a move mends some without spoiling
  // others.
  constexpr double kPoor = 0.2;    // below this the moves search around
  constexpr double kFloor = 0.05;  // no move takes an unfolded quadrangle below this
  qv::vec3 reference{0, 0, 0};
  std::vector<double> previous;
  // Call it with record true before trying places for a vertex: that call stores the reference
  // normal and each quadrangle's score, in row order, and the later calls compare against them.
  // What is stored belongs to one vertex at a time.
  const auto ball_worst = [&](int v, bool record) {
    double worst = 1;
    if (record) reference = qv::vec3{0, 0, 0}, previous.clear();
    for (int k = start[v]; k < start[v + 1]; ++k) {
      const pxr_element &E = pxr_mesh_element(mesh, ball[k]);
      const int q[4] = {E.nodes[0], E.nodes[1], E.nodes[2], E.nodes[3]};
      const double w = worst_corner(mesh, q);
      if (record) {
        previous.push_back(w);
        if (w > 0) reference += diagonal_normal(mesh, E);
      } else if (const double was = previous[k - start[v]]; was > 0 && w < std::min(was, kFloor)) {
        // A quadrangle at 0.3 may fall to 0.1 but not to 0.04. One that starts at 0.03, already
        // under the floor, may not get any worse.
        return -1.0;
      }
      worst = std::min(worst, w);
    }
    // When no quadrangle of the ball was unfolded, the reference is the zero vector and each
    // product is 0. The result is then -1 at every place, so no move can improve it and the vertex
    // stays.
    for (int k = start[v]; k < start[v + 1]; ++k)
      if (qv::dot(diagonal_normal(mesh, pxr_mesh_element(mesh, ball[k])), reference) <= 0) return -1.0;
    return worst;
  };
  std::vector<int> neighbours;
  constexpr int kSweeps = 8;
  constexpr double kGood = 0.5;  // corners above this are left alone
  try {
    // Moves take effect at once, so later vertices in a sweep see the new positions of earlier
    // ones. The sweeps end early when one of them moves nothing.
    for (int sweep = 0; sweep < kSweeps; ++sweep) {
      int moved = 0;
      for (int v = 1; v <= nv; ++v) {
        pxr_vertex &V = pxr_mesh_vertex(mesh, v);
        // Vertices with several locations, a periodic partner or one of these flags stay where
        // they are; what remains is free to slide within one face.
        if (!movable[v] || start[v] == start[v + 1] || V.location_count != 1 || V.periodic_id != 0 ||
            (V.flags & (kPxrVertexLevel | kPxrVertexDeleted | kPxrVertexNode)))
          continue;
        pxr_vertex_location &L = mesh->vertex_locations[V.locations[0]];
        if (L.kind != kPxrOnFace || !L.cad_entity) continue;
        auto *face = static_cast<quorvane_cad_face_t *>(L.cad_entity);
        // The (u,v) middle of the vertex's neighbours along the quadrangles'
        // sides, as each quadrangle places them (seams need no care).
        double mid[2] = {0, 0};
        int count = 0;
        bool usable = true;
        neighbours.clear();
        for (int k = start[v]; k < start[v + 1] && usable; ++k) {
          const pxr_element &E = pxr_mesh_element(mesh, ball[k]);
          int c = 0;
          while (c < 4 && E.nodes[c] != v) ++c;
          // The (u,v) values can be averaged only if every quadrangle lies on this face and places
          // the vertex at the same location; otherwise the parameters would not belong together.
          if (c == 4 || static_cast<void *>(face_location(mesh, E)->face_record->face) != L.cad_entity ||
              corner_location(mesh, E, c) != V.locations[0]) {
            usable = false;
            break;
          }
          // The two corners joined to the vertex by a side; the opposite corner, two places on, is
          // left out.
          for (int side : {(c + 1) % 4, (c + 3) % 4}) {
            const double *uv = mesh->vertex_locations[corner_location(mesh, E, side)].parameters;
            // Around a closed ball each neighbour is added twice, so the mean is not skewed: four
            // quadrangles give a count of 8 for four neighbours.
            mid[0] += uv[0], mid[1] += uv[1], ++count;
            neighbours.push_back(E.nodes[side]);
          }
        }
        // Closed around: each neighbour met by two quadrangles, none on a free side.
        std::sort(neighbours.begin(), neighbours.end());
        // In the sorted list each number must appear exactly twice: 4,4,7,7,9,9 passes, while
        // 4,4,7,9,9 fails at the single 7, a side with one quadrangle.
        for (std::size_t k = 0; k < neighbours.size() && usable; k += 2)
          usable = k + 1 < neighbours.size() && neighbours[k] == neighbours[k + 1] &&
                   (k + 2 == neighbours.size() || neighbours[k + 2] != neighbours[k]);
        if (!usable || count == 0) continue;
        mid[0] /= count, mid[1] /= count;
        const double before = ball_worst(v, true);
        if (before >= kGood) continue;
        const double uv0[2] = {L.parameters[0], L.parameters[1]};
        double xyz0[3];
        // The trials below write straight into the vertex, because the scoring reads positions
        // from the mesh. This copy is what undoes them.
        std::copy(V.xyz, V.xyz + 3, xyz0);
        // The vertex placed at uv on the geometry the vertices were placed
        // on (the face's original geometry when it has one): the ball's
        // worst, or -2 where the surface has no point.
        quorvane_cad_face_t *original = face;
        double ouv[2] = {0, 0};
        // Moves the vertex for real and leaves the geometry and parameters of the latest trial in
        // original and ouv. Whoever wants to keep a place must therefore make it the last one
        // tried.
        const auto place = [&](const double uv[2]) {
          original = face;
          ouv[0] = uv[0], ouv[1] = uv[1];
          double p[3], unused = 0;
          if (L.original_entity &&
              (quorvane_cad_face_get_original_geometry(face, uv, &original, ouv, &unused) != 0 || !original))
            return -2.0;
          if (quorvane_cad_face_surface(original, ouv, p, nullptr, nullptr, nullptr, nullptr, nullptr) != 0)
            return -2.0;
          std::copy(p, p + 3, V.xyz);
          return ball_worst(v, false);
        };
        double best = before, best_uv[2] = {uv0[0], uv0[1]};
        // The full step to the middle is tried first, then half and a quarter; the first that
        // improves on the present score is taken, even if a shorter one might do better.
        for (double w : {1.0, 0.5, 0.25}) {
          const double uv[2] = {uv0[0] + w * (mid[0] - uv0[0]), uv0[1] + w * (mid[1] - uv0[1])};
          const double score = place(uv);
          if (score > best + 1e-9) {
            best = score, best_uv[0] = uv[0], best_uv[1] = uv[1];
            break;
          }
        }
        // Still poor: a pattern search in (u,v) from the best place, its
        // step from the distance to the neighbours' middle.
        if (best < kPoor) {
          // The first step is half the distance to the middle, or a quarter of the longest side in
          // (u,v) if that is more. With distances of 0.1 and 0.4 it is 0.1, and the levels then
          // use 0.1, 0.05, 0.025 and 0.0125. The lower bound from the sides keeps the search going
          // when the vertex already sits at the middle.
          double h = 0.5 * std::hypot(mid[0] - uv0[0], mid[1] - uv0[1]);
          for (int k = start[v]; k < start[v + 1]; ++k) {
            const pxr_element &E = pxr_mesh_element(mesh, ball[k]);
            int c = 0;
            while (E.nodes[c] != v) ++c;
            const double *uv = mesh->vertex_locations[corner_location(mesh, E, (c + 1) % 4)].parameters;
            h = std::max(h, 0.25 * std::hypot(uv[0] - uv0[0], uv[1] - uv0[1]));
          }
          for (int level = 0; level < 4 && h > 0; ++level, h *= 0.5)
            for (int step = 0; step < 3; ++step) {
              double found = best, at[2] = {0, 0};
              for (int d = 0; d < 8; ++d) {
                // Eight evenly spaced directions around the best place so far.
                const double a = d * 0.7853981633974483;
                const double uv[2] = {best_uv[0] + h * std::cos(a), best_uv[1] + h * std::sin(a)};
                const double score = place(uv);
                if (score > found + 1e-9) found = score, at[0] = uv[0], at[1] = uv[1];
              }
              // No direction helps at this step length, so the search goes on with half of it.
              if (found <= best + 1e-9) break;
              best = found, best_uv[0] = at[0], best_uv[1] = at[1];
            }
        }
        bool kept = false;
        // The last trial need not have been the best one, so the best is placed again. This puts
        // the vertex there and also refreshes original and ouv, which are stored with the location
        // just below.
        if (best > before + 1e-9 && place(best_uv) > before + 1e-9) {
          L.parameters[0] = best_uv[0], L.parameters[1] = best_uv[1];
          if (L.original_entity) {
            L.original_entity = original;
            L.original_parameters[0] = ouv[0], L.original_parameters[1] = ouv[1];
          }
          kept = true;
        } else {
          // Nothing gained: the trial position is taken back. The location's parameters were not
          // touched, so they still agree with it.
          std::copy(xyz0, xyz0 + 3, V.xyz);
        }
        moved += kept;
      }
      report->moved += moved;
      if (moved == 0) break;
    }
  } catch (const std::bad_alloc &) {
    return QUORVANE_STATUS_NOMEM;
  }
  return 0;
}

namespace {

// A corner of an element on a face: its vertex and the vertex location the
// element places it at.
struct face_corner {
  // The vertex number alone is not enough: one vertex can have several locations on a face, with
  // different (u,v), and two elements fit together only if they use the same one.
  int vertex, location;
};

// A copy of an element's corners, so it stays valid while the element itself is rewritten. Only
// the first count entries are meaningful.
struct face_element {
  int count;
  face_corner c[4];
};

face_element corners_of(pxr_mesh *mesh, int e) {
  const pxr_element &E = pxr_mesh_element(mesh, e);
  face_element out{E.corner_count, {}};
  for (int k = 0; k < E.corner_count; ++k) out.c[k] = {E.nodes[k], corner_location(mesh, E, k)};
  return out;
}

// Where element f runs from b to a (the side a to b of another element met
// from the other side, at the same places); -1 if it does not.
int reverse_side(const face_element &f, const face_corner &a, const face_corner &b) {
  // With f = (5,8,9), the side from 8 to 5 of the other element gives 0, as f runs from 5 to 8
  // there. Matching vertices at other locations give -1, which keeps elements on the two sides of
  // a seam apart.
  for (int k = 0; k < f.count; ++k)
    if (f.c[k].vertex == b.vertex && f.c[(k + 1) % f.count].vertex == a.vertex)
      return f.c[k].location == b.location && f.c[(k + 1) % f.count].location == a.location ? k : -1;
  return -1;
}

double worst_of(pxr_mesh *mesh, const face_element &q) {
  const int ids[4] = {q.c[0].vertex, q.c[1].vertex, q.c[2].vertex, q.c[3].vertex};
  return worst_corner(mesh, ids);
}

// Element e rewritten as the triangle or quadrangle f of the face.
int rewrite(pxr_mesh *mesh, int e, const face_element &f, quorvane_cad_face_t *face) {
  // Replaces corners, face locations and normal, but leaves the tag, the flags and the
  // vertex-to-element map alone. Callers must take the element out of the map while its old nodes
  // can still be read, and add it again afterwards.
  pxr_element &E = pxr_mesh_element(mesh, e);
  const int ids[4] = {f.c[0].vertex, f.c[1].vertex, f.c[2].vertex, f.count == 4 ? f.c[3].vertex : 0};
  // Old locations are dropped from the count first, so that the new halves land at 0 and 1.
  E.location_count = 0;
  pxr_mesh_element_set_vertices(mesh, e, f.count, ids);
  const int first[3] = {f.c[0].location, f.c[1].location, f.c[2].location};
  if (pxr_mesh_element_add_location_on_face(mesh, e, face, first) != 0) return QUORVANE_STATUS_NOMEM;
  if (f.count == 4) {
    const int second[3] = {f.c[0].location, f.c[2].location, f.c[3].location};
    if (pxr_mesh_element_add_location_on_face(mesh, e, face, second) != 0) return QUORVANE_STATUS_NOMEM;
    pxr_mesh_set_setting(mesh, kPxrQuadrangleTwoLocations, true);
  }
  pxr_element &R = pxr_mesh_element(mesh, e);
  R.own_location_count = f.count == 4 ? 2 : 1;
  const qv::vec3 a = qv::vec3::of(xyz(mesh, ids[0])), b = qv::vec3::of(xyz(mesh, ids[1])),
                 c = qv::vec3::of(xyz(mesh, ids[2]));
  // A triangle takes the normal of its first two sides, a quadrangle that of its diagonals. Both
  // follow the corner order, so the order of f decides which way the element faces.
  const qv::vec3 n = qv::normalized(f.count == 4 ? diagonal_normal(mesh, R) : qv::cross(b - a, c - a));
  for (int k = 0; k < 3; ++k) R.normal[k] = n[k];
  return 0;
}

}  // namespace

// Joins two triangles that are not neighbours by moving one through the quadrangles between them.
// Each step turns a triangle and a quadrangle into a new quadrangle and a triangle further on,
// until the last two triangles merge. No vertices are added and existing element slots are reused,
// so both counts can be fixed at the start.
int pxr_mpp_pair_lone_triangles(pxr_mesh *mesh, pxr_full_quad_report *report, double least_corner, int reach) {
  if (!mesh || mesh->element_order == 2) return 0;
  const int nv = mesh->vertex_count, ne = mesh->element_count;
  const auto eligible = [mesh](int e) {
    const pxr_element &E = pxr_mesh_element(mesh, e);
    return live(E) && (E.corner_count == 3 || E.corner_count == 4) && E.periodic_id == 0 &&
           face_location(mesh, E) != nullptr;
  };
  try {
    // A private vertex-to-element table of the eligible elements. It is needed even when the mesh
    // keeps a map of its own, and must be brought up to date after every commit.
    std::vector<std::vector<int>> around(nv + 1);
    for (int e = 1; e <= ne; ++e)
      if (eligible(e))
        for (int k = 0; k < pxr_mesh_element(mesh, e).corner_count; ++k)
          around[pxr_mesh_element(mesh, e).nodes[k]].push_back(e);
    // The element across side k of e on the same face, met from the other
    // side at the same places; 0 if none or not one.
    const auto across = [&](int e, const face_element &f, int k) {
      // Elements listed at both ends of the side are candidates. A second one besides e makes the
      // side ambiguous, and the result is then 0.
      const face_corner &a = f.c[k], &b = f.c[(k + 1) % f.count];
      const pxr_element &E = pxr_mesh_element(mesh, e);
      int found = 0;
      for (int o : around[a.vertex]) {
        if (o == e || std::find(around[b.vertex].begin(), around[b.vertex].end(), o) == around[b.vertex].end())
          continue;
        if (found) return 0;
        found = o;
      }
      if (!found) return 0;
      const pxr_element &O = pxr_mesh_element(mesh, found);
      if (O.tag != E.tag || face_location(mesh, O)->face_record != face_location(mesh, E)->face_record ||
          reverse_side(corners_of(mesh, found), a, b) < 0)
        return 0;
      return found;
    };
    // Marks hold the number of the search that set them, so raising stamp empties seen without
    // clearing it. The parent and depth entries count only where seen equals the current stamp.
    std::vector<int> parent(ne + 1, 0), seen(ne + 1, 0), depth(ne + 1, 0), queue, path;
    int stamp = 0;
    // The triangle t moved along path (t, quadrangles..., the other
    // triangle): the elements each step leaves, the worst corner of the
    // quadrangles made, -2 when a step finds no split.
    std::vector<face_element> made;
    // Works on copies and leaves the mesh unchanged, so several paths can be compared. The
    // quadrangles end up in made, one for each step, and are overwritten by the next call.
    const auto walk = [&](const std::vector<int> &p) {
      made.clear();
      face_element tri = corners_of(mesh, p[0]);
      double worst = 1;
      for (std::size_t i = 1; i < p.size(); ++i) {
        const face_element next = corners_of(mesh, p[i]);
        int k = 0, m = -1;
        for (; k < 3 && m < 0; ++k) m = reverse_side(next, tri.c[k], tri.c[(k + 1) % 3]);
        if (m < 0) return -2.0;
        // The loop advanced k once more after finding the match.
        --k;
        // The shared side runs from b to c in the triangle and from c to b in the next element; a
        // is the corner opposite.
        const face_corner a = tri.c[(k + 2) % 3], b = tri.c[k], c = tri.c[(k + 1) % 3];
        if (i + 1 == p.size()) {
          // The last: the two triangles make (a, b, y, c).
          const face_corner y = next.c[(m + 2) % 3];
          if (y.vertex == a.vertex) return -2.0;
          face_element q{4, {a, b, y, c}};
          worst = std::min(worst, worst_of(mesh, q));
          made.push_back(q);
          return worst;
        }
        // The pentagon of the triangle and the quadrangle, split into a
        // quadrangle and the triangle on the side towards the next element.
        const face_corner P[5] = {a, b, next.c[(m + 2) % 4], next.c[(m + 3) % 4], c};
        for (int x = 0; x < 5; ++x)
          for (int z = x + 1; z < 5; ++z)
            if (P[x].vertex == P[z].vertex) return -2.0;
        const face_element after = corners_of(mesh, p[i + 1]);
        int j = -1;
        for (int s = 0; s < 5 && j < 0; ++s)
          if (reverse_side(after, P[s], P[(s + 1) % 5]) >= 0) j = s;
        // The carried triangle must have a side in common with the next element, so side j of the
        // pentagon has to border on it.
        if (j < 0) return -2.0;
        double best = -3;
        face_element best_quad{}, best_tri{};
        // Cutting off corner j or corner j+1 are the two ways to get a triangle that contains side
        // j. For j = 2 the first gives the triangle (P1,P2,P3) and the quadrangle (P3,P4,P0,P1),
        // the second (P2,P3,P4) and (P4,P0,P1,P2). The better quadrangle decides.
        for (int ear : {j, (j + 1) % 5}) {
          face_element q{4, {P[(ear + 1) % 5], P[(ear + 2) % 5], P[(ear + 3) % 5], P[(ear + 4) % 5]}};
          const double w = worst_of(mesh, q);
          if (w > best) best = w, best_quad = q, best_tri = {3, {P[(ear + 4) % 5], P[ear], P[(ear + 1) % 5], {}}};
        }
        worst = std::min(worst, best);
        made.push_back(best_quad);
        tri = best_tri;
      }
      return -2.0;
    };
    std::vector<int> best_path;
    for (int t = 1; t <= ne; ++t) {
      if (!eligible(t) || pxr_mesh_element(mesh, t).corner_count != 3) continue;
      // Breadth first through the face's quadrangles to the nearest
      // triangles; the best of the first few paths is taken.
      ++stamp;
      queue.assign(1, t);
      seen[t] = stamp, depth[t] = 0, parent[t] = 0;
      // The same value walk returns for a path that cannot be split, so such a path is not taken
      // as the best.
      double best = -2;
      int tried = 0;
      for (std::size_t h = 0; h < queue.size() && tried < 6; ++h) {
        const int e = queue[h];
        // The queue is in order of depth, so everything behind this entry is at least as deep and
        // the search can stop. A path thus has at most reach + 1 elements; with a reach of 1 only
        // adjacent triangles are found.
        if (depth[e] >= reach) break;
        const face_element f = corners_of(mesh, e);
        for (int k = 0; k < f.count && tried < 6; ++k) {
          const int o = across(e, f, k);
          if (!o || seen[o] == stamp) continue;
          seen[o] = stamp, parent[o] = e, depth[o] = depth[e] + 1;
          // A triangle ends a path and is not queued, so the elements between the two ends are all
          // quadrangles.
          if (pxr_mesh_element(mesh, o).corner_count == 3) {
            path.clear();
            for (int x = o; x; x = parent[x]) path.push_back(x);
            std::reverse(path.begin(), path.end());
            ++tried;
            // Only a strictly better score replaces the path, so among equals the one found first,
            // which is no longer than the others, stays.
            if (const double w = walk(path); w > best) best = w, best_path = path;
          } else {
            queue.push_back(o);
          }
        }
      }
      if (best < least_corner || best_path.empty()) continue;
      // Run again because made holds the steps of the last path tried, not necessarily those of
      // the best.
      walk(best_path);
      // Commit: element p[i-1] takes the quadrangle of step i, the last two
      // become the merged quadrangle and a deleted slot.
      const std::size_t n = best_path.size();
      // Room for every location first: a failure changes nothing.
      if (pxr_mesh_reserve_locations(mesh, 0, 0, 2 * static_cast<int>(n)) != 0) return QUORVANE_STATUS_NOMEM;
      for (std::size_t i = 0; i + 1 < n; ++i) {
        pxr_element &E = pxr_mesh_element(mesh, best_path[i]);
        if (pxr_mesh_element_reserve_locations(&E, std::max(0, 2 - E.location_count)) != 0)
          return QUORVANE_STATUS_NOMEM;
      }
      // The n - 1 new quadrangles need at most 4n entries; asking for them now keeps the map from
      // running short halfway through the rewrite.
      if (mesh->vertex_elements && qv::key_multimap_make_room(mesh->vertex_elements, 0, 4 * static_cast<int>(n)) != 0)
        return QUORVANE_STATUS_NOMEM;
      // The old corners must be collected before any element is rewritten, since they are the keys
      // under which the path's elements are listed.
      std::vector<int> touched;
      for (int e : best_path)
        for (int k = 0; k < pxr_mesh_element(mesh, e).corner_count; ++k) {
          touched.push_back(pxr_mesh_element(mesh, e).nodes[k]);
          if (mesh->vertex_elements) pxr_multimap_remove(mesh->vertex_elements, touched.back(), e);
        }
      for (int v : touched)
        for (int e : best_path) around[v].erase(std::remove(around[v].begin(), around[v].end(), e), around[v].end());
      for (std::size_t i = 0; i + 1 < n; ++i)
        if (int status = rewrite(mesh, best_path[i], made[i], face_location(mesh, pxr_mesh_element(mesh, best_path[i]))->face_record->face))
          return status;
      // The path had n elements and leaves n - 1 quadrangles. For n = 4, two triangles and two
      // quadrangles become three quadrangles, one slot is dropped, and carried grows by 2.
      pxr_mesh_element(mesh, best_path[n - 1]).flags |= kPxrElementDeleted;
      for (std::size_t i = 0; i + 1 < n; ++i)
        for (int k = 0; k < 4; ++k) {
          around[made[i].c[k].vertex].push_back(best_path[i]);
          if (mesh->vertex_elements) pxr_multimap_add(mesh->vertex_elements, made[i].c[k].vertex, best_path[i]);
        }
      ++report->merged;
      report->carried += static_cast<int>(n) - 2;
    }
  } catch (const std::bad_alloc &) {
    return QUORVANE_STATUS_NOMEM;
  }
  return 0;
}

// Tries to rescue trial quadrangles that are still folded by setting a smaller quadrangle inside
// each and joining it to the four sides, which makes five. Every split is recorded in cuts, so
// that pxr_mpp_settle_cut_pairs can undo it once the new vertices have had a chance to move.
int pxr_mpp_split_folded_pairs(pxr_mesh *mesh, pxr_full_quad_report *report) {
  std::vector<std::array<int, 2>> back;
  try {
    for (const auto &[a, b] : report->tentative) {
      const face_element q = corners_of(mesh, a);
      if (worst_of(mesh, q) > 0) {
        ++report->merged;
        continue;
      }
      // Four points inside, halfway from each corner to the middle (u,v),
      // on the geometry the corners lie on.
      const pxr_element &Q = pxr_mesh_element(mesh, a);
      pxr_face_record *record = mesh->element_locations[Q.locations[0]].face_record;
      quorvane_cad_face_t *face = record->face;
      const int tag = Q.tag;  // Q moves when the tables grow
      const std::uint8_t level = Q.flags & kPxrElementLevel;
      bool original = false;
      double mid[2] = {0, 0};
      for (int k = 0; k < 4; ++k) {
        const pxr_vertex_location &L = mesh->vertex_locations[q.c[k].location];
        mid[0] += 0.25 * L.parameters[0], mid[1] += 0.25 * L.parameters[1];
        // One corner placed on original geometry is enough for the inner points to be placed there
        // as well.
        original = original || L.original_entity;
      }
      double uv[4][2], ouv[4][2], p[4][3];
      quorvane_cad_face_t *on[4];
      bool placed = false;
      double best = -2;
      // The points' distance to the middle, as a fraction of the corners':
      // the one whose five quadrangles' worst corner is best.
      for (double t : {0.5, 0.3, 0.7, 0.15}) {
        double tuv[4][2], touv[4][2], tp[4][3];
        quorvane_cad_face_t *ton[4];
        bool ok = true;
        for (int k = 0; k < 4 && ok; ++k) {
          const double *c = mesh->vertex_locations[q.c[k].location].parameters;
          // With t = 0.5, a middle of (0.5,0.5) and a corner at (0,0), the inner point is
          // (0.25,0.25).
          tuv[k][0] = mid[0] + t * (c[0] - mid[0]), tuv[k][1] = mid[1] + t * (c[1] - mid[1]);
          ton[k] = face, touv[k][0] = tuv[k][0], touv[k][1] = tuv[k][1];
          double unused = 0;
          if (original &&
              (quorvane_cad_face_get_original_geometry(face, tuv[k], &ton[k], touv[k], &unused) != 0 || !ton[k]))
            ok = false;
          else if (quorvane_cad_face_surface(ton[k], touv[k], tp[k], nullptr, nullptr, nullptr, nullptr, nullptr) != 0)
            ok = false;
        }
        // A single point without a surface position rules out this fraction, but the others are
        // still tried.
        if (!ok) continue;
        double w = 1;
        for (int k = 0; k < 5; ++k) {
          // The inner quadrangle is the default and serves k = 4. For k below 4 it is replaced by
          // the one between side k of the old quadrangle and side k of the inner one.
          const double *r[4] = {tp[0], tp[1], tp[2], tp[3]};
          if (k < 4) r[0] = xyz(mesh, q.c[k].vertex), r[1] = xyz(mesh, q.c[(k + 1) % 4].vertex),
                     r[2] = tp[(k + 1) % 4], r[3] = tp[k];
          w = std::min(w, pxr_quadrangle_worst_corner(r));
        }
        // The best fraction is kept even if its score is not positive; whether the split stays is
        // decided later, from the positions at that time.
        if (w <= best) continue;
        best = w, placed = true;
        std::copy(&tuv[0][0], &tuv[0][0] + 8, &uv[0][0]);
        std::copy(&touv[0][0], &touv[0][0] + 8, &ouv[0][0]);
        std::copy(&tp[0][0], &tp[0][0] + 12, &p[0][0]);
        std::copy(ton, ton + 4, on);
      }
      if (!placed) {
        // No fraction could be evaluated; this pair goes back to its two triangles at the end.
        back.push_back({a, b});
        continue;
      }
      // Room first: vertices, three elements, their locations.
      const int nv = mesh->vertex_count, ne = mesh->element_count;
      if (pxr_mesh_reserve(mesh, 4, 0, 3) != 0 || pxr_mesh_reserve_locations(mesh, 4, 0, 10) != 0 ||
          pxr_mesh_element_reserve_locations(&pxr_mesh_element(mesh, b), 1) != 0)
        return QUORVANE_STATUS_NOMEM;
      // The new slots lie beyond vertex_count and are reset before use. The count is raised only
      // after all four vertices are complete, so an early return leaves them outside the mesh.
      for (int k = 1; k <= 4; ++k) {
        pxr_vertex &V = pxr_mesh_vertex(mesh, nv + k);
        pxr_mesh_free_vertex_locations(&V);
        V = pxr_vertex{};
        if (pxr_mesh_resize_vertex_locations(&V, 2) != 0) return QUORVANE_STATUS_NOMEM;
      }
      for (int k = 1; k <= 3; ++k) {
        pxr_element &E = pxr_mesh_element(mesh, ne + k);
        pxr_mesh_free_element_locations(&E);
        E = pxr_element{};
        if (pxr_mesh_resize_element_locations(&E, 3) != 0) return QUORVANE_STATUS_NOMEM;
      }
      if (mesh->vertex_elements && qv::key_multimap_make_room(mesh->vertex_elements, 4, 24) != 0)
        return QUORVANE_STATUS_NOMEM;
      // The second triangle is still flagged deleted, but its corners can be read. They have to be
      // saved now, because its slot is about to be reused.
      const face_element second = corners_of(mesh, b);
      // Holds all that the undo needs: the five element slots, the four new vertices, and the
      // corners of both triangles as pairs of vertex and location.
      report->cuts.push_back({{a, b, ne + 1, ne + 2, ne + 3},
                              {nv + 1, nv + 2, nv + 3, nv + 4},
                              {q.c[0].vertex, q.c[0].location, q.c[1].vertex, q.c[1].location, q.c[2].vertex,
                               q.c[2].location},
                              {second.c[0].vertex, second.c[0].location, second.c[1].vertex, second.c[1].location,
                               second.c[2].vertex, second.c[2].location}});
      face_corner inner[4];
      for (int k = 0; k < 4; ++k) {
        const int v = nv + 1 + k;
        if (pxr_mesh_vertex_add_location_on_face(mesh, v, face, uv[k]) != 0) {
          // The record would name vertices that were not taken into the mesh.
          report->cuts.pop_back();
          return QUORVANE_STATUS_NOMEM;
        }
        pxr_vertex &V = pxr_mesh_vertex(mesh, v);
        std::copy(p[k], p[k] + 3, V.xyz);
        pxr_vertex_location &L = mesh->vertex_locations[V.locations[0]];
        if (original) {
          L.original_entity = on[k];
          L.original_parameters[0] = ouv[k][0], L.original_parameters[1] = ouv[k][1];
        }
        inner[k] = {v, V.locations[0]};
      }
      mesh->vertex_count = nv + 4;
      if (mesh->vertex_elements)
        for (int k = 0; k < 4; ++k) {
          pxr_multimap_remove(mesh->vertex_elements, q.c[k].vertex, a);
          pxr_multimap_remove(mesh->vertex_elements, q.c[k].vertex, b);
        }
      pxr_mesh_element(mesh, b).flags &= static_cast<std::uint8_t>(~kPxrElementDeleted);
      mesh->element_count = ne + 3;
      // Merging does not lower this count when it deletes the second triangle, so bringing that
      // slot back adds nothing and only the three new elements are added.
      record->element_count += 3;
      const int slots[5] = {a, b, ne + 1, ne + 2, ne + 3};
      for (int k = 0; k < 5; ++k) {
        // Each outer quadrangle keeps side k of the old one in its old direction, so the elements
        // next to it need no change. It runs along the inner quadrangle's side in the opposite
        // direction, so all five face the same way.
        const face_element f = k < 4 ? face_element{4, {q.c[k], q.c[(k + 1) % 4], inner[(k + 1) % 4], inner[k]}}
                                     : face_element{4, {inner[0], inner[1], inner[2], inner[3]}};
        pxr_element &E = pxr_mesh_element(mesh, slots[k]);
        E.tag = tag;
        // The new slots start out blank and would otherwise lack the level of the quadrangle they
        // replace.
        E.flags = static_cast<std::uint8_t>((E.flags & ~kPxrElementLevel) | level);
        E.stamp = mesh->pass_stamp;
        if (int status = rewrite(mesh, slots[k], f, face)) return status;
        if (mesh->vertex_elements)
          for (int c = 0; c < 4; ++c) pxr_multimap_add(mesh->vertex_elements, f.c[c].vertex, slots[k]);
      }
      ++report->split;
    }
  } catch (const std::bad_alloc &) {
    return QUORVANE_STATUS_NOMEM;
  }
  // Pairs that were split are now tracked in cuts, so only those without usable points remain
  // here. They are still folded, and the call below turns them back into triangles.
  report->tentative = back;
  pxr_mpp_settle_tentative_pairs(mesh, report);
  return 0;
}

int pxr_mpp_settle_cut_pairs(pxr_mesh *mesh, pxr_full_quad_report *report) {
  // Two element locations an undo: room first, so that none fails half done.
  if (pxr_mesh_reserve_locations(mesh, 0, 0, 2 * static_cast<int>(report->cuts.size())) != 0)
    return QUORVANE_STATUS_NOMEM;
  // All five quadrangles of a split must be unfolded for it to stay; a single folded one undoes
  // the whole split. A split that stays is counted in merged as well as in split.
  for (const pxr_full_quad_report::cut &c : report->cuts) {
    double worst = 1;
    for (int e : c.elements) worst = std::min(worst, worst_of(mesh, corners_of(mesh, e)));
    if (worst > 0) {
      ++report->merged;
      continue;
    }
    quorvane_cad_face_t *face = face_location(mesh, pxr_mesh_element(mesh, c.elements[0]))->face_record->face;
    // Entries are removed by the present corners, so this has to come before the rewriting.
    for (int e : c.elements) {
      const pxr_element &E = pxr_mesh_element(mesh, e);
      if (mesh->vertex_elements)
        for (int k = 0; k < 4; ++k) pxr_multimap_remove(mesh->vertex_elements, E.nodes[k], e);
    }
    // The saved location numbers still hold after smoothing, which changes the parameters of a
    // location but not its number. The triangles therefore get their corners back wherever these
    // are now.
    const face_element first{3, {{c.first[0], c.first[1]}, {c.first[2], c.first[3]}, {c.first[4], c.first[5]}, {}}};
    const face_element second{
        3, {{c.second[0], c.second[1]}, {c.second[2], c.second[3]}, {c.second[4], c.second[5]}, {}}};
    rewrite(mesh, c.elements[0], first, face);
    rewrite(mesh, c.elements[1], second, face);
    for (int k = 0; k < 2; ++k)
      if (mesh->vertex_elements)
        for (int j = 0; j < 3; ++j)
          pxr_multimap_add(mesh->vertex_elements, (k ? second : first).c[j].vertex, c.elements[k]);
    pxr_face_record *record = face_location(mesh, pxr_mesh_element(mesh, c.elements[0]))->face_record;
    // The three elements added by the split go, and the face record's count falls by the same
    // three. The first two slots hold the restored triangles.
    for (int k = 2; k < 5; ++k) {
      pxr_mesh_element(mesh, c.elements[k]).flags |= kPxrElementDeleted;
      --record->element_count;
    }
    // The inner vertices are flagged rather than taken out, so the numbers of all other vertices
    // stay as they are.
    for (int v : c.vertices) pxr_mesh_vertex(mesh, v).flags |= kPxrVertexDeleted;
    --report->split;
  }
  report->cuts.clear();
  return 0;
}
