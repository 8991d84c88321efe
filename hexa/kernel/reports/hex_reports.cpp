/*
 * Sends the closing figures of a run to the kernel's message sink, and holds two functions that
 * alter the hexahedra themselves. The reports read counters and timings from the kernel or walk
 * the mesh as it stands at the call, so folding pyramids first changes the hexahedron total they
 * show. Mesh arrays are walked from 1 up to and including their count, which is why tables and
 * copies are allocated with one extra slot. Text goes out line by line through the sink, and
 * divisions that may meet an empty result go through a helper or a test that yields 0.
 */
#include "hexa/kernel/reports/hex_reports.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "hexa/kernel/conform/hex_topology.h"
#include "hexa/kernel/geometry/hex_geometry.h"
#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/messages/hex_messages.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/smoothing/hex_smoothing.h"

namespace {

constexpr char kRule[] = ">------------------------------------------------------------------------------<";

// a / b, 0 when b is 0 (reports on empty results).
double ratio(double a, double b) { return b != 0 ? a / b : 0.0; }

}  // namespace

void hex_report_statistics(hex_kernel *k, hex_mesh *m, const hex_mesh *surface) {
  // Both passes run before anything is sent, because the degree, quality and fraction fields
  // printed below are read back from the mesh.
  hex_vertex_degree_statistics(m);
  hex_quality_statistics(k, m);
  double area = 0;
  for (std::int32_t i = 1; i <= m->quadrangle_count; ++i) area += hex_quad_area(m->quadrangles[i]);
  m->surface_area = area;
  // The input area is taken as stored, not summed again, so it must have been set on the surface
  // beforehand. Without a surface it is 0 and the ratio prints 0; an input of 50 with an output of
  // 49 prints 0.98.
  const double input = surface ? surface->surface_area : 0.0;
  const hex_sink *s = k->sink;
  hex_sendf(s, 0, "\n\n%s", kRule);
  hex_send_message(s, 0, "\n");
  hex_send_message(s, 0, " | Final mesh statistics |\n");
  hex_send_message(s, 0, " -------------------------------\n\n");
  hex_sendf(s, 0, " %lld vertices, %lld hexes\n", static_cast<long long>(m->vertex_count),
            static_cast<long long>(m->hexahedron_count));
  hex_sendf(s, 0, " Input surface = %g, output surface = %g, ratio out/in = %g\n", input, area, ratio(area, input));
  if (k->verbose >= 2) {
    // Both arrays share one layout: 0 minimum, 1 maximum, 2 average, then the fractions 3 under, 4
    // over and 5 optimal. The lines print average before maximum and optimal before over, hence
    // the 0, 2, 1 and 3, 5, 4 indexing.
    const double *a = m->inner_degree, *b = m->surface_degree;
    hex_sendf(s, 0, " Inner volume vertices degree        : min = %.0f, avg = %.1f, max = %.0f\n", a[0], a[2], a[1]);
    hex_sendf(s, 0, " Surface vertices degree             : min = %.0f, avg = %.1f, max = %.0f\n", b[0], b[2], b[1]);
    hex_sendf(s, 0, " Inner volume vertices connectivity  : under = %2.1f %%, optim = %2.1f %%, over = %2.1f %%\n",
              100 * a[3], 100 * a[5], 100 * a[4]);
    hex_sendf(s, 0, " Surface vertices connectivity       : under = %2.1f %%, optim = %2.1f %%, over = %2.1f %%\n",
              100 * b[3], 100 * b[5], 100 * b[4]);
  }
  hex_sendf(s, 0, " Quality of elements                 : avg = %g, min = %g\n", m->mean_valid_quality, m->min_quality);
  hex_sendf(s, 0, " Invalid elements (       q <= 0   ) : %9.6f %%\n", 100 * m->invalid_fraction);
  hex_sendf(s, 0, " Bad elements     (0    < q <  0.05) : %9.6f %%\n", 100 * m->poor_fraction);
  hex_sendf(s, 0, " Avg elements     (0.05 < q <  0.5 ) : %9.6f %%\n", 100 * m->medium_fraction);
  hex_sendf(s, 0, " Good elements    (0.5 <= q        ) : %9.6f %%\n\n", 100 * m->good_fraction);
}

void hex_report_warp_angles(hex_kernel *k, const hex_mesh *m) {
  std::int64_t count = 0, ranges[3] = {0, 0, 0};
  double sum = 0, largest = 0;
  for (std::int32_t i = 1; i <= m->hexahedron_count; ++i) {
    const hex_hexahedron *h = &m->hexahedra[i];
    for (int f = 0; f < 6; ++f) {
      // A null neighbour leaves the face to be counted from its only side. Between two hexahedra
      // of the same array, address order is index order: a face shared by 4 and 9 is skipped at 4
      // and measured at 9.
      const hex_hexahedron *n = h->neighbour[f];
      if (n && h < n) continue;  // an interior face once, from the later hexahedron
      const int *c = kHexFaceCorners[f];
      const double w = hex_quad_warp_angle(hex_xyz(h->v[c[0]]), hex_xyz(h->v[c[1]]), hex_xyz(h->v[c[2]]),
                                           hex_xyz(h->v[c[3]]));
      ++count;
      sum += w;
      largest = std::max(largest, w);
      // The limits belong to the upper range: 44.9 falls in the first, 45 in the second and 90 in
      // the third.
      ++ranges[w < 45 ? 0 : w < 90 ? 1 : 2];
    }
  }
  const double n = static_cast<double>(count);
  const hex_sink *s = k->sink;
  hex_sendf(s, 0, " Quads warp angle                    : avg = %g, max = %g\n", ratio(sum, n), largest);
  hex_sendf(s, 0, " warp angle < 45\xcb\x9a                    : %9.6f %%\n", ratio(100.0 * ranges[0], n));
  hex_sendf(s, 0, " 45\xcb\x9a <= warp angle < 90\xcb\x9a             : %9.6f %%\n", ratio(100.0 * ranges[1], n));
  hex_sendf(s, 0, " 90\xcb\x9a < warp angle                    : %9.6f %%\n\n", ratio(100.0 * ranges[2], n));
}

void hex_report_cpu_times(hex_kernel *k, std::int64_t hexahedra, std::int64_t triangles) {
  const hex_sink *s = k->sink;
  hex_sendf(s, 0, "\n%s\n", kRule);
  hex_send_message(s, 0, " | CPU times & speeds |\n");
  hex_send_message(s, 0, " ----------------------\n\n");
  hex_send_message(s, 0, " Overall :\n");
  hex_sendf(s, 0, "   Global time       = %.2f s\n", k->time_io + k->time_meshing);
  hex_sendf(s, 0, "   Meshing time      = %.2f s\n", k->time_meshing);
  hex_sendf(s, 0, "   I/O time          = %.2f s\n", k->time_io);
  hex_send_message(s, 0, "\n Specific :\n");
  hex_sendf(s, 0, "   mesh analysing    = %.2f s\n", k->time_analysis);
  hex_sendf(s, 0, "   octree building   = %.2f s\n", k->time_octree);
  hex_sendf(s, 0, "   octree conforming = %.2f s\n", k->time_conforming);
  hex_sendf(s, 0, "   boundary recovery = %.2f s\n", k->time_recovery);
  hex_sendf(s, 0, "   mesh smoothing    = %.2f s\n", k->time_smoothing);
  hex_send_message(s, 0, "\n Balance :\n");
  // Derived, not measured: 10 s of meshing with 7.5 s in parallel leaves 2.5 s serial. I/O time is
  // in neither line.
  hex_sendf(s, 0, "   Serial time       = %.2f s\n", k->time_meshing - k->time_parallel);
  hex_sendf(s, 0, "   Parallel time     = %.2f s\n", k->time_parallel);
  hex_send_message(s, 0, "\n Speeds :\n");
  // Hexahedra take precedence and triangles serve only when there are none. With 1200000
  // hexahedra, 2 s of I/O and 10 s of meshing, the speeds are 100000 and 120000 hexes/s; with
  // neither kind, both lines are left out.
  const std::int64_t n = hexahedra > 0 ? hexahedra : triangles;
  const char *unit = hexahedra > 0 ? "hexes" : "triangles";
  if (n > 0) {
    hex_sendf(s, 0, "   Global speed      = %.0f %s/s\n", ratio(static_cast<double>(n), k->time_io + k->time_meshing),
              unit);
    hex_sendf(s, 0, "   Meshing speed     = %.0f %s/s\n", ratio(static_cast<double>(n), k->time_meshing), unit);
  }
  char bytes[64];
  hex_sendf(s, 0, "   I/O speed         = %s/s\n", hex_format_bytes(bytes, sizeof bytes, ratio(k->io_bytes, k->time_io)));
}

void hex_report_memory(hex_kernel *k, std::int64_t elements) {
  const hex_sink *s = k->sink;
  hex_sendf(s, 0, "\n\n%s\n", kRule);
  hex_send_message(s, 0, " | Memory usage |\n");
  hex_send_message(s, 0, " ----------------\n\n");
  hex_sendf(s, 0, " Chunks : %12d active, %12d allocated, %12d released.\n", k->chunks_active, k->chunks_allocated,
            k->chunks_released);
  hex_sendf(s, 0, " Bytes  : %12lld active, %12lld allocated, %12lld released.\n",
            static_cast<long long>(k->bytes_active), static_cast<long long>(k->bytes_allocated),
            static_cast<long long>(k->bytes_released));
  // Both divisions are on integers and drop the remainder: a peak of 157286400 bytes over 1000000
  // elements prints 150 Mega-Bytes and 157 Bytes/element.
  hex_sendf(s, 0, "\n Peak memory allocation = %lld Mega-Bytes (%lld Bytes/element)\n",
            static_cast<long long>(k->bytes_peak / 1048576),
            static_cast<long long>(elements > 0 ? k->bytes_peak / elements : 0));
  // Chunks still linked in a list are reported one by one, the ID being the index of their list.
  for (int list = 0; list < kHexChunkLists; ++list)
    for (const hex_chunk *c = k->chunk_lists[list]; c; c = c->next)
      hex_sendf(s, 0, " Unreleased chunk at adresse %p, ID = %d, size = %lld Bytes\n", c->block, list,
                static_cast<long long>(c->size));
  hex_sendf(s, 0, "\n%s\n", kRule);
}

int hex_mark_minor_subdomain_hexes(hex_kernel *k, hex_mesh *m, const hex_mesh *surface) {
  const std::int32_t n = surface->component_count;
  if (n < 1) return 0;
  // Six reals per component, lowest x, y, z and then highest x, y, z, with component c starting at
  // 6 * c.
  auto *box = static_cast<double *>(hex_alloc(k, sizeof(double) * 6 * (static_cast<std::uint64_t>(n) + 1), 0));
  // Inverted infinite bounds let the first vertex met set both ends of each range.
  for (std::int32_t c = 1; c <= n; ++c)
    box[6 * c] = box[6 * c + 1] = box[6 * c + 2] = HUGE_VAL, box[6 * c + 3] = box[6 * c + 4] = box[6 * c + 5] = -HUGE_VAL;
  for (std::int32_t t = 1; t <= surface->triangle_count; ++t) {
    const hex_triangle &tr = surface->triangles[t];
    // A component number outside 1 to n would index past the table.
    if (tr.component < 1 || tr.component > n) continue;
    double *b = &box[6 * tr.component];
    for (const hex_vertex *v : tr.v)
      for (int a = 0; a < 3; ++a) b[a] = std::min(b[a], hex_xyz(v)[a]), b[3 + a] = std::max(b[3 + a], hex_xyz(v)[a]);
  }
  std::int32_t main = 1;
  // Starting below 0 lets a box of zero diagonal be chosen, and the strict comparison keeps the
  // lowest component number on a tie.
  double longest = -1;
  for (std::int32_t c = 1; c <= n; ++c) {
    const double *b = &box[6 * c];
    const double d = std::sqrt((b[3] - b[0]) * (b[3] - b[0]) + (b[4] - b[1]) * (b[4] - b[1]) + (b[5] - b[2]) * (b[5] - b[2]));
    if (d > longest) longest = d, main = c;
  }
  for (std::int32_t i = 1; i <= m->hexahedron_count; ++i) {
    hex_hexahedron &h = m->hexahedra[i];
    double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (const hex_vertex *v : h.v)
      for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], hex_xyz(v)[a]), hi[a] = std::max(hi[a], hex_xyz(v)[a]);
    // Only boxes are compared, so a hexahedron can be marked without touching a triangle of the
    // component. With a single component there is nothing to compare and no hexahedron changes.
    for (std::int32_t c = 1; c <= n; ++c) {
      if (c == main) continue;
      const double *b = &box[6 * c];
      if (hex_ranges_overlap(lo[0], hi[0], b[0], b[3]) && hex_ranges_overlap(lo[1], hi[1], b[1], b[4]) &&
          hex_ranges_overlap(lo[2], hi[2], b[2], b[5]))
        h.subdomain = 3;
    }
  }
  hex_free(k, box);
  return 0;
}

void hex_fold_pyramids(hex_kernel *k, hex_mesh *m) {
  if (m->pyramid_count <= 0) return;
  const std::int32_t total = m->hexahedron_count + m->pyramid_count;
  if (total > m->hexahedron_capacity) {
    // Growing moves the records, so pointers to them held by hexahedra and by vertices must be
    // shifted before the old array is freed.
    auto *grown = static_cast<hex_hexahedron *>(
        hex_alloc(k, sizeof(hex_hexahedron) * (static_cast<std::uint64_t>(total) + 1), 0));
    std::memcpy(static_cast<void *>(grown), static_cast<const void *>(m->hexahedra),
                sizeof(hex_hexahedron) * (static_cast<std::uint64_t>(m->hexahedron_count) + 1));
    // Neighbour links point into the old array: moved with it.
    const hex_hexahedron *old = m->hexahedra;
    // A link keeps its index and changes its base: one to old + 7 becomes grown + 7. Null and
    // other pointers outside the old range stay as they are.
    for (std::int32_t i = 1; i <= m->hexahedron_count; ++i)
      for (auto &n : grown[i].neighbour)
        if (n >= old && n <= old + m->hexahedron_count) n = grown + (n - old);
    for (std::int32_t i = 1; i <= m->vertex_count; ++i) {
      hex_hexahedron *&b = m->vertices[i].ball;
      if (b >= old && b <= old + m->hexahedron_count) b = grown + (b - old);
    }
    hex_free(k, m->hexahedra);
    m->hexahedra = grown;
    m->hexahedron_capacity = total;
  }
  for (std::int32_t j = 1; j <= m->pyramid_count; ++j) {
    const hex_hexahedron &p = m->pyramids[j];
    hex_hexahedron &h = m->hexahedra[m->hexahedron_count + j];
    // The slot may hold old data, so it is reset first. Only corners, subdomain and state are
    // carried over; neighbour links of the pyramid are not.
    h = hex_hexahedron{};
    for (int c = 0; c < 5; ++c) h.v[c] = p.v[c];
    h.v[5] = h.v[6] = h.v[7] = p.v[4];
    h.subdomain = p.subdomain;
    h.state = p.state;
  }
  m->hexahedron_count = total;
}
