/*
 * Computes starting sizes at mesh points as the mean length of the edges that meet there, and
 * separately sorts points into the linked cells of a uniform grid. inipo2 and inip25 share one
 * routine and differ in dimension, scale and printed name. Points are numbered from 1, so 0 can
 * mark an empty cell or the end of a chain.
 */
#include "cleaner/tavrel/srcMesh/sizes.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "cleaner/tavrel/srcC/pm_io.h"
#include "common/numerics/bucket_grid.h"

namespace tavrel {

namespace {

void initial_sizes(const char *name, int dim, double scale, const word *edges, word ne, word np, word nf,
                   double *counts, const double *points, double *sizes) {
  auto W = [&](word i) -> double & { return counts[i - 1]; };
  auto S = [&](word i) -> double & { return sizes[i - 1]; };
  for (word i = 5; i <= np; ++i) W(i) = 0.0;
  for (word i = 1; i <= nf; ++i) W(i) = S(np - nf - 12 + i);
  for (word i = 5; i <= np; ++i) S(i) = 0.0;
  double least = 1e20;
  for (word i = 1; i <= nf; ++i) {
    // The nf points with a given size sit just before the last eight: np = 30 and nf = 3 give 20
    // to 22. Only given sizes are scaled; edge lengths come from the points as they stand.
    word q = np - nf - 8 + i;
    S(q) = W(i) * scale;
    W(q) = 1.0;
  }
  // Stops short of those nf points, whose count of 1 makes the given size weigh as one edge in the
  // mean.
  for (word i = 1; i <= np - 8 - nf; ++i) W(i) = 0.0;
  for (word e = 0; e < ne; ++e) {
    word a = edges[2 * e], b = edges[2 * e + 1];
    double l2 = 0.0;
    for (int c = 0; c < dim; ++c) {
      double d = points[dim * (b - 1) + c] - points[dim * (a - 1) + c];
      l2 += d * d;
    }
    double l = std::sqrt(l2);
    least = std::min(least, l);
    W(a) += 1.0;
    W(b) += 1.0;
    S(a) += l;
    S(b) += l;
  }
  // Edges of 2 and 4 give 3; a point that no edge touches gets 0.
  for (word i = 5; i <= np; ++i) S(i) = W(i) == 0.0 ? 0.0 : S(i) / W(i);
  if (pm_system_value("BAVARD") > 3) {
    word language = pm_system_value("LANGUE");
    if (language != 0 && language != 1) return;
    std::string format = std::string("(' ** ") + name +
                         (language == 1 ? " : DISTANCE MINI FOR THE EDGES '" : " : DISTANCE MINI POUR UNE ARETE '") +
                         ",E15.7)";
    pm_write(pm_system_value("IMPRIMANTE"), format, {least});
  }
}

word cell(double x, double h) { return static_cast<word>(x / h); }

void clear(word *heads, word head_count, word *chain, word chain_length) {
  std::fill(heads, heads + head_count, 0);
  std::fill(chain, chain + chain_length, 0);
}

}  // namespace

void inipo2(const word *edges, word ne, word np, word nf, double *counts, const double *uv, double *sizes) {
  initial_sizes("INIPO2", 2, pm_state().scale_2d[4], edges, ne, np, nf, counts, uv, sizes);
}

void inip25(const word *edges, word ne, word np, word nf, double *counts, const double *xyz, double *sizes) {
  initial_sizes("INIP25", 3, pm_state().scale_3d[6], edges, ne, np, nf, counts, xyz, sizes);
}

void pm_bucket_points_2d(const double *uv, word np, word *heads, word n, word *chain, word chain_length) {
  clear(heads, (n + 1) * (n + 1), chain, chain_length);
  qv::linked_cells<word> cells{heads, chain};
  // Coordinates are expected from 0 to 2097152. The upper end falls in cell n, hence n + 1 cells
  // in each direction: n = 4 gives h = 524288 and cells 0 to 4.
  double h = static_cast<double>(2097152 / n);
  for (word i = 1; i <= np; ++i) {
    word c = cell(uv[2 * (i - 1)], h) + (n + 1) * cell(uv[2 * (i - 1) + 1], h);
    cells.push(static_cast<std::size_t>(c), i);
  }
}

void pm_bucket_points_3d(const double *xyz, word np, word *heads, word n, word *chain, word chain_length) {
  clear(heads, (n + 1) * (n + 1) * (n + 1), chain, chain_length);
  qv::linked_cells<word> cells{heads, chain};
  double h = static_cast<double>(2097152 / n);
  // The first four and the last eight points stay out of the cells here, while the plane version
  // takes all np.
  for (word i = 5; i <= np - 8; ++i) {
    const double *p = xyz + 3 * (i - 1);
    word c = cell(p[0], h) + (n + 1) * cell(p[1], h) + (n + 1) * (n + 1) * cell(p[2], h);
    cells.push(static_cast<std::size_t>(c), i);
  }
}

}  // namespace tavrel
