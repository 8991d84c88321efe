// The final quality figures of the history report (gap, shape and
// deviation qualities over the live simplices) and, in the standalone mode,
// the per-vertex quality file a viewer shows on the mesh.

#include <algorithm>
#include <cstdio>

#include "common/support/qv_memory.h"
#include "plexura/kernel/pondrake_m/pdk_internal.h"
#include "plexura/kernel/pondrake_m/pondrake.h"

namespace {

// 2 sqrt(3): the measure area / sum of squared sides of an equilateral
// triangle becomes 1.
constexpr double kShapeScale = 3.464101615137755;

// Per vertex: the lowest gap and shape qualities and the highest deviation
// quality of the simplices around it.
struct s_vertex {
  double gap, shape, hd;
};

}  // namespace

void pdk_write_quality(pondrake_mesh *m, pondrake_work *w) {
  const double start = pdk_now(w);
  if (w->verb > 0) pdk_log(w, "<<<<<<<<<< WRITE MESH QUALITY >>>>>>>>>>\n");
  const long long bytes = (m->nv + 1LL) * static_cast<long long>(sizeof(s_vertex));
  auto *q = qv::alloc_array<s_vertex>(m->nv + 1LL);
  if (!q) {
    pdk_log(w, "     warning --> not enough memory for %d s-vertices (%lld bytes)\n", m->nv, bytes);
    return;
  }
  if (w->verb > 0.5)
    pdk_log(w, "       %lld bytes (%7.2f Mbytes) allocated for %d s-vertices\n", bytes,
            static_cast<double>(bytes) / 1048576.0, m->nv);
  for (int i = 1; i <= m->nv; ++i) q[i] = {1.0, 1.0, 0.0};
  double gap_min = 1, shape_min = 1, hd_max = 0, gap_sum = 0, shape_sum = 0, hd_sum = 0;
  int live = 0;
  for (int j = 1; j <= m->ns; ++j) {
    const pdk_simplex &s = m->sx[j];
    if (s.state == 0) continue;
    ++live;
    double g = 1;
    for (int k = 0; k < 3; ++k) {
      const int r = s.nrm[k];
      const double gk = r >= 1 && r <= m->ngy ? m->gy[r].gap : 1;
      q[s.v[k]].gap = std::min(q[s.v[k]].gap, gk);
      g = std::min(g, gk);
    }
    const double shape = kShapeScale * s.area, hd = 50 * s.dev;
    gap_sum += g, shape_sum += shape, hd_sum += hd;
    gap_min = std::min(gap_min, g), shape_min = std::min(shape_min, shape), hd_max = std::max(hd_max, hd);
    for (int k = 0; k < 3; ++k) {
      q[s.v[k]].shape = std::min(q[s.v[k]].shape, shape);
      q[s.v[k]].hd = std::max(q[s.v[k]].hd, hd);
    }
  }
  m->q_gap_min = gap_min, m->q_shape_min = shape_min, m->q_hd_max = hd_max;
  // Without a live simplex the averages are 0.
  m->q_gap_avg = live > 0 ? gap_sum / live : 0;
  m->q_shape_avg = live > 0 ? shape_sum / live : 0;
  m->q_hd_avg = live > 0 ? hd_sum / live : 0;
  if (w->file_mode == 1 && pdk_output_name(w, ".qual.BB", false)) {
    if (w->verb > 0.3) pdk_log(w, "   ***** write mesh BB -- %s *****\n", w->path);
    if (std::FILE *f = pdk_open_output(w)) {
      int used = 0;
      for (int i = 1; i <= m->nv; ++i) used += m->vx[i].ball != 0;
      std::fprintf(f, "3 4 1 1 1 1 %d 2\n", used);
      for (int i = 1; i <= m->nv; ++i)
        if (m->vx[i].ball != 0)
          std::fprintf(f, "%1.17e %1.17e %1.17e %d\n", q[i].shape, q[i].gap, q[i].hd,
                       static_cast<int>(static_cast<std::int8_t>(m->vx[i].type)));
      std::fclose(f);
    }
  }
  quorvane_free(q);
  m->t_writing += pdk_now(w) - start;
}
