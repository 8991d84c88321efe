/*
 * Judges a mixed mesh of tetrahedra, pyramids, prisms and hexahedra and counts or prints what it
 * finds. Two measures stand side by side: signed volumes in floating point, summed from
 * hyb_tet_volume, and corner signs from the orientation predicate, which the counting functions
 * rely on. The mesh is read through const pointers except in kmesh_compact, which redirects vertex
 * indices to the roots of their chains and rewrites the hexahedron and tetrahedron arrays in
 * place. The measuring code reads vertices without a range check, so element indices must lie
 * inside the vertex array. The quality reports fill one value per element and hand the array to
 * hyb_print_histogram.
 */
#include "hybrid/kernel/checks/hyb_checks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "common/numerics/vec.h"
#include "common/predicates/robust_predicates.h"
#include "quorvane/alloc.h"
#include "quorvane/context.h"
#include "quorvane/mesh.h"
#include "quorvane/mesh_file.h"

namespace {

using qv::vec3;

// The index v is not checked: a negative or too large one reads outside the vertex array.
void point(const kmesh *k, int v, double *p) {
  p[0] = k->vertices[v].x, p[1] = k->vertices[v].y, p[2] = k->vertices[v].z;
}

double volume_of(const kmesh *k, int a, int b, int c, int d) {
  double pa[3], pb[3], pc[3], pd[3];
  point(k, a, pa), point(k, b, pb), point(k, c, pc), point(k, d, pd);
  return hyb_tet_volume(pa, pb, pc, pd);
}

// The result points into the record itself, so it shows new values once the record is rewritten;
// kmesh_compact copies the indices out first for that reason.
const int *vertices_of(const hyb_volume_record &r) { return r.v + kHybVolumeVertex; }

double pyramid_volume(const kmesh *k, const int *v) { return hyb_pyramid_volume(k, v); }
double prism_volume(const kmesh *k, const int *v) { return hyb_prism_volume(k, v); }

// Prints a small mesh text that can be cut out of the log. The tetrahedra number the five printed
// vertices from 1, not the mesh's own vertices, and split the base along the diagonal 0-2 as
// hyb_pyramid_volume does.
void print_pyramid_mesh(const kmesh *k, const int *v) {
  std::printf("MeshVersionFormatted 2\nDimension  3\nVertices  5\n");
  for (int i = 0; i < 5; ++i) {
    double p[3];
    point(k, v[i], p);
    std::printf(" %f %f %f 0 \n", p[0], p[1], p[2]);
  }
  std::printf("Tetrahedra  2\n1 2 3 5 1\n1 3  4 5 1\nEnd\n");
}

int chain_end(const kmesh *k, int v) { return kmesh_vertex_root(k, v); }

}  // namespace

// Splits the base along the diagonal 0-2. A unit square base with the apex at height 1 gives 1/6 +
// 1/6 = 1/3. The two parts are signed, so a negative one can hide behind a larger positive one;
// hyb_pyramid_is_valid tests the parts one by one.
double hyb_pyramid_volume(const kmesh *k, const int *v) {
  return volume_of(k, v[0], v[1], v[2], v[4]) + volume_of(k, v[0], v[2], v[3], v[4]);
}

// Cuts the prism into three tetrahedra along the side diagonals 0-4, 2-4 and 0-5. With a right
// triangle of legs 1 as base and height 1, each part is 1/6 and the sum 1/2. On sides that are not
// flat the value depends on this choice of diagonals.
double hyb_prism_volume(const kmesh *k, const int *v) {
  return volume_of(k, v[0], v[1], v[2], v[4]) + volume_of(k, v[0], v[4], v[2], v[5]) +
         volume_of(k, v[0], v[4], v[5], v[3]);
}

namespace {

// Corner tetrahedra of each kind: a corner, then its neighbours so that a
// well-shaped element gives a positive volume. A prism whose side is
// twisted past its diagonal keeps a positive volume but loses a corner.
constexpr int kPyramidCorners[4][4] = {{0, 1, 3, 4}, {1, 2, 0, 4}, {2, 3, 1, 4}, {3, 0, 2, 4}};
// The top corners 3, 4 and 5 list their two neighbours in the opposite turn to the bottom ones,
// because their vertical edge points down; without the swap a good prism would give negative signs
// there.
constexpr int kPrismCorners[6][4] = {{0, 1, 2, 3}, {1, 2, 0, 4}, {2, 0, 1, 5},
                                     {3, 5, 4, 0}, {4, 3, 5, 1}, {5, 4, 3, 2}};
// The same swap as in the prism: corners 4 to 7 see their vertical edge going down, so their
// neighbours within the top face come in reverse turn.
constexpr int kHexCorners[8][4] = {{0, 1, 3, 4}, {1, 2, 0, 5}, {2, 3, 1, 6}, {3, 0, 2, 7},
                                   {4, 7, 5, 0}, {5, 4, 6, 1}, {6, 5, 7, 2}, {7, 6, 4, 3}};

// Takes the sign from the predicate and not from the rounded value of volume_of, which matters for
// nearly flat elements. A flat corner gives 0 and fails.
bool positive(const kmesh *k, int a, int b, int c, int d) {
  double pa[3], pb[3], pc[3], pd[3];
  point(k, a, pa), point(k, b, pb), point(k, c, pc), point(k, d, pd);
  return qv::orient3d_sign(pa, pb, pc, pd) > 0;
}

// Every corner of distinct vertices positive, and at least one such corner
// (a record with repeated vertices is judged as the shape they make).
template <std::size_t C>
bool corners_positive(const kmesh *k, const int *v, const int (&corners)[C][4]) {
  bool any = false;
  for (const auto &c : corners) {
    const int a = v[c[0]], b = v[c[1]], d = v[c[2]], e = v[c[3]];
    // A corner with two equal vertices has no volume to judge and is skipped. In a prism whose
    // vertices 3 and 0 coincide, corners 0 and 3 drop out and the other four decide.
    if (a == b || a == d || a == e || b == d || b == e || d == e) continue;
    any = true;
    if (!positive(k, a, b, d, e)) return false;
  }
  // With no corner left to test the element has collapsed entirely, which counts as invalid.
  return any;
}

}  // namespace

// Tests tetrahedra by their single sign and the other kinds corner by corner. counts may be null
// when the total is enough, as in hyb_count_nonpositive_elements.
int hyb_count_invalid_elements(const kmesh *k, hyb_invalid_counts *counts) {
  hyb_invalid_counts n{};
  // Returns 1 as soon as one vertex has a nonzero aux, so an element adds at most one to on_sides
  // however many such vertices it has.
  const auto on_side = [&](const int *v, int corners) {
    for (int i = 0; i < corners; ++i)
      if (k->vertices[v[i]].aux != 0) return 1;
    return 0;
  };
  for (int t = 0; t < k->tetrahedron_count; ++t) {
    const int *v = vertices_of(k->tetrahedra[t]);
    if (positive(k, v[0], v[1], v[2], v[3])) continue;
    ++n.tetrahedra;
    n.on_sides += on_side(v, 4);
  }
  for (int p = 0; p < k->pyramid_count; ++p) {
    const int *v = vertices_of(k->pyramids[p]);
    if (corners_positive(k, v, kPyramidCorners)) continue;
    ++n.pyramids;
    n.on_sides += on_side(v, 5);
  }
  for (int p = 0; p < k->prism_count; ++p) {
    const int *v = vertices_of(k->prisms[p]);
    if (corners_positive(k, v, kPrismCorners)) continue;
    ++n.prisms;
    // Marks the prisms that a volume test would let through: the sum of the three tetrahedra is
    // positive although a corner is not.
    n.twisted_prisms += hyb_prism_volume(k, v) > 0;
    n.on_sides += on_side(v, 6);
  }
  for (int h = 0; h < k->hexahedron_count; ++h) {
    const int *v = vertices_of(k->hexahedra[h]);
    if (corners_positive(k, v, kHexCorners)) continue;
    ++n.hexahedra;
    n.on_sides += on_side(v, 8);
  }
  if (counts) *counts = n;
  // on_sides and twisted_prisms describe elements already counted under their kind, so adding them
  // here would count those twice.
  return n.tetrahedra + n.pyramids + n.prisms + n.hexahedra;
}

int hyb_count_nonpositive_elements(const kmesh *k) { return hyb_count_invalid_elements(k, nullptr); }

// Gathers the faces of the elements in one list, sorts it by key so that copies of a face become
// neighbours, then looks at each run of equal keys. A quadrangle and the two triangles that cover
// it have different keys and are not matched with each other.
hyb_face_faults hyb_count_face_faults(const kmesh *k) {
  // Each face by its sorted distinct vertices (-1 after the last), with the
  // side of it its element's centre lies on (triangles; 0 for the others);
  // a record with repeated vertices gives the faces that keep three or more.
  struct face {
    std::array<int, 4> key;
    int side;
  };
  std::vector<face> faces;
  double centre[3] = {0, 0, 0};
  // Sets the shared centre to the mean of the element's vertices. It has to run before the add
  // calls of the same element, which read that centre to find the side.
  auto element = [&](const int *v, int n) {
    centre[0] = centre[1] = centre[2] = 0;
    for (int i = 0; i < n; ++i) {
      double p[3];
      point(k, v[i], p);
      for (int a = 0; a < 3; ++a) centre[a] += p[a] / n;
    }
  };
  auto add = [&](const int *v, std::initializer_list<int> corners) {
    std::array<int, 4> f = {-1, -1, -1, -1};
    int n = 0;
    for (int c : corners) f[n++] = v[c];
    std::sort(f.begin(), f.begin() + n);
    // Sorting makes the key independent of the order in which an element lists the face, and
    // unique shrinks a collapsed face. The prism side 0, 1, 4, 3 with vertices 0 and 3 equal
    // becomes a triangle and can match a neighbour's triangle.
    n = static_cast<int>(std::unique(f.begin(), f.begin() + n) - f.begin());
    if (n < 3) return;
    // The slots behind the new end hold unspecified leftovers of std::unique; without the reset,
    // equal triangles could get different keys.
    for (int i = n; i < 4; ++i) f[i] = -1;
    int side = 0;
    if (n == 3) {
      double a[3], b[3], c[3];
      point(k, f[0], a), point(k, f[1], b), point(k, f[2], c);
      // The sign is taken with the vertices in sorted order, so both elements on a face measure
      // against the same orientation. Neighbours lying properly on opposite sides get opposite
      // signs.
      side = qv::orient3d_sign(a, b, c, centre);
    }
    faces.push_back({f, side});
  };
  // The sum is the largest possible number of faces, as collapsed ones are left out, so the list
  // does not grow again while it is filled.
  faces.reserve(4 * static_cast<size_t>(k->tetrahedron_count) + 5 * static_cast<size_t>(k->pyramid_count) +
                5 * static_cast<size_t>(k->prism_count) + 6 * static_cast<size_t>(k->hexahedron_count));
  for (int t = 0; t < k->tetrahedron_count; ++t) {
    const int *v = vertices_of(k->tetrahedra[t]);
    element(v, 4);
    add(v, {1, 2, 3}), add(v, {0, 2, 3}), add(v, {0, 1, 3}), add(v, {0, 1, 2});
  }
  for (int p = 0; p < k->pyramid_count; ++p) {
    const int *v = vertices_of(k->pyramids[p]);
    element(v, 5);
    add(v, {0, 1, 2, 3}), add(v, {0, 1, 4}), add(v, {1, 2, 4}), add(v, {2, 3, 4}), add(v, {3, 0, 4});
  }
  for (int p = 0; p < k->prism_count; ++p) {
    const int *v = vertices_of(k->prisms[p]);
    element(v, 6);
    add(v, {0, 1, 2}), add(v, {3, 4, 5}), add(v, {0, 1, 4, 3}), add(v, {1, 2, 5, 4}), add(v, {2, 0, 3, 5});
  }
  for (int h = 0; h < k->hexahedron_count; ++h) {
    const int *v = vertices_of(k->hexahedra[h]);
    element(v, 8);
    add(v, {0, 1, 2, 3}), add(v, {4, 5, 6, 7}), add(v, {0, 1, 5, 4});
    add(v, {1, 2, 6, 5}), add(v, {2, 3, 7, 6}), add(v, {3, 0, 4, 7});
  }
  std::sort(faces.begin(), faces.end(), [](const face &a, const face &b) { return a.key < b.key; });
  hyb_face_faults n;
  for (size_t i = 0; i < faces.size();) {
    size_t j = i + 1;
    while (j < faces.size() && faces[j].key == faces[i].key) ++j;
    // One fault per face, whatever the excess: a face used by three elements and one used by five
    // each add 1.
    n.overshared += j - i > 2;
    // Two elements on the same side of their common triangle overlap. Side 0, meaning a quadrangle
    // or a centre in the plane of the triangle, proves nothing and is not counted; runs of three
    // or more are left to overshared.
    const bool folded = j - i == 2 && faces[i].side != 0 && faces[i].side == faces[i + 1].side;
    n.folded += folded;
    if (folded)
      for (int c = 0; c < 3; ++c)
        if (k->vertices[faces[i].key[static_cast<std::size_t>(c)]].aux != 0) {
          // The break keeps this to one per folded face, so folded_on_sides cannot exceed folded.
          ++n.folded_on_sides;
          break;
        }
    i = j;
  }
  return n;
}

int hyb_count_overshared_faces(const kmesh *k) { return hyb_count_face_faults(k).overshared; }

// One sixth of the triple product, signed: positive when d lies on the side to which the normal of
// a, b, c points by the right-hand rule. Exchanging two vertices flips the sign.
double hyb_tet_volume(const double *a, const double *b, const double *c, const double *d) {
  const vec3 pa = vec3::of(a);
  return qv::dot(vec3::of(b) - pa, qv::cross(vec3::of(c) - pa, vec3::of(d) - pa)) / 6;
}

// Adds the signed tetrahedra between each front face and one common point. For a closed front the
// choice of point cancels out apart from rounding, and the sum is the enclosed volume: positive
// when the face normals look inward, negative when they look outward. A unit cube with inward
// faces gives 1. For an open front the result depends on the point.
double hyb_front_apparent_volume(const kmesh *k, const hyb_front *front) {
  double top[3] = {-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity()};
  for (int v = 0; v < k->vertex_count; ++v) {
    top[0] = std::fmax(top[0], k->vertices[v].x);
    top[1] = std::fmax(top[1], k->vertices[v].y);
    top[2] = std::fmax(top[2], k->vertices[v].z);
  }
  const double p[3] = {2 * top[0], 2 * top[1], 2 * top[2]};
  double sum = 0;
  for (int f = 0; f < front->nbface; ++f) {
    const int *c = front->faces[f].v + kHybFaceVertex;
    double a[3], b[3], d[3];
    for (int i = 0; i < 3; ++i) {
      const hyb_vertex_record &r = front->verts[c[i]];
      double *q = i == 0 ? a : i == 1 ? b : d;
      q[0] = r.x, q[1] = r.y, q[2] = r.z;
    }
    sum += hyb_tet_volume(a, b, d, p);
  }
  return sum;
}

// Works in three steps: follow the chains, drop hexahedra without height, then drop or turn
// tetrahedra. The order matters, since collapsed elements show up as repeated vertices after their
// indices have been replaced by roots. Pyramids and prisms are left as they are. Returns 0, or -5
// when memory runs out.
int kmesh_compact(kmesh *k) {
  const int nv = k->vertex_count;
  // Replaces the index in the record through the reference. An index outside the vertex array
  // stays unchanged, because looking up its root would read beyond the array.
  auto follow = [&](int &v, bool report) {
    if (v < 0 || v >= nv) {
      if (report) std::printf("%i %i \n ", v, nv);
      return;  // not a vertex: nothing to follow
    }
    v = chain_end(k, v);
  };
  for (int h = 0; h < k->hexahedron_count; ++h)
    for (int i = 0; i < 8; ++i) follow(k->hexahedra[h].v[kHybVolumeVertex + i], true);
  for (int t = 0; t < k->tetrahedron_count; ++t)
    for (int i = 0; i < 4; ++i) follow(k->tetrahedra[t].v[kHybVolumeVertex + i], false);

  // Hexahedra with at least one vertical edge left, in order, with their tags.
  if (k->hexahedron_count > 0) {
    auto *tags = static_cast<int *>(quorvane_calloc(static_cast<std::size_t>(k->hexahedron_count), sizeof(int)));
    // At this point the indices already point to the roots, but no element has been removed and
    // the counts still hold.
    if (!tags) return -5;
    for (int h = 0; h < k->hexahedron_count; ++h) tags[h] = k->hexahedra[h].v[kHybVolumeRef];
    int kept = 0;
    for (int h = 0; h < k->hexahedron_count; ++h) {
      const int *v = vertices_of(k->hexahedra[h]);
      int edges = 4;
      // Each vertical edge whose two ends coincide takes one off. With three collapsed edges the
      // hexahedron stays; with four, top and bottom are the same face and it is dropped.
      for (int i = 0; i < 4; ++i) edges -= v[i] == v[i + 4];
      if (edges == 0) continue;
      // The copy is needed because kept may equal h, and the record being written is then the one
      // v points into. As kept does not run ahead of h, no unread record is overwritten.
      int c[8];
      for (int i = 0; i < 8; ++i) c[i] = v[i];
      kept = hyb_set_hexa_record(k->hexahedra, kept, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], tags[h]);
    }
    k->hexahedron_count = kept;
    quorvane_free(tags);
  }

  int kept = 0, turned = 0;
  for (int t = 0; t < k->tetrahedron_count; ++t) {
    const int *v = vertices_of(k->tetrahedra[t]);
    const int c[4] = {v[0], v[1], v[2], v[3]};
    const int ref = k->tetrahedra[t].v[kHybVolumeRef];
    bool repeated = false, outside = false;
    for (int i = 0; i < 4; ++i) {
      outside |= c[i] < 0 || c[i] >= nv;
      for (int j = i + 1; j < 4; ++j) repeated |= c[i] == c[j];
    }
    if (repeated) continue;
    // volume_of would read outside the vertex array for such an index, so the volume is set to 0
    // without a look at the vertices.
    const double vol = outside ? 0 : volume_of(k, c[0], c[1], c[2], c[3]);
    if (vol > 0) {
      kept = hyb_add_tetra_record(k->tetrahedra, kept, c[0], c[1], c[2], c[3], ref);
      continue;
    }
    std::printf("WARNING : tetrahedron %i [%i %i %i %i] has a negative volume: %f \n", kept, c[1], c[0], c[2], c[3],
                vol);
    // Exchanging the first two vertices negates the volume, so -0.5 becomes 0.5. The element's own
    // tag is lost here: the turned tetrahedron carries 3 in its place.
    kept = hyb_add_tetra_record(k->tetrahedra, kept, c[1], c[0], c[2], c[3], 3);
    ++turned;
  }
  k->tetrahedron_count = kept;
  if (turned == 1) std::printf("WARNING : there is %i inverted tetrahedron \n", turned);
  if (turned > 1) std::printf("WARNING : there are %i inverted tetrahedra \n", turned);
  return 0;
}

// Tests the tetrahedra of both base diagonals, so a base with an inward corner fails even when the
// volume is positive. With the base (0,0), (1,0), (0.2,0.2), (0,1) and the apex at height 1,
// hyb_pyramid_volume is about 0.067, but the tetrahedron 1, 2, 3, 4 gives -0.1.
int hyb_pyramid_is_valid(const kmesh *k, const int *v) {
  return volume_of(k, v[0], v[1], v[2], v[4]) > 0 && volume_of(k, v[0], v[2], v[3], v[4]) > 0 &&
         volume_of(k, v[0], v[1], v[3], v[4]) > 0 && volume_of(k, v[1], v[2], v[3], v[4]) > 0;
}

// Longest edge times total face area over volume, scaled: the value does not depend on size, and
// grows without bound as the element flattens. A longest edge of 1, an area of 1.7321 and a volume
// of 0.11785, as in the regular tetrahedron, give 1.
double hyb_tetra_quality(const double *a, const double *b, const double *c, const double *d) {
  const double volume = hyb_tet_volume(a, b, c, d);
  // Written as a negation so that a volume that is not a number also ends up as infinitely bad.
  if (!(volume > 0)) return std::numeric_limits<double>::infinity();
  const vec3 p[4] = {vec3::of(a), vec3::of(b), vec3::of(c), vec3::of(d)};
  double longest = 0;
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) longest = std::fmax(longest, qv::dist(p[i], p[j]));
  static constexpr int kFaces[4][3] = {{1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}};
  double area = 0;
  for (const auto &f : kFaces) area += qv::norm(qv::triangle_normal(p[f[0]], p[f[1]], p[f[2]])) / 2;
  return 0.06804138174397717 * longest * area / volume;
}

// Prints nothing below verbosity 11. The test is on the summed volume, so it is weaker for
// pyramids than check_hybrid_validity, which has the same threshold.
void check_hybrid_volume(const kmesh *k, int verbose) {
  if (verbose < 11) return;
  int pyramids = 0, prisms = 0;
  for (int i = 0; i < k->pyramid_count; ++i) {
    const int *v = vertices_of(k->pyramids[i]);
    const double vol = pyramid_volume(k, v);
    if (vol > 0) continue;
    ++pyramids;
    std::printf(" %%%% warning : pyra %i has a negativ volume : %f\n", i, vol);
    print_pyramid_mesh(k, v);
  }
  for (int i = 0; i < k->prism_count; ++i) {
    const double vol = prism_volume(k, vertices_of(k->prisms[i]));
    if (vol > 0) continue;
    ++prisms;
    std::printf(" %%%% warning : prism %i has a negativ volume : %f\n", i, vol);
  }
  if (pyramids) std::printf(" %%%% warning : there are %i negativ pyramids \n", pyramids);
  if (prisms) std::printf(" %%%% warning : there are %i negativ prisms \n", prisms);
}

void check_hybrid_validity(const kmesh *k, int verbose) {
  if (verbose <= 10) return;
  int pyramids = 0, prisms = 0;
  for (int i = 0; i < k->pyramid_count; ++i) {
    const int *v = vertices_of(k->pyramids[i]);
    if (hyb_pyramid_is_valid(k, v)) continue;
    ++pyramids;
    // The validity test answers yes or no for four tetrahedra together, so there is no single
    // volume to show.
    std::printf(" %%%% warning : pyra %i has a negativ volume : %i\n", i, 0);
    print_pyramid_mesh(k, v);
  }
  for (int i = 0; i < k->prism_count; ++i) {
    const double vol = prism_volume(k, vertices_of(k->prisms[i]));
    if (vol > 0) continue;
    ++prisms;
    std::printf(" %%%% warning : prism %i has a negativ volume : %f\n", i, vol);
  }
  if (pyramids) std::printf(" %%%% warning : there are %i invalid pyramids \n", pyramids);
  if (prisms) std::printf(" %%%% warning : there are %i invalid prisms \n", prisms);
}

// t must hold ten ascending thresholds, which make nine bins closed below and open above: a value
// equal to t[0] falls in the first bin, one equal to t[9] in the last line. Infinite values go to
// that last line too. A value that is not a number enters no bin but still counts in n, so the
// percentages then add up to less than 100.
void hyb_print_histogram(const double *values, int n, const double *t, const char *label, const char *title) {
  const double inf = std::numeric_limits<double>::infinity();
  std::printf("\nhistogramme : %s\n\n", title);
  std::printf(" min %f, max %f \n", inf, -inf);
  int bins[9] = {}, below = 0, above = 0;
  double lo = inf, hi = -inf;
  for (int i = 0; i < n; ++i) {
    const double v = values[i];
    lo = std::fmin(lo, v), hi = std::fmax(hi, v);
    if (v < t[0]) {
      ++below;
    } else if (v >= t[9]) {
      ++above;
    } else {
      for (int b = 0; b < 9; ++b)
        if (t[b] <= v && v < t[b + 1]) {
          ++bins[b];
          break;
        }
    }
  }
  std::printf(" min %f, max %f \n", n >= 1 ? lo : inf, n >= 1 ? hi : -inf);
  // Guards the division for an empty array, whose bins are still printed, with zeros.
  auto percent = [n](int count) { return n > 0 ? count * 100.0 / n : 0.0; };
  if (below) std::printf("    %s < %f \t\t: %f \t%i\n", label, t[0], percent(below), below);
  for (int b = 0; b < 9; ++b) {
    std::printf("%f < %s < %f \t: %f \t%i \t", t[b], label, t[b + 1], percent(bins[b]), bins[b]);
    // One star for each full tenth of the values: 37 out of 100 give 3 stars.
    const int stars = n > 0 ? static_cast<int>(std::floor(bins[b] * 10.0 / n)) : 0;
    for (int s = 0; s < stars; ++s) std::putchar('*');
    std::putchar('\n');
  }
  if (above) std::printf("    %s >= %f \t\t: %f \t%i\n", label, t[9], percent(above), above);
}

namespace {

double edge(const kmesh *k, int a, int b) {
  double p[3], q[3];
  point(k, a, p), point(k, b, q);
  return qv::dist3(p, q);
}

double pyramid_quality(const kmesh *k, const int *v) {
  static constexpr int kTets[4][4] = {{0, 1, 2, 4}, {0, 2, 3, 4}, {0, 1, 3, 4}, {1, 2, 3, 4}};
  // The worst of the four tetrahedra decides, over both base diagonals; a single one without
  // positive volume makes the whole pyramid infinite.
  double q = -std::numeric_limits<double>::infinity();
  for (const auto &t : kTets) {
    double p[4][3];
    for (int i = 0; i < 4; ++i) point(k, v[t[i]], p[i]);
    q = std::fmax(q, hyb_tetra_quality(p[0], p[1], p[2], p[3]));
  }
  return q;
}

// The pyramid as its two tetrahedra (base v0..v3, apex v4) in a mesh file of
// the debug directory.
void write_pyramid_file(const kmesh *k, int number, const int *v) {
  char name[32];
  std::snprintf(name, sizeof name, "pyra-%i.mesh", number);
  char path[4096];
  // Without a usable path no file is written, and no context is created either.
  if (!kmesh_debug_path(k, name, path, sizeof path)) return;
  // A private context keeps this small mesh apart from the application's context.
  quorvane_context_t *context = quorvane_context_new();
  quorvane_mesh_t *mesh = context ? quorvane_mesh_new_in_memory(context) : nullptr;
  if (mesh && quorvane_mesh_set_vertex_count(mesh, 5) == 0 && quorvane_mesh_set_tetrahedron_count(mesh, 2) == 0) {
    for (int i = 0; i < 5; ++i) {
      double p[3];
      point(k, v[i], p);
      // The mesh interface numbers its vertices and tetrahedra from 1, hence i + 1 here, t + 1
      // below and the indices in kTets.
      quorvane_mesh_set_vertex_coordinates(mesh, i + 1, p);
    }
    static const int kTets[2][4] = {{1, 2, 3, 5}, {1, 3, 4, 5}};
    const int tag = 1;
    for (int t = 0; t < 2; ++t) {
      quorvane_mesh_set_tetrahedron_vertices(mesh, t + 1, kTets[t]);
      quorvane_mesh_set_tetrahedron_tag(mesh, t + 1, &tag);
    }
    quorvane_mesh_write_mesh(mesh, path);
  }
  quorvane_mesh_delete(mesh);
  quorvane_context_delete(context);
}

// n doubles, nullptr when n < 1 or memory runs out.
double *doubles(int n) {
  // Null stands for both an empty request and a failed one, so a caller that accepts n of 0 has to
  // look at the count as well, as hyb_report_layer_aspect does.
  return n > 0 ? static_cast<double *>(quorvane_calloc(static_cast<std::size_t>(n), sizeof(double))) : nullptr;
}

}  // namespace

void hyb_report_pyramid_quality(const kmesh *k) {
  if (k->pyramid_count <= 0) return;  // no worst pyramid to name
  double *q = doubles(k->pyramid_count);
  if (!q) return;
  int worst = 0;
  for (int i = 0; i < k->pyramid_count; ++i) {
    const int *v = vertices_of(k->pyramids[i]);
    q[i] = pyramid_quality(k, v);
    // q[i] is stored before this comparison, so the first round compares q[0] with itself. The
    // strict test keeps the first of several equally bad pyramids, infinite ones included.
    if (q[i] > q[worst]) worst = i;
    if (q[i] > 50 && k->debug) {
      std::printf("q_pyra %i : %f, %i %i %i %i %i \n", i, q[i], v[0], v[1], v[2], v[3], v[4]);
      write_pyramid_file(k, i, v);
    }
  }
  const int *w = vertices_of(k->pyramids[worst]);
  std::printf("qmax : %f, %i %i %i %i %i \n", q[worst], w[0], w[1], w[2], w[3], w[4]);
  static constexpr double kThresholds[10] = {1, 2, 3, 4, 5, 10, 20, 50, 100, 1000};
  hyb_print_histogram(q, k->pyramid_count, kThresholds, "Q_pyra", "Q_pyra");
  quorvane_free(q);
}

// A ratio of edge lengths, small for thin layers: a height of 0.02 over a shortest base edge of 1
// gives 0.02, in the bin from 0.01 to 0.05. A base edge of length zero makes it infinite, or not a
// number when the height is zero too.
double hyb_prism_aspect(const kmesh *k, const int *v) {
  const double height = std::fmin(edge(k, v[3], v[0]), edge(k, v[4], v[1]));
  const double base = std::fmin(edge(k, v[1], v[0]), std::fmin(edge(k, v[2], v[1]), edge(k, v[0], v[2])));
  return height / base;
}

double hyb_hexa_aspect(const kmesh *k, const int *v) {
  const double height = std::fmin(edge(k, v[4], v[0]), edge(k, v[5], v[1]));
  const double base = std::fmin(std::fmin(edge(k, v[1], v[0]), edge(k, v[2], v[1])),
                                std::fmin(edge(k, v[3], v[2]), edge(k, v[0], v[3])));
  return height / base;
}

double hyb_prism_min_height(const kmesh *k, const int *v) {
  return std::fmin(edge(k, v[3], v[0]), std::fmin(edge(k, v[4], v[1]), edge(k, v[5], v[2])));
}

void hyb_report_layer_aspect(const kmesh *k) {
  std::printf("%i %i \n", k->prism_count, k->hexahedron_count);
  static constexpr double kThresholds[10] = {0.001, 0.005, 0.01, 0.05, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
  double *prisms = doubles(k->prism_count), *hexes = doubles(k->hexahedron_count);
  // A null array is an error only where there are elements to measure; a mesh with prisms and no
  // hexahedra still gets its report.
  if ((k->prism_count > 0 && !prisms) || (k->hexahedron_count > 0 && !hexes)) {
    quorvane_free(prisms);
    quorvane_free(hexes);
    return;
  }
  for (int i = 0; i < k->prism_count; ++i) prisms[i] = hyb_prism_aspect(k, vertices_of(k->prisms[i]));
  for (int i = 0; i < k->hexahedron_count; ++i) hexes[i] = hyb_hexa_aspect(k, vertices_of(k->hexahedra[i]));
  hyb_print_histogram(prisms, k->prism_count, kThresholds, "y/x", "y/x");
  hyb_print_histogram(hexes, k->hexahedron_count, kThresholds, "y/x", "y/x");
  // Reuses the prism array for the heights. These are lengths in the units of the mesh, not
  // ratios, so their spread over the same thresholds depends on the size of the model.
  for (int i = 0; i < k->prism_count; ++i) prisms[i] = hyb_prism_min_height(k, vertices_of(k->prisms[i]));
  hyb_print_histogram(prisms, k->prism_count, kThresholds, "h", "h");
  quorvane_free(prisms);
  quorvane_free(hexes);
}
