// Closing of a face's parameter domain along its seams and poles. The
// points lying on two opposite sides of the domain are gathered into a seam
// table sorted along the sides, filtered and paired across the period;
// corners are added where the boundary must turn; then a walk along each
// table joins consecutive points of a side with straight uv segments where
// the boundary is open, and on a periodic surface declares the two
// segments of a step one curve of the model.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_curves.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/model/drv_ids.h"
#include "plexura/dravik/kernel/model/drv_predicates.h"
#include "plexura/dravik/kernel/repair/drv_removal.h"
#include "plexura/dravik/kernel/uv/drv_uv_domain.h"
#include "plexura/dravik/kernel/uv/drv_uv_process.h"
#include "common/containers/qv_containers.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

// Stands for the deviation of a missing seam edge, so that the first real edge compares smaller.
constexpr double kInf = std::numeric_limits<double>::infinity();

// One position along a pair of opposite sides. Index 0 is the umin or vmin side and index 1 the
// umax or vmax side; a row with both filled holds a point and its image across the domain.
struct Row {
  // Coordinate along the sides: v in the u-seam table, u in the v-seam table. It serves sorting
  // and pairing; rows added for corners keep 0, and from then on position alone gives the order.
  double key;
  // Borrowed, pointing into an edge's point array or into Closing::corners. Shifting an edge's uv
  // in place therefore moves what the row sees.
  const double *point[2];  // (u, v) per side, none when the side is empty
  int cls[2];              // a uv point index of the side's class, 0 for none
  drv_edge *seam[2];       // seam edge starting here towards larger keys
  // Largest distance of the seam edge from the side line, infinite without an edge.
  double dev[2];
  // Nonzero where the boundary must turn. Such a row counts as occupied even without a class.
  std::uint16_t corner[2];
  // Removal postponed to the end of the chord filter in build_side.
  std::uint16_t drop[2];
};

Row empty_row() { return Row{0.0, {nullptr, nullptr}, {0, 0}, {nullptr, nullptr}, {kInf, kInf}, {0, 0}, {0, 0}}; }

struct Table {
  Row *rows = nullptr;
  int count = 0;
  int capacity = 0;
  Table() = default;
  ~Table() { quorvane_free(rows); }
  // Owns its rows: a copy would free them twice.
  Table(const Table &) = delete;
  Table &operator=(const Table &) = delete;
  // The zeroed rows lack the infinite dev of empty_row, which does no harm because append and
  // corner_row write a whole row before count covers it.
  bool init() {
    rows = static_cast<Row *>(quorvane_calloc(11, sizeof(Row)));
    capacity = rows ? 11 : 0;
    return rows != nullptr;
  }
  // Room for `spare` rows beyond count, grown by 11 below 24 rows, by half
  // from there.
  bool reserve(int spare) {
    // The test leaves one slot more than asked for. Capacities run 11, 22, 33, 49: at 22 the step
    // is still 11, at 33 it is 33 / 2 = 16.
    while (count + spare >= capacity) {
      const int grown = capacity + (capacity < 24 ? 11 : capacity / 2);
      auto *r = static_cast<Row *>(quorvane_realloc(rows, sizeof(Row) * static_cast<std::size_t>(grown)));
      if (!r) return false;
      for (int k = capacity; k < grown; ++k) r[k] = empty_row();
      rows = r;
      capacity = grown;
    }
    return true;
  }
  bool append(const Row &row) {
    if (!reserve(2)) return false;
    rows[count++] = row;
    return true;
  }
  // Drops the rows with neither class nor corner and keeps the order of the rest. Row numbers
  // change, so a map filled before it no longer fits.
  void compact() {
    int n = 0;
    for (int k = 0; k < count; ++k)
      if (rows[k].cls[0] || rows[k].cls[1] || rows[k].corner[0] || rows[k].corner[1]) rows[n++] = rows[k];
    count = n;
  }
};

// What one closing works on.
struct Closing {
  drv_face *face;
  drv_session *session;
  int level;
  double period[2];       // 0 when not periodic
  double domain[4];       // umin, umax, vmin, vmax
  double corners[2][2][2];  // [u side][v side] -> (u, v)
  // Class representative to row number, for the one side being built; build_side clears it at the
  // start of each side.
  drv_intmap *map = nullptr;
  Table table[2];  // u-seam (keys v), v-seam (keys u)
  int close[2];
  // An end for which decide_corners finds no row keeps this 1, and two such ends combine into a
  // corner of value 2.
  int sense[8] = {1, 1, 1, 1, 1, 1, 1, 1};  // umin-f, umin-l, umax-f, umax-l, vmin-f, vmin-l, vmax-f, vmax-l
  int sense_curve[8] = {};
  // 0 means no corner. Oriented faces get 2 or 3 from combine, the others 1; a is the u side and b
  // the v side.
  int corner_value[2][2] = {};  // [a][b]
  // Sides the walk leaves untouched, in the order of domain[]; walk takes the two entries of its
  // table.
  int exclude[4] = {};  // umin, umax, vmin, vmax
  Closing() = default;
  Closing(const Closing &) = delete;
  Closing &operator=(const Closing &) = delete;
  ~Closing() { drv_intmap_free(map); }
};

bool live(const drv_edge *e) { return e && !(e->flags1 & DRV_EDGE_REMOVED); }

// Null for index 0 and for an index beyond the class table, which lets the helpers below take an
// empty row side as it is.
drv_uv_point_class *class_of(const drv_face *face, int index) {
  return index > 0 && index < face->uv_point_classes.count ? drv_face_uv_class(face, index) : nullptr;
}
// An index without a class matches nothing, not even itself.
bool same_class(const drv_face *face, int a, int b) {
  const drv_uv_point_class *x = class_of(face, a);
  return x && x == class_of(face, b);
}
int rep_of(const drv_face *face, int index) {
  const drv_uv_point_class *c = class_of(face, index);
  return c ? c->rep_index : 0;
}
int side_state(const drv_face *face, int index, int side) {
  const drv_uv_point_class *c = class_of(face, index);
  return c ? drv_uv_class_side_state(c, side) : 0;
}
// A point record holds uv from offset 1 and xyz from offset 3.
const double *end_uv(const drv_edge *e, int end) { return drv_edge_point(e, end == 0 ? e->first : e->last) + 1; }

// The map stores row numbers, so it must be refilled whenever the rows are sorted.
void map_fill(Closing &c, const Table &t, int s) {
  qv::int_map_clear(c.map);
  for (int k = 0; k < t.count; ++k)
    if (t.rows[k].cls[s]) drv_intmap_set(c.map, rep_of(c.face, t.rows[k].cls[s]), k);
}
int map_row(const Closing &c, int index) {
  int row = -1;
  const int rep = rep_of(c.face, index);
  if (rep && drv_intmap_find(c.map, rep, &row)) return row;
  return -1;
}

void sort_rows(Table &t) {
  std::sort(t.rows, t.rows + t.count, [](const Row &a, const Row &b) { return a.key < b.key; });
}

// The seam edge stays behind on purpose: the cleanup at the end of build_side removes seam edges
// whose row has lost its class.
void lose_side(Row &r, int s) {
  r.cls[s] = 0;
  r.point[s] = nullptr;
}
void lose_seam(Row &r, int s) {
  r.seam[s] = nullptr;
  r.dev[s] = kInf;
}

// Texts of the filters, by table and side.
struct SideTexts {
  const char *dbl, *dea, *ouch, *p, *c, *overlap;
};
// The placeholders differ between entries, which is why the trace calls in build_side choose their
// arguments by d and s. A changed text needs its call changed with it.
constexpr SideTexts kTexts[2][2] = {
    {{"  ufiltering dbl min pt %i(%i)/%i \n", "  utfiltering min dea %i(%i)/%i\n", "ouch !sdu min\n",
      "  ufiltering min p %i \n", "  ufiltering min c %i \n", "  upoint/curve overlap detected on min!\n"},
     {"  ufiltering dbl max pt %i(%i)/%i \n", "  utfiltering max dea %i(%i)/%i\n", "ouch !sdu max\n",
      "  ufiltering max p %i \n", "  ufiltering max c %i \n", "  upoint/curve overlap detected on max!\n"}},
    {{"  vfiltering dbl min pt %i(%i)/%i \n", "  vtfiltering min dea %i(%i)/%i\n", "ouch !sdv min\n",
      "  vfiltering min p %i (%e, %i, %i, %i) \n", "  vfiltering min c %i (%e, %i, %i, %i) \n",
      "  vpoint/curve overlap detected on min!\n"},
     {"  vfiltering dbl max pt %i(%i)/%i %e\n", "  vtfiltering max dea %i(%i)/%i\n", "ouch !sdv max\n",
      "  vfiltering max p %i \n", "  vfiltering max c %i (%i -> %i %i ) \n", "  vpoint/curve overlap detected on max!\n"}}};

// One side of one table: gathering, seam edges, sort, then the filters of
// duplicates, transverse seam edges and points under a seam edge's chord.
// false when memory runs out.
bool build_side(Closing &c, int d, int s) {
  drv_face *face = c.face;
  Table &t = c.table[d];
  // Sides number umin 0, umax 1, vmin 2, vmax 3, the order of domain[].
  const int side = 2 * d + s;
  const int key = d == 0 ? 1 : 0, across = d == 0 ? 0 : 1;  // uv coordinates
  const double bound = c.domain[side];
  const bool trace = c.level > 99;
  // Row numbers of the other side must not be found here: a class lying on both sides gets one row
  // for each, and pair_sides joins them later.
  qv::int_map_clear(c.map);
  for (int i = 0; i < face->edge_use_count; ++i) {
    drv_edge *e = drv_face_edge(face, i);
    if (!live(e) || !e->points) continue;
    for (int end = 0; end < 2; ++end) {
      const int index = e->end_uv_points[end];
      // One row per class: the first edge end met supplies the point, and later ends of the class
      // are passed over.
      if (!side_state(face, index, side) || map_row(c, index) >= 0) continue;
      Row r = empty_row();
      r.point[s] = end_uv(e, end);
      r.cls[s] = index;
      r.key = r.point[s][key];
      if (!t.append(r)) return false;
      drv_intmap_set(c.map, rep_of(face, index), t.count - 1);
    }
  }
  if (d == 1 && s == 0 && trace) drv_send_format(c.session, 0, " ncv : %i \n", t.count);
  // Seam edges, kept in the row of their lower end.
  for (int i = 0; i < face->edge_use_count; ++i) {
    drv_edge *e = drv_face_edge(face, i);
    // An edge whose ends share one uv class makes no step along the side.
    if (!live(e) || !e->points || same_class(face, e->end_uv_points[0], e->end_uv_points[1])) continue;
    if (drv_edge_side_code(e, side) != 2) continue;
    const int upper = end_uv(e, 1)[key] > end_uv(e, 0)[key] ? 1 : 0;
    // Both ends need a row of this side, since the walk steps from one row to another.
    const int lo = map_row(c, e->end_uv_points[1 - upper]), hi = map_row(c, e->end_uv_points[upper]);
    if (lo < 0 || hi < 0) continue;
    double a = kInf, b = -kInf;
    for (int k = e->first; k <= e->last; ++k) {
      a = std::fmin(a, drv_edge_point(e, k)[1 + across]);
      b = std::fmax(b, drv_edge_point(e, k)[1 + across]);
    }
    // With the side at 0 and points between -0.001 and 0.003 the deviation is 0.003. Of several
    // edges starting at one row the one hugging the side best is kept.
    const double dev = std::fmax(std::fabs(bound - a), std::fabs(bound - b));
    if (dev < t.rows[lo].dev[s]) {
      t.rows[lo].seam[s] = e;
      t.rows[lo].dev[s] = dev;
    }
  }
  // Sorting moves the rows, so the numbers gathered in the map are void and it is filled again at
  // once.
  sort_rows(t);
  map_fill(c, t, s);
  const SideTexts &tx = kTexts[d][s];
  int changes = 0;

  // Duplicate points: the one nearer the side line stays.
  for (int k = 0, n; k < t.count; k = n) {
    if (!t.rows[k].cls[s]) {
      n = k + 1;
      continue;
    }
    n = k + 1;
    while (n < t.count && !t.rows[n].cls[s]) ++n;
    // Only exactly equal keys count as duplicates; nearly equal ones stay apart.
    if (n >= t.count || t.rows[n].key != t.rows[k].key) continue;
    const double ak = t.rows[k].point[s][across], an = t.rows[n].point[s][across];
    // On a min side the smaller cross coordinate stays, on a max side the larger. On umin, u =
    // 0.001 beats 0.004; a tie keeps the earlier row.
    const bool later_loses = ak == an || (s == 0 ? an > ak : an < ak);
    ++changes;
    if (trace) {
      if (d == 1 && s == 1)
        drv_send_format(c.session, 0, tx.dbl, k, n, t.count, t.rows[k].key);
      else
        drv_send_format(c.session, 0, tx.dbl, k, n, t.count);
    }
    // The loser's class is cleared in either case, so setting n back to k cannot loop for ever:
    // each repeat has one point less.
    if (later_loses) {
      lose_side(t.rows[n], s);
      n = k;  // the survivor meets the following row
    } else {
      lose_side(t.rows[k], s);
    }
  }

  // Seam edges running across the side rather than along it.
  for (int k = 0; k < t.count; ++k) {
    Row &r = t.rows[k];
    drv_edge *E = r.seam[s];
    if (!r.cls[s] || !E) continue;
    const double *f = end_uv(E, 0), *l = end_uv(E, 1);
    // Across the side means a cross extent above a third of the extent along it: 0.2 against 0.5
    // gives 0.6 > 0.5 and the edge goes, 0.1 against 0.5 stays.
    if (!(std::fabs(f[across] - l[across]) * 3 > std::fabs(f[key] - l[key]))) continue;
    ++changes;
    const bool first_larger = f[across] > l[across];
    // The end farther from the side line: the larger cross coordinate on a min side, the smaller
    // on a max side. Its point leaves the side along with the edge.
    const int far_end = s == 0 ? (first_larger ? 0 : 1) : (first_larger ? 1 : 0);
    const int far_row = map_row(c, E->end_uv_points[far_end]);
    if (trace) {
      drv_send_format(c.session, 0, tx.dea, k, far_row, t.count);
      drv_send_format(c.session, 0, " %e %e \n", f[across], l[across]);
      drv_send_format(c.session, 0, " %i %i \n", E->end_uv_points[0], E->end_uv_points[1]);
    }
    lose_seam(r, s);
    if (far_row >= 0) lose_side(t.rows[far_row], s);
  }

  // Points between the two ends of a seam edge.
  for (int k = 0; k < t.count; ++k) {
    Row &R = t.rows[k];
    drv_edge *E = R.seam[s];
    if (!R.cls[s] || !E) continue;
    // The uv point at the other end of the seam edge. Its row bounds the stretch of points to be
    // tested.
    const int F = same_class(face, E->end_uv_points[0], R.cls[s]) ? E->end_uv_points[1] : E->end_uv_points[0];
    int fr = 0;
    while (fr < t.count && t.rows[fr].key != R.key) ++fr;
    while (fr < t.count && !(t.rows[fr].cls[s] && same_class(face, t.rows[fr].cls[s], F))) ++fr;
    if (fr >= t.count) {
      if (trace) drv_send_message(c.session, 0, tx.ouch);
      continue;
    }
    if (fr <= k) continue;
    const double *pf = t.rows[fr].point[s], *pr = R.point[s];
    // Stops as soon as the row loses its seam edge, because there is no chord left to test
    // against.
    for (int p = k + 1; p < fr && R.seam[s]; ++p) {
      Row &P = t.rows[p];
      if (!P.cls[s]) continue;
      const double *pp = P.point[s];
      // Signed area of the triangle of far end, tested point and near end. On umin with the ends
      // (0, 0) and (0, 1), the point (0.1, 0.5) gives -0.05, so inner is 0.05.
      const double A = 0.5 * ((pp[0] - pf[0]) * (pr[1] - pf[1]) - (pr[0] - pf[0]) * (pp[1] - pf[1]));
      // The inner side of the chord has A < 0 on umin and vmax, A > 0 on
      // umax and vmin.
      const double inner = (side == DRV_SIDE_UMIN || side == DRV_SIDE_VMAX) ? -A : A;
      // The point lies further into the domain than the chord, so the seam edge is the better
      // boundary and the point goes.
      if (inner > 0) {
        ++changes;
        if (trace) {
          if (d == 1 && s == 0)
            drv_send_format(c.session, 0, tx.p, p, A, k, fr, t.count);
          else
            drv_send_format(c.session, 0, tx.p, p);
        }
        // On umax the point leaves at once and later rows no longer see it; on the other sides it
        // is marked and still takes part until the pass is over.
        if (side == DRV_SIDE_UMAX)
          lose_side(P, s);
        else
          P.drop[s] = 1;
      } else if (inner < 0) {
        ++changes;
        if (trace) {
          if (d == 1 && s == 0)
            drv_send_format(c.session, 0, tx.c, k, A, p, fr, t.count);
          else if (d == 1)
            drv_send_format(c.session, 0, tx.c, k, R.cls[s], F, P.cls[s]);
          else
            drv_send_format(c.session, 0, tx.c, k);
        }
        lose_seam(R, s);
      } else if (trace) {
        drv_send_message(c.session, 0, tx.overlap);
      }
    }
  }

  // The marks take effect; seam edges left without their two rows go.
  for (int k = 0; k < t.count; ++k)
    if (t.rows[k].drop[s]) {
      lose_side(t.rows[k], s);
      t.rows[k].drop[s] = 0;
    }
  // The filters may have taken either end of a seam edge, so the map is refilled from the
  // surviving classes before the edges are checked against it.
  if (changes > 0) {
    map_fill(c, t, s);
    for (int k = 0; k < t.count; ++k) {
      Row &r = t.rows[k];
      drv_edge *E = r.seam[s];
      if (!E) continue;
      if (!r.cls[s] || map_row(c, E->end_uv_points[0]) < 0 || map_row(c, E->end_uv_points[1]) < 0) lose_seam(r, s);
    }
    t.compact();
  }
  return true;
}

// Rows holding the two images of one point: made by one cut (equal pair
// labels), or close along the sides.
void pair_sides(Closing &c, int d) {
  drv_face *face = c.face;
  Table &t = c.table[d];
  const auto label = [face](int index) {
    const drv_uv_point_class *k = class_of(face, index);
    return k ? k->cut_pair : 0;
  };
  // Moves all that belongs to one side, seam edge and corner mark included. The receiving row
  // keeps its own key.
  const auto take = [](Row &to, Row &from, int s) {
    to.point[s] = from.point[s];
    to.cls[s] = from.cls[s];
    to.seam[s] = from.seam[s];
    to.dev[s] = from.dev[s];
    to.corner[s] = from.corner[s];
    lose_side(from, s);
    lose_seam(from, s);
    from.corner[s] = 0;
  };
  for (int k = 0; k + 1 < t.count;) {
    Row &a = t.rows[k], &b = t.rows[k + 1];
    int moved = -1;
    // Tries both ways round: a's min side with b's max side, then the reverse. Label 0 means no
    // cut and pairs nothing.
    for (int s = 0; s < 2 && moved < 0; ++s) {
      if (!a.cls[s] || !b.cls[1 - s]) continue;
      const int la = label(a.cls[s]), lb = label(b.cls[1 - s]);
      if (c.level > 99) drv_send_format(c.session, 0, " splt # %i %i \n", la, lb);
      // The side taken over must be free, or the row would lose a point.
      if (la != 0 && la == lb && !a.cls[1 - s]) moved = 1 - s;
    }
    if (moved < 0) {
      ++k;
      continue;
    }
    take(a, b, moved);
    k += 2;
  }
  const double extent = d == 0 ? face->uv_max[1] - face->uv_min[1] : face->uv_max[0] - face->uv_min[0];
  const auto holds = [](const Row &r) { return r.cls[0] || r.cls[1]; };
  for (int x = 0; x < t.count;) {
    Row &X = t.rows[x];
    // Rows with both sides filled need no partner, and empty ones have nothing to pair.
    if ((X.cls[0] != 0) == (X.cls[1] != 0)) {
      ++x;
      continue;
    }
    const int s = X.cls[0] ? 0 : 1;
    int y = x + 1;
    while (y < t.count && !holds(t.rows[y])) ++y;
    if (y >= t.count) break;
    Row &Y = t.rows[y];
    // The next occupied row has a point on the same side, so it cannot fill the gap in X.
    if (Y.cls[s]) {
      ++x;
      continue;
    }
    int z = y + 1;
    while (z < t.count && !holds(t.rows[z])) ++z;
    const double dk = std::fabs(X.key - Y.key), next = z < t.count ? std::fabs(Y.key - t.rows[z].key) : kInf;
    // Y must be no nearer to the row after it than to X, and within 5 % of the face's extent. With
    // extent 6 and keys 1.0, 1.2 and 1.9, 0.2 is below both 0.7 and 0.3, so the first two rows
    // join.
    if (dk <= next && dk < 0.05 * extent) {
      take(X, Y, 1 - s);
      x = y + 1;
    } else {
      x = y;
    }
  }
  t.compact();
}

void trace_table(const Closing &c, int d) {
  if (c.level <= 99) return;
  const Table &t = c.table[d];
  static constexpr const char *kMin[2] = {" minu %i/%i : %i  (%e, %e)\n", " minv %i/%i : %i (%e, %e)\n"};
  static constexpr const char *kMax[2] = {" maxu %i/%i : %i (%e, %e)\n", " maxv %i/%i : %i (%e, %e)\n"};
  for (int k = 0; k < t.count; ++k) {
    const Row &r = t.rows[k];
    for (int s = 0; s < 2; ++s) {
      if (!r.cls[s] || !r.point[s]) continue;
      drv_send_format(c.session, 0, s == 0 ? kMin[d] : kMax[d], k, t.count, r.cls[s], r.point[s][0], r.point[s][1]);
      if (r.seam[s])
        drv_send_format(c.session, 0, "   edge : %i -> %i \n", r.seam[s]->end_uv_points[0], r.seam[s]->end_uv_points[1]);
    }
  }
}

// ---------------------------------------------------------------------------
// End senses, corners and exclusions

// First (from the first row) or last qualifying row of a table side: a
// class there without a point edge ending at it.
int end_row(const Closing &c, int d, int s, bool last) {
  const Table &t = c.table[d];
  for (int n = 0; n < t.count; ++n) {
    const int k = last ? t.count - 1 - n : n;
    const int index = t.rows[k].cls[s];
    if (index && !drv_uv_point_class_has_isolated_point(c.face, index)) return k;
  }
  return -1;
}

// Merges the senses of the two side ends meeting at a corner. No sense at either end gives 0, two
// ones give 2, a single one gives 3. Without a one the result is 0 when both come from the same
// nonzero curve, else 3.
int combine(int r, int s, int cr, int cs) {
  if (r == 0 || s == 0) return 0;
  if (r == 1 && s == 1) return 2;
  if (r == 1 || s == 1) return 3;
  return cr != 0 && cr == cs ? 0 : 3;
}

// Fills corner_value from the end rows of both tables, so it must follow build_side and
// pair_sides. When just one direction is closed no corner is set. It may also switch off a
// direction in close[] or exclude single sides.
void decide_corners(Closing &c) {
  drv_face *face = c.face;
  const bool oriented = (face->flags & DRV_FACE_ALL_EDGES_ORIENTED) != 0;
  if (oriented && c.close[0] && c.close[1]) {
    // (table, side, last end, direction, sign), in the order of sense[].
    struct End {
      int d, s;
      bool last;
      double du, dv, sign;
    };
    static constexpr End kEnds[8] = {{0, 0, false, 0, 1, 1},  {0, 0, true, 0, -1, -1}, {0, 1, false, 0, 1, -1},
                                     {0, 1, true, 0, -1, 1},  {1, 0, false, 1, 0, -1}, {1, 0, true, -1, 0, 1},
                                     {1, 1, false, 1, 0, 1},  {1, 1, true, -1, 0, -1}};
    for (int k = 0; k < 8; ++k) {
      const End &e = kEnds[k];
      const int row = end_row(c, e.d, e.s, e.last);
      // A side without a qualifying row leaves its sense at the initial 1.
      if (row < 0) continue;
      const double dir[2] = {e.du, e.dv};
      c.sense[k] = drv_face_iemaxo(face, c.table[e.d].rows[row].cls[e.s], dir, &c.sense_curve[k], e.sign);
    }
    const auto corner = [&c](int r, int s) { return combine(c.sense[r], c.sense[s], c.sense_curve[r], c.sense_curve[s]); };
    // Each corner takes the two side ends touching it: umin-first with vmin-first, umin-last with
    // vmax-first, umax-first with vmin-last, umax-last with vmax-last. The indices depend on the
    // order of kEnds.
    c.corner_value[0][0] = corner(0, 4);
    c.corner_value[0][1] = corner(1, 6);
    c.corner_value[1][0] = corner(2, 5);
    c.corner_value[1][1] = corner(3, 7);
    bool any3 = false, all2 = true;
    for (auto &row : c.corner_value)
      for (int v : row) {
        any3 = any3 || v == 3;
        all2 = all2 && v == 2;
      }
    // On a face not reversed, a mixture of 2 and 0 is discarded as a whole: 2, 2, 0, 0 becomes all
    // 0, while four times 2, or any set with a 3, stays.
    if (!(face->flags & DRV_FACE_REVERSED) && !any3 && !all2)
      for (auto &row : c.corner_value) row[0] = row[1] = 0;
    if (c.level > 69)
      drv_send_format(c.session, 0,
                      " deo : u(%i->%i)(%i->%i) || (%i->%i)(%i->%i) \n       v(%i->%i)(%i->%i) || (%i->%i)(%i->%i) : \n"
                      "       %i  %i \n       %i  %i \n",
                      c.sense[0], c.sense[1], c.sense[2], c.sense[3], c.sense_curve[0], c.sense_curve[1],
                      c.sense_curve[2], c.sense_curve[3], c.sense[4], c.sense[5], c.sense[6], c.sense[7],
                      c.sense_curve[4], c.sense_curve[5], c.sense_curve[6], c.sense_curve[7], c.corner_value[0][1],
                      c.corner_value[1][1], c.corner_value[0][0], c.corner_value[1][0]);
    const bool none = !c.corner_value[0][0] && !c.corner_value[0][1] && !c.corner_value[1][0] && !c.corner_value[1][1];
    // Without corners one direction may be enough: senses on the u sides alone leave just the v
    // table to close, senses on the v sides alone just the u table. With senses on both, or on
    // neither, both stay.
    if (none) {
      const bool u_zero = !c.sense[0] && !c.sense[1] && !c.sense[2] && !c.sense[3];
      const bool v_zero = !c.sense[4] && !c.sense[5] && !c.sense[6] && !c.sense[7];
      if (!u_zero && v_zero) {
        c.close[1] = 1;
        c.close[0] = 0;
      } else if (u_zero) {
        c.close[0] = 1;
        c.close[1] = v_zero ? 1 : 0;
      }
      if (c.level > 99) drv_send_format(c.session, 0, " cle : %i %i %i %i\n", 0, 0, 0, 0);
    }
    bool excluded = false;
    // In a direction without period a side can be left out by itself: no sense at the lower ends
    // of umin and umax excludes vmin, none at their upper ends excludes vmax. The u direction
    // below works alike.
    if (c.period[1] == 0.0) {
      if (!c.sense[0] && !c.sense[2]) {
        c.exclude[2] = 1;
        excluded = true;
        if (c.level > 99) drv_send_format(c.session, 0, " excluding(%i) vmin from closure \n", c.close[1]);
      }
      if (!c.sense[1] && !c.sense[3]) {
        c.exclude[3] = 1;
        excluded = true;
        if (c.level > 99) drv_send_format(c.session, 0, " excluding(%i) vmax from closure \n", c.close[1]);
      }
    }
    if (c.period[0] == 0.0) {
      if (!c.sense[4] && !c.sense[6]) {
        c.exclude[0] = 1;
        excluded = true;
        if (c.level > 99) drv_send_format(c.session, 0, " excluding(%i) umin from closure \n", c.close[0]);
      }
      if (!c.sense[5] && !c.sense[7]) {
        c.exclude[1] = 1;
        excluded = true;
        if (c.level > 99) drv_send_format(c.session, 0, " excluding(%i) umax from closure \n", c.close[0]);
      }
    }
    if (excluded && c.level > 99)
      drv_send_format(c.session, 0, " cleae : %i %i %i %i\n", c.exclude[0], c.exclude[1], c.exclude[2], c.exclude[3]);
  } else if (!oriented && c.close[0] && c.close[1]) {
    // A side needs its corners when the face's uv box stops more than 1 % of the domain short of
    // it. With u from 0 to 10 the margin is 0.1, so a box starting at 0.5 sets both umin corners.
    const double tu = 0.01 * std::fabs(c.domain[1] - c.domain[0]), tv = 0.01 * std::fabs(c.domain[3] - c.domain[2]);
    auto &v = c.corner_value;
    if (face->uv_min[0] > c.domain[0] + tu) v[0][0] = v[0][1] = 1;
    if (face->uv_min[1] > c.domain[2] + tv) v[0][0] = v[1][0] = 1;
    if (face->uv_max[0] < c.domain[1] - tu) v[1][0] = v[1][1] = 1;
    if (face->uv_max[1] < c.domain[3] - tv) v[0][1] = v[1][1] = 1;
    if (c.level > 69) drv_send_format(c.session, 0, " deno :  \n %i  %i \n %i  %i \n", v[0][1], v[1][1], v[0][0], v[1][0]);
  }
}

// The row at one end of a table (first or last), reused or made: its
// index, or -1 when memory runs out.
int corner_row(Table &t, bool last, bool reuse) {
  if (reuse && t.count > 0) return last ? t.count - 1 : 0;
  if (last) {
    t.rows[t.count++] = empty_row();
    return t.count - 1;
  }
  std::memmove(t.rows + 1, t.rows, sizeof(Row) * static_cast<std::size_t>(t.count));
  t.rows[0] = empty_row();
  ++t.count;
  return 0;
}

bool insert_corners(Closing &c) {
  // Each of the four corners adds at most one row to a table, so reserving four up front lets
  // corner_row work without growing.
  if (!c.table[0].reserve(4) || !c.table[1].reserve(4)) return false;
  drv_face *face = c.face;
  bool treated[2][2] = {};
  static constexpr int kOrder[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (const auto &ab : kOrder) {
    const int a = ab[0], b = ab[1];
    if (!c.corner_value[a][b]) continue;
    Table &U = c.table[0], &V = c.table[1];
    // The rows next to this corner: in the u table the first for vmin and the last for vmax, in
    // the v table the first for umin and the last for umax.
    const int ue = U.count > 0 ? (b ? U.count - 1 : 0) : -1, ve = V.count > 0 ? (a ? V.count - 1 : 0) : -1;
    // Both sides already end here in a class with a point edge, so no row is added. The two
    // existing rows still get their corner marks below, but with the value at 0 reconcile_corners
    // passes the corner over.
    const bool cancel = ue >= 0 && ve >= 0 && U.rows[ue].cls[a] && V.rows[ve].cls[b] &&
                        drv_uv_point_class_has_isolated_point(face, U.rows[ue].cls[a]) &&
                        drv_uv_point_class_has_isolated_point(face, V.rows[ve].cls[b]);
    int ur = ue, vr = ve;
    if (cancel) {
      c.corner_value[a][b] = 0;
      if (c.level > 99)
        drv_send_format(c.session, 0, "Cancelling corner insertion on (%s,%s)\n", a ? "umax" : "umin", b ? "vmax" : "vmin");
    } else {
      // The end row is reused when its opposite point already lies on this v bound, or when the
      // umin corner at the same v was handled before. A second row would part two corners that
      // belong to one step; kOrder visits the umin corner first for this reason.
      const bool reuse_u = (ue >= 0 && side_state(face, U.rows[ue].cls[1 - a], b ? DRV_SIDE_VMAX : DRV_SIDE_VMIN)) ||
                           (a == 1 && treated[0][b]);
      if (reuse_u && ue >= 0 && U.rows[ue].cls[a] && c.level > 99) drv_send_format(c.session, 0, "ouchu%i%i\n", a, b);
      ur = corner_row(U, b == 1, reuse_u);
      const bool reuse_v = (ve >= 0 && side_state(face, V.rows[ve].cls[1 - b], a ? DRV_SIDE_UMAX : DRV_SIDE_UMIN)) ||
                           (b == 1 && treated[a][0]);
      if (reuse_v && ve >= 0 && V.rows[ve].cls[b] && c.level > 99) drv_send_format(c.session, 0, "ouchv%i%i\n", a, b);
      vr = corner_row(V, a == 1, reuse_v);
      treated[a][b] = true;
    }
    for (auto [row, s] : {std::pair<Row *, int>{ur >= 0 ? &U.rows[ur] : nullptr, a},
                          std::pair<Row *, int>{vr >= 0 ? &V.rows[vr] : nullptr, b}}) {
      if (!row) continue;
      row->corner[s] = 1;
      // A corner without a class borrows the uv of the domain corner, which gives the walk a point
      // to draw its segment from.
      if (!row->cls[s]) row->point[s] = c.corners[a][b];
    }
  }
  if (c.level > 99) drv_send_message(c.session, 0, "cld\n");
  if (c.corner_value[0][0] && c.corner_value[0][1] && c.corner_value[1][0] && c.corner_value[1][1])
    drv_face_update_surface_bounds(face);
  return true;
}

// Runs after the walks, which give corner rows their classes. A corner is then known twice, in the
// u table and in the v table, and merging the two classes closes the boundary around it.
void reconcile_corners(Closing &c) {
  static constexpr int kOrder[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (const auto &ab : kOrder) {
    const int a = ab[0], b = ab[1];
    if (!c.corner_value[a][b]) continue;
    Table &U = c.table[0], &V = c.table[1];
    Row *ur = U.count ? &U.rows[b ? U.count - 1 : 0] : nullptr;
    Row *vr = V.count ? &V.rows[a ? V.count - 1 : 0] : nullptr;
    if (ur && vr && ur->cls[a] && vr->cls[b]) {
      drv_face_point_classes_merge(c.face, ur->cls[a], vr->cls[b]);
      continue;
    }
    if (c.level > 99) drv_send_format(c.session, 0, "war%i%i\n", a, b);
    // One of the tables did not reach the corner, so the edges drawn to it from the other side are
    // removed and no loose end remains.
    for (auto [row, s] : {std::pair<Row *, int>{ur, a}, std::pair<Row *, int>{vr, b}}) {
      if (!row || !row->cls[s] || !row->corner[s]) continue;
      if (c.level > 99) drv_send_format(c.session, 0, "warCOR%i%i\n", a, b);
      drv_face_remove_edges_at_point(c.face, row->cls[s]);
    }
  }
}

// ---------------------------------------------------------------------------
// Walks

bool row_empty(const Row &r) { return !r.cls[0] && !r.cls[1] && !r.corner[0] && !r.corner[1]; }
bool has_point(const Row &r, int s) { return r.cls[s] || r.corner[s]; }

// The end of E lying in the class of index; -1 when none.
int end_in(const drv_face *face, const drv_edge *E, int index) {
  for (int end = 0; end < 2; ++end)
    if (same_class(face, E->end_uv_points[end], index)) return end;
  return -1;
}

// Row side s gives up E's end (split off when others stay).
void detach(drv_face *face, Row &r, int s, drv_edge *E, int end) {
  const int rest = drv_face_point_class_split(E, E->end_uv_points[end]);
  if (!rest) {
    lose_side(r, s);
    return;
  }
  r.cls[s] = rest;
  r.point[s] = nullptr;
  const drv_uv_point_class *kept = class_of(face, rest);
  for (int n = 0; kept && kept->curve_ids && n < kept->curve_ids->count && !r.point[s]; ++n) {
    const drv_edge *e = drv_curve_edge(face->cad, kept->curve_ids->items[n]);
    if (!live(e) || e->face != face || !e->points) continue;
    const int at = end_in(face, e, rest);
    if (at >= 0) r.point[s] = end_uv(e, at);
  }
  if (!r.point[s]) lose_side(r, s);
}

// Row side s takes the uv end of edge e, or merges its class with it.
void attach(drv_face *face, Row &r, int s, drv_edge *e, int end) {
  if (!r.cls[s]) {
    r.cls[s] = e->end_uv_points[end];
    r.point[s] = end_uv(e, end);
  } else {
    drv_face_point_classes_merge(face, r.cls[s], e->end_uv_points[end]);
  }
}

// Walk along one table: false when the closing aborts.
bool walk(Closing &c, int d) {
  drv_face *face = c.face;
  Table &t = c.table[d];
  const double period = c.period[d];
  const bool periodic = period != 0.0;
  const int lv = c.level;
  const int coordinate = d;  // shifted uv coordinate
  int start = -1, end = -1;
  bool sync = false;
  // When some row has a point on both sides, the walk is limited to the stretch between the first
  // and last such row, where every step has an image across the period.
  if (periodic) {
    for (int k = 0; k < t.count; ++k)
      if (has_point(t.rows[k], 0) && has_point(t.rows[k], 1)) {
        if (start < 0) start = k;
        end = k;
      }
    sync = start >= 0;
    if (!sync && lv > 69)
      drv_send_format(c.session, 0, "no sync start/end found in %s for non oriented face: %i %i (%i,%i,%i)\n",
                      d == 0 ? "u" : "v", 0, 0, start, end, t.count);
  }
  if (!sync) {
    for (int k = 0; k < t.count; ++k)
      if (!row_empty(t.rows[k])) {
        if (start < 0) start = k;
        end = k;
      }
    if (start < 0) {
      if (lv > 69)
        drv_send_format(c.session, 0, "no async start/end found in %s for non oriented face: %i %i (%i,%i,%i)\n",
                        d == 0 ? "u" : "v", 0, 0, start, end, t.count);
      // Having nothing to close is not an abort, so the other table is still walked.
      return true;
    }
  }
  if (lv > 99)
    drv_send_format(c.session, 0, d == 0 ? "closing u from: %i -> %i (%i, %e) (%i)  \n" : "closing v from: %i -> %i (%i, %e) (%i) \n",
                    start, end, t.count, period, sync ? 0 : 1);
  // These codes number the sides umin 0, vmin 1, umax 2, vmax 3, unlike the side index used in
  // build_side; the two must not be mixed.
  const int min_code = d == 0 ? 0 : 1, max_code = d == 0 ? 2 : 3;  // flag sides umin, vmin, umax, vmax
  const int *excluded = c.exclude + 2 * d;
  for (int i = start; i < end;) {
    int j = i + 1;
    if (row_empty(t.rows[j])) {
      if (lv > 99) drv_send_message(c.session, 0, "empty nevt \n ");
      i = j;
      continue;
    }
    for (;;) {
      Row &ri = t.rows[i], &rj = t.rows[j];
      // Seam edges leaving a point that stays open go to the other side.
      for (int s = 0; s < 2; ++s) {
        if (excluded[s] || !ri.cls[s]) continue;
        drv_edge *E = ri.seam[s];
        // An odd number of boundary edges means the boundary arrives at the point and does not
        // leave: 1 is open, 2 is closed. Moving the seam edge to the other side changes that.
        if (!periodic || !E || !(drv_uv_class_boundary_count(face, ri.cls[s]) & 1)) continue;
        if (lv > 99) drv_send_format(c.session, 0, d == 0 ? "switch deau %i (%i)\n" : "switch deav %i (%i)\n", s, 0);
        // The other side of this step already has its own seam edge, and a row holds one per side.
        if (ri.seam[1 - s]) {
          if (lv > 99) drv_send_message(c.session, 0, "warning : collision when switching curve !\n");
          return false;
        }
        E->flags1 |= DRV_EDGE_JOINED;
        // An edge of the min side moves up by the period and one of the max side down, so with
        // period 6.28 an edge at u = 0 lands at u = 6.28.
        const double shift = s == 0 ? period : -period;
        for (int k = E->first; k <= E->last; ++k) drv_edge_point(E, k)[1 + coordinate] += shift;
        // The end is found before detach splits the class; afterwards the row's class no longer
        // contains E.
        const int at_i = end_in(face, E, ri.cls[s]) >= 0 ? end_in(face, E, ri.cls[s]) : 0;
        const int at_j = 1 - at_i;
        detach(face, ri, s, E, at_i);
        if (rj.cls[s] && same_class(face, rj.cls[s], E->end_uv_points[at_j])) detach(face, rj, s, E, at_j);
        lose_seam(ri, s);
        ri.seam[1 - s] = E;
        // The rows take E on the new side only after both ends have been detached, and merge with
        // a class already there.
        attach(face, ri, 1 - s, E, at_i);
        attach(face, rj, 1 - s, E, at_j);
      }
      // Closing of each side.
      int curve[2] = {0, 0}, point_i[2] = {0, 0}, point_j[2] = {0, 0};
      bool retry = false;
      for (int s = 0; s < 2 && !retry; ++s) {
        if (excluded[s]) continue;
        const int k = ri.cls[s] ? drv_uv_class_boundary_count(face, ri.cls[s]) : 0;
        // The switch above should have left no seam edge at an open point; if there still is one,
        // the walk gives up.
        if (periodic && (k & 1) && ri.seam[s]) {
          if (lv > 99) drv_send_format(c.session, 0, "ouch need to reswitch deau %i (%i)\n", s, 0);
          return false;
        }
        if (lv > 99)
          drv_send_format(c.session, 0, "closing(%i; %i) ? : cb = %i  k = %i dea = %i\n", i, s, 0, k, ri.seam[s] ? 1 : 0);
        // A point with an even count is already closed and needs no segment, unless the boundary
        // has to turn there.
        if (!(k & 1) && !ri.corner[s]) continue;
        if (lv > 99) drv_send_message(c.session, 0, d == 0 ? "  yes \n" : "  yes ");
        // The seam edge itself closes this step. Its curve and end points are noted so that the
        // two sides can be merged below.
        if (drv_edge *E = ri.seam[s]) {
          const int at_i = end_in(face, E, ri.cls[s]) >= 0 ? end_in(face, E, ri.cls[s]) : 0;
          curve[s] = E->curve_id;
          point_i[s] = E->end_point_ids[at_i];
          point_j[s] = E->end_point_ids[1 - at_i];
          if (lv > 99) drv_send_message(c.session, 0, "  nothing to do\n");
          continue;
        }
        // A missing point is the image of the other side's, across the
        // period or on the domain's bound.
        const auto point_of = [&](const Row &r, double *uv) {
          if (r.point[s]) {
            uv[0] = r.point[s][0];
            uv[1] = r.point[s][1];
            return true;
          }
          if (!r.point[1 - s]) return false;
          uv[0] = r.point[1 - s][0];
          uv[1] = r.point[1 - s][1];
          // On min the image lies one period below the other side's point, on max one above: with
          // period 6.28, u = 6.28 on umax gives u = 0 on umin. Without a period the coordinate is
          // set to the domain bound of the side.
          uv[coordinate] = periodic ? uv[coordinate] + (s == 0 ? -period : period) : c.domain[2 * d + s];
          return true;
        };
        double P[2], Q[2];
        // Null when a point is unknown on both sides or when no segment could be inserted; the
        // code after it then looks for a degenerate side.
        drv_edge *seg = point_of(ri, P) && point_of(rj, Q) ? drv_face_insert_segment(face, P, Q) : nullptr;
        if (seg) {
          seg->flags2 |= DRV_EDGE_BOUNDING | DRV_EDGE_CLOSING;
          if (periodic)
            seg->flags1 &= static_cast<std::uint8_t>(~DRV_EDGE_DEGENERATE);
          else if (drv_face_range_side_code(face, s == 0 ? min_code : max_code))
            seg->flags1 |= DRV_EDGE_CLOSING_SIDE;
          curve[s] = seg->curve_id;
          point_i[s] = seg->end_point_ids[0];
          point_j[s] = seg->end_point_ids[1];
          // End 0 of the segment was drawn from row i and end 1 from row j, so the rows take their
          // classes in that order.
          attach(face, ri, s, seg, 0);
          attach(face, rj, s, seg, 1);
          continue;
        }
        // Two rows of a degenerate side are one point: no segment between.
        const int code = drv_face_box_side_code(face, s == 0 ? min_code : max_code);
        if (!code) continue;
        // Hands row i's class on to row j, so that the collapsed stretch counts as one point when
        // the walk reaches j.
        const auto carry = [&](int side) {
          if (!ri.cls[side]) return;
          if (!rj.cls[side]) {
            rj.cls[side] = ri.cls[side];
            rj.point[side] = ri.point[side];
          } else {
            drv_face_point_classes_merge(face, rj.cls[side], ri.cls[side]);
          }
        };
        carry(s);
        // The retry leaves the loop before side 1 is reached, so a degenerate max side has to be
        // carried here as well.
        if (s == 0 && drv_face_box_side_code(face, max_code)) carry(1);
        // The walk goes on from row i, never past its end row.
        retry = j < end;
      }
      if (retry) {
        // Tries the same row i against the next occupied row, at most the end row.
        ++j;
        while (j < end && row_empty(t.rows[j])) ++j;
        continue;
      }
      // Without a synchronous stretch the two sides of a step need not be images of each other, so
      // nothing is merged in the model.
      if (sync) {
        // Points are merged when both sides have produced a curve for the step, end i with end i
        // and end j with end j; a side skipped as already closed leaves zeros.
        if (point_i[0] && point_i[1] && point_j[0] && point_j[1]) {
          drv_point_classes_merge(face->cad, point_i[0], point_i[1]);
          drv_point_classes_merge(face->cad, point_j[0], point_j[1]);
        }
        if (curve[0] && curve[1]) drv_curve_classes_merge(face->cad, curve[0], curve[1]);
      }
      break;
    }
    i = j;
  }
  return true;
}

// The face's uv and xyz boxes from its live edge uses.
void update_boxes(drv_face *face) {
  drv_face_uv_bounds(face);
  double lo[3], hi[3];
  drv_box_empty(lo, hi, 3);
  bool any = false;
  for (int i = 0; i < face->edge_use_count; ++i) {
    const drv_edge *e = drv_face_edge(face, i);
    if (!live(e) || !e->points) continue;
    for (int k = e->first; k <= e->last; ++k) {
      drv_box_extend(lo, hi, drv_edge_point(e, k) + 3, 3);
      any = true;
    }
  }
  if (!any) return;
  for (int k = 0; k < 3; ++k) {
    face->xyz_min[k] = lo[k];
    face->xyz_max[k] = hi[k];
  }
  drv_face_update_xyz_extent(face);
}

}  // namespace

// Edges of other faces, removed edges and isolated point edges do not count. The walk uses the
// parity of the result, so counting any of them would turn open points into closed ones.
int drv_uv_class_boundary_count(const drv_face *face, int uv_index) {
  const drv_uv_point_class *c = face ? class_of(face, uv_index) : nullptr;
  if (!c || !c->curve_ids) return 0;
  int n = 0;
  for (int k = 0; k < c->curve_ids->count; ++k) {
    const drv_edge *e = drv_curve_edge(face->cad, c->curve_ids->items[k]);
    if (live(e) && e->face == face && (e->flags2 & DRV_EDGE_BOUNDING) && !(e->flags3 & DRV_EDGE_ISOLATED_POINT)) ++n;
  }
  return n;
}

// Builds the tables, decides and inserts corners, walks, then reconciles; each stage reads what
// the one before left. Returns -1 without a face, its cad or its surface, the out-of-memory status
// when storage fails, and otherwise 0, also when a walk aborted.
int drv_face_close_domain(drv_face *face, int close_u, int close_v) {
  if (!face || !face->cad || !face->cad_face) return -1;
  Closing c;
  c.face = face;
  c.session = face->cad->session;
  c.level = c.session ? c.session->tolerances.trace_level : 0;
  c.close[0] = close_u;
  c.close[1] = close_v;
  if (c.level > 49)
    drv_send_format(c.session, 0, "closing %i(%i) : %i %i \n", face->id,
                    (face->flags & DRV_FACE_ALL_EDGES_ORIENTED) ? 1 : 0, close_u, close_v);
  int periodic[2] = {0, 0};
  double period[2] = {0, 0};
  quorvane_cad_face_get_surface_periodicity(face->cad_face, &periodic[0], &periodic[1], &period[0], &period[1]);
  // A period of 0 marks a direction as not periodic, and the later stages test for exactly that.
  for (int d = 0; d < 2; ++d) c.period[d] = periodic[d] ? period[d] : 0.0;
  for (int k = 0; k < 4; ++k) c.domain[k] = face->surface_range[k];
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b) {
      c.corners[a][b][0] = c.domain[a];
      c.corners[a][b][1] = c.domain[2 + b];
      if (c.level > 99) drv_send_format(c.session, 0, "corn%i%i  : (%e, %e) \n", a, b, c.domain[a], c.domain[2 + b]);
    }
  c.map = drv_intmap_new(21, 21);
  // A table gets storage just for a direction asked for. decide_corners turns directions off but
  // works only when both were on, so no table without storage is walked.
  if (!c.map || (close_u && !c.table[0].init()) || (close_v && !c.table[1].init())) return QUORVANE_STATUS_NOMEM;
  if (c.level > 99) {
    for (int i = 0; i < face->edge_use_count; ++i) {
      const drv_edge *e = drv_face_edge(face, i);
      if (!live(e)) continue;
      drv_send_format(c.session, 0, " de %i (%i) : u : %i-%i | v : %i-%i | %e %e %e \n", e->curve_id, e->contour_class,
                      drv_edge_side_code(e, 0), drv_edge_side_code(e, 1), drv_edge_side_code(e, 2),
                      drv_edge_side_code(e, 3), e->uv_length, face->uv_diagonal, e->uv_length / face->uv_diagonal);
      for (int end = 0; end < 2; ++end) {
        const int index = e->end_uv_points[end];
        drv_send_format(c.session, 0, "    pt %i : u : %i-%i | v : %i-%i \n", index, side_state(face, index, 0),
                        side_state(face, index, 1), side_state(face, index, 2), side_state(face, index, 3));
      }
    }
  }
  for (int d = 0; d < 2; ++d) {
    if (!c.close[d]) continue;
    if (!build_side(c, d, 0) || !build_side(c, d, 1)) return QUORVANE_STATUS_NOMEM;
    pair_sides(c, d);
    trace_table(c, d);
  }
  decide_corners(c);
  // close[] is read again because decide_corners may have dropped a direction, in which case no
  // corners are inserted.
  if (c.close[0] && c.close[1] && !insert_corners(c)) return QUORVANE_STATUS_NOMEM;
  // An aborted walk skips the remaining one and the corners, but the boxes are still refreshed
  // because edges may have been moved already.
  bool done = true;
  for (int d = 0; d < 2 && done; ++d)
    if (c.close[d]) done = walk(c, d);
  if (done && c.close[0] && c.close[1]) reconcile_corners(c);
  update_boxes(face);
  return 0;
}
