/*
 * Inserts one point into an existing triangulation by removing the triangles whose circles hold it
 * and filling the hole with a star of new triangles round the point. kernel_insert locates the
 * point, collects the cavity as a queue through the neighbour links, then calls pm_rebuild_cavity
 * repeatedly, taking a triangle out or adding one as the result asks. The rebuild prepares
 * everything in the shared work lists and writes to the triangulation only after its last possible
 * refusal, so a failed attempt leaves the triangles as they were. Those lists are one block held
 * by the global state, so two insertions must not overlap.
 */
#include "cleaner/tavrel/srcMesh/cavity.h"

#include <cmath>
#include <cstdlib>

#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcC/pm_io.h"
#include "cleaner/tavrel/srcMesh/patch_geometry.h"
#include "cleaner/tavrel/srcModu/utilities.h"
#include "common/support/qv_memory.h"

namespace tavrel {

namespace {

// Admission margins of a cavity candidate's criterion (relative to its
// squared radius) and the rebuild's visibility limits (scaled-plane units).
constexpr double kFirm = -5e-7, kAdmit = 1e-7;
// The tested value is minus the doubled area of the new triangle: below -0.001 it passes, from
// -0.001 to 0.1 it counts as flat, above 0.1 as reversed. So -0.5 passes, -0.0005 is flat and 2 is
// reversed.
constexpr double kVisible = -0.001, kReversed = 0.1;

// Triangles and points are numbered from 1, which leaves 0 free to mean none. A first vertex of 0
// marks a freed slot and a negative one a triangle outside the domain, hence the sign tests on
// V(T, t)[0] below.
word *V(const pm_triangulation &T, word t) { return T.tri + 3 * (t - 1); }
word *N(const pm_triangulation &T, word t) { return T.voi + 3 * (t - 1); }
const double *P(const pm_triangulation &T, word p) { return T.uv + 2 * (p - 1); }
word *R(pm_kernel_lists &L, word e) { return L.records + 4 * (e - 1); }

// The message formats of one variant; outside is null where the variant has no such message, so it
// must be tested before writing.
struct names {
  const char *not_located, *outside, *suspect, *cavity_full, *candidates_full, *empty, *chaining_fr, *chaining_en;
};

names texts(pm_kernel_variant v) {
  switch (v) {
    case pm_kernel_variant::surface:
      return {"(' %% TRIA25 : PB DANS TRIDEP POUR ',I6)", nullptr, "(' %% TRIA25 : FACE SUSPECTE ')",
              "(' %% WARNING TRIA25 : PILE SOUS DIMENSIONNEE (1) ')", "(' %% WARNING TRIA25 : PILE TROP PETITE (2)')",
              "(' %% TRIA25 : TACHE VIDE POUR  ',I6)", "(' %% VERT25 : ERREUR CHAINAGE 1 ')",
              "(' %% VERT25 : ERROR WHEN CHAINING CASE 1 ')"};
    case pm_kernel_variant::surface_normal:
      return {"(' %% TRIA25N : PB DANS TRIDEP POUR ',I6)", "(' %% TRIA25N : POINT A L''EXTERIEUR')",
              "(' %% TRIA25N : FACE SUSPECTE ')", "(' %% WARNING TRIA25N : PILE SOUS DIMENSIONNEE (1) ')",
              "(' %% WARNING TRIA25N : PILE TROP PETITE (2)')", "(' %% TRIA25N : TACHE VIDE POUR  ',I6)",
              "(' %% VERT25N : ERREUR CHAINAGE 1 ')", "(' %% VERT25N : ERROR WHEN CHAINING CASE 1 ')"};
    default:
      return {"(' %% TRIAN2 : PB DANS TRIDEP POUR ',I6)", nullptr, "(' %% TRIAN2 : FACE SUSPECTE ')",
              "(' %% WARNING TRIAN2 : PILE SOUS DIMENSIONNEE (1) ')", "(' %% WARNING TRIAN2 : PILE TROP PETITE (2)')",
              "(' %% TRIAN2 : TACHE VIDE POUR  ',I6)", "(' %% VERTAC : ERREUR CHAINAGE 1 ')",
              "(' %% VERTAC : ERROR WHEN CHAINING CASE 1 ')"};
  }
}

bool same_edge(word a, word b, word c, word d) { return (a == c && b == d) || (a == d && b == c); }

// The position (from 1) in the sorted b's of value a, 0 when none.
word find_b(const pm_kernel_lists &L, word n, word a) {
  // Bisection, valid only while the first n entries of chain_b are in ascending order. With b's 2,
  // 5, 9 and a = 9 it probes 5, then 9, and returns 3.
  word lo = 1, hi = n;
  while (lo <= hi) {
    word mid = (lo + hi) / 2;
    word b = L.chain_b[mid - 1];
    if (b == a) return mid;
    if (b < a) lo = mid + 1;
    else hi = mid - 1;
  }
  return 0;
}

}  // namespace

pm_kernel_lists *pm_kernel_work_lists() {
  pm_globals &s = pm_state();
  // The block is not initialised, so each list has to be filled before it is read. After a failed
  // allocation the pointer stays null and the next call tries again.
  if (s.kernel_lists == nullptr) s.kernel_lists = quorvane_malloc(sizeof(pm_kernel_lists));
  return static_cast<pm_kernel_lists *>(s.kernel_lists);
}

void pm_release_kernel_lists() {
  pm_globals &s = pm_state();
  quorvane_free(s.kernel_lists);
  // Cleared so that a later request allocates a new block instead of handing out the freed one.
  s.kernel_lists = nullptr;
}

// ncav is updated in place when a triangle is dropped here, so the caller's count stays in step
// with L.cavity. On a refusal or a bad edge only the work lists have changed.
void pm_rebuild_cavity(pm_kernel_variant variant, pm_triangulation &T, pm_kernel_lists &L, word ip, word nseed,
                       word &ncav, word release, const double *normal, word &nbnd, word &result) {
  const bool plane = variant == pm_kernel_variant::plane;
  const double *p = P(T, ip);
  for (;;) {
    nbnd = 0;
    result = 0;
    // 2730 triangles give 8190 edge records, which is exactly the room of the record lists.
    if (ncav < 1 || ncav > kRebuildTriangles) {
      result = kRebuildRefused;
      return;
    }
    // 1. Three records per cavity triangle, each edge against the turning
    // of its triangle, and the cavity's points.
    word records = 3 * ncav;
    for (word j = 1; j <= ncav; ++j) {
      word t = L.cavity[j - 1];
      const word *q = V(T, t);
      for (int c = 0; c < 3; ++c) L.points[3 * (j - 1) + c] = q[c];
      // Row k is the side opposite vertex k, the same side across which neighbour word k lies.
      // That is why k + 1 can be stored as the local side and later used to read the neighbour.
      const word rows[3][2] = {{q[2], q[1]}, {q[0], q[2]}, {q[1], q[0]}};
      for (int k = 0; k < 3; ++k) {
        word e = 3 * (j - 1) + k + 1;
        word *r = R(L, e);
        r[0] = rows[k][0], r[1] = rows[k][1], r[2] = t, r[3] = k + 1;
        // Ordering the two ends gives both triangles of a shared side the same key: (7, 3) and (3,
        // 7) both become (3, 7) and end up adjacent after the sort.
        L.keys[2 * (e - 1)] = std::min(r[0], r[1]);
        L.keys[2 * (e - 1) + 1] = std::max(r[0], r[1]);
        L.index[e - 1] = e;
      }
    }
    // 2, 3. Edges met once are the boundary; each new triangle (ip, b, a)
    // must be visible from the point before anything is built.
    pm_heap_sort_rows(L.keys, L.index, records);
    for (word i = 1; i <= records; ++i) {
      // Two equal keys in a row are a side inside the cavity; the extra step here plus the loop's
      // own skips both records.
      if (i < records && L.keys[2 * (i - 1)] == L.keys[2 * i] && L.keys[2 * (i - 1) + 1] == L.keys[2 * i + 1]) {
        ++i;
        continue;
      }
      word e = L.index[i - 1];
      word *r = R(L, e);
      L.boundary[nbnd++] = e;
      const double *a = P(T, r[0]), *b = P(T, r[1]);
      // With p = (0, 0), a = (0, 1) and b = (1, 0), d is -1: the new triangle (ip, b, a) turns
      // counter-clockwise with doubled area 1, which is -d.
      double d = (a[0] - p[0]) * (b[1] - p[1]) - (a[1] - p[1]) * (b[0] - p[0]);
      L.doubled_area[nbnd - 1] = -d;
      word verdict = 0;
      // Here the space triangle is tested against the surface normal first. The plane test below
      // can still turn a flat verdict into a reversed one, but a reversed verdict stands.
      if (variant == pm_kernel_variant::surface_normal) {
        const double *P3 = T.xyz + 3 * (ip - 1), *A3 = T.xyz + 3 * (r[0] - 1), *B3 = T.xyz + 3 * (r[1] - 1);
        double u[3], w[3];
        for (int c = 0; c < 3; ++c) u[c] = A3[c] - P3[c], w[c] = B3[c] - P3[c];
        double d3 = (u[1] * w[2] - u[2] * w[1]) * normal[0] + (u[2] * w[0] - u[0] * w[2]) * normal[1] +
                    (u[0] * w[1] - u[1] * w[0]) * normal[2];
        if (d3 > kReversed) verdict = e;
        else verdict = d3 < kVisible ? 0 : -e;
      }
      if (verdict <= 0 && !std::isnan(d)) {
        if (d > kReversed) verdict = e;
        else if (d >= kVisible) verdict = -e;
      }
      // The record changes meaning from here: its last two words become the outer neighbour and
      // the side of that neighbour facing back. The cavity triangle is no longer named in it, so
      // the caller has to find it again by the edge's end points.
      word t = r[2], k = r[3];
      word n = N(T, t)[k - 1];
      r[2] = n;
      r[3] = 0;
      if (n > 0)
        for (int j = 0; j < 3; ++j)
          if (std::abs(N(T, n)[j]) == t) {
            r[3] = j + 1;
            break;
          }
      // The first bad edge ends the pass, so later records still hold their first form and nbnd
      // counts only the edges met so far.
      if (verdict != 0) {
        result = verdict;
        return;
      }
    }
    // 4, 5. As many boundary edges as points: one piece, nothing enclosed.
    word np = 3 * ncav;
    // Sorting brings repeated points together so they can be counted once. Two triangles sharing a
    // side have 4 points and 4 boundary edges, which agree; three triangles fanned round an inner
    // point have 4 points but only 3 boundary edges.
    pm_heap_sort(L.points, np);
    word nv = 0;
    for (word i = 0; i < np; ++i)
      if (i == 0 || L.points[i] != L.points[i - 1]) L.points[nv++] = L.points[i];
    if (nbnd != nv && release == 1) {
      // 6. An enclosed point: the second smallest cavity point goes when the
      // smallest lies below every boundary record's smaller point.
      for (word e = 1; e <= nbnd; ++e) L.m[e - 1] = std::min(R(L, e)[0], R(L, e)[1]);
      pm_heap_sort(L.m, nbnd);
      // A smallest point below every boundary end is on no boundary edge, so it is enclosed by the
      // cavity.
      if (nv >= 2 && L.points[0] < L.m[0]) {
        word go = L.points[1];
        word at = 0;
        // The search starts after the first nseed entries, so those are not candidates for
        // removal.
        for (word j = nseed + 1; j <= ncav && at == 0; ++j) {
          const word *q = V(T, L.cavity[j - 1]);
          if (q[0] == go || q[1] == go || q[2] == go) at = j;
        }
        if (at != 0) {
          // The criteria move with their triangles to keep both lists parallel. The whole pass
          // then restarts, since records, boundary and points all belong to the old cavity; it
          // ends because each restart has one triangle fewer.
          for (word j = at; j < ncav; ++j) L.cavity[j - 1] = L.cavity[j], L.value[j - 1] = L.value[j];
          --ncav;
          continue;
        }
      }
    }
    break;
  }
  // 7. The star chained round the point before anything is written: each
  // new triangle's next one starts where it ends. A boundary that does not
  // close into one loop through every edge builds nothing; so does a cavity
  // naming a triangle twice (its slot would take two new triangles).
  for (word j = 0; j < ncav; ++j) L.m[j] = L.cavity[j];
  // The sort is done on a copy because the order of L.cavity matters: seeds come first and slots
  // are reused in list order.
  pm_heap_sort(L.m, ncav);
  bool twice = false;
  for (word j = 1; j < ncav; ++j) twice = twice || L.m[j] == L.m[j - 1];
  if (twice || nbnd < 3) {
    result = kRebuildRefused;
    return;
  }
  for (word i = 1; i <= nbnd; ++i) {
    L.chain_b[i - 1] = R(L, L.boundary[i - 1])[1];
    L.chain_at[i - 1] = i;
    L.seen[i - 1] = 0;
  }
  pm_heap_sort_pair(L.chain_b, L.chain_at, nbnd);
  word length = 0;
  bool chained = true;
  // The walk starts at the smallest b and looks up each edge's a as the b of another edge. For
  // records (1, 2), (2, 3), (3, 1) it takes (3, 1), (2, 3), (1, 2) and stops when a is 1 again.
  for (word pos = 1;;) {
    word i = L.chain_at[pos - 1];
    if (L.seen[i - 1] != 0) {
      chained = false;
      break;
    }
    L.seen[i - 1] = 1;
    L.chain[length++] = i;
    word a = R(L, L.boundary[i - 1])[0];
    if (a == L.chain_b[0]) break;
    pos = find_b(L, nbnd, a);
    if (pos == 0 || length >= nbnd) {
      chained = false;
      break;
    }
  }
  // Returning to the start with fewer than nbnd edges means the boundary has more than one loop,
  // and it is refused like a broken one.
  if (!chained || length != nbnd) {
    word unit = pm_system_value("IMPRIMANTE");
    names say = texts(variant);
    word language = pm_system_value("LANGUE");
    if (language == 0) pm_write(unit, say.chaining_fr);
    else if (language == 1) pm_write(unit, say.chaining_en);
    result = kRebuildRefused;
    return;
  }
  word extra = nbnd > ncav ? nbnd - ncav : 0;
  if (T.nt + extra > T.ntmax) {
    result = kRebuildRefused;
    return;
  }
  // Nothing below refuses. Cavity slots are reused first, then new ones are added at the end: 5
  // boundary edges over 3 cavity triangles take the 3 old slots and nt + 1, nt + 2.
  for (word i = 1; i <= nbnd; ++i) L.slots[i - 1] = i <= ncav ? L.cavity[i - 1] : T.nt + (i - ncav);
  for (word i = 1; i <= nbnd; ++i) {
    const word *r = R(L, L.boundary[i - 1]);
    word s = L.slots[i - 1];
    word *v = V(T, s);
    // The old vertices can be overwritten because the edges were copied into the records
    // beforehand. With ip first, side 1 is the boundary edge, so neighbour word 1 is the outer
    // triangle, which is made to point back to s.
    v[0] = ip, v[1] = r[1], v[2] = r[0];
    N(T, s)[0] = r[2];
    if (r[2] > 0 && r[3] != 0) N(T, r[2])[r[3] - 1] = s;
    if (plane) {
      pm_circumcenter_2d_det(T.uv, v, L.doubled_area[i - 1], T.cen + 2 * (s - 1), T.ray[s - 1]);
    } else {
      pm_circumcenter_3d(T.xyz, v, T.cen + 3 * (s - 1), T.ray[s - 1]);
    }
  }
  for (word k = 0; k < nbnd; ++k) {
    word s = L.slots[L.chain[k] - 1];
    // The vertices are (ip, b, a), so side 2 is the edge from a to ip, shared with the next
    // triangle of the chain, whose b is this a. Side 3 is shared with the previous one; the modulo
    // closes the ring.
    N(T, s)[1] = L.slots[L.chain[(k + 1) % nbnd] - 1];
    N(T, s)[2] = L.slots[L.chain[(k + nbnd - 1) % nbnd] - 1];
  }
  // A star smaller than its cavity leaves slots over; a zero first vertex marks them as free, and
  // nt is not lowered.
  for (word i = nbnd + 1; i <= ncav; ++i) V(T, L.cavity[i - 1])[0] = 0;
  T.nt += extra;
  T.last_new = L.slots[nbnd - 1];
  if (variant == pm_kernel_variant::surface) {
    // Every neighbour of a new triangle names it back.
    word unit = pm_system_value("IMPRIMANTE");
    for (word k = 0; k < nbnd; ++k) {
      word s = L.slots[L.chain[k] - 1];
      for (int c = 0; c < 3; ++c) {
        word n = N(T, s)[c];
        if (n <= 0) continue;
        const word *m = N(T, n);
        if (m[0] == s || m[1] == s || m[2] == s) continue;
        const word *vs = V(T, s), *vn = V(T, n);
        pm_write_list(unit, {"IPIN = ", ip});
        pm_write_list(unit, {"erreur voisinage", s, " simp", vs[0], vs[1], vs[2], " vois", N(T, s)[0], N(T, s)[1],
                             N(T, s)[2]});
        pm_write_list(unit, {"                ", n, " simp", vn[0], vn[1], vn[2], " vois", m[0], m[1], m[2]});
      }
    }
  }
}

void vert25(pm_triangulation &T, pm_kernel_lists &L, word ip, word nseed, word &ncav, word release, word &nbnd,
            word &result) {
  pm_rebuild_cavity(pm_kernel_variant::surface, T, L, ip, nseed, ncav, release, nullptr, nbnd, result);
}

void vert25n(pm_triangulation &T, pm_kernel_lists &L, word ip, word nseed, word &ncav, word release,
             const double normal[3], word &nbnd, word &result) {
  pm_rebuild_cavity(pm_kernel_variant::surface_normal, T, L, ip, nseed, ncav, release, normal, nbnd, result);
}

void vertac(pm_triangulation &T, pm_kernel_lists &L, word ip, word nseed, word &ncav, word release, word &nbnd,
            word &result) {
  pm_rebuild_cavity(pm_kernel_variant::plane, T, L, ip, nseed, ncav, release, nullptr, nbnd, result);
}

namespace {

// The cavity triangle (its list position from 1) having the edge of
// record e, and the local side (from 1) it lies on; 0 when none.
word holder_of(const pm_triangulation &T, pm_kernel_lists &L, word ncav, word e, word &side) {
  // The edge is compared in both directions, since a record runs against the turning of the
  // triangle it came from.
  const word *r = R(L, e);
  for (word j = 1; j <= ncav; ++j) {
    const word *q = V(T, L.cavity[j - 1]);
    const word edges[3][2] = {{q[1], q[2]}, {q[2], q[0]}, {q[0], q[1]}};
    for (int k = 0; k < 3; ++k)
      if (same_edge(edges[k][0], edges[k][1], r[0], r[1])) {
        side = k + 1;
        return j;
      }
  }
  return 0;
}

// Takes every entry equal to t out of the cavity list, keeping the order.
void take_out(pm_kernel_lists &L, word &ncav, word t) {
  word kept = 0;
  for (word j = 0; j < ncav; ++j)
    if (L.cavity[j] != t) L.cavity[kept] = L.cavity[j], L.value[kept] = L.value[j], ++kept;
  ncav = kept;
}

void kernel_insert(pm_kernel_variant variant, pm_triangulation &T, word &ip, word start, word &done, word release,
                   word print, const double *normal) {
  const bool plane = variant == pm_kernel_variant::plane;
  // The starting value differs by variant, but each return below sets done itself, except the ip
  // == 0 case that also sets it to 0.
  done = plane ? 1 : 0;
  if (ip == 0) {
    done = 0;
    return;
  }
  word unit = pm_system_value("IMPRIMANTE");
  names say = texts(variant);
  pm_kernel_lists *lists = pm_kernel_work_lists();
  if (lists == nullptr) {
    // No room for the lists: the point is not inserted, the run learns why.
    pm_set_error_code(6);
    done = 0;
    return;
  }
  pm_kernel_lists &L = *lists;
  // 2, 3. Location (triangles outside the domain included).
  word t = 0, code = -1;
  tridep(T, ip, start, t, code, print);
  if (code < 0) {
    pm_write(unit, say.not_located, {ip});
    done = 0;
    return;
  }
  // A fresh stamp tells this insertion's marks from older ones, so the mark array needs no
  // clearing beforehand.
  word s = ++T.stamp;
  word nseed = 1;
  L.candidates[0] = t;
  T.mark[t - 1] = s;
  auto unmark_all = [&](word count) {
    for (word i = 0; i < count; ++i) T.mark[L.candidates[i] - 1] = 0;
  };
  if (code == 0) {
    // Only the located triangle has been marked at this point, so removing one mark is enough.
    if (V(T, t)[0] < 0) {
      if (!plane) {
        if (say.outside != nullptr) pm_write(unit, say.outside);
        ip = -ip;
      }
      T.mark[t - 1] = 0;
      done = 0;
      return;
    }
  } else {
    // A positive code is the side the point lies on, and the triangle across it becomes the second
    // seed. On a surface the sign of the link is dropped; in the plane a negative link counts as
    // no neighbour.
    word n = N(T, t)[code - 1];
    if (!plane) n = std::abs(n);
    if (n > 0) {
      L.candidates[nseed++] = n;
      T.mark[n - 1] = s;
      if (V(T, t)[0] < 0 || V(T, n)[0] < 0) {
        pm_write(unit, say.suspect);
        unmark_all(nseed);
        done = 0;
        return;
      }
    }
  }
  // 6. Breadth-first collection: the seeds, then every neighbour whose
  // circle (sphere) holds the point, tentative near its boundary.
  const double *p2 = P(T, ip);
  const double *p3 = plane ? nullptr : T.xyz + 3 * (ip - 1);
  word ncand = nseed, ncav = 0;
  // ncand is captured by reference, so every candidate queued up to the moment of failure loses
  // its mark.
  auto fail = [&](const char *text) {
    if (text != nullptr) pm_write(unit, text);
    unmark_all(ncand);
    done = 0;
  };
  // Stores u, negated when tentative, and queues its neighbours. Marking at queueing time keeps a
  // triangle from entering the queue twice when several cavity triangles touch it; freed and
  // outside triangles are passed over.
  auto admit = [&](word u, double v, bool firm) -> bool {
    if (ncav >= kCavityListCapacity) {
      fail(say.cavity_full);
      return false;
    }
    L.cavity[ncav] = firm ? u : -u;
    L.value[ncav] = v;
    ++ncav;
    const word *q = V(T, u);
    const word sides[3][2] = {{q[2], q[1]}, {q[0], q[2]}, {q[1], q[0]}};
    for (int k = 0; k < 3; ++k) {
      word n = N(T, u)[k];
      if (!plane) n = std::abs(n);
      if (n <= 0 || T.mark[n - 1] == s || V(T, n)[0] <= 0) continue;
      if (pm_edge_is_imposed(T, sides[k][0], sides[k][1])) continue;
      if (ncand >= kCandidateCapacity) {
        fail(say.candidates_full);
        return false;
      }
      T.mark[n - 1] = s;
      L.candidates[ncand++] = n;
    }
    return true;
  };
  if (!admit(t, 0.0, true)) return;
  // ncand grows while the loop runs, because admit appends to the list being read. Seeds skip the
  // circle test.
  for (word i = 2; i <= ncand; ++i) {
    word u = L.candidates[i - 1];
    if (i <= nseed) {
      if (!admit(u, 0.0, true)) return;
      continue;
    }
    double d2, r = T.ray[u - 1];
    if (plane) {
      const double *c = T.cen + 2 * (u - 1);
      d2 = ((p2[0] - c[0]) * (p2[0] - c[0]) + 0.0) + (p2[1] - c[1]) * (p2[1] - c[1]);
    } else {
      const double *c = T.cen + 3 * (u - 1);
      d2 = (((p3[0] - c[0]) * (p3[0] - c[0]) + 0.0) + (p3[1] - c[1]) * (p3[1] - c[1])) +
           (p3[2] - c[2]) * (p3[2] - c[2]);
    }
    // T.ray holds the squared radius, so the criterion is relative. With r = 4, d2 = 3 gives -0.25
    // and is firm, d2 = 4 gives 0 and is tentative, d2 = 5 gives 0.25 and stays out.
    double v = (d2 - r) / r;
    if (v < kFirm) {
      if (!admit(u, v, true)) return;
    } else if (!(v > kAdmit)) {
      if (!admit(u, v, false)) return;
    }
  }
  word kept = 0;
  for (word j = 0; j < ncav; ++j) {
    // A NaN criterion gets past the test above as tentative, since it is not greater than kAdmit;
    // it is dropped here because it is not below it either.
    if (L.cavity[j] < 0 && !(L.value[j] <= kAdmit)) continue;
    L.cavity[kept] = std::abs(L.cavity[j]);
    L.value[kept] = L.value[j];
    ++kept;
  }
  ncav = kept;
  // 7. Rebuild, shrinking the cavity where a new triangle would turn over
  // and growing it where one would be flat; bounded by the lists' room.
  word last = 0;
  // Taking out and adding can alternate, so the round limit guarantees an end.
  for (word round = 0; ncav > 0 && round < 4 * kCavityListCapacity; ++round) {
    word nbnd = 0, result = 0;
    pm_rebuild_cavity(variant, T, L, ip, nseed, ncav, release, normal, nbnd, result);
    if (result == 0) {
      unmark_all(ncand);
      done = 1;
      return;
    }
    if (result == kRebuildRefused) {
      fail(nullptr);
      return;
    }
    word e = std::abs(result), side = 0;
    word at = holder_of(T, L, ncav, e, side);
    if (at == 0) {
      fail(nullptr);
      return;
    }
    word held = L.cavity[at - 1];
    if (result > 0) {
      take_out(L, ncav, held);
      // Remembering the triangle just removed stops the growing step from putting it straight
      // back: a flat edge facing it takes out the holder instead.
      last = held;
      continue;
    }
    word n = N(T, held)[side - 1];
    if (n <= 0 || n == last) {
      take_out(L, ncav, held);
      last = held;
    } else if (plane && last == 0) {
      fail(nullptr);
      return;
    } else {
      // The rebuild's limit of 2730 is the smaller one and decides here; growing past it would
      // only be refused on the next round.
      if (ncav >= kCavityListCapacity || ncav >= kRebuildTriangles) {
        fail(say.cavity_full);
        return;
      }
      L.cavity[ncav] = n;
      L.value[ncav] = 0.0;
      ++ncav;
    }
  }
  // Also reached when the rounds run out with triangles left, in which case no message is written.
  if (ncav == 0) pm_write(unit, say.empty, {std::abs(ip)});
  fail(nullptr);
}

}  // namespace

void tria25(pm_triangulation &T, word &ip, word start, word &done, word release, word print) {
  kernel_insert(pm_kernel_variant::surface, T, ip, start, done, release, print, nullptr);
}

void tria25n(pm_triangulation &T, word &ip, word start, word &done, word release, word print,
             const double normal[3]) {
  kernel_insert(pm_kernel_variant::surface_normal, T, ip, start, done, release, print, normal);
}

// ip is taken by value, as the plane path does not use its sign to report a point outside the
// domain.
void pm_kernel_insert_plane(pm_triangulation &T, word ip, word start, word &done, word release, word print) {
  kernel_insert(pm_kernel_variant::plane, T, ip, start, done, release, print, nullptr);
}

}  // namespace tavrel
