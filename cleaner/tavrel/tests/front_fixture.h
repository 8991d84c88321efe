/*
 * Backs a front triangulation run with zero-filled vectors and a run record whose pointers reach
 * into them. The constructor sizes the arrays, copies the points in, builds the closed contour and
 * hashes its edges; the two triangulation stages run only when asked for, on that same record. The
 * vectors must not be resized afterwards, or the record's pointers would dangle.
 */
#ifndef QV_TAVREL_TEST_FRONT_FIXTURE_H
#define QV_TAVREL_TEST_FRONT_FIXTURE_H

#include <algorithm>
#include <vector>

#include "cleaner/tavrel/srcMesh/insertion.h"
#include "cleaner/tavrel/srcMesh/planar.h"

namespace tavrel_test {

using tavrel::kBallCapacity;
using tavrel::pm_front_run;
using tavrel::pm_triangulation;
using tavrel::word;

// The front stages' state over vectors, as the drivers set it up: the
// given points (contour first, `interior` more after it), their contour
// edges shifted by 4 and hashed; triangulate_front runs trihe0 and trihe1.
struct front_fixture {
  std::vector<double> uv, cen, ray, saved, sizes, smooth, xyz;
  std::vector<word> tri, voi, det, edges, tca2, tcar, tags, aaz, ball;
  pm_front_run R;
  word npi = 0;

  // Needs interior <= npi and npi <= npmax + 12, since the points are copied into uv unchecked.
  front_fixture(const std::vector<double> &points, word interior, word npmax) {
    npi = static_cast<word>(points.size() / 2);
    word nb = npi - interior;
    // With npmax = 20 and npi = 8 this gives np_in = 32, ntmax = 69 and heads = 32.
    word np_in = npmax + 12, ntmax = 2 * np_in + 5, heads = 2 * (npi + 4) + 8;
    uv.assign(static_cast<std::size_t>(2 * np_in), 0.0);
    cen.assign(static_cast<std::size_t>(3 * ntmax), 0.0);
    ray.assign(static_cast<std::size_t>(ntmax), 0.0);
    saved.assign(points.begin(), points.end());
    sizes.assign(static_cast<std::size_t>(np_in), 0.0);
    smooth.assign(static_cast<std::size_t>(3 * np_in), 0.0);
    xyz.assign(static_cast<std::size_t>(3 * np_in), 0.0);
    tri.assign(static_cast<std::size_t>(3 * ntmax), 0);
    voi = tri;
    det.assign(static_cast<std::size_t>(ntmax), 0);
    tca2.assign(static_cast<std::size_t>(heads), 0);
    tcar.assign(static_cast<std::size_t>(2 * nb), 0);
    tags.assign(static_cast<std::size_t>(3 * ntmax), 0);
    aaz = tags;
    ball.assign(static_cast<std::size_t>(2 * kBallCapacity), 0);
    // For nb = 4 the pairs are (5,6), (6,7), (7,8), (8,5); the modulo closes the loop. The vector
    // is complete before R takes its address.
    for (word i = 0; i < nb; ++i) edges.insert(edges.end(), {i + 5, (i + 1) % nb + 5});
    std::copy(points.begin(), points.end(), uv.begin());
    pm_triangulation &T = R.T;
    T.uv = uv.data(), T.npmax = np_in, T.tri = tri.data(), T.voi = voi.data(), T.ntmax = ntmax;
    T.cen = cen.data(), T.ray = ray.data(), T.mark = det.data();
    R.npi = npi, R.nb = nb, R.saved = saved.data(), R.sizes = sizes.data(), R.edges = edges.data();
    R.nedges = nb, R.tags = tags.data(), R.queue = aaz.data(), R.smooth = smooth.data(), R.ball = ball.data();
    R.option = 1;
    word distinct = nb;
    tavrel::trih00(npi + 4, distinct, edges.data(), tca2.data(), tcar.data());
    T.hash_heads = tca2.data(), T.hash_records = tcar.data(), T.hash_head_count = heads;
    T.hash_record_count = distinct;
  }
  // R points into the vectors: moved, never copied.
  front_fixture(const front_fixture &) = delete;
  // Moving a vector hands over its heap buffer, so the pointers copied with R stay valid in the
  // new object.
  front_fixture(front_fixture &&) = default;
  void triangulate_front() {
    tavrel::trihe0(R);
    tavrel::trihe1(R);
  }
  // Point numbers start at 1: point 3 begins at uv[4].
  const double *at(word p) const { return uv.data() + 2 * (p - 1); }
  // xyz is not attached to R and stays zero until a caller fills it.
  const double *at3(word p) const { return xyz.data() + 3 * (p - 1); }
};

}  // namespace tavrel_test

#endif
