/*
 * Rebuilds a fan of contour triangles around a vertex P by placing one new vertex N inside it. The
 * two end triangles become quadrangles with N inserted into their inner edge, and the triangles
 * between them exchange P for N and so leave the contour vertex. Fans with one middle triangle are
 * handled directly by quadsx_merge_three_triangles; longer ones are first assembled as trial
 * records in long_fan, where quadsx_place_fan_vertex picks the position of N. Elements and
 * vertex_count change only once a rebuild is accepted, and N needs a vertex slot reserved
 * beforehand.
 */
#include "cleaner/tavrel/srcC/quadsx_fan.h"

#include <cstring>

#include "cleaner/tavrel/srcC/quadsx_merge.h"
#include "quorvane/alloc.h"

namespace tavrel {

// Searches g's vertices among the first three of h. The first marked match becomes `contour`, and
// a further match, marked or not, becomes `other`. Whatever is not found falls back to g's first
// vertex, so callers have to test the pair before relying on it.
void quadsx_shared_vertices(const quadsx_element &g, const quadsx_element &h, const quadsx_mesh &mesh, word &contour,
                            word &other) {
  contour = other = 0;
  for (word s = 0; s < g.nb_vertices && s < 4; ++s) {
    const word v = g.vertices[s];
    if (v != h.vertices[0] && v != h.vertices[1] && v != h.vertices[2]) continue;
    if (contour == 0 && mesh.vertex_mark[v] != 0) contour = v;
    else other = v;
  }
  if (contour == 0) contour = g.vertices[0];
  if (other == 0) other = g.vertices[0];
}

// Keeps the turning direction of the triangle whichever way round x and y are given. Inserting 12
// between 7 and 9 in (5, 7, 9) gives (5, 7, 12, 9); on the closing edge between 9 and 5 it gives
// (5, 7, 9, 12). Without such an edge q is left unwritten.
bool quadsx_insert_into_edge(const word tri[3], word x, word y, word n, word q[4]) {
  for (int e = 0; e < 3; ++e) {
    const word a = tri[e], b = tri[(e + 1) % 3];
    if (!((a == x && b == y) || (a == y && b == x))) continue;
    int k = 0;
    for (int s = 0; s < 3; ++s) {
      q[k++] = tri[s];
      if (s == e) q[k++] = n;
    }
    return true;
  }
  return false;
}

namespace {

int slot_in(const word *vertices, int count, word v) {
  for (int s = 0; s < count; ++s)
    if (vertices[s] == v) return s;
  return -1;
}

bool is_triangle(const quadsx_processor &p, word e) {
  // The range test comes first so that a bad index is never used to read a record.
  return e > 0 && e <= p.element_count && p.elements[e].number != -2 && p.elements[e].nb_vertices == 3;
}

// N's slot in the mesh, remembered so a refusal leaves it as it was.
struct vertex_slot {
  quadsx_mesh &mesh;
  word n;
  double uv[2], xyz[3];
  // Has to be built before any trial position is written. Restoring is an explicit call, so an
  // accepted vertex keeps its place.
  vertex_slot(quadsx_mesh &m, word k) : mesh(m), n(k) {
    std::memcpy(uv, m.uv + 2 * (k - 1), sizeof uv);
    std::memcpy(xyz, m.xyz + 3 * (k - 1), sizeof xyz);
  }
  void restore() const { quadsx_set_vertex(n, uv, xyz, mesh); }
};

}  // namespace

// Enters each element in the other's first empty neighbour slot. A side without an empty slot
// stays as it is, and no check is made for a link that already exists.
void quadsx_link_elements(quadsx_processor &processor, word a, word b) {
  quadsx_element &ea = processor.elements[a], &eb = processor.elements[b];
  for (word &s : ea.neighbours)
    if (s == 0) {
      s = eb.number;
      break;
    }
  for (word &s : eb.neighbours)
    if (s == 0) {
      s = ea.number;
      break;
    }
}

// The number is deliberately not copied: the target keeps its own identity in the table.
void quadsx_copy_element(const quadsx_element &from, quadsx_element &to) {
  to.nb_vertices = from.nb_vertices;
  std::memcpy(to.vertices, from.vertices, sizeof to.vertices);
  std::memcpy(to.neighbours, from.neighbours, sizeof to.neighbours);
}

// T lies between S and U, sharing P and q1 with S, P and q2 with U. N goes halfway between P and
// the midpoint of q1 and q2: with P = (0,0), q1 = (4,0) and q2 = (0,4) in (u, v), that is (1,1). S
// and U take N into their edges at P, and T becomes N, q1, q2.
int quadsx_merge_three_triangles(quadsx_processor &processor, quadsx_mesh &mesh, word s, word t, double threshold,
                                 word u, word &vertex_count, word contour_count, word quality_check) {
  if (!is_triangle(processor, s) || !is_triangle(processor, t) || !is_triangle(processor, u)) return -1;
  if (vertex_count + 1 > mesh.vertex_count) return -1;  // no free vertex slot
  quadsx_element &se = processor.elements[s], &te = processor.elements[t], &ue = processor.elements[u];
  word p = 0, q1 = 0, p2 = 0, q2 = 0;
  quadsx_shared_vertices(se, te, mesh, p, q1);
  quadsx_shared_vertices(ue, te, mesh, p2, q2);
  // Both pairs must meet in the same contour vertex, and each needs a distinct second one; this
  // also catches the fallbacks of quadsx_shared_vertices.
  if (p != p2 || q1 == p || q2 == p) return -1;
  // N would split these two edges, so line edges must not be among them.
  if (quadsx_line_edge(mesh, p, q1) || quadsx_line_edge(mesh, p, q2)) return -1;
  double uv_m[2], xyz_m[3], uv_n[2], xyz_n[3];
  if (!quadsx_midpoint_of_vertices(q1, q2, uv_m, xyz_m, mesh)) return -1;
  if (!quadsx_midpoint_of_points(mesh.uv + 2 * (p - 1), uv_m, uv_n, xyz_n, mesh)) return -1;
  const word n = vertex_count + 1;
  word s4[4], u4[4], t3[3];
  if (!quadsx_insert_into_edge(se.vertices, p, q1, n, s4) || !quadsx_insert_into_edge(ue.vertices, p, q2, n, u4)) return -1;
  std::memcpy(t3, te.vertices, sizeof t3);
  const int tp = slot_in(t3, 3, p);
  if (tp < 0) return -1;
  t3[tp] = n;
  word fold = 0;
  // Both quadrangles are measured with N's coordinates passed in, so nothing is stored yet.
  // Smaller measures are better. A fold refuses the rebuild even with the quality check off.
  for (const word *quad : {s4, u4}) {
    const double measure = quadsx_quad_quality_with_point(slot_in(quad, 4, n), quad, xyz_n, mesh, fold);
    if ((quality_check != 0 && !(measure < threshold)) || fold != 0) return -1;
  }
  const int slot = tp;
  if (quality_check != 0 && !(quadsx_tri_quality_with_points(&slot, 1, t3, xyz_n, mesh) < threshold)) return -1;
  // From here on nothing can fail; every refusal above has left elements, vertices and
  // vertex_count as they were.
  vertex_count = n;
  quadsx_set_vertex(n, uv_n, xyz_n, mesh);
  quadsx_set_quad(se, s4);
  quadsx_set_quad(ue, u4);
  te.vertices[tp] = n;
  // S and U now share the edge from P to N, which did not exist before.
  quadsx_link_elements(processor, s, u);
  // T has lost P, so its contour count must be taken again.
  mesh.contour_vertex_count[t] = quadsx_count_contour_vertices(te, contour_count);
  return 1;
}

void quadsx_place_fan_vertex(word k, word singles, const quadsx_element *list, double point[3], quadsx_mesh &mesh,
                             word n, double threshold, word &result, word quality_check, double &mean) {
  result = -1;
  mean = 0.0;
  if (k < 2) return;
  // The caller puts P first in record 1, and in each triangle record the vertex that the preceding
  // element lacks. Every candidate for N is the midpoint between P and one of those outer
  // vertices.
  const word p = list[1].vertices[0];
  word best = 0, best_accepted = -1;
  double best_sum = 0.0, best_uv[2] = {}, best_xyz[3] = {};
  bool first = true;
  // Up to four singles only record 2 is tried; with six, records 2, 3 and 4 are.
  const word last = singles > 4 ? singles - 2 : 2;
  for (word j = 2; j <= last && j <= k; ++j) {
    double uv[2], xyz[3];
    if (!quadsx_midpoint_of_vertices(p, list[j].vertices[0], uv, xyz, mesh)) continue;
    // N is written into the mesh because the quality functions below read their coordinates there.
    // The slot is thus overwritten even if the result is a refusal, and the caller must restore
    // it.
    quadsx_set_vertex(n, uv, xyz, mesh);
    word accepted = 0;
    double sum = 0.0;
    for (word r = 1; r <= k; ++r) {
      word fold = 0;
      const bool quad = r == 1 || r == k;
      const double measure = quad ? quadsx_quad_quality(mesh.xyz, list[r].vertices, fold)
                                  : quadsx_tri_quality(mesh.xyz, list[r].vertices);
      // Only the first evaluation also holds a fold against a quadrangle.
      if (measure < threshold && !(quad && first && fold != 0)) ++accepted;
      sum += measure;
    }
    first = false;
    // The number of accepted elements counts first, and the sum of measures only breaks ties: five
    // accepted with sum 2.0 beat four accepted with sum 1.0.
    if (best == 0 || accepted > best_accepted || (accepted == best_accepted && sum < best_sum)) {
      best = j, best_accepted = accepted, best_sum = sum;
      std::memcpy(best_uv, uv, sizeof uv);
      std::memcpy(best_xyz, xyz, sizeof xyz);
    }
  }
  if (best == 0) return;  // no candidate could be placed
  quadsx_set_vertex(n, best_uv, best_xyz, mesh);
  std::memcpy(point, best_xyz, sizeof best_xyz);
  mean = best_sum / static_cast<double>(k);
  // 1 when every element passed, 0 when some did not but the check is off, and -1 when the check
  // is on.
  result = best_accepted == k ? 1 : quality_check != 0 ? -1 : 0;
}

namespace {

// S, the `singles` triangles from B on, then U, in a list of K = singles +
// 2 records; `candidates` bounds the positions tried for N.
int long_fan(quadsx_processor &processor, quadsx_mesh &mesh, word singles, word s, word b, double threshold, word u,
             word &vertex_count, word contour_count, word pivot, word quality_check, word candidates) {
  // Records are used from 1: for three singles k is 5, with S in 1, the triangles in 2 to 4 and U
  // in 5.
  const word k = singles + 2;
  if (singles < 1 || !is_triangle(processor, s) || !is_triangle(processor, b) || !is_triangle(processor, u))
    return -1;
  if (vertex_count + 1 > mesh.vertex_count) return -1;
  auto *list = static_cast<quadsx_element *>(quorvane_calloc(static_cast<std::size_t>(k) + 2, sizeof(quadsx_element)));
  if (list == nullptr) {
    mesh.short_of_memory = 1;
    return -1;
  }
  const word n = vertex_count + 1;
  int status = -1;
  // Runs once; each break is a refusal that still reaches the release of the list.
  do {
    const quadsx_element &se = processor.elements[s];
    word p1 = 0, q = 0;
    quadsx_shared_vertices(se, processor.elements[b], mesh, p1, q);
    if (quadsx_line_edge(mesh, p1, q)) break;
    word s4[4];
    if (!quadsx_insert_into_edge(se.vertices, p1, q, n, s4)) break;
    // Rotated so that P comes first, where quadsx_place_fan_vertex expects it.
    const int first = slot_in(s4, 4, p1);
    for (int i = 0; i < 4; ++i) list[1].vertices[i] = s4[(first + i) % 4];
    list[1].nb_vertices = 4, list[1].number = s;
    std::memcpy(list[1].neighbours, se.neighbours, sizeof se.neighbours);
    // The fan walk, bounded by the list.
    word o = s, x = b;
    bool walked = true;
    for (word r = 2; r <= singles + 1; ++r) {
      const quadsx_element &oe = processor.elements[o], &xe = processor.elements[x];
      word px = 0, qx = 0;
      quadsx_shared_vertices(xe, oe, mesh, px, qx);
      // Slot of the vertex that x does not share with its predecessor o. The record starts there,
      // which supplies the outer vertex for a candidate position.
      int f = -1;
      for (int sl = 0; sl < 3; ++sl)
        if (slot_in(oe.vertices, 3, xe.vertices[sl]) < 0) f = sl;
      if (quadsx_line_edge(mesh, px, qx) || f < 0 || slot_in(xe.vertices, 3, px) < 0) {
        walked = false;
        break;
      }
      quadsx_element &rec = list[r];
      for (int i = 0; i < 3; ++i) rec.vertices[i] = xe.vertices[(f + i) % 3] == px ? n : xe.vertices[(f + i) % 3];
      rec.nb_vertices = 3, rec.number = x;
      std::memcpy(rec.neighbours, xe.neighbours, sizeof xe.neighbours);
      // Stops before advancing, so that x still names the last fan triangle when U's shared edge
      // is looked up.
      if (r == singles + 1) break;
      word next = 0;
      for (word c : xe.neighbours)
        if (next == 0 && c > 0 && c != o && c <= processor.element_count && processor.elements[c].number != -2 &&
            mesh.contour_vertex_count[c] > 0 && quadsx_holds(processor.elements[c], pivot))
          next = c;
      // A fan that reaches an end or a quadrangle before `singles` triangles have been collected
      // does not match its count and is refused.
      if (!is_triangle(processor, next) || next == s || next == u) {
        walked = false;
        break;
      }
      o = x, x = next;
    }
    if (!walked) break;
    const quadsx_element &ue = processor.elements[u];
    word p2 = 0, q2 = 0;
    quadsx_shared_vertices(ue, processor.elements[x], mesh, p2, q2);
    if (quadsx_line_edge(mesh, p2, q2)) break;
    quadsx_element &last = list[singles + 2];
    if (!quadsx_insert_into_edge(ue.vertices, p2, q2, n, last.vertices)) break;
    last.nb_vertices = 4, last.number = u;
    std::memcpy(last.neighbours, ue.neighbours, sizeof ue.neighbours);
    const vertex_slot saved(mesh, n);
    double point[3], mean = 0.0;
    word result = -1;
    quadsx_place_fan_vertex(k, candidates, list, point, mesh, n, threshold, result, quality_check, mean);
    if (result == -1) {
      // Trial positions were written to N's slot, so a refusal has to put the old coordinates
      // back.
      saved.restore();
      break;
    }
    vertex_count = n;
    // The table is changed only now, each record going back to the element it was made from.
    for (word r = 1; r <= k; ++r) quadsx_copy_element(list[r], processor.elements[list[r].number]);
    quadsx_link_elements(processor, s, u);
    // Only the triangles between the two ends are recounted, since they gave up P.
    for (word r = 2; r < k; ++r)
      mesh.contour_vertex_count[list[r].number] =
          quadsx_count_contour_vertices(processor.elements[list[r].number], contour_count);
    status = 1;
  } while (false);
  quorvane_free(list);
  return status;
}

}  // namespace

int quadsx_merge_long_fan(quadsx_processor &processor, quadsx_mesh &mesh, word singles, word multis, word s, word b,
                          double threshold, word u, word &vertex_count, word contour_count, word pivot,
                          word quality_check) {
  // The list holds S, the fan and U: anything else is not such a fan.
  if (multis != 2) return -1;
  return long_fan(processor, mesh, singles, s, b, threshold, u, vertex_count, contour_count, pivot, quality_check,
                  singles);
}

int quadsx_merge_two_fan_triangles(quadsx_processor &processor, quadsx_mesh &mesh, word t1, word t2, word u,
                                   double threshold, word &vertex_count, word contour_count, word quality_check) {
  // T2 is the middle triangle; T1 and U become the quadrangles.
  return quadsx_merge_three_triangles(processor, mesh, t1, t2, threshold, u, vertex_count, contour_count,
                                      quality_check);
}

int quadsx_merge_quad_ended_long_fan(quadsx_processor &processor, quadsx_mesh &mesh, word singles, word multis,
                                     word qd, word t1, word u, double threshold, word &vertex_count,
                                     word contour_count, word pivot, word quality_check) {
  // T1, beside the quadrangle QD, takes the part of S, so at least one more single is needed
  // between it and U.
  if (multis != 1 || singles < 2 || !is_triangle(processor, t1)) return -1;
  word next = 0;
  for (word c : processor.elements[t1].neighbours)
    if (next == 0 && c > 0 && c != qd && c <= processor.element_count && processor.elements[c].number != -2 &&
        mesh.contour_vertex_count[c] > 0 && quadsx_holds(processor.elements[c], pivot))
      next = c;
  if (next == 0) return -1;
  // T1 is no longer among the middle triangles, hence singles - 1: three singles give a list of
  // four records, T1, two triangles and U. The candidate bound still uses the full number.
  return long_fan(processor, mesh, singles - 1, t1, next, threshold, u, vertex_count, contour_count, pivot,
                  quality_check, singles);
}

int quadsx_merge_triangle_fan(quadsx_processor &processor, quadsx_mesh &mesh, word singles, word multis,
                              word first_stop, word before_first_stop, double threshold, word second_stop,
                              word contour_count, word &vertex_count, word &remaining, word pivot,
                              word quality_check) {
  if (singles == 1) {
    if (quadsx_merge_three_triangles(processor, mesh, first_stop, before_first_stop, threshold, second_stop,
                                     vertex_count, contour_count, quality_check) != 1)
      return -1;
    // Two triangles became quadrangles and the middle one left P, so three fewer are counted.
    remaining -= 3;
    return 1;
  }
  if (quadsx_merge_long_fan(processor, mesh, singles, multis, first_stop, before_first_stop, threshold, second_stop,
                            vertex_count, contour_count, pivot, quality_check) != 1)
    return -1;
  // Covers both ends and everything between: four singles and two multis lower the count by 6.
  remaining -= singles + multis;
  return 1;
}

}  // namespace tavrel
