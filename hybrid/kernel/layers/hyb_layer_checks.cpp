#include "hybrid/kernel/layers/hyb_layer_checks.h"

#include <cassert>
#include <cmath>
#include <utility>
#include <vector>

#include "common/numerics/vec.h"
#include "hybrid/kernel/layers/hyb_front_advance.h"

const int hyb_hexa_subtets[10][4] = {{0, 1, 3, 4}, {1, 2, 3, 6}, {4, 3, 7, 6}, {4, 5, 1, 6}, {4, 1, 3, 6},
                                     {4, 5, 0, 7}, {7, 5, 2, 6}, {0, 2, 3, 7}, {0, 1, 2, 5}, {0, 5, 2, 7}};
const int hyb_prism_subtets[12][4] = {{0, 1, 2, 3}, {4, 2, 3, 5}, {3, 1, 2, 4}, {0, 1, 2, 5}, {0, 1, 5, 4}, {0, 4, 5, 3},
                                      {3, 1, 5, 4}, {5, 0, 1, 3}, {2, 0, 1, 4}, {2, 0, 4, 3}, {4, 2, 0, 5}, {1, 2, 3, 5}};

namespace {

using qv::vec3;

vec3 position(const kmesh *k, int v) {
  const hyb_vertex_record &r = k->vertices[v];
  return {r.x, r.y, r.z};
}

double det(vec3 u, vec3 v, vec3 w) { return qv::dot(u, qv::cross(v, w)); }
double det4(const vec3 *p, const int *row) { return det(p[row[1]] - p[row[0]], p[row[2]] - p[row[0]], p[row[3]] - p[row[0]]); }

// The unit vector of (b - a) x (c - a), the zero vector when it has no length.
vec3 unit_normal(vec3 a, vec3 b, vec3 c) { return qv::normalized(qv::triangle_normal(a, b, c)); }

double planarity(vec3 q0, vec3 q1, vec3 q2, vec3 q3) {
  const double d1 = (qv::dot(unit_normal(q0, q1, q2), unit_normal(q0, q2, q3)) + 1) / 2;
  const double d2 = (qv::dot(unit_normal(q0, q1, q3), unit_normal(q1, q2, q3)) + 1) / 2;
  return d1 < d2 ? d1 : d2;
}

// A side (b0, b1, t1, t0) whose rising edges are both shorter than a
// quarter of its bottom edge, folded by less than about 134 degrees
// (planarity 0.15; at 120 degrees, 0.25, two rim faces of tinyboy_ra20
// read 0.21 at a thousandth of their height and had no layer). The
// planarity reads the fold of such a ribbon from its two sliver triangles,
// whatever its height: on a wall thinner than a few edges the columns of
// its top and bottom rims lean apart (one up, one down), and a long
// diagonal between the rims reads 0.53 to 0.6 at any height, 0.35 at a
// wall's end where three planes meet (helper_disk, recycling_pla), so no
// shrinking could mend it.
bool thin_twisted_ribbon(vec3 b0, vec3 b1, vec3 t1, vec3 t0, double planarity) {
  const double base = qv::norm2(b1 - b0), limit = base / 16;
  return planarity > 0.15 && qv::norm2(t0 - b0) < limit && qv::norm2(t1 - b1) < limit;
}

double angle(vec3 u, vec3 w) {
  const double s = qv::norm2(u) * qv::norm2(w);
  double cosine = s > 0 ? qv::dot(u, w) / std::sqrt(s) : 0;
  // Rounding can push a straight corner past -1: clamped, it reads 180 degrees.
  cosine = cosine < -1 ? -1 : cosine > 1 ? 1 : cosine;
  return std::acos(cosine) * 57.29577951308232;
}

bool is_prism(const hyb_layer_element &e) { return e.v[kHybVolumeFlag] == 1; }
int corner(const hyb_layer_element &e, int i) { return e.v[kHybVolumeVertex + i]; }

// Whether a corner tetrahedron holds a column that does not grow (its top
// at its bottom's place, UP the top's offset): it is flat, and rounding
// gives its volume either sign.
bool holds_collapsed_column(const vec3 *p, const int *row, int up) {
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b)
      if (row[b] == row[a] + up && p[row[a]].x == p[row[b]].x && p[row[a]].y == p[row[b]].y &&
          p[row[a]].z == p[row[b]].z)
        return true;
  return false;
}

int append_face(hyb_front *front, int c0, int c1, int c2, int c3, int ref) {
  assert(front->nbface < front->face_capacity && "the new front is sized for every layer face");
  if (front->nbface >= front->face_capacity) return -5;
  const int f = front->nbface;
  front->nbface = c3 < 0 ? hyb_set_triangle_record(front->faces, f, c0, c1, c2, ref)
                         : hyb_set_quad_record(front->faces, f, c0, c1, c2, c3, ref);
  front->face_state[f] = 0;
  const int c[4] = {c0, c1, c2, c3};
  for (int i = 0; i < (c3 < 0 ? 3 : 4); ++i) front->verts[c[i]].mark += 1;
  return f;
}

}  // namespace

int hyb_prism_jacobian_coefficients(const double *b0, const double *b1, const double *b2, const double *t0,
                                    const double *t1, const double *t2, double out[9]) {
  const vec3 b[3] = {vec3::of(b0), vec3::of(b1), vec3::of(b2)}, t[3] = {vec3::of(t0), vec3::of(t1), vec3::of(t2)};
  int ok = 1;
  for (int k = 0; k < 3; ++k) {
    const int i = (k + 1) % 3, j = (k + 2) % 3;
    const vec3 a0 = b[i] - b[k], bb0 = b[j] - b[k], a1 = t[i] - t[k], bb1 = t[j] - t[k], h = t[k] - b[k];
    out[k] = det(a0, bb0, h);
    out[3 + k] = det(a1, bb1, h);
    out[6 + k] = (det(a1, bb0, h) + det(a0, bb1, h)) / 2;
  }
  for (int n = 0; n < 9; ++n)
    if (out[n] < 0) ok = 0;
  return ok;
}

void hyb_prism_lateral_planarity(const double *b0, const double *b1, const double *b2, const double *t0,
                                 const double *t1, const double *t2, double out[3]) {
  const vec3 b[3] = {vec3::of(b0), vec3::of(b1), vec3::of(b2)}, t[3] = {vec3::of(t0), vec3::of(t1), vec3::of(t2)};
  for (int k = 0; k < 3; ++k) {
    const int n = (k + 1) % 3;
    out[k] = planarity(b[k], b[n], t[n], t[k]);
  }
}

double hyb_vertex_angle(const kmesh *k, int a, int v, int b) {
  const vec3 pv = position(k, v);
  return angle(position(k, a) - pv, position(k, b) - pv);
}

int hyb_layer_element_shape_check(const kmesh *k, hyb_layer_element element) {
  const double sign = k->orientation == 1 ? -1 : 1;
  if (!is_prism(element)) {
    vec3 p[8];
    for (int i = 0; i < 8; ++i) p[i] = position(k, corner(element, i));
    for (int row = 0; row < 10; ++row) {
      if (row == 4 || row == 9) continue;  // inner tetrahedra of the two cuts
      if (!(sign * det4(p, hyb_hexa_subtets[row]) > 0) &&
          !holds_collapsed_column(p, hyb_hexa_subtets[row], 4))
        return 1;
    }
    return 0;
  }
  const int local[6] = {0, 1, 2, 4, 5, 6};
  vec3 p[6];
  double xyz[6][3];
  for (int i = 0; i < 6; ++i) {
    p[i] = position(k, corner(element, local[i]));
    p[i].store(xyz[i]);
  }
  for (const auto &row : hyb_prism_subtets)
    if (!(sign * det4(p, row) > 0) && !holds_collapsed_column(p, row, 3)) return 1;
  double coefficients[9];
  if (!hyb_prism_jacobian_coefficients(xyz[0], xyz[1], xyz[2], xyz[3], xyz[4], xyz[5], coefficients)) return 1;
  double w[3];
  hyb_prism_lateral_planarity(xyz[0], xyz[1], xyz[2], xyz[3], xyz[4], xyz[5], w);
  const double m = k->min_planarity;
  if (!(m > w[0] || m > w[1] || m > w[2])) return 0;
  if (w[0] == 0.5 || w[1] == 0.5 || w[2] == 0.5) return 0;
  if (!k->accept_thin_twisted_sides) return 1;
  for (int s = 0; s < 3; ++s) {
    const int n = (s + 1) % 3;
    if (m > w[s] && !thin_twisted_ribbon(p[s], p[n], p[3 + n], p[3 + s], w[s])) return 1;
  }
  return 0;
}

int hyb_layer_element_angle_check(const kmesh *k, hyb_layer_element element) {
  // Per top corner: its two top neighbours (local top numbers).
  static constexpr int kPrism[3][2] = {{1, 2}, {0, 2}, {0, 1}};
  static constexpr int kHexa[4][2] = {{1, 3}, {0, 2}, {3, 1}, {0, 2}};
  const bool prism = is_prism(element);
  const int corners = prism ? 3 : 4;
  for (int c = 0; c < corners; ++c) {
    const int top = corner(element, 4 + c), bottom = corner(element, c);
    for (int s = 0; s < 2; ++s) {
      const int other = corner(element, 4 + (prism ? kPrism[c][s] : kHexa[c][s]));
      if (hyb_vertex_angle(k, bottom, top, other) > k->max_element_angle) return 1;
    }
  }
  return 0;
}

// Whether the top of an element lying flat on an imprinting side turns
// against its bottom, or shrinks to under a thousandth of it: a column
// slid past the opposite side of its face (or past a neighbour that stays),
// and the side's faces would fold over each other there. P: its eight
// corners' places.
static bool side_top_folds(const vec3 *p, bool prism) {
  auto area = [&](int base) {
    vec3 n = qv::cross(p[base + 1] - p[base], p[base + 2] - p[base]);
    if (!prism) n = n + qv::cross(p[base + 2] - p[base], p[base + 3] - p[base]);
    return n;
  };
  const vec3 bottom = area(0), top = area(4);
  const double b2 = qv::norm2(bottom);
  if (!(b2 > 0)) return false;
  return !(qv::dot(top, bottom) > 1e-3 * b2);
}

// Whether an element of a face outside the tag list lies on an imprinting
// side: every corner marked, and a corner taken off the side (its mark
// negative) growing no column.
static bool on_imprinting_side(const kmesh *k, const hyb_layer_element &e) {
  for (int i = 0; i < 4; ++i) {
    const int aux = k->vertices[corner(e, i)].aux;
    if (!(aux > 0 || (aux < 0 && k->vertices[corner(e, 4 + i)].link != -1))) return false;
  }
  return true;
}

void hyb_check_layer_elements(const kmesh *k, hyb_front *front, int shift, int stride, int tag_count,
                              const int *tags, int *order, int count) {
  int held = 0;
  for (int f = 0; f < front->nbface; ++f) {
    hyb_face_record &face = front->faces[f];
    if (face.v[kHybFaceState] < 0) continue;
    hyb_layer_element e{};
    const bool triangle = face.v[kHybFaceVertex + 3] == -1;
    e.v[kHybVolumeRef] = f;
    bool grows = true;
    for (int i = 0; i < 4; ++i) {
      const int c = face.v[kHybFaceVertex + (triangle && i == 3 ? 2 : i)];
      e.v[kHybVolumeVertex + i] = c + (count - 1) * stride;
      e.v[kHybVolumeVertex + 4 + i] = c + count * stride - shift;
      grows = grows && k->vertices[c + count * stride - shift].link == -1;
    }
    e.v[kHybVolumeFlag] = triangle ? 1 : 0;
    // A face outside the list whose corners all grow on listed faces gets
    // a whole element too: its shape is checked (untested, such prisms on
    // the faces touching solids share came out twisted), its angle is not.
    const bool listed = hyb_face_outside_tag_list(front, f, tag_count, tags) == 0;
    // A face of an imprinting side lies flat on it; its columns slide in
    // its plane, and its top must not fold over.
    if (!listed && on_imprinting_side(k, e)) {
      vec3 p[8];
      for (int i = 0; i < 8; ++i) p[i] = position(k, corner(e, i));
      if (side_top_folds(p, is_prism(e))) {
        face.v[kHybFaceState] = 1;
        ++held;
        std::swap(order[f], order[front->nbface - held]);
      }
      continue;
    }
    if (!listed && !grows) continue;
    const bool waived = !listed || (k->waive_angle != nullptr && k->waive_angle[f] != 0);
    if (hyb_layer_element_shape_check(k, e) || (!waived && hyb_layer_element_angle_check(k, e))) {
      face.v[kHybFaceState] = 1;
      ++held;
      std::swap(order[f], order[front->nbface - held]);
    }
  }
}

int hyb_add_lateral_quad(hyb_front *newfront, const int quad[4]) {
  return append_face(newfront, quad[0], quad[1], quad[2], quad[3], 2);
}

int hyb_add_layer_element_faces(hyb_front *newfront, int *used, int *out, hyb_pair_set *topedges, int *done,
                                hyb_layer_element element) {
  const int flag = element.v[kHybVolumeFlag];
  const int *b = element.v + kHybVolumeVertex, *t = element.v + kHybVolumeVertex + 4;
  for (int i = 0; i < (flag == 0 ? 4 : 3); ++i) used[t[i]] = t[i];
  int top;
  if (flag == 0)
    top = append_face(newfront, t[0], t[1], t[2], t[3], 2);
  else if (flag == 1)
    top = append_face(newfront, t[0], t[1], t[2], -1, 1);
  else
    return 0;
  if (top < 0) return top;
  out[0] = top;
  int count = 1;
  // Sides (bottom i, bottom j, top j, top i) keyed by their top edge.
  static constexpr int kHexaSides[4][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};
  static constexpr int kPrismSides[3][2] = {{0, 1}, {1, 2}, {0, 2}};
  const int sides = flag == 0 ? 4 : 3;
  for (int s = 0; s < sides; ++s) {
    const int i = flag == 0 ? kHexaSides[s][0] : kPrismSides[s][0], j = flag == 0 ? kHexaSides[s][1] : kPrismSides[s][1];
    const int quad[4] = {b[i], b[j], t[j], t[i]};
    for (int v : quad) used[v] = v;
    const int entry = hyb_pair_set_insert(topedges, t[i], t[j]);
    if (entry == 0) return -5;
    if (done[entry - 1]) continue;
    const int f = hyb_add_lateral_quad(newfront, quad);
    if (f < 0) return f;
    out[count++] = f;
    done[entry - 1] = 1;
  }
  return count;
}

int hyb_hold_side_folds(const kmesh *k, const hyb_front *front, int tag_count, const int *tags, int *hold,
                        int count, int stride, int shift) {
  const int nf = front->nbface;
  const auto element = [&](int d) {
    hyb_layer_element e;
    hyb_layer_element_of_face(&e, front, d, count, stride, shift);
    return e;
  };
  // The side's elements, and for each top vertex the side elements that
  // stand on it (a held element's tops come down: only those change).
  std::vector<char> down(static_cast<std::size_t>(k->vertex_count), 0),
      queued(static_cast<std::size_t>(nf), 0);
  std::vector<int> start(static_cast<std::size_t>(k->vertex_count) + 1, 0), users, work;
  for (int d = 0; d < nf; ++d) {
    if (hold[d] || hyb_face_outside_tag_list(front, d, tag_count, tags) == 0 ||
        !on_imprinting_side(k, element(d)))
      continue;
    queued[static_cast<std::size_t>(d)] = 1;
    work.push_back(d);
    const hyb_layer_element e = element(d);
    for (int i = 4; i < (is_prism(e) ? 7 : 8); ++i) ++start[static_cast<std::size_t>(corner(e, i)) + 1];
  }
  for (std::size_t v = 1; v < start.size(); ++v) start[v] += start[v - 1];
  users.resize(static_cast<std::size_t>(start.back()));
  std::vector<int> fill(start.begin(), start.end() - 1);
  for (int d : work) {
    const hyb_layer_element e = element(d);
    for (int i = 4; i < (is_prism(e) ? 7 : 8); ++i) users[static_cast<std::size_t>(fill[corner(e, i)]++)] = d;
  }
  const auto lower = [&](const hyb_layer_element &e) {
    for (int i = 4; i < 8; ++i) {
      const auto t = static_cast<std::size_t>(corner(e, i));
      if (down[t]) continue;
      down[t] = 1;
      for (int u = start[t]; u < start[t + 1]; ++u) {
        const int d = users[static_cast<std::size_t>(u)];
        if (!hold[d] && !queued[static_cast<std::size_t>(d)])
          queued[static_cast<std::size_t>(d)] = 1, work.push_back(d);
      }
    }
  };
  for (int d = 0; d < nf; ++d)
    if (hold[d]) lower(element(d));
  int held = 0;
  while (!work.empty()) {
    const int d = work.back();
    work.pop_back();
    queued[static_cast<std::size_t>(d)] = 0;
    if (hold[d]) continue;
    const hyb_layer_element e = element(d);
    vec3 p[8];
    for (int i = 0; i < 8; ++i)
      p[i] = position(k, corner(e, down[static_cast<std::size_t>(corner(e, i))] ? i % 4 : i));
    if (!side_top_folds(p, is_prism(e))) continue;
    hold[d] = 1;
    ++held;
    lower(e);
  }
  return held;
}
