// The conversion of the finished linear mesh into ten-node tetrahedra:
// nodes created and numbered, every element judged by its Jacobian, the
// invalid ones reported, and the nodes in use renumbered after the vertices.

#include <algorithm>

#include "tetra/kernel/mesh/tet_upkeep.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/messages/timer_control.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/p2/p2_elements.h"

namespace qv::tetra {
namespace {

struct Reports {
  kint k;
  KernelRecord &r;
  bool trace() const { return r.m_utvor1.IMPRE < 0; }
  // A progress report with its datum.
  void progress(kint code, kint datum = 0) const {
    r.m_utvor1.CODERR = 0;
    r.m_utvor5.INDERR(1) = datum;
    prierr(k, 7, code);
  }
  void warning(kint code, kint datum = 0) const {
    r.m_utvor1.CODERR = code;
    r.m_utvor5.INDERR(1) = datum;
    prierr(k, 7, 0);
  }
  void line(const KernelLine &l) const {
    if (trace()) tet_unit_write(k, r.m_utvor1.IMPRIM, l.view());
  }
};

}  // namespace

void p2_renumber_nodes(kint *NODES, const kint &NE, double *COOR, double *SAVED, kint &NV, const kint &NV_ENTRY,
                       kint *NEW_NUMBER) {
  for (kint i = 1; i <= NV; ++i) NEW_NUMBER[i - 1] = i <= NV_ENTRY ? i : 0;
  kint next = NV_ENTRY;
  for (kint e = 1; e <= NE; ++e)
    for (int j = 0; j < 6; ++j) {
      kint &n = NODES[6 * (e - 1) + j];
      if (NEW_NUMBER[n - 1] == 0) NEW_NUMBER[n - 1] = ++next;
      n = NEW_NUMBER[n - 1];
    }
  std::copy(COOR, COOR + 3 * NV, SAVED);
  for (kint i = 1; i <= NV; ++i) {
    const kint to = NEW_NUMBER[i - 1];
    if (to != 0) std::copy(SAVED + 3 * (i - 1), SAVED + 3 * i, COOR + 3 * (to - 1));
  }
  NV = next;
}

void trp1p2_dist(const kint &k, kint *ELEM, kint *NEIG, kint &NE, kint &, double *COOR, double *SAVED, kint &NV,
                 kint &NV_ENTRY, kint &NVMAX, kint &NVFIX, kint *, kint &, kint *NODES, kint *FACES,
                 kint *FACE_NODES, kint &NF, kint *FACE_HASH, kint *FACE_HEAD, kint &NEDGE_MAX, kint *EDGE_HASH,
                 kint *EDGE_HEAD, kint &JACOBIAN_OPTION, kint &NEG, kint &CONVERSION_STATUS,
                 kint *VERTEX_ELEMENT, kint *NODE_ELEMENT, kint &LIST_COUNT, kint *LIST, kint &LIST_SIZE,
                 kint *TFIRST, kint *TNEXT, kint &TCAP, kint *THEAD, kint *VALUES, kint &) {
  KernelRecord &r = tet_sd_record(k);
  const Reports rep{k, r};
  double *jac = reinterpret_cast<double *>(VALUES);
  r.m_utvor1.CODERR = 0;
  r.m_utvor4.LERROR = false;
  r.m_utvor4.LPLMEM = false;
  CONVERSION_STATUS = 1;
  tet_cpu_timer(k, 1, r.m_chrono1.CPU_TETRAG.data);
  const kint entry_verbosity = r.m_utvor1.IMPREA;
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

  const kint estimate = static_cast<kint>(static_cast<double>(NV) + 2.0 * static_cast<double>(NE));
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
    return finish();
  }
  if (r.m_utvor1.IMPREA > 5) rep.progress(7030);
  p2nuno(k, ELEM, NE, NV, NV_ENTRY, NODES, VERTEX_ELEMENT, NODE_ELEMENT, COOR, TFIRST, TNEXT, TCAP, THEAD);

  // Pass start.
  const char *mode = "NOEUDS";
  rep.line(KernelLine().text(" RE-INIT DE DEPART"));
  std::fill_n(VERTEX_ELEMENT, NVMAX, 0);
  tet_build_vertex_to_tetra(k, ELEM, NE, VERTEX_ELEMENT, NV);
  LIST_COUNT = 1;
  std::fill_n(LIST, LIST_SIZE, 0);
  kint touched_total = 0, pass = 1;
  if (r.m_utvor1.IMPREA > 5) rep.progress(7040, pass);

  // Validity check.
  double deficit = 0;
  NEG = rep.trace() ? 0 : -200;
  p2bilan(k, ELEM, NODES, NE, COOR, NV, mode, "DEPART", NEG, deficit);
  bool closing = false;
  if (NEG == 0) {
    if (r.m_utvor1.IMPREA > 5) rep.progress(7050);
    rep.line(KernelLine().text("    ** P2LOAD"));
    p2load(k, ELEM, NODES, NE, COOR, NV, mode, "P2P2P2", NEG, deficit, jac);
    // Final optimisation of the free points.
    kint moves = 0;
    const double coarse = 5.0, fine = 1.995;
    p2opt2(k, ELEM, NEIG, NE, jac, COOR, coarse, NV, NVFIX, NODES, mode, VERTEX_ELEMENT, NODE_ELEMENT, LIST,
           LIST_COUNT, mark_size, moves);
    if (NEG == 0) {
      p2opt2(k, ELEM, NEIG, NE, jac, COOR, fine, NV, NVFIX, NODES, mode, VERTEX_ELEMENT, NODE_ELEMENT, LIST,
             LIST_COUNT, mark_size, moves);
    } else {
      NEG = rep.trace() ? -100 : 0;
      p2bilan(k, ELEM, NODES, NE, COOR, NV, mode, "LAB776", NEG, deficit);
    }
    closing = true;
  } else {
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
    if (JACOBIAN_OPTION == 0) {
      if (r.m_utvor1.IMPREA > 5) rep.progress(7062);
    } else {
      // Surface correction: the boundary curvature carried inside, the
      // input vertices put back after it.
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
      // The correction cascade that would advance it is not built: the
      // first pass's copy-back always runs.
      const kint iteration = 0;
      if (iteration == 0) std::copy(SAVED, SAVED + 3 * NVFIX, COOR);
      p2load(k, ELEM, NODES, NE, COOR, NV, mode, "P2SIGA", NEG, deficit, jac);
      if (NEG == 0) {
        rep.line(KernelLine().text("    %% P2SIGA OK"));
        if (r.m_utvor1.IMPREA > 5) rep.progress(7066);
        CONVERSION_STATUS = 0;
      }
      // Without the correction cascade the invalid elements left are
      // reported.
    }
  }
  if (closing) {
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
    if (JACOBIAN_OPTION == 0) r.m_utvor4.LERROR = true;
    if (rep.trace()) {
      rep.line(KernelLine().text(" %% WARNING: INVALID OUTPUT MESH ").integer(NEG).text("NEGATIVE ELEMENTS ")
                   .text("        ").real(deficit));
    } else {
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
      if (a[0] != b[0] || a[1] != b[1] || a[2] != b[2]) rep.warning(7008, i);
    }
    r.m_utvor1.CODERR = 0;
  }

  p2_renumber_nodes(NODES, NE, COOR, SAVED, NV, NV_ENTRY, VERTEX_ELEMENT);
  finish();
}

}  // namespace qv::tetra
