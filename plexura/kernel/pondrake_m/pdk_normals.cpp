// The decimation tool's vertex normals: one record per vertex and smooth
// sector, built from the mesh or given with it, each with its gap (the
// lowest cosine between it and the simplices of its sector).

#include <cmath>

#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/pondrake_m/pdk_internal.h"
#include "plexura/kernel/pondrake_m/pondrake.h"

namespace {

// Walks the ring of simplices round each used vertex, starting from its ball simplex, and opens a
// new sector at every tagged edge crossed. Records sit in m->gy from index 1, and simplex corners
// point at them through nrm, so the table and the references must change together. The computing
// path sizes the table, fills it and then measures the gaps. The two paths for existing normals
// first make each sector share one reference, then measure. Merging rewrites directions in place,
// while compaction returns a fresh table with the corners renumbered to match.
constexpr double kPi = 3.1415926536;

using qv::vec3;

vec3 normal_of(const pdk_simplex &s) { return vec3::of(s.n); }

// One normal per used vertex and one more per tagged edge its turn crosses.
int count_normals(const pondrake_mesh *m) {
  int n = 0;
  for (int p = 1; p <= m->nv; ++p) {
    // A ball of 0 marks an unused vertex, which gets no record.
    if (m->vx[p].ball == 0) continue;
    ++n;
    for (pdk_turn t = pdk_turn_start(m, p, m->vx[p].ball); pdk_turn_next(&t);) n += t.tagged;
  }
  return n;
}

// The angle-weighted normal contribution of simplex s at its corner c.
vec3 weighted(const pondrake_mesh *m, int s, int c) {
  const pdk_simplex &x = m->sx[s];
  // A simplex of zero area adds nothing to the sum, so its stored normal is never read here.
  if (x.area == 0) return {};
  return pdk_corner_angle(m, nullptr, s, c) * normal_of(x);
}

// The cosine between a simplex and a normal record; 1 for a degenerate simplex.
double cosine(const pondrake_mesh *m, int s, int r) {
  const pdk_simplex &x = m->sx[s];
  // The 1.0 keeps a degenerate simplex from lowering the minimum taken over its sector.
  return x.area != 0 ? qv::dot(normal_of(x), vec3::of(m->gy[r].n)) : 1.0;
}

}  // namespace

// Overwrites the old gaps: the first simplex of a sector sets the value and the later ones can
// only lower it. Cosines 0.9, 0.7, then 0.95 across a tagged edge leave gaps of 0.7 and 0.95.
void pdk_sector_gaps(pondrake_mesh *m) {
  for (int p = 1; p <= m->nv; ++p) {
    const int s0 = m->vx[p].ball;
    if (s0 == 0) continue;
    pdk_turn t = pdk_turn_start(m, p, s0);
    int r = m->sx[s0].nrm[t.corner];
    m->gy[r].gap = cosine(m, s0, r);
    while (pdk_turn_next(&t)) {
      const int s = t.simplex;
      if (t.tagged) {
        r = m->sx[s].nrm[t.corner];
        m->gy[r].gap = cosine(m, s, r);
      }
      m->gy[r].gap = std::fmin(m->gy[r].gap, cosine(m, s, r));
    }
  }
}

namespace {

// Every corner of a sector on the normal of the sector's first corner: the
// number of corners rewritten.
int sector_references(pondrake_mesh *m) {
  int corrections = 0;
  for (int p = 1; p <= m->nv; ++p) {
    const int s0 = m->vx[p].ball;
    if (s0 == 0) continue;
    pdk_turn t = pdk_turn_start(m, p, s0);
    int d = m->sx[s0].nrm[t.corner];
    while (pdk_turn_next(&t)) {
      int &r = m->sx[t.simplex].nrm[t.corner];
      // A tagged edge makes this corner's own record the one its sector follows. For references 4,
      // 7, then 9 across a tagged edge, then 4, the corners end as 4, 4, 9, 9 and two corrections
      // are counted.
      if (t.tagged)
        d = r;
      else if (r != d)
        ++corrections;
      r = d;
    }
  }
  return corrections;
}

void report_table(const pondrake_work *w, long long bytes, int n) {
  if (w->verb > 0.5)
    pdk_log(w, "       %ld bytes (%7.2f Mbytes) allocated for %d normals\n", static_cast<long>(bytes),
            static_cast<double>(static_cast<float>(bytes) / 1048576.0f), n);
}

}  // namespace

double pdk_corner_angle(const pondrake_mesh *m, const pondrake_work *, int s, int k) {
  const pdk_simplex &x = m->sx[s];
  // The next3 table wraps the corner index, so k = 2 reads entries 3 and 4.
  const vec3 a = vec3::of(m->vx[x.v[k]].c), b = vec3::of(m->vx[x.v[m->next3[k + 1]]].c),
             c = vec3::of(m->vx[x.v[m->next3[k + 2]]].c);
  const vec3 u = b - a, w = c - a;
  const double lu = qv::norm(u), lw = qv::norm(w);
  // An edge of zero length has no direction; the angle counts as 0 and the division below is
  // avoided.
  if (lu == 0 || lw == 0) return 0;
  const double q = qv::dot(u / lu, w / lw);
  // Rounding can push the cosine just past 1 or -1, where acos would give NaN.
  if (q > 1) return 0;
  if (q < -1) return kPi;
  return std::acos(q);
}

void pdk_compute_vertex_normals(pondrake_mesh *m, pondrake_work *w) {
  if (w->verb > 0) pdk_log(w, "<<<<<<<<<< NORMAL-GAP COMPUTATION >>>>>>>>>>\n");
  const double start = pdk_now(w);
  // The fill loop below opens records by the same rule as this count, so the two must stay in step
  // or the table overruns.
  const int n = count_normals(m);
  quorvane_free(m->gy);
  m->ngy = 0;
  const long long bytes = (n + 1LL) * static_cast<long long>(sizeof(pdk_normal));
  // One extra entry, because index 0 is not used.
  m->gy = qv::alloc_array<pdk_normal>(n + 1LL);
  if (!m->gy) {
    pdk_fail(w, 2, __LINE__, "     error --> not enough memory for %d normals (%ld bytes)\n", n, static_cast<long>(bytes));
    return;
  }
  m->memory += bytes;
  report_table(w, bytes, n);
  int null_normals = 0, null_vertices = 0;
  for (int p = 1; p <= m->nv; ++p) {
    const int s0 = m->vx[p].ball;
    if (s0 == 0) continue;
    bool has_null = false;
    vec3 sum;
    // Finishes the record at the current m->ngy, so it must run before the index moves on. A sum
    // of zero length is stored as a zero normal and counted.
    const auto close = [&] {
      const double l = qv::norm(sum);
      if (l != 0) {
        (sum / l).store(m->gy[m->ngy].n);
      } else {
        vec3{}.store(m->gy[m->ngy].n);
        ++null_normals;
        has_null = true;
      }
    };
    pdk_turn t = pdk_turn_start(m, p, s0);
    ++m->ngy;
    sum = weighted(m, s0, t.corner);
    m->sx[s0].nrm[t.corner] = m->ngy;
    while (pdk_turn_next(&t)) {
      if (t.tagged) {
        close();
        ++m->ngy;
        sum = weighted(m, t.simplex, t.corner);
      } else {
        sum += weighted(m, t.simplex, t.corner);
      }
      m->sx[t.simplex].nrm[t.corner] = m->ngy;
    }
    close();
    // Adds at most one per vertex, however many of its sectors came out null.
    null_vertices += has_null;
  }
  if (w->verb > 0.5) {
    pdk_log(w, "     %d vertex normals (%d additional normals)\n", m->ngy, m->ngy + m->nunused - m->nv);
    if (null_normals != 0) pdk_log(w, "     %d (%d vertices) null normals\n", null_normals, null_vertices);
  }
  // Has to come last, since the gaps read the normals and corner references written above.
  pdk_sector_gaps(m);
  m->t_geometry += pdk_now(w) - start;
}

void pdk_normal_gap(pondrake_mesh *m, pondrake_work *w) {
  if (w->verb > 0) pdk_log(w, "<<<<<<<<<< NORMAL-GAP COMPUTATION >>>>>>>>>>\n");
  const double start = pdk_now(w);
  const int corrections = sector_references(m);
  if (w->verb > 0.5) pdk_log(w, "     %d normal corrections\n", corrections);
  for (int s = 1; s <= m->ns; ++s) {
    const pdk_simplex &x = m->sx[s];
    if (x.area == 0) continue;
    for (int k = 0; k < 3; ++k) {
      // The minimum starts from the gap already in the record, so that value is an upper bound on
      // the result.
      pdk_normal &g = m->gy[x.nrm[k]];
      g.gap = std::fmin(g.gap, qv::dot(vec3::of(g.n), normal_of(x)));
    }
  }
  m->t_geometry += pdk_now(w) - start;
}

void pdk_normal_gap_sector(pondrake_mesh *m, pondrake_work *w) {
  if (w->verb > 0) pdk_log(w, "<<<<<<<<<< NORMAL-GAP COMPUTATION >>>>>>>>>>\n");
  const double start = pdk_now(w);
  const int corrections = sector_references(m);
  if (w->verb > 0.5) pdk_log(w, "     %d normal corrections\n", corrections);
  pdk_sector_gaps(m);
  m->t_geometry += pdk_now(w) - start;
}

// Gives every sector of a type 0 vertex one shared direction when simplices of different ref meet
// there. The sum runs across tagged edges, and the stored gaps are left as they were.
void pdk_merge_junction_normals(pondrake_mesh *m, pondrake_work *w) {
  if (w->ondrel != 2) return;
  for (int p = 1; p <= m->nv; ++p) {
    const int s0 = m->vx[p].ball;
    if (s0 == 0 || m->vx[p].type != 0) continue;
    pdk_turn t = pdk_turn_start(m, p, s0);
    vec3 sum = pdk_corner_angle(m, w, s0, t.corner) * normal_of(m->sx[s0]);
    bool mixed = false;
    int previous = s0;
    while (pdk_turn_next(&t)) {
      sum += pdk_corner_angle(m, w, t.simplex, t.corner) * normal_of(m->sx[t.simplex]);
      mixed = mixed || m->sx[t.simplex].ref != m->sx[previous].ref;
      previous = t.simplex;
    }
    mixed = mixed || m->sx[previous].ref != m->sx[s0].ref;
    if (!mixed) continue;
    const double l = qv::norm(sum);
    const vec3 n = l != 0 ? sum / l : sum;
    // The start simplex is written before the first step, because pdk_turn_next moves on before it
    // reports a simplex.
    for (pdk_turn u = pdk_turn_start(m, p, s0);;) {
      n.store(m->gy[m->sx[u.simplex].nrm[u.corner]].n);
      if (!pdk_turn_next(&u)) break;
    }
  }
}

// Allocates before touching any corner, so a failed allocation returns null with the references
// intact. On success the corners index the returned table, no longer m->gy, and the last index
// used goes to count.
pdk_normal *pdk_compact_normals(pondrake_mesh *m, pondrake_work *w, int *count) {
  *count = 0;
  const int n = count_normals(m);
  const long long bytes = (n + 1LL) * static_cast<long long>(sizeof(pdk_normal));
  auto *table = qv::alloc_array<pdk_normal>(n + 1LL);
  if (!table) {
    pdk_fail(w, 2, __LINE__, "     error --> not enough memory for %d normals (%ld bytes)\n", n, static_cast<long>(bytes));
    return nullptr;
  }
  report_table(w, bytes, n);
  int j = 0;
  for (int p = 1; p <= m->nv; ++p) {
    const int s0 = m->vx[p].ball;
    if (s0 == 0) continue;
    pdk_turn t = pdk_turn_start(m, p, s0);
    const auto take = [&](int s, int c) {
      int &r = m->sx[s].nrm[c];
      // Copies the direction but not the gap, and must read the old reference before it is
      // replaced by j.
      for (int d = 0; d < 3; ++d) table[j].n[d] = m->gy[r].n[d];
      r = j;
    };
    ++j;
    take(s0, t.corner);
    while (pdk_turn_next(&t)) {
      if (t.tagged) {
        ++j;
        take(t.simplex, t.corner);
      } else {
        // Only the first corner of a sector supplies the direction; the others just take its new
        // index.
        m->sx[t.simplex].nrm[t.corner] = j;
      }
    }
  }
  *count = j;
  return table;
}
