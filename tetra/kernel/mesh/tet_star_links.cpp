#include "tetra/kernel/mesh/tet_star_links.h"

#include <cstdint>
#include <string_view>

#include "common/containers/linked_table.h"
#include "tetra/kernel/geometry/tet_circumsphere.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {
namespace {

kint *row_of(kint *A, kint e) { return A + 4 * (e - 1); }

// The chain heads of the pending side faces by key (the sum of the base
// edge's vertex numbers) in a small table of the thread's own: the caller's
// HEAD spans twice the points and each look-up there was a cache miss. Open
// addressing; a new generation on each update empties it. The chains, and
// so every link made, are those HEAD would hold.
struct KeySlot {
  kint key;
  std::uint32_t generation;
  std::int32_t head;
};
constexpr int kKeyBits = 10;
constexpr kint kKeySlots = kint{1} << kKeyBits;
// Stars with more pending faces than this use HEAD.
constexpr kint kMostKeys = 384;

struct KeyHeads {
  KeySlot slots[kKeySlots] = {};
  std::uint32_t generation = 0;

  // The generation of a new update.
  std::uint32_t renew() {
    if (++generation == 0) {
      for (KeySlot &s : slots) s.generation = 0;
      generation = 1;
    }
    return generation;
  }
};

thread_local KeyHeads t_key_heads;

// The pending side faces of one update.
struct SideFaces {
  kint *head;
  StarEntries entries;
  kint count = 0;
  kint last = 0;  // the last chain position examined
  // Null: the chain heads are in HEAD.
  KeySlot *slots = nullptr;
  std::uint32_t generation = 0;

  // The key table for a star of N elements when it fits.
  void use_keys_for(kint n) {
    if (3 * n > kMostKeys) return;
    slots = t_key_heads.slots;
    generation = t_key_heads.renew();
  }

  // The head of KEY's chain in the key table, made empty when new.
  std::int32_t &small_head(kint key) {
    std::uint64_t x = (static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> (64 - kKeyBits);
    for (;; x = (x + 1) & (kKeySlots - 1)) {
      KeySlot &s = slots[x];
      if (s.generation != generation) {
        s = {key, generation, 0};
        return s.head;
      }
      if (s.key == key) return s.head;
    }
  }

  // Entry c's successor is entries.next[c - 1].
  qv::dense_link_chain<kint> chain() const { return {entries.next}; }

  void link(kint *ELEM, kint *NEIG, kint e) {
    if (slots != nullptr)
      link_through<true>(ELEM, NEIG, e);
    else
      link_through<false>(ELEM, NEIG, e);
  }

  // Links element e's side faces 2, 4, 3 to their partners or leaves them
  // pending.
  template <bool kSmall>
  void link_through(kint *ELEM, kint *NEIG, kint e) {
    const kint *r = row_of(ELEM, e);
    const kint u2 = r[1], u3 = r[2], u4 = r[3];
    // (face, stored vertex, matched vertex); the key is their sum.
    const kint faces[3][3] = {{2, u3, u4}, {4, u2, u3}, {3, u4, u2}};
    for (const auto &f : faces) {
      const kint key = f[1] + f[2];
      std::int32_t *small = nullptr;
      kint c;
      if constexpr (kSmall) {
        small = &small_head(key);
        c = *small;
      } else {
        c = head[key - 1];
      }
      c = chain().find(c, [&](kint n) {
        last = n;
        return entries.vertex[n - 1] == f[2];
      });
      if (c != 0) {
        const kint partner = entries.element[c - 1];
        row_of(NEIG, e)[f[0] - 1] = partner;
        row_of(NEIG, partner)[entries.face[c - 1] - 1] = e;
        entries.vertex[c - 1] = key;
        continue;
      }
      c = ++count;
      entries.element[c - 1] = e;
      entries.face[c - 1] = f[0];
      entries.vertex[c - 1] = f[1];
      if constexpr (kSmall) {
        kint h = *small;
        chain().push(h, c);
        *small = static_cast<std::int32_t>(h);
      } else {
        chain().push(head[key - 1], c);
      }
    }
  }

  void clear(const kint *ELEM, kint e) {
    if (slots != nullptr) return;
    const kint *r = ELEM + 4 * (e - 1);
    head[r[2] + r[3] - 1] = 0;
    head[r[1] + r[2] - 1] = 0;
    head[r[1] + r[3] - 1] = 0;
  }
};

void fail(const kint &k, std::string_view name) {
  KernelRecord &r = tet_sd_record(k);
  r.m_utvor1.CODERR = 9999;
  r.m_utvor6.NAMERR.assign(name);
  r.m_utvor4.LERROR = true;
}

void point_face(kint *VELEM, const kint *row, kint e) {
  VELEM[row[1] - 1] = e;
  VELEM[row[2] - 1] = e;
  VELEM[row[3] - 1] = e;
}

// The outer neighbour of e (NEIG slot 1) names e instead of `replaced`;
// false when it names no such element.
bool back_link(kint *NEIG, kint e, kint replaced) {
  const kint n = row_of(NEIG, e)[0];
  if (n == 0) return true;
  kint *nr = row_of(NEIG, n);
  for (int j = 0; j < 4; ++j)
    if (nr[j] == replaced) {
      nr[j] = e;
      return true;
    }
  return false;
}

void full_update(const kint &k, std::string_view name, bool keep_cursor, kint *ELEM, kint *NEIG, kint v,
                 kint q, kint r, kint *L, kint m, kint *VELEM, kint *HEAD, const double *COOR, double *CENT,
                 double *RAD, StarEntries entries) {
  SideFaces sides{HEAD, entries};
  sides.use_keys_for(q + m);
  // The outer neighbours' rows that the back links rewrite are mostly
  // cache misses: asked for together first.
  for (kint j = r + 1; j <= r + m; ++j)
    if (const kint n = row_of(NEIG, L[j - 1])[0]; n != 0) __builtin_prefetch(row_of(NEIG, n));
  kint previous = 0;
  for (kint j = r + 1; j <= r + m; ++j) {
    const kint e = L[j - 1];
    kint *row = row_of(ELEM, e);
    const kint replaced = row[0];
    row[0] = v;
    point_face(VELEM, row, e);
    sides.link(ELEM, NEIG, e);
    if (!back_link(NEIG, e, replaced)) {
      if (keep_cursor) tet_sd_record(k).m_utvor8.ILATR = sides.last;
      fail(k, name);
      return;
    }
    if (replaced != previous) row_of(ELEM, replaced)[0] = 0;
    previous = replaced;
  }
  if (m >= 1) tet_list_circumspheres(k, r + 1, r + m, L, COOR, ELEM, CENT, RAD);
  for (kint j = 1; j <= q; ++j) {
    const kint e = L[j - 1];
    kint *row = row_of(ELEM, e);
    sides.link(ELEM, NEIG, e);
    // Also when a new slot has already cleared the slot's first vertex:
    // the face's vertices must not keep a deleted element.
    point_face(VELEM, row, e);
    row[0] = v;
  }
  if (q >= 1) tet_list_circumspheres(k, 1, q, L, COOR, ELEM, CENT, RAD);
  VELEM[v - 1] = L[0];
  for (kint j = 1; j <= q; ++j) sides.clear(ELEM, L[j - 1]);
  for (kint j = r + 1; j <= r + m; ++j) sides.clear(ELEM, L[j - 1]);
  if (keep_cursor) tet_sd_record(k).m_utvor8.ILATR = sides.last;
}

void link_update(const kint &k, std::string_view name, bool write_vertex, kint *ELEM, kint *NEIG, kint v,
                 kint q, kint r, kint *L, kint m, kint *VELEM, kint *HEAD) {
  KernelRecord &rec = tet_sd_record(k);
  auto &t = rec.m_qhxkor;
  // At most three pending faces per star element.
  if (3 * (q + (m > 0 ? m : 0)) > t.TABLE1.size()) {
    fail(k, name);
    return;
  }
  SideFaces sides{HEAD, {t.TABLE1.data, t.TABLE2.data, t.TABLE3.data, t.TABLE4.data}};
  sides.use_keys_for(q + (m > 0 ? m : 0));
  VELEM[v - 1] = L[0];
  for (kint j = 1; j <= q; ++j) {
    const kint e = L[j - 1];
    kint *row = row_of(ELEM, e);
    row[0] = write_vertex ? v : e;
    point_face(VELEM, row, e);
    sides.link(ELEM, NEIG, e);
  }
  for (kint j = 1; j <= m; ++j) {
    const kint e = L[r + j - 1];
    L[q + j - 1] = e;
    kint *row = row_of(ELEM, e);
    const kint replaced = row[0];
    if (write_vertex) row[0] = v;
    point_face(VELEM, row, e);
    sides.link(ELEM, NEIG, e);
    if (!back_link(NEIG, e, replaced)) {
      fail(k, name);
      return;
    }
  }
  for (kint j = 1; j <= q + m; ++j) sides.clear(ELEM, L[j - 1]);
}

}  // namespace

void mjsrcv(const kint &k, kint *ELEM, kint *NEIG, const kint &V, const kint &Q, const kint &R, kint *L,
            const kint &M, kint *VELEM, kint *HEAD, const double *COOR, double *CENT, double *RAD,
            kint *ENT_ELEMENT, kint *ENT_FACE, kint *ENT_VERTEX, kint *ENT_NEXT) {
  full_update(k, "MJSRCV", false, ELEM, NEIG, V, Q, R, L, M, VELEM, HEAD, COOR, CENT, RAD,
              {ENT_ELEMENT, ENT_FACE, ENT_VERTEX, ENT_NEXT});
}

void mjstr4_core(const kint &k, kint *ELEM, kint *NEIG, const kint &V, const kint &Q, const kint &R, kint *L,
                 const kint &M, kint *VELEM, kint *HEAD, const double *COOR, double *CENT, double *RAD,
                 kint *ENT_ELEMENT, kint *ENT_FACE, kint *ENT_VERTEX, kint *ENT_NEXT) {
  full_update(k, "MJSTR4", true, ELEM, NEIG, V, Q, R, L, M, VELEM, HEAD, COOR, CENT, RAD,
              {ENT_ELEMENT, ENT_FACE, ENT_VERTEX, ENT_NEXT});
}

kint tet_link_star_range(kint *ELEM, kint *NEIG, const kint &FIRST, const kint &LAST, kint *HEAD,
                         StarEntries entries) {
  SideFaces sides{HEAD, entries};
  sides.use_keys_for(LAST - FIRST + 1);
  for (kint e = FIRST; e <= LAST; ++e) sides.link(ELEM, NEIG, e);
  for (kint e = FIRST; e <= LAST; ++e) sides.clear(ELEM, e);
  return sides.count;
}

void mjsvo3(const kint &k, kint *ELEM, kint *NEIG, const kint &V, const kint &Q, const kint &R, kint *L,
            const kint &M, kint *VELEM, kint *HEAD) {
  link_update(k, "MJSVO3", false, ELEM, NEIG, V, Q, R, L, M, VELEM, HEAD);
}

void mjsvob(const kint &k, kint *ELEM, kint *NEIG, const kint &V, const kint &Q, const kint &R, kint *L,
            const kint &M, kint *VELEM, kint *HEAD) {
  link_update(k, "MJSVOB", true, ELEM, NEIG, V, Q, R, L, M, VELEM, HEAD);
}

void mjstr4(const kint &k, kint *ELEM, kint *NEIG, const kint &V, const kint &Q, const kint &R, kint *L,
            const kint &M, kint *VELEM, kint *HEAD) {
  link_update(k, "MJSTR4  ", true, ELEM, NEIG, V, Q, R, L, M, VELEM, HEAD);
}

}  // namespace qv::tetra
