// The decimation tool's measuring stages: the largest angles (with the
// flips of flat simplices), the surface measures and the shape qualities,
// each with its histogram in the log.

#include <algorithm>
#include <cmath>

#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/pondrake_m/pdk_internal.h"
#include "plexura/kernel/pondrake_m/pondrake.h"

namespace {

// Runs three stages over the live simplices, each adding its time to t_geometry. The angle stage
// also changes the mesh: simplices above the RCA limit go on a list, and sweeps over that list
// swap their longest edge until a sweep changes nothing. The quality stage reads the area field
// and, unless told that it already holds qualities, overwrites it with the normalised value.
// Simplices whose state is 0 are passed over throughout.
constexpr double kPi = 3.1415926536;
// Scales the ratio of doubled area to squared lengths so that an equilateral triangle scores 1
// (0.2887 x 3.4641).
constexpr double kTwoRootThree = 3.464101615137755;

using qv::vec3;

vec3 at(const pondrake_mesh *m, int v) { return vec3::of(m->vx[v].c); }
vec3 unit(vec3 v) { return qv::normalized(v); }
// Rounding can push the product of two unit vectors just past 1, where acos returns NaN.
double clamp1(double c) { return std::max(-1.0, std::min(1.0, c)); }
double degrees(double radians) { return radians * 180 / kPi; }

// Unit edge vectors e01, e12, e20 and the cosines of the angles at
// corners 0, 1 and 2 (unclamped).
void corner_cosines(const pondrake_mesh *m, const pdk_simplex &s, double cosine[3]) {
  const vec3 a = at(m, s.v[0]), b = at(m, s.v[1]), c = at(m, s.v[2]);
  const vec3 e01 = unit(b - a), e12 = unit(c - b), e20 = unit(a - c);
  // The edges run head to tail, so one of the two must be reversed to measure the inner angle: an
  // equilateral triangle has a dot product of -0.5 and a cosine of 0.5.
  cosine[0] = -qv::dot(e20, e01);
  cosine[1] = -qv::dot(e01, e12);
  cosine[2] = -qv::dot(e12, e20);
}

// The angle at `apex` between the directions to p and q, in degrees.
double angle_at(const vec3 &apex, const vec3 &p, const vec3 &q) {
  return degrees(std::acos(clamp1(qv::dot(unit(p - apex), unit(q - apex)))));
}

// The flat list: pushed on top, linked downwards; entry 0 ends it.
struct flat_entry {
  std::int32_t simplex, below, alive;
};

}  // namespace

// The result is in radians; the angle stage converts it before comparing with RCA, which is in
// degrees.
double pdk_max_angle(const pondrake_mesh *m, const pondrake_work *, int s) {
  double cosine[3];
  corner_cosines(m, m->sx[s], cosine);
  double largest = 0;
  for (double c : cosine) {
    // cosine = -d: d > 1 gives pi, d < -1 gives 0.
    const double angle = c < -1 ? kPi : c > 1 ? 0 : std::acos(c);
    largest = std::max(largest, angle);
  }
  return largest;
}

// Returns the corner whose opposite edge should be swapped, or a refusal. -2 means the simplex is
// no longer flat or has no neighbour there, and the caller drops it; -1 means the neighbour's
// shape forbids the swap for now, and the caller keeps it for a later sweep.
int pdk_flat_flip_test(const pondrake_mesh *m, const pondrake_work *w, int s) {
  const pdk_simplex &x = m->sx[s];
  double cosine[3];
  corner_cosines(m, x, cosine);
  int c = 0;
  for (int k = 1; k < 3; ++k)
    if (cosine[k] < cosine[c]) c = k;
  const double phi = degrees(std::acos(clamp1(cosine[c])));
  if (phi < w->RCA || x.adj[c] == 0) return -2;
  const pdk_simplex &t = m->sx[x.adj[c]];
  const vec3 W = at(m, t.v[x.adjloc[c]]);
  const vec3 E1 = at(m, x.v[m->next3[c + 1]]), E2 = at(m, x.v[m->next3[c + 2]]);
  const double beta2 = angle_at(E2, E1, W), beta1 = angle_at(E1, E2, W);
  // The flat angle must exceed both angles of the neighbour at the shared edge. With phi = 170 and
  // angles of 50 and 60 the swap goes ahead.
  if (phi <= beta2 || phi <= beta1) return -1;
  return c;
}

void pdk_angle_computation(pondrake_mesh *m, pondrake_work *w) {
  if (w->verb > 0) pdk_log(w, "<<<<<<<<<< ANGLE COMPUTATION >>>>>>>>>>\n");
  const double start = pdk_now(w);
  // This also bounds the flips, since each one uses up an entry: 100 vertices allow at most 200
  // entries, so the sweeps must end.
  const int room = 2 * m->nv;
  const long bytes = static_cast<long>((room + 1LL) * static_cast<long long>(sizeof(flat_entry)));
  auto *list = qv::alloc_array<flat_entry>(room + 1LL);
  // Running out of memory skips the whole stage with a warning and leaves the mesh as it was.
  if (!list) {
    pdk_log(w, "     warning --> not enough memory for %d flat-simplices (%ld bytes)\n", room, bytes);
    return;
  }
  if (w->verb > 0.5) pdk_log(w, "       %ld bytes allocated for %d flat-simplices\n", bytes, room);
  int top = 0, used = 0;
  // The list holds at most `room` entries: when it is full, no more flips
  // (each flip pushes one).
  const auto push = [&](int s) {
    if (used >= room) return false;
    ++used;
    list[used] = {s, top, 1};
    top = used;
    return true;
  };
  int counted = 0, degenerate = 0, flat = 0, worst_simplex = 0;
  // No triangle has a largest angle below 60 degrees, so 60 is the best case to start from.
  double sum = 0, worst = 60;
  int classes[12] = {};
  for (int s = 1; s <= m->ns; ++s) {
    if (m->sx[s].state == 0) continue;
    const double d = degrees(pdk_max_angle(m, w, s));
    if (d > w->RCA) {
      push(s);
      ++flat;
    }
    if (d < 180) {
      ++counted;
      sum += d;
      if (d > worst) {
        worst = d;
        worst_simplex = s;
      }
      // Ten degrees a class from 60 up: d = 95 gives 3, the row 90 to 100. The clamp keeps
      // rounding just below 60 inside the array.
      ++classes[std::min(11, std::max(0, static_cast<int>((d - 60) / 10)))];
    } else {
      ++degenerate;
      if (w->verb > 1.5) pdk_log(w, "      warning degenerate angle %d\n", s);
    }
  }
  if (w->verb > 1.1) {
    pdk_log(w, "   ***** angle quality histogram *****\n");
    if (flat + degenerate != 0) pdk_log(w, "     %d (%d) null quality\n", degenerate, flat);
    const pdk_simplex &x = m->sx[worst_simplex];
    pdk_log(w, "     quality min     --> %lf  %d   %d %d %d\n", worst, worst_simplex, x.v[0], x.v[1], x.v[2]);
    pdk_log(w, "     quality average --> %lf\n", counted > 0 ? sum / counted : 0.0);
    for (int k = 0; k < 12; ++k) {
      pdk_log(w, "      %3d <= A < %3d --> %10d    %6.3f   ", 60 + 10 * k, 70 + 10 * k, classes[k],
              pdk_percent(classes[k], counted));
      pdk_log_bar(w, classes[k], counted);
    }
  }
  int flips = 0;
  for (bool flipped = top != 0; flipped;) {
    flipped = false;
    // New entries go on top, above the point already reached, so they wait for the next sweep.
    for (int e = top; e != 0; e = list[e].below) {
      flat_entry &entry = list[e];
      if (!entry.alive) continue;
      const int s = entry.simplex;
      const int r = pdk_flat_flip_test(m, w, s);
      if (r == -2) {
        entry.alive = 0;
        continue;
      }
      if (r == -1) continue;
      const pdk_simplex &x = m->sx[s];
      const int t = x.adj[r];
      const int p = x.v[r], q = m->sx[t].v[x.adjloc[r]];
      // Checked before the claim, because the push further down has to succeed once the edges have
      // been changed.
      if (used >= room) break;
      const int present = pdk_edge_claim(m, w, p, q);
      if (present < 0) break;
      // The new diagonal p-q is refused here, before the old edge is removed or the topology
      // touched.
      if (present == 1) continue;
      // The ends of the old edge must be read before the swap rewrites x.
      pdk_edge_remove(m, x.v[m->next3[r + 1]], x.v[m->next3[r + 2]]);
      // The swap reshapes the neighbour as well, so it may now be flat; the entry of s stays alive
      // for the same reason.
      push(t);
      pdk_swap_edge_topology(m, w, s, r);
      ++flips;
      flipped = true;
    }
  }
  if (w->verb > 0.5) pdk_log(w, "      ----- %8d flips\n", flips);
  quorvane_free(list);
  m->t_geometry += pdk_now(w) - start;
}

void pdk_surface_computation(pondrake_mesh *m, pondrake_work *w) {
  if (w->verb > 0) pdk_log(w, "<<<<<<<<<< SURFACE COMPUTATION >>>>>>>>>>\n");
  const double start = pdk_now(w);
  int invalid = 0;
  for (int s = 1; s <= m->ns; ++s)
    if (m->sx[s].state != 0 && pdk_simplex_normal(m, w, s) == 0) ++invalid;
  if (w->verb > 0.5 && invalid != 0) pdk_log(w, "     %d null surfaces !\n", invalid);
  m->t_geometry += pdk_now(w) - start;
}

// With given equal to 0 the area field enters as the raw measure and leaves divided by the squared
// edge lengths. Calling it that way twice would divide twice.
void pdk_quality_computation(pondrake_mesh *m, pondrake_work *w, int given) {
  if (w->verb > 0) pdk_log(w, "<<<<<<<<<< QUALITY COMPUTATION >>>>>>>>>>\n");
  const double start = pdk_now(w);
  int classes[11] = {}, counted = 0, null_count = 0, worst_simplex = 0;
  double sum = 0, worst = 1;
  const bool planar = w->interpol != 0;
  for (int s = 1; s <= m->ns; ++s) {
    pdk_simplex &x = m->sx[s];
    if (x.state == 0) continue;
    if (given == 0 && x.area != 0) {
      double lengths = 0;
      for (int k = 0; k < 3; ++k) {
        const double *a = m->vx[x.v[k]].c, *b = m->vx[x.v[m->next3[k + 1]]].c;
        // Drops z in the planar case just as pdk_shape_quality does, which keeps the stored
        // qualities comparable with those computed for trial shapes.
        const double dx = b[0] - a[0], dy = b[1] - a[1], dz = planar ? 0 : b[2] - a[2];
        lengths += dx * dx + dy * dy + dz * dz;
      }
      x.area /= lengths;
    }
    const double q = kTwoRootThree * x.area;
    if (q == 0) {
      ++null_count;
      continue;
    }
    // q = 0.47 goes to class 4. Negative values, possible for reversed planar triangles, are held
    // in class 0.
    ++classes[std::min(10, std::max(0, static_cast<int>(10 * q)))];
    ++counted;
    sum += q;
    if (q < worst) {
      worst = q;
      worst_simplex = s;
    }
  }
  if (w->verb > 0.5) {
    pdk_log(w, "   ***** quality histogram *****\n");
    if (null_count != 0) pdk_log(w, "     %d null quality\n", null_count);
    const pdk_simplex &x = m->sx[worst_simplex];
    pdk_log(w, "     quality min     --> %lf  %d   %d %d %d\n", worst, worst_simplex, x.v[0], x.v[1], x.v[2]);
    pdk_log(w, "     quality average --> %lf\n", counted > 0 ? sum / counted : 0.0);
    for (int g = 1; g <= 10; ++g) {
      pdk_log(w, "      %3.1f < Q < %3.1f --> %10d    %6.3f   ", (g - 1) / 10.0, g / 10.0, classes[g - 1],
              pdk_percent(classes[g - 1], counted));
      pdk_log_bar(w, classes[g - 1], counted);
    }
  }
  m->t_geometry += pdk_now(w) - start;
}
