/*
 * Searches a small grid around a vertex for a place farther from a triangle's plane, weighing that
 * distance against the smallest volume of the ball. Each pass scans the grid, finds a ball element
 * holding the best position, interpolates FIELD there and only then moves the vertex. The second
 * pass starts from where the first left it. A pass without success ends the search, and OUT stays
 * 0 if the first had moved the vertex.
 */
#include "tetra/kernel/recovery/tet_push_off.h"

#include <cmath>
#include <limits>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/geometry/tet_swap_tests.h"

namespace qv::tetra {

void tet_push_vertex_off_plane(const kint &k, const kint *TRIANGLE, double *COOR, double *FIELD,
                               const kint *ELEM, const kint &VERTEX, const kint *BALL, const kint &NBALL,
                               kint &OUT) {
  const KernelRecord &r = tet_sd_record(k);
  OUT = 1;
  if (NBALL < 1) return;
  double plane[4];
  tet_triangle_plane(k, COOR, TRIANGLE[0], TRIANGLE[1], TRIANGLE[2], plane);
  const double eps = r.m_volbd.EPSVOL, threshold = 0.001 * std::pow(r.m_volbd.VOLMIN, 0.333);
  double *at = COOR + 3 * (VERTEX - 1);
  auto row = [ELEM](kint e) { return ELEM + 4 * (e - 1); };

  // Smallest ball volume with the vertex at p.
  auto smallest_volume = [&](const double *p) {
    // The volume routine takes positions from COOR, so the candidate is written there for the
    // measurement and the old position is put back: a probe leaves no trace.
    const double keep[3] = {at[0], at[1], at[2]};
    at[0] = p[0], at[1] = p[1], at[2] = p[2];
    double v = std::numeric_limits<double>::infinity();
    for (kint i = 0; i < NBALL; ++i) v = std::min(v, tet_element_volume_sorted(k, row(BALL[i]), COOR));
    at[0] = keep[0], at[1] = keep[1], at[2] = keep[2];
    return v;
  };
  auto objective = [&](const double *p, double &vmin) {
    vmin = smallest_volume(p);
    const double distance = std::fabs(plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3]);
    // A vertex lying on the plane scores 0, so a position beyond threshold with a positive
    // smallest volume beats it.
    return (distance > threshold ? distance : 0.0) * vmin;
  };

  double nearest = std::numeric_limits<double>::infinity();
  for (kint i = 0; i < NBALL; ++i) {
    double d[3] = {-4 * at[0], -4 * at[1], -4 * at[2]};
    for (int j = 0; j < 4; ++j)
      for (int c = 0; c < 3; ++c) d[c] += COOR[3 * (row(BALL[i])[j] - 1) + c];
    nearest = std::min(nearest, d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  }
  // Each d above is the sum of four vertices minus 4 times the vertex, hence 4 times the offset to
  // the centroid, and its square is 16 times the squared distance.
  const double reference = std::sqrt(nearest / 16);

  double h = 0.01;
  for (int pass = 0; pass < 2; ++pass, h *= 2) {
    const double current[3] = {at[0], at[1], at[2]}, s = h * reference;
    double vmin = 0;
    const double cur = objective(current, vmin);
    double best = cur, recorded[3] = {0, 0, 0};
    bool found = false;
    for (int i = -1; i <= 1; ++i)
      for (int j = -1; j <= 1; ++j)
        for (int l = -1; l <= 1; ++l) {
          const double p[3] = {current[0] + i * s, current[1] + j * s, current[2] + l * s};
          const double f = objective(p, vmin);
          if (f > best) {
            best = f;
            recorded[0] = p[0], recorded[1] = p[1], recorded[2] = p[2];
            found = true;
          }
        }
    // vmin is that of the last position scanned, current + (s, s, s).
    if (!(vmin > eps)) best = 0.1 * cur;
    // From an inverted ball the reset can beat cur with nothing recorded.
    if (!(cur < best) || !found) return;

    const kint *host = nullptr;
    double w[4] = {0, 0, 0, 0};
    for (kint i = 0; i < NBALL && !host; ++i) {
      tet_point_in_element_coords(k, row(BALL[i]), COOR, recorded[0], recorded[1], recorded[2], w);
      if (w[0] >= -1e-6 && w[1] >= -1e-6 && w[2] >= -1e-6 && w[3] >= -1e-6) host = row(BALL[i]);
    }
    if (!host) return;
    // The weights belong to the element before the move, and VERTEX's own old value is part of the
    // sum, so FIELD and COOR are written only afterwards.
    double value = 0;
    for (int j = 0; j < 4; ++j) value += w[j] * FIELD[host[j] - 1];
    at[0] = recorded[0], at[1] = recorded[1], at[2] = recorded[2];
    FIELD[VERTEX - 1] = value;
    OUT = 0;
  }
}

}  // namespace qv::tetra
