// Exact defect count of the finished surface.

#include "plexura/kernel/mesh/pxr_result_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/numerics/bucket_grid.h"
#include "common/numerics/vec.h"
#include "plexura/kernel/mesh/pxr_box_tree.h"
#include "plexura/kernel/mesh/pxr_original_geometry.h"
#include "plexura/kernel/mesh/pxr_triangle_tests.h"
#include "common/support/qv_memory.h"
#include "common/predicates/robust_predicates.h"

namespace {

constexpr int kIntersectionCode = 8100;
constexpr int kMisorientedCode = 8101;
constexpr int kDegenerateCode = 8102;
constexpr int kHoleCode = 8103;
constexpr int kFoldedQuadrangleCode = 8104;
constexpr int kTriangleLeftCode = 8105;
constexpr int kInvalidJacobianCode = 8106;

bool live_triangle(const pxr_element &e) { return !(e.flags & kPxrElementDeleted) && e.corner_count == 3; }
// Orientation and sides cover quadrangles too.
bool live_face(const pxr_element &e) {
  return !(e.flags & kPxrElementDeleted) && (e.corner_count == 3 || e.corner_count == 4);
}

const double *corner(pxr_mesh *mesh, const pxr_element &e, int c) { return pxr_mesh_vertex(mesh, e.nodes[c]).xyz; }

// Whether two triangles meet beyond what their shared corners allow.
bool pair_crosses(pxr_mesh *mesh, const pxr_element &A, const pxr_element &B) {
  const double *a[3] = {corner(mesh, A, 0), corner(mesh, A, 1), corner(mesh, A, 2)};
  const double *b[3] = {corner(mesh, B, 0), corner(mesh, B, 1), corner(mesh, B, 2)};
  return qv::mesh_triangles_cross(A.nodes, a, B.nodes, b);
}

// One side of an element: its ends in increasing order, which way the
// element runs along it, the element.
struct side {
  int lo, hi;
  bool forward;
  int element = 0;
  bool operator<(const side &o) const { return lo != o.lo ? lo < o.lo : hi < o.hi; }
};

// The sides of the live triangles and quadrangles, sorted so that a side's
// uses are neighbours; null without memory (count 0 for none).
side *sorted_sides(pxr_mesh *mesh, int *count) {
  int n = 0;
  for (int e = 1; e <= mesh->element_count; ++e) {
    const pxr_element &E = pxr_mesh_element(mesh, e);
    n += live_face(E) ? E.corner_count : 0;
  }
  *count = n;
  auto *s = qv::alloc_array<side>(std::max(1, n));
  if (!s) return nullptr;
  int k = 0;
  for (int e = 1; e <= mesh->element_count; ++e) {
    const pxr_element &E = pxr_mesh_element(mesh, e);
    if (!live_face(E)) continue;
    const int corners = E.corner_count;
    for (int c = 0; c < corners; ++c) {
      const int u = E.nodes[c], v = E.nodes[(c + 1) % corners];
      s[k++] = {std::min(u, v), std::max(u, v), u < v, e};
    }
  }
  std::sort(s, s + n);
  return s;
}

// Turns an element over: a triangle's corners 1 and 2 change places, a
// quadrangle's 1 and 3, and with them everything stored per corner or per
// side. A quadrangle's locations are its halves (0,1,2) and (0,2,3): turned
// over they are (0,2,1) and (0,3,2), so each pair changes places and each
// half turns as a triangle does.
void turn_over(pxr_mesh *mesh, pxr_element &e) {
  if (e.corner_count == 4) {
    std::swap(e.nodes[1], e.nodes[3]);
    std::swap(e.nodes[4], e.nodes[7]);  // sides 0 and 3, 1 and 2 change places
    std::swap(e.nodes[5], e.nodes[6]);
    for (int k = 0; k + 1 < e.location_count; k += 2) std::swap(e.locations[k], e.locations[k + 1]);
  } else {
    std::swap(e.nodes[1], e.nodes[2]);
    std::swap(e.nodes[4], e.nodes[6]);  // sides 0 and 2 change places, side 1 is reversed
  }
  for (double &x : e.normal) x = -x;
  for (int k = 0; k < e.location_count; ++k) {
    pxr_element_location &L = mesh->element_locations[e.locations[k]];
    std::swap(L.corner_locations[1], L.corner_locations[2]);
    std::swap(L.side_deviations[0], L.side_deviations[2]);
  }
}

// A connected piece of the surface: its triangles in the walk's order
// (start, count), the areas that agree with its first triangle and that
// must turn to agree, its enclosed volume (six times, oriented as the first
// triangle) and its box.
struct piece {
  int start = 0, count = 0;
  bool orientable = true, closed = true;
  double kept = 0, turned = 0, volume = 0;
  double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
};

double twice_area(const double *a, const double *b, const double *c) {
  return qv::triangle_cross_norm(a, b, c);
}

double six_volume(const double *a, const double *b, const double *c) {
  return qv::det3(a, b, c);
}

// A quadrangle counts as its halves (0,1,2) and (0,2,3).
double twice_area(pxr_mesh *mesh, const pxr_element &e) {
  const double *a = corner(mesh, e, 0), *b = corner(mesh, e, 1), *c = corner(mesh, e, 2);
  return twice_area(a, b, c) + (e.corner_count == 4 ? twice_area(a, c, corner(mesh, e, 3)) : 0.0);
}

double six_volume(pxr_mesh *mesh, const pxr_element &e) {
  const double *a = corner(mesh, e, 0), *b = corner(mesh, e, 1), *c = corner(mesh, e, 2);
  return six_volume(a, b, c) + (e.corner_count == 4 ? six_volume(a, c, corner(mesh, e, 3)) : 0.0);
}

void element_box(pxr_mesh *mesh, const pxr_element &e, double lo[3], double hi[3]) {
  for (int k = 0; k < 3; ++k) {
    lo[k] = hi[k] = corner(mesh, e, 0)[k];
    for (int c = 1; c < e.corner_count; ++c)
      lo[k] = std::min(lo[k], corner(mesh, e, c)[k]), hi[k] = std::max(hi[k], corner(mesh, e, c)[k]);
  }
}

// Sides two triangles run the same way, and free sides: all of them with
// every_free, else those whose triangle's tag is in a closed piece.
int count_misoriented(pxr_mesh *mesh, int *out, int *free_sides, bool every_free) {
  const qv::int_map *closed = mesh->closed_pieces;
  *out = *free_sides = 0;
  int n = 0;
  qv::unique_block<side> sides(sorted_sides(mesh, &n));
  if (!sides) return QUORVANE_STATUS_NOMEM;
  const side *s = sides.get();
  for (int i = 0; i < n;) {
    int j = i + 1;
    while (j < n && s[j].lo == s[i].lo && s[j].hi == s[i].hi) ++j;
    if (j - i == 2 && s[i].forward == s[i + 1].forward) ++*out;
    if (j - i == 1)
      *free_sides += every_free ||
                     (closed && closed->count > 0 &&
                      qv::int_map_find(closed, pxr_mesh_element(mesh, s[i].element).tag, nullptr) != 0);
    i = j;
  }
  return 0;
}

bool on_wire(const pxr_mesh *mesh, const pxr_edge &w) {
  return !(w.flags & kPxrEdgeDeleted) && w.location_count > 0 &&
         mesh->edge_locations[w.locations[0]].kind == kPxrEdgeOnWire;
}

}  // namespace

int pxr_mpp_orient_shells(pxr_mesh *mesh, int *turned) {
  *turned = 0;
  if (!mesh || mesh->element_count == 0) return 0;
  int n = 0;
  qv::unique_block<side> sides(sorted_sides(mesh, &n));
  if (!sides) return QUORVANE_STATUS_NOMEM;
  const side *s = sides.get();
  const int elements = mesh->element_count;
  // Across each side of exactly two elements: the neighbour, and whether
  // the two run it the same way (one of them must turn relative to the
  // other). Four slots per element, by the side's rank among its sides.
  constexpr int kSlots = 4;
  qv::unique_block<std::int32_t> across(qv::alloc_array<std::int32_t>(kSlots * (elements + 1LL)));
  qv::unique_block<std::int8_t> parity(qv::alloc_array<std::int8_t>(elements + 1));
  qv::unique_block<std::int32_t> queue(qv::alloc_array<std::int32_t>(elements + 1));
  qv::unique_block<std::int32_t> component(qv::alloc_array<std::int32_t>(std::max(1, elements)));
  if (!across || !parity || !queue || !component) return QUORVANE_STATUS_NOMEM;
  std::fill(across.get(), across.get() + kSlots * (elements + 1LL), 0);
  std::fill(parity.get(), parity.get() + elements + 1, -1);
  for (int i = 0; i < n;) {
    int j = i + 1;
    while (j < n && s[j].lo == s[i].lo && s[j].hi == s[i].hi) ++j;
    if (j - i == 2 && s[i].element != s[i + 1].element) {
      const int a = s[i].element, b = s[i + 1].element;
      // Neighbour stored signed: negative when the two run the side the same way.
      const int sign = s[i].forward == s[i + 1].forward ? -1 : 1;
      for (int k = 0; k < kSlots; ++k)
        if (!across.get()[kSlots * a + k]) {
          across.get()[kSlots * a + k] = sign * b;
          break;
        }
      for (int k = 0; k < kSlots; ++k)
        if (!across.get()[kSlots * b + k]) {
          across.get()[kSlots * b + k] = sign * a;
          break;
        }
    }
    i = j;
  }
  // Each connected piece is walked once; a piece the walk cannot orient (a
  // one-sided surface) is left as it is and counted afterwards.
  qv::unique_block<piece> pieces(qv::alloc_array<piece>(elements + 1));
  if (!pieces) return QUORVANE_STATUS_NOMEM;
  piece *P = pieces.get();
  int piece_count = 0, members = 0;
  std::int8_t *turn = parity.get();
  for (int seed = 1; seed <= elements; ++seed) {
    if (!live_face(pxr_mesh_element(mesh, seed)) || turn[seed] >= 0) continue;
    piece &q = P[piece_count++];
    q = piece{};
    q.start = members;
    int head = members, tail = members;
    turn[seed] = 0;
    queue.get()[tail++] = seed;
    bool first = true;
    while (head < tail) {
      const int e = queue.get()[head++];
      component.get()[members++] = e;
      const pxr_element &E = pxr_mesh_element(mesh, e);
      (turn[e] ? q.turned : q.kept) += twice_area(mesh, E);
      const double volume = six_volume(mesh, E);
      q.volume += turn[e] ? -volume : volume;
      double lo[3], hi[3];
      element_box(mesh, E, lo, hi);
      for (int k = 0; k < 3; ++k) {
        q.lo[k] = first ? lo[k] : std::min(q.lo[k], lo[k]);
        q.hi[k] = first ? hi[k] : std::max(q.hi[k], hi[k]);
      }
      first = false;
      for (int k = 0; k < E.corner_count; ++k) {
        const int link = across.get()[kSlots * e + k];
        if (!link) {
          q.closed = false;
          continue;
        }
        const int g = link > 0 ? link : -link;
        const std::int8_t want = static_cast<std::int8_t>(link > 0 ? turn[e] : 1 - turn[e]);
        if (turn[g] < 0) {
          turn[g] = want;
          queue.get()[tail++] = g;
        } else if (turn[g] != want) {
          q.orientable = false;
        }
      }
    }
    q.count = members - q.start;
  }
  // A closed piece faces outwards (positive enclosed volume), unless it lies
  // within another closed piece's box: a cavity keeps, like an open piece,
  // the orientation of most of its area, so a few faces stored reversed
  // follow the rest.
  for (int i = 0; i < piece_count; ++i) {
    piece &q = P[i];
    if (!q.orientable) continue;
    bool nested = false;
    for (int j = 0; j < piece_count && q.closed && !nested; ++j) {
      if (j == i || !P[j].closed) continue;
      bool inside = true;
      for (int k = 0; k < 3; ++k) inside = inside && P[j].lo[k] < q.lo[k] && q.hi[k] < P[j].hi[k];
      nested = inside;
    }
    const bool invert = q.closed && !nested ? q.volume < 0 : q.turned > q.kept;
    for (int m = q.start; m < q.start + q.count; ++m) {
      const int e = component.get()[m];
      if ((turn[e] != 0) != invert) turn_over(mesh, pxr_mesh_element(mesh, e)), ++*turned;
    }
  }
  return 0;
}

int pxr_mpp_count_result_defects(pxr_mesh *mesh, pxr_result_defects *out) {
  *out = {};
  if (!mesh || mesh->element_count == 0) return 0;
  // Triangles where only quadrangles were asked for.
  if (pxr_mesh_setting(mesh, kPxrFullQuadrangles))
    for (int e = 1; e <= mesh->element_count; ++e) out->triangles_left += live_triangle(pxr_mesh_element(mesh, e));
  if (pxr_mesh_has_quadrangle(mesh)) {
    // The crossing tests are the triangles'; a quadrangle mesh is checked
    // for its sides, its flat triangles and its folded quadrangles.
    for (int e = 1; e <= mesh->element_count; ++e) {
      const pxr_element &E = pxr_mesh_element(mesh, e);
      if (!live_face(E)) continue;
      if (E.corner_count == 3) {
        out->degenerate += qv::collinear3d(corner(mesh, E, 0), corner(mesh, E, 1), corner(mesh, E, 2));
      } else {
        const double *q[4] = {corner(mesh, E, 0), corner(mesh, E, 1), corner(mesh, E, 2), corner(mesh, E, 3)};
        out->folded_quadrangles += pxr_quadrangle_worst_corner(q) <= 0;
      }
    }
    return count_misoriented(mesh, &out->misoriented_sides, &out->holes, pxr_mesh_setting(mesh, kPxrClosedInput));
  }
  const int n = mesh->element_count;
  qv::unique_block<std::uint8_t> face_hit(qv::alloc_array<std::uint8_t>(n + 1));
  qv::unique_block<std::uint8_t> edge_hit(qv::alloc_array<std::uint8_t>(mesh->edge_count + 1));
  qv::unique_block<std::uint8_t> flat(qv::alloc_array<std::uint8_t>(n + 1));
  qv::unique_block<std::int32_t> seen(qv::alloc_array<std::int32_t>(n + 1));
  // Each triangle's box, low corner then high, met again for every pair.
  qv::unique_block<double> boxes(qv::alloc_array<double>(6 * (n + 1LL)));
  if (!face_hit || !edge_hit || !flat || !seen || !boxes) return QUORVANE_STATUS_NOMEM;
  auto box_lo = [&](int e) { return boxes.get() + 6 * e; };
  auto box_hi = [&](int e) { return boxes.get() + 6 * e + 3; };
  std::fill(face_hit.get(), face_hit.get() + n + 1, 0);
  std::fill(edge_hit.get(), edge_hit.get() + mesh->edge_count + 1, 0);
  std::fill(seen.get(), seen.get() + n + 1, 0);

  double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  bool first = true;
  int live = 0;
  for (int e = 1; e <= n; ++e) {
    const pxr_element &E = pxr_mesh_element(mesh, e);
    flat.get()[e] = 0;
    if (!live_triangle(E)) continue;
    ++live;
    flat.get()[e] = qv::collinear3d(corner(mesh, E, 0), corner(mesh, E, 1), corner(mesh, E, 2));
    out->degenerate += flat.get()[e];
    double *blo = box_lo(e), *bhi = box_hi(e);
    element_box(mesh, E, blo, bhi);
    for (int k = 0; k < 3; ++k) {
      lo[k] = first ? blo[k] : std::min(lo[k], blo[k]);
      hi[k] = first ? bhi[k] : std::max(hi[k], bhi[k]);
    }
    first = false;
  }
  if (live == 0) return 0;

  qv::bucket_grid<3, int> grid;
  if (!grid.reset(lo, hi, static_cast<std::size_t>(live), 2)) return QUORVANE_STATUS_NOMEM;
  for (int e = 1; e <= n; ++e) {
    const pxr_element &E = pxr_mesh_element(mesh, e);
    if (!live_triangle(E) || flat.get()[e]) continue;
    if (!grid.insert_box(e, box_lo(e), box_hi(e))) return QUORVANE_STATUS_NOMEM;
  }

  // Each pair of triangles whose boxes meet, once, by a box tree: the grid's
  // cells suit one size of triangle, and a fine mesh beside coarse faces
  // puts dozens in a cell.
  {
    qv::unique_block<double> tlo(qv::alloc_array<double>(3LL * live + 3)), thi(qv::alloc_array<double>(3LL * live + 3));
    qv::unique_block<std::int32_t> which(qv::alloc_array<std::int32_t>(live + 1LL));
    if (!tlo || !thi || !which) return QUORVANE_STATUS_NOMEM;
    int b = 0;
    for (int e = 1; e <= n; ++e) {
      if (!live_triangle(pxr_mesh_element(mesh, e)) || flat.get()[e]) continue;
      std::copy_n(box_lo(e), 3, tlo.get() + 3 * b);
      std::copy_n(box_hi(e), 3, thi.get() + 3 * b);
      which.get()[b++] = e;
    }
    pxr_box_tree tree;
    if (!pxr_box_tree_build(&tree, tlo.get(), thi.get(), b)) return QUORVANE_STATUS_NOMEM;
    pxr_box_tree_pairs(tree, [&](int p, int q) {
      const int e = std::min(which.get()[p], which.get()[q]), g = std::max(which.get()[p], which.get()[q]);
      if (pair_crosses(mesh, pxr_mesh_element(mesh, e), pxr_mesh_element(mesh, g))) {
        ++out->crossing_pairs;
        face_hit.get()[e] = face_hit.get()[g] = 1;
      }
      return true;
    });
  }

  // Wire edges against the triangles they share no corner with; the
  // visit marks count down so they never match an element number.
  int mark = 0;
  for (int l = 1; l <= mesh->edge_count; ++l) {
    const pxr_edge &w = pxr_mesh_edge(mesh, l);
    if (!on_wire(mesh, w)) continue;
    --mark;
    const double *p = pxr_mesh_vertex(mesh, w.vertices[0]).xyz, *q = pxr_mesh_vertex(mesh, w.vertices[1]).xyz;
    double wlo[3], whi[3];
    for (int k = 0; k < 3; ++k) wlo[k] = std::min(p[k], q[k]), whi[k] = std::max(p[k], q[k]);
    bool crossed = false;
    grid.for_each_in_box(wlo, whi, [&](int g) {
      if (seen.get()[g] == mark) return true;
      seen.get()[g] = mark;
      const pxr_element &G = pxr_mesh_element(mesh, g);
      for (int c = 0; c < 3; ++c)
        if (G.nodes[c] == w.vertices[0] || G.nodes[c] == w.vertices[1]) return true;
      if (qv::segment_meets_triangle(p, q, corner(mesh, G, 0), corner(mesh, G, 1), corner(mesh, G, 2))) {
        ++out->wire_crossings;
        face_hit.get()[g] = 1;
        crossed = true;
      }
      return true;
    });
    edge_hit.get()[l] = crossed;
  }

  if (int status = count_misoriented(mesh, &out->misoriented_sides, &out->holes,
                                     pxr_mesh_setting(mesh, kPxrClosedInput));
      status != 0)
    return status;
  const std::uint8_t *faces = face_hit.get(), *edges = edge_hit.get();
  return pxr_mpp_relist_intersecting(mesh, [&](int e) { return faces[e] != 0; }, [&](int l) { return edges[l] != 0; });
}

int pxr_mpp_check_result(pxr_mesh *mesh) {
  int turned = 0;
  if (int status = pxr_mpp_orient_shells(mesh, &turned); status != 0) return status;
  if (turned > 0 && pxr_mesh_setting(mesh, kPxrDebugMessages))
    pxr_mpp_report_counter(mesh, "corrections.orientation.count", turned);
  pxr_result_defects d;
  if (int status = pxr_mpp_count_result_defects(mesh, &d); status != 0) return status;
  char text[160];
  if (const int crossings = d.crossing_pairs + d.wire_crossings; crossings > 0) {
    std::snprintf(text, sizeof text, "Warning : %d intersection(s) may be still present in the resulting mesh\n",
                  crossings);
    pxr_mesh_message_data(mesh, kIntersectionCode, &crossings, 1, nullptr, 0, text);
  }
  if (d.misoriented_sides > 0) {
    std::snprintf(text, sizeof text, "Warning : %d misoriented side(s) in the resulting mesh\n", d.misoriented_sides);
    pxr_mesh_message_data(mesh, kMisorientedCode, &d.misoriented_sides, 1, nullptr, 0, text);
  }
  if (d.degenerate > 0) {
    std::snprintf(text, sizeof text, "Warning : %d flat triangle(s) in the resulting mesh\n", d.degenerate);
    pxr_mesh_message_data(mesh, kDegenerateCode, &d.degenerate, 1, nullptr, 0, text);
  }
  if (d.holes > 0) {
    std::snprintf(text, sizeof text, "Warning : %d free side(s) in the resulting mesh of a closed model\n", d.holes);
    pxr_mesh_message_data(mesh, kHoleCode, &d.holes, 1, nullptr, 0, text);
  }
  if (d.folded_quadrangles > 0) {
    std::snprintf(text, sizeof text, "Warning : %d quadrangle(s) with a non-positive corner in the resulting mesh\n",
                  d.folded_quadrangles);
    pxr_mesh_message_data(mesh, kFoldedQuadrangleCode, &d.folded_quadrangles, 1, nullptr, 0, text);
  }
  if (d.triangles_left > 0) {
    std::snprintf(text, sizeof text, "Warning : %d triangle(s) left in the full quadrangle mesh\n", d.triangles_left);
    pxr_mesh_message_data(mesh, kTriangleLeftCode, &d.triangles_left, 1, nullptr, 0, text);
  }
  // Quadratic elements the rectification left folded: each is named when
  // the output is built, and together they make the run a warning.
  int folded = 0;
  if (mesh->invalid_jacobian_elements) folded = mesh->invalid_jacobian_elements->count;
  if (folded > 0) {
    std::snprintf(text, sizeof text,
                  "Warning : %d quadratic element(s) with an invalid jacobian in the resulting mesh\n", folded);
    pxr_mesh_message_data(mesh, kInvalidJacobianCode, &folded, 1, nullptr, 0, text);
  }
  return d.total() > 0 || folded > 0 ? 1 : 0;
}

double pxr_quadrangle_worst_corner(const double *const q[4]) {
  // The quadrangle's own normal: the cross product of its diagonals.
  double d1[3], d2[3];
  for (int k = 0; k < 3; ++k) d1[k] = q[2][k] - q[0][k], d2[k] = q[3][k] - q[1][k];
  const qv::vec3 n = qv::cross(qv::vec3{d1[0], d1[1], d1[2]}, qv::vec3{d2[0], d2[1], d2[2]});
  const double ln = qv::norm(n);
  if (!(ln > 0)) return -1;
  double worst = 1;
  for (int c = 0; c < 4; ++c) {
    const double *p = q[c], *a = q[(c + 1) % 4], *b = q[(c + 3) % 4];
    const qv::vec3 e1{a[0] - p[0], a[1] - p[1], a[2] - p[2]}, e2{b[0] - p[0], b[1] - p[1], b[2] - p[2]};
    const double l1 = qv::norm(e1), l2 = qv::norm(e2);
    if (!(l1 > 0) || !(l2 > 0)) return -1;
    worst = std::min(worst, qv::dot(qv::cross(e1, e2), n) / (l1 * l2 * ln));
  }
  return worst;
}
