/*
 * Turns layer records, eight-slot hexahedra that may repeat vertices, into real elements, and
 * compacts the vertex list. Slots 0-3 are read as one face and 4-7 as the opposite one, so equal
 * slots tell which edges have collapsed. hyb_remove_ghosts reads the `link` values that
 * hyb_remove_free_vertices overwrites, so it has to come first. hyb_kmesh_analysis supplies the
 * counts the conversion sizes its stores from and the tag by which it keeps hexahedra. Where a
 * collapsed record matches no simple element, a centre vertex is added and the record's faces are
 * joined to it.
 */
#include "hybrid/kernel/output/hyb_cleanup.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>

#include "hybrid/kernel/checks/hyb_checks.h"
#include "hybrid/kernel/records/hyb_records.h"
#include "quorvane/alloc.h"

namespace {

// The distinct vertices of a record's eight slots, in first-seen order.
int distinct_vertices(const int *s, int out[8]) {
  // Entries of `out` past the returned count stay unset. First-seen order keeps the winding of a
  // face: slots 5 5 7 9 9 9 9 9 give 5 7 9.
  int n = 0;
  for (int i = 0; i < 8; ++i) {
    bool seen = false;
    for (int j = 0; j < n && !seen; ++j) seen = out[j] == s[i];
    if (!seen) out[n++] = s[i];
  }
  return n;
}

// Five to eight keep their own number, and the conversion relies on 8 meaning a hexahedron with no
// repeated vertex; four distinct vertices give 1, not 4.
int shape_code(int distinct) { return distinct <= 2 ? 2 : distinct == 3 ? 3 : distinct == 4 ? 1 : distinct; }

double volume(const kmesh *k, int a, int b, int c, int d) {
  const hyb_vertex_record &p = k->vertices[a], &q = k->vertices[b], &r = k->vertices[c], &t = k->vertices[d];
  return hyb_tetra_signed_volume(p, q, r, t);
}

// The conversion's writers; the stores were sized beforehand.
struct converter {
  kmesh *k;
  const int *s;  // the record's slots

  void tetra(int a, int b, int c, int d) {
    // The writer's result becomes the new count, so a call appends at the current end and
    // tetrahedra made earlier stay in front.
    k->tetrahedron_count = hyb_add_tetra_record(k->tetrahedra, k->tetrahedron_count, a, b, c, d, 3);
  }
  void pyramid(int a, int b, int c, int d, int apex) {
    k->pyramid_count = hyb_set_pyramid_record(k->pyramids, k->pyramid_count, a, b, c, d, apex, 5);
  }
  void pyramid_slots(int a, int b, int c, int d, int apex) { pyramid(s[a], s[b], s[c], s[d], s[apex]); }
  void prism_slots(int a, int b, int c, int d, int e, int f) {
    k->prism_count = hyb_set_volume_element_record(k->prisms, k->prism_count, s[a], s[b], s[c], s[d], s[e], s[f],
                                                   -1, -1, 6, 6);
  }
  // A new vertex (tag 0) at the mean of the eight slots' positions.
  int centre() {
    // A repeated slot weighs as often as it occurs: with seven distinct vertices the collapsed one
    // counts 2/8 and the other six 1/8 each.
    double x = 0, y = 0, z = 0;
    for (int i = 0; i < 8; ++i) {
      const hyb_vertex_record &p = k->vertices[s[i]];
      x += p.x / 8, y += p.y / 8, z += p.z / 8;
    }
    const int m = k->vertex_count;
    k->vertex_count = hyb_add_vertex_record(k->vertices, m, 0, x, y, z);
    return m;
  }
  void tetra_centre(int a, int b, int c, int m) { tetra(s[a], s[b], s[c], m); }
  void pyramid_centre(int a, int b, int c, int d, int m) { pyramid(s[a], s[b], s[c], s[d], m); }
};

bool all_different(const int *s, const int *slots, int n) {
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j)
      if (s[slots[i]] == s[slots[j]]) return false;
  return true;
}

void convert_five(converter &c) {
  const int *s = c.s;
  if (s[2] == s[3]) {
    // The six tests are independent of each other, which is why six pyramids are reserved per
    // five-vertex record. Example: 10 11 12 12 10 13 14 14 passes the first test and gives the
    // base 11 13 14 12 with apex 10.
    if (s[4] == s[0]) c.pyramid_slots(1, 5, 7, 2, 4);
    if (s[5] == s[1]) c.pyramid_slots(0, 2, 6, 4, 5);
    if (s[7] == s[3]) c.pyramid_slots(0, 4, 5, 1, 3);
    if (s[6] == s[5]) c.pyramid_slots(0, 2, 5, 4, 1);
    if (s[5] == s[4]) c.pyramid_slots(0, 2, 6, 4, 1);
    if (s[4] == s[6]) c.pyramid_slots(1, 5, 4, 2, 0);
    return;
  }
  // The 24 pyramids a hexahedron holds: a base and four apexes a row.
  static constexpr int kBases[6][4] = {{3, 0, 4, 7}, {6, 5, 1, 2}, {3, 2, 1, 0},
                                       {4, 5, 6, 7}, {3, 7, 6, 2}, {1, 5, 4, 0}};
  static constexpr int kApexes[6][4] = {{1, 5, 2, 6}, {0, 4, 3, 7}, {4, 5, 6, 7},
                                        {0, 3, 1, 2}, {0, 1, 5, 4}, {2, 6, 3, 7}};
  // The first base and apex with five different vertices wins. For 0 1 2 3 4 4 4 4 the first two
  // bases repeat vertex 4, the third is 3 2 1 0 with apex 4, and it is written in reverse as 3 0 1
  // 2.
  for (int g = 0; g < 6; ++g)
    for (int a = 0; a < 4; ++a) {
      const int *o = kBases[g];
      const int slots[5] = {o[0], o[1], o[2], o[3], kApexes[g][a]};
      if (!all_different(s, slots, 5)) continue;
      c.pyramid_slots(o[0], o[3], o[2], o[1], kApexes[g][a]);
      return;
    }
}

void convert_six(converter &c) {
  const int *s = c.s;
  if (s[2] == s[3]) {
    // Slots 3 and 7 are left out: they are the second halves of the pairs that hyb_remove_ghosts
    // turns into 2-3 and 6-7.
    c.prism_slots(0, 1, 2, 4, 5, 6);
    return;
  }
  // Two neighbouring collapsed edges leave a prism whose triangles are the two side faces with one
  // collapsed edge each. With 0-4 and 1-5 collapsed these are 0 3 7 and 1 2 6.
  if (s[4] == s[0] && s[5] == s[1]) c.prism_slots(0, 3, 7, 1, 2, 6);
  if (s[5] == s[1] && s[6] == s[2]) c.prism_slots(0, 4, 1, 3, 7, 2);
  if (s[6] == s[2] && s[7] == s[3]) c.prism_slots(0, 3, 4, 1, 2, 5);
  if (s[7] == s[3] && s[4] == s[0]) c.prism_slots(0, 5, 1, 3, 6, 2);
  if (s[4] == s[0] && s[6] == s[2]) {
    // Collapsed edges that face each other across the record leave no prism. The centre is joined
    // to the quadrangle 0 1 2 3, to the four side faces, now triangles, and to the top face cut in
    // two on the diagonal of its uncollapsed vertices, here 5-7.
    const int m = c.centre();
    c.pyramid_centre(0, 1, 2, 3, m);
    static constexpr int kTets[6][3] = {{1, 0, 5}, {1, 5, 2}, {6, 7, 3}, {0, 3, 7}, {0, 7, 5}, {5, 7, 6}};
    for (const auto &t : kTets) c.tetra_centre(t[0], t[1], t[2], m);
  }
  if (s[5] == s[1] && s[7] == s[3]) {
    // The mirrored case: 4 and 6 are the uncollapsed top vertices, so the last two tetrahedra
    // share the diagonal 4-6.
    const int m = c.centre();
    c.pyramid_centre(0, 1, 2, 3, m);
    static constexpr int kTets[6][3] = {{0, 4, 1}, {2, 1, 6}, {2, 6, 7}, {7, 4, 0}, {1, 4, 6}, {6, 4, 7}};
    for (const auto &t : kTets) c.tetra_centre(t[0], t[1], t[2], m);
  }
}

// A first-pass pyramid standing on the base {s[i1], s[i2], s[i3], s[i4]} is
// replaced by two tetrahedra on the diagonal i2-i4 and marked 81 (dropped).
void split_neighbour_pyramid(converter &c, int first_pass, int i1, int i2, int i3, int i4) {
  const int *s = c.s;
  const int want[4] = {s[i1], s[i2], s[i3], s[i4]};
  // The search stops at `first_pass` so that pyramids made around centre vertices in the second
  // pass are not taken for neighbours.
  for (int p = 0; p < first_pass; ++p) {
    int *v = c.k->pyramids[p].v + kHybVolumeVertex;
    if (c.k->pyramids[p].v[kHybVolumeRef] == 81) continue;
    // Both sets hold four distinct vertices, so four matches mean the same base in whatever order
    // or rotation.
    int found = 0;
    for (int a = 0; a < 4; ++a)
      for (int b = 0; b < 4; ++b) found += v[a] == want[b];
    if (found != 4) continue;
    const int e = v[4];
    c.tetra(s[i1], s[i2], s[i4], e);
    c.tetra(s[i2], s[i3], s[i4], e);
    // The entry is marked instead of removed because the list is still being appended to; the
    // packing at the end of the conversion skips it.
    c.k->pyramids[p].v[kHybVolumeRef] = 81;
    return;
  }
}

void convert_seven(converter &c, int first_pass) {
  // One row per edge between bottom and top that can collapse: the three faces that stay
  // quadrangles, then four triangles (the two side faces at the collapsed edge and the two halves
  // of the top face). `top_face` starts at the collapsed vertex, so its second and fourth entries
  // are the ends of the diagonal the halves share.
  struct Edge {
    int bottom, top;
    int pyramids[3][4];
    int tetra[4][3];
    int top_face[4];
  };
  static constexpr Edge kEdges[4] = {
      {0, 4, {{0, 1, 2, 3}, {1, 5, 6, 2}, {2, 6, 7, 3}}, {{1, 0, 5}, {3, 7, 0}, {0, 7, 5}, {5, 7, 6}}, {4, 5, 6, 7}},
      {1, 5, {{0, 1, 2, 3}, {3, 7, 4, 0}, {2, 6, 7, 3}}, {{0, 4, 1}, {1, 6, 2}, {1, 4, 6}, {6, 4, 7}}, {5, 6, 7, 4}},
      {2, 6, {{0, 1, 2, 3}, {4, 5, 1, 0}, {3, 7, 4, 0}}, {{1, 5, 2}, {2, 7, 3}, {5, 4, 7}, {2, 5, 7}}, {6, 7, 4, 5}},
      {3, 7, {{0, 1, 2, 3}, {4, 5, 1, 0}, {2, 1, 5, 6}}, {{0, 3, 4}, {2, 6, 3}, {3, 6, 4}, {4, 6, 5}}, {7, 4, 5, 6}}};
  for (const Edge &e : kEdges) {
    // With seven distinct vertices just one pair of slots is equal, so at most one row applies.
    if (c.s[e.bottom] != c.s[e.top]) continue;
    const int m = c.centre();
    for (const auto &p : e.pyramids) c.pyramid_centre(p[0], p[1], p[2], p[3], m);
    for (const auto &t : e.tetra) c.tetra_centre(t[0], t[1], t[2], m);
    // The top face has just been cut into two triangles. A pyramid standing on it would still show
    // a whole quadrangle there, so it is cut on the same diagonal: for edge 0-4 that is 5-7.
    split_neighbour_pyramid(c, first_pass, e.top_face[0], e.top_face[1], e.top_face[2], e.top_face[3]);
  }
}

}  // namespace

int hyb_remove_ghosts(kmesh *k) {
  for (int t = 0; t < k->triangle_count; ++t)
    for (int i = 0; i < 3; ++i) {
      int &v = k->triangles[t].v[kHybFaceVertex + i];
      v = kmesh_vertex_root(k, v);
    }
  int kept = 0;
  for (int q = 0; q < k->quadrangle_count; ++q) {
    int c[4];
    for (int i = 0; i < 4; ++i) c[i] = kmesh_vertex_root(k, k->quadrangles[q].v[kHybFaceVertex + i]);
    int d[8];
    // The last corner is repeated to fill the eight slots distinct_vertices reads; the padding
    // adds no new vertex.
    const int slots[8] = {c[0], c[1], c[2], c[3], c[3], c[3], c[3], c[3]};
    const int n = distinct_vertices(slots, d);
    if (n == 4) {
      // Only the vertex slots move: the kept entry keeps its own tag.
      for (int i = 0; i < 4; ++i) k->quadrangles[kept].v[kHybFaceVertex + i] = d[i];
      // `kept` does not pass `q`, so writing in place cannot overwrite a quadrangle still to be
      // read.
      ++kept;
    } else if (n == 3) {
      if (k->triangle_count >= k->triangle_capacity) return -5;
      // Appended behind the front triangles with tag 0; the packing loop below then gives it tag 2
      // like the others, so the quadrangles have to be reduced first.
      k->triangle_count = hyb_set_triangle_record(k->triangles, k->triangle_count, d[0], d[1], d[2], 0);
    }
  }
  k->quadrangle_count = kept;
  int faces = 0;
  for (int t = 0; t < k->triangle_count; ++t) {
    const int *c = k->triangles[t].v + kHybFaceVertex;
    if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2]) continue;
    const int a = c[0], b = c[1], d = c[2];
    faces = hyb_set_triangle_record(k->triangles, faces, a, b, d, 2);
  }
  k->triangle_count = faces;
  for (int h = 0; h < k->hexahedron_count; ++h) {
    int *s = k->hexahedra[h].v + kHybVolumeVertex;
    const int l0 = k->vertices[s[0]].link, l1 = k->vertices[s[1]].link;
    const int l2 = k->vertices[s[2]].link, l3 = k->vertices[s[3]].link;
    // A link of zero or more means the vertex follows another one. The slots themselves are not
    // replaced by roots here, just reordered.
    if (l0 >= 0 && l0 == l1 && l2 >= 0 && l2 == l3) {
      // The pair in slots 0-1 moves to 3-2 and the pair in 2-3 to 6-7, leaving 0 1 2 and 4 5 6 as
      // the two triangles that convert_six and hyb_cut_prisms read.
      const int r[8] = {s[4], s[5], s[1], s[0], s[7], s[6], s[2], s[3]};
      for (int i = 0; i < 8; ++i) s[i] = r[i];
    }
  }
  return 0;
}

void hyb_kmesh_analysis(kmesh *k, int verbose, hyb_shape_counts *counts) {
  for (int &c : counts->counts) c = 0;
  for (int h = 0; h < k->hexahedron_count; ++h) {
    int d[8];
    const int n = distinct_vertices(k->hexahedra[h].v + kHybVolumeVertex, d);
    k->hexahedra[h].v[kHybVolumeRef] = shape_code(n);
    ++counts->counts[n - 1];
  }
  if (verbose > 10)
    for (int n = 1; n <= 8; ++n) std::printf("   %i elements with %i distinct vertices\n", counts->counts[n - 1], n);
}

int hyb_convert_degenerated_hexa(kmesh *k, int verbose, const hyb_shape_counts *counts) {
  // Without records the pyramid and prism lists are left as they are, not emptied.
  if (k->hexahedron_count == 0) return 0;
  // The counts must come from these same records, as the writers check no capacity. The factors
  // are worst cases: a six-vertex record matching both centre patterns gives 2 vertices, 2
  // pyramids and 12 tetrahedra; a seven-vertex one gives 1 vertex, 3 pyramids, 4 tetrahedra and 2
  // more from a split neighbour.
  const long long c4 = counts->counts[3], c5 = counts->counts[4], c6 = counts->counts[5], c7 = counts->counts[6];
  // Room for every element a record can give (the per-record counts can fall
  // short: a five-vertex record may give several pyramids, a six-vertex
  // centre pattern a vertex and seven elements).
  if (!kmesh_reserve(k->prisms, k->prism_capacity, 5 * c6 + c7 + 1) ||
      !kmesh_reserve(k->pyramids, k->pyramid_capacity, 6 * c5 + 2 * c6 + 3 * c7 + 1) ||
      !kmesh_reserve(k->tetrahedra, k->tetrahedron_capacity, k->tetrahedron_count + c4 + 12 * c6 + 6 * c7 + 1) ||
      !kmesh_reserve_vertices(k, k->vertex_count + 2 * c6 + c7 + 1))
    return -5;
  if (verbose > 10) std::printf(" ** convert degenerated hex to hybrid elements");
  // Pyramids and prisms start over, while tetrahedra are added behind the existing ones; the
  // reservation above counts accordingly.
  k->pyramid_count = 0;
  k->prism_count = 0;
  for (int h = 0; h < k->hexahedron_count; ++h) {
    const int *s = k->hexahedra[h].v + kHybVolumeVertex;
    int d[8];
    const int n = distinct_vertices(s, d);
    converter c{k, s};
    if (n == 4) {
      // Exchanging two vertices changes the sign of the volume, so the tetrahedron is written with
      // a volume that is not negative.
      if (volume(k, d[0], d[1], d[2], d[3]) < 0) std::swap(d[0], d[2]);
      c.tetra(d[0], d[1], d[2], d[3]);
    } else if (n == 5) {
      convert_five(c);
    } else if (n == 6) {
      convert_six(c);
    }
  }
  // Seven-vertex records wait for a second pass because they may have to split a pyramid that
  // comes from a record later in the list.
  const int first_pass = k->pyramid_count;
  for (int h = 0; h < k->hexahedron_count; ++h) {
    const int *s = k->hexahedra[h].v + kHybVolumeVertex;
    int d[8];
    converter c{k, s};
    if (distinct_vertices(s, d) == 7) convert_seven(c, first_pass);
  }
  int kept = 0;
  for (int h = 0; h < k->hexahedron_count; ++h) {
    // Relies on the tag hyb_kmesh_analysis wrote. Records with fewer than four distinct vertices
    // made no element above and disappear here.
    if (k->hexahedra[h].v[kHybVolumeRef] != 8) continue;
    const int *s = k->hexahedra[h].v + kHybVolumeVertex;
    const int c[8] = {s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]};
    kept = hyb_set_hexa_record(k->hexahedra, kept, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], 8);
  }
  k->hexahedron_count = kept;
  if (k->debug) std::printf("compress pyra tab %i \n", k->pyramid_count);
  int pyramids = 0;
  for (int p = 0; p < k->pyramid_count; ++p) {
    if (k->pyramids[p].v[kHybVolumeRef] == 81) {
      std::printf("ignore existing pyra ");
      continue;
    }
    const int *v = k->pyramids[p].v + kHybVolumeVertex;
    const int c[5] = {v[0], v[1], v[2], v[3], v[4]};
    pyramids = hyb_set_pyramid_record(k->pyramids, pyramids, c[0], c[1], c[2], c[3], c[4], 5);
  }
  k->pyramid_count = pyramids;
  if (k->debug) std::printf("new pyra %i \n", k->pyramid_count);
  return 0;
}

int hyb_cut_prisms(kmesh *k) {
  if (!kmesh_reserve(k->tetrahedra, k->tetrahedron_capacity, k->tetrahedron_count + 3LL * k->hexahedron_count + 1))
    return -5;
  // Row i brings corner i to the front. The last three rows exchange the two triangles and also
  // reverse their direction, so the prism keeps its orientation.
  static constexpr int kRename[6][6] = {{0, 1, 2, 3, 4, 5}, {1, 2, 0, 4, 5, 3}, {2, 0, 1, 5, 3, 4},
                                        {3, 5, 4, 0, 2, 1}, {4, 3, 5, 1, 0, 2}, {5, 4, 3, 2, 1, 0}};
  for (int h = 0; h < k->hexahedron_count; ++h) {
    const int *s = k->hexahedra[h].v + kHybVolumeVertex;
    const int a[6] = {s[0], s[1], s[2], s[4], s[5], s[6]};
    int t = 0;
    for (int i = 1; i < 6; ++i)
      if (a[i] < a[t]) t = i;
    int b[6];
    // Both sides touching b0 are cut from b0, the smallest number. Example: 7 3 9 | 8 5 4 has its
    // smallest at position 1 and becomes 3 9 7 | 5 4 8.
    for (int i = 0; i < 6; ++i) b[i] = a[kRename[t][i]];
    auto add = [&](int p, int q, int r, int w) {
      k->tetrahedron_count = hyb_add_tetra_record(k->tetrahedra, k->tetrahedron_count, p, q, r, w, 0);
    };
    // The side (b1, b2, b5, b4) away from b0, cut on its diagonal from the
    // smaller vertex number.
    if (std::min(b[1], b[5]) < std::min(b[2], b[4])) {
      // In the example min(9, 8) is not below min(7, 4), so the other branch cuts on 7-4, which
      // starts at the side's smallest vertex 4. A neighbour sees the same four numbers and picks
      // the same diagonal.
      add(b[0], b[1], b[2], b[5]), add(b[0], b[1], b[5], b[4]), add(b[0], b[4], b[5], b[3]);
    } else {
      add(b[0], b[1], b[2], b[4]), add(b[0], b[4], b[2], b[5]), add(b[0], b[4], b[5], b[3]);
    }
  }
  k->hexahedron_count = 0;
  return 0;
}

int hyb_remove_free_vertices(kmesh *k, int verbose) {
  const int nv = k->vertex_count;
  if (nv <= 0) return 0;
  // Input faces keep their numbers, so an unused input vertex below them
  // leaves a hole and the count can pass nv: room for twice as many.
  auto *scratch =
      static_cast<hyb_vertex_record *>(quorvane_calloc(2 * static_cast<std::size_t>(nv), sizeof(hyb_vertex_record)));
  if (!scratch) return -5;
  if (!kmesh_reserve_vertices(k, 2LL * nv)) {
    quorvane_free(scratch);
    return -5;
  }
  if (verbose > 10) std::printf("\nNumber of nodes before free nodes removal: %i\n", nv);
  // From here `link` means the new number, with -1 for none yet; what it said about followed
  // vertices is lost.
  for (int v = 0; v < nv; ++v) k->vertices[v].link = -1;
  int next = 0;
  auto keep_face = [&](const hyb_face_record &f, int n) {
    for (int i = 0; i < n; ++i) {
      const int v = f.v[kHybFaceVertex + i];
      if (v < 0 || v >= nv) continue;
      k->vertices[v].link = v;
      scratch[v] = k->vertices[v];
      // New numbers start above the highest input face vertex. With 10 vertices and vertex 9 on an
      // input face, numbering starts at 10 and can reach 19 entries, within the 20 reserved.
      if (v + 1 > next) next = v + 1;
    }
  };
  for (int t = 0; t < k->input_triangle_count; ++t) keep_face(k->input_triangles[t], 3);
  for (int q = 0; q < k->input_quadrangle_count; ++q) keep_face(k->input_quadrangles[q], 4);
  auto renumber = [&](hyb_volume_record *list, int count, int slots) {
    for (int e = 0; e < count; ++e)
      for (int i = 0; i < slots; ++i) {
        int &v = list[e].v[kHybVolumeVertex + i];
        if (v < 0 || v >= nv) continue;
        if (k->vertices[v].link < 0) {
          // The first use fixes the number. A slot must be visited just once, since its new number
          // could also be a valid old one and would be translated again.
          k->vertices[v].link = next;
          scratch[next] = k->vertices[v];
          ++next;
        }
        v = k->vertices[v].link;
      }
  };
  renumber(k->pyramids, k->pyramid_count, 5);
  renumber(k->prisms, k->prism_count, 6);
  renumber(k->hexahedra, k->hexahedron_count, 8);
  renumber(k->tetrahedra, k->tetrahedron_count, 4);
  k->vertex_count = next;
  // Holes left by unused input numbers come out as the zeroed records of the scratch array, and
  // each vertex ends up linked to itself.
  for (int v = 0; v < next; ++v) {
    k->vertices[v] = scratch[v];
    k->vertices[v].link = v;
  }
  quorvane_free(scratch);
  return 0;
}
