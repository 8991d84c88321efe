/*
 * Triangulates a patch of contour loops and free interior points, in its plane or on a surface.
 * triangulate reserves the work arrays by name and runs the stages over one shared pm_front_run:
 * trihe0 inserts the points, trihe1 restores missing contour edges and removes the outside,
 * interior points are then created, and trihe3 returns to the caller's numbering. Between trihe0
 * and trihe3 given points are numbered 4 higher, behind the box corners. The tags and queue arrays
 * are scratch that the stages overwrite, so their contents must be used before the next stage
 * starts.
 */
#include "cleaner/tavrel/srcMesh/planar.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcC/pm_io.h"
#include "cleaner/tavrel/srcMesh/patch_geometry.h"
#include "cleaner/tavrel/srcMesh/point_creation.h"
#include "cleaner/tavrel/srcMesh/quality_stats.h"
#include "cleaner/tavrel/srcMesh/sizes.h"
#include "cleaner/tavrel/srcMesh/smoothing.h"
#include "cleaner/tavrel/srcMesh/surface_frame.h"
#include "cleaner/tavrel/srcMesh/surface_interior.h"
#include "cleaner/tavrel/srcMesh/surface_smoothing.h"
#include "cleaner/tavrel/srcMesh/swaps.h"
#include "cleaner/tavrel/srcMesh/tables.h"
#include "cleaner/tavrel/srcMesh/transform.h"
#include "cleaner/tavrel/srcModu/data_structures.h"
#include "cleaner/tavrel/srcModu/nopo.h"
#include "cleaner/tavrel/srcModu/work_memory.h"

namespace tavrel {

namespace {

double *P(pm_front_run &R, word p) { return R.T.uv + 2 * (p - 1); }
word *V(pm_front_run &R, word t) { return R.T.tri + 3 * (t - 1); }
// Points and triangles count from 1. A deleted triangle keeps its vertices with the first one
// negated.
bool live(pm_front_run &R, word t) { return V(R, t)[0] > 0; }
bool english() { return pm_system_value("LANGUE") == 1; }

// Box corners and side points are scaffolding: no result triangle keeps them.
bool scaffold(const pm_front_run &R, word p) { return p <= 4 || (p > R.npi + 4 && p <= R.npi + 12); }

// Drops the deleted triangles and rebuilds the neighbours.
void compact(pm_front_run &R) {
  pm_triangulation &T = R.T;
  word kept = 0;
  for (word t = 1; t <= T.nt; ++t) {
    if (!live(R, t)) continue;
    ++kept;
    // kept never passes t, so a triangle only moves into a slot that has already been read.
    if (kept != t) std::memcpy(V(R, kept), V(R, t), 3 * sizeof(word));
  }
  T.nt = kept;
  // The neighbour pass hashes by point number: heads in the queue, links in the tags.
  word lcod = std::max<word>(1, std::min(T.ntmax, T.npmax));
  // Neighbours, centres and radii do not move with the triangles, so they are all rebuilt for the
  // new numbers.
  tabvoi(T.nt, T.tri, lcod, R.queue, R.tags, T.voi);
  for (word t = 1; t <= T.nt; ++t)
    pm_circumcenter_2d(T.uv, V(R, t), T.cen + 2 * (t - 1), T.ray[t - 1]);
}

// Inserts point ip, starting from `start`; true when done.
bool insert(pm_front_run &R, word ip, word start) {
  word done = 0;
  trian2(R.T, ip, start, done, pm_system_value("BAVARD"));
  return done == 1;
}

// The recycling loop of trihe0 over the failed points in queue[0..count).
void recycle(pm_front_run &R, word count) {
  word unit = pm_system_value("IMPRIMANTE");
  while (count > 0) {
    pm_write(unit, english() ? "(' %% WARNING TRIHE0 : POINTS NOT MERGED : ',I6)"
                             : "(' %% WARNING TRIHE0 : POINTS A RECYCLER : ',I6)",
             {count});
    word failed = 0;
    for (word i = 0; i < count; ++i) {
      word ip = R.queue[i];
      // Refused points are packed at the front of the queue being read; failed never passes i, so
      // no unread point is lost. From {7, 12, 9} with 12 refused, the next round holds just 12.
      if (!insert(R, ip, R.T.nt)) R.queue[failed++] = ip;
    }
    if (failed == 0) return;
    // A round without a single success would only repeat itself. Otherwise count falls every
    // round, so the loop ends.
    if (failed == count) {
      pm_write(unit, english() ? "(' %% ERROR TRIHE0 : INFINITE CYCLE --> STOP ')"
                               : "(' %% ERREUR  TRIHE0 : CYCLE INFERNAL --> STOP ')");
      pm_error_exit();
      return;
    }
    count = failed;
  }
}

// Scaled coordinates back to the working plane.
void unscale(double *p) {
  // Each axis has a factor and an offset: s[4] and s[5] for u, s[6] and s[7] for v. With factor 2
  // and offset 1 a working value of 7 goes back to 3.
  const double *s = pm_state().scale_2d;
  p[0] = (p[0] - s[5]) / s[4];
  p[1] = (p[1] - s[7]) / s[6];
}

}  // namespace

// Odd numbers climb from 5 while even ones descend from the largest even number not above n + 4,
// taken in turn. n = 5 gives 5, 8, 7, 6, 9: each given point once, with up true for the odd ones.
bool pm_two_ended_order::next(word &ip, bool &up) {
  const word top = n + 4;
  while (made < n) {
    word candidate = end == 0 ? 5 + 2 * i : top - (top % 2) - 2 * i;
    bool from_below = end == 0;
    if (++end == 2) end = 0, ++i;
    if (candidate < 5 || candidate > top) continue;
    ++made;
    ip = candidate;
    up = from_below;
    return true;
  }
  return false;
}

// Leaves the numbering the later stages count on: box corners 1 to 4, given points 5 to n + 4,
// side points n + 5 to n + 12, and np at n + 12.
void trihe0(pm_front_run &R) {
  pm_triangulation &T = R.T;
  word n = R.npi;
  word unit = pm_system_value("IMPRIMANTE");
  word talk = pm_system_value("BAVARD");
  // Moves the points up by 4 numbers, last one first; going upwards would overwrite point 5 and
  // those after it before they had been moved.
  for (word k = n; k >= 1; --k) std::memcpy(T.uv + 2 * (k + 3), T.uv + 2 * (k - 1), 2 * sizeof(double));
  T.np = n + 4;
  double lo[2] = {T.uv[8], T.uv[9]}, hi[2] = {T.uv[8], T.uv[9]};
  for (word k = 5; k <= n + 4; ++k)
    for (int c = 0; c < 2; ++c) {
      lo[c] = std::min(lo[c], T.uv[2 * (k - 1) + c]);
      hi[c] = std::max(hi[c], T.uv[2 * (k - 1) + c]);
    }
  double centre[2] = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2};
  // One half extent serves both axes: spans of 6 and 2 give 3.
  double half = std::max(hi[0] - lo[0], hi[1] - lo[1]) / 2;
  pm_box_triangulation(T.np, T.nt, T.uv, T.tri, T.voi, T.cen, T.ray, centre, 2.0, half);
  for (word t = 0; t < T.ntmax; ++t) T.mark[t] = 0;
  T.stamp = 0;
  for (word k = n + 5; k <= n + 12; ++k) insert(R, k, T.nt);
  T.np = n + 4;
  if (talk > 3)
    pm_write(unit, english() ? "(' INSERTION OF THE ',I6,' GIVEN POINTS')" : "(' DEBUT INSERTION DES ',I6,' POINTS DONNES')",
             {n});
  // Each end walks from its own last triangle.
  word up_start = 1, down_start = 1, failed = 0, ip = 0;
  bool up = true;
  for (pm_two_ended_order order{n}; order.next(ip, up);) {
    // start is a reference to the walk of the end this point came from, so the search begins where
    // that end's previous point went in. A refused point leaves the walk where it was and waits in
    // the queue for recycle.
    word &start = up ? up_start : down_start;
    if (insert(R, ip, start)) start = T.last_new;
    else R.queue[failed++] = ip;
  }
  if (talk > 8 || talk < 0) conto2(T.nt, T.tri, T.voi);
  recycle(R, failed);
  T.np = n + 12;
  if (talk > 3)
    pm_write(unit, english() ? "(' END OF GIVEN POINTS INSERTION ')" : "(' FIN INSERTION DES POINTS DONNES')");
}

// Labels go to tags: 0 outside, 1 for components that touch the outside across a contour side, 2
// and up for the rest, -1 for deleted triangles. An outer loop with one hole gives 0 around it, 1
// for the ring and 2 for the hole.
void rchcom(pm_front_run &R, word start) {
  pm_triangulation &T = R.T;
  if (start == 0) {
    pm_write_list(pm_system_value("IMPRIMANTE"), {"%% RCHCOM : ERREUR DANS COMPOSANTES, PAS DE DEPART"});
    return;
  }
  for (word t = 0; t < T.nt; ++t) R.tags[t] = -1;
  // Floods one component from `seed` with `label`; the queue holds it.
  auto flood = [&](word seed, word label) {
    // A triangle is tagged as it is queued, so it enters once and the queue needs at most nt
    // places. Each flood may start again at 0 because the one before has emptied it.
    word head = 0, tail = 0;
    R.tags[seed - 1] = label;
    R.queue[tail++] = seed;
    while (head < tail) {
      word t = R.queue[head++];
      for (int k = 0; k < 3; ++k) {
        word m = T.voi[3 * (t - 1) + k];
        if (m <= 0 || R.tags[m - 1] != -1 || !live(R, m)) continue;
        const word *v = V(R, t);
        // Neighbour k lies across the side facing vertex k, which joins the other two vertices. An
        // imposed edge there is a wall between components.
        if (pm_edge_is_imposed(T, v[(k + 1) % 3], v[(k + 2) % 3])) continue;
        R.tags[m - 1] = label;
        R.queue[tail++] = m;
      }
    }
  };
  flood(start, 0);
  // Components across a contour side from the outside are the principal ones.
  for (word t = 1; t <= T.nt; ++t) {
    // Only outside triangles seed this step, so label 1 does not pass on across the next contour
    // to what a component encloses.
    if (R.tags[t - 1] != 0) continue;
    for (int k = 0; k < 3; ++k) {
      word m = T.voi[3 * (t - 1) + k];
      if (m > 0 && live(R, m) && R.tags[m - 1] == -1) flood(m, 1);
    }
  }
  word label = 2;
  for (word t = 1; t <= T.nt; ++t)
    if (live(R, t) && R.tags[t - 1] == -1) flood(t, label++);
}

// Option 2 only strips the triangles on box corners and side points, without restoring edges.
// Otherwise the contour edges are forced in, pass by pass, until none is missing, and the outside
// is deleted. Failure is left in R.option as 3, which triangulate tests.
void trihe1(pm_front_run &R) {
  pm_triangulation &T = R.T;
  word unit = pm_system_value("IMPRIMANTE");
  word talk = pm_system_value("BAVARD");
  bool en = english();
  if (R.option == 2) {
    for (word t = 1; t <= T.nt; ++t) {
      const word *v = V(R, t);
      // Taking the absolute value first keeps an already deleted triangle deleted; a plain sign
      // change would bring it back.
      if (scaffold(R, v[0]) || scaffold(R, v[1]) || scaffold(R, v[2])) V(R, t)[0] = -std::abs(V(R, t)[0]);
    }
    compact(R);
    return;
  }
  if (talk > 3) pm_write(unit, en ? "(' BOUNDARY TREATMENT')" : "(' DEBUT TRAITEMENT FRONTIERE')");
  // previous starts at the number of edges, which the first count cannot exceed, so growth can
  // only be found from the second pass on.
  word previous = R.nedges, passes = 0, clean_passes = 0;
  while (R.option != 3) {
    // The missing contour edges, in list order, each distinct edge once:
    // tags per hash record, 1 present, 2 listed.
    for (word r = 0; r < T.hash_record_count; ++r) R.tags[r] = 0;
    for (word t = 1; t <= T.nt; ++t) {
      if (!live(R, t)) continue;
      const word *v = V(R, t);
      for (int k = 0; k < 3; ++k) {
        // The record number counts from 1; sides that are not contour edges find no record and are
        // skipped.
        word r = pm_edge_hash_find_checked(T.hash_records, nullptr, T.hash_heads, T.hash_head_count, v[k],
                                           v[(k + 1) % 3]);
        if (r > 0) R.tags[r - 1] = 1;
      }
    }
    word missing = 0;
    for (word e = 0; e < R.nedges; ++e) {
      word a = R.edges[2 * e], b = R.edges[2 * e + 1];
      word r = pm_edge_hash_find_checked(T.hash_records, nullptr, T.hash_heads, T.hash_head_count, a, b);
      if (r <= 0 || R.tags[r - 1] != 0) continue;
      R.tags[r - 1] = 2;
      R.queue[missing++] = e;
    }
    if (missing == 0) {
      if (++clean_passes >= 1) break;
      continue;
    }
    pm_write(unit, en ? "(' %% NUMBER OF INITIAL MISSING EDGES    : ',I8)"
                      : "(' %% NOMBRE D''ARETES REELLES PERDUES            : ',I8)",
             {missing});
    ++passes;
    // Three missing edges followed by three again may go on, four after three gives up, and so
    // does a 21st pass that still finds any.
    if (missing > previous || passes > 20) {
      pm_write(unit, en ? "(' %% TRIHE1 : CONTOUR MESH REGENERATION HAS FAILED')"
                        : "(' %% TRIHE1 : PROBLEME REGENERATION DE LA FRONTIERE')");
      R.option = 3;
      break;
    }
    word still = 0;
    for (word i = 0; i < missing; ++i) {
      word e = R.queue[i];
      word a = R.edges[2 * e], b = R.edges[2 * e + 1];
      pm_write(unit, en ? "(' ** TRIHE1 : TREATMENT OF MISSING EDGE : ',2I8)"
                        : "(' ** TRIHE1 : TRAITEMENT POUR L''ARETE MANQUANTE : ',2I8)",
               {a, b});
      // still only feeds the message below; whether the contour is complete is decided by the
      // recount at the top of the next pass.
      if (pm_force_edge_by_swaps(T, a, b) != 0) ++still;
    }
    pm_write(unit, en ? "(' NUMBER OF PRESENT MISSING EDGES       : ',I8)"
                      : "(' %% NOMBRE D''ARETES ENCORE PERDUES             : ',I8)",
             {still});
    previous = missing;
  }
  if (R.option == 3) {
    // The failure exit: every point back in the frame it came in.
    const double *s = pm_state().scale_2d;
    const double corners[8] = {s[0], s[2], s[1], s[2], s[1], s[3], s[0], s[3]};
    std::memcpy(T.uv, corners, sizeof corners);
    // Given points come back from the saved input, exact to the last bit. The side points have no
    // saved copy and are unscaled instead.
    std::memcpy(T.uv + 8, R.saved, static_cast<std::size_t>(2 * R.npi) * sizeof(double));
    for (word k = R.npi + 5; k <= T.np; ++k) unscale(P(R, k));
    // With a negative talk level the unfinished mesh goes back to triangulate, which delivers it
    // in internal numbering; otherwise code 97 is raised here.
    if (talk < 0) {
      pm_write_list(unit, {"SORTIE DE TRIHE1"});
      return;
    }
    pm_set_error_code(97);
    pm_error_exit();
    return;
  }
  // The outside: from a triangle at a box corner.
  word start = 1;
  for (word t = 1; t <= T.nt; ++t) {
    // The contour lies within the box, so a live triangle on a box corner is outside and can seed
    // the flood in rchcom.
    const word *v = V(R, t);
    if (live(R, t) && (v[0] < 5 || v[1] < 5 || v[2] < 5)) {
      start = t;
      break;
    }
  }
  if (talk < 0) pm_write_list(unit, {" IOPTSD", R.ioptsd});
  rchcom(R, start);
  for (word t = 1; t <= T.nt; ++t) {
    word label = R.tags[t - 1];
    // With ioptsd 0 only label 1 stays, so a hole labelled 2 is removed. Any other value keeps the
    // hole too, and the outside goes in both cases.
    bool keep = R.ioptsd == 0 ? label == 1 : label >= 1;
    // Deleted triangles carry -1 and fail keep as well; without the live test the sign change
    // would revive them.
    if (!keep && live(R, t)) V(R, t)[0] = -V(R, t)[0];
  }
  if (talk > 1) pm_write(unit, en ? "(' END OF BOUNDARY TREATMENT')" : "(' FIN TRAITEMENT FRONTIERE')");
  // Must come after the labels are used, because compact writes its neighbour links over tags.
  compact(R);
}

// Works in at most 6 passes: strate proposes points over the triangles, the kernel inserts them,
// then each new point is relocated. It ends sooner when a pass adds no point or strate runs out of
// room.
void trihe2(pm_front_run &R, double ratio) {
  pm_triangulation &T = R.T;
  word unit = pm_system_value("IMPRIMANTE");
  word talk = pm_system_value("BAVARD");
  bool en = english();
  if (R.option == 0) {
    pm_tri_compact_2d(T);
    return;
  }
  // Sizes: the mean length of each contour point's edges; a given interior
  // point comes with no size of its own and takes the mean over the contour.
  for (word p = 1; p <= 4; ++p) R.sizes[p - 1] = 0.0;
  inipo2(R.edges, R.nedges, T.np, 0, R.smooth, T.uv, R.sizes);
  double total = 0.0;
  word total_count = 0;
  // Sizes 1, 1 and 4 give a mean of 2. Contour points with no positive size are left out, and if
  // none has one the mean is 0.
  for (word p = 5; p <= R.nb + 4; ++p)
    if (R.sizes[p - 1] > 0.0) {
      total += R.sizes[p - 1];
      ++total_count;
    }
  double mean = total_count > 0 ? total / static_cast<double>(total_count) : 0.0;
  for (word p = R.nb + 5; p <= R.npi + 4; ++p)
    if (!(R.sizes[p - 1] > 0.0)) R.sizes[p - 1] = mean;
  word *heads = pm_planar_grid_heads();
  if (heads == nullptr) {
    pm_set_error_code(6);
    pm_error_exit();
    return;
  }
  pm_point_grid G{heads, kPlanarGridCells, R.queue};
  pm_bucket_points_2d(T.uv, T.np, heads, kPlanarGridCells, R.queue, T.npmax);
  bool arithmetic = ratio < 0;
  // The sign of ratio picks the progression and its magnitude is the ratio itself: -1.5 is
  // arithmetic with 1.5.
  double r = std::abs(ratio);
  if (talk > 3) {
    if (!en) pm_write(unit, "(' DEBUT CREATION DES POINTS INTERNES')");
    if (arithmetic) pm_write(unit, en ? "(' ARITHMETIC DISTRIBUTIUON ')" : "(' PROGRESSION ARITHMETIQUE ')");
    else pm_write(unit, en ? "(' GEOMETRIC DISTRIBUTION ')" : "(' PROGRESSION GEOMETRIQUE ')");
    pm_write(unit, en ? "(' RATIO OF THE DISTRIBUTION : ',F15.7)" : "(' RAISON DE LA PROGRESSION : ',F15.7)", {r});
  }
  // Ball start triangles of the pass's points after the grid's links.
  word *ball_start = R.queue + T.npmax;
  word start = T.nt;
  double best = 0.0, worst = 0.0;
  for (word pass = 1;; ++pass) {
    // np0 separates the points already in the mesh from those this pass creates, which are all
    // proposed first and inserted afterwards.
    word np0 = T.np, t = 1, created = 0;
    for (;;) {
      word n = 0;
      std::string_view answer = strate(T, R.sizes, t, arithmetic, r, G, n);
      if (answer == kAnswerInsert) {
        ++t;
        created += n;
        continue;
      }
      if (answer == kAnswerEnd) break;
      // Out of room: the pass's points so far were never inserted and go.
      T.np = np0;
      pm_tri_compact_2d(T);
      return;
    }
    // A point the kernel refuses is dropped: the later ones move down so
    // no point without a triangle reaches the result.
    word last = np0 + created, kept = np0;
    for (word k = np0 + 1; k <= last; ++k) {
      // ip is the next free number. With np0 = 20, points 21 to 24 created and 22 refused, 23
      // moves to 22 and 24 to 23, each just before its own insertion, and np ends at 23. The size
      // must travel with its point.
      word ip = kept + 1;
      if (k != ip) {
        std::memcpy(P(R, ip), P(R, k), 2 * sizeof(double));
        R.sizes[ip - 1] = R.sizes[k - 1];
      }
      T.np = ip;
      if (insert(R, ip, start)) {
        ++kept;
        start = T.nt;
      }
    }
    T.np = kept;
    created = kept - np0;
    // The grid links points by number, so after a drop has renumbered the later ones the links no
    // longer fit and are rebuilt from the coordinates.
    if (kept != last) pm_bucket_points_2d(T.uv, T.np, heads, kPlanarGridCells, R.queue, T.npmax);
    if (talk > 3 && !en) pm_write(unit, "(' FIN INSERTION DES ',I8,' POINTS INTERNES CREES')", {created});
    mesqua(T.uv, T.tri, 1, T.nt, best, worst);
    if (created == 0) {
      pm_tri_compact_2d(T);
      return;
    }
    if (talk > 3) pm_write(unit, en ? "(' INTERNAL OPTIMIZATION ')" : "(' OPTIMISATION INTERNE ')");
    // One triangle at each new point is enough to start collecting those around it. Points up to
    // np0 get no entry: given points, and those of earlier passes, are not relocated here.
    for (word v = np0 + 1; v <= T.np; ++v) ball_start[v - 1] = 0;
    for (word tt = 1; tt <= T.nt; ++tt)
      for (int c = 0; c < 3; ++c)
        if (V(R, tt)[c] > np0) ball_start[V(R, tt)[c] - 1] = tt;
    for (word v = np0 + 1; v <= T.np; ++v) {
      word size = 0, moved = 0;
      R.ball[0] = ball_start[v - 1];
      // ball is two runs of kBallCapacity words: the first receives the triangles round v, the
      // second goes to taspoi as a separate array.
      taspoi(T, v, R.ball, size, kBallCapacity, R.ball + kBallCapacity);
      pm_relocate_point(T, R.ball, size, R.sizes, v, 64, 1.0, moved);
    }
    if (pass == 6) {
      pm_tri_compact_2d(T);
      mesqua(T.uv, T.tri, 1, T.nt, best, worst);
      return;
    }
  }
}

void trihe3(pm_front_run &R) {
  pm_triangulation &T = R.T;
  word npi = R.npi;
  for (word t = 1; t <= T.nt; ++t) {
    word *v = V(R, t);
    // Needs a mesh free of box corners and side points. With npi = 10, given point 14 becomes 10
    // and created point 23 becomes 11.
    for (int c = 0; c < 3; ++c) v[c] = v[c] > npi + 12 ? v[c] - 12 : v[c] - 4;
  }
  // The input coordinates are put back as they came, so rounding in the scaling cannot shift the
  // contour.
  for (word k = 1; k <= npi; ++k) std::memcpy(T.uv + 2 * (k - 1), R.saved + 2 * (k - 1), 2 * sizeof(double));
  // Created points close up by 12 places. Rising order matters: each source is read before a later
  // step writes there.
  for (word k = npi + 1; k <= T.np - 12; ++k) {
    std::memcpy(T.uv + 2 * (k - 1), T.uv + 2 * (k + 11), 2 * sizeof(double));
    unscale(T.uv + 2 * (k - 1));
  }
  T.np -= 12;
  if (pm_system_value("BAVARD") >= 2) {
    word unit = pm_system_value("IMPRIMANTE");
    bool en = english();
    pm_write(unit, en ? "(/' ------  FINAL MESH                       ------ ')"
                      : "(/' ------  MAILLAGE FINAL                   ------ ')");
    pm_write(unit, en ? "(' NUMBER OF POINTS                        (NP) : ',I6)"
                      : "(' NOMBRE DE POINTS                        (NP) : ',I6)",
             {T.np});
    pm_write(unit, en ? "(' NUMBER OF TRIANGLES                     (NE) : ',I6)"
                      : "(' NOMBRE DE TRIANGLES                     (NE) : ',I6)",
             {T.nt});
  }
}

}  // namespace tavrel

namespace tavrel {

namespace {

double *reals(pm_memory M, word address) { return reinterpret_cast<double *>(M.at(address)); }

// Reserves a named array of `length` words; false when the memory refused.
bool reserve(pm_memory M, std::string_view name, word type, word length, word &address) {
  word unchanged = 0;
  // Cleared first, so that a request which sets no address counts as refused.
  address = 0;
  readre(type, name, address, length, M, unchanged);
  return address > 1;
}

constexpr std::string_view kArrays[] = {":CO2", ":TRI", ":VOI", ":CEN", ":RAY", ":DET", ":SAV",
                                        ":PDS", ":ARE", "TCA2", "TCAR", ":TAG", ":AAZ", ":SMO", ":BAL"};

// Looks each name up and releases only what exists, so triangulate can call it after a reservation
// that stopped half way or once some arrays are already gone.
void release_arrays(pm_memory M) {
  for (std::string_view name : kArrays) {
    word type = 0, address = 0, length = 0, flag = 0;
    trouve(type, name, address, length, flag, M);
    if (address > 0) tuer(name, M);
  }
}

// The signed area of the outer contour in the plane.
double outer_area(const pm_patch &p, const double *uv) {
  // Sums cross products over the first loop only, leaving holes out; without component counts all
  // edges are taken. Counter-clockwise is positive: the unit square sums to 2 and gives 1.
  word count = p.component_count > 0 ? p.component_edge_counts[0] : p.edge_count;
  double area = 0.0;
  for (word e = 0; e < count; ++e) {
    const double *a = uv + 2 * (p.edges[2 * e] - 1), *b = uv + 2 * (p.edges[2 * e + 1] - 1);
    area += a[0] * b[1] - a[1] * b[0];
  }
  return area / 2;
}

// Swaps for surface fidelity, then for shape, over the given points' 3D
// positions (the patch's point i at internal i + 4); false when the memory
// refused.
bool swap_on_surface(pm_memory M, pm_front_run &R, const double *xyz) {
  pm_triangulation &T = R.T;
  word a_ccc = 0, a_mar = 0;
  auto drop = [&] {
    for (std::string_view name : {":CCC", ":MAR"}) {
      word type = 0, address = 0, length = 0, flag = 0;
      trouve(type, name, address, length, flag, M);
      if (address > 0) tuer(name, M);
    }
  };
  if (!reserve(M, ":CCC", 2, 3 * T.npmax, a_ccc) || !reserve(M, ":MAR", 1, T.ntmax, a_mar)) {
    drop();
    return false;
  }
  double *x = reals(M, a_ccc);
  // Positions go by internal number, so the given points start 12 reals in, behind the four box
  // corners. Entries for corners and side points stay zero.
  std::fill(x, x + 3 * T.npmax, 0.0);
  std::memcpy(x + 12, xyz, static_cast<std::size_t>(3 * R.npi) * sizeof(double));
  const double alpha = 5.0;
  if (R.option >= 0) {
    swat251(M, T, x, M.at(a_mar), alpha);
    swat251(M, T, x, M.at(a_mar), alpha);
  }
  swat25(M, T, x, M.at(a_mar), alpha);
  drop();
  return true;
}

// The interior points on the surface (trihs2b) over the given points'
// positions brought into the working cube; the created points' 3D
// positions go to the result after the given ones, back in the caller's
// frame. 0, or the failing code.
word interior_on_surface(pm_memory M, pm_front_run &R, double *xyz, double ratio, word npmax) {
  pm_triangulation &T = R.T;
  word npi = R.npi;
  word a_x3 = 0;
  if (!reserve(M, ":X3S", 2, 3 * T.npmax, a_x3)) return 6;
  double *x3 = reals(M, a_x3);
  std::fill(x3, x3 + 3 * T.npmax, 0.0);
  std::memcpy(x3, xyz, static_cast<std::size_t>(3 * npi) * sizeof(double));
  trihs3(x3, T.np, npi);
  word status = 0;
  word handle = pm_sticky_value(0);
  bool ok = handle == -1 ? trihs25(M, R, x3, ratio, handle) : trihs2b(M, R, x3, ratio);
  // A failure that set no error code of its own is reported as 6, the code used here for refused
  // memory.
  if (!ok) status = cln_pm_get_error_code() != 0 ? cln_pm_get_error_code() : 6;
  if (status == 0) {
    // A point whose insertion failed has no triangle: it never reaches the result.
    pm_drop_unused_points(T, x3, R.sizes, npi + 12, R.tags);
    const double *s3 = pm_state().scale_3d;
    // Capping the count keeps the copy inside the caller's xyz. T.np is not capped, so the room
    // test at the end of triangulate still catches the excess.
    word count = std::min(T.np - npi - 12, npmax - npi);
    for (word k = 0; k < count; ++k)
      for (int c = 0; c < 3; ++c)
        xyz[3 * (npi + k) + c] = (x3[3 * (npi + 12 + k) + c] - s3[7 + 2 * c]) / s3[6 + 2 * c];
  }
  // Back to the caller's frame for whatever evaluates after the run.
  double *s3 = pm_state().scale_3d;
  // Reached after a failed creation too, so no working scale is left in the shared state.
  for (int c = 0; c < 3; ++c) {
    s3[6 + 2 * c] = 1.0;
    s3[7 + 2 * c] = 0.0;
  }
  tuer(":X3S", M);
  return status;
}

// The created points smoothed in the mesh structure the triangles make
// (3 sweeps, the given points 1..npi fixed); false when the memory refused.
bool smooth_through_nopo(pm_memory M, pm_triangulation &T, word npi) {
  word ne = T.nt, np = T.np;
  word a_des = 0, a_res = 0, a_rea = 0, a_rff = 0, a_co2 = 0, a_fix = 0;
  auto drop = [&] {
    for (std::string_view name : {":DES", ":RES", ":REA", ":RFF", ":NCO", ":FIX"}) {
      word type = 0, address = 0, length = 0, flag = 0;
      trouve(type, name, address, length, flag, M);
      if (address > 0) tuer(name, M);
    }
  };
  if (!reserve(M, ":DES", 1, 5 * ne, a_des) || !reserve(M, ":RES", 1, 3 * ne, a_res) ||
      !reserve(M, ":REA", 1, 3 * ne, a_rea) || !reserve(M, ":RFF", 1, 1, a_rff) ||
      !reserve(M, ":NCO", 2, 2 * np, a_co2) || !reserve(M, ":FIX", 1, npi, a_fix)) {
    drop();
    return false;
  }
  for (word t = 0; t < ne; ++t) {
    word *d = M.at(a_des + 5 * t);
    d[0] = 3;
    d[1] = 1;
    for (int c = 0; c < 3; ++c) d[2 + c] = T.tri[3 * t + c];
  }
  std::fill(M.at(a_res), M.at(a_res) + 3 * ne, 0);
  std::fill(M.at(a_rea), M.at(a_rea) + 3 * ne, 0);
  M[a_rff] = 0;
  std::memcpy(M.at(a_co2), T.uv, static_cast<std::size_t>(2 * np) * sizeof(double));
  // Every given point, contour or interior, is listed as fixed, so only created points may move.
  for (word k = 0; k < npi; ++k) M[a_fix + k] = k + 1;
  bool built = conopo(M, 2, ne, np, a_des, a_res, a_rea, a_rff, a_co2, 0, 1);
  // The structure holds its own copies: its inputs make room for the smoothing.
  for (std::string_view name : {":DES", ":RES", ":REA", ":RFF", ":NCO"}) tuer(name, M);
  if (built) {
    // regma2 reads :FIX, the one input not released above.
    regma2(M, 3, M.at(a_fix), npi);
    word a4 = pm_state().nopo_table[3 * 4 + 2];
    // The copy back relies on the structure keeping the points in the order they were handed over.
    std::memcpy(T.uv, M.at(a4), static_cast<std::size_t>(2 * np) * sizeof(double));
  }
  // Done whether or not the structure was built; drop then finds only :FIX left.
  tuersd(M, "NOPO", 1, 1);
  drop();
  return built;
}

// The triangulation of the patch in its plane; `surface` evaluates the
// created points on the caller's surface. Fills the mesh record.
void triangulate(const pm_algorithm_args &args, bool surface) {
  pm_memory M{args.memory};
  pm_patch &p = *args.patch;
  pm_patch_mesh &m = *args.mesh;
  word nb = p.vertex_count, ni = p.interior_vertex_count, npi = nb + ni;
  word npmax = m.vertex_count;  // the capacity on entry
  word ecap = m.element_count;
  // The two counts bring the capacities in and take the results out, so both capacities must be
  // read before this.
  m.element_count = 0;
  m.vertex_count = npi;
  word option = args.triangle_mode == 4 ? 2 : args.triangle_mode;
  word unit = pm_system_value("IMPRIMANTE");
  // Too small a patch is no error: it comes back with no elements and its given points counted.
  if (npi < 3 || p.edge_count < 3) return;
  // A zero area is refused along with a clockwise contour. The plane driver makes no such test.
  if (surface && outer_area(p, m.uv) <= 0.0) {
    pm_write(unit, english() ? "(' ERROR TRIHSX : WRONG ORIENTATION OF THE CONTOUR')"
                             : "(' ERREUR TRIHSX : ORIENTATION INCORRECTE DU CONTOUR')");
    pm_set_error_code(2);
    pm_error_exit();
    return;
  }
  // Twelve places beyond the result's capacity hold the 4 box corners and 8 side points. npmax =
  // 100 gives 112 points and 229 triangles, above the 2 n that bounds a plane triangulation of n
  // points.
  word np_in = npmax + 12;
  word ntmax = 2 * np_in + 5;
  word a_uv, a_tri, a_voi, a_cen, a_ray, a_det, a_sav, a_pds, a_are, a_tca2, a_tcar, a_tag, a_aaz, a_smo, a_bal;
  word heads = 2 * (npi + 4) + 8;
  if (!reserve(M, ":CO2", 2, 2 * np_in, a_uv) || !reserve(M, ":TRI", 1, 3 * ntmax, a_tri) ||
      !reserve(M, ":VOI", 1, 3 * ntmax, a_voi) || !reserve(M, ":CEN", 2, (surface ? 3 : 2) * ntmax, a_cen) ||
      !reserve(M, ":RAY", 2, ntmax, a_ray) || !reserve(M, ":DET", 1, ntmax, a_det) ||
      !reserve(M, ":SAV", 2, 2 * npi, a_sav) ||
      !reserve(M, ":PDS", 2, np_in, a_pds) || !reserve(M, ":ARE", 1, 2 * p.edge_count, a_are) ||
      !reserve(M, "TCA2", 1, heads, a_tca2) || !reserve(M, "TCAR", 1, 2 * p.edge_count, a_tcar) ||
      !reserve(M, ":TAG", 1, 3 * ntmax, a_tag) || !reserve(M, ":AAZ", 1, 3 * ntmax, a_aaz) ||
      !reserve(M, ":SMO", 2, 3 * np_in, a_smo) || !reserve(M, ":BAL", 1, 2 * kBallCapacity, a_bal)) {
    release_arrays(M);
    pm_set_error_code(6);
    pm_error_exit();
    return;
  }
  pm_front_run R;
  pm_triangulation &T = R.T;
  T.uv = reals(M, a_uv);
  T.npmax = np_in;
  T.tri = M.at(a_tri);
  T.voi = M.at(a_voi);
  T.ntmax = ntmax;
  T.cen = reals(M, a_cen);
  T.ray = reals(M, a_ray);
  T.mark = M.at(a_det);
  R.npi = npi;
  R.nb = nb;
  R.saved = reals(M, a_sav);
  R.sizes = reals(M, a_pds);
  R.edges = M.at(a_are);
  R.nedges = p.edge_count;
  R.tags = M.at(a_tag);
  R.queue = M.at(a_aaz);
  R.smooth = reals(M, a_smo);
  R.ball = M.at(a_bal);
  R.option = option;
  cln_pm_get_ioptsd(&R.ioptsd);
  std::memcpy(T.uv, m.uv, static_cast<std::size_t>(2 * npi) * sizeof(double));
  std::memcpy(R.saved, m.uv, static_cast<std::size_t>(2 * npi) * sizeof(double));
  // Edge ends take internal numbers at once, although the coordinates are shifted only later, in
  // trihe0.
  for (word e = 0; e < 2 * p.edge_count; ++e) R.edges[e] = p.edges[e] + 4;
  word distinct = p.edge_count;
  // distinct goes in as the full edge count and comes back without duplicates; the record tags in
  // trihe1 and hand_back_edges both depend on it.
  trih00(npi + 4, distinct, R.edges, M.at(a_tca2), M.at(a_tcar));
  T.hash_heads = M.at(a_tca2);
  T.hash_records = M.at(a_tcar);
  T.hash_head_count = heads;
  T.hash_record_count = distinct;
  R.nedges = distinct;

  auto out_of_result_room = [&] {
    release_arrays(M);
    pm_write(unit, english() ? "(' %% ERROR : TOO MANY POINTS OR TRIANGLES FOR THE RESULT')"
                             : "(' %% ERREUR : TROP DE POINTS OU DE TRIANGLES POUR LE RESULTAT')");
    pm_set_error_code(6);
    pm_error_exit();
  };

  // The surface driver hands its caller's edge list back without the
  // duplicates, in the order given.
  auto hand_back_edges = [&] {
    if (!surface || distinct == p.edge_count) return;
    for (word e = 0; e < 2 * distinct; ++e) p.edges[e] = R.edges[e] - 4;
    p.edge_count = distinct;
  };

  trihe0(R);
  trihe1(R);
  if (R.option == 3) {
    // The boundary-conforming triangulation as trihe1 left it, in the
    // internal numbering: box corners 1-4, given points from 5, side points
    // after them; only the given points have a known 3-D position.
    word kept = 0;
    for (word t = 1; t <= T.nt; ++t)
      if (live(R, t)) ++kept;
    // np still counts the corners and side points here, so this exit needs npi + 12 places in the
    // result.
    if (T.np > npmax || kept > ecap) {
      out_of_result_room();
      return;
    }
    word *out = m.elements;
    for (word t = 1; t <= T.nt; ++t)
      if (live(R, t)) out = std::copy_n(V(R, t), 3, out);
    std::memcpy(m.uv, T.uv, static_cast<std::size_t>(2 * T.np) * sizeof(double));
    // Moves the positions up by 4 in place, last one first, to line up with the internal numbering
    // of uv.
    for (word k = npi; k >= 1; --k) std::memcpy(m.xyz + 3 * (k + 3), m.xyz + 3 * (k - 1), 3 * sizeof(double));
    for (word k = 1; k <= T.np; ++k) {
      if (k > 4 && k <= npi + 4) continue;
      double *x = m.xyz + 3 * (k - 1);
      x[0] = surface ? 0.0 : T.uv[2 * (k - 1)];
      x[1] = surface ? 0.0 : T.uv[2 * (k - 1) + 1];
      x[2] = 0.0;
    }
    m.vertex_count = T.np;
    m.element_count = kept;
    // Records that the result keeps internal numbers, since trihe3 is not run on this path.
    pm_state().internal_numbering = true;
    hand_back_edges();
    release_arrays(M);
    return;
  }
  if (R.option == 2) {
    // Only given points: numbering back by the shift of 4.
    for (word t = 1; t <= T.nt; ++t)
      for (int c = 0; c < 3; ++c) V(R, t)[c] -= 4;
    T.np = npi;
    std::memcpy(T.uv, R.saved, static_cast<std::size_t>(2 * npi) * sizeof(double));
  } else {
    // No result triangle may keep a box corner or a side point.
    for (word t = 1; t <= T.nt; ++t) {
      const word *v = V(R, t);
      if (scaffold(R, v[0]) || scaffold(R, v[1]) || scaffold(R, v[2])) {
        release_arrays(M);
        pm_set_error_code(97);
        pm_error_exit();
        return;
      }
    }
    // Has to run before interior points exist, because it knows 3D positions for the given points
    // only.
    if (surface && !swap_on_surface(M, R, m.xyz)) {
      release_arrays(M);
      pm_set_error_code(6);
      pm_error_exit();
      return;
    }
    // Option 0 takes neither branch and keeps the triangles on the given points alone.
    if (option == 1 && surface) {
      word status = interior_on_surface(M, R, m.xyz, args.size_factor, npmax);
      if (status != 0) {
        release_arrays(M);
        pm_set_error_code(status);
        pm_error_exit();
        return;
      }
    } else if (option == 1) {
      trihe2(R, args.size_factor);
    }
    // Only the points, the triangles and the saved input are read from
    // here on: the kernel's arrays make room for the smoothing.
    for (std::string_view name : kArrays) {
      // trihe3 still reads these three. After this loop T.voi, T.cen, T.ray and R.sizes point at
      // released arrays and must not be used.
      if (name == ":CO2" || name == ":TRI" || name == ":SAV") continue;
      word type = 0, address = 0, length = 0, flag = 0;
      trouve(type, name, address, length, flag, M);
      if (address > 0) tuer(name, M);
    }
    trihe3(R);
    // trihe3 has restored the caller's numbering, so np > npi means that points were created.
    // Surface points are left out because this smoothing works on plane coordinates alone.
    if (!surface && option == 1 && T.np > npi && !smooth_through_nopo(M, T, npi)) {
      release_arrays(M);
      pm_set_error_code(6);
      pm_error_exit();
      return;
    }
  }
  // Tested before uv and elements are copied, since the caller's arrays hold no more than these
  // capacities.
  if (T.np > npmax || T.nt > ecap) {
    out_of_result_room();
    return;
  }
  std::memcpy(m.uv, T.uv, static_cast<std::size_t>(2 * T.np) * sizeof(double));
  // On the surface xyz is already filled: the given positions were left as they came and
  // interior_on_surface added the created ones.
  if (!surface)
    for (word k = 0; k < T.np; ++k) {
      m.xyz[3 * k] = T.uv[2 * k];
      m.xyz[3 * k + 1] = T.uv[2 * k + 1];
      m.xyz[3 * k + 2] = 0.0;
    }
  std::memcpy(m.elements, T.tri, static_cast<std::size_t>(3 * T.nt) * sizeof(word));
  m.vertex_count = T.np;
  m.element_count = T.nt;
  if (option == 1) {
    double worst = 0.0, best = 0.0;
    mesqua(m.uv, m.elements, 1, m.element_count, best, worst);
  }
  hand_back_edges();
  release_arrays(M);
}

}  // namespace

// Plane driver: result positions are (u, v, 0) and the patch's edge list is left as it came.
void pm_mesh_planar_patch(const pm_algorithm_args &args) { triangulate(args, false); }

// Surface driver: the outer contour must run counter-clockwise, and repeated edges are removed
// from the patch's own list.
void trihsx(const pm_algorithm_args &args) { triangulate(args, true); }

}  // namespace tavrel
