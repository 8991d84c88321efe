/*
 * Removes an edge (a, b) by re-triangulating the ring of its shell of three to six elements. The
 * entry points check that the element arrays have room and hand over to remove_edge, which reads
 * the ring, lets the evaluator for that size and driver choose a configuration, and has the
 * matching update rewrite ELEM, NEIG and VELEM in place. The mesh arrays are written only after a
 * configuration has been accepted. The updates for rings of 5 and 6 also store new element numbers
 * in the list L, and recover depends on these afterwards to see whether the target edge has
 * appeared.
 */
#include "tetra/kernel/operators/tet_shell_drivers.h"

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/operators/tet_edge_removal.h"
#include "tetra/kernel/mesh/tet_ring_surgery.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/geometry/tet_swap_tests.h"
#include "tetra/kernel/operators/tet_swap_update.h"

namespace qv::tetra {
namespace {

// Elements are numbered from 1 and take four consecutive entries, so element 3 starts at offset 8.
kint *row_of(kint *A, kint e) { return A + 4 * (e - 1); }

// The six-element update of a configuration's class, the list positions
// given their triangle's a-side element (triangle index 1..4, 0 = none).
void update6(kint *L, kint config, kint first, kint last, const int (&rewrite)[2], const kint *EDGE, kint *ELEM,
             kint *NEIG, kint &NE, kint *VELEM) {
  // Relies on the list as tet_shell6_record_ring left it, which is why remove_edge makes that call
  // before any of the six-element updates.
  ring::Shell sh;
  ring::gather_recorded(ELEM, NEIG, L, 6, EDGE[0], EDGE[1], sh);
  // A configuration outside the class is replaced by the first of the class, which keeps the table
  // lookup within first..last.
  const ring::Config6 &c = ring::ring6(config >= first && config <= last ? config : first);
  kint ids[8];
  ring::write_triangles(sh, c.t, c.start, ELEM, NEIG, VELEM, NE, ids);
  // Triangle i's a-side element is new element 2i - 1.
  if (first == 12) {
    // With rewrite {1, 3} this class sets L[0] = ids[0] and L[4] = ids[4]; the classes with {2, 3}
    // set L[2] = ids[2] and L[4] = ids[4].
    L[0] = ids[2 * (rewrite[0] - 1)];
  } else {
    L[2] = ids[2 * (rewrite[0] - 1)];
  }
  // A zero second entry, as in the central class, leaves position 5 alone: the one central
  // triangle already carries all three diagonals.
  if (rewrite[1]) L[4] = ids[2 * (rewrite[1] - 1)];
}

// Face: TARGET is the face (three vertices) the new diagonals must not
// pierce.
enum class Driver { Recovery, Twin, Optimisation, Face };

// The list positions (1-based, 0 = none) whose elements hold every new edge.
struct Probe {
  int pos[2];
};

// Both ends must be in the same element; their order within the row does not matter.
bool holds_edge(const kint *row, kint w, kint a) {
  bool hw = false, ha = false;
  for (int j = 0; j < 4; ++j) hw = hw || row[j] == w, ha = ha || row[j] == a;
  return hw && ha;
}

// Evaluates and applies; true when the shell changed, with the positions
// holding the new edges.
bool remove_edge(Driver driver, const kint &k, const kint *EENT, const kint *EHEAD, const kint &NEHEAD,
                 const kint *UNUSED, kint *ELEM, kint *NEIG, kint &NE, const double *COOR, kint *VELEM,
                 const kint *EDGE, const kint *TARGET, kint *L, kint m, const double &F, Probe &probe) {
  const kint a = EDGE[0], b = EDGE[1];
  // A list whose elements do not all hold the edge is left alone: its ring
  // is read once, checked as it is read.
  kint RING[6];
  if (m < 3 || m > 6 || !tet_shell_ring_held(ELEM, L, m, a, b, RING)) return false;
  KernelRecord &r = tet_sd_record(k);
  // Cleared first because a shell of three creates no new edge: its success leaves both positions
  // at 0, which recover skips.
  probe = {{0, 0}};
  // Takes the place of F for the twin driver on shells of 3, 4 and 5; its shells of 6 are judged
  // with F.
  const double forced = 2.5;
  if (m == 3) {
    kint flag = 0;
    if (driver == Driver::Twin) {
      // The metric test has no ring argument, so the ring goes into the record, second and third
      // vertices exchanged: (7, 8, 9) is stored as 7, 9, 8.
      r.m_farski.IF1 = RING[0], r.m_farski.IF2 = RING[2], r.m_farski.IF3 = RING[1];
      tet_edge_removal_metric_test(k, COOR, a, b, TARGET[0], TARGET[1], forced, flag);
    } else {
      tet_eval_edge_removal_3(k, COOR, RING, a, b, F, flag);
    }
    if (flag != 1) return false;
    tet_shell_update_3_2(k, L, EDGE, ELEM, NEIG, NE, VELEM);
    return true;
  }
  if (m == 4) {
    kint config = 0;
    if (driver == Driver::Twin)
      tet_eval_edge_removal_metric_4(k, EENT, EHEAD, NEHEAD, UNUSED, COOR, a, b, RING, TARGET, forced, config);
    else if (driver == Driver::Face) {
      kint flag = 0;
      tet_eval_face_swap_4_4(k, EENT, EHEAD, COOR, RING, a, b, TARGET, F, config, flag);
      // A configuration returned without flag 1 becomes 0, so that the range check shared by the
      // drivers refuses it.
      if (flag != 1) config = 0;
    } else
      tet_eval_edge_removal_4(k, EENT, EHEAD, NEHEAD, UNUSED, COOR, RING, a, b, F, config);
    if (config != 1 && config != 2) return false;
    tet_shell_update_4_4(k, L, config, EDGE, ELEM, NEIG, VELEM);
    // A ring of four gains a single diagonal, so one position is enough, and the update leaves the
    // list as it was.
    probe = {{1, 0}};
    return true;
  }
  if (m == 5) {
    kint config = 0, flag = 0;
    if (driver == Driver::Twin)
      tet_eval_edge_removal_metric_5(k, EENT, EHEAD, NEHEAD, UNUSED, COOR, RING, a, b, forced, config, flag);
    else if (driver == Driver::Face)
      tet_eval_face_swap_5_6(k, EENT, EHEAD, COOR, RING, a, b, TARGET, F, config, flag);
    else
      tet_eval_edge_removal_5(k, EENT, EHEAD, NEHEAD, UNUSED, COOR, RING, a, b, F, config, flag);
    if (flag != 1 || config < 1 || config > 5) return false;
    tet_shell_update_5_6(k, L, config, EDGE, ELEM, NEIG, NE, VELEM);
    // A fan of three triangles has two diagonals, both of them sides of the middle triangle, whose
    // a-side element the update has just put at position 3.
    probe = {{3, 0}};
    return true;
  }
  kint config = 0, flag = 0;
  if (driver == Driver::Face)
    tet_eval_face_swap_6_8(k, EENT, EHEAD, COOR, RING, a, b, TARGET, F, config, flag);
  else
    tet_eval_edge_removal_6(k, EENT, EHEAD, NEHEAD, UNUSED, COOR, RING, a, b, F, config, flag);
  if (flag != 1 || config < 1 || config > 14) return false;
  tet_shell6_record_ring(k, ELEM, NEIG, L, a, b);
  if (config <= 6) {
    tet_shell_update_6_8_fan(k, L, config, EDGE, ELEM, NEIG, NE, VELEM);
    // A fan of four triangles has three diagonals and no triangle with more than two of them, so
    // two positions are needed to cover them.
    probe = {{3, 5}};
  } else if (config <= 8) {
    tet_shell_update_6_8_central(k, L, config, EDGE, ELEM, NEIG, NE, VELEM);
    probe = {{3, 0}};
  } else if (config <= 11) {
    tet_shell_update_6_8_zigzag_a(k, L, config, EDGE, ELEM, NEIG, NE, VELEM);
    probe = {{3, 5}};
  } else {
    tet_shell_update_6_8_zigzag_b(k, L, config, EDGE, ELEM, NEIG, NE, VELEM);
    probe = {{1, 5}};
  }
  return true;
}

void recover(Driver driver, const kint &k, const kint *EENT, const kint *EHEAD, const kint &NEHEAD,
             const kint *UNUSED, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, const double *COOR,
             kint *VELEM, const kint *EDGE, const kint *TARGET, kint *L, const kint &m, const double &F,
             kstatus &STATUS) {
  KernelRecord &r = tet_sd_record(k);
  if (driver == Driver::Recovery) r.m_no2facemo.NAME.assign("MODCOQ");
  // Cleared before the evaluators run; the target is looked for below only if this has become
  // nonzero by then.
  r.m_regene.POSSIB = 0;
  STATUS.assign(kStable);
  // Refused before any change, with STATUS already STABLE. With NE = 100 and m = 6, NEMAX must be
  // at least 112.
  if (2 * m + NE > NEMAX) return;
  Probe probe;
  if (!remove_edge(driver, k, EENT, EHEAD, NEHEAD, UNUSED, ELEM, NEIG, NE, COOR, VELEM, EDGE, TARGET, L, m, F,
                   probe))
    return;
  STATUS.assign(kAvance);
  if (r.m_regene.POSSIB == 0) return;
  // L is read after the update, so the rewritten positions name new elements. One element holding
  // both target ends is enough to turn AVANCE into EXISTE.
  for (int pos : probe.pos)
    if (pos && holds_edge(row_of(ELEM, L[pos - 1]), TARGET[0], TARGET[1])) STATUS.assign(kExiste);
}

}  // namespace

void tet_shell_update_3_2(const kint &, const kint *L, const kint *EDGE, kint *ELEM, kint *NEIG, const kint &,
                          kint *VELEM) {
  ring::Shell sh;
  if (!ring::gather(ELEM, NEIG, L, 3, EDGE[0], EDGE[1], sh)) return;
  static constexpr ring::Triangle kTriangle{1, 2, 3};
  // The count goes into a local so that the caller's NE stays unchanged: the two new elements
  // reuse two of the three old numbers, and the third is marked as deleted below.
  kint ne = 0;
  ring::write_triangles(sh, &kTriangle, 1, ELEM, NEIG, VELEM, ne);
  row_of(ELEM, sh.s[2])[0] = 0;
  // Any of these vertices may have pointed at the deleted element. S1 holds a and the ring but not
  // b, which therefore gets S2.
  for (kint v : {sh.a, sh.r[0], sh.r[1], sh.r[2]}) VELEM[v - 1] = sh.s[0];
  VELEM[sh.b - 1] = sh.s[1];
}

void tet_shell_update_4_4(const kint &k, const kint *L, const kint &CONFIG, const kint *EDGE, kint *ELEM,
                          kint *NEIG, kint *VELEM) {
  tet_swap_update_4_4(k, L, CONFIG, EDGE, ELEM, NEIG, VELEM);
}

void tet_shell_update_5_6(const kint &, kint *L, const kint &CONFIG, const kint *EDGE, kint *ELEM, kint *NEIG,
                          kint &NE, kint *VELEM) {
  ring::Shell sh;
  if (!ring::gather(ELEM, NEIG, L, 5, EDGE[0], EDGE[1], sh)) return;
  const ring::Config5 &c = ring::ring5(CONFIG);
  kint ids[6];
  ring::write_triangles(sh, c.t, c.start, ELEM, NEIG, VELEM, NE, ids);
  // The a-side elements are at even indices of ids, so ids[2] belongs to the second of the three
  // triangles.
  L[2] = ids[2];
}

void tet_shell_update_6_8_fan(const kint &, kint *L, const kint &CONFIG, const kint *EDGE, kint *ELEM,
                              kint *NEIG, kint &NE, kint *VELEM) {
  update6(L, CONFIG, 1, 6, {2, 3}, EDGE, ELEM, NEIG, NE, VELEM);
}

void tet_shell_update_6_8_central(const kint &, kint *L, const kint &CONFIG, const kint *EDGE, kint *ELEM,
                                  kint *NEIG, kint &NE, kint *VELEM) {
  update6(L, CONFIG, 7, 8, {2, 0}, EDGE, ELEM, NEIG, NE, VELEM);
}

void tet_shell_update_6_8_zigzag_a(const kint &, kint *L, const kint &CONFIG, const kint *EDGE, kint *ELEM,
                                   kint *NEIG, kint &NE, kint *VELEM) {
  update6(L, CONFIG, 9, 11, {2, 3}, EDGE, ELEM, NEIG, NE, VELEM);
}

void tet_shell_update_6_8_zigzag_b(const kint &, kint *L, const kint &CONFIG, const kint *EDGE, kint *ELEM,
                                   kint *NEIG, kint &NE, kint *VELEM) {
  update6(L, CONFIG, 12, 14, {1, 3}, EDGE, ELEM, NEIG, NE, VELEM);
}

void modcoq(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NEHEAD, const kint *UNUSED,
            kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, const double *COOR, kint *VELEM, const kint *,
            const kint *EDGE, const kint *TARGET, kint *L, const kint &m, const double &F, kstatus &STATUS) {
  recover(Driver::Recovery, k, EENT, EHEAD, NEHEAD, UNUSED, ELEM, NEIG, NEMAX, NE, COOR, VELEM, EDGE, TARGET, L,
          m, F, STATUS);
}

void tet_modcoq_twin(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NEHEAD, const kint *UNUSED,
                     kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, const double *COOR, kint *VELEM,
                     const kint *, const kint *EDGE, const kint *TARGET, kint *L, const kint &m, const double &F,
                     kstatus &STATUS) {
  recover(Driver::Twin, k, EENT, EHEAD, NEHEAD, UNUSED, ELEM, NEIG, NEMAX, NE, COOR, VELEM, EDGE, TARGET, L, m, F,
          STATUS);
}

void tet_remove_crossing_edge(const kint &k, const kint *EENT, const kint *EHEAD, const kint *FACE, kint *ELEM,
                              kint *NEIG, const kint &NEMAX, kint &NE, const double *COOR, kint *VELEM,
                              const kint *EDGE, kint *L, const kint &n, const double &F, kstatus &STATUS) {
  STATUS.assign(kStable);
  if (NE + 2 * n > NEMAX) return;
  Probe probe;
  // Neither the face evaluators nor the one for shells of three take a head count or the UNUSED
  // array, so this zero and the null pointer go no further than remove_edge.
  const kint nehead = 0;
  if (remove_edge(Driver::Face, k, EENT, EHEAD, nehead, nullptr, ELEM, NEIG, NE, COOR, VELEM, EDGE, FACE, L, n, F,
                  probe))
    STATUS.assign(kAvance);
}

void optcoq(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NEHEAD, const kint *UNUSED,
            kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, const double *COOR, kint *VELEM, const kint *,
            const kint *EDGE, kint *L, const kint &m, const double &F, kint &DONE) {
  tet_sd_record(k).m_no2facemo.NAME.assign("OPTCOQ");
  DONE = 0;
  // Asks for m free places where the recovery asks for 2m; six elements becoming eight is a net
  // gain of two.
  if (m + NE > NEMAX) return;
  Probe probe;
  // The second EDGE fills the TARGET parameter, which remove_edge reads for the twin and face
  // drivers alone.
  if (remove_edge(Driver::Optimisation, k, EENT, EHEAD, NEHEAD, UNUSED, ELEM, NEIG, NE, COOR, VELEM, EDGE, EDGE, L,
                  m, F, probe))
    DONE = 1;
}

}  // namespace qv::tetra
