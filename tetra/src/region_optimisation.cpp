#include "tetra/src/region_optimisation.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__linux__)
#include <unistd.h>
#endif

#include "common/numerics/vec.h"
#include "common/plp/plp.h"
#include "common/support/page_release.h"
#include "common/support/qv_memory.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/messages/kernel_stop.h"
#include "tetra/kernel/optimisation/tet_vertex_passes.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/src/kernel_table.h"
#include "tetra/src/stage_bodies.h"
#include "tetra/src/tetra_relay.h"
#include "tetra/src/threaded_optimiser.h"

namespace {

using Session = quorvane_tetra_session_t;
using kint = std::int64_t;
using qv::tetra::KernelRecord;

// Below this many elements a slab is not worth a worker of its own.
kint min_slab_elements() { return tet_get_thread_limits().region_elements; }
// Half the width of a band of the second round, as a share of a slab: the
// frozen layers around a cut of the first round lie well inside it.
constexpr double kBandHalfWidth = 0.2;
// Elements below this quality are kept off the borders of the pieces.
constexpr double kPoorQuality = 0.4;

// The face opposite each local vertex.
constexpr int kFace[4][3] = {{1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}};
constexpr int kEdge[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};

// One piece of the mesh, optimised as a mesh of its own: local vertices
// 1..npfix are frozen (the caller's fixed vertices and those it shares with
// the rest), npfix+1..np_in its own, then those the passes add.
struct Piece {
  kint first = 0, count = 0;  // its elements: order[first .. first + count)
  bool run = false;           // handed to the passes
  bool ok = false;            // and fit to be sewn back
  kint npfix = 0, np_in = 0, np = 0, ne = 0, cap_v = 0, cap_e = 0;
  kint nv2 = 0, nv3 = 0, nedge = 0, nface = 0;
  kint spare_first = 0, spare_words = 0;  // its share of the session's element spare
  // Its links across the cuts as it was cut out: (element, neighbour) pairs.
  kint cross_count = 0;
  kint boundary = 0;  // its faces without a neighbour then
  // Once optimised: its live elements and their faces without a neighbour
  // (the boundary and the cuts).
  kint live = 0, open = 0;
  // Where it goes back: its live elements take its elements' numbers, in
  // order, then those from appended + 1; its new vertices those from
  // new_vertices + 1; its open faces the sewing's list from open_first.
  kint appended = 0, new_vertices = 0, open_first = 0;
  qv::unique_block<kint> elem, neig, velem, mark, eent, ehead, fent, fhead, to_global, quality, cross;
  qv::unique_block<double> coor, size;
};

// A face whose element has no neighbour, keyed by its sorted vertices.
struct OpenFace {
  kint v[3];
  kint slot;  // 4 (element - 1) + local face
  bool operator<(const OpenFace &o) const {
    if (v[0] != o.v[0]) return v[0] < o.v[0];
    if (v[1] != o.v[1]) return v[1] < o.v[1];
    if (v[2] != o.v[2]) return v[2] < o.v[2];
    return slot < o.slot;
  }
  bool same(const OpenFace &o) const { return v[0] == o.v[0] && v[1] == o.v[1] && v[2] == o.v[2]; }
};

struct Job {
  Session *s = nullptr;
  const tet_region_passes *passes = nullptr;
  const std::int32_t *order = nullptr;     // elements grouped by piece
  const int *piece_of = nullptr;           // by element - 1
  const std::int32_t *local_element = nullptr;  // by element - 1: its number in its piece
  const int *owner = nullptr;              // by vertex: its piece, -1 when shared
  Piece *pieces = nullptr;
  const int *runs = nullptr;               // the pieces handed to the passes
  int run_count = 0;
  const KernelRecord *saved = nullptr;     // the session's record before the rounds
  const kint *records = nullptr;           // by worker
  int *seen = nullptr;                     // by worker, nv + 1 stamps each
  std::int32_t *local_vertex = nullptr;    // by worker, nv + 1 each
  OpenFace *open = nullptr;                // the sewing's faces without a neighbour
};

const tet_kernel_table &kernels(const Session *s) { return tet_kernels(s); }

bool global_face(const Session *s, kint a, kint b, kint c) {
  const kint sum = a + b + c;
  if (!s->face_hash || !s->face_hash_heads || s->inf <= 0 || sum < 1 || sum > s->nv3) return false;
  return qv::tetra::tet_face_chain_find(s->face_hash, s->face_hash_heads[sum - 1], std::min({a, b, c}),
                                        std::max({a, b, c})) != 0;
}

bool global_edge(const Session *s, kint a, kint b) {
  const kint sum = a + b;
  if (!s->edges || !s->edge_links || s->ne <= 0 || sum < 1 || sum > s->nv2) return false;
  return qv::tetra::tet_edge_chain_find(s->edges, s->edge_links[sum - 1], std::min(a, b)) != 0;
}

// Counts piece g's vertices (frozen ones apart) and sizes its arrays; the
// stamps go in `seen`, by vertex.
void count_vertices(const Job &j, Piece &g, int pid, int *seen) {
  const Session *s = j.s;
  const kint nv = s->nv;
  const int counted = 2 * pid + 1;
  const kint corners = std::clamp<kint>(s->voffset, 0, std::min(nv, s->nv_fix));
  kint nfix = 0, nfree = 0;
  for (kint i = 0; i < g.count; ++i) {
    const kint *row = s->tetras + 4 * (j.order[g.first + i] - 1);
    for (int c = 0; c < 4; ++c) {
      const kint v = row[c];
      if (seen[v] == counted || v <= corners) continue;
      seen[v] = counted;
      if (v <= s->nv_fix || j.owner[v] < 0)
        ++nfix;
      else
        ++nfree;
    }
  }
  g.npfix = corners + nfix;
  g.np_in = g.np = g.npfix + nfree;
  // Room for what the passes add: on the spheres and tori a piece of 1,000
  // elements or more grew by 0.7 % at most (elements), its vertices by
  // less. A piece that fills its room is refused and keeps its elements.
  g.cap_v = g.np_in + g.np_in / 32 + 1000;
  g.cap_e = g.count + g.count / 32 + 1000;
  g.nv2 = 2 * g.npfix;
  g.nv3 = 3 * g.npfix;
}

// Piece g's arrays, those already there kept. The caller's thread makes
// them before the round: blocks a worker makes stay in that worker's pool
// of the C library once freed, where the next round, on other workers,
// does not find them (each round's pieces then added to the peak).
bool allocate(Piece &g) {
  if (!g.elem) g.elem.reset(qv::alloc_array<kint>(4 * g.cap_e));
  if (!g.neig) g.neig.reset(qv::alloc_array<kint>(4 * g.cap_e));
  if (!g.mark) g.mark.reset(qv::alloc_array<kint>(2 * g.cap_e + 2));
  if (!g.quality) g.quality.reset(qv::alloc_array<kint>(g.cap_e + 1));
  if (!g.velem) g.velem.reset(qv::alloc_array<kint>(g.cap_v));
  if (!g.to_global) g.to_global.reset(qv::alloc_array<kint>(g.np_in));
  if (!g.coor) g.coor.reset(qv::alloc_array<double>(3 * g.cap_v));
  if (!g.size) g.size.reset(qv::alloc_array<double>(g.cap_v));
  // Heads for any vertex sum, as the caller's tables have.
  if (!g.ehead) g.ehead.reset(qv::alloc_array<kint>(2 * g.cap_v + 2));
  if (!g.fhead) g.fhead.reset(qv::alloc_array<kint>(3 * g.cap_v + 3));
  return g.elem && g.neig && g.mark && g.quality && g.velem && g.to_global && g.coor && g.size && g.ehead && g.fhead;
}

// Copies piece g out of the session's arrays with its own numbering and
// its own edge and face tables. False when memory runs out.
bool extract(const Job &j, Piece &g, int pid, int worker) {
  const Session *s = j.s;
  const kint nv = s->nv;
  int *seen = j.seen + static_cast<kint>(worker) * (nv + 1);
  std::int32_t *local = j.local_vertex + static_cast<kint>(worker) * (nv + 1);
  const int counted = 2 * pid + 1, numbered = 2 * pid + 2;
  // Vertices 1..voffset (the box corners) keep their numbers: the passes
  // know them by number.
  const kint corners = std::clamp<kint>(s->voffset, 0, std::min(nv, s->nv_fix));
  for (kint v = 1; v <= corners; ++v) {
    seen[v] = numbered;
    local[v] = static_cast<std::int32_t>(v);
  }
  // The passes know the frozen vertices by number (at most NPFIX, and for
  // some of them at most the edge table's range, which the caller's
  // boundary vertices fill): those come first.
  auto is_frozen = [&](kint v) { return v <= s->nv_fix || j.owner[v] < 0; };
  count_vertices(j, g, pid, seen);
  if (!allocate(g)) return false;

  kint next_fixed = corners, next_free = g.npfix;
  for (kint l = 1; l <= corners; ++l) {
    g.to_global.get()[l - 1] = l;
    std::copy(s->coords + 3 * (l - 1), s->coords + 3 * l, g.coor.get() + 3 * (l - 1));
    g.size.get()[l - 1] = s->sizes[l - 1];
  }
  for (kint i = 0; i < g.count; ++i) {
    const kint e = j.order[g.first + i];
    const kint *row = s->tetras + 4 * (e - 1);
    const kint *links = s->neighbours + 4 * (e - 1);
    for (int c = 0; c < 4; ++c) {
      const kint v = row[c];
      if (seen[v] == counted) {
        seen[v] = numbered;
        const kint l = is_frozen(v) ? ++next_fixed : ++next_free;
        local[v] = static_cast<std::int32_t>(l);
        g.to_global.get()[l - 1] = v;
        std::copy(s->coords + 3 * (v - 1), s->coords + 3 * v, g.coor.get() + 3 * (l - 1));
        g.size.get()[l - 1] = s->sizes[v - 1];
      }
      g.elem.get()[4 * i + c] = local[v];
      g.velem.get()[local[v] - 1] = i + 1;
      const kint n = links[c];
      // Across a cut the piece ends: its border is a boundary it keeps.
      const bool inside = n > 0 && j.piece_of[n - 1] == pid;
      g.neig.get()[4 * i + c] = n > 0 ? (inside ? j.local_element[n - 1] : 0) : n;
      g.boundary += n == 0 ? 1 : 0;
      g.cross_count += n > 0 && !inside ? 1 : 0;
    }
  }
  g.ne = g.count;
  g.cross.reset(qv::alloc_array<kint>(2 * std::max<kint>(g.cross_count, 1)));
  if (!g.cross) return false;
  for (kint i = 0, m = 0; i < g.count; ++i) {
    const kint e = j.order[g.first + i];
    for (int c = 0; c < 4; ++c) {
      const kint n = s->neighbours[4 * (e - 1) + c];
      if (n <= 0 || j.piece_of[n - 1] == pid) continue;
      g.cross.get()[m++] = e;
      g.cross.get()[m++] = n;
    }
  }

  // The caller's boundary faces and required edges that lie in the piece.
  const kint *elem = g.elem.get(), *neig = g.neig.get();
  auto face_of = [&](kint i, int c, kint *v) {
    for (int m = 0; m < 3; ++m) v[m] = elem[4 * i + kFace[c][m]];
  };
  kint faces = 0, edges = 0;
  for (kint i = 0; i < g.count; ++i)
    for (int c = 0; c < 4; ++c) {
      const kint n = neig[4 * i + c];
      if (n > 0 && n <= i + 1) continue;  // seen from the other side
      kint v[3];
      face_of(i, c, v);
      const kint *t = g.to_global.get();
      if (global_face(s, t[v[0] - 1], t[v[1] - 1], t[v[2] - 1])) ++faces;
    }
  if (s->ne > 0)
    for (kint i = 0; i < g.count; ++i)
      for (const auto &ed : kEdge) {
        const kint *t = g.to_global.get();
        if (global_edge(s, t[elem[4 * i + ed[0]] - 1], t[elem[4 * i + ed[1]] - 1])) ++edges;
      }
  g.fent.reset(qv::alloc_array<kint>(3 * std::max<kint>(faces, 1)));
  g.eent.reset(qv::alloc_array<kint>(2 * std::max<kint>(edges, 1)));
  if (!g.fent || !g.eent) return false;
  kint *fent = g.fent.get(), *fhead = g.fhead.get(), *eent = g.eent.get(), *ehead = g.ehead.get();
  for (kint i = 0; i < g.count && faces > 0; ++i)
    for (int c = 0; c < 4; ++c) {
      const kint n = neig[4 * i + c];
      if (n > 0 && n <= i + 1) continue;
      kint v[3];
      face_of(i, c, v);
      const kint *t = g.to_global.get();
      if (!global_face(s, t[v[0] - 1], t[v[1] - 1], t[v[2] - 1])) continue;
      const kint sum = v[0] + v[1] + v[2], entry = ++g.nface;
      fent[3 * entry - 3] = std::min({v[0], v[1], v[2]});
      fent[3 * entry - 2] = std::max({v[0], v[1], v[2]});
      fent[3 * entry - 1] = fhead[sum - 1];
      fhead[sum - 1] = entry;
    }
  for (kint i = 0; i < g.count && edges > 0; ++i)
    for (const auto &ed : kEdge) {
      const kint a = elem[4 * i + ed[0]], b = elem[4 * i + ed[1]];
      const kint *t = g.to_global.get();
      if (!global_edge(s, t[a - 1], t[b - 1])) continue;
      if (qv::tetra::tet_edge_chain_find(eent, ehead[a + b - 1], std::min(a, b)) != 0) continue;
      const kint entry = ++g.nedge;
      eent[2 * entry - 2] = std::min(a, b);
      eent[2 * entry - 1] = ehead[a + b - 1];
      ehead[a + b - 1] = entry;
    }
  return true;
}

// Six times the volume of the piece's live elements and their worst
// quality; false when one of them is not positive.
bool piece_measure(const Piece &g, double &volume, double &worst) {
  volume = 0;
  worst = 1;
  const double *x = g.coor.get();
  for (kint i = 0; i < g.ne; ++i) {
    const kint *e = g.elem.get() + 4 * i;
    if (e[0] <= 0) continue;
    const double *p0 = x + 3 * (e[0] - 1), *p1 = x + 3 * (e[1] - 1), *p2 = x + 3 * (e[2] - 1), *p3 = x + 3 * (e[3] - 1);
    double a[3], b[3], c[3], bc[3];
    qv::sub3(p1, p0, a);
    qv::sub3(p2, p0, b);
    qv::sub3(p3, p0, c);
    qv::cross3(b, c, bc);
    const double v = qv::dot3(a, bc);
    if (!(v > 0)) return false;
    volume += v;
    worst = std::min(worst, tpo_tet_quality(p0, p1, p2, p3));
  }
  return true;
}

bool zero_bytes(const unsigned char *p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

// Copies a kernel record (onto a worker's, or the session's aside). A
// record is 5 MB, almost all of it zero (29 pages of 1,215 on a torus): a
// page that is zero in the source is dropped from the destination instead
// of written (the records and the heap are private anonymous memory, which
// reads back as zero), so a copy holds only the pages written, not 5 MB.
void copy_record(KernelRecord &to, const KernelRecord &from) {
  auto *d = reinterpret_cast<unsigned char *>(&to);
  const auto *src = reinterpret_cast<const unsigned char *>(&from);
  constexpr std::size_t n = sizeof(KernelRecord);
#if defined(__linux__)
  const long page_size = sysconf(_SC_PAGESIZE);
  const std::size_t page = page_size > 0 ? static_cast<std::size_t>(page_size) : 4096;
  const std::size_t head = std::min(n, (page - reinterpret_cast<std::uintptr_t>(d) % page) % page);
  std::memcpy(d, src, head);
  std::size_t at = head, zero_from = 0, zero_pages = 0;
  auto drop = [&] {
    if (zero_pages > 0 && !qv::drop_pages(d + zero_from, zero_pages * page))
      std::memset(d + zero_from, 0, zero_pages * page);
    zero_pages = 0;
  };
  for (; at + page <= n; at += page) {
    if (zero_bytes(src + at, page)) {
      if (zero_pages == 0) zero_from = at;
      ++zero_pages;
      continue;
    }
    drop();
    std::memcpy(d + at, src + at, page);
  }
  drop();
  std::memcpy(d + at, src + at, n - at);
#else
  std::memcpy(static_cast<void *>(d), src, n);
#endif
}

// The passes on piece g, on kernel record `record`, started from the
// session's record as it was before the round.
void optimise(const Job &j, Piece &g, kint record) {
  const Session *s = j.s;
  KernelRecord &r = qv::tetra::tet_sd_record(record);
  copy_record(r, *j.saved);
  r.m_farski.NNP3 = g.nv3;
  r.m_farski.NNF = g.nface;
  r.m_farski.NP3S3 = g.npfix;
  r.m_areski.NNP2 = g.nv2;
  r.m_areski.NNA = g.nedge;
  r.m_areski.NP2S2 = g.npfix;
  r.m_utvor2.NPOMAX = g.cap_v;
  r.m_utvor2.NELMAX = g.cap_e;
  r.m_utvor2.NFFMAX = 3 * g.cap_v;
  r.m_utvor4.LERROR = 0;
  r.m_utvor4.LPLMEM = 0;
  double before = 0, after = 0, worst_before = 0, worst_after = 0;
  if (!piece_measure(g, before, worst_before)) return;
  kint level = j.passes->level, loop = j.passes->loop, mode = j.passes->mode, zero = 0, zero2 = 0, meshp2 = 0;
  kint nv2 = g.nv2, nv3 = g.nv3, nedge = g.nedge, nface = g.nface, cap_e = g.cap_e, cap_v = g.cap_v,
       npfix = g.npfix;
  double ratio = s->ratio, ratio2 = s->ratio, target = j.passes->qual_target, one = 1.0;
  // The memo of element qualities lives in the piece's share of the
  // session's circumsphere arrays, idle while the pieces run, rather than
  // in a block of its own on each worker.
  double *spare = reinterpret_cast<double *>(s->tetra_work_a);
  tet_lend_element_spare(record, g.spare_words > 0 && spare ? spare + g.spare_first : nullptr, g.spare_words);
  struct Withdraw {
    kint record;
    ~Withdraw() { tet_lend_element_spare(record, nullptr, 0); }
  } withdraw{record};
  const bool finished = tet_run_kernel([&] {
    kernels(s).optim(record, level, loop, ratio, target, zero, mode, g.eent.get(), g.ehead.get(), nv2, nedge,
                     g.fent.get(), g.fhead.get(), nv3, nface, nullptr, nullptr, g.elem.get(), g.neig.get(), meshp2,
                     cap_e, g.ne, g.coor.get(), g.size.get(), cap_v, g.np, npfix, g.mark.get(), zero2, nullptr,
                     nullptr, g.velem.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, one, ratio2,
                     g.quality.get());
  });
  g.ne = std::llabs(g.ne);
  // The piece's border and boundary stay: its elements must fill the same
  // volume, each of them positive (a piece that overlapped itself would
  // not), and the passes must not have left its worst element far worse
  // than it was (they weigh elements by their own measure, so a little
  // worse by this one happens).
  g.ok = finished && !r.m_utvor4.LERROR && !r.m_utvor4.LPLMEM && g.ne <= g.cap_e && g.np <= g.cap_v &&
         g.np >= g.np_in && piece_measure(g, after, worst_after) && std::fabs(after - before) <= 1e-9 * before &&
         worst_after >= 0.5 * worst_before;
}

void piece_chunk(int first, int last, int worker, void *user) {
  Job &j = *static_cast<Job *>(user);
  for (int i = first; i <= std::min(last, j.run_count); ++i) {
    const int pid = j.runs[i - 1];
    Piece &g = j.pieces[pid];
    g.ok = false;
    g.boundary = g.cross_count = 0;
    if (extract(j, g, pid, worker)) optimise(j, g, j.records[worker]);
    if (!g.ok) continue;
    g.live = g.open = 0;
    for (kint e = 0; e < g.ne; ++e) {
      if (g.elem.get()[4 * e] <= 0) continue;
      ++g.live;
      for (int c = 0; c < 4; ++c) {
        const kint n = g.neig.get()[4 * e + c];
        g.open += n == 0 || (n > 0 && g.elem.get()[4 * (n - 1)] <= 0) ? 1 : 0;
      }
    }
  }
}

// Which piece each vertex belongs to: the piece of all its elements, or -1
// when they lie in several.
// On the workers: each vertex word only ever goes from none to a piece and
// from a piece to -1, whatever the order, so the words end as on one thread.
void find_owners(const Session *s, const int *piece_of, int *owner, plp_context *context) {
  std::fill(owner, owner + s->nv + 1, -2);
  plp_for_chunks(context, s->nt, [&](kint first, kint last) {
    for (kint e = first + 1; e <= last + 1; ++e) {
      const int p = piece_of[e - 1];
      for (int c = 0; c < 4; ++c) {
        std::atomic_ref<int> o(owner[s->tetras[4 * (e - 1) + c]]);
        int seen = o.load(std::memory_order_relaxed);
        while (seen != p && seen != -1 && !o.compare_exchange_weak(seen, seen == -2 ? p : -1, std::memory_order_relaxed)) {
        }
      }
    }
  });
}

// A poor element on a border would stay there out of the passes' reach,
// and they would spend themselves on it (splitting edges around it). Each
// one that touches a border takes every element around its vertices into
// its piece, so that it lies inside. In element order, a later one taking
// what an earlier one took: the same pieces on every run. Each vertex
// keeps the last poor element through it and that element's piece, so
// the balls are never listed: an element goes where the latest poor
// element through one of its vertices went.
bool keep_poor_elements_inside(const Session *s, int *piece_of, int count, int *owner, plp_context *context) {
  const kint ne = s->nt, nv = s->nv;
  find_owners(s, piece_of, owner, context);
  struct Taken {
    std::int32_t by;  // the poor element, 0 for none
    int piece;
  };
  qv::unique_block<Taken> taken_block(qv::alloc_array<Taken>(nv + 1));
  qv::unique_block<char> poor_block(qv::alloc_array<char>(ne));
  if (!taken_block || !poor_block) return false;
  Taken *taken = taken_block.get();
  char *poor = poor_block.get();
  // The poor elements on a border, on the workers: neither the owners nor
  // the shapes change below.
  plp_for_chunks(context, ne, [&](kint first, kint last) {
    for (kint e = first + 1; e <= last + 1; ++e) {
      const kint *row = s->tetras + 4 * (e - 1);
      if (owner[row[0]] >= 0 && owner[row[1]] >= 0 && owner[row[2]] >= 0 && owner[row[3]] >= 0) continue;
      const double *x = s->coords;
      poor[e - 1] = tpo_tet_quality(x + 3 * (row[0] - 1), x + 3 * (row[1] - 1), x + 3 * (row[2] - 1),
                                    x + 3 * (row[3] - 1)) < kPoorQuality;
    }
  });
  // The piece an element is in once the poor elements before `upto` took
  // their balls: that of the latest of them through one of its vertices.
  auto piece_now = [&](const kint *row, int piece, kint upto) {
    std::int32_t by = 0;
    for (int c = 0; c < 4; ++c) {
      const Taken &t = taken[row[c]];
      if (t.by > by && t.by < upto) {
        by = t.by;
        piece = t.piece;
      }
    }
    return piece;
  };
  bool any = false;
  for (kint e = 1; e <= ne; ++e) {
    if (!poor[e - 1]) continue;
    const kint *row = s->tetras + 4 * (e - 1);
    const int p = piece_now(row, piece_of[e - 1], e);
    if (p >= count) continue;
    for (int c = 0; c < 4; ++c) taken[row[c]] = {static_cast<std::int32_t>(e), p};
    any = true;
  }
  if (!any) return true;
  plp_for_chunks(context, ne, [&](kint first, kint last) {
    for (kint e = first + 1; e <= last + 1; ++e)
      piece_of[e - 1] = piece_now(s->tetras + 4 * (e - 1), piece_of[e - 1], ne + 1);
  });
  find_owners(s, piece_of, owner, context);
  return true;
}

// One round: pieces 0..count-1 (piece_of[e - 1], `count` for elements in
// none) are optimised on the workers and sewn back in piece order. False
// when memory runs out before the mesh changed; true otherwise (a piece
// that failed keeps its elements as they were).
bool run_round(Session *s, const tet_region_passes &passes, int *piece_of, int count, plp_context *context,
               int workers, const kint *records, const KernelRecord *saved) {
  const kint ne = s->nt, nv = s->nv;
  std::vector<Piece> pieces(static_cast<std::size_t>(count) + 1);
  qv::unique_block<std::int32_t> order(qv::alloc_array<std::int32_t>(ne)),
      local_element(qv::alloc_array<std::int32_t>(ne));
  qv::unique_block<int> owner(qv::alloc_array<int>(nv + 1));
  qv::unique_block<int> seen(qv::alloc_array<int>(static_cast<long long>(workers) * (nv + 1)));
  qv::unique_block<std::int32_t> local_vertex(
      qv::alloc_array<std::int32_t>(static_cast<long long>(workers) * (nv + 1)));
  if (!order || !local_element || !owner || !seen || !local_vertex) return false;
  int *own = owner.get();
  if (!keep_poor_elements_inside(s, piece_of, count, own, context)) return false;

  // Elements grouped by piece, in element order within each.
  for (kint e = 1; e <= ne; ++e) ++pieces[static_cast<std::size_t>(piece_of[e - 1])].count;
  for (int p = 1; p <= count; ++p) pieces[p].first = pieces[p - 1].first + pieces[p - 1].count;
  std::vector<kint> fill(static_cast<std::size_t>(count) + 1, 0);
  for (kint e = 1; e <= ne; ++e) {
    const int p = piece_of[e - 1];
    const kint n = fill[static_cast<std::size_t>(p)]++;
    order.get()[pieces[static_cast<std::size_t>(p)].first + n] = static_cast<std::int32_t>(e);
    local_element.get()[e - 1] = static_cast<std::int32_t>(n + 1);
  }
  std::vector<int> runs;
  for (int p = 0; p < count; ++p)
    if (pieces[static_cast<std::size_t>(p)].count > 0) {
      pieces[static_cast<std::size_t>(p)].run = true;
      runs.push_back(p);
    }

  Job job;
  job.s = s;
  job.passes = &passes;
  job.order = order.get();
  job.piece_of = piece_of;
  job.local_element = local_element.get();
  job.owner = own;
  job.pieces = pieces.data();
  job.runs = runs.data();
  job.saved = saved;
  job.records = records;
  job.seen = seen.get();
  job.local_vertex = local_vertex.get();
  {
    // What was freed goes back first: the pieces then come from fresh
    // pages, of which only those written become resident (a reused block
    // is zeroed whole, with its room and its marks' upper half).
    qv::release_freed_pages();
    qv::unique_block<int> stamps(qv::alloc_array<int>(nv + 1));
    if (!stamps) return false;
    // Shares of the element spare: two words an element and one a vertex
    // for each piece (the memo's entries and vertex prints), while they fit.
    const kint spare_words = s->tetra_work_a ? 3 * s->nt_max : 0;
    kint spare_used = 0;
    for (int p : runs) {
      Piece &g = pieces[static_cast<std::size_t>(p)];
      count_vertices(job, g, p, stamps.get());
      if (!allocate(g)) return false;
      const kint want = 2 * g.cap_e + g.cap_v;
      if (spare_used + want <= spare_words) {
        g.spare_first = spare_used;
        g.spare_words = want;
        spare_used += want;
      }
    }
  }
  // A type of fewer items than workers would be one chunk on one worker:
  // the items past the pieces are left empty instead. The sewing's steps
  // run on the same items.
  job.run_count = static_cast<int>(runs.size());
  const int type = runs.empty() ? 0 : plp_new_type(context, std::max(job.run_count, workers));
  auto on_workers = [&](plp_callback step) {
    if (type == 0 || plp_launch(context, type, 0, step, &job) < 0) step(1, job.run_count, 0, &job);
  };
  struct FreeType {
    plp_context *c;
    int t;
    ~FreeType() {
      if (t) plp_free_type(c, t);
    }
  } free_type{context, type};
  on_workers(piece_chunk);

  // The sewing reads the pieces' elements, links, numbers and vertices only:
  // their other arrays go before it makes its own.
  for (Piece &g : pieces) {
    g.quality.reset();
    g.ehead.reset();
    g.fhead.reset();
    g.eent.reset();
    g.fent.reset();
  }
  // Where each piece goes back. Its live elements take the numbers its
  // elements had, in order, and those past them are appended; what it has
  // fewer leaves holes, filled from the end once all are in. The rest
  // (a piece that failed, the elements in none) keeps its rows and
  // numbers. A piece that does not fit keeps its elements.
  kint appended = ne, new_vertices = nv, holes = 0, open_count = 0;
  for (int p : runs) {
    Piece &g = pieces[static_cast<std::size_t>(p)];
    if (!g.ok) continue;
    const kint extra = std::max<kint>(g.live - g.count, 0), added = g.np - g.np_in;
    if (appended + extra > s->nt_max || new_vertices + added > s->nv_max) {
      g.ok = false;
      continue;
    }
    g.appended = appended;
    g.new_vertices = new_vertices;
    g.open_first = open_count;
    appended += extra;
    new_vertices += added;
    holes += std::max<kint>(g.count - g.live, 0);
    open_count += g.open;
  }
  // Faces of the rows kept that look across a cut into a piece sewn back.
  kint kept_cut = 0, boundary = 0;
  for (int p : runs) {
    const Piece &g = pieces[static_cast<std::size_t>(p)];
    if (!g.ok) continue;
    boundary += g.boundary;
    for (kint m = 0; m < g.cross_count; ++m) kept_cut += pieces[piece_of[g.cross.get()[2 * m + 1] - 1]].ok ? 0 : 1;
  }
  qv::unique_block<OpenFace> open_block(qv::alloc_array<OpenFace>(std::max<kint>(open_count + kept_cut, 1)));
  if (!open_block) return false;
  OpenFace *open = open_block.get();
  job.open = open;

  // Numbers and open faces of each piece, on the workers: the piece's
  // mark array maps its elements to their numbers (0 for deleted ones),
  // its vertex map its vertices.
  on_workers([](int first, int last, int, void *user) {
    Job &j = *static_cast<Job *>(user);
    for (int i = first; i <= std::min(last, j.run_count); ++i) {
      Piece &g = j.pieces[j.runs[i - 1]];
      if (!g.ok) continue;
      kint *number = g.mark.get(), *vertex = g.velem.get();
      kint rank = 0;
      for (kint e = 0; e < g.ne; ++e) {
        if (g.elem.get()[4 * e] <= 0) {
          number[e] = 0;
          continue;
        }
        number[e] = rank < g.count ? j.order[g.first + rank] : g.appended + (rank - g.count) + 1;
        ++rank;
      }
      for (kint l = 1; l <= g.np; ++l) vertex[l - 1] = l <= g.np_in ? g.to_global.get()[l - 1] : g.new_vertices + (l - g.np_in);
      OpenFace *f = j.open + g.open_first;
      for (kint e = 0; e < g.ne; ++e) {
        if (!number[e]) continue;
        for (int c = 0; c < 4; ++c) {
          const kint n = g.neig.get()[4 * e + c];
          if (n != 0 && !(n > 0 && number[n - 1] == 0)) continue;
          *f = {{vertex[g.elem.get()[4 * e + kFace[c][0]] - 1], vertex[g.elem.get()[4 * e + kFace[c][1]] - 1],
                 vertex[g.elem.get()[4 * e + kFace[c][2]] - 1]},
                4 * (number[e] - 1) + c};
          std::sort(f->v, f->v + 3);
          ++f;
        }
      }
    }
  });
  // The kept rows' faces toward the pieces sewn back, found from the
  // pieces' side: the face of the neighbour that names the piece's element.
  kint n_open = open_count;
  for (int p : runs) {
    const Piece &g = pieces[static_cast<std::size_t>(p)];
    if (!g.ok) continue;
    for (kint m = 0; m < g.cross_count; ++m) {
      const kint e = g.cross.get()[2 * m], n = g.cross.get()[2 * m + 1];
      if (pieces[piece_of[n - 1]].ok) continue;
      const kint *links = s->neighbours + 4 * (n - 1), *row = s->tetras + 4 * (n - 1);
      int c = 0;
      while (c < 4 && links[c] != e) ++c;
      if (c == 4) return true;  // the links did not agree: the mesh stays as it was
      OpenFace &f = open[n_open++];
      f = {{row[kFace[c][0]], row[kFace[c][1]], row[kFace[c][2]]}, 4 * (n - 1) + c};
      std::sort(f.v, f.v + 3);
    }
  }
  std::sort(open, open + n_open);
  // The passes never open or close the boundary, nor touch a cut: every
  // face of a kept row finds its piece's face, every cut face its other
  // side, and what is left is the pieces' boundary as it was. Otherwise a
  // piece was not sewn back whole, and the mesh stays as it was.
  kint unmatched = 0;
  for (kint i = 0; i < n_open;) {
    kint k = i + 1;
    while (k < n_open && open[k].same(open[i])) ++k;
    if (k - i > 2) return true;
    if (k - i == 1) {
      if (open[i].slot < 4 * ne && !pieces[piece_of[open[i].slot / 4]].ok) return true;
      ++unmatched;
    }
    i = k;
  }
  if (unmatched != boundary) return true;

  // The pieces' rows, links and vertices, each piece on a worker: they
  // write their own numbers and vertices only.
  on_workers([](int first, int last, int, void *user) {
    Job &j = *static_cast<Job *>(user);
    Session *session = j.s;
    for (int i = first; i <= std::min(last, j.run_count); ++i) {
      Piece &g = j.pieces[j.runs[i - 1]];
      if (!g.ok) continue;
      const kint *number = g.mark.get(), *vertex = g.velem.get();
      for (kint e = 0; e < g.ne; ++e) {
        if (!number[e]) continue;
        kint *row = session->tetras + 4 * (number[e] - 1), *links = session->neighbours + 4 * (number[e] - 1);
        for (int c = 0; c < 4; ++c) {
          row[c] = vertex[g.elem.get()[4 * e + c] - 1];
          const kint n = g.neig.get()[4 * e + c];
          links[c] = n > 0 ? number[n - 1] : n;
        }
      }
      for (kint r = g.live; r < g.count; ++r) {
        const kint hole = j.order[g.first + r];
        std::fill(session->tetras + 4 * (hole - 1), session->tetras + 4 * hole, kint{0});
        std::fill(session->neighbours + 4 * (hole - 1), session->neighbours + 4 * hole, kint{0});
      }
      for (kint l = g.npfix + 1; l <= g.np; ++l) {
        const kint v = vertex[l - 1];
        std::copy(g.coor.get() + 3 * (l - 1), g.coor.get() + 3 * l, session->coords + 3 * (v - 1));
        session->sizes[v - 1] = g.size.get()[l - 1];
      }
    }
  });
  for (kint i = 0; i < n_open;) {
    kint k = i + 1;
    while (k < n_open && open[k].same(open[i])) ++k;
    if (k - i == 2) {
      s->neighbours[open[i].slot] = open[i + 1].slot / 4 + 1;
      s->neighbours[open[i + 1].slot] = open[i].slot / 4 + 1;
    }
    i = k;
  }
  // The holes take the last elements, whose neighbours follow them.
  const kint total = appended - holes;
  kint from = appended;
  for (kint h = 1; h <= total; ++h) {
    if (s->tetras[4 * (h - 1)] > 0) continue;
    while (from > total && s->tetras[4 * (from - 1)] <= 0) --from;
    if (from <= total) break;  // cannot be: as many holes below as elements above
    std::copy(s->tetras + 4 * (from - 1), s->tetras + 4 * from, s->tetras + 4 * (h - 1));
    std::copy(s->neighbours + 4 * (from - 1), s->neighbours + 4 * from, s->neighbours + 4 * (h - 1));
    for (int c = 0; c < 4; ++c) {
      const kint n = s->neighbours[4 * (h - 1) + c];
      if (n <= 0) continue;
      kint *back = s->neighbours + 4 * (n - 1);
      for (int d = 0; d < 4; ++d)
        if (back[d] == from) back[d] = h;
    }
    std::fill(s->tetras + 4 * (from - 1), s->tetras + 4 * from, kint{0});
    std::fill(s->neighbours + 4 * (from - 1), s->neighbours + 4 * from, kint{0});
    --from;
  }
  s->nt = total;
  s->nv = new_vertices;
  return true;
}

// Element centroids along the axis of the box's longest side.
void centroids_along(const Session *s, int axis, double *c, plp_context *context) {
  plp_for_chunks(context, s->nt, [&](kint first, kint last) {
    for (kint e = first; e <= last; ++e) {
      double x = 0;
      for (int m = 0; m < 4; ++m) x += s->coords[3 * (s->tetras[4 * e + m] - 1) + axis];
      c[e] = x / 4;
    }
  });
}

}  // namespace

int tet_run_region_optimisation(Session *s, const tet_region_passes &passes, std::int64_t threads, bool &done) {
  done = false;
  if (s->nt < 2 * min_slab_elements() || s->meshp2 != 0 || passes.mode < -100) return 0;
  // The pieces are cut from live elements only.
  if (int g = tet_compact_tetras(s)) return g;
  // What the passes before freed (the renumbering's and the threaded
  // pass's work arrays) goes back before the pieces are copied.
  qv::release_freed_pages();
  const kint ne = s->nt;
  // Local vertex numbers and the element lists of the rounds are 32-bit.
  if (s->nv >= INT32_MAX || s->nt_max >= INT32_MAX) return 0;
  for (kint i = 0; i < 4 * ne; ++i)
    if (s->tetras[i] < 1 || s->tetras[i] > s->nv) return 0;
  const int slabs = static_cast<int>(std::min<kint>({threads, plp_max_threads, ne / min_slab_elements()}));
  if (slabs < 2) return 0;
  // Every piece starts from the session's record as it is now, whichever
  // record runs it: with no worker record free (other sessions hold them),
  // the pieces run in turn on the session's own, which gets its state back
  // at the end. The mesh is the same either way.
  auto *saved = static_cast<KernelRecord *>(quorvane_malloc(sizeof(KernelRecord)));
  qv::unique_block<KernelRecord> saved_block(saved);
  if (!saved) return 0;
  KernelRecord &own = qv::tetra::tet_sd_record(s->num_sd);
  copy_record(*saved, own);
  kint numbers[qv::tetra::kWorkerRecords];
  const int taken = qv::tetra::tet_sd_take_worker_records(std::min<int>(slabs, qv::tetra::kWorkerRecords), numbers);
  struct Handback {
    int n;
    const kint *numbers;
    KernelRecord *own;
    const KernelRecord *saved;
    ~Handback() {
      if (n > 0)
        qv::tetra::tet_sd_return_worker_records(n, numbers);
      else
        std::memcpy(static_cast<void *>(own), saved, sizeof(KernelRecord));
    }
  } handback{taken, numbers, &own, saved};
  const int workers = taken > 0 ? taken : 1;
  if (taken == 0) numbers[0] = s->num_sd;
  plp_context *context = plp_init(workers);
  if (!context) return 0;
  struct Stop {
    plp_context *c;
    ~Stop() { plp_stop(c); }
  } stop{context};

  // The longest side of the box of the vertices in use, over blocks of
  // elements on the workers.
  constexpr int kBoxBlocks = 64;
  double low[3], high[3], block_box[kBoxBlocks][6];
  for (int d = 0; d < 3; ++d) low[d] = high[d] = s->coords[3 * (s->tetras[0] - 1) + d];
  for (auto &b : block_box)
    for (int d = 0; d < 3; ++d) b[d] = low[d], b[3 + d] = high[d];
  plp_for_chunks(context, kBoxBlocks, [&](kint first, kint last) {
    for (kint b = first; b <= last; ++b)
      for (kint i = 4 * ne * b / kBoxBlocks; i < 4 * ne * (b + 1) / kBoxBlocks; ++i)
        for (int d = 0; d < 3; ++d) {
          const double x = s->coords[3 * (s->tetras[i] - 1) + d];
          block_box[b][d] = std::min(block_box[b][d], x);
          block_box[b][3 + d] = std::max(block_box[b][3 + d], x);
        }
  });
  for (const auto &b : block_box)
    for (int d = 0; d < 3; ++d) {
      low[d] = std::min(low[d], b[d]);
      high[d] = std::max(high[d], b[3 + d]);
    }
  int axis = 0;
  for (int d = 1; d < 3; ++d)
    if (high[d] - low[d] > high[axis] - low[axis]) axis = d;

  qv::unique_block<double> along(qv::alloc_array<double>(ne)), sorted(qv::alloc_array<double>(ne));
  qv::unique_block<int> piece_of(qv::alloc_array<int>(ne));
  if (!along || !sorted || !piece_of) return 0;

  // Round 1: slabs of equal element counts. The centroids at the ranks
  // the cuts and bands need are found without sorting them all: each
  // selection leaves the larger values after the rank it puts in place.
  centroids_along(s, axis, along.get(), context);
  std::copy(along.get(), along.get() + ne, sorted.get());
  auto rank = [&](double share) {
    return std::clamp<kint>(static_cast<kint>(share * static_cast<double>(ne)), 0, ne - 1);
  };
  std::vector<kint> ranks;
  for (int i = 1; i < slabs; ++i) {
    const double share = static_cast<double>(i) / slabs, half = kBandHalfWidth / slabs;
    ranks.insert(ranks.end(), {rank(share), rank(share - half), rank(share + half)});
  }
  std::vector<kint> wanted = ranks;
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  kint from = 0;
  for (kint r : wanted) {
    std::nth_element(sorted.get() + from, sorted.get() + r, sorted.get() + ne);
    from = r + 1;
  }
  std::vector<double> cuts, band_low, band_high;
  for (std::size_t i = 0; i < ranks.size(); i += 3) {
    cuts.push_back(sorted.get()[ranks[i]]);
    band_low.push_back(sorted.get()[ranks[i + 1]]);
    band_high.push_back(sorted.get()[ranks[i + 2]]);
  }
  for (kint e = 0; e < ne; ++e)
    piece_of.get()[e] = static_cast<int>(std::upper_bound(cuts.begin(), cuts.end(), along.get()[e]) - cuts.begin());
  // What the passes allocated on the workers stays in those workers' pools
  // of the C library once freed: it goes back before the next round.
  auto round = [&](int *pieces, int count) {
    const bool sewn = run_round(s, passes, pieces, count, context, workers, numbers, saved);
    qv::release_freed_pages();
    return sewn;
  };
  if (!round(piece_of.get(), slabs)) return 0;
  done = true;

  // Round 2: a band around each cut, the rest left alone.
  const kint ne2 = s->nt;
  qv::unique_block<double> along2(qv::alloc_array<double>(ne2));
  qv::unique_block<int> piece_of2(qv::alloc_array<int>(ne2));
  if (!along2 || !piece_of2) return 0;
  centroids_along(s, axis, along2.get(), context);
  const int bands = slabs - 1;
  for (kint e = 0; e < ne2; ++e) {
    const double x = along2.get()[e];
    int p = bands;
    for (int b = 0; b < bands && p == bands; ++b)
      if (x >= band_low[static_cast<std::size_t>(b)] && x <= band_high[static_cast<std::size_t>(b)]) p = b;
    piece_of2.get()[e] = p;
  }
  if (!round(piece_of2.get(), bands)) return 0;

  // Round 3: what is still poor, with the elements around its vertices, in
  // the piece of its slab (the rest left alone).
  const kint ne3 = s->nt;
  qv::unique_block<double> along3(qv::alloc_array<double>(ne3));
  qv::unique_block<int> piece_of3(qv::alloc_array<int>(ne3));
  if (!along3 || !piece_of3) return 0;
  centroids_along(s, axis, along3.get(), context);
  plp_for_chunks(context, ne3, [&](kint first, kint last) {
    for (kint e = first; e <= last; ++e) {
      const kint *row = s->tetras + 4 * e;
      const double *x = s->coords;
      const double q = tpo_tet_quality(x + 3 * (row[0] - 1), x + 3 * (row[1] - 1), x + 3 * (row[2] - 1),
                                       x + 3 * (row[3] - 1));
      const auto slab = std::upper_bound(cuts.begin(), cuts.end(), along3.get()[e]) - cuts.begin();
      piece_of3.get()[e] = q < kPoorQuality ? static_cast<int>(slab) : slabs;
    }
  });
  if (std::any_of(piece_of3.get(), piece_of3.get() + ne3, [&](int p) { return p < slabs; }))
    round(piece_of3.get(), slabs);

  // The passes end by moving the free vertices of the few elements left
  // nearest a flat dihedral angle; in a piece those on its border are
  // frozen. That last touch runs once more on the whole mesh, as one
  // thread runs it (a scan of the elements and a handful of moves).
  qv::unique_block<kint> marks(qv::alloc_array<kint>(s->nt + 1));
  if (marks) {
    KernelRecord &r = qv::tetra::tet_sd_record(s->num_sd);
    r.m_volbd.EPSVOL = r.m_qhxpre.PRI8R8 * 0.001;
    kint moved = 0;
    tet_run_kernel([&] {
      qv::tetra::tet_lift_small_dihedrals(s->num_sd, s->tetras, s->neighbours, s->nt, s->coords, s->nv_fix,
                                          marks.get(), qv::tetra::tet_lift_bound,
                                          qv::tetra::tet_lift_candidates, moved);
    });
  }
  return 0;
}
