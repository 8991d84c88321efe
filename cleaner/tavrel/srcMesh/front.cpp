#include "cleaner/tavrel/srcMesh/front.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <string_view>

#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcC/pm_io.h"
#include "cleaner/tavrel/srcMesh/point_grid.h"
#include "cleaner/tavrel/srcMesh/zones.h"
#include "quorvane/alloc.h"

namespace tavrel {

namespace {

enum : int { kPrev = 1, kNext = 2, kPoint = 3, kLoop = 4, kIe = 5, kZone = 6 };

// Which entries hold a point, for the point search: per point the number of
// entries in loops holding it and the XOR of their numbers (with one entry,
// that entry). It serves the last front built (by its entry table's start);
// a join inside one loop splits it in two halves the search does not see
// until an operation records one again, so such a front leaves the index.
// One patch run at a time (the patch mesher's lock).
struct point_index {
  word list = 0;            // the front served; 0 none
  word *slots = nullptr;    // per point: entries holding it, XOR of their numbers
  std::size_t size = 0;     // points with a slot pair
  bool serves(const word *f) const { return list != 0 && list == f[0]; }
  void drop() {
    list = 0;
    quorvane_free(slots);
    slots = nullptr;
    size = 0;
  }
  void add(const word *f, word p, word e) {
    if (!serves(f) || p <= 0) return;
    const auto k = static_cast<std::size_t>(p);
    if (k >= size) {
      std::size_t n = std::max<std::size_t>({k + 1, 2 * size, 64});
      auto *grown = static_cast<word *>(quorvane_realloc(slots, 2 * n * sizeof(word)));
      if (grown == nullptr) {
        drop();
        return;
      }
      std::fill(grown + 2 * size, grown + 2 * n, 0);
      slots = grown, size = n;
    }
    ++slots[2 * k];
    slots[2 * k + 1] ^= e;
  }
  void remove(const word *f, word p, word e) {
    if (!serves(f) || p <= 0 || static_cast<std::size_t>(p) >= size) return;
    --slots[2 * p];
    slots[2 * p + 1] ^= e;
  }
};
point_index &the_index() {
  static point_index index;
  return index;
}

// Where the front's segments lie, for the crossing check: entry e stands
// for the segment from its point to its successor's. A segment whose box
// spans at most two cells each way is filed in the cell of its box's low
// corner, so a box meets it only if its own cell range, widened by one
// cell down, holds that cell; a longer one is on the long list, always
// tested. Each entry is on one doubly linked list at most (no allocation
// after arming). Armed by the paving for the front it just built; like
// the point index it leaves a front that split a loop within itself.
struct segment_index {
  word list = 0;               // the front served; 0 none
  const double *uv = nullptr;  // the points' parameter coordinates
  double x0[2] = {}, cell = 1.0;
  word nx = 0, ny = 0;
  word *heads = nullptr;       // per cell, then the long list: first entry
  word *links = nullptr;       // per entry: next, previous, list (0 none)
  bool serves(const word *f) const { return list != 0 && list == f[0]; }
  void drop() {
    list = 0;
    quorvane_free(heads);
    quorvane_free(links);
    heads = links = nullptr;
  }
  word column(double x, int k) const {
    double c = (x - x0[k]) / cell;
    word n = k == 0 ? nx : ny;
    if (!(c > 0)) return 0;  // NaN too
    return c >= static_cast<double>(n - 1) ? n - 1 : static_cast<word>(c);
  }
  // The list (1-based: cells, then nx * ny + 1 the long one) of a box.
  word list_of(const double *a, const double *b) const {
    word i0 = column(std::min(a[0], b[0]), 0), i1 = column(std::max(a[0], b[0]), 0);
    word j0 = column(std::min(a[1], b[1]), 1), j1 = column(std::max(a[1], b[1]), 1);
    if (i1 - i0 > 1 || j1 - j0 > 1) return nx * ny + 1;
    return i0 + nx * j0 + 1;
  }
  void unfile(word e) {
    word *l = links + 3 * e, at = l[2];
    if (at == 0) return;
    if (l[1] > 0) links[3 * l[1]] = l[0];
    else heads[at - 1] = l[0];
    if (l[0] > 0) links[3 * l[0] + 1] = l[1];
    l[0] = l[1] = l[2] = 0;
  }
  void file(word e, word into) {
    word *l = links + 3 * e;
    l[0] = heads[into - 1], l[1] = 0, l[2] = into;
    if (l[0] > 0) links[3 * l[0] + 1] = e;
    heads[into - 1] = e;
  }
};
segment_index &the_segments() {
  static segment_index index;
  return index;
}

// The front's words through its header.
struct view {
  pm_memory M;
  const word *f;
  word &at(word e, int w) const { return M[f[0] + (w - 1) + f[1] * (e - 1)]; }
  word &loop_entry(word m) const { return M[f[6] + m - 1]; }
  bool zones() const { return f[8] == 1; }
  double size(word e) const { return f[9] > 0 ? M.real(f[9] + e - 1) : 0.0; }
  void set_size(word e, double s) const {
    if (f[9] > 0) M.set_real(f[9] + e - 1, s);
  }
  void link(word a, word b) const {
    at(a, kNext) = b;
    at(b, kPrev) = a;
    refile(a);
  }
  // Entry e's segment may have moved: filed again where it lies now.
  void refile(word e) const {
    segment_index &s = the_segments();
    if (!s.serves(f) || e <= 0 || e > f[2]) return;
    s.unfile(e);
    word p = at(e, kPoint), n = at(e, kNext), q = n > 0 ? at(n, kPoint) : 0;
    if (p > 0 && q > 0) s.file(e, s.list_of(s.uv + 2 * (p - 1), s.uv + 2 * (q - 1)));
  }
};

// The spare entries left, up to `wanted`.
word spare_count(const view &v, word wanted) {
  word n = 0;
  for (word e = v.f[4]; e > 0 && n < wanted; e = v.at(e, kNext)) ++n;
  return n;
}

word take(const view &v, word front[10], word point, word loop, word ie) {
  word e = front[4];
  front[4] = v.at(e, kNext);
  if (front[4] > 0) v.at(front[4], kPrev) = 0;
  v.at(e, kPoint) = point;
  the_index().add(front, point, e);
  v.at(e, kLoop) = loop;
  v.at(e, kIe) = ie;
  return e;
}

void give_back(const view &v, word front[10], word e) {
  the_index().remove(front, v.at(e, kPoint), e);
  if (the_segments().serves(front)) the_segments().unfile(e);
  v.at(e, kPrev) = 0;
  v.at(e, kPoint) = 0;
  v.at(e, kLoop) = 0;
  v.at(e, kIe) = 0;
  // An entry back on the spare list belongs to no zone.
  if (v.zones()) v.at(e, kZone) = 0;
  v.at(e, kNext) = front[4];
  if (front[4] > 0) v.at(front[4], kPrev) = e;
  front[4] = e;
}

// An entry of a loop takes another point.
void set_point(const view &v, word e, word p) {
  the_index().remove(v.f, v.at(e, kPoint), e);
  v.at(e, kPoint) = p;
  the_index().add(v.f, p, e);
  v.refile(e);
  v.refile(v.at(e, kPrev));
}

bool out_of_spares() {
  pm_set_error_code(6);
  pm_error_exit();
  return false;
}

// Unlinks the successor of `e` and returns it to the spare list; a loop
// table entry naming it moves to e.
void erase_next(const view &v, word front[10], word e) {
  word gone = v.at(e, kNext);
  if (gone == e) return;
  v.link(e, v.at(gone, kNext));
  for (word m = 1; m <= front[7]; ++m)
    if (v.loop_entry(m) == gone) v.loop_entry(m) = e;
  give_back(v, front, gone);
}

// The loops of cur and of e become one: the larger number gives way, its
// side renumbered before the links change. Returns the merged number.
word merge_numbers(const view &v, word cur, word e) {
  word c1 = v.at(cur, kLoop), c2 = v.at(e, kLoop);
  if (c1 == c2) {
    if (the_index().serves(v.f)) the_index().drop();
    if (the_segments().serves(v.f)) the_segments().drop();
    v.loop_entry(c1) = 0;
    return c1;
  }
  word keep = std::min(c1, c2), start = c1 < c2 ? e : cur;
  word x = start;
  do {
    v.at(x, kLoop) = keep;
    x = v.at(x, kNext);
  } while (x != start && x > 0);
  v.loop_entry(std::max(c1, c2)) = 0;
  return keep;
}

}  // namespace

double pm_front_size(pm_memory M, const word front[10], word e) { return view{M, front}.size(e); }
void pm_front_set_size(pm_memory M, const word front[10], word e, double size) { view{M, front}.set_size(e, size); }

word pm_array2d_get(const word *array, word r, word, word i, word j) {
  return array[(i - 1) + std::max<word>(r, 0) * (j - 1)];
}

void pm_array2d_set(word *array, word r, word, word i, word j, word value) {
  array[(i - 1) + std::max<word>(r, 0) * (j - 1)] = value;
}

bool front_init(pm_memory M, word front[10], const word *points, const word *counts, word npc, word ncomp) {
  return front_init(M, front, points, counts, npc, ncomp, 0, nullptr, nullptr);
}

bool front_init(pm_memory M, word front[10], const word *points, const word *counts, word npc, word ncomp, word mode,
                const word *zone_edges, const double *uv) {
  word talk = pm_system_value("BAVARD"), unit = pm_system_value("IMPRIMANTE");
  const bool zoned = mode == 1;
  const std::string_view list_name = zoned ? "ZLIST" : "LIST", comp_name = zoned ? "ZCOMP" : "COMP";
  front[8] = mode;
  front[1] = zoned ? 6 : 5;
  const word nz = zoned ? pm_zone_count() : 0;
  word list = 0, comp = 0, sizes = 0, lengths = 0, unchanged = 0;
  const word room = pm_state().front_entries_per_point * npc;
  readre(1, list_name, list, std::max<word>(1, front[1] * room), M, unchanged);
  readre(1, comp_name, comp, std::max<word>(1, ncomp), M, unchanged);
  if (zoned) {
    readre(2, "RLIST", sizes, std::max<word>(1, room), M, unchanged);
    readre(2, "LZONE", lengths, std::max<word>(1, nz), M, unchanged);
  }
  if (list <= 1 || comp <= 1 || (zoned && (sizes <= 1 || lengths <= 1))) {
    for (std::string_view name : {list_name, comp_name, std::string_view("RLIST"), std::string_view("LZONE")})
      if (zoned || name == list_name || name == comp_name) pm_release_named(M, name);
    return out_of_spares();
  }
  front[9] = zoned ? sizes : -1;
  front[2] = room;
  front[3] = 1;
  front[5] = 1;
  front[0] = list;
  front[4] = npc + 1;
  front[6] = comp;
  front[7] = ncomp;
  if (talk < 0) {
    pm_write_list(unit, {"FRONT_INIT,", " FRONT(10)=", front[9], room});
    pm_write_list(unit, {"FRONT_INIT,", " FRONT(7)=", front[6]});
  }
  view v{M, front};
  if (zoned) {
    for (word k = 1; k <= room; ++k) M.set_real(sizes + k - 1, 0.0);
    for (word z = 1; z <= nz; ++z) M.set_real(lengths + z - 1, 0.0);
  }
  word first = 1;
  for (word m = 1; m <= ncomp; ++m) {
    word last = m == ncomp ? npc : first + counts[m - 1] - 1;
    v.loop_entry(m) = first;
    for (word k = first; k <= last; ++k) {
      v.at(k, kPrev) = k == first ? last : k - 1;
      v.at(k, kNext) = k == last ? first : k + 1;
      v.at(k, kPoint) = points[k - 1];
      v.at(k, kLoop) = m;
      v.at(k, kIe) = 0;
      if (!zoned) continue;
      // The zone of the contour edge starting at the point, and how far
      // along its zone that edge ends.
      word z = 0;
      double w = 0.0;
      pm_find_point_zone(zone_edges, m, points[k - 1], z, w, uv);
      v.at(k, kZone) = z;
      if (z > 0) {
        double run = M.real(lengths + z - 1) + w;
        M.set_real(lengths + z - 1, run);
        v.set_size(k, run);
      }
    }
    first = last + 1;
  }
  point_index &index = the_index();
  index.drop();
  the_segments().drop();
  index.list = front[0];
  for (word k = 1; k <= npc; ++k) index.add(front, points[k - 1], k);
  for (word k = npc + 1; k <= room; ++k) {
    v.at(k, kPrev) = k == npc + 1 ? 0 : k - 1;
    v.at(k, kNext) = k == room ? 0 : k + 1;
    v.at(k, kPoint) = v.at(k, kLoop) = v.at(k, kIe) = 0;
    if (zoned) v.at(k, kZone) = 0;
  }
  if (!zoned) return true;
  // Sizes along each zone, from its left size to its right one by length.
  for (word k = 1; k <= npc; ++k) {
    word z = v.at(k, kZone);
    if (z <= 0) continue;
    double total = M.real(lengths + z - 1);
    double g = gprtailg(z), d = gprtaild(z);
    v.set_size(k, total > 0.0 ? g + (d - g) * v.size(k) / total : g);
  }
  const double limit = pm_paving_params()[2];
  auto bad_zone = [&](word z) {
    pm_write_list(unit, {"ERREUR FRONT_INIT :", " MAUVAISE DEFINITION DE LA ZONE:", z});
    pm_release_named(M, "LZONE");
    pm_set_error_code(13);
    pm_error_exit();
    return false;
  };
  for (word z = 1; z <= nz; ++z) {
    word error = 0;
    front_pos(M, front, z, error);
    if (error != 0) return bad_zone(z);
    word e = front[3];
    bool wide_left = gpranglg(z) > limit, wide_right = gprangld(z) > limit;
    v.set_size(e, wide_left && wide_right ? gprtaille(z) : gprtailg(z));
    if (wide_right) {
      for (word s = 0; s < gprnbarez(z); ++s) e = v.at(e, kNext);
      v.set_size(e, gprtaille(z));
      front[3] = e;
    }
  }
  if (nz >= 1) {
    word error = 0;
    front_pos(M, front, 1, error);
    if (error != 0) return bad_zone(1);
  }
  pm_release_named(M, "LZONE");
  return true;
}

void pm_find_point_zone(const word *zone_edges, word component, word point, word &zone, double &length,
                        const double *uv) {
  zone = 0;
  length = 0.0;
  if (zone_edges == nullptr) return;
  word first = 0;  // the zone's first edge in the list, from 0
  for (word k = 1; k <= pm_zone_count(); ++k) {
    word count = gprnbarez(k);
    if (gprnumcom(k) == component)
      for (word i = first; i < first + count; ++i)
        if (zone_edges[2 * i] == point) {
          const double *a = uv + 2 * (point - 1), *b = uv + 2 * (zone_edges[2 * i + 1] - 1);
          zone = k;
          length = std::hypot(b[0] - a[0], b[1] - a[1]);
          return;
        }
    first += count;
  }
}

bool pm_front_dispatch(pm_memory M, word front[10], word code, word ie, word p1, word p2, word e1, word e2) {
  view v{M, front};
  word cur = front[3];
  word nx = v.at(cur, kNext), pv = v.at(cur, kPrev);
  auto done = [&] {
    front[5] = front[3];
    return true;
  };
  switch (code) {
    case 2: {
      word z = v.zones() ? v.at(cur, kZone) : 0, z2 = v.zones() ? v.at(nx, kZone) : 0;
      erase_next(v, front, cur);
      v.at(cur, kIe) = ie;
      front[3] = pv;
      erase_next(v, front, pv);
      v.at(pv, kIe) = ie;
      if (v.zones()) {
        if (z == z2) {
          pm_write_list(pm_system_value("IMPRIMANTE"), {"CHOICE 2 EN COURS DE ZONE"});
          v.at(pv, kZone) = -z;
        } else {
          v.at(pv, kZone) = z;
        }
        front[3] = v.at(pv, kNext);
      }
      return done();
    }
    case 3:
    case 23: {
      set_point(v, cur, p2);
      v.at(cur, kIe) = v.at(pv, kIe) = ie;
      if (v.zones()) {
        word z = v.at(cur, kZone);
        if (z <= 0) v.at(cur, kZone) = v.at(pv, kZone) = std::abs(z);
        else v.at(cur, kZone) = -z, v.at(pv, kZone) = z;
      }
      front[3] = nx;
      return done();
    }
    case 5:
    case 25:
      set_point(v, nx, p1);
      v.at(cur, kIe) = v.at(nx, kIe) = ie;
      front[3] = v.at(nx, kNext);
      return done();
    case 6:
    case 26:
    case 29:
    case 30: {
      if (spare_count(v, 2) < 2) return out_of_spares();
      word loop = v.at(cur, kLoop);
      word a = take(v, front, p1, loop, ie), b = take(v, front, p2, loop, ie);
      v.link(cur, a);
      v.link(a, b);
      v.link(b, nx);
      v.at(cur, kIe) = ie;
      if (v.zones()) {
        word z = v.at(cur, kZone);
        double s = v.size(cur);
        v.at(cur, kZone) = -z;
        v.at(a, kZone) = z;
        v.at(b, kZone) = -z;
        v.set_size(a, s);
        v.set_size(b, s);
      }
      front[3] = nx;
      return done();
    }
    case 4: {
      // One step back, then the replacing join with P2 and E2.
      front[3] = pv;
      bool ok = pm_front_dispatch(M, front, 8, ie, p2, p2, e2, e2);
      word join = 0;
      pm_get_check_flag(&join);
      if (ok && join == 1) --front[7];
      return ok;
    }
    case 7:
    case 28:
    case 8:
    case 9:
    case 27:
    case 10: {
      word e = code == 7 || code == 28 ? e2 : e1;
      word pe = v.at(e, kPrev);
      word wanted = code == 8 || code == 10 ? 0 : 2;
      if (spare_count(v, wanted) < wanted) return out_of_spares();
      word loop = merge_numbers(v, cur, e);
      if (code == 8 || code == 10) {
        v.link(cur, e);
        v.link(pe, nx);
        if (code == 8) {
          set_point(v, nx, p1);
          v.at(cur, kIe) = v.at(nx, kIe) = ie;
        } else {
          v.at(cur, kIe) = v.at(pe, kIe) = ie;
        }
      } else if (code == 7 || code == 28) {
        word a = take(v, front, p1, loop, ie), b = take(v, front, p2, loop, ie);
        v.link(cur, a);
        v.link(a, e);
        v.link(pe, b);
        v.link(b, nx);
        v.at(cur, kIe) = ie;
      } else {
        word b = take(v, front, p2, loop, ie), a = take(v, front, p1, loop, ie);
        v.link(cur, e);
        v.link(pe, a);
        v.link(a, b);
        v.link(b, nx);
        v.at(cur, kIe) = ie;
      }
      return done();
    }
    default:
      return true;
  }
}

void front_pos(pm_memory M, word front[10], word z, word &error) {
  view v{M, front};
  error = 0;
  if (!v.zones()) {
    // A plain front has no zone words to look at.
    pm_write_list(pm_system_value("IMPRIMANTE"), {"ERREUR FRONT_POS :", " PAS DE ZONE PRIORITAIRE DE NUMERO:", z});
    error = 1;
    return;
  }
  word p = gprnumpri(z);
  auto of_zone = [&](word e) { return v.at(e, kZone) == p || v.at(e, kZone) == -p; };
  word start_loop = 1;
  pm_get_front_mode(&start_loop);
  for (word m = std::max<word>(start_loop, 1); m <= front[7]; ++m) {
    if (v.at(front[3], kLoop) != m) {
      front[3] = v.loop_entry(m);
      if (front[3] <= 0 || v.at(front[3], kLoop) != m) {
        front[3] = 0;
        for (word e = 1; e <= front[2] && front[3] == 0; ++e)
          if (v.at(e, kLoop) == m) front[3] = e;
        if (front[3] == 0) continue;
      }
    }
    word start = front[3];
    if (of_zone(start)) {
      v.loop_entry(m) = start;
      return;
    }
    word x = start;
    do {
      word y = x;
      x = v.at(x, kNext);
      if (v.at(x, kZone) == p && !of_zone(y)) {
        front[3] = x;
        v.loop_entry(m) = x;
        return;
      }
      if (v.at(x, kZone) == -p && !of_zone(y)) {
        v.at(x, kZone) = 0;
        front[3] = v.at(x, kNext);
        v.loop_entry(m) = front[3];
        return;
      }
    } while (x != start);
    pm_front_next_loop(M, front);
  }
  pm_write_list(pm_system_value("IMPRIMANTE"), {"ERREUR FRONT_POS :", " PAS DE ZONE PRIORITAIRE DE NUMERO:", z});
  error = 1;
}

namespace {

// The search as the loops give it: loop-table order, each loop from its
// table entry. -2 for a loop entry without a point (a corrupt front).
word scan_for_point(const view &v, const word front[10], word p) {
  for (word m = 1; m <= front[7]; ++m) {
    word start = v.loop_entry(m);
    if (start <= 0) continue;
    word x = start;
    do {
      if (v.at(x, kPoint) == 0) return -2;
      if (v.at(x, kPoint) == p) return x;
      x = v.at(x, kNext);
    } while (x != start && x > 0);
  }
  return -1;
}

}  // namespace

void pm_front_forget_points() {
  the_index().drop();
  the_segments().drop();
}

bool pm_front_index_segments(pm_memory M, const word front[10], const double *uv, word np) {
  segment_index &s = the_segments();
  s.drop();
  if (np <= 0 || front[2] <= 0) return false;
  double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
  for (word p = 0; p < np; ++p)
    for (int k = 0; k < 2; ++k) {
      lo[k] = std::min(lo[k], uv[2 * p + k]);
      hi[k] = std::max(hi[k], uv[2 * p + k]);
    }
  const double w = hi[0] - lo[0], h = hi[1] - lo[1];
  if (!(w >= 0 && h >= 0 && w + h < 1e300)) return false;
  // About one cell per front entry, as square as the box.
  double cell = std::sqrt(std::max(w * h, 1e-300) / static_cast<double>(front[2]));
  cell = std::max({cell, w / 4096, h / 4096});
  if (!(cell > 0)) cell = 1.0;
  s.nx = std::min<word>(static_cast<word>(w / cell) + 1, 4096);
  s.ny = std::min<word>(static_cast<word>(h / cell) + 1, 4096);
  const std::size_t lists = static_cast<std::size_t>(s.nx * s.ny + 1);
  s.heads = static_cast<word *>(quorvane_malloc(lists * sizeof(word)));
  s.links = static_cast<word *>(quorvane_malloc(3 * static_cast<std::size_t>(front[2] + 1) * sizeof(word)));
  if (s.heads == nullptr || s.links == nullptr) {
    s.drop();
    return false;
  }
  std::fill(s.heads, s.heads + lists, 0);
  std::fill(s.links, s.links + 3 * (front[2] + 1), 0);
  s.list = front[0], s.uv = uv, s.x0[0] = lo[0], s.x0[1] = lo[1], s.cell = cell;
  view v{M, front};
  for (word m = 1; m <= front[7]; ++m) {
    word start = v.loop_entry(m), e = start, n = 0;
    if (start <= 0) continue;
    do {
      v.refile(e);
      e = v.at(e, kNext);
    } while (e != start && e > 0 && ++n < front[2]);
  }
  return true;
}

int pm_front_segments_near(pm_memory M, const word front[10], const double lo[2], const double hi[2],
                           bool (*hit)(void *, word, word), void *context) {
  const segment_index &s = the_segments();
  if (!s.serves(front)) return -1;
  view v{M, front};
  auto test = [&](word e) {
    word m = v.at(e, kLoop);
    if (m < 1 || m > front[7] || v.loop_entry(m) <= 0) return false;  // not a live loop
    return hit(context, v.at(e, kPoint), v.at(v.at(e, kNext), kPoint));
  };
  const word i0 = std::max<word>(s.column(lo[0], 0) - 1, 0), i1 = s.column(hi[0], 0);
  const word j0 = std::max<word>(s.column(lo[1], 1) - 1, 0), j1 = s.column(hi[1], 1);
  for (word j = j0; j <= j1; ++j)
    for (word i = i0; i <= i1; ++i)
      for (word e = s.heads[i + s.nx * j]; e > 0; e = s.links[3 * e])
        if (test(e)) return 1;
  for (word e = s.heads[s.nx * s.ny]; e > 0; e = s.links[3 * e])
    if (test(e)) return 1;
  return 0;
}

void pm_front_find_point(pm_memory M, const word front[10], word p, word &entry) {
  view v{M, front};
  const point_index &index = the_index();
  if (index.serves(front) && p > 0) {
    // One entry holding p in a loop the search walks: that is the answer.
    // None: not on the front. Several: the search decides.
    const auto k = static_cast<std::size_t>(p);
    const word holders = k < index.size ? index.slots[2 * k] : 0;
    word found = 0;
    if (holders == 0) found = -1;
    else if (holders == 1) {
      word e = index.slots[2 * k + 1], m = e >= 1 && e <= front[2] ? v.at(e, kLoop) : 0;
      if (m >= 1 && m <= front[7] && v.loop_entry(m) > 0 && v.at(e, kPoint) == p) found = e;
    }
    if (found != 0) {
      assert(found == scan_for_point(v, front, p));
      if (found > 0) entry = found;
      return;
    }
  }
  word found = scan_for_point(v, front, p);
  if (found == -2) {
    // A loop entry without a point: the front is corrupt.
    pm_set_error_code(6);
    pm_error_exit();
    return;
  }
  if (found > 0) entry = found;
}

word pm_front_point_at(pm_memory M, const word front[10], word n) {
  view v{M, front};
  word e = front[3];
  for (word k = 0; k < std::abs(n); ++k) e = v.at(e, n > 0 ? kNext : kPrev);
  return v.at(e, kPoint);
}

void pm_front_four_points(pm_memory M, const word front[10], word &p1, word &p2, word &p3, word &p4) {
  p1 = pm_front_point_at(M, front, -1);
  p2 = pm_front_point_at(M, front, 0);
  p3 = pm_front_point_at(M, front, 1);
  p4 = pm_front_point_at(M, front, 2);
}

bool pm_front_insert_after(pm_memory M, word front[10], word p, word ie) {
  view v{M, front};
  if (front[4] <= 0) return out_of_spares();
  word cur = front[3], nx = v.at(cur, kNext);
  word e = take(v, front, p, v.at(cur, kLoop), ie);
  v.link(cur, e);
  v.link(e, nx);
  v.at(cur, kIe) = ie;
  front[3] = front[5] = e;
  return true;
}

word pm_front_spare_entries(pm_memory M, const word front[10], word wanted) {
  return spare_count(view{M, front}, wanted);
}

void pm_front_next_loop(pm_memory M, word front[10]) {
  view v{M, front};
  word m = v.at(front[3], kLoop);
  if (m >= 1 && m <= front[7]) v.loop_entry(m) = front[3];
  for (word k = 1; k <= front[7]; ++k) {
    word next = (m - 1 + k) % front[7] + 1;
    if (v.loop_entry(next) != 0) {
      front[3] = v.loop_entry(next);
      return;
    }
  }
}

void pm_front_row_check(pm_memory M, const word front[10], word &flag, double *sizes) {
  view v{M, front};
  word cur = front[3], m = v.at(cur, kLoop);
  flag = m >= 1 && m <= front[7] && v.at(cur, kNext) == v.loop_entry(m) ? 1 : 0;
  if (flag == 0 || sizes == nullptr) return;
  double growth = 1.0;
  pm_get_real_param(&growth);
  word x = cur;
  do {
    sizes[v.at(x, kPoint) - 1] *= growth;
    x = v.at(x, kNext);
  } while (x != cur && x > 0);
}

void pm_element_size_ratio(word p1, word p2, word p3, word p4, const double *sizes, const double *xyz, double &ratio) {
  const word v[4] = {p1, p2, p3, p4};
  word n = p4 == 0 ? 3 : 4;
  ratio = 0.0;
  for (word k = 0; k < n; ++k) {
    word a = v[k], b = v[(k + 1) % n];
    const double *x = xyz + 3 * (a - 1), *y = xyz + 3 * (b - 1);
    double length = std::sqrt((x[0] - y[0]) * (x[0] - y[0]) + (x[1] - y[1]) * (x[1] - y[1]) + (x[2] - y[2]) * (x[2] - y[2]));
    double mean = (sizes[a - 1] + sizes[b - 1]) * 0.5;
    if (mean > 0.0) ratio = std::max(ratio, length / mean);
  }
}

namespace {

bool cut_ear(word *elements, word &ne, word a, word p, word b, word mode, pm_memory M, word front[10],
             const pm_paving_grid *grid, const double *reference, const double *uv) {
  view v{M, front};
  word e = front[3];
  if (v.at(e, kPoint) != p) e = v.at(e, kNext);
  if (v.at(e, kPoint) != p) {
    if (pm_system_value("BAVARD") < 0)
      pm_write_list(pm_system_value("IMPRIMANTE"), {reference != nullptr ? " erreur cretrian" : " erreur cretri2d"});
    return false;
  }
  auto store = [&] {
    ++ne;
    word *row = elements + 4 * (ne - 1);
    row[0] = a, row[1] = p, row[2] = b, row[3] = 0;
  };
  if (mode > 0) {
    if (front[4] <= 0) return out_of_spares();
    store();
    return pm_front_insert_after(M, front, a, ne);
  }
  word pe = v.at(e, kPrev), nx = v.at(e, kNext);
  if (grid != nullptr && reference != nullptr) voisin_efface(M, *grid, reference, p, uv + 2 * (p - 1));
  else if (grid != nullptr) voisin_eff2d(M, *grid, p, uv + 2 * (p - 1));
  // The ear's entry leaves its loop (not for the spare list).
  the_index().remove(front, p, e);
  if (the_segments().serves(front)) the_segments().unfile(e);
  v.link(pe, nx);
  store();
  v.at(pe, kIe) = ne;
  if (front[3] == e) front[3] = nx;
  front[5] = nx;
  word m = v.at(pe, kLoop);
  if (m >= 1 && m <= front[7] && v.loop_entry(m) == e) v.loop_entry(m) = pe;
  return true;
}

}  // namespace

bool cretri2d(word *elements, word &ne, word a, word p, word b, word mode, pm_memory M, word front[10],
              const pm_paving_grid *grid, const double *uv) {
  return cut_ear(elements, ne, a, p, b, mode, M, front, grid, nullptr, uv);
}

bool cretrian(word *elements, word &ne, word a, word p, word b, word mode, pm_memory M, word front[10],
              const pm_paving_grid *grid, const double *reference, const double *uv) {
  return cut_ear(elements, ne, a, p, b, mode, M, front, grid, reference, uv);
}

void front_writ(pm_memory M, const word front[10], const double *uv, word entry) {
  if (pm_system_value("BAVARD") >= 0) return;
  view v{M, front};
  word unit = pm_system_value("IMPRIMANTE");
  pm_write_list(unit, {" FRONT_WRIT"});
  pm_write_list(unit, {"ECRITURE DU FRONT"});
  pm_write_list(unit, {"NCOMP :"});
  for (word m = 1; m <= front[7]; ++m) pm_write_list(unit, {v.loop_entry(m)});
  word x = front[3];
  do {
    word p = v.at(x, kPoint);
    pm_write_list(unit, {"FRONT PT IE", p, v.at(x, kIe)});
    if (p > 0) pm_write_list(unit, {"uv=", uv[2 * (p - 1)], uv[2 * (p - 1) + 1]});
    if (v.zones()) pm_write_list(unit, {"nprioritaire, poids =", v.at(x, kZone), v.size(x)});
    x = v.at(x, kNext);
  } while (x != front[3] && x > 0);
  if (v.zones()) pm_write_list(unit, {"dernier points, poids =", entry, v.size(entry)});
}

}  // namespace tavrel
