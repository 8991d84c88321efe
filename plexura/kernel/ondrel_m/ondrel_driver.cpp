// The older core's pass: the patches prepared from the CAD model, the 3D
// curves discretised by their own road, every patch meshed in its
// parameter plane, its vertices numbered on the surface and mapped into
// space, and the final mesh counted.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/support/qv_memory.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/ondrel_m/ondrel_patch_mesh.h"
#include "plexura/kernel/ondrel_m/ondrel_sizes.h"
#include "plexura/kernel/xoqms_m/xoshare_tokens.h"
#include "plexura/kernel/xotms_m/xotms.h"

namespace {

// Marks "no size given" and "no position yet". MapMeshes tests for it with ==, so the same
// constant must be used for filling and comparing. Read as a size, it is so large that its inverse
// adds next to nothing to an integral of 1/h.
constexpr double kUnset = 1e38;

int verbosity(const xow *w) { return w->xo2d.verb; }

// A step whose road is not built on this path fails the pass naming itself.
void missing_step(xow *w, const char *step) {
  xo_raise_error(w, kOndrelUnit, __LINE__, 4, "%s: not available on this path\n", step);
}

bool failed(const xow *w) { return w->error.status != 0; }

// The first occurrence (patch, curve) of 3D curve igloc.
bool first_occurrence(const xos_glo_block &g, int igloc, int *is, int *ic) {
  // Both tables count from 1, and curv_list holds three numbers per occurrence: entry k has its
  // patch at 3k-2 and its curve at 3k-1, so entry 2 is read at 4 and 5. The patch range is tested
  // before TSMO is indexed with it. On false, the two outputs may already hold out-of-range values
  // and must not be used.
  if (!g.curv_head || igloc < 1 || igloc > g.ncurv_head) return false;
  const int k = g.curv_head[igloc];
  if (k < 1 || k > g.ncurv_list) return false;
  *is = g.curv_list[3 * k - 2];
  *ic = g.curv_list[3 * k - 1];
  return *is >= 1 && *is <= g.ns && *ic >= 1 && *ic <= g.TSMO[*is].nc;
}

// The size at the ends and along a curve: physical, lowered to the geometric.
double combined_size(xow *w, int igloc, int ip, double t) {
  double h = kUnset;
  pxr_combined_curve_size(w, igloc, &h, ip, t);
  return h;
}

// Zero, negative, infinite and NaN sizes are refused because integrate_inverse_size divides by the
// size. kUnset is finite and passes: next to a size of 1 it gives a mean inverse of about 0.5,
// from the other end alone.
bool usable_size(double h) { return std::isfinite(h) && h > 0; }

}  // namespace

// ---- Fine curves ----

void create_smo_fine(xow *w, int is, int ic) {
  xos_glo_block &g = w->xos_glo;
  xos_smo2d_fine(w, is, ic);
  if (failed(w)) {
    xo_send(w, "create_smo_fine: recovering from error:\n%s\n", w->error.text);
    // The status has to be cleared here, or the caller's check after create_smo_fine would still
    // end the pass although the curve was recovered. If the second stack holds fewer than two
    // points, the test below raises an error of its own.
    w->error = {};
    // The last complete pass of this curve stands in for the failed one.
    const int n = g.nstack2;
    // stack_a counts from 1, while the uv and xyz stacks count from 0 with 2 and 3 numbers per
    // point; hence the shift on the first copy and none on the others.
    std::copy(g.stack2_a + 1, g.stack2_a + n + 1, g.stack_a + 1);
    std::copy(g.stack2_uv, g.stack2_uv + 2 * n, g.stack_uv);
    std::copy(g.stack2_xyz, g.stack2_xyz + 3 * n, g.stack_xyz);
    g.nstack = n;
  }
  const int n = g.nstack;
  xos_curve &c = g.TSMO[is].TC[ic];
  if (n < 2) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "create_smo_fine: %d points for curve %d of patch %d\n", n, ic, is);
    return;
  }
  pxr_curve_record_clear(&c);
  // t, s2d and s3d run from 1 to n, so they take n + 1 places with place 0 unused. In uv and xyz
  // point k starts at 2(k-1) and 3(k-1). c.n is set after the five allocations, so an early return
  // never gives a count for arrays that are not there.
  if (!(c.t = ondrel_alloc<double>(w, n + 1LL, "TSMO[is].TC[ic].t"))) return;
  if (!(c.s2d = ondrel_alloc<double>(w, n + 1LL, "TSMO[is].TC[ic].s2d"))) return;
  if (!(c.s3d = ondrel_alloc<double>(w, n + 1LL, "TSMO[is].TC[ic].s3d"))) return;
  if (!(c.uv = ondrel_alloc<double>(w, 2LL * n, "TSMO[is].TC[ic].uv"))) return;
  if (!(c.xyz = ondrel_alloc<double>(w, 3LL * n, "TSMO[is].TC[ic].xyz"))) return;
  c.n = n;
  std::copy(g.stack_a + 1, g.stack_a + n + 1, c.t + 1);
  std::copy(g.stack_uv, g.stack_uv + 2 * n, c.uv);
  std::copy(g.stack_xyz, g.stack_xyz + 3 * n, c.xyz);
  c.s2d[1] = c.s3d[1] = 0;
  // Running chord lengths, in the parameter plane and in space; a and x point at the previous
  // point k-1. Points (0,0,0), (3,4,0), (3,4,12) give s3d = 0, 5, 17. Later steps place curve
  // points by s3d, so it must not decrease along the curve.
  for (int k = 2; k <= n; ++k) {
    const double *a = c.uv + 2 * (k - 2), *x = c.xyz + 3 * (k - 2);
    c.s2d[k] = c.s2d[k - 1] + std::hypot(a[2] - a[0], a[3] - a[1]);
    c.s3d[k] = c.s3d[k - 1] + std::sqrt((x[3] - x[0]) * (x[3] - x[0]) + (x[4] - x[1]) * (x[4] - x[1]) +
                                        (x[5] - x[2]) * (x[5] - x[2]));
  }
}

// ---- Patches from the CAD model ----

void init_mesh_cont(xow *w) {
  xos_glo_block &g = w->xos_glo;
  xos_settings &s = w->xos;
  const int v = verbosity(w);
  if (g.ns == 0 || !g.TSMO) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "init_mesh_cont: no surface must be meshed\n");
    return;
  }
  // Prepares TSMO in stages that build on each other: coarse polylines for the boxes, fine
  // polylines or CAD supports, the numbering of ends and curves, the clean-up of patches, the
  // final renumbering, then the tables and sizes made from those numbers. A status raised by a
  // stage ends the method before the next one begins.
  pxr_set_curve_param_ranges(w);
  if (failed(w)) return;

  if (v > 9) xo_send(w, "Create TSMO - coarse discretization\n");
  for (int is = 1; is <= g.ns; ++is)
    for (int ic = 1; ic <= g.TSMO[is].nc; ++ic) {
      xos_curve &c = g.TSMO[is].TC[ic];
      if (v > 69)
        xo_send(w, "- surface %d/%d curve %d/%d igloccad %d iglope %d %d\n", is, g.ns, ic, g.TSMO[is].nc,
                c.igloccad, c.iglope[0], c.iglope[1]);
      pxr_curve_record_clear(&c);
      pxr_coarse_curve_discretisation(w, is, ic);
      if (failed(w)) return;
    }
  // The boxes are taken now because the fine loop below clears each curve record before refilling
  // it, and the coarse points go with it.
  compute_bb(w);
  if (failed(w)) return;
  if (v > 9) xo_send(w, "\nCoarse bounding box 3D:\n");
  compute_env(w);
  if (failed(w)) return;

  // A CAD edge with support vertices gives them; the others get a fine
  // polyline, which becomes their support.
  if (v > 9) xo_send(w, "Create TSMO - fine discretization\n");
  for (int is = 1; is <= g.ns; ++is)
    for (int ic = 1; ic <= g.TSMO[is].nc; ++ic) {
      if (v > 69) xo_send(w, "- surface %d/%d curve %d/%d\n", is, g.ns, ic, g.TSMO[is].nc);
      pxr_curve_record_clear(&g.TSMO[is].TC[ic]);
      // A piece of a split edge is not the edge the support describes.
      const xos_patch &p = g.TSMO[is];
      // Neighbouring curves with the same iedge are pieces of one edge. With iedge 7, 7, 9 on a
      // patch, curves 1 and 2 are pieces and curve 3 is whole. A piece neither reads nor writes a
      // support, since either would mix its points with those of the full edge.
      const bool piece = (ic > 1 && p.TC[ic - 1].iedge == p.TC[ic].iedge) ||
                         (ic < p.nc && p.TC[ic + 1].iedge == p.TC[ic].iedge);
      if (!piece && g.eval.read_support && g.eval.read_support(w, is, ic)) continue;
      create_smo_fine(w, is, ic);
      if (failed(w)) return;
      if (!piece && g.eval.write_support) g.eval.write_support(w, is, ic);
    }
  // The pieces of a split curve have no reference of their own: they keep
  // their CAD edge's from the split.
  const bool split = g.first_split_patch != 0;
  pxr_max_curve_refs(w, !split);
  // The settings come back for the session's next run.
  struct kept_settings {
    xos_settings &s;
    int points = s.topo_points, project = s.topo_project, curves = s.topo_curves;
    char skeleton[sizeof s.skeleton];
    explicit kept_settings(xos_settings &x) : s(x) { std::memcpy(skeleton, s.skeleton, sizeof skeleton); }
    // Restoring in the destructor covers each return below, errors included. The object has to be
    // built before the split branch sets these fields to 0, otherwise the zeros would be what is
    // kept.
    ~kept_settings() {
      s.topo_points = points, s.topo_project = project, s.topo_curves = curves;
      std::memcpy(s.skeleton, skeleton, sizeof skeleton);
    }
  } kept(s);
  if (split) {
    topo_compcurv(w);
    if (failed(w)) return;
    // It ran the topology steps itself.
    s.topo_points = s.topo_project = s.topo_curves = 0;
    s.skeleton[0] = 0;
  }

  if (v > 9) xo_send(w, "topo_points %d\n", s.topo_points);
  // The merge numbers ends by their labels: the session's numbers come back after the steps.
  struct saved_numbers {
    std::int32_t *p = nullptr;
    int n = 0;
    ~saved_numbers() { quorvane_free(p); }
  } saved;
  // Modes 1 and 2 alone fill saved.p, and the restore further down depends on it being non-null.
  // The buffer belongs to saved, whose destructor frees it on each way out. A null result ends the
  // method at once.
  if ((s.topo_points == 1 || s.topo_points == 2) && !(saved.p = pxr_save_end_numbers(w, &saved.n))) return;
  switch (s.topo_points) {
    case 0: break;
    case 1: case 2: topo_points_1(w); break;
    case 3: pxr_number_curve_ends_apart(w); break;
    case 4: pxr_number_curve_ends_loop(w); break;
    case 5: topo_points_5(w); break;
    default:
      xo_raise_error(w, kOndrelUnit, __LINE__, 4, "init_mesh_cont: topo_points = %d\n", s.topo_points);
      return;
  }
  if (failed(w)) return;
  if (s.merge_curves) {
    pxr_merge_curves(w);
    if (failed(w)) return;
  }
  if (v > 9) xo_send(w, "topo_project %d\n", s.topo_project);
  if (s.topo_project == 1)
    topo_project_1(w);
  else if (s.topo_project == 5)
    topo_project_5(w);
  else if (s.topo_project != 0) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "init_mesh_cont: topo_project = %d\n", s.topo_project);
    return;
  }
  if (failed(w)) return;
  if (v > 9) xo_send(w, "topo_curves %d\n", s.topo_curves);
  switch (s.topo_curves) {
    case 0: break;
    case 2: pxr_number_curves_apart(w); break;
    case 1: topo_curves_1(w); break;
    case 3: topo_curves_3(w); break;
    case 4: topo_curves_4(w); break;
    default:
      xo_raise_error(w, kOndrelUnit, __LINE__, 4, "init_mesh_cont: topo_curves = %d\n", s.topo_curves);
      return;
  }
  if (failed(w)) return;
  if (saved.p) {
    pxr_restore_end_numbers(w, saved.p, saved.n);
    if (failed(w)) return;
  }
  if (s.skeleton[0]) {
    // Joins the directory and the skeleton name into w->file_name, which the trace prints. A false
    // result is reported as a name that is too long.
    if (!xo_dir_file_name(w, s.skeleton)) {
      xo_raise_error(w, kOndrelUnit, __LINE__, 3, "file name too long: %s%s\n", w->file_dir, s.skeleton);
      return;
    }
    if (v > 9) xo_send(w, "skeleton %s\n", w->file_name);
    std::FILE *f = ondrel_open(w, "r");
    if (!f) return;
    xo_skeleton sk{};
    read_skeleton(w, f, &sk);
    std::fclose(f);
    if (!failed(w)) modify_tsmo_using_skeleton(w, &sk);
    // Freed before the status is tested, so a failed read or a failed modification releases the
    // skeleton as well.
    free_skeleton(&sk);  // after a success already empty
    if (failed(w)) return;
  } else if (v > 9) {
    xo_send(w, "skeleton 0\n");
  }
  pxr_max_curve_refs(w, false);
  // The topology steps may all be switched off with 0, but then the curves and points must bring
  // their numbers from elsewhere. A zero maximum means that one of the two kinds has none, and the
  // steps below work by those numbers.
  if (g.topo_iglocmax == 0 || g.topo_iglopemax == 0) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "topology is not defined: topo_iglocmax %d topo_iglopemax %d\n",
                   g.topo_iglocmax, g.topo_iglopemax);
    return;
  }
  const int ns = g.ns;
  for (int is = 1; is <= ns; ++is) {
    set_ref2dpe(w, is);
    if (failed(w)) return;
  }
  if (s.clean_boundary) {
    if (v > 9) xo_send(w, "clean_boundary: %d patches\n", ns);
    for (int is = 1; is <= ns; ++is) {
      // ok reports a contour that clean_boundary could not deal with, which is not an error
      // status. In that case clean_boundary_single gets its turn; after a real failure it is not
      // tried.
      int ok = 1;
      clean_boundary(w, is, &ok);
      if (!failed(w) && !ok) clean_boundary_single(w, is);
      if (failed(w)) return;
    }
  }
  if (s.topo_collapse == 1) {
    topo_collapse(w);
    if (failed(w)) return;
  }
  pxr_eliminate_null_patches(w);
  if (failed(w)) return;
  if (v > 9) {
    if (g.nnull_patches)
      xo_send(w, "Eliminated null patches: %d\n", g.nnull_patches);
    else
      xo_send(w, "No null patch\n");
  }
  if (ns == 0) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "init_mesh_cont: no surface must be meshed\n");
    return;
  }
  if (g.import_TC) {
    insert_tsmo_curves(w);
    if (failed(w)) return;
    // The imported segments become patch curves, so that the patch meshes keep them as edges.
    if (g.TI) insert_tsmo_edges(w, g.TI);
    if (failed(w)) return;
  }

  if (v > 9) xo_send(w, "\nRenumber curves and points\n");
  // The order counts: the occurrence table is looked up by curve number, and create_mc3d raises an
  // error when an occurrence's refc differs from its index. It can therefore be built only once
  // the numbers are final.
  RenumTV(w);
  if (failed(w)) return;
  set_cycles(w);
  if (failed(w)) return;
  check_tsmo(w);
  if (failed(w)) return;
  pxr_build_curve_occurrences(w);
  if (failed(w)) return;
  // Taken a second time, now that the records hold the fine polylines and the patch clean-up is
  // done.
  compute_bb(w);
  if (failed(w)) return;
  if (v > 9) xo_send(w, "\nFine bounding box 3D:\n");
  compute_env(w);
  if (failed(w)) return;
  pxr_set_travel_directions(w);
  if (failed(w)) return;

  // Sizes at the curve ends, isotropic even for an anisotropic setting.
  const int hgeo = s.hgeo_flag;
  // The flag is lowered to 1 for the point sizes only, for example 12, 1, then 12 again. It is put
  // back before the status is tested, so a failure does not leave the session with an isotropic
  // setting.
  if (hgeo > 9) s.hgeo_flag = 1;
  ondrel_release(g.carte_extrem);
  pxr_set_point_sizes(w);
  s.hgeo_flag = hgeo;
  if (failed(w)) return;
  // No status test follows here; generate_mesh tests it right after this method returns.
  if (hgeo > 9) init_backmap_aniso(w);
}

// ---- 3D curves by the older core's own road ----

double integrate_inverse_size(xow *w, int igloc, int ip, double t0, double h0, double s0, double I0, double t1,
                              double h1, double s1) {
  // Returns the integral of 1/h along the curve up to s1, starting from the value I0 reached at
  // s0. On an error it returns a value that means nothing, so callers must test the status before
  // using it.
  if (!usable_size(h0) || !usable_size(h1)) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "integrate_inverse_size: size %g %g on curve %d\n", h0, h1, igloc);
    return I0;
  }
  // Trapezoid rule on 1/h: (s1-s0) times the mean of 1/h0 and 1/h1. For a length of 2 with sizes 1
  // and 0.5 this is 2 * 1.5 / 1 = 3, that is, three edges of the wanted size.
  const double d = (s1 - s0) * (h0 + h1) / (2 * h0 * h1);
  // A piece too short to halve is taken as it is.
  const double tm = (t0 + t1) / 2, sm = (s0 + s1) / 2;
  // Halving goes on until a piece holds at most LSS edge lengths. The comparisons of sm with the
  // two ends stop the recursion where the midpoint rounds onto an end, which would otherwise
  // repeat the same interval for ever.
  if (d <= w->xos.LSS || sm == s0 || sm == s1) return I0 + d;
  const double hm = combined_size(w, igloc, ip, tm);
  if (failed(w)) return I0;
  const double Im = integrate_inverse_size(w, igloc, ip, t0, h0, s0, I0, tm, hm, sm);
  if (failed(w)) return I0;
  // The midpoint is pushed between the two halves, so the stack stays in increasing arc length.
  // The end point s1 is not pushed here; the caller does that, and pushing it here too would
  // double it.
  if (!pxr_push_ab(w, sm, Im)) return I0;
  return integrate_inverse_size(w, igloc, ip, tm, hm, sm, Im, t1, h1, s1);
}

void pxr_curve_samples(xow *w, int is, int ic) {
  xos_glo_block &g = w->xos_glo;
  const xos_curve &c = g.TSMO[is].TC[ic];
  const int igloc = c.refc;
  // Fills the shared stack with pairs: arc length in stack_a and the integral of 1/h up to there
  // in stack_b, both starting at 0. The last pair thus gives the curve's length and its length in
  // edges. The stack is scratch space, so callers use it before anything else is pushed.
  g.nstack = 0;
  // A curve with sens 0 gives the single pair (0, 0), hence length 0 in both measures.
  if (c.sens == 0) {
    pxr_push_ab(w, 0, 0);
    return;
  }
  const xos_curve *B = g.BACKC3D && igloc <= g.BACKC3D->nc ? &g.BACKC3D->TC[igloc] : nullptr;
  const bool aniso = w->xos.hgeo_flag >= 10;
  // On a background, the previous pass's points on this curve are the samples, and no halving is
  // done. Their sizes come from the curve's own carte when anisotropic, otherwise from backmap
  // through the surface number of the point; a missing one counts as kUnset.
  if (w->xos.background && B && B->n >= 1 && B->s3d) {
    auto size = [&](int k) {
      if (aniso) return B->carte ? B->carte[k] : kUnset;
      const int p = B->iglopc ? B->iglopc[k] : 0;
      return g.backmap && p >= 1 ? g.backmap[p] : kUnset;
    };
    double I = 0;
    if (!pxr_push_ab(w, 0, 0)) return;
    for (int k = 2; k <= B->n; ++k) {
      I += (B->s3d[k] - B->s3d[k - 1]) * mean_inverse_size(w, size(k - 1), size(k));
      if (!pxr_push_ab(w, B->s3d[k], I)) return;
    }
    return;
  }
  const int n = c.n;
  if (n < 2 || !c.t || !c.s3d) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "discretize1: curve %d has no points\n", igloc);
    return;
  }
  // Patch vertices are numbered 1 to nvertices, so this value is none of them and tells the size
  // query that the point lies inside the curve. At the ends, copy_periodic_discretization passes
  // the ref2d numbers instead.
  const int inside = g.TSMO[is].nvertices + 1;
  auto size = [&](int k) {
    // Isotropic end sizes are read from carte_extrem by global point number, so curves that meet
    // in a point start from the same size there. The anisotropic road takes entries 1 and 2 of the
    // background curve's carte for the first and the last end.
    if (k == 1 || k == n) {
      if (aniso) return B && B->carte ? B->carte[k == 1 ? 1 : 2] : kUnset;
      return g.carte_extrem ? g.carte_extrem[c.iglope[k == 1 ? 0 : 1]] : kUnset;
    }
    return combined_size(w, igloc, inside, c.t[k]);
  };
  if (!pxr_push_ab(w, 0, 0)) return;
  double h0 = size(1), I = 0;
  for (int k = 2; k <= n && !failed(w); ++k) {
    const double h1 = size(k);
    if (failed(w)) return;
    I = integrate_inverse_size(w, igloc, inside, c.t[k - 1], h0, c.s3d[k - 1], I, c.t[k], h1, c.s3d[k]);
    if (failed(w)) return;
    pxr_push_ab(w, c.s3d[k], I);
    h0 = h1;
  }
}

void discretize1(xow *w, int is, int ic) {
  xos_glo_block &g = w->xos_glo;
  const xos_curve &P = g.TSMO[is].TC[ic];
  const int igloc = P.refc;
  xos_curve &C = g.C3D->TC[igloc];
  // Places the points so that each edge takes the same share of the integral of 1/h: choose the
  // number of edges from the total L, then invert the sampled integral at equal steps. Edges come
  // out short where the size is small and long where it is large.
  pxr_curve_samples(w, is, ic);
  if (failed(w)) return;
  const int top = g.nstack;
  const double *a = g.stack_a, *b = g.stack_b;
  const double L = b[top];
  int n = 0;
  // With a maximum edge size given, the count is always above L, so an edge measures less than 1
  // in the size: L = 4.2 gives 5 edges of 0.84, and L = 4 gives 5 as well. Without one,
  // EntierProche chooses the integer.
  if (w->xos.edgesizemax != 1e38) {
    n = static_cast<int>(std::trunc(L)) + 1;
  } else {
    n = EntierProche(w, L);
    if (failed(w)) return;
  }
  // A curve that begins and ends in the same point needs three edges, as one or two straight edges
  // would enclose no area. If it has sens 0 it has no length and stays a single edge.
  if (P.iglope[0] == P.iglope[1]) n = P.sens != 0 ? std::max(n, 3) : 1;
  if (C.degree == 1 && P.sens != 0) n = std::max(n, 2);
  const char *e = w->xos.element;
  // m is the number of steps placed by size and p the number of points stored. For n = 3: p1 and
  // q1.0 give 3 and 4, p2 and q2.0 give 3 and 7, q1.1 gives 6 and 7, q2.1 gives 6 and 13.
  int m = 0, p = 0;
  if (!std::strcmp(e, "p1") || !std::strcmp(e, "q1.0")) {
    m = n, p = n + 1;
  } else if (!std::strcmp(e, "p2") || !std::strcmp(e, "q2.0")) {
    m = n, p = 2 * n + 1;
  } else if (!std::strcmp(e, "q1.1")) {
    m = 2 * n, p = 2 * n + 1;
  } else if (!std::strcmp(e, "q2.1")) {
    m = 2 * n, p = 4 * n + 1;
  } else {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "discretize1: element %s\n", e);
    return;
  }
  if (verbosity(w) > 69) xo_send(w, "Curve %d --> %d edges.\n", igloc, m);
  ondrel_release(C.s3d);
  if (!(C.s3d = ondrel_alloc<double>(w, p + 1LL, "curve->s3d"))) return;
  C.n = p;
  double *s = C.s3d;
  s[1] = 0;
  const double step = L / m;
  // i moves forward only, since the targets grow with j; it stops at the last interval. With
  // samples a = 0, 1, 3 and b = 0, 2, 4 and m = 4, the targets 1, 2, 3 give s = 0.5, 1, 2 between
  // the ends 0 and 3.
  int i = 1;
  for (int j = 1; j <= m - 1; ++j) {
    const double target = j * step;
    while (i + 1 < top && b[i + 1] < target) ++i;
    const double span = b[i + 1] - b[i];
    // Two samples with the same integral would divide by zero; the point then stays at the start
    // of the interval.
    const double f = span != 0 ? (target - b[i]) / span : 0;
    s[j + 1] = a[i] + f * (a[i + 1] - a[i]);
  }
  // The end is copied rather than interpolated, so round-off cannot move it off the curve's end
  // point.
  s[m + 1] = a[top];
  if (p == 2 * m + 1) {
    // Spreads the points to the odd places and puts midpoints by arc length between them. It must
    // run from the top down, because place 2k-1 lies at or above k and an upward run would
    // overwrite values not yet moved. For 0, 1, 3 the result is 0, 0.5, 1, 2, 3.
    for (int k = m + 1; k >= 1; --k) s[2 * k - 1] = s[k];
    for (int k = 2; k <= p - 1; k += 2) s[k] = (s[k - 1] + s[k + 1]) / 2;
  }
}

void refine_mc3d_curve(xow *w, int is, int ic) {
  if (w->xos.hphy_flag == 1 && w->xos.hgeo_flag == 0) return;
  xos_glo_block &g = w->xos_glo;
  xos_curve &C = g.C3D->TC[g.TSMO[is].TC[ic].refc];
  const char *e = w->xos.element;
  // a is the number of points added inside a split interval. It follows the element's edge pattern
  // so that the number of points still fits: if the edge has 3 nodes, a is 2, and 2n + 1 points
  // become 2(n + 1) + 1.
  int a = edge_node_count(w, e) - 1;
  if (!std::strcmp(e, "q1.1") || !std::strcmp(e, "q2.1")) a *= 2;
  if (a < 1) return;
  // Each round splits at least one edge; a size map that keeps asking is
  // stopped after as many rounds as make sense for a double's precision.
  for (int round = 0; round < 64; ++round) {
    if (!C.carte || !C.s3d || C.n < 2) return;
    int grown = C.n;
    // Counts the new total and marks the intervals to split by writing -1 over carte[k]. Marking
    // while walking forward does no harm, since later steps read k + 1 and beyond. The marked
    // table is no longer a size table and is rebuilt once the points are inserted.
    for (int k = 1; k <= C.n - 1; ++k) {
      const double ds = C.s3d[k + 1] - C.s3d[k];
      if (ds > w->xos.edgesizemax || ds * mean_inverse_size(w, C.carte[k], C.carte[k + 1]) > w->xos.edgelengthmax) {
        C.carte[k] = -1;
        grown += a;
      }
    }
    if (grown == C.n) return;
    double *fresh = ondrel_alloc<double>(w, grown + 1LL, "s3dnew");
    if (!fresh) return;
    int q = 0;
    for (int k = 1; k <= C.n; ++k) {
      fresh[++q] = C.s3d[k];
      // The new points divide the interval evenly by arc length: with a = 2, an interval from 0 to
      // 3 receives 1 and 2.
      if (k < C.n && C.carte[k] == -1)
        for (int r = 1; r <= a; ++r) fresh[++q] = C.s3d[k] + (C.s3d[k + 1] - C.s3d[k]) * r / (a + 1);
    }
    ondrel_release(C.s3d);
    C.s3d = fresh;
    C.n = grown;
    ondrel_release(C.carte);
    // The sizes have to be computed again on the new points, because the next round compares each
    // interval with the sizes at its two ends.
    pxr_set_curve_carte(w, is, ic);
    if (failed(w)) return;
  }
}

void copy_periodic_discretization(xow *w, int is, int ic, int reference, int orientation) {
  xos_glo_block &g = w->xos_glo;
  const xos_curve &P = g.TSMO[is].TC[ic];
  const int igloc = P.refc;
  if (w->xos.hgeo_flag == 12 && g.carte_extrem) {
    g.carte_extrem[P.iglope[0]] = combined_size(w, igloc, P.ref2d[0], 0);
    if (failed(w)) return;
    g.carte_extrem[P.iglope[1]] = combined_size(w, igloc, P.ref2d[1], 1);
    if (failed(w)) return;
  }
  pxr_curve_samples(w, is, ic);
  if (failed(w)) return;
  // The samples are taken here for the curve's own length alone; the spacing comes from the
  // reference curve.
  const double L = g.nstack >= 1 ? g.stack_a[g.nstack] : 0;
  const xos_curve &R = g.C3D->TC[reference];
  const int np = R.n;
  const double Lr = R.s3d && np >= 1 ? R.s3d[np] : 0;
  // The length of the reference is a divisor below, and its two ends are needed, so a reference
  // not yet discretised or without length is an error.
  if (Lr == 0 || np < 2) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 1, nullptr);
    return;
  }
  xos_curve &C = g.C3D->TC[igloc];
  ondrel_release(C.s3d);
  if (!(C.s3d = ondrel_alloc<double>(w, np + 1LL, "curve->s3d"))) return;
  C.n = np;
  const double q = L / Lr;
  // Equal lengths up to round-off say nothing.
  const double tolerance = std::max(w->periodic_tolerance > 0 ? w->periodic_tolerance : 0, 1e-9 * Lr);
  if (std::fabs(L - Lr) > tolerance)
    xo_send(w, "Warning : periodic edge sizes too different. Ratio : %lf\n", q);
  double *s = C.s3d;
  s[1] = 0;
  // Arc lengths are scaled by q, and mirrored when the curves run opposite ways. For a reference
  // 0, 1, 4 and a length of 8, q is 2: the same direction gives 0, 2, 8 and the opposite one 0, 6,
  // 8. The ends are written outside the loop, exactly 0 and L.
  for (int k = 2; k <= np - 1; ++k) {
    if (orientation == 1)
      s[k] = q * R.s3d[k];
    else
      s[np + 1 - k] = q * (Lr - R.s3d[k]);
  }
  s[np] = L;
}

namespace {

// The members of periodic classes already discretised in this pass: per
// class the first one entered, which the others copy (curve id, curve
// number on its patch, patch, 3D curve number; curve id 0 for none).
struct discretised_classes {
  xow *w;
  int count = 0;
  std::int32_t *tuples = nullptr;
  ~discretised_classes() { ondrel_release(tuples); }
  bool make() {
    const auto &p = w->xos_glo.periodic;
    // Without periodicity this succeeds and leaves tuples null; of() then returns null for each
    // curve and create_mc3d never takes the copying road.
    if (!w->xos_glo.has_periodicity || !p.curve_class) return true;
    count = p.curve_classes;
    if (count < 1) {
      xo_raise_error(w, kOndrelUnit, __LINE__, 2, "malloc failed: %s[%d]\n", "periodic_class_discretized",
                     count);
      return false;
    }
    // Classes count from 1, so class c sits at 4c and the first four numbers are unused. The
    // memory has to start as zeros, because enter() takes a zero curve id for an empty entry.
    return (tuples = ondrel_alloc<std::int32_t>(w, 4LL * (count + 1), "periodic_class_discretized")) !=
           nullptr;
  }
  // The class's entry of curve id e, or null when it has none.
  std::int32_t *of(int e) {
    if (!tuples || e < 1) return nullptr;
    const int c = w->xos_glo.periodic.curve_class(w, e);
    return c >= 1 && c <= count ? tuples + 4 * c : nullptr;
  }
  static void enter(std::int32_t *t, int e, int ic, int is, int igloc) {
    // The first member entered stays; later calls for the same class change nothing, so all copies
    // follow one discretisation.
    if (t[0] == 0) t[0] = e, t[1] = ic, t[2] = is, t[3] = igloc;
  }
  // 3D curve igloc copied from its class's entry t, with the relative
  // orientation of the two curves times their senses on their faces.
  void copy(int is, int ic, const std::int32_t *t) {
    const auto &p = w->xos_glo.periodic;
    const int e = w->xos_glo.TSMO[is].TC[ic].igloccad;
    const int o = p.curve_pair_orientation ? p.curve_pair_orientation(w, e, t[0]) : 0;
    // Orientation 0 means that the two curves are not a known pair, or that no callback was given;
    // copying would then have to guess the direction.
    if (o == 0) {
      xo_raise_error(w, kOndrelUnit, __LINE__, 1, nullptr);
      return;
    }
    int mine = 0, theirs = 0;
    if (!p.curve_on_face || p.curve_on_face(w, pxr_face_of_patch(w, is), e, &mine) != 0 ||
        p.curve_on_face(w, pxr_face_of_patch(w, t[2]), t[0], &theirs) != 0) {
      if (!failed(w)) xo_raise_error(w, kOndrelUnit, __LINE__, 1, nullptr);
      return;
    }
    // Each change of direction flips the sign: curves of equal orientation (1) with senses 1 and
    // -1 on their faces give -1, and the points are mirrored.
    copy_periodic_discretization(w, is, ic, t[3], o * mine * theirs == 1 ? 1 : -1);
  }
  // With a discrete CAD: the members of every class of several whose edge
  // it discretises are imported and entered; 0, or -1 with a status.
  int register_imported() {
    xos_glo_block &g = w->xos_glo;
    const auto &p = g.periodic;
    const auto from_dcad = g.eval.edge_params_from_dcad;
    if (!tuples || !from_dcad || !p.class_curves) return 0;
    int members[64];
    for (int c = 1; c <= count; ++c) {
      // The reported count is cut to the size of the buffer, as it may exceed what was written.
      // Classes of one member are skipped; their curve is imported in the main loop of
      // create_mc3d.
      const int m = std::min(p.class_curves(w, c, members, 64), 64);
      if (m < 2) continue;
      int imported = 0;
      for (int j = 0; j < m; ++j)
        for (int i = 1; i <= g.ncurv_head; ++i) {
          int is = 0, ic = 0;
          if (!first_occurrence(g, i, &is, &ic) || g.TSMO[is].TC[ic].igloccad != members[j]) continue;
          const xos_curve &P = g.TSMO[is].TC[ic];
          if (P.iedge >= 1 && from_dcad(w, pxr_face_of_patch(w, is), P.iedge, &g.C3D->TC[i])) {
            // Entering the imported members before the main loop matters: a lower-numbered member
            // without imported points would otherwise be discretised first and become the one to
            // copy, at odds with the import.
            enter(tuples + 4 * c, members[j], ic, is, i);
            ++imported;
          }
          if (failed(w)) return -1;
          break;
        }
      if (imported > 1)
        xo_send(
            w,
            "Warning : two imported curve in the same period. Assuming they have the same discretization\n");
    }
    return 0;
  }
};

}  // namespace

void create_mc3d(xow *w) {
  xos_glo_block &g = w->xos_glo;
  if (verbosity(w) > 9) xo_send(w, "Discretize 3D curves\n");
  const int ncurve = g.ncurv_head;
  if (!g.C3D) return;
  // Fills C3D with one record per 3D curve. The first source that applies gives the points: a
  // discrete CAD, the legacy edge mesher, a periodic partner, and last discretize1 with its
  // refinement. Curves on no CAD edge are settled before these. Positions and point numbers follow
  // once all curves are done.
  pxr_free_patch_record(w, g.C3D);
  pxr_alloc_curve_table(w, g.C3D, ncurve);
  if (failed(w)) return;
  // Curves of one periodic class: the first discretised, the others copy it.
  discretised_classes classes{w};
  if (!classes.make() || classes.register_imported() != 0) return;
  for (int i = 1; i <= ncurve; ++i) {
    if (verbosity(w) > 69) xo_send(w, "curve %d/%d\n", i, ncurve);
    int is = 0, ic = 0;
    if (!first_occurrence(g, i, &is, &ic)) continue;
    const xos_curve &P = g.TSMO[is].TC[ic];
    xos_curve &C = g.C3D->TC[i];
    // These fields are copied before any points are made because discretize1 reads the degree from
    // this record, not from the patch's curve.
    C.refc = i;
    C.iglope[0] = P.iglope[0];
    C.iglope[1] = P.iglope[1];
    C.sens = P.sens;
    C.typc = P.typc;
    C.iedge = P.iedge;
    C.igloccad = P.igloccad;
    C.degenerated = P.degenerated;
    C.tend[0] = P.tend[0];
    C.tend[1] = P.tend[1];
    C.degree = P.degree;
    // discretize1 and the copying both find their target through the patch curve's refc. A
    // mismatch would write the points into another curve's record.
    if (P.refc != i) {
      xo_raise_error(w, kOndrelUnit, __LINE__, 4,
                     "create_mc3d: bad call to discretize1 and setcurvemap (igloc %d != %d/%d)\n", P.refc, i, ncurve);
      return;
    }
    std::int32_t *cls = classes.of(P.igloccad);
    if (P.iedge == 0) {
      // cls[3] is the 3D curve that entered the class; the comparison keeps a curve from being
      // copied onto itself.
      if (cls && cls[0] != 0 && cls[3] != i) {
        classes.copy(is, ic, cls);
        if (failed(w)) return;
        C.imposed = 1;
        continue;
      }
      if (cls) discretised_classes::enter(cls, P.igloccad, ic, is, i);
      // On no CAD edge: kept as one edge.
      if (!(C.s3d = ondrel_alloc<double>(w, 3, "curve->s3d"))) return;
      C.n = 2;
      C.s3d[1] = P.s3d ? P.s3d[1] : 0;
      C.s3d[2] = P.s3d && P.n >= 1 ? P.s3d[P.n] : 0;
      C.imposed = 1;
      continue;
    }
    // A discretisation given from outside (the discrete CAD's) is kept.
    const auto from_dcad = g.eval.edge_params_from_dcad;
    // s3d is already set for curves that register_imported took in, so those are not imported
    // again.
    if (C.s3d || (from_dcad && from_dcad(w, pxr_face_of_patch(w, is), P.iedge, &C))) {
      C.imposed = 1;
      continue;
    }
    C.imposed = 0;
    // The legacy edge mesher's points, conforming across the curve's
    // patches already: sized, not refined.
    const auto legacy = g.use_deprecated_lineic_mesher ? nullptr : g.legacy_curve_points;
    if (legacy && legacy(w, is, ic, &C)) {
      if (!failed(w)) pxr_set_curve_carte(w, is, ic);
      if (failed(w)) return;
      continue;
    }
    // A false result from the legacy mesher can mean either that it has no points for this curve
    // or that it failed; this test separates the two.
    if (failed(w)) return;
    if (cls && cls[0] != 0 && cls[3] != i) {
      classes.copy(is, ic, cls);
      if (failed(w)) return;
      pxr_set_curve_carte(w, is, ic);
      if (failed(w)) return;
      continue;
    }
    if (cls) discretised_classes::enter(cls, P.igloccad, ic, is, i);
    discretize1(w, is, ic);
    if (failed(w)) return;
    pxr_set_curve_carte(w, is, ic);
    if (failed(w)) return;
    refine_mc3d_curve(w, is, ic);
    if (failed(w)) return;
  }
  pxr_imported_curve_sizes(w);
  if (failed(w)) return;
  // Positions are derived from the final arc lengths, so this must follow the last change to any
  // s3d.
  pxr_build_c3d_xyz(w);
  if (failed(w)) return;
  pxr_number_curve_points(w);
}

// ---- Surface numbering and mapping ----

void pxr_check_degenerate_element(xow *w, int is, int e1, int e2, int e3, int out[4], int kind[3]) {
  const xos_patch &r = w->xos_glo.TC2D[is];
  const xo_ms &ms = r.ms2d;
  auto element = [&](int e) { return ms.F + 4 * (e - 1); };
  const int *q[3] = {element(e1), element(e2), element(e3)};
  auto holds = [](const int *f, int v) { return f[0] == v || f[1] == v || f[2] == v || f[3] == v; };
  // Looks for the centre, a vertex held by all three quadrilaterals. Vertex numbers start at 1, so
  // 0 stands for none found.
  int a = 0;
  for (int k = 0; k < 4 && !a; ++k)
    if (holds(q[1], q[0][k]) && holds(q[2], q[0][k])) a = q[0][k];
  int n[6] = {};
  bool paired = a != 0;
  // Collects the two neighbours of the centre in each quadrilateral. If the three close up around
  // it, each neighbour occurs twice: (a,1,x,2), (a,2,y,3), (a,3,z,1) give 1,1,2,2,3,3 after
  // sorting. Any other pattern is refused.
  for (int j = 0; j < 3 && paired; ++j) {
    int at = 0;
    while (at < 4 && q[j][at] != a) ++at;
    n[2 * j] = q[j][(at + 3) % 4];
    n[2 * j + 1] = q[j][(at + 1) % 4];
  }
  if (paired) {
    std::sort(n, n + 6);
    paired = n[0] == n[1] && n[2] == n[3] && n[4] == n[5];
  }
  if (!paired) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "is %d degelem %d %d %d\n", is, e1, e2, e3);
    return;
  }
  out[0] = a, out[1] = n[0], out[2] = n[2], out[3] = n[4];
  for (int j = 0; j < 3; ++j) {
    const int v = out[j + 1];
    kind[j] = 2;
    // Numbers above nbpoints lie inside the patch and are kind 1. Points on the contour are kind
    // 2, apart from the case found below.
    if (v > r.nbpoints) {
      kind[j] = 1;
      continue;
    }
    // E runs over the last inner point of each curve, following the numbering corners first, then
    // each curve's inner points. With 4 corners and curves of 5 and 3 points, E is 7, then 8. Such
    // a point on a curve with sens 0 is kind 3.
    int E = r.nvertices;
    for (int k = 1; k <= r.nc; ++k) {
      E += r.TC[k].n - 2;
      if (v == E) {
        kind[j] = r.TC[k].sens == 0 ? 3 : 2;
        break;
      }
    }
  }
}

namespace {

// The (u,v) of patch vertex r.
const double *vertex_uv(const xos_patch &p, int r) { return p.ms2d.P + 2 * (r - 1); }

// Examines degenerate element d of patch is; false (status cleared) when
// it is not one the numbering uses.
bool degenerate_entry(xow *w, int is, int d, int out[4], int kind[3], const char *failure) {
  const xo_ms &ms = w->xos_glo.TC2D[is].ms2d;
  const int *e = ms.degelem + 3 * (d - 1);
  pxr_check_degenerate_element(w, is, e[0], e[1], e[2], out, kind);
  // The message is optional so that it is not sent twice: SetIglops gives one, while MapMeshes,
  // which meets the same elements later, passes null.
  if (failed(w)) {
    if (failure) xo_send(w, failure, is);
    w->error = {};
    return false;
  }
  return std::count(kind, kind + 3, 3) == 1;
}

}  // namespace

// Builds iglops, which leads from a patch's own vertex numbers to the numbers on the whole
// surface. Corners and curve points take the numbers shared with the neighbouring patches;
// vertices inside get new ones. Patches must therefore be handled after the 3D curve points are
// numbered, and a degenerate element is dealt with by giving several vertices one number.
void SetIglops(xow *w, int is) {
  xos_glo_block &g = w->xos_glo;
  xos_patch &r = g.TC2D[is];
  const int n = r.ms2d.jmax_P;
  ondrel_release(r.iglops);
  // The last four entries of jmax_P are left out here and in MapMeshes. With nothing besides them
  // there is nothing to number, and iglops stays released.
  if (n <= 4) return;
  if (!(r.iglops = ondrel_alloc<std::int32_t>(w, n - 3LL, "TC2D[is].iglops"))) return;
  std::int32_t *I = r.iglops;
  qv::int_map *refs = g.point_ref_vertex_map;
  for (int ic = 1; ic <= r.nc; ++ic) {
    const xos_curve &c = r.TC[ic];
    for (int e = 0; e < 2; ++e) {
      if (c.ref2d[e] >= 1 && c.ref2d[e] <= n - 4) I[c.ref2d[e]] = c.iglope[e];
      const int p = c.iglope[e];
      int found = 0;
      // generate_mesh has entered the reference of each curve end in this map, so a missing one
      // means the patch has a corner that the surface does not know.
      if (refs && g.renump && p >= 1 && p <= g.nrenump && !qv::int_map_find(refs, g.renump[p], &found)) {
        xo_raise_error(w, kOndrelUnit, __LINE__, 1, "SetIglops: point %d of patch %d not numbered\n", p, is);
        return;
      }
    }
  }
  int local = r.nvertices;
  for (int ic = 1; ic <= r.nc; ++ic) {
    const xos_curve &c = r.TC[ic];
    for (int k = 2; k <= c.n - 1 && c.iglopc; ++k)
      if (++local <= n - 4) I[local] = c.iglopc[k];
  }
  const int b = r.nbpoints;
  // 0 means "not numbered yet"; the last loop gives a new number to whatever still has it.
  for (int k = b + 1; k <= n - 4; ++k) I[k] = 0;
  // npoints goes on counting from patch to patch, which keeps inner vertices of different patches
  // apart.
  auto fresh = [&] { return ++g.npoints; };
  for (int d = 1; d <= r.ms2d.ndegelem; ++d) {
    int out[4] = {}, kind[3] = {};
    if (!degenerate_entry(w, is, d, out, kind, "SetIglops: error A in patch %d\n")) continue;
    // The centre and its inner neighbours are to share one number: a new one if no neighbour is on
    // the contour, that vertex's number if one is, and the common number if two are. Two contour
    // vertices with different numbers cannot be merged, so the element is reported and left.
    const int contour = static_cast<int>(std::count(kind, kind + 3, 2));
    int m = 0;
    if (contour == 0) {
      m = fresh();
    } else if (contour == 1) {
      for (int j = 0; j < 3; ++j)
        if (kind[j] == 2) m = I[out[j + 1]];
    } else {
      int v[2] = {}, k = 0;
      for (int j = 0; j < 3; ++j)
        if (kind[j] == 2) v[k++] = I[out[j + 1]];
      if (v[0] != v[1]) {
        xo_send(w, "SetIglops: error C in patch %d\n", is);
        continue;
      }
      m = v[0];
    }
    // Sharing m makes the quadrilaterals collapse when counted: one holding the centre and a
    // single merged neighbour reads m, m, x, y and becomes a triangle, while one holding two reads
    // m, m, x, m and vanishes.
    I[out[0]] = m;
    for (int j = 0; j < 3; ++j)
      if (kind[j] == 1) I[out[j + 1]] = m;
  }
  const xos_patch &in = g.TSMO[is];
  for (int j = 1; j <= in.np && in.internes_refp && b + j <= n - 4; ++j) {
    const int ref = in.internes_refp[j];
    int m = 0;
    // An imposed point with the same reference on two patches gets the same number, through the
    // map; the first patch to meet it creates the number.
    if (!refs || !qv::int_map_find(refs, ref, &m)) {
      m = fresh();
      if (refs) qv::int_map_set(refs, ref, m);  // a full map leaves the point its own number
    }
    if (I[b + j] != 0) xo_send(w, "SetIglops: error in patch %d\n", is);
    I[b + j] = m;
  }
  for (int k = b + std::max(in.np, 0) + 1; k <= n - 4; ++k)
    if (I[k] == 0) I[k] = fresh();
  if (verbosity(w) > 99) {
    xo_send(w, "SetIglops: surface %d\n", in.refs);
    for (int k = 1; k <= std::min(10, n - 4); ++k) xo_send(w, "ref2d ref3d %d %d\n", k, I[k]);
    if (n - 4 > 10) xo_send(w, "ref2d ref3d ...\n");
  }
}

void MapMeshes(xow *w) {
  xos_glo_block &g = w->xos_glo;
  // The tables below are sized by npoints, so the numbering of all patches has to be finished
  // before this runs.
  const int maxps = g.npoints;
  if (verbosity(w) > 9) xo_send(w, "MapMeshes: number of vertices on the surface (maxps) %d\n", maxps);
  ondrel_release(g.vertices_xyz);
  if (maxps >= 1) {
    if (!(g.vertices_xyz = ondrel_alloc<double>(w, 3LL * maxps, "xow->xos_glo.vertices_xyz"))) return;
    std::fill(g.vertices_xyz, g.vertices_xyz + 3LL * maxps, kUnset);
  }
  double *X = g.vertices_xyz;
  auto unset = [&](int p) { return p >= 1 && p <= maxps && X[3 * (p - 1)] == kUnset; };
  // Curve points are placed first and a position already set is kept. A point shared by several
  // patches thus lies where the 3D curve puts it, not where one of the surfaces would.
  for (int i = 1; g.C3D && i <= g.C3D->nc; ++i) {
    const xos_curve &c = g.C3D->TC[i];
    for (int k = 1; k <= c.n && c.iglopc && c.xyz; ++k)
      if (unset(c.iglopc[k])) std::copy(c.xyz + 3 * (k - 1), c.xyz + 3 * k, X + 3 * (c.iglopc[k] - 1));
  }
  ondrel_release(g.vertices_refp);
  if (!(g.vertices_refp = ondrel_alloc<std::int32_t>(w, maxps + 1LL, "xow->xos_glo.vertices_refp"))) return;
  for (int p = 1; p <= std::min(g.nrenump, maxps) && g.renump; ++p) g.vertices_refp[p] = g.renump[p];

  auto place = [&](int is, int p, const double uv[2]) {
    if (p < 1 || p > maxps || !g.eval.face_point) return;
    g.eval.face_point(w, pxr_face_of_patch(w, is), uv, X + 3 * (p - 1));
  };
  for (int is = 1; is <= g.ns; ++is) {
    const xos_patch &r = g.TC2D[is];
    const int n = r.ms2d.jmax_P;
    if (n <= 4 || !r.iglops || !r.ms2d.P) continue;
    for (int k = 1; k <= n - 4; ++k)
      if (unset(r.iglops[k])) {
        place(is, r.iglops[k], vertex_uv(r, k));
        if (failed(w)) return;
      }
    // The vertices merged by SetIglops have one number but several places in the parameter plane,
    // and the loop above kept the first. It is overwritten here on purpose, as place() does not
    // look at whether a position is set.
    for (int d = 1; d <= r.ms2d.ndegelem; ++d) {
      int out[4] = {}, kind[3] = {};
      if (!degenerate_entry(w, is, d, out, kind, nullptr)) continue;
      const int contour = static_cast<int>(std::count(kind, kind + 3, 2));
      if (contour == 0) {
        const int *e = r.ms2d.degelem + 3 * (d - 1);
        for (int j = 0; j < 3; ++j) {
          const int *f = r.ms2d.F + 4 * (e[j] - 1);
          int at = 0;
          while (at < 4 && f[at] != out[0]) ++at;
          // Of the three quadrilaterals, the one without the kind 3 vertex is wanted. In it the
          // neighbours of the centre are the two inner vertices that were merged, and their
          // midpoint in the parameter plane gives the common position.
          bool keeps = false;
          for (int q = 0; q < 4; ++q)
            for (int x = 0; x < 3; ++x)
              if (kind[x] == 3 && f[q] == out[x + 1]) keeps = true;
          if (keeps || at == 4) continue;
          const double *A = vertex_uv(r, f[(at + 3) % 4]), *B = vertex_uv(r, f[(at + 1) % 4]);
          const double mid[2] = {(A[0] + B[0]) / 2, (A[1] + B[1]) / 2};
          place(is, r.iglops[out[0]], mid);
          break;
        }
      } else if (contour == 1) {
        for (int j = 0; j < 3; ++j)
          if (kind[j] == 2) place(is, r.iglops[out[j + 1]], vertex_uv(r, out[j + 1]));
      }
      if (failed(w)) return;
    }
    const xos_patch &in = g.TSMO[is];
    for (int m = 1; m <= in.np && in.internes_refp; ++m) {
      const int p = r.iglops[r.nbpoints + m];
      if (p >= 1 && p <= maxps) g.vertices_refp[p] = in.internes_refp[m];
    }
  }
  pxr_periodic_place_images(w);
  if (failed(w)) return;
  if (w->xos.decim) {
    ondrel_release(g.sizemap);
    if (!(g.sizemap = ondrel_alloc<double>(w, maxps + 1LL, "xow->xos_glo.sizemap"))) return;
    std::fill(g.sizemap, g.sizemap + maxps + 1, kUnset);
    for (int is = 1; is <= g.ns; ++is) {
      const xos_patch &r = g.TC2D[is];
      const int n = r.ms2d.jmax_P;
      if (n <= 4 || !r.iglops || !r.hsiso.carte) continue;
      // Sizes are stored by surface number, so a vertex on several patches keeps that of the last
      // patch visited.
      for (int m = 1; m <= std::min(n - 4, r.hsiso.count); ++m) g.sizemap[r.iglops[m]] = r.hsiso.carte[m];
    }
  }
}

// ---- The pass ----

namespace {

void send_progress(xow *w) {
  xos_glo_block &g = w->xos_glo;
  const double T = g.progress_total, n = g.progress;
  g.progress = n + 1;
  if (T <= 0) return;
  // The user is called only when the whole percentage changes. With a total of 250, the first two
  // patches stay at 0 and the third, going from 0.8 to 1.2, reports 1.
  const double before = std::floor(100 * n / T), after = std::floor(100 * (n + 1) / T);
  if (before == after) return;
  std::snprintf(w->message, sizeof w->message, "progress : %.2lf%%\n", after);
  if (g.user.progress) g.user.progress(w, after, w->message);
}

enum class contour_check { close_edges, adjacent_edges, well_defined };

// The sweeps of one contour check: the edges it queues split in C3D and
// the 2D tables rebuilt, until a sweep queues nothing or the sweep count
// is spent. A failure on one patch is reported and the next patch checked,
// but for CheckAdjacentEdges, whose failure ends the pass.
void run_contour_check(xow *w, contour_check kind) {
  xos_glo_block &g = w->xos_glo;
  const char *name = kind == contour_check::close_edges      ? "CheckCloseEdges"
                     : kind == contour_check::adjacent_edges ? "CheckAdjacentEdges"
                                                             : "CheckWellDefined";
  const int sweeps = kind == contour_check::close_edges      ? w->xos.CheckCloseEdges
                     : kind == contour_check::adjacent_edges ? w->xos.CheckAdjacentEdges
                                                             : w->xos.CheckWellDefined;
  if (sweeps <= 0) return;
  double *tmin = nullptr;
  // Holds one value per renumbered point and is kept over all patches and sweeps, unlike ta, which
  // is sized anew in each sweep because the splitting adds edges.
  if (kind == contour_check::adjacent_edges && !(tmin = ondrel_alloc<double>(w, g.nrenump + 1LL, "tmin"))) return;
  for (int r = 1; r <= sweeps && !failed(w); ++r) {
    if (kind != contour_check::well_defined || verbosity(w) > 19) xo_send(w, "%s %d/%d\n", name, r, sweeps);
    pxr_boundary_edge *ta = nullptr;
    int most = 0;
    if (kind != contour_check::adjacent_edges) {
      most = pxr_max_patch_edges(w);
      if (failed(w)) break;
      if (!(ta = ondrel_alloc<pxr_boundary_edge>(w, most + 1LL, "ta"))) break;
    }
    // The checks fill this queue and ModifMC3d works it off; starting from zero makes an empty
    // queue after a sweep mean that nothing was left to split.
    g.nPilAretes = 0;
    for (int is = 1; is <= g.ns; ++is) {
      if (kind == contour_check::adjacent_edges) {
        CheckAdjacentEdges(w, is, tmin);
        if (failed(w)) break;
        continue;
      }
      if (kind == contour_check::close_edges)
        CheckCloseEdges(w, is, ta, most);
      else
        CheckWellDefined(w, is, ta, most);
      if (failed(w)) {
        xo_send(w, "%s: error %d for patch %d\n", name, w->error.status, is);
        w->error = {};
      }
    }
    quorvane_free(ta);
    if (failed(w) || g.nPilAretes == 0) break;
    ModifMC3d(w);
    if (!failed(w)) pxr_build_tc2d(w);
  }
  quorvane_free(tmin);
  if (kind == contour_check::well_defined && verbosity(w) > 19 && g.nPilAretes != 0 && !failed(w))
    xo_send(w, "CheckWellDefined: %d problematic curves, first curve %d\n", g.nPilAretes, g.PilAretes[0]);
}

}  // namespace

// Runs one whole pass, from patches to mapped vertices. The order is fixed by the data: the 3D
// curves must be final before the patches are meshed, since neighbouring patches share their
// points, and each patch is numbered straight after its meshing. Failures are left in w->error for
// the caller.
void generate_mesh(xow *w) {
  xos_glo_block &g = w->xos_glo;
  xos_settings &s = w->xos;
  const int v = verbosity(w);
  if (s.hphy_flag != 0 && s.hgeo_flag > 9) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "generate_mesh: hphy_flag %d != 0 and hgeo_flag %d aniso\n",
                   s.hphy_flag, s.hgeo_flag);
    return;
  }
  if (s.hphy_flag == 0 && s.hgeo_flag == 0) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "generate_mesh: hphy_flag = hgeo_flag = 0\n");
    return;
  }
  // The background road starts from the previous pass's curves and meshes; otherwise the patches
  // are prepared from the CAD model.
  if (s.background)
    init_mesh_disc(w);
  else
    init_mesh_cont(w);
  if (failed(w)) return;
  if (!g.use_deprecated_lineic_mesher) {
    if (!g.legacy_curves) return missing_step(w, "dcm_legacy_load_cad");
    // The session's edge mesher discretises the CAD edges; create_mc3d
    // then takes its points.
    if (const int status = g.legacy_curves(w); status != 0 && !failed(w))
      xo_raise_error(w, kOndrelUnit, __LINE__, status == -5 ? 2 : 1, "legacy edge mesher: status %d\n",
                     status);
    if (failed(w)) return;
  }
  create_mc3d(w);
  if (failed(w)) return;
  if (s.direct_curve) return pxr_direct_curve_step(w);
  pxr_build_tc2d(w);
  if (failed(w)) return;
  // The checks may split 3D curves and rebuild TC2D, so they run before any patch is meshed.
  for (contour_check k : {contour_check::close_edges, contour_check::adjacent_edges, contour_check::well_defined}) {
    run_contour_check(w, k);
    if (failed(w)) return;
  }
  if (v > 9) xo_send(w, "Mesh the parametric domains\n");
  if (!g.point_ref_vertex_map && !(g.point_ref_vertex_map = qv::int_map_new(64, 64))) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 2, "malloc failed: %s[%d]\n", "point_ref_vertex_map", 64);
    return;
  }
  {
    // The map is kept between passes but its contents are not: point numbers belong to the current
    // pass, and SetIglops adds imposed points that a later pass must number again.
    qv::int_map_clear(g.point_ref_vertex_map);
    for (int is = 1; is <= g.ns; ++is)
      for (int ic = 1; ic <= g.TC2D[is].nc; ++ic)
        for (int e = 0; e < 2; ++e) {
          const int p = g.TC2D[is].TC[ic].iglope[e];
          if (g.renump && p >= 1 && p <= g.nrenump && !qv::int_map_set(g.point_ref_vertex_map, g.renump[p], p)) {
            xo_raise_error(w, kOndrelUnit, __LINE__, 2, "malloc failed: %s[%d]\n", "point_ref_vertex_map", p);
            return;
          }
        }
  }
  if (s.number_of_threads != 0) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "number_of_threads = %d\n", s.number_of_threads);
    return;
  }
  int interrupted_at = 0;
  for (int is = 1; is <= g.ns; ++is) {
    send_progress(w);
    if (w->interrupted) {
      xo_raise_error(w, kOndrelUnit, __LINE__, 1, "interrupted\n");
      return;
    }
    generate_mesh_patch(w, is);
    // Status 8 is a stop, not a failure: the loop is left without numbering this patch, and the
    // patches already finished are kept.
    if (w->error.status == 8) {
      interrupted_at = is;
      break;
    }
    if (!failed(w)) SetIglops(w, is);
    if (failed(w)) break;
  }
  if (w->xo2d.communication != 1) xotms_free_boundary_arrays(w);
  if (interrupted_at) {
    // The patch that was stopped and those after it are emptied and marked with status 8, keeping
    // refs, which the release would lose. Stopped at patch 7 of 10, patches 7 to 10 count as
    // unmeshed later, while 1 to 6 are still mapped below because the status is cleared.
    for (int is = interrupted_at; is <= g.ns; ++is) {
      xos_patch &r = g.TC2D[is];
      const int refs = r.refs;
      pxr_free_patch_record(w, &r);
      r.refs = refs;
      r.status = 8;
      std::snprintf(r.ms2d.element, sizeof r.ms2d.element, "%s", s.element);
    }
    w->error = {};
    w->interrupted = 1;
  }
  if (failed(w)) return;
  if (v > 9) xo_send(w, "Map the 2D meshes to the 3D space\n");
  MapMeshes(w);
}

void xos_mesh(xow *w) {
  xos_glo_block &g = w->xos_glo;
  const int N = w->xos.gradation_iterations;
  const double f = g.progress_factor > 0 ? g.progress_factor : 1.25;
  // The factor leaves room for the work after the patches: with N = 2, 10 patches and 1.25 the
  // total is 37.5, so the 30 patch steps reach 80 percent.
  g.progress_total = (N + 1) * g.ns * f;
  g.progress = 0;
  std::snprintf(w->message, sizeof w->message, "progress : 0%%\n");
  if (g.user.progress) g.user.progress(w, 0, w->message);
  xos_settings &s = w->xos;
  if (N == 0 || s.hphy_flag == 3 || s.hphy_flag == 5) {
    if (verbosity(w) > 9) xo_send(w, "Creating a mesh\n");
    w->final_pass = 1;
    generate_mesh(w);
    if (failed(w)) return;
  } else {
    // Every pass after the first meshes again on the previous one, whose
    // curves and patch meshes carry the graded sizes. A run before this
    // one in the session does not make pass 0 a last one.
    const int rigid = s.rigid;
    w->final_pass = 0;
    for (int i = 0; i <= N; ++i) {
      if (verbosity(w) > 9)
        xo_send(w, "\n-------- Creating a mesh with gradation %g, iteration %d/%d\n", w->xo2d.gradation, i, N);
      // All passes but the last run with rigid set to 1; the last one gets the caller's value
      // back.
      if (i == 0) {
        s.rigid = w->xo2d.rigid = 1;
      } else {
        if (i == N) s.rigid = w->xo2d.rigid = rigid;
        // The old background curves are released first, then BACKC3D takes over the arrays of C3D
        // by plain assignment. C3D must next get a table of its own, or its release in create_mc3d
        // would free arrays that BACKC3D now holds.
        pxr_free_patch_record(w, g.BACKC3D);
        *g.BACKC3D = *g.C3D;
        pxr_alloc_curve_table(w, g.C3D, 0);
        if (g.BACKTC2D) {
          for (int is = 1; is <= g.ns; ++is) pxr_free_patch_record(w, &g.BACKTC2D[is]);
          ondrel_release(g.BACKTC2D);
        }
        // The patch table changes hands by pointer, and TC2D is set to null so that it has one
        // owner.
        g.BACKTC2D = g.TC2D;
        g.TC2D = nullptr;
        w->intermediate_pass = i < N;
        w->final_pass = i == N;
      }
      generate_mesh(w);
      if (failed(w)) return;
      // Set only after pass 0 has succeeded: from then on there is a previous mesh for
      // generate_mesh to start from.
      if (i == 0) s.background = 1;
    }
  }
  if (w->xos.coincident) {
    if (verbosity(w) > 9) xo_send(w, "Repair coincident elements\n");
    repair_coincident(w);
    if (failed(w)) return;
    if (verbosity(w) > 9) xo_send(w, "Map the 2D meshes to the 3D space\n");
    MapMeshes(w);
    if (failed(w)) return;
  }
  // Last, on the whole mesh: which points are periodic images of one another.
  if (g.has_periodicity)
    if (const int r = pxr_periodic_vertex_classes(w)) xo_raise_error(w, kOndrelUnit, __LINE__, r == -5 ? 2 : 1, nullptr);
}

// ---- Counts of the final mesh ----

// The surface vertices of a quadrilateral with repeated consecutive ones
// dropped: 4 a quadrilateral, 3 a triangle, fewer nothing.
void distinct_corners(const std::int32_t *iglops, const std::int32_t *f, int kept[4], int *m) {
  *m = 0;
  // Works on surface numbers, so vertices merged by SetIglops count as one. 5, 5, 7, 9 leaves 5,
  // 7, 9, a triangle; 5, 7, 7, 5 leaves 5, 7, which is no element. The loop after this one drops a
  // last vertex equal to the first, closing the ring.
  for (int q = 0; q < 4; ++q) {
    const int v = iglops[f[q]];
    if (*m == 0 || kept[*m - 1] != v) kept[(*m)++] = v;
  }
  while (*m > 1 && kept[*m - 1] == kept[0]) --*m;
  if (*m == 3 && (kept[0] == kept[1] || kept[1] == kept[2] || kept[0] == kept[2])) *m = 0;
}

namespace {

// The statistics of the counts, one message each.
void print_mesh_counts(xow *w) {
  const xos_mesh_counts &k = w->xos_glo.counts;
  xo_send(w, "\n");
  xo_send(w, "number of nodes            %d\n", k.nodes);
  xo_send(w, "number of edges            %d\n", k.edges);
  xo_send(w, "number of elements         %d\n", k.elements);
  xo_send(w, "number of element_vertices %d\n", k.element_vertices);
  xo_send(w, "number of triangles        %d\n", k.triangles);
  xo_send(w, "number of quadrilaterals   %d\n", k.quadrilaterals);
  const int null_patches = w->xos_glo.nnull_patches;
  if (null_patches == 0) xo_send(w, "number of null patches     0   (ok)\n");
  else xo_send(w, "number of null patches     %d   (PLEASE CHECK YOUR MESH SPECIFICATIONS)\n", null_patches);
  if (k.unmeshed == 0) xo_send(w, "number of unmeshed patches 0   (ok)\n");
  else xo_send(w, "number of unmeshed patches %d   (PLEASE CHECK YOUR MESH SPECIFICATIONS)\n", k.unmeshed);
}

// Counts patch is's elements by its own element kind; false (status 4) on
// an unknown kind.
bool count_patch_elements(xow *w, int is, xos_mesh_counts &k) {
  const xos_patch &r = w->xos_glo.TC2D[is];
  const xo_ms &ms = r.ms2d;
  // A patch without numbers or elements adds nothing and is not an error.
  if (!r.iglops || !ms.F) return true;
  const char *e = ms.element;
  const bool triangles = !std::strcmp(e, "p1") || !std::strcmp(e, "p2");
  const bool quads = !std::strcmp(e, "q1.0") || !std::strcmp(e, "q1.1");
  if (!triangles && !quads) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "assign_xos_mesh_num: unknown element %s\n", e);
    return false;
  }
  const int nodes = element_node_count(w, e);
  for (int t = 1; t <= ms.jmax_F; ++t) {
    // Elements whose reference lies outside 1 to nsubdomains belong to no kept region and are not
    // counted.
    if (ms.FRef[t] < 1 || ms.FRef[t] > ms.nsubdomains) continue;
    // The step is the node count of the element, while only its first three or four nodes, the
    // corners, decide what is counted.
    const std::int32_t *f = ms.F + nodes * (t - 1);
    if (triangles) {
      const int A = r.iglops[f[0]], B = r.iglops[f[1]], C = r.iglops[f[2]];
      if (A != B && B != C && A != C) ++k.triangles;
      continue;
    }
    int kept[4], m = 0;
    distinct_corners(r.iglops, f, kept, &m);
    if (m == 4) ++k.quadrilaterals;
    else if (m == 3) ++k.triangles;
  }
  return true;
}

}  // namespace

int assign_xos_mesh_num(xow *w) {
  xos_glo_block &g = w->xos_glo;
  xos_mesh_counts &k = g.counts;
  k = {};
  k.nodes = g.npoints;
  if (k.nodes > 0) {
    // A curve of n points counts n - 1 edges; the lower bound of 0 keeps a curve without points
    // from lowering the sum.
    for (int igloc = 1; g.C3D && igloc <= g.C3D->nc; ++igloc) k.edges += std::max(g.C3D->TC[igloc].n - 1, 0);
    if (g.ns < 1 || !g.TC2D) {
      k.edges = 0;
      xo_raise_error(w, kOndrelUnit, __LINE__, 4, "number of patches <= 0\n");
      return 0;
    }
    for (int is = 1; is <= g.ns; ++is) {
      // Any non-zero patch status counts as unmeshed, including the 8 left by an interrupted pass.
      // A failed count returns 0 as well, so the result alone does not tell success from an error;
      // w->error does.
      if (g.TC2D[is].status != 0) ++k.unmeshed;
      else if (!count_patch_elements(w, is, k)) return 0;
    }
    k.elements = k.triangles + k.quadrilaterals;
    // Corners summed over the elements: 2 triangles and 3 quadrilaterals give 6 + 12 = 18, with
    // shared corners counted once per element.
    k.element_vertices = 3 * k.triangles + 4 * k.quadrilaterals;
  }
  if (verbosity(w) > 99) print_mesh_counts(w);
  return k.unmeshed;
}

void pxr_surface_mesh_infos(xow *w) {
  xo_send(w, "\nSURFACE MESH INFOS\n\n");
  // The figures themselves are sent only at a verbosity above 99; below that, the heading appears
  // alone and the counts are just refreshed.
  assign_xos_mesh_num(w);
}
