// Imprinting of required segments and isolated points: every segment/triangle
// and point/triangle pair of the collision search is intersected and the
// points are left as cut points on the triangles (for the remeshing) and on
// the segments (for their splitting).

#include <cmath>
#include <cstring>

#include "cleaner/kernel/clean/stl_bool.h"
#include "cleaner/kernel/collide/intersection.h"
#include "cleaner/kernel/collide/pair_lists.h"
#include "cleaner/kernel/mesh/pnt_intersection.h"
#include "common/numerics/vec.h"

namespace {

using qv::vec3;

vec3 at(const Stl_Point *p) { return {p->x, p->y, p->z}; }

// Two distinct points at equal coordinates still pass; only a null segment, number 0, a null end
// or one point used as both ends is refused.
bool valid_segment(const Stl_Segment *s) {
  return s && s->number != 0 && s->point[0] && s->point[1] && s->point[0] != s->point[1];
}

void set_point(Stl_Point *p, vec3 x) {
  p->x = static_cast<float>(x.x), p->y = static_cast<float>(x.y), p->z = static_cast<float>(x.z);
}

// Where x projects on t within tol: the code, or -2 when it does not.
int project(const Stl_Triangle *t, vec3 x, double tol) {
  double position[3], d = tol, closest[3];
  x.store(position);
  int code = -2;
  return cln_project_point_on_triangle_tol(t, position, &d, closest, &code, tol) ? code : -2;
}

}  // namespace

// Pushes at the head of the list kept as an integer in s->work2, so the newest cut comes first.
// Nothing filters repeats: the same point added twice gives two records.
int Stl_Intersection::addPointToSegment(Stl_Segment *s, Stl_Point *p) {
  if (!valid_segment(s)) return -1;
  auto *r = static_cast<Stl_PntIntersection *>(cln_pool_alloc(&mesh->pointIntersections));
  std::memset(r, 0, sizeof *r);
  r->point = p;
  r->number = lineNumber;
  r->next = reinterpret_cast<Stl_PntIntersection *>(s->work2);
  s->work2 = reinterpret_cast<std::uintptr_t>(r);
  return 0;
}

int Stl_Intersection::recordPointOnTriangle(Stl_Triangle *t, Stl_Point *p, int c, double tol) {
  if (c > 5) return 0;
  curPoint = p;
  // decoupe_Tri keeps one record per triangle and step, so without a fresh number a second point
  // on t would only get the existing record back.
  ++lineNumber;
  if (c >= 3) {
    Stl_Point *v = t->vertex[kNext[c % 3]];
    if (p != v) {
      // The two points stay separate objects; only their coordinates are made equal. p gives way
      // to a required vertex, otherwise the vertex moves onto p.
      if (p->distanceTo(v->x, v->y, v->z) >= 2 * tol) {
        mesh->warning("bug", "fuse points out of tol");  // the record is still pushed
      } else if (v->flags & kPointRequired) {
        p->x = v->x, p->y = v->y, p->z = v->z;
      } else {
        v->x = p->x, v->y = p->y, v->z = p->z;
      }
    }
    decoupe_Tri(t, c % 3, c);
    return 1;
  }
  decoupe_Tri(t, c < 0 ? 3 : c, c);  // inside: the tag's low bits 3 (c mod 4)
  if (c < 0) return 1;
  // A cut on an edge must also appear on the triangle across it. The link holds that triangle and
  // its own index for the edge: if edge 2 of t is edge 0 of u, u gets code 0, with the same
  // curPoint and step.
  const std::uintptr_t link = t->neighbour[c];
  if (Stl_Triangle *u = cln_link_triangle(link)) decoupe_Tri(u, cln_link_edge(link), cln_link_edge(link));
  else mesh->warning("1Tnull", "Stl_Intersection::decoupe_Tri");
  return 1;
}

int Stl_Intersection::imprintPoint(Stl_Point *p, Stl_Triangle *t, double tol) {
  if (!p || p->freed()) return -1;
  // The pair is marked before the projection, so one that misses is not tried again either, until
  // the set is cleared.
  if (cln_id_pair_set_insert(cln_tested_pairs(*mesh, 2), p->number(), static_cast<std::uint32_t>(t->number))) return -1;
  lineNumber += 2;
  curPoint = p;
  const int c = project(t, at(p), tol);
  if (c == -2) return 0;
  return recordPointOnTriangle(t, p, c, tol);
}

int Stl_Intersection::imprintSegment(Stl_Segment *s, Stl_Triangle *t, double tol) {
  if (!valid_segment(s)) return -1;
  if (cln_id_pair_set_insert(cln_tested_pairs(*mesh, 1), static_cast<std::uint32_t>(s->number),
                             static_cast<std::uint32_t>(t->number)))
    return -1;
  lineNumber += 2;
  double normal[3];
  cln_tri_get_normal(t, normal);
  const vec3 n = vec3::of(normal), p0 = at(t->vertex[0]);
  Stl_Point *ends[2] = {s->point[0], s->point[1]};
  const vec3 a = at(ends[0]), b = at(ends[1]);
  const double dA = qv::dot(a - p0, n), dB = qv::dot(b - p0, n);
  // Ends beyond tol on the same side cannot cross. With tol 0.1, heights 0.5 and 0.3 stop here,
  // while 0.5 and -0.3 go on and cross at 0.5 / 0.8 = 0.625 of the way from a.
  if (std::fabs(dA) > tol && std::fabs(dB) > tol && dA * dB > 0) return 0;

  if (std::fabs(dA) < tol && std::fabs(dB) < tol) {
    // In the plane: its ends on the triangle, then its crossings with the edges.
    int recorded = 0;
    for (Stl_Point *e : ends) {
      const int c = project(t, at(e), tol);
      if (c != -2 && recordPointOnTriangle(t, e, c, tol)) ++recorded;
    }
    // A triangle is convex, so with both ends on it the whole segment is, and no edge crossing is
    // left to find.
    if (recorded == 2) return 2;
    for (int k = 0; k < 3; ++k) {
      cln_frame f;
      if (cln_load_triangle_frame(&f, Stl_Triedge(t, k))) continue;
      const vec3 m = vec3::of(f.W), o = vec3::of(f.P0);
      const double sA = qv::dot(a - o, m), sB = qv::dot(b - o, m);
      // Skips an edge with both ends clearly on one side, an edge the segment runs along, and one
      // so nearly parallel that the division by sA - sB would be unstable.
      if ((std::fabs(sA) > tol && std::fabs(sB) > tol && sA * sB > 0) ||
          (std::fabs(sA) < 0.1 * tol && std::fabs(sB) < 0.1 * tol) ||
          (std::fabs(sA) + std::fabs(sB)) * 1e-4 > std::fabs(sA - sB))
        continue;
      const vec3 x = a + (b - a) * (sA / (sA - sB));
      // x is on the endless line of edge k; the projection drops crossings that miss the triangle.
      const int c = project(t, x, tol);
      if (c == -2) continue;
      ++lineNumber;
      double position[3];
      x.store(position);
      if (c < 3) findOrCreatePoint(t, c, nullptr, 0, position);
      else curPoint = t->vertex[kNext[c % 3]];
      decoupe_Tri(t, k, c);
      addPointToSegment(s, curPoint);
      // Ends and crossings share the count: with one end already recorded, the first crossing
      // completes the pair.
      if (recorded++ > 0) return 2;
    }
    return 0;
  }

  // Crossing the plane.
  vec3 x = a + (b - a) * (dA / (dA - dB));
  const int c = project(t, x, tol);
  if (c == -2) return 0;
  Stl_Point *current = nullptr;
  // A crossing within tol of an end is taken as that end, and the segment gets no cut there, which
  // would split off a piece shorter than tol.
  if (qv::norm(x - a) < tol) x = a, current = ends[0];
  else if (qv::norm(x - b) < tol) x = b, current = ends[1];
  // An existing vertex needs no cut on the triangle; only the segment is to be split there.
  if (c >= 3) {
    Stl_Point *v = t->vertex[kNext[c % 3]];
    if (qv::norm(at(v) - x) < tol) set_point(v, x);  // required or not: the crossing holds
    if (!current) addPointToSegment(s, v);
    return 0;
  }
  if (!current) {
    double position[3];
    x.store(position);
    findOrCreatePoint(t, c, nullptr, 0, position);
    addPointToSegment(s, curPoint);
  } else {
    curPoint = current;
  }
  decoupe_Tri(t, c < 0 ? 3 : c, c);
  if (c >= 0) {
    const std::uintptr_t link = t->neighbour[c];
    if (Stl_Triangle *u = cln_link_triangle(link)) decoupe_Tri(u, cln_link_edge(link), cln_link_edge(link));
  }
  // A recorded plane crossing gives 0 too, so the result does not tell it from a miss.
  return 0;
}

void Stl_Bool::imprintSegmentsAndPoints(Stl_Intersection &tracer, int lastNumber) {
  Stl_Maillage &m = *mesh;
  if (!m.pPoolSegPntTest || !m.pPoolSegPntTest->initialised()) return;
  // addPointToSegment chains onto whatever work2 holds, so it must be zero before the first push.
  if (m.segments.initialised()) {
    cln_pool_iter it;
    cln_pool_iter_init(&it, &m.segments);
    while (auto *s = static_cast<Stl_Segment *>(cln_pool_iter_next(&it))) s->work2 = 0;
  }
  tracer.lineNumber = lastNumber;
  cln_id_pair_set_clear(cln_tested_pairs(m, 1));
  cln_id_pair_set_clear(cln_tested_pairs(m, 2));
  cln_pool_iter it;
  cln_pool_iter_init(&it, m.pPoolSegPntTest);
  for (cln_pair_record r{}; cln_pair_record_next(it, r);) {
    // The address is checked against the pool before t->real() reads through it.
    Stl_Triangle *t = cln_link_triangle(r.second);
    if (!m.triangles.inRange(t) || !t->real()) continue;
    if (r.code == 10) tracer.imprintPoint(reinterpret_cast<Stl_Point *>(r.first), t, overlapDistance);
    else tracer.imprintSegment(reinterpret_cast<Stl_Segment *>(r.first), t, overlapDistance);
  }
}
