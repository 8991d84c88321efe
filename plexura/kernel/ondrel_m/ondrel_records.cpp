// Lifecycle of the older core's records: the run's preparation and release,
// patch and curve records, the numbering of 3D curve points, and the
// unit's small helpers on the records.

#include <algorithm>
#include <cstring>

#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/xoqms_m/xoshare_tokens.h"
#include "plexura/kernel/xotms_m/xotms.h"
#include "common/support/side_file.h"

namespace {

// Frees the scratch stacks and the edge keys of the block.
void free_stacks(xos_glo_block &g) {
  ondrel_release(g.PilAretes);
  ondrel_release(g.stack_ijk);
  ondrel_release(g.stack_a);
  ondrel_release(g.stack_b);
  ondrel_release(g.stack_uv);
  ondrel_release(g.stack_xyz);
  ondrel_release(g.stack2_ijk);
  ondrel_release(g.stack2_a);
  ondrel_release(g.stack2_b);
  ondrel_release(g.stack2_uv);
  ondrel_release(g.stack2_xyz);
  ondrel_release(g.stack3_ijk);
  // The counts drop with the arrays: pxr_push_ab and push_chain write relative to nstack, so a
  // count left from the last run would start the next one in the middle of a fresh stack.
  g.nstack = g.nstack2 = g.nstack3 = g.nPilAretes = 0;
}

void free_point_arrays(xos_glo_block &g) {
  ondrel_release(g.renums);
  ondrel_release(g.renumc);
  ondrel_release(g.renump);
  g.nrenums = g.nrenumc = g.nrenump = 0;
  ondrel_release(g.vertices_refp);
  ondrel_release(g.curv_head);
  ondrel_release(g.curv_list);
  g.ncurv_head = g.ncurv_list = 0;
  ondrel_release(g.carte_extrem);
  ondrel_release(g.vertices_xyz);
  ondrel_release(g.sizemap);
  ondrel_release(g.backmap);
  ondrel_release(g.backflags);
  ondrel_release(g.support_grid_head);
  ondrel_release(g.support_grid_list);
  ondrel_release(g.smo3d_grid_head);
  ondrel_release(g.smo3d_grid_list);
}

// Each record owns arrays of its own, so records 1 to ns are emptied before the table goes. ns
// must still be the count the table was built with.
void free_patch_table(xow *w, xos_patch *&table, int ns) {
  if (!table) return;
  for (int is = 1; is <= ns; ++is) pxr_free_patch_record(w, &table[is]);
  ondrel_release(table);
}

// C3D and BACKC3D: one record each, created empty when missing.
void reset_single_record(xow *w, xos_patch *&record, const char *name) {
  // An existing record is emptied first because pxr_alloc_curve_table overwrites its pointers
  // without releasing them; arrays still held at that point would be lost.
  if (record) {
    pxr_free_patch_record(w, record);
  } else {
    record = ondrel_alloc<xos_patch>(w, 1, name);
    if (!record) return;
  }
  pxr_alloc_curve_table(w, record, 0);
}

void free_single_record(xow *w, xos_patch *&record) {
  if (!record) return;
  pxr_free_patch_record(w, record);
  ondrel_release(record);
}


int verbosity(const xow *w) { return w->xo2d.verb; }

}  // namespace

void pxr_free_imported_curves(xos_glo_block &g) {
  if (g.TI) {
    for (int k = 1; k <= g.nimp; ++k) pxr_imported_curve_clear(&g.TI[k]);
    ondrel_release(g.TI);
  }
  if (g.import_TC) {
    for (int k = 1; k <= g.nimp; ++k) pxr_curve_record_free(&g.import_TC[k]);
    ondrel_release(g.import_TC);
  }
  g.nimp = 0;
}

void xos_init(xow *w) {
  xos_glo_block &g = w->xos_glo;
  if (verbosity(w) > 9) {
    xo_send(w, "\n-------- xos_init - ");
    print_time_stamp(w);
  }
  // Every run draws the same sequence, from the work structure's generator.
  xo_seed_random(w, 1);
  init_echantil(w);
  if (w->error.status) return;

  // A run prepared over a previous one releases what that one left.
  free_point_arrays(g);
  free_stacks(g);
  pxr_free_imported_curves(g);
  free_patch_table(w, g.TC2D, g.ns);
  free_patch_table(w, g.BACKTC2D, g.ns);
  reset_single_record(w, g.BACKC3D, "BACKC3D");
  if (w->error.status) return;
  reset_single_record(w, g.C3D, "C3D");
  if (w->error.status) return;

  g.recompute_backmap_aniso = 1;
  // Half the vertex limit, but at least 1000: a limit of 5000 gives 2500, while 1500 gives 1000
  // instead of 750. The capacity tests of the stack helpers compare with this value, so it must
  // match the sizes allocated below.
  g.jmax_stack = w->xo2d.memory / 2 > 999 ? w->xo2d.memory / 2 : 1000;
  const long long j = g.jmax_stack;
  struct reals {
    double *&p;
    long long n;
    const char *name;
  };
  // In the order of the run's allocations, each tested at once.
  if (!(g.PilAretes = ondrel_alloc<std::int32_t>(w, 3 * j, "xow->xos_glo.PilAretes"))) return;
  if (!(g.stack_ijk = ondrel_alloc<std::int32_t>(w, 3 * j, "xow->xos_glo.stack_ijk"))) return;
  // Stacks a and b get one slot more than jmax_stack because pxr_push_ab fills them from index 1,
  // up to jmax_stack itself.
  const reals first[] = {{g.stack_a, j + 1, "xow->xos_glo.stack_a"},
                         {g.stack_b, j + 1, "xow->xos_glo.stack_b"},
                         {g.stack_uv, 2 * j, "xow->xos_glo.stack_uv"},
                         {g.stack_xyz, 3 * j, "xow->xos_glo.stack_xyz"}};
  for (const reals &r : first)
    if (!(r.p = ondrel_alloc<double>(w, r.n, r.name))) return;
  if (!(g.stack2_ijk = ondrel_alloc<std::int32_t>(w, 3 * j, "xow->xos_glo.stack2_ijk"))) return;
  const reals second[] = {{g.stack2_a, j + 1, "xow->xos_glo.stack2_a"},
                          {g.stack2_b, j + 1, "xow->xos_glo.stack2_b"},
                          {g.stack2_uv, 2 * j, "xow->xos_glo.stack2_uv"},
                          {g.stack2_xyz, 3 * j, "xow->xos_glo.stack2_xyz"}};
  for (const reals &r : second)
    if (!(r.p = ondrel_alloc<double>(w, r.n, r.name))) return;
  if (!(g.stack3_ijk = ondrel_alloc<std::int32_t>(w, 3 * j, "xow->xos_glo.stack3_ijk"))) return;

  // The same test stands in xos_free, so the mesh arrays are released under the condition that
  // allocated them; the two must change together.
  if (w->xo2d.communication != 1) {
    xotms_alloc_mesh_arrays(w);
    if (w->error.status) return;
  }
  g.nnull_patches = 0;

  // Gradation settings made consistent: no iteration means no gradation.
  double &gradation = w->xo2d.gradation;
  std::int32_t &iterations = w->xos.gradation_iterations;
  // The two settings switch each other off: zero or fewer iterations raise the gradation to 1e30,
  // and a gradation above 9e29 clears the iterations. With 3 iterations and a gradation of 0.5
  // neither case applies, and the floor below lifts it to 1.1.
  if (iterations <= 0) {
    iterations = 0;
    gradation = 1e30;
  } else if (gradation > 9e29) {
    iterations = 0;
  }
  if (gradation < 1.1) gradation = 1.1;

  const bool imported = std::strcmp(w->xos.import_format, "none") != 0 || g.nimp > 0;
  if (w->xos.hphy_flag == 1 && w->xos.hgeo_flag == 0 && !imported && iterations == 0 && !w->use_volume_proximity) {
    if (verbosity(w) > 9) xo_send(w, "constant size mesh => no gradation\n");
    iterations = 0;
    gradation = 1e30;
  }
  if (w->xos.aspect_ratio > 1) w->xos.aspect_ratio = 1 / w->xos.aspect_ratio;
}

void xos_free(xow *w) {
  xos_glo_block &g = w->xos_glo;
  if (verbosity(w) > 9) {
    xo_send(w, "\n-------- xos_free - ");
    print_time_stamp(w);
  }
  if (verbosity(w) > 49) xo_send(w, "xos_free: begin\n");
  free_point_arrays(g);
  if (g.TSMO)
    for (int is = 1; is <= g.ns; ++is) pxr_free_patch_record(w, &g.TSMO[is]);
  free_patch_table(w, g.BACKTC2D, g.ns);
  free_patch_table(w, g.TC2D, g.ns);
  free_single_record(w, g.BACKC3D);
  free_single_record(w, g.C3D);
  ondrel_release(g.echantil);
  g.nechantil = 0;
  // Cleared only here because it bounds the record walks above; zeroed earlier, it would let the
  // tables go and leave each record's own arrays behind.
  g.ns = 0;
  free_stacks(g);
  if (w->xo2d.communication != 1) xotms_free_mesh_arrays(w);
  pxr_free_imported_curves(g);
  qv::int_map_free(g.point_ref_vertex_map);
  g.point_ref_vertex_map = nullptr;
  ondrel_release(g.periodic_point_class);
  g.nperiodic_point_class = g.periodic_class_count = 0;
  if (verbosity(w) > 49) xo_send(w, "xos_free: end\n");
}

// For new or already emptied records only: the pointers become null without a release, so a filled
// record would lose its arrays.
void pxr_curve_record_init(xos_curve *c) {
  c->n = 0;
  c->nsubcurves = 0;
  c->iglopc = nullptr;
  c->t = c->carte = c->s2d = c->s3d = c->uv = c->xyz = nullptr;
  c->subcurves = nullptr;
}

void pxr_curve_record_clear(xos_curve *c) {
  c->n = 0;
  ondrel_release(c->iglopc);
  ondrel_release(c->t);
  ondrel_release(c->carte);
  ondrel_release(c->s2d);
  ondrel_release(c->s3d);
  ondrel_release(c->uv);
  ondrel_release(c->xyz);
}

void pxr_curve_record_free(xos_curve *c) {
  pxr_curve_record_clear(c);
  c->nsubcurves = 0;
  ondrel_release(c->subcurves);
}

void pxr_imported_curve_clear(xos_imported_curve *r) {
  r->n = 0;
  ondrel_release(r->pcs);
  ondrel_release(r->pcsori);
  ondrel_release(r->is);
  ondrel_release(r->ic);
  ondrel_release(r->iglopi);
  ondrel_release(r->t);
  ondrel_release(r->uv);
  ondrel_release(r->xyz);
}

// Puts a patch record into its empty state with room for nc curves numbered from 1. It releases
// nothing, so the record must be new or have passed through pxr_free_patch_record.
void pxr_alloc_curve_table(xow *w, xos_patch *r, int nc) {
  r->refs = r->side = r->surforient = 0;
  r->iglops = nullptr;
  r->nc = nc;
  r->TC = nullptr;
  if (nc > 0) {
    r->TC = ondrel_alloc<xos_curve>(w, static_cast<long long>(nc) + 1, "S->TC");
    if (!r->TC) {
      r->nc = 0;  // nothing to walk in a table that does not exist
      return;
    }
    for (int ic = 1; ic <= nc; ++ic) pxr_curve_record_init(&r->TC[ic]);
  }
  init_ms(&r->ms2d);
  r->hsiso.carte = nullptr;
  r->hsiso.kind = 1;
  r->hsiso.count = 0;
  r->np = 0;
  r->internes_refp = nullptr;
  r->internes_uv = nullptr;
  r->backmap_aniso = nullptr;
  r->backmap_extrem = nullptr;
  r->support.degree = r->support.np = r->support.ne = r->support.nt = 0;
  r->support.uv = r->support.xyz = nullptr;
  r->support.tt = nullptr;
  // Copied while support is still empty, so both hold null pointers and no array is shared;
  // pxr_free_patch_record releases the two sets separately and would release a shared array twice.
  r->support2 = r->support;
  r->grid_head = r->grid_list = nullptr;
}

void pxr_free_patch_record(xow *, xos_patch *r) {
  ondrel_release(r->iglops);
  // The curves release their own arrays while TC and nc are still valid; the table and the count
  // go only after that.
  if (r->TC)
    for (int ic = 1; ic <= r->nc; ++ic) pxr_curve_record_free(&r->TC[ic]);
  ondrel_release(r->TC);
  r->nc = 0;
  free_ms(&r->ms2d);
  ondrel_release(r->hsiso.carte);
  r->hsiso.kind = 1;
  r->hsiso.count = 0;
  r->np = 0;
  ondrel_release(r->internes_refp);
  ondrel_release(r->internes_uv);
  ondrel_release(r->backmap_aniso);
  ondrel_release(r->backmap_extrem);
  ondrel_release(r->support.uv);
  ondrel_release(r->support.xyz);
  ondrel_release(r->support.tt);
  // The second-degree support has arrays of its own.
  ondrel_release(r->support2.uv);
  ondrel_release(r->support2.xyz);
  ondrel_release(r->support2.tt);
  ondrel_release(r->grid_head);
  ondrel_release(r->grid_list);
}

// jmax_stack is derived from xo2d.memory in xos_init, so a limit changed after that leaves the
// stacks at their old size until the next xos_init. When xo2d.memory already equals n, the other
// three fields are not written either.
void pxr_set_max_vertices(xow *w, int n) {
  if (w->xo2d.memory == n) return;
  w->xo2d.memory = n;
  w->xos.memory = n;
  w->xo2d.maxc = n;
  w->xo2d.maxs = n;
}

// Interior points get new numbers after g.nvertices, while the ends reuse the vertex numbers in
// iglope. With 10 vertices, a curve of 4 points between vertices 3 and 7 gets 3, 11, 12, 7, and
// the interior of the following curve starts at 13. npoints ends as the highest number given, or
// as nvertices when there was no interior point.
void pxr_number_curve_points(xow *w) {
  xos_patch *c3d = w->xos_glo.C3D;
  if (!c3d) return;
  int running = w->xos_glo.nvertices;
  for (int ic = 1; ic <= c3d->nc; ++ic) {
    xos_curve &c = c3d->TC[ic];
    const int n = c.n;
    if (n < 1) continue;
    ondrel_release(c.iglopc);
    c.iglopc = ondrel_alloc<std::int32_t>(w, n + 1LL, "C3D.TC[ic].iglopc");
    if (!c.iglopc) return;
    c.iglopc[1] = c.iglope[0];
    // A collapsed curve keeps its first end at every interior point.
    for (int k = 2; k <= n - 1; ++k) c.iglopc[k] = c.sens != 0 ? ++running : c.iglope[0];
    // Written after the first end, so a curve of a single point takes the number of its second
    // end.
    c.iglopc[n] = c.iglope[1];
  }
  c3d->npoints = running;
}

// ---- Small helpers ----

int pxr_push_ab(xow *w, double a, double b) {
  xos_glo_block &g = w->xos_glo;
  // Index 0 stays unused and the top may reach jmax_stack. The function returns the new top, so 0
  // can only mean failure.
  if (g.nstack + 1 > g.jmax_stack || !g.stack_a || !g.stack_b) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 2, "stack overflow (too many points) %d\n", g.jmax_stack);
    return 0;
  }
  ++g.nstack;
  g.stack_a[g.nstack] = a;
  g.stack_b[g.nstack] = b;
  return g.nstack;
}

void pxr_number_curve_ends_apart(xow *w) {
  const xos_glo_block &g = w->xos_glo;
  if (!g.TSMO) return;
  int counter = 0;
  for (int is = 1; is <= g.ns; ++is)
    for (int ic = 1; ic <= g.TSMO[is].nc; ++ic) {
      xos_curve &c = g.TSMO[is].TC[ic];
      c.iglope[0] = counter + 1;
      c.iglope[1] = counter + 2;
      counter += 2;
    }
}

// Treats the curves of a patch as one closed loop in table order. Three curves get 1-2, 2-3 and
// 3-4, and the last end is then turned back to 1; the next patch starts at 4, so patches share no
// ends. A patch with one curve gets the same number at both ends.
void pxr_number_curve_ends_loop(xow *w) {
  const xos_glo_block &g = w->xos_glo;
  if (!g.TSMO) return;
  int counter = 1;
  for (int is = 1; is <= g.ns; ++is) {
    xos_patch &p = g.TSMO[is];
    if (p.nc < 1) continue;
    for (int ic = 1; ic <= p.nc; ++ic) {
      p.TC[ic].iglope[0] = counter;
      p.TC[ic].iglope[1] = counter + 1;
      ++counter;
    }
    p.TC[p.nc].iglope[1] = p.TC[1].iglope[0];
  }
}

void pxr_number_curves_apart(xow *w) {
  const xos_glo_block &g = w->xos_glo;
  if (!g.TSMO) return;
  int running = 0;
  for (int is = 1; is <= g.ns; ++is)
    for (int ic = 1; ic <= g.TSMO[is].nc; ++ic) g.TSMO[is].TC[ic].refc = ++running;
}

// Both maxima start from 0 and stay there when there are no curves. The references are copied into
// igloccad only when the caller asks for it and a topology option or a skeleton is set.
void pxr_max_curve_refs(xow *w, bool copy) {
  xos_glo_block &g = w->xos_glo;
  if (!g.TSMO) return;
  const bool keep_cad = copy && (w->xos.topo_points || w->xos.topo_project || w->xos.topo_curves || w->xos.skeleton[0]);
  int refc = 0, ends = 0;
  for (int is = 1; is <= g.ns; ++is)
    for (int ic = 1; ic <= g.TSMO[is].nc; ++ic) {
      xos_curve &c = g.TSMO[is].TC[ic];
      if (keep_cad) c.igloccad = c.refc;
      refc = std::max(refc, c.refc);
      ends = std::max({ends, c.iglope[0], c.iglope[1]});
    }
  g.topo_iglocmax = refc;
  g.topo_iglopemax = ends;
}

// Reports ends as 1 or 2, and 0 for both when nothing is shared. Only the first match counts: ends
// 5-8 against 8-5 give 1 and 2, from number 5, and the match at 8 is not reported.
void pxr_common_end(const xos_curve *curves, int i, int j, int *ei, int *ej) {
  const xos_curve &a = curves[i];
  const xos_curve &b = curves[j];
  for (int x = 0; x < 2; ++x)
    for (int y = 0; y < 2; ++y)
      if (a.iglope[x] == b.iglope[y]) {
        *ei = x + 1;
        *ej = y + 1;
        return;
      }
  *ei = *ej = 0;
}

void pxr_mean_size_init(xow *w, double *acc, int *count) {
  *count = 0;
  // Zero is neutral for a sum, 1 for a product, and 1e38 is a high start for a minimum. Any other
  // flag leaves *acc as the caller had it, though *count is still cleared.
  switch (w->xos.hmean_flag) {
    case 0:
    case 2: *acc = 0; break;
    case 1: *acc = 1.0; break;
    case -1: *acc = 1e38; break;
    default: break;
  }
}

namespace {

bool push_chain(xow *w, int value) {
  xos_glo_block &g = w->xos_glo;
  // Unlike pxr_push_ab, this fills from index 0, so nstack is both the number of entries and the
  // next free place.
  if (!g.stack_ijk || g.nstack + 1 > 3 * g.jmax_stack) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 2, "stack overflow (too many points) %d\n", g.jmax_stack);
    return false;
  }
  g.stack_ijk[g.nstack++] = value;
  return true;
}

}  // namespace

// Walks from curve ic to the next marked end and pushes signed curve numbers, negative for a curve
// run from its second end to its first, closed by a 0. With curves 1 (1-2), 2 (3-2) and 3 (3-4)
// and marks at 1 and 4, a start at curve 1 pushes 1, -2, 3, 0. marks is indexed by end number.
int pxr_chain_curves(xow *w, int is, int ic, const std::int32_t *marks) {
  xos_glo_block &g = w->xos_glo;
  xos_patch &p = g.TSMO[is];
  xos_curve &first = p.TC[ic];
  const bool back = marks[first.iglope[1]] != 0;
  int current = back ? first.iglope[0] : first.iglope[1];
  if (!push_chain(w, back ? -ic : ic)) return g.nstack;
  first.cycle = 0;
  while (!marks[current]) {
    int found = 0;
    for (int i = 1; i <= p.nc && !found; ++i) {
      xos_curve &c = p.TC[i];
      // A curve is available while its cycle is nonzero. Clearing it on use keeps a curve from
      // being taken twice, so the walk ends even if no mark is met.
      if (!c.cycle || (c.iglope[0] != current && c.iglope[1] != current)) continue;
      found = c.iglope[0] == current ? i : -i;
      current = c.iglope[0] == current ? c.iglope[1] : c.iglope[0];
      c.cycle = 0;
    }
    if (!found) break;
    if (!push_chain(w, found)) return g.nstack;
  }
  push_chain(w, 0);
  return g.nstack;
}

void pxr_curve_edge_bounds(xow *w, int is, int ic, int last, int *starts, int *ends) {
  // Tells whether curve ic opens or closes a run of neighbours with the same iedge. For iedge
  // values 5, 5, 7, curve 2 gives 0 and 1. The tests on ic come first, so entries before 1 and
  // after last are not read.
  const xos_curve *tc = w->xos_glo.TSMO[is].TC;
  *starts = ic == 1 || tc[ic].iedge != tc[ic - 1].iedge ? 1 : 0;
  *ends = ic == last || tc[ic].iedge != tc[ic + 1].iedge ? 1 : 0;
}

void pxr_backmap_from_backc3d(xow *w) {
  xos_glo_block &g = w->xos_glo;
  if (!g.BACKC3D || !g.backmap || !g.backflags) return;
  for (int ic = 1; ic <= g.BACKC3D->nc; ++ic) {
    const xos_curve &c = g.BACKC3D->TC[ic];
    if (!c.imposed || !c.iglopc || !c.carte) continue;
    for (int k = 1; k <= c.n; ++k) {
      const int p = c.iglopc[k];
      if (p < 1 || p > g.npoints) continue;  // not a global point of this run
      g.backmap[p] = c.carte[k];
      g.backflags[p] = 1;
    }
  }
}

// Compares each pair of patches once and gives ends of the higher-numbered patch the numbers of
// close ends on the lower one. stack_ijk and stack_a serve as scratch from their first entries,
// without regard to nstack.
void pxr_merge_close_ends(xow *w) {
  xos_glo_block &g = w->xos_glo;
  if (!g.TSMO || !g.stack_ijk || !g.stack_a) return;
  const double eps2 = w->xos.topo_eps2 * w->xos.topo_eps2;
  for (int i = 1; i < g.ns; ++i)
    for (int k = i + 1; k <= g.ns; ++k) {
      // Records r = 1..count: (end of i, end of k) at 3r - 3, 3r - 2, distance in stack_a[r].
      int count = 0;
      for (int ci = 1; ci <= g.TSMO[i].nc; ++ci)
        for (int ei = 0; ei < 2; ++ei) {
          const xos_curve &a = g.TSMO[i].TC[ci];
          if (a.n < 1 || !a.xyz) continue;
          const double *pa = a.xyz + (ei ? 3 * (a.n - 1) : 0);
          for (int ck = 1; ck <= g.TSMO[k].nc; ++ck)
            for (int ek = 0; ek < 2; ++ek) {
              const xos_curve &b = g.TSMO[k].TC[ck];
              if (b.n < 1 || !b.xyz) continue;
              const double d2 = qv::dist2_3(pa, b.xyz + (ek ? 3 * (b.n - 1) : 0));
              if (!(d2 < eps2)) continue;
              int r = 1;
              while (r <= count && g.stack_ijk[3 * r - 3] != a.iglope[ei]) ++r;
              if (r > count) {
                if (count + 1 > g.jmax_stack) {
                  xo_raise_error(w, kOndrelUnit, __LINE__, 2, "stack overflow (too many points) %d\n", g.jmax_stack);
                  return;
                }
                r = ++count;
                g.stack_ijk[3 * r - 3] = a.iglope[ei];
                // 1e38 stands for no partner yet, and further down for a partner that was
                // withdrawn.
                g.stack_a[r] = 1e38;
              }
              if (d2 < g.stack_a[r]) {
                g.stack_ijk[3 * r - 2] = b.iglope[ek];
                g.stack_a[r] = d2;
              }
            }
        }
      // An end of k matched more than once keeps its closest partner only.
      for (int r = 1; r <= count; ++r)
        for (int s = 1; s <= count; ++s)
          if (s != r && g.stack_ijk[3 * s - 2] == g.stack_ijk[3 * r - 2] && g.stack_a[s] < 1e38 &&
              (g.stack_a[s] > g.stack_a[r] || (g.stack_a[s] == g.stack_a[r] && s > r)))
            g.stack_a[s] = 1e38;
      // If ends 4 and 5 both found 9, at squared distances 0.01 and 0.02, the second record is now
      // at 1e38, and 9 becomes 4 on the curves of patch k. Equal distances favour the earlier
      // record.
      for (int r = 1; r <= count; ++r) {
        const int keep = g.stack_ijk[3 * r - 3], other = g.stack_ijk[3 * r - 2];
        if (g.stack_a[r] >= 1e38 || keep == other) continue;
        for (int ck = 1; ck <= g.TSMO[k].nc; ++ck)
          for (int& e : g.TSMO[k].TC[ck].iglope)
            if (e == other) e = keep;
      }
    }
}

std::FILE *ondrel_open(xow *w, const char *mode) {
  if (w->xo2d.verb > 29) xo_send(w, "open %s (mode %s)\n", w->file_name, mode);
  std::FILE *f = qv::open_side_file(w->file_name, mode, qv::side_file_kind::whole);
  if (!f) xo_raise_error(w, kOndrelUnit, __LINE__, 3, "fopen failed: filename %s (mode %s)\n", w->file_name, mode);
  return f;
}
