// The conversion of the finished linear mesh into ten-node tetrahedra:
// nodes created and numbered, every element judged by its Jacobian, the
// invalid ones reported, and the nodes in use renumbered after the vertices.

#include <algorithm>
#include <string_view>

#include "tetra/kernel/mesh/tet_upkeep.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/messages/timer_control.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/p2/p2_elements.h"

namespace qv::tetra {
namespace {

// Drives the conversion from node creation to a renumbered quadratic mesh. trp1p2_dist creates the
// nodes, then works in passes: it counts the elements whose Jacobian is not positive, tries a
// surface correction, and hands what is left to Cascade::run. The way run ends picks the final
// optimisation, the closing count, or Cascade::vertex_moves, which may ask for another pass or for
// the nodes to be rebuilt. Cascade holds references to the driver's variables, so NEG, deficit,
// mode and the mesh counts are shared state, and decisions hold only while NEG and jac match the
// coordinates.
struct Reports {
  kint k;
  KernelRecord &r;
  bool trace() const { return r.m_utvor1.IMPRE < 0; }
  // A progress report with its datum.
  void progress(kint code, kint datum = 0) const {
    // A pending code is wiped here, so a caller that must keep a failure's code saves it first, as
    // finish does in trp1p2_dist.
    r.m_utvor1.CODERR = 0;
    r.m_utvor5.INDERR(1) = datum;
    prierr(k, 7, code);
  }
  void warning(kint code, kint datum = 0) const {
    // The code stays in CODERR after the report; the callers here set it back to 0 once their
    // warnings are out.
    r.m_utvor1.CODERR = code;
    r.m_utvor5.INDERR(1) = datum;
    prierr(k, 7, 0);
  }
  void line(const KernelLine &l) const {
    if (trace()) tet_unit_write(k, r.m_utvor1.IMPRIM, l.view());
  }
};

// The correction cascade: stage after stage, each followed by a recount
// (from the stored values where the stage keeps them current, else a
// reload), a cycle of node corrections repeated while the deficit falls,
// and an escalation level bringing in the heavier stages one at a time.
struct Cascade {
  kint k;
  KernelRecord &r;
  const Reports &rep;
  kint *ELEM, *NEIG;
  // References, because a rebuild puts NE and NV back in the driver while this object, built once
  // before the passes, stays in use.
  kint &NE;
  double *jac, *COOR;
  kint &NV, &NV_ENTRY, &NVMAX, &NVFIX;
  kint *NODES;
  const char *&mode;
  kint &NEG;
  double &deficit;
  kint &option;
  kint *VERTEX_ELEMENT, *NODE_ELEMENT, *LIST;
  kint &LIST_COUNT;
  // One less than the length of LIST.
  const kint mark_size;
  // touched_total restarts with each pass, while iteration runs on across passes.
  kint &touched_total, &iteration;

  // kQuiet ends like kSuccess but has no label to print. kGiveUp leads to vertex_moves for options
  // 2 and 4 and to the closing count for the others.
  enum class End { kSuccess, kQuiet, kGiveUp, kEnd };
  // kNextPass keeps the present nodes, kRebuild creates them again before the next pass, and kEnd
  // goes to the final report.
  enum class Move { kNextPass, kRebuild, kEnd };
  // Every restart of the cycle (after a deficit fall of 5 %, after p2cnso
  // or p2paso changed something, after the optimisation improved) shares
  // the optimisation's bound on the cycles counted: an element no stage
  // can repair ends the cascade in bounded time.
  static constexpr kint kInnerLimit = 47;

  void recount(const char *label) { p2stat(k, ELEM, NODES, NE, jac, COOR, NV, label, NEG, deficit); }
  // Needed after p2bound, p2nxyz and p2dxyz: they are not handed jac, so its values are out of
  // date once coordinates have moved.
  void reload(const char *label) { p2load(k, ELEM, NODES, NE, COOR, NV, mode, label, NEG, deficit, jac); }
  // The counter of report 7065 advances at every verbosity.
  void advance() {
    // A non-zero value also tells the driver that later stages have run, after which it stops
    // putting the input vertices back following the surface correction.
    ++iteration;
    if (r.m_utvor1.IMPREA > 4) rep.progress(7065, iteration);
  }
  void unco(kint &touched, kint &mods) {
    p2unco(k, ELEM, NEIG, NE, jac, COOR, NV, NV_ENTRY, NVFIX, NODES, mode, LIST, LIST_COUNT, mark_size, touched,
           mods, NEG, option);
  }
  void sw23(double factor, kint &mods) {
    const kint nv1 = NV_ENTRY;
    p2sw23(k, ELEM, NEIG, NE, jac, COOR, NV, nv1, NVFIX, NODES, mode, LIST, LIST_COUNT, factor, mark_size, NVMAX,
           NVMAX, mods, NEG);
  }
  void relo(kint &mods) {
    const kint unused = 0;
    p2relo(k, ELEM, NEIG, NE, jac, COOR, NV, NV_ENTRY, NVFIX, NODES, mode, unused, unused, LIST, LIST_COUNT,
           mark_size, mods, NEG);
  }
  void dxco(kint &touched, kint &mods) {
    p2dxco(k, ELEM, NEIG, NE, jac, COOR, NV, NV_ENTRY, NVFIX, NODES, mode, LIST, LIST_COUNT, mark_size, touched,
           mods, NEG, option);
  }
  // The node correctors by name, with their step.
  void correct(const char *name, double step, kint &mods) {
    // Names are compared by content. One that matches none of the seven runs nothing and leaves
    // mods as the previous stage set it, so a misspelt name would pass for that stage's result.
    const std::string_view n(name);
    if (n == "P2COU1") p2cou1(k, ELEM, NEIG, NE, jac, COOR, NV, NVMAX, NVFIX, NODES, mode, step, mods, NEG);
    if (n == "P2COU2") p2cou2(k, ELEM, NEIG, NE, jac, COOR, NV, NVMAX, NVFIX, NODES, mode, step, mods, NEG);
    if (n == "P2COFA")
      p2cofa(k, ELEM, NEIG, NE, jac, COOR, NV, NVMAX, NVFIX, NODES, mode, VERTEX_ELEMENT, NODE_ELEMENT, step, mods,
             NEG);
    if (n == "P2EQAR")
      p2eqar(k, ELEM, NEIG, NE, jac, COOR, NV, NV_ENTRY, NVFIX, NODES, mode, VERTEX_ELEMENT, NODE_ELEMENT, step,
             mods, NEG);
    if (n == "P2BASO")
      p2baso(k, ELEM, NEIG, NE, jac, COOR, NV, NV_ENTRY, NVFIX, NODES, mode, VERTEX_ELEMENT, NODE_ELEMENT, step,
             LIST, LIST_COUNT, mark_size, mods, NEG);
    if (n == "P2CNSO")
      p2cnso(k, ELEM, NEIG, NE, jac, COOR, NV, NV_ENTRY, NVFIX, NODES, mode, VERTEX_ELEMENT, NODE_ELEMENT, step,
             LIST, LIST_COUNT, mark_size, mods, NEG);
    if (n == "P2PASO")
      p2paso(k, ELEM, NEIG, NE, jac, COOR, NV, NV_ENTRY, NVFIX, NODES, mode, VERTEX_ELEMENT, NODE_ELEMENT, step,
             LIST, LIST_COUNT, mark_size, mods, NEG);
  }
  void optimise(double factor, kint &mods) {
    // p2opt2 is not given NEG, so callers learn from mods whether anything changed, and NEG stays
    // that of the last count.
    p2opt2(k, ELEM, NEIG, NE, jac, COOR, factor, NV, NVFIX, NODES, mode, VERTEX_ELEMENT, NODE_ELEMENT, LIST,
           LIST_COUNT, mark_size, mods);
  }
  void counts_line(const char *text, kint best) const {
    rep.line(KernelLine().text(text).integer(NEG).integer(best));
  }

  End run(const char *&label) {
    kint touched = 0, mods = 0;
    auto success = [&](const char *name) {
      // label is set nowhere else, so the driver may print it only on kSuccess; on the other ends
      // it is still null.
      label = name;
      return End::kSuccess;
    };
    auto after_unco = [&] {
      if (touched == 0)
        recount("P2UNCO");
      else
        reload("P2UNCO");
    };
    // A corrector followed, when it changed something, by a recount and
    // the success test; true on success.
    auto corrector = [&](const char *name, double step) {
      // Success rests on the fresh recount, not on the NEG the stage handed back. mods keeps the
      // stage's value, which the cycle reads after a false return.
      correct(name, step, mods);
      if (mods == 0) return false;
      recount(name);
      return NEG == 0;
    };
    // The first sequence.
    unco(touched, mods);
    if (mods != 0) {
      touched_total += touched;
      // Already valid after the first stage: run ends with no label, and the driver still goes on
      // to the final optimisation.
      if (NEG == 0) return End::kQuiet;
      after_unco();
    }
    sw23(10.0, mods);
    relo(mods);
    // Tested even when p2relo changed nothing, since p2sw23 just before it also works on NEG.
    if (NEG == 0) return success("P2RELO");
    if (mods != 0) recount("P2RELO");
    // From here iteration is non-zero, so a later pass keeps the vertices where the stages left
    // them.
    advance();
    dxco(touched, mods);
    if (mods != 0) {
      touched_total += touched;
      recount("P2DXCO");
      if (NEG == 0) return success("P2DXCO");
    }
    advance();
    unco(touched, mods);
    if (mods != 0) {
      touched_total += touched;
      if (NEG == 0) return success("P2UNCO");
      after_unco();
    }
    correct("P2COU1", 1.0, mods);
    if (mods != 0) {
      // For this corrector the stage's own NEG decides success; the recount serves only to refresh
      // the count and the deficit when elements remain invalid.
      if (NEG == 0) return success("P2COU1");
      recount("P2COU1");
    }
    if (corrector("P2BASO", 0.01)) return success("P2BASO");

    // The cycle.
    kint inner = 0, level = 0;
    for (;;) {
      correct("P2COU1", 1.0, mods);
      if (mods != 0) {
        if (NEG == 0) return success("P2COU1");
        recount("P2COU1");
      }
      correct("P2COU2", 0.1, mods);
      if (mods != 0) {
        if (NEG == 0) return success("P2COU2");
        recount("P2COU2");
      }
      // Taken after P2COU1 and P2COU2, so the fall measured below is that of P2BASO, P2COFA and
      // P2EQAR. p2sw23 is not handed the deficit and counts through mods.
      const double deficit_before = deficit;
      if (corrector("P2BASO", 0.01)) return success("P2BASO");
      if (corrector("P2COFA", 0.001)) return success("P2COFA");
      if (corrector("P2EQAR", 0.01)) return success("P2EQAR");
      sw23(2.0, mods);
      ++inner;
      // With 100 before, a deficit of 94 restarts the cycle because 95 > 94, while 96 does not
      // unless p2sw23 changed something. The heavier stages below are reached only when the cheap
      // ones stall or the rounds run out.
      if ((0.95 * deficit_before > deficit || mods != 0) && inner <= kInnerLimit) continue;
      if (corrector("P2CNSO", 1.0)) return success("P2CNSO");
      // mods is still that of P2CNSO: a change that left invalid elements sends the cycle back to
      // the lighter stages before P2PASO is tried.
      if (mods != 0 && inner <= kInnerLimit) continue;
      if (corrector("P2PASO", 0.5)) return success("P2PASO");
      if (mods != 0 && inner <= kInnerLimit) continue;
      mods = 0;
      // p2vv21 gets another try in later rounds until it changes something; its first change moves
      // the level to 1 and retires it.
      if (level == 0) {
        p2vv21(k, ELEM, NEIG, NE, jac, COOR, NV, NV_ENTRY, NVFIX, NODES, mode, 1.5, 0.9, LIST, LIST_COUNT,
               mark_size, mods, NEG);
        if (mods != 0) {
          if (NEG == 0) return success("P2VV21");
          level = 1;
        }
      }
      // Also entered in the round where p2vv21 has just raised the level to 1. A change here sets
      // level 2, which retires this step in turn.
      if (level <= 1) {
        mods = 0;
        unco(touched, mods);
        if (mods != 0) {
          touched_total += touched;
          if (NEG == 0) return success("P2UNCO");
          after_unco();
          level = 2;
        }
      }
      if (corrector("P2BASO", 0.1)) return success("P2BASO");
      optimise(1.95, mods);
      if (inner <= kInnerLimit && mods > 0) continue;

      // Escalation.
      if (level > 20) return End::kGiveUp;
      // Level 3 means p2bound changed something on an earlier arrival, so p2surf is next. It is
      // read before the level is raised below.
      bool surface = level == 3;
      if (level >= 4) ++level;
      if (level <= 2) {
        touched = 0;
        advance();
        // Option 1 skips p2bound and goes straight to p2surf.
        if (option > 1) {
          p2bound(k, ELEM, NE, COOR, NVMAX, NVFIX, NODES, NODE_ELEMENT, mode, touched, mods, NEG, option);
          touched_total += touched;
          if (mods != 0) {
            NEG = 0;
            reload("P2BOUN");
            if (NEG == 0) return success("P2BOUN");
            // The cycle gets a chance to use the change first; p2surf waits for the next arrival.
            level = 3;
            continue;
          }
        }
        // p2bound was skipped or changed nothing, so p2surf takes its turn in this same arrival.
        surface = true;
      }
      if (surface) {
        touched = 0;
        p2surf(k, ELEM, NEIG, NE, jac, COOR, NV, NVFIX, NODES, mode, touched, mods, NEG);
        touched_total += touched;
        // The level is now past 3 whether or not p2surf changed anything, and it never falls, so
        // p2bound and p2surf each run at most once per call of run.
        level = 5;
        if (mods != 0) {
          NEG = 0;
          reload("P2SURF");
          if (NEG == 0) return success("P2SURF");
          level = 4;
          continue;
        }
      }
      const kint spare = 0;
      p2nxyz(k, ELEM, spare, NE, COOR, 0.01, spare, spare, NVFIX, NODES, mode, spare, spare, spare, spare, spare,
             mods, NEG);
      // The last resort changed nothing, so another round has no new stage to offer.
      if (mods == 0) return End::kGiveUp;
      NEG = 0;
      // Coordinates may have moved without jac, so the values are recomputed before the loop
      // starts again from P2COU1.
      reload("P2NXYZ");
      if (NEG == 0) return success("P2NXYZ");
    }
  }

  // The vertex-move path after giving up (options 2 and 4): the invalid
  // elements straightened; progress on BEST starts a new pass, no progress
  // puts the input vertices back and starts one up to pass 20, where the
  // nodes are rebuilt, and ends after it.
  Move vertex_moves(kint pass, kint &best, const double *SAVED) {
    reload("P2DXYZ");
    // p2dxyz works on a copy, so nothing it does to this argument reaches the driver's option.
    kint option_copy = option, touched = 0, mods = 0;
    p2dxyz(k, ELEM, NEIG, NE, COOR, NV, NVFIX, NODES, mode, touched, NEG, option_copy);
    reload("P2DXYZ");
    // best starts at NE: with 1000 elements and 40 invalid, the first try is progress, and the
    // next pass must then get below 40.
    if (NEG < best) {
      counts_line(" on a progresse", best);
    } else {
      mode = "NOEUDS";
      optimise(5.0, mods);
      option_copy = 2;
      p2dxyz(k, ELEM, NEIG, NE, COOR, NV, NVFIX, NODES, mode, touched, NEG, option_copy);
      reload("P2DXYZ");
      if (NEG < best) {
        counts_line(" Progresse 2", best);
        // option refers to the driver's JACOBIAN_OPTION, so a run begun with option 4 goes on as
        // option 2.
        option = 2;
      } else {
        counts_line(" Pas progresse 2", best);
        // Only the first NVFIX points are restored; the other points stay where the moves left
        // them.
        std::copy(SAVED, SAVED + 3 * NVFIX, COOR);
        // The comparison starts afresh, since the restored vertices undo what the old best was
        // measured on.
        best = NE;
        option = 2;
        // Without progress, pass 7 gives kNextPass, pass 20 kRebuild and pass 21 kEnd. The rebuild
        // happens only if pass 20 itself fails to progress; after that, only a falling best earns
        // another pass.
        return pass == 20 ? Move::kRebuild : pass < 20 ? Move::kNextPass : Move::kEnd;
      }
    }
    best = NEG;
    recount("P2DXYZ");
    mode = "NOEUDS";
    optimise(5.0, mods);
    return Move::kNextPass;
  }
};

}  // namespace

// Entry vertices keep their numbers, nodes are numbered by first use in element order, and unused
// nodes drop out. With NV_ENTRY 4, NV 7 and elements that name node 6, then 5, node 6 becomes 5,
// node 5 becomes 6, node 7 vanishes and NV ends at 6. NEW_NUMBER needs NV entries and SAVED 3 * NV
// values; both are overwritten.
void p2_renumber_nodes(kint *NODES, const kint &NE, double *COOR, double *SAVED, kint &NV, const kint &NV_ENTRY,
                       kint *NEW_NUMBER) {
  // Zero marks a node that no element has named yet.
  for (kint i = 1; i <= NV; ++i) NEW_NUMBER[i - 1] = i <= NV_ENTRY ? i : 0;
  kint next = NV_ENTRY;
  for (kint e = 1; e <= NE; ++e)
    for (int j = 0; j < 6; ++j) {
      kint &n = NODES[6 * (e - 1) + j];
      if (NEW_NUMBER[n - 1] == 0) NEW_NUMBER[n - 1] = ++next;
      n = NEW_NUMBER[n - 1];
    }
  // The new order can be a permutation, so moving points inside COOR could overwrite one not yet
  // moved; the copy is the source.
  std::copy(COOR, COOR + 3 * NV, SAVED);
  for (kint i = 1; i <= NV; ++i) {
    const kint to = NEW_NUMBER[i - 1];
    if (to != 0) std::copy(SAVED + 3 * (i - 1), SAVED + 3 * i, COOR + 3 * (to - 1));
  }
  NV = next;
}

// CONVERSION_STATUS is 1 from the start, 0 when the surface correction alone cleared the mesh, and
// -1 when node creation failed. After a normal end VERTEX_ELEMENT holds the new point numbers and
// SAVED the coordinates in the old order.
void trp1p2_dist(const kint &k, kint *ELEM, kint *NEIG, kint &NE, kint &, double *COOR, double *SAVED, kint &NV,
                 kint &NV_ENTRY, kint &NVMAX, kint &NVFIX, kint *, kint &, kint *NODES, kint *FACES,
                 kint *FACE_NODES, kint &NF, kint *FACE_HASH, kint *FACE_HEAD, kint &NEDGE_MAX, kint *EDGE_HASH,
                 kint *EDGE_HEAD, kint &JACOBIAN_OPTION, kint &NEG, kint &CONVERSION_STATUS,
                 kint *VERTEX_ELEMENT, kint *NODE_ELEMENT, kint &LIST_COUNT, kint *LIST, kint &LIST_SIZE,
                 kint *TFIRST, kint *TNEXT, kint &TCAP, kint *THEAD, kint *VALUES, kint &) {
  KernelRecord &r = tet_sd_record(k);
  const Reports rep{k, r};
  // VALUES serves as the Jacobian store, one double per element, so it must have room for NE of
  // them.
  double *jac = reinterpret_cast<double *>(VALUES);
  r.m_utvor1.CODERR = 0;
  // Both flags are cleared first because they are how a failed node creation is recognised below.
  r.m_utvor4.LERROR = false;
  r.m_utvor4.LPLMEM = false;
  CONVERSION_STATUS = 1;
  tet_cpu_timer(k, 1, r.m_chrono1.CPU_TETRAG.data);
  const kint entry_verbosity = r.m_utvor1.IMPREA;
  // An entry level of 5 becomes 6 and passes the tests for more than 5; tracing then forces 5,
  // which silences those reports in favour of the trace lines. finish puts the entry level back.
  if (r.m_utvor1.IMPREA == 5) r.m_utvor1.IMPREA = 6;
  if (rep.trace()) r.m_utvor1.IMPREA = 5;
  if (rep.trace() || r.m_utvor1.IMPREA > 4) rep.progress(7010);
  auto finish = [&] {
    // The closing report must not wipe a failure's code.
    const kint code = r.m_utvor1.CODERR;
    if (entry_verbosity > 4) rep.progress(7090);
    r.m_utvor1.CODERR = code;
    r.m_utvor1.IMPREA = entry_verbosity;
    tet_cpu_timer(k, 2, r.m_chrono1.CPU_TETRAG.data);
  };

  // 100 vertices and 400 elements give 900. It must be computed while NV still counts vertices
  // alone.
  const kint estimate = static_cast<kint>(static_cast<double>(NV) + 2.0 * static_cast<double>(NE));
  // This fixes the border between vertices and nodes that renumbering relies on: points above it
  // are nodes.
  NV_ENTRY = NV;
  // The list doubles as the element stamps of node creation, from 0.
  const kint mark_size = LIST_SIZE - 1;
  if (r.m_utvor1.IMPREA > 5) rep.progress(7020);
  p2cono(k, FACES, FACE_NODES, NF, FACE_HASH, FACE_HEAD, NEDGE_MAX, EDGE_HASH, EDGE_HEAD, ELEM, NEIG, NE, COOR,
         SAVED, estimate, NV, NV_ENTRY, NVFIX, VERTEX_ELEMENT, NODE_ELEMENT, LIST_COUNT, LIST, mark_size, TFIRST,
         TNEXT, TCAP, THEAD);
  if (r.m_utvor4.LERROR || r.m_utvor4.LPLMEM) {
    // The caller sees only the status: the error is told here, with its
    // code (1000, a boundary triangle given twice; 9999 and the routine's
    // name otherwise), at every verbosity.
    if (r.m_utvor1.CODERR != 0) prierr(k, kPrierrGenericKind, -1);
    NEG = 0;
    JACOBIAN_OPTION = 0;
    CONVERSION_STATUS = -1;
    // Leaves without renumbering, but still restores the verbosity and makes the closing timer
    // call.
    return finish();
  }
  if (r.m_utvor1.IMPREA > 5) rep.progress(7030);
  // NODES is not passed to p2cono, so this call has to come before any stage that reads the six
  // nodes of an element.
  p2nuno(k, ELEM, NE, NV, NV_ENTRY, NODES, VERTEX_ELEMENT, NODE_ELEMENT, COOR, TFIRST, TNEXT, TCAP, THEAD);

  // The counts a rebuild goes back to, kept because the stages hold NE and NV by reference.
  const kint entry_nt = NE, entry_nv = NV_ENTRY;
  kint pass = 0, iteration = 0, best = NE, touched_total = 0;
  const char *mode = "NOEUDS";
  double deficit = 0;
  Cascade cascade{k, r, rep, ELEM, NEIG, NE, jac, COOR, NV, NV_ENTRY, NVMAX, NVFIX, NODES, mode, NEG, deficit,
                  JACOBIAN_OPTION, VERTEX_ELEMENT, NODE_ELEMENT, LIST, LIST_COUNT, mark_size, touched_total,
                  iteration};
  // Where a pass goes on: the final optimisation, the closing count or the
  // final report.
  enum class After { kOptimise, kClose, kReport } after = After::kReport;
  for (;;) {
    // Pass start.
    rep.line(KernelLine().text(" RE-INIT DE DEPART"));
    std::fill_n(VERTEX_ELEMENT, NVMAX, 0);
    tet_build_vertex_to_tetra(k, ELEM, NE, VERTEX_ELEMENT, NV);
    LIST_COUNT = 1;
    // Node creation and the previous pass used the same list; stamps left in it could be taken for
    // marks of this pass.
    std::fill_n(LIST, LIST_SIZE, 0);
    touched_total = 0;
    ++pass;
    mode = "NOEUDS";
    if (r.m_utvor1.IMPREA > 5) rep.progress(7040, pass);

    // Validity check.
    NEG = rep.trace() ? 0 : -200;
    p2bilan(k, ELEM, NODES, NE, COOR, NV, mode, "DEPART", NEG, deficit);
    if (NEG == 0) {
      if (r.m_utvor1.IMPREA > 5) rep.progress(7050);
      rep.line(KernelLine().text("    ** P2LOAD"));
      // p2bilan is not given jac, so it is filled here, before the final optimisation reads it.
      p2load(k, ELEM, NODES, NE, COOR, NV, mode, "P2P2P2", NEG, deficit, jac);
      after = After::kOptimise;
      break;
    }
    NEG = rep.trace() ? -100 : 0;
    p2bilan(k, ELEM, NODES, NE, COOR, NV, mode, "DEPART", NEG, deficit);
    rep.line(KernelLine().text("    %% # of negative jacobians").integer(NEG));
    // The surface diagnostics mark facets in the work list (entry f + 1 for
    // facet f), cleared after them; a list too short for them skips them.
    if (rep.trace() && NF < LIST_SIZE) {
      rep.line(KernelLine().text("    ** P2COSU"));
      p2cosu(k, FACES, FACE_NODES, NF, COOR, NVMAX, LIST_COUNT, LIST, LIST_SIZE);
      rep.line(KernelLine().text("    ** P2ANTR"));
      const double bound = 0.501;
      p2antr(k, FACES, FACE_NODES, NF, COOR, NVMAX, bound, LIST_COUNT, LIST, LIST_SIZE);
      std::fill_n(LIST + 1, NF, 0);
    }
    // Option 0 only judges the mesh. NEG is non-zero here, so the final report raises LERROR.
    if (JACOBIAN_OPTION == 0) {
      if (r.m_utvor1.IMPREA > 5) rep.progress(7062);
      after = After::kReport;
      break;
    }

    // Surface correction: the boundary curvature carried inside, the input
    // vertices put back after it while no later stage has run.
    if (r.m_utvor1.IMPREA > 5) rep.progress(7064);
    rep.line(KernelLine().text("    ** SURFACE CORRECTION").integer(JACOBIAN_OPTION));
    mode = "NOEUDS";
    touched_total = 0;
    kint touched = -1, modifications = 0;
    p2bound(k, ELEM, NE, COOR, NVMAX, NVFIX, NODES, NODE_ELEMENT, mode, touched, modifications, NEG,
            JACOBIAN_OPTION);
    p2siga(k, ELEM, NEIG, NE, COOR, jac, NV, NVFIX, NODES, VERTEX_ELEMENT, NODE_ELEMENT, LIST, LIST_COUNT,
           mark_size);
    NEG = 0;
    if (iteration == 0) std::copy(SAVED, SAVED + 3 * NVFIX, COOR);
    // Has to follow the restoring of the vertices, so that jac and NEG describe the coordinates
    // now in COOR.
    p2load(k, ELEM, NODES, NE, COOR, NV, mode, "P2SIGA", NEG, deficit, jac);
    if (NEG == 0) {
      rep.line(KernelLine().text("    %% P2SIGA OK"));
      if (r.m_utvor1.IMPREA > 5) rep.progress(7066);
      CONVERSION_STATUS = 0;
      after = After::kReport;
      break;
    }

    // Correction.
    const char *label = nullptr;
    const Cascade::End end = cascade.run(label);
    if (end == Cascade::End::kSuccess) {
      rep.line(KernelLine().text("    %% ").text(label).text(" OK"));
      if (r.m_utvor1.IMPREA > 5) rep.progress(7066);
      after = After::kOptimise;
      break;
    }
    if (end == Cascade::End::kQuiet) {
      after = After::kOptimise;
      break;
    }
    if (end == Cascade::End::kEnd) {
      after = After::kReport;
      break;
    }
    // Only options 2 and 4 may move input vertices to save the mesh; the others accept the
    // remaining invalid elements and close.
    if (end == Cascade::End::kGiveUp && JACOBIAN_OPTION != 2 && JACOBIAN_OPTION != 4) {
      after = After::kClose;
      break;
    }
    // The vertex-move path of options 2 and 4.
    const Cascade::Move move = cascade.vertex_moves(pass, best, SAVED);
    if (move == Cascade::Move::kEnd) {
      after = After::kReport;
      break;
    }
    if (move == Cascade::Move::kRebuild) {
      // The nodes built again from the entry mesh.
      NE = entry_nt;
      NV = entry_nv;
      const kint again = static_cast<kint>(static_cast<double>(NV) + 2.0 * static_cast<double>(NE));
      // Set again before creation, as at the start, so that the new nodes are numbered above the
      // vertices.
      NV_ENTRY = NV;
      p2conod(k, FACES, FACE_NODES, NF, FACE_HASH, FACE_HEAD, NEDGE_MAX, EDGE_HASH, EDGE_HEAD, ELEM, NEIG, NE, COOR,
              SAVED, again, NV, NV_ENTRY, NVFIX, VERTEX_ELEMENT, NODE_ELEMENT, LIST_COUNT, LIST, mark_size, TFIRST,
              TNEXT, TCAP, THEAD);
      if (r.m_utvor4.LERROR || r.m_utvor4.LPLMEM) {
        if (r.m_utvor1.CODERR != 0) prierr(k, kPrierrGenericKind, -1);
        NEG = 0;
        JACOBIAN_OPTION = 0;
        CONVERSION_STATUS = -1;
        return finish();
      }
      // The old node numbers no longer fit the rebuilt nodes; NODES must be renewed before the
      // next pass counts anything.
      p2nuno(k, ELEM, NE, NV, NV_ENTRY, NODES, VERTEX_ELEMENT, NODE_ELEMENT, COOR, TFIRST, TNEXT, TCAP, THEAD);
    }
  }

  if (after == After::kOptimise) {
    // Final optimisation of the free points.
    mode = "NOEUDS";
    kint moves = 0;
    const double coarse = 5.0, fine = 1.995;
    p2opt2(k, ELEM, NEIG, NE, jac, COOR, coarse, NV, NVFIX, NODES, mode, VERTEX_ELEMENT, NODE_ELEMENT, LIST,
           LIST_COUNT, mark_size, moves);
    mode = "NOEUDS";
    // The finer second optimisation is run only on a valid mesh.
    if (NEG == 0) {
      p2opt2(k, ELEM, NEIG, NE, jac, COOR, fine, NV, NVFIX, NODES, mode, VERTEX_ELEMENT, NODE_ELEMENT, LIST,
             LIST_COUNT, mark_size, moves);
    } else {
      NEG = rep.trace() ? -100 : 0;
      p2bilan(k, ELEM, NODES, NE, COOR, NV, mode, "LAB776", NEG, deficit);
    }
    after = After::kClose;
  }
  if (after == After::kClose) {
    if (NEG != 0 && NEG != -10) {
      NEG = rep.trace() ? -100 : 0;
      p2bilan(k, ELEM, NODES, NE, COOR, NV, mode, "LAB777", NEG, deficit);
    }
    if (r.m_utvor1.IMPREA == 5 || rep.trace()) {
      double largest = 0;
      p2j2j1(k, ELEM, NODES, NE, COOR, NV, largest);
    }
  }

  // Final report.
  if (touched_total != 0) {
    r.m_utvor4.LWARNI = true;
    if (rep.trace()) {
      rep.line(KernelLine().text(" -- P2 SURFACE WITH INVALID TRIANGLES ").integer(touched_total));
      rep.line(KernelLine().text("    SEE ERROR LABELS (verbosity 5 or < 0) "));
    } else if (r.m_utvor1.IMPREA >= 6) {
      rep.warning(7002, touched_total);
      r.m_utvor1.CODERR = 0;
    }
    if (r.m_utvor1.IMPREA > 5) {
      if (NEG == 0) {
        rep.progress(7068);
      } else {
        // The invalid count reaches the caller; the failure flag is not
        // raised for an unsuccessful correction.
        rep.warning(7005);
        r.m_utvor1.CODERR = 0;
      }
    }
  }
  if (NEG != 0) {
    // Only a run that was not asked to correct fails on invalid elements; with correction
    // requested, the caller reads NEG.
    if (JACOBIAN_OPTION == 0) r.m_utvor4.LERROR = true;
    if (rep.trace()) {
      rep.line(KernelLine().text(" %% WARNING: INVALID OUTPUT MESH ").integer(NEG).text("NEGATIVE ELEMENTS ")
                   .text("        ").real(deficit));
    } else {
      // Refreshes jac for the element list below, since the last stage may have left it out of
      // date.
      p2load(k, ELEM, NODES, NE, COOR, NV, mode, "TRP1P2", NEG, deficit, jac);
      rep.warning(7000, NEG);
      if (r.m_utvor1.IMPREA > 4) {
        r.m_utvor1.CODERR = 7007;
        for (kint e = 1; e <= NE; ++e)
          if (jac[e - 1] <= 0) rep.warning(7007, e);
      }
      r.m_utvor1.CODERR = 0;
    }
  }
  if (JACOBIAN_OPTION > 1 && r.m_utvor1.IMPREA > 4) {
    for (kint i = 1; i <= NVFIX; ++i) {
      const double *a = COOR + 3 * (i - 1), *b = SAVED + 3 * (i - 1);
      // Exact comparison is enough: a vertex never moved, or copied back from SAVED, matches to
      // the last bit.
      if (a[0] != b[0] || a[1] != b[1] || a[2] != b[2]) rep.warning(7008, i);
    }
    r.m_utvor1.CODERR = 0;
  }

  // Comes last because it overwrites SAVED, which the vertex comparison above still needs, and
  // uses VERTEX_ELEMENT as its number table.
  p2_renumber_nodes(NODES, NE, COOR, SAVED, NV, NV_ENTRY, VERTEX_ELEMENT);
  finish();
}

}  // namespace qv::tetra
