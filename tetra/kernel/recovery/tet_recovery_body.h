#ifndef QV_TETRA_TET_RECOVERY_BODY_H
#define QV_TETRA_TET_RECOVERY_BODY_H

// What the two boundary recovery stage bodies (the default road's tetra3
// and the recovery mode's tctra3) share: their 32 arguments, the missing
// counts, the kernels under the names the bodies use for them, and the
// coefficients both schedules tune the same way. Each body keeps its own
// entry values and flow; the coefficients a kernel takes come in as
// arguments.

#include <algorithm>
#include <string_view>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// The stage's coefficients and their updates, with the record fields the
// recovery kernels read: after an inner iteration the loop goes on from,
// and after an outer pass (the recovery mode's heavy cycle).
struct RecoveryCoefficients {
  double edge = 0.6665;      // edge recovery (pipe quality)
  double force = 5.0 / 6.0;  // forcing with added points
  double face = 2.0;         // face recovery
  double opt = 0.99975;      // optimisation around points
  kint level = 2;            // optimisation level
  kint d = 2;                // trial level of the edge passes

  void inner(KernelRecord &r, kint nf_miss, kint best_f) {
    edge *= 1.01;
    if (nf_miss >= 0.975 * best_f) edge *= 2;
    edge = std::min(edge, 2.0);
    force *= 1.1;
    face *= 2.5;
    r.m_contr4.FLOUE *= 1.1;
    r.m_volbd.EPSVOL *= 0.95;
    r.m_areani.C2ANI = r.m_areani.C3ANI = std::min(1.5 * r.m_areani.C2ANI, 1024.0);
  }
  // `volumes` checks the element volumes, which sets VOLMIN, between the
  // ABSOLU and EPSVOL updates.
  template <class Volumes>
  void outer(KernelRecord &r, Volumes volumes) {
    edge = std::min(edge * 1.1, 100.0);
    face *= 4;
    r.m_contr4.FLOUE *= 1.2;
    r.m_contr4.ABSOLU = std::max(r.m_contr4.ABSOLU / 10, 1e-10);
    volumes();
    r.m_volbd.EPSVOL = std::max(r.m_change.AMEL * r.m_volbd.VOLMIN, 1e-12);
    r.m_change.ALPHA *= 0.5;
    r.m_change.AMEL *= 0.5;
    r.m_change.GAMMA = std::max(r.m_change.GAMMA * 0.25, 1e-4);
    r.m_areani.C2ANI = r.m_areani.C3ANI = 1.2 * r.m_areani.C2ANI;
    level += 3;
  }
};

struct RecoveryBody {
  const kint &k;
  KernelRecord &r;
  const kint *EENT, *EHEAD;
  const kint &nv2, &ne, *FENT, *FHEAD;
  const kint &nv3, &inf;
  kint *ELEM, *NEIG;
  const kint &nt_max;
  kint &nt;
  double *COOR, *SIZE;
  kint *VELEM;
  const kint &nv_max;
  kint &nv;
  const kint &nv_fix, &voffset, &nv_bli;
  kint *WORK, *MARK, *EFLAGS, *FFLAGS;
  kint &ifro;
  kint *PAIRS, *LIST;
  double *KEYS;
  double &ratio;
  kint &subdomains;
  const kint &signal;
  kint &hole;

  kint nf_miss = 0, ne_miss = 0;
  kint nlist = 0;  // listed missing edges
  kint stamp = 1;
  kint np_start = 0;

  // A poll: true when the stage must return at once.
  bool stop();
  // A full element array (3108) that compaction frees: the rows compacted,
  // the map rebuilt and the flag cleared, true; false otherwise (the flag
  // stays).
  bool compact_on_full();
  // The rows compacted and the map rebuilt past a share of the capacity.
  void compact_above(double share);
  bool nothing_missing() const { return nf_miss == 0 && ne_miss == 0; }
  bool live(kint p) const { return VELEM[p - 1] > 0; }

  // A trace line at a negative print level.
  void debug_line(std::string_view text, kint a, kint b, double x);
  // A numbered message through prierr when IMPREA > 4.
  void say(kint kind, kint number, kint i1, kint i2);
  void check_volumes();
  void rebuild_map();
  // The recount of every required entity: false when it failed.
  bool count_all();
  // The missing edges, longest first.
  void list_missing();

  void face_recovery_pass(double c_face);
  void face_enforcement_step();
  // The first edge pass (shells); the edges it left.
  kint edge_recovery_pass(double base);
  // The pipe pass, run once.
  void edge_pipe_pass(double c_edge);
  // tet3tv (reconnection) or tat3tv (intersection): the remaining count,
  // and the edges left for one-by-one enforcement in npipe2.
  using PipePass = void (*)(const kint &, const kint *, const kint *, const kint &, const kint *, kint *, kint *,
                            const kint &, kint &, double *, kint *, const kint &, kint &, const kint &,
                            const kint *, kint *, kint &, kint &, const double &, kint *, kint &, kint &);
  kint pipe_pass(PipePass pass_fn, kint &npipe2, kint &d, double c_edge);
  // One-by-one enforcement of the edges the pipe passes left.
  void enforce_edges();
  // Forcing with added points, a poll, then optiar around every point it
  // added: true when the poll stopped the stage.
  bool force_with_points(double c_force, double c_opt, kint level);
  void optiar_at(kint p, double coefficient, kint limit, kint &changes);
  // bouger over the points added since np_start.
  void relocate(double coefficient);
  // Sweeps of kilcoq over the points from `first` while a sweep removes
  // one; false on a kernel error. nv falls to the highest point above
  // np_start still in the mesh.
  bool remove_points(kint first, double threshold, double growth);
  // Vertex 1 <- 2, 2 <- 3, 3 <- 1 with the neighbours: an even
  // permutation, so the orientation stays.
  void rotate(kint e);
  // The shells of the listed missing edges optimised with c_opt: how many
  // changed.
  kint optimise_missing_edge_shells(double c_opt);
  // optiar with quality `coefficient` around v = first, first + step, ...
  // up to `last`: the changes summed.
  kint optiar_sweep(kint first, kint step, kint last, double coefficient, kint level);
  // optiar with quality `coefficient` around every vertex of the missing
  // faces and of their balls: the changes summed.
  kint optiar_about_missing_faces(double coefficient, kint level);
  // The outer elements flagged from the element of point 1.
  void component_search();
};

}  // namespace qv::tetra

#endif
