#include "tetra/src/boundary_faces.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/messages/prierr.h"
#include "common/support/qv_memory.h"
#include "tetra/src/tetra_session.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/src/tetra_relay.h"

namespace {

using Face = std::array<std::int64_t, 3>;

Face sorted_face(std::int64_t a, std::int64_t b, std::int64_t c) {
  Face f{a, b, c};
  std::sort(f.begin(), f.end());
  return f;
}

void announce(const std::int64_t &k, qv::tetra::KernelRecord &r, std::int64_t number, std::int64_t value) {
  r.m_utvor5.INDERR(1) = value;
  r.m_utvor1.CODERR = 0;
  prierr(k, 3, number);
}

// The open boundary of the input triangles: the sides used by exactly one
// triangle, grouped into loops (connected chains of such sides).
struct OpenBoundary {
  std::int64_t free_edges = 0, loops = 0;
  bool ok = true;  // false when memory ran out
  // Per loop (first kListed only): its free edges and its lowest vertex.
  static constexpr int kListed = 20;
  std::int64_t loop_edges[kListed] = {}, loop_vertex[kListed] = {};
};

std::int64_t find_root(std::int64_t *parent, std::int64_t v) {
  while (parent[v] != v) v = parent[v] = parent[parent[v]];
  return v;
}

OpenBoundary open_boundary(const std::int64_t *faces, std::int64_t nf) {
  OpenBoundary b;
  std::int64_t top = 0, sides = 0;
  for (std::int64_t f = 0; f < nf; ++f) {
    if (faces[3 * f + 2] == 0) continue;
    sides += 3;
    for (int j = 0; j < 3; ++j) top = std::max(top, faces[3 * f + j]);
  }
  using Side = std::array<std::int64_t, 2>;
  qv::unique_block<Side> side(qv::alloc_array<Side>(std::max<std::int64_t>(sides, 1)));
  qv::unique_block<std::int64_t> parent(qv::alloc_array<std::int64_t>(top + 1));
  qv::unique_block<std::int64_t> count(qv::alloc_array<std::int64_t>(top + 1));
  if (!side || !parent || !count) {
    b.ok = false;
    return b;
  }
  std::int64_t n = 0;
  for (std::int64_t f = 0; f < nf; ++f) {
    const std::int64_t *v = faces + 3 * f;
    if (v[2] == 0) continue;
    for (int j = 0; j < 3; ++j) side.get()[n++] = {std::min(v[j], v[(j + 1) % 3]), std::max(v[j], v[(j + 1) % 3])};
  }
  Side *first = side.get(), *last = first + n;
  // A plain comparison: std::array's own would bring an exported helper.
  std::sort(first, last, [](const Side &x, const Side &y) { return x[0] != y[0] ? x[0] < y[0] : x[1] < y[1]; });
  std::int64_t *up = parent.get(), *edges_at = count.get();
  for (std::int64_t v = 0; v <= top; ++v) up[v] = v;
  for (Side *s = first; s < last;) {
    Side *e = s;
    while (e < last && (*e)[0] == (*s)[0] && (*e)[1] == (*s)[1]) ++e;
    if (e - s == 1 && (*s)[0] > 0) {
      ++b.free_edges;
      const std::int64_t a = find_root(up, (*s)[0]), c = find_root(up, (*s)[1]);
      // The lower root wins, so a loop's root is its lowest vertex.
      if (a != c) up[std::max(a, c)] = std::min(a, c);
      ++edges_at[(*s)[0]];
    }
    s = e;
  }
  // Free edges per loop, gathered at each loop's root.
  for (std::int64_t v = 1; v <= top; ++v) {
    if (edges_at[v] == 0) continue;
    const std::int64_t root = find_root(up, v);
    if (root != v) {
      edges_at[root] += edges_at[v];
      edges_at[v] = 0;
    }
  }
  for (std::int64_t v = 1; v <= top; ++v) {
    if (up[v] != v || edges_at[v] == 0) continue;
    if (b.loops < OpenBoundary::kListed) {
      b.loop_edges[b.loops] = edges_at[v];
      b.loop_vertex[b.loops] = v;
    }
    ++b.loops;
  }
  return b;
}

// One summary of the missing faces in place of a line per face: how many,
// and for an open surface its free edges and each boundary loop once.
void report_missing(quorvane_tetra_session_t *session, const std::int64_t *faces, std::int64_t nf,
                    std::int64_t triangles, std::int64_t absent, std::int64_t offset) {
  if (!session) return;
  char text[256];
  std::snprintf(text, sizeof text, "  %lld OF %lld INPUT FACES ARE MISSING\n", static_cast<long long>(absent),
                static_cast<long long>(triangles));
  tet_send_text(session, 0, text);
  const OpenBoundary b = open_boundary(faces, nf);
  if (!b.ok || b.free_edges == 0) return;
  std::snprintf(text, sizeof text, "  THE SURFACE IS OPEN : %lld FREE EDGES IN %lld BOUNDARY LOOPS\n",
                static_cast<long long>(b.free_edges), static_cast<long long>(b.loops));
  tet_send_text(session, 0, text);
  const std::int64_t listed = std::min<std::int64_t>(b.loops, OpenBoundary::kListed);
  for (std::int64_t i = 0; i < listed; ++i) {
    std::snprintf(text, sizeof text, "  BOUNDARY LOOP %lld : %lld FREE EDGES THROUGH VERTEX %lld\n",
                  static_cast<long long>(i + 1), static_cast<long long>(b.loop_edges[i]),
                  static_cast<long long>(b.loop_vertex[i] - offset));
    tet_send_text(session, 0, text);
  }
  if (b.loops > listed) {
    std::snprintf(text, sizeof text, "  ... AND %lld MORE BOUNDARY LOOPS\n", static_cast<long long>(b.loops - listed));
    tet_send_text(session, 0, text);
  }
}

}  // namespace

void tet_check_boundary_faces_present(const std::int64_t &k, std::int64_t *faces, std::int64_t &nf,
                                      std::int64_t &voffset, std::int64_t &missing) {
  qv::tetra::KernelRecord &r = qv::tetra::tet_sd_record(k);
  // The messages name vertices less the printer's offset: the faces'
  // offset now, which the final check after the renumbering makes 0 while
  // the printer's word still holds the box's.
  struct PrintOffset {
    std::int64_t &word, saved;
    ~PrintOffset() { word = saved; }
  } print_offset{kw::PRCUBE(r), kw::PRCUBE(r)};
  kw::PRCUBE(r) = voffset;
  const quorvane_tetra_session_t *session = tet_session_in_slot(k);
  const std::int64_t nt = session && session->tetras ? session->nt : 0;
  announce(k, r, 3300, nf);
  r.m_utvor4.LERROR = false;

  // The triangles in a table by their sorted vertices (open addressing, a
  // power of two at most half full; a slot holds the record number + 1),
  // then every face of every live element looked up in it: memory in the
  // order of the triangles, not of the elements.
  std::int64_t triangles = 0;
  for (std::int64_t f = 0; f < nf; ++f) triangles += faces[3 * f + 2] != 0;
  std::int64_t size = 16;
  while (size < 2 * triangles) size *= 2;
  qv::unique_block<std::int64_t> slots(qv::alloc_array<std::int64_t>(size));
  qv::unique_block<unsigned char> found(qv::alloc_array<unsigned char>(std::max<std::int64_t>(nf, 1)));
  if (!slots || !found) {
    r.m_utvor4.LPLMEM = true;
    missing = 1;
    return;
  }
  std::int64_t *slot = slots.get();
  unsigned char *seen = found.get();
  // The vertices of the triangles: a face with another vertex is no
  // triangle, and most elements' faces are passed over without a lookup.
  std::int64_t top = 0;
  for (std::int64_t i = 0; i < 3 * nf; ++i) top = std::max(top, faces[i]);
  qv::unique_block<unsigned char> on_skin(qv::alloc_array<unsigned char>(top + 1));
  if (!on_skin) {
    r.m_utvor4.LPLMEM = true;
    missing = 1;
    return;
  }
  unsigned char *skin = on_skin.get();
  for (std::int64_t i = 0; i < 3 * nf; ++i)
    if (faces[i] > 0) skin[faces[i]] = 1;
  const auto skin_vertex = [&](std::int64_t v) { return v >= 1 && v <= top && skin[v] != 0; };
  const auto face_of = [&](std::int64_t f) { return sorted_face(faces[3 * f], faces[3 * f + 1], faces[3 * f + 2]); };
  const auto first_slot = [&](const Face &face) {
    std::uint64_t h = static_cast<std::uint64_t>(face[0]) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::uint64_t>(face[1]) * 0xC2B2AE3D27D4EB4Full;
    h ^= static_cast<std::uint64_t>(face[2]) * 0x165667B19E3779F9ull;
    return static_cast<std::int64_t>((h ^ (h >> 29)) & static_cast<std::uint64_t>(size - 1));
  };
  for (std::int64_t f = 0; f < nf; ++f) {
    if (faces[3 * f + 2] == 0) continue;
    const Face face = face_of(f);
    std::int64_t i = first_slot(face);
    while (slot[i] != 0 && face_of(slot[i] - 1) != face) i = (i + 1) & (size - 1);
    if (slot[i] == 0)
      slot[i] = f + 1;
    else
      seen[f] = 1;  // given twice: its first copy answers for it
  }
  for (std::int64_t t = 0; t < nt; ++t) {
    const std::int64_t *v = session->tetras + 4 * t;
    if (v[0] <= 0) continue;
    const bool on[4] = {skin_vertex(v[0]), skin_vertex(v[1]), skin_vertex(v[2]), skin_vertex(v[3])};
    if (on[0] + on[1] + on[2] + on[3] < 3) continue;
    for (int o = 0; o < 4; ++o) {
      if (!on[(o + 1) % 4] || !on[(o + 2) % 4] || !on[(o + 3) % 4]) continue;
      const Face face = sorted_face(v[(o + 1) % 4], v[(o + 2) % 4], v[(o + 3) % 4]);
      for (std::int64_t i = first_slot(face); slot[i] != 0; i = (i + 1) & (size - 1))
        if (face_of(slot[i] - 1) == face) {
          seen[slot[i] - 1] = 1;
          break;
        }
    }
  }

  // Every missing face has its numbered line at the debug level; otherwise
  // the first one, then a summary (an open scan used to print one line per
  // triangle).
  const bool every_face = session && session->debug != 0;
  std::int64_t absent = 0;
  for (std::int64_t f = 0; f < nf; ++f) {
    const std::int64_t *v = faces + 3 * f;
    if (v[2] == 0 || seen[f]) continue;
    if (absent++ > 0 && !every_face) continue;
    r.m_utvor5.INDERR(1) = v[0];
    r.m_utvor5.INDERR(2) = v[1];
    r.m_utvor5.INDERR(3) = v[2];
    r.m_utvor1.CODERR = 3019;
    prierr(k, 3, -1);
    r.m_utvor1.CODERR = 0;
  }
  if (absent > 0) {
    r.m_utvor4.LERROR = true;
    report_missing(tet_session_in_slot(k), faces, nf, triangles, absent, kw::PRCUBE(r));
  }
  announce(k, r, 3301, absent);
  missing = r.m_utvor4.LERROR ? 1 : 0;
}
