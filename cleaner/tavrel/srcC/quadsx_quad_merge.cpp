/*
 * Absorbs a triangle beside a quadrangle by adding one vertex N and reshaping the elements around
 * it. Each merge first builds its candidate elements in local arrays and tests them with N's
 * position passed in, since N is not in the mesh yet; the mesh is written only once nothing more
 * can fail, so a refused merge leaves it as it was. One rewrite turns two triangles into
 * quadrangles, while the others turn one into a quadrangle and append a new triangle, which moves
 * the leftover triangle elsewhere. Vertex and element numbers start at 1, and 0 means none.
 * Neighbour links must be kept in step on both sides.
 */
#include "cleaner/tavrel/srcC/quadsx_quad_merge.h"

#include "cleaner/tavrel/srcC/quadsx_fan.h"
#include "cleaner/tavrel/srcC/quadsx_merge.h"

namespace tavrel {

namespace {

// The three vertices of quadrangle `q` other than `skip` in q's order,
// `from` replaced by `to`.
void corner_triangle(const quadsx_element &q, word skip, word from, word to, word tri[3]) {
  int k = 0;
  // With q = (1, 2, 3, 4), skip 4, from 1 and to 9 this gives (9, 2, 3); keeping q's order keeps
  // its orientation. The bound on k protects tri when `skip` is not in q.
  for (int s = 0; s < 4 && k < 3; ++s)
    if (q.vertices[s] != skip) tri[k++] = q.vertices[s] == from ? to : q.vertices[s];
}

// Quadrangle with vertex `from` replaced by `to`.
void replaced(const quadsx_element &q, word from, word to, word out[4]) {
  for (int s = 0; s < 4; ++s) out[s] = q.vertices[s] == from ? to : q.vertices[s];
}

// A quadrangle candidate whose vertex `n` sits at `xyz`: not folded
// and, with the check on, below the threshold.
bool quad_passes(const word q[4], word n, const double xyz[3], const quadsx_mesh &mesh, double threshold,
                 word quality_check) {
  // `n` must be one of q's vertices, otherwise slot ends at 4, past the last corner.
  int slot = 0;
  while (slot < 4 && q[slot] != n) ++slot;
  word fold = 0;
  // The measure is computed even with the check off, because the same call reports the fold and a
  // folded quadrangle is refused either way. Lower is better, and a measure equal to the threshold
  // fails.
  const double measure = quadsx_quad_quality_with_point(slot, q, xyz, mesh, fold);
  return fold == 0 && (quality_check == 0 || measure < threshold);
}

// Triangle counterpart of quad_passes: there is no fold test here, so with the check off it
// accepts without computing anything.
bool tri_passes(const word tri[3], word n, const double xyz[3], const quadsx_mesh &mesh, double threshold,
                word quality_check) {
  if (quality_check == 0) return true;
  int slot = 0;
  while (slot < 3 && tri[slot] != n) ++slot;
  return quadsx_tri_quality_with_points(&slot, 1, tri, xyz, mesh) < threshold;
}

// uv(a) / 2 + (uv(b) + uv(c)) / 4 on the surface.
bool inner_point(word a, word b, word c, double uv[2], double xyz[3], const quadsx_mesh &mesh) {
  // Two midpoints in a row give the weights: with a = (0, 0), b = (4, 0), c = (0, 4) the first is
  // (2, 2) and the result (1, 1). mesh.uv holds two values per vertex from vertex 1, so vertex 5
  // starts at index 8. If either midpoint fails, the outputs must not be used.
  double uv_m[2], xyz_m[3];
  return quadsx_midpoint_of_vertices(b, c, uv_m, xyz_m, mesh) &&
         quadsx_midpoint_of_points(mesh.uv + 2 * (a - 1), uv_m, uv, xyz, mesh);
}

void set_triangle(quadsx_element &e, const word tri[3]) { quadsx_set_triangle(e, tri); }

// Must run after e's vertices are set, as it counts from them. quadsx_merge_triangle_at_quad reads
// the stored counts to pick its quadrangle, so a stale one would steer a later merge.
void recount(quadsx_processor &p, quadsx_mesh &mesh, word e, word contour_count) {
  mesh.contour_vertex_count[e] = quadsx_count_contour_vertices(p.elements[e], contour_count);
}

// f's neighbour W (not T) holding Qa but not P now borders E; E borders
// f, T and W.
void relink_cut_corner(quadsx_processor &processor, word f, word t, word qa, word p, word e) {
  quadsx_element &fe = processor.elements[f];
  word w = 0;
  for (word &s : fe.neighbours)
    if (w == 0 && s > 0 && s != t && quadsx_holds(processor.elements[s], qa) && !quadsx_holds(processor.elements[s], p)) {
      w = s;
      s = e;
    }
  // With no W, the edge beyond Qa has no neighbour, so there is no slot to take over and E is
  // added as a further neighbour of f.
  if (w == 0) quadsx_add_neighbour(fe, e);
  quadsx_element &ee = processor.elements[e];
  ee.neighbours[0] = f, ee.neighbours[1] = t, ee.neighbours[2] = w, ee.neighbours[3] = 0;
  if (w != 0) quadsx_replace_neighbour(processor.elements[w], f, e);
  // T keeps f across P-N and gains E across N-Qa, so its link to f is not replaced.
  quadsx_add_neighbour(processor.elements[t], e);
}

}  // namespace

// Needs T and M to be triangles that both meet f at one corner A. N goes inside f, f moves that
// corner to N, and T and M each take N into their edge on f. With f = (1, 2, 3, 4), A = 1, Y = 2,
// D = 4 and N = 9, f becomes (9, 2, 3, 4), T gains 9 between 1 and 2, and M gains 9 between 1 and
// 4.
void quadsx_give_corner_to_triangles(quadsx_processor &processor, quadsx_mesh &mesh, word t, word f, word m,
                                     const int positions[2], double threshold, word &vertex_count, word &result,
                                     word quality_check, word contour_count) {
  if (vertex_count + 1 > mesh.vertex_count) return;
  quadsx_element &te = processor.elements[t], &fe = processor.elements[f], &me = processor.elements[m];
  const word a = fe.vertices[positions[0]], y = fe.vertices[positions[1]];
  const word count = (quadsx_count_contour_vertices(me, contour_count) > 0 ? 1 : 0) +
                     (quadsx_count_contour_vertices(te, contour_count) > 0 ? 1 : 0);
  // D is the other end of the edge M shares with f; it stays 0 if they share only A, and the merge
  // is then refused.
  word d = 0;
  for (int s = 0; s < 3; ++s)
    if (me.vertices[s] != a && quadsx_holds(fe, me.vertices[s])) d = me.vertices[s];
  // W is what remains of f, the corner opposite A, so the point built from A, Y and W falls
  // towards the inside of f.
  word w = 0;
  for (word v : fe.vertices)
    if (v != a && v != y && v != d) w = v;
  // From here on a refusal leaves 0, while running out of vertex room above leaves the caller's
  // value in place.
  result = 0;
  double uv[2], xyz[3];
  if (d == 0 || w == 0 || !inner_point(a, y, w, uv, xyz, mesh)) return;
  const word n = vertex_count + 1;
  word t4[4], m4[4], f4[4];
  if (!quadsx_insert_into_edge(te.vertices, a, y, n, t4) || !quadsx_insert_into_edge(me.vertices, a, d, n, m4)) return;
  replaced(fe, a, n, f4);
  for (const word *q : {t4, m4, f4})
    if (!quad_passes(q, n, xyz, mesh, threshold, quality_check)) return;
  vertex_count = n;
  quadsx_set_vertex(n, uv, xyz, mesh);
  quadsx_set_quad(te, t4);
  quadsx_set_quad(fe, f4);
  quadsx_set_quad(me, m4);
  // T and M now meet across A-N; f keeps both.
  quadsx_add_neighbour(te, m);
  quadsx_add_neighbour(me, t);
  // Only f loses a vertex. T and M keep all of theirs and gain N, which is numbered after the
  // existing vertices.
  recount(processor, mesh, f, contour_count);
  result = count;
}

// Handles a corner neighbour M that is itself a quadrangle, by putting N at the middle of the edge
// A-D between f and M. With f = (1, 2, 3, 4), M = (1, 4, 7, 8), A = 1, Y = 2 and N = 9, f becomes
// (9, 2, 3, 4), M becomes (1, 9, 7, 8), T gains 9 between 1 and 2, and (9, 4, 7) is the new
// triangle.
void quadsx_split_quad_pair_edge(quadsx_processor &processor, quadsx_mesh &mesh, word f, word t, word m,
                                 const int positions[2], double threshold, word contour_count, word &vertex_count,
                                 word &result, word quality_check) {
  if (vertex_count + 1 > mesh.vertex_count) return;
  const quadsx_element &fe0 = processor.elements[f], &me0 = processor.elements[m], &te0 = processor.elements[t];
  const word a = fe0.vertices[positions[0]], y = fe0.vertices[positions[1]];
  word d = 0;
  for (word v : me0.vertices)
    if (v != a && quadsx_holds(fe0, v)) d = v;
  const int sa = quadsx_slot_of(me0, a), sd = quadsx_slot_of(me0, d);
  if (d == 0 || sa < 0 || sd < 0) return;
  // E2 is D's neighbour in M on the side away from A. The modulo wraps round the four slots, and
  // adding 3 steps back by one.
  const word e2 = me0.vertices[(sd + 1) % 4] == a ? me0.vertices[(sd + 3) % 4] : me0.vertices[(sd + 1) % 4];
  if (e2 >= 1 && e2 <= contour_count) return;  // stays -1: the corner cut is tried
  result = 0;
  double uv[2], xyz[3];
  if (!quadsx_midpoint_of_vertices(a, d, uv, xyz, mesh)) return;
  const word n = vertex_count + 1;
  word t4[4], m4[4], f4[4], tk[3];
  if (!quadsx_insert_into_edge(te0.vertices, a, y, n, t4)) return;
  replaced(me0, d, n, m4);
  replaced(fe0, a, n, f4);
  word skip = 0;  // M's vertex away from the new triangle
  for (word v : me0.vertices)
    if (v != a && v != d && v != e2) skip = v;
  corner_triangle(me0, skip, a, n, tk);
  for (const word *q : {t4, m4, f4})
    if (!quad_passes(q, n, xyz, mesh, threshold, quality_check)) return;
  if (!tri_passes(tk, n, xyz, mesh, threshold, quality_check)) return;
  // X borders M across D-E2 and takes the new triangle instead.
  word x = 0;
  for (word s : me0.neighbours)
    if (x == 0 && s > 0 && s != f && quadsx_holds(processor.elements[s], d) && quadsx_holds(processor.elements[s], e2)) x = s;
  // Appending is the last step that can fail, so vertex_count and the mesh change only after it.
  // The element references are then taken afresh, so nothing relies on those obtained before the
  // append.
  const word e = quadsx_append_element(processor, mesh);
  if (e == 0) return;
  vertex_count = n;
  quadsx_set_vertex(n, uv, xyz, mesh);
  quadsx_element &te = processor.elements[t], &fe = processor.elements[f], &me = processor.elements[m],
                 &ee = processor.elements[e];
  set_triangle(ee, tk);
  quadsx_set_quad(te, t4);
  quadsx_set_quad(me, m4);
  quadsx_set_quad(fe, f4);
  // A-D is now two edges: f meets the new triangle across N-D, and M meets T across A-N. T still
  // borders f across N-Y, so it only gains M.
  quadsx_replace_neighbour(fe, m, e);
  quadsx_replace_neighbour(me, f, t);
  if (x != 0) quadsx_replace_neighbour(me, x, e);
  else quadsx_add_neighbour(me, e);
  quadsx_add_neighbour(te, m);
  ee.neighbours[0] = f, ee.neighbours[1] = m, ee.neighbours[2] = x;
  if (x != 0) quadsx_replace_neighbour(processor.elements[x], m, e);
  recount(processor, mesh, f, contour_count);
  recount(processor, mesh, e, contour_count);
  if (mesh.contour_vertex_count[e] != 0) mesh.new_contour_triangle = e;
  result = 1;
}

// Tries up to two rewrites for triangle T. It first uses a neighbour M at a corner of the
// quadrangle f, with the method chosen by whether M is a triangle or a quadrangle, and then falls
// back to cutting a corner off f. result starts at -1, which is what every early refusal here
// leaves.
void quadsx_merge_triangle_at_quad(quadsx_processor &processor, quadsx_mesh &mesh, word quads, word first_stop,
                                   double threshold, word t, word contour_count, word &vertex_count, word &result,
                                   word quality_check) {
  result = -1;
  if (!quadsx_live(processor, t) || processor.elements[t].nb_vertices != 3) return;
  // `first_stop` is used only when `quads` is 1. Otherwise the first live neighbour touching the
  // contour is taken, and failing that the fourth neighbour slot. The choice may not be a
  // quadrangle; it is then refused below and no other neighbour is tried.
  word f = quads == 1 ? first_stop : 0;
  if (f == 0) {
    for (word s : processor.elements[t].neighbours)
      if (f == 0 && quadsx_live(processor, s) && mesh.contour_vertex_count[s] > 0) f = s;
    if (f == 0) f = processor.elements[t].neighbours[3];
  }
  if (!quadsx_live(processor, f) || processor.elements[f].nb_vertices != 4) return;
  word p = 0, qa = 0;
  quadsx_shared_vertices(processor.elements[f], processor.elements[t], mesh, p, qa);
  const quadsx_element &fe = processor.elements[f];
  const int sp = quadsx_slot_of(fe, p), sq = quadsx_slot_of(fe, qa);
  if (sp < 0 || sq < 0 || p == qa) return;
  // R follows Qa in f on the side away from P: for f = (1, 2, 3, 4), P = 1 and Qa = 2 it is 3, but
  // with P = 3 it is 1.
  const word r = fe.vertices[(sq + 1) % 4] == p ? fe.vertices[(sq + 3) % 4] : fe.vertices[(sq + 1) % 4];
  // The corner neighbour: f's first other neighbour holding P or Qa.
  word m = 0;
  int positions[2] = {0, 0};
  for (word s : fe.neighbours) {
    if (m != 0 || s == t || !quadsx_live(processor, s)) continue;
    const quadsx_element &se = processor.elements[s];
    for (word k = 0; k < se.nb_vertices && m == 0; ++k)
      if (se.vertices[k] == p || se.vertices[k] == qa) {
        m = s;
        // positions[0] is the slot in f of the vertex M shares with T, and positions[1] the slot
        // of the other end of the T-f edge. Both helpers read them in that order as A and Y, so
        // swapping them would move the wrong corner.
        positions[0] = se.vertices[k] == p ? sp : sq;
        positions[1] = se.vertices[k] == p ? sq : sp;
      }
  }
  if (m == 0) return;
  if (processor.elements[m].nb_vertices == 3) {
    quadsx_give_corner_to_triangles(processor, mesh, t, f, m, positions, threshold, vertex_count, result,
                                    quality_check, contour_count);
    if (result == 1 || result == 2) return;
  } else {
    // Only 1 ends the work here; 0 and -1 both go on to the corner cut. If that is refused too,
    // the caller sees whichever value this call left.
    quadsx_split_quad_pair_edge(processor, mesh, f, t, m, positions, threshold, contour_count, vertex_count, result,
                                quality_check);
    if (result == 1) return;
  }
  // The corner cut: N inside f near P, the triangle (N, Qa, R) cut off.
  if (quadsx_line_edge(mesh, p, qa) || vertex_count + 1 > mesh.vertex_count) return;
  double uv[2], xyz[3];
  if (!inner_point(p, qa, r, uv, xyz, mesh)) return;
  const word n = vertex_count + 1;
  word t4[4], f4[4], tc[3];
  if (!quadsx_insert_into_edge(processor.elements[t].vertices, p, qa, n, t4)) return;
  word skip = 0;
  for (word v : fe.vertices)
    if (v != p && v != qa && v != r) skip = v;
  corner_triangle(fe, skip, p, n, tc);
  // With f = (1, 2, 3, 4), P = 1, Qa = 2, R = 3 and N = 9, f becomes (1, 9, 3, 4), the cut
  // triangle is (9, 2, 3), and T takes 9 between 1 and 2. Edge P-Qa disappears, which is why a
  // line edge there is refused first.
  replaced(fe, qa, n, f4);
  if (!quad_passes(t4, n, xyz, mesh, threshold, quality_check) ||
      !tri_passes(tc, n, xyz, mesh, threshold, quality_check) ||
      !quad_passes(f4, n, xyz, mesh, threshold, quality_check))
    return;
  const word e = quadsx_append_element(processor, mesh);
  if (e == 0) return;
  vertex_count = n;
  quadsx_set_vertex(n, uv, xyz, mesh);
  set_triangle(processor.elements[e], tc);
  quadsx_set_quad(processor.elements[t], t4);
  quadsx_set_quad(processor.elements[f], f4);
  relink_cut_corner(processor, f, t, qa, p, e);
  recount(processor, mesh, f, contour_count);
  recount(processor, mesh, e, contour_count);
  if (mesh.contour_vertex_count[e] != 0) mesh.new_contour_triangle = e;
  result = 1;
}

// Qd, T and U must share the vertex P, with T between the other two. N goes inside T: U becomes a
// quadrangle, T stays a triangle, and a new triangle E is cut from Qd. With Qd = (1, 2, 3, 4), T =
// (1, 2, 5), U = (1, 5, 6) and N = 9, Qd becomes (1, 9, 3, 4), E is (9, 2, 3), T is (9, 2, 5) and
// U gains 9 between 1 and 5. Returns 1 on success and -1 with nothing changed.
int quadsx_merge_triangle_beside_quad(quadsx_processor &processor, quadsx_mesh &mesh, word qd, word t, word u,
                                      double threshold, word &vertex_count, word contour_count, word quality_check) {
  if (!quadsx_live(processor, qd) || !quadsx_live(processor, t) || !quadsx_live(processor, u) || processor.elements[qd].nb_vertices != 4 ||
      processor.elements[t].nb_vertices != 3 || processor.elements[u].nb_vertices != 3)
    return -1;
  if (vertex_count + 1 > mesh.vertex_count) return -1;
  const quadsx_element &qe = processor.elements[qd], &te = processor.elements[t], &ue = processor.elements[u];
  word p = 0, qa = 0, pu = 0, qb = 0;
  quadsx_shared_vertices(qe, te, mesh, p, qa);
  quadsx_shared_vertices(ue, te, mesh, pu, qb);
  const int sp = quadsx_slot_of(qe, p), sq = quadsx_slot_of(qe, qa);
  // Both shared edges must start at the same P, otherwise the three elements do not form a fan
  // around it.
  if (sp < 0 || sq < 0 || p == qa || pu != p || qb == p) return -1;
  // Both P-Qa and P-Qb are replaced by paths through N, so neither may be a line edge.
  if (quadsx_line_edge(mesh, p, qa) || quadsx_line_edge(mesh, p, qb)) return -1;
  double uv[2], xyz[3];
  if (!inner_point(p, qa, qb, uv, xyz, mesh)) return -1;
  const word n = vertex_count + 1;
  word u4[4], q4[4], tc[3], t3[3];
  if (!quadsx_insert_into_edge(ue.vertices, p, qb, n, u4)) return -1;
  // The corner two slots from Qa is the one E leaves out; E keeps Qa, X and N in place of P.
  const word opposite = qe.vertices[(sq + 2) % 4];
  corner_triangle(qe, opposite, p, n, tc);
  replaced(qe, qa, n, q4);
  const int tp = quadsx_slot_of(te, p);
  if (tp < 0) return -1;
  for (int k = 0; k < 3; ++k) t3[k] = k == tp ? n : te.vertices[k];
  if (!quad_passes(u4, n, xyz, mesh, threshold, quality_check) ||
      !tri_passes(tc, n, xyz, mesh, threshold, quality_check) ||
      !quad_passes(q4, n, xyz, mesh, threshold, quality_check) ||
      !tri_passes(t3, n, xyz, mesh, threshold, quality_check))
    return -1;
  const word e = quadsx_append_element(processor, mesh);
  if (e == 0) return -1;
  vertex_count = n;
  quadsx_set_vertex(n, uv, xyz, mesh);
  mesh.vertex_mark[n] = 0;
  set_triangle(processor.elements[e], tc);
  quadsx_set_quad(processor.elements[u], u4);
  set_triangle(processor.elements[t], t3);
  // Qd now borders E across N-X and U across P-N; E borders Qd, T and the
  // element W beyond Qa-X; T borders E across N-Qa.
  quadsx_element &q = processor.elements[qd];
  word w = 0;
  for (word &slot : q.neighbours) {
    if (slot != 0 && slot != t && quadsx_holds(processor.elements[slot], qa)) {
      w = slot;
      slot = e;
    } else if (slot == t) {
      slot = u;
    }
  }
  if (w == 0) quadsx_add_neighbour(q, e);  // Qa-X on the border: Qd still meets E
  quadsx_element &ee = processor.elements[e];
  ee.neighbours[0] = qd, ee.neighbours[1] = t, ee.neighbours[2] = w, ee.neighbours[3] = 0;
  if (w != 0) quadsx_replace_neighbour(processor.elements[w], qd, e);
  quadsx_add_neighbour(processor.elements[u], qd);
  // T no longer holds P, so it has left Qd; its link to U stays valid across N-Qb.
  for (word &slot : processor.elements[t].neighbours)
    if (slot == qd) {
      slot = e;
      break;
    }
  quadsx_set_quad(q, q4);
  recount(processor, mesh, e, contour_count);
  if (mesh.contour_vertex_count[e] != 0) mesh.new_contour_triangle = e;
  recount(processor, mesh, t, contour_count);
  return 1;
}

// Picks the merge by the value of `singles` and lowers `remaining` only on success; on -1 it is
// untouched. With `singles` at 2 and `multis` at 3, a success takes 5 off.
int quadsx_merge_quad_ended_fan(quadsx_processor &processor, quadsx_mesh &mesh, word singles, word multis,
                                word first_stop, double threshold, word before_first_stop, word second_stop,
                                word before_second_stop, word &vertex_count, word &remaining, word contour_count,
                                word pivot, word quality_check) {
  if (singles == 1) {
    if (quadsx_merge_triangle_beside_quad(processor, mesh, first_stop, before_first_stop, second_stop, threshold,
                                          vertex_count, contour_count, quality_check) != 1)
      return -1;
    // This case takes off a fixed 2, whatever `multis` holds.
    remaining -= 2;
    return 1;
  }
  if (singles == 2) {
    if (quadsx_merge_two_fan_triangles(processor, mesh, before_first_stop, before_second_stop, second_stop,
                                       threshold, vertex_count, contour_count, quality_check) != 1)
      return -1;
    remaining -= 2 + multis;
    return 1;
  }
  // Every value of `singles` other than 1 and 2 comes here, and only this route uses `pivot`.
  if (quadsx_merge_quad_ended_long_fan(processor, mesh, singles, multis, first_stop, before_first_stop, second_stop,
                                       threshold, vertex_count, contour_count, pivot, quality_check) != 1)
    return -1;
  remaining -= singles + multis;
  return 1;
}

}  // namespace tavrel
