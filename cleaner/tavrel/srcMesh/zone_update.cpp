// Zone update and contour check of the zone-layer mesher.

#include <cmath>

#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcC/pm_io.h"
#include "cleaner/tavrel/srcMesh/front.h"
#include "cleaner/tavrel/srcMesh/patch_geometry.h"
#include "cleaner/tavrel/srcMesh/zone_layers.h"
#include "cleaner/tavrel/srcMesh/zones.h"

namespace tavrel {

namespace {

// Points count from 1 and take two doubles each, so point 3 starts at uv[4].
const double *P(const double *uv, word p) { return uv + 2 * (p - 1); }
word next_of(pm_memory M, const word front[10], word e) { return pm_front_word(M, front, e, 2); }
word prev_of(pm_memory M, const word front[10], word e) { return pm_front_word(M, front, e, 1); }
word point_of(pm_memory M, const word front[10], word e) { return pm_front_word(M, front, e, 3); }
// Returns a reference, so marks can be read and cleared in place. Entries count from 1 and lie
// front[1] words apart.
word &zone_word(pm_memory M, const word front[10], word e) { return M[front[0] + 5 + front[1] * (e - 1)]; }

double length(const double *uv, word a, word b) {
  const double *x = P(uv, a), *y = P(uv, b);
  return std::hypot(y[0] - x[0], y[1] - x[1]);
}

// The interior angle of the front at entry e.
double angle_at(pm_memory M, const word front[10], const double *uv, word e) {
  const double *p0 = P(uv, point_of(M, front, prev_of(M, front, e))), *p1 = P(uv, point_of(M, front, e)),
               *p2 = P(uv, point_of(M, front, next_of(M, front, e)));
  // Both vectors start at the entry's own point: u runs to the next point, v back to the previous
  // one, and angle2d takes them in that order.
  const double u[2] = {p2[0] - p1[0], p2[1] - p1[1]}, v[2] = {p0[0] - p1[0], p0[1] - p1[1]};
  return angle2d(u, v);
}

// Callers return right after this call, since pm_error_exit may come back and the walk has no
// valid start then.
void bad_zone(word number) {
  pm_write_list(pm_system_value("IMPRIMANTE"), {"ERREUR VERCOU :", " MAUVAISE DEFINITION DE LA ZONE:", number});
  pm_set_error_code(14);
  pm_error_exit();
}

// The zone's marks leave the front and the zone leaves the table.
void give_up(pm_layer_run &run, word z, word start_mark, word &removed) {
  pm_memory M = run.M;
  word *front = run.front;
  word error = 0;
  // On success front[3] stands on the zone's first entry. On failure nothing has been cleared yet
  // and removed keeps the caller's value.
  front_pos(M, front, z, error);
  if (error != 0) {
    bad_zone(start_mark);
    return;
  }
  // The mark is read before its entry is zeroed, because the loop below compares the rest of the
  // front with it.
  word s = front[3], m = zone_word(M, front, s);
  zone_word(M, front, s) = 0;
  for (word x = next_of(M, front, s); x != s && x > 0; x = next_of(M, front, x))
    if (zone_word(M, front, x) == m) zone_word(M, front, x) = 0;
  // This must come before the removal: afterwards slot z holds the following zone, whose edge
  // count would be wiped instead.
  sprnbarez(z, 0);
  pm_remove_zone(z);
  removed = 1;
}

}  // namespace

// Remeasures zone z on the current front: counts its edges, takes the angles at both ends, chooses
// a target size for each end and spreads the sizes between them by arc length. A zone no longer
// found on the front is dropped from the table and removed becomes 1; later zones then move down
// by one number.
void zonemaj(pm_memory M, const double *uv, word front[10], word z, word &removed) {
  removed = 0;
  word error = 0;
  front_pos(M, front, z, error);
  if (error != 0) {
    pm_remove_zone(z);
    removed = 1;
    return;
  }
  const word s = front[3], mark = zone_word(M, front, s), left = zone_word(M, front, prev_of(M, front, s));
  const double angle_g = angle_at(M, front, uv, s);
  const double len_g = length(uv, point_of(M, front, prev_of(M, front, s)), point_of(M, front, s));
  word count = 1;
  // The size slots serve as scratch here: each entry receives the length from the zone's start to
  // its own point, and run ends as the zone's total length.
  double run = length(uv, point_of(M, front, s), point_of(M, front, next_of(M, front, s)));
  word cur = next_of(M, front, s);
  // The walk stops at the first entry with another mark, on returning to s when the zone fills its
  // loop, or after front[2] steps on a broken chain.
  for (word guard = 0; zone_word(M, front, cur) == mark && cur != s && guard < front[2]; ++guard) {
    pm_front_set_size(M, front, cur, run);
    run += length(uv, point_of(M, front, cur), point_of(M, front, next_of(M, front, cur)));
    ++count;
    cur = next_of(M, front, cur);
  }
  pm_front_set_size(M, front, cur, run);
  front[3] = cur;
  const word e = cur, right = zone_word(M, front, next_of(M, front, e));
  const double angle_d = angle_at(M, front, uv, e);
  const double len_d = length(uv, point_of(M, front, e), point_of(M, front, next_of(M, front, e)));
  const double t = pm_paving_params()[2];
  // The default end sizes are the lengths of the edges just outside the zone. An end whose angle
  // exceeds t doesn't use its own outside edge: it borrows the other end's, and when both exceed t
  // the stored sizes grow by the zone's factor, so 2.0 with factor 1.5 gives 3.0.
  double tail_g = len_g, tail_d = len_d;
  if (angle_g > t && angle_d > t) tail_g = gprtailg(z) * gprpropaz(z), tail_d = gprtaild(z) * gprpropaz(z);
  else if (angle_g > t) tail_g = tail_d = len_d;
  else if (angle_d > t) tail_g = tail_d = len_g;
  front_pos(M, front, z, error);
  if (error != 0) return;
  const word unit = pm_system_value("IMPRIMANTE");
  word x = front[3];
  pm_front_set_size(M, front, x, tail_g);
  pm_write_list(unit, {"      MISE AJOUR DES POIDS DES ARETES"});
  // Turns the stored lengths into sizes by linear interpolation. With edges of length 1 and 3 and
  // end sizes 1 and 2, the second entry has w = 1/4 and gets 1.25, and the end entry has w = 1 and
  // gets 2. A zone of zero length gives w = 1, hence tail_d, and avoids the division.
  for (word k = 0; k < count; ++k) {
    x = next_of(M, front, x);
    double w = run > 0.0 ? pm_front_size(M, front, x) / run : 1.0;
    pm_front_set_size(M, front, x, w * (tail_d - tail_g) + tail_g);
  }
  pm_front_set_size(M, front, next_of(M, front, x), tail_d);
  // The results go back to the table, where the next update reads the two end sizes as the base
  // for its growth.
  sprnbarez(z, count);
  sprtailg(z, tail_g);
  sprtaild(z, tail_d);
  spranglg(z, angle_g);
  sprangld(z, angle_d);
  front_pos(M, front, z, error);
  if (error != 0) return;
  pm_write_list(unit, {"       DESCRIPTION DE LA ZONE APRES MISE A JOUR"});
  pm_write_list(unit, {"         ZONE                 = ", z});
  pm_write_list(unit, {"         NB ARETES            = ", count});
  pm_write_list(unit, {"         VOISIN GAUCHE        = ", left});
  pm_write_list(unit, {"         VOISIN DROIT         = ", right});
  pm_write_list(unit, {"         TAILLE MAILLE GAUCHE = ", tail_g});
  pm_write_list(unit, {"         TAILLE MAILLE DROITE = ", tail_d});
  pm_write_list(unit, {"         ANGLE GAUCHE         = ", angle_g});
  pm_write_list(unit, {"         ANGLE DROIT          = ", angle_d});
}

// Walks once around the loop from zone z's first entry, looking for runs of entries that carry the
// zone's negated mark, and closes such a run with one quadrangle built at its second entry. Only
// give_up sets removed; the other early returns leave the zone in the table.
void vercou(pm_layer_run &run, word z, word &removed) {
  removed = 0;
  pm_memory M = run.M;
  word *front = run.front;
  const word unit = pm_system_value("IMPRIMANTE");
  word error = 0;
  front_pos(M, front, z, error);
  if (error != 0) {
    bad_zone(z);
    return;
  }
  const word s = front[3], mark = zone_word(M, front, s);
  front[3] = next_of(M, front, s);
  word r = 0;
  // The walk ends back at its start, or after as many steps as the front
  // has entries (a start consumed by a closing quadrangle).
  for (word guard = 0; front[3] != s && front[3] > 0 && guard < front[2]; ++guard) {
    if (zone_word(M, front, front[3]) == -mark) {
      // Only the second entry of a run builds; r goes on counting, so a third one in the same run
      // adds nothing.
      if (++r == 2) {
        pm_stencil st;
        pm_front_read_stencil(M, front, st);
        pm_layer_points pts;
        zpret2d(run.uv, st, pts);
        if (pts.kase != 1) {
          pm_write_list(unit, {"SORTIE 2"});
          give_up(run, z, mark, removed);
          return;
        }
        if (pm_outside_patch_box(pts.b)) {
          pm_write_list(unit, {"  POINT HORS DOMAINE"});
          return;
        }
        pm_placed pb;
        pm_place_layer_point(run, pts.b, st.s3, pb);
        const word p1 = st.p[0], p2 = st.p[1], p3 = st.p[2];
        word a = 0, d = 0, code = 0, ed = -1;
        // A newly created point gives code 3. An existing front point gives code 4 and passes its
        // entry in ed, which otherwise stays -1.
        if (pb.accepted == 1) {
          a = p1, d = pb.point, code = pb.created ? 3 : 4;
          if (!pb.created) ed = pb.entry;
        } else {
          pm_write_list(unit, {"  POINT REFSUSE "});
          if (pb.merged == 1 && !pb.other_loop) {
            pm_write_list(unit, {"  TRIANGLE"});
            a = p1, d = pb.point, code = 3;
          } else {
            pm_write_list(unit, {"  POINT REFUSE2"});
          }
        }
        // A quadrangle whose first and last corners coincide is degenerate; zeroing d makes the
        // test below skip the check and give the zone up.
        if (a == d) d = 0;
        // A closing element that would fold or cross the front is not
        // built: the zone is given up as for a missing one.
        word accepted = 0;
        if (a > 0 && d > 0) pm_check_new_quad(run, code, a, p2, p3, d, accepted);
        if (accepted == 0) {
          pm_write_list(unit, {"SORTIE 1"});
          give_up(run, z, mark, removed);
          return;
        }
        if (!pm_append_layer_quad(run, code, a, p2, p3, d, -1, ed)) return;
        pm_write_list(unit, {"CHOICE=", code});
        pm_write_list(unit, {"QUAD =", a, p2, p3, d});
      }
    } else {
      // A run of a single entry can't carry the quadrangle, so the zone is given up; a run that
      // reached two has been handled and just resets the count.
      if (r == 1) {
        pm_write_list(unit, {"SORTIE 3"});
        give_up(run, z, mark, removed);
        return;
      }
      r = 0;
    }
    front[3] = next_of(M, front, front[3]);
  }
}

}  // namespace tavrel
