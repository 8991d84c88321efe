/*
 * Turns the sizes given at a patch's points into a field that can be asked for elsewhere. build
 * must run first: it fills the record with either one mean size or the addresses of a background
 * triangulation, its neighbours and its sizes. lookup reads that record, finds the triangle around
 * the point and blends the sizes of its corners, by surface lengths or by plane distances. A
 * lookup also writes, putting the point in a spare slot of the background table and the triangle
 * found in the record, so two lookups on one record must not overlap.
 */
#include "cleaner/tavrel/srcMesh/size_field.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcC/pm_io.h"
#include "cleaner/tavrel/srcC/pm_patch.h"
#include "cleaner/tavrel/srcMesh/insertion.h"
#include "cleaner/tavrel/srcMesh/mesh_utilities.h"
#include "cleaner/tavrel/srcMesh/patch_geometry.h"
#include "cleaner/tavrel/srcMesh/planar.h"
#include "cleaner/tavrel/srcMesh/tables.h"
#include "cleaner/tavrel/srcModu/sd_files.h"

namespace tavrel {

namespace {

// Gives the address, the form in which the record stores tables. On 0 the error has already been
// raised and the caller only has to leave.
word reserve(pm_memory M, std::string_view name, word type, word length) {
  word address = 0, unchanged = 0;
  readre(type, name, address, std::max<word>(1, length), M, unchanged);
  if (address > 1) return address;
  pm_set_error_code(6);
  pm_error_exit();
  return 0;
}

void build(pm_memory M, const double *uv, const double *xyz, word nb, word ni, const word *segments, word nf,
           const double *sizes, word nsize, word mode, word verbosity, word *record);

// The lookup of both fields; surface: weights from surface lengths.
void lookup(pm_memory M, word *record, const double uv[2], double *out, word &status, bool surface);

}  // namespace

void control_init2(pm_memory M, const double *uv, word nb, word ni, const word *segments, word nf,
                   const double *sizes, word nsize, word mode, word verbosity, word *record) {
  build(M, uv, nullptr, nb, ni, segments, nf, sizes, nsize, mode, verbosity, record);
}

void control_init(pm_memory M, const double *uv, const double *xyz, word nb, word ni, const word *segments, word nf,
                  const double *sizes, word nsize, word mode, word verbosity, word *record) {
  build(M, uv, xyz, nb, ni, segments, nf, sizes, nsize, mode, verbosity, record);
}

void pm_size_at_point_2d(pm_memory M, word *record, const double uv[2], double *out, word &status) {
  lookup(M, record, uv, out, status, false);
}

void pm_size_at_point_surf(pm_memory M, word *record, const double uv[2], double *out, word &status) {
  lookup(M, record, uv, out, status, true);
}

void pm_interpolate_in_triangle(pm_memory M, const double x[2], const word t[3], const double *uv,
                                const double *values, word nv, double *out) {
  double l[3], su[12], sx[18];
  for (int i = 0; i < 3; ++i) {
    l[i] = 0.0;
    pm_eval_segment_points(M, x, uv + 2 * (t[i] - 1), su, sx, l[i], 6);
  }
  // A corner at length 0 takes weight 1 (the others 0).
  double w_sum = l[0] * l[1] + l[0] * l[2] + l[1] * l[2];
  // Reached when two lengths are 0 or one is not a number: the first corner at length 0 gives its
  // values, else the third.
  if (!(w_sum > 0.0)) {
    int c = l[0] == 0.0 ? 0 : (l[1] == 0.0 ? 1 : 2);
    for (word k = 0; k < nv; ++k) out[k] = values[nv * (t[c] - 1) + k];
    return;
  }
  // Inverse-length weights multiplied through, so that no length is divided by: lengths 1, 2, 2
  // give a sum of 8 and weights 0.5, 0.25, 0.25.
  double w[3] = {l[1] * l[2] / w_sum, l[0] * l[2] / w_sum, l[0] * l[1] / w_sum};
  for (word k = 0; k < nv; ++k) {
    double v = 0.0;
    for (int i = 0; i < 3; ++i) v += w[i] * values[nv * (t[i] - 1) + k];
    out[k] = v;
  }
}

namespace {

void build(pm_memory M, const double *uv, const double *xyz, word nb, word ni, const word *segments, word nf,
           const double *sizes, word nsize, word mode, word verbosity, word *record) {
  word *R = record - 1;  // R[1] .. R[12]
  // R[1] left at 0 tells lookup that the field is uniform, so the uniform return below sets only
  // R[2].
  std::fill(record, record + kSizeRecordWords, 0);
  nsize = std::max<word>(0, nsize);
  word n = nb + ni;
  if (ni > 0) {
    // Holds the last of each interior point's nsize values, cut to a whole number: with nsize = 2
    // and nb = 10, point 11 gives sizes[21].
    word a = reserve(M, "RIEN", 1, ni);
    if (a == 0) return;
    for (word i = 1; i <= ni; ++i)
      M[a + i - 1] = nsize > 0 ? static_cast<word>(sizes[nsize * (nb + i) - 1]) : 0;
  }
  // Only the first value of each contour point counts here; interior sizes have no say in whether
  // the field is uniform. With nsize 0 the least is 0 and the background gets built.
  double least = 1e32, most = 0.0, sum = 0.0;
  for (word i = 0; i < nb; ++i) {
    double h = nsize > 0 ? sizes[nsize * i] : 0.0;
    least = std::min(least, h);
    most = std::max(most, h);
    sum += h;
  }
  double mean = nb > 0 ? sum / static_cast<double>(nb) : 0.0;
  word unit = pm_system_value("IMPRIMANTE");
  double t = pm_state().size_uv;
  if (verbosity < 0) {
    pm_write_list(unit, {"iflag, tailleUV", word{0}, t});
    if (std::FILE *f = pm_unit_stream(unit)) std::fflush(f);
  }
  // With t = 10, contour sizes from 6 to 15 averaging 10 give 1.5, 0.6 and 1, so one constant is
  // enough; a single size of 25 gives 2.5 and forces the triangulation.
  if (most / t < 2.0 && least / t > 0.1 && mean / t > 0.5) {
    R[2] = std::bit_cast<word>(mean);
    return;
  }
  // 100 given points leave room for 1040 points and 6240 triangles.
  word npb_max = 10 * n + 40, neb_max = 6 * npb_max;
  // One spare point slot for the lookups.
  word a_uv = reserve(M, "UV", 2, 2 * npb_max + 2);
  if (a_uv == 0) return;
  word a_xyz = reserve(M, "XYZ", 2, 3 * npb_max);
  if (a_xyz == 0) return;
  word a_elem = reserve(M, "ELEM", 1, 4 * neb_max);
  if (a_elem == 0) return;
  word a_seg = reserve(M, "FFFF", 1, 2 * nf);
  if (a_seg == 0) return;
  double *bg = reinterpret_cast<double *>(M.at(a_uv));
  std::memcpy(bg, uv, static_cast<std::size_t>(2 * n) * sizeof(double));
  if (xyz != nullptr) {
    std::memcpy(M.at(a_xyz), xyz, static_cast<std::size_t>(3 * n) * sizeof(double));
    R[2] = a_xyz;
  }
  std::fill(M.at(a_elem), M.at(a_elem) + 4 * neb_max, 0);
  std::copy(segments, segments + 2 * nf, M.at(a_seg));
  // The background triangulation, silent unless debugging; the caller's
  // scaling stays as it was.
  word talk = pm_system_value("BAVARD");
  if (talk >= 0) bavard(0);
  double scale_2d[8];
  std::memcpy(scale_2d, pm_state().scale_2d, sizeof scale_2d);
  pm_patch p;
  p.vertex_count = nb;
  p.interior_vertex_count = ni;
  p.uv = bg;
  p.edge_count = nf;
  p.edges = M.at(a_seg);
  pm_patch_mesh m;
  m.uv = bg;
  m.xyz = reinterpret_cast<double *>(M.at(a_xyz));
  // Capacities on the way in; the same two fields are read after the call as the counts.
  m.vertex_count = npb_max;
  m.element_count = neb_max;
  m.elements = M.at(a_elem);
  word option = mode;
  pm_algorithm_args args{M.base, -1, &p, &m, &option, 10.0, -1.0, mode, 0};
  pm_mesh_planar_patch(args);
  std::memcpy(pm_state().scale_2d, scale_2d, sizeof scale_2d);
  if (talk >= 0) bavard(talk);
  tuer("FFFF", M);
  word npb = m.vertex_count, neb = m.element_count;
  R[1] = a_uv;
  R[3] = npb;
  R[4] = a_elem;
  R[5] = 3;
  R[6] = neb;
  word a_vois = reserve(M, "VOIS", 1, 3 * neb);
  if (a_vois == 0) return;
  // HCOD and ARET only serve to build the neighbour table and are released at the end; VOIS stays,
  // as the search in lookup uses it.
  word a_hcod = reserve(M, "HCOD", 1, 3 * npb);
  if (a_hcod == 0) return;
  word a_aret = reserve(M, "ARET", 1, 3 * neb);
  if (a_aret == 0) return;
  tabvoi(neb, M.at(a_elem), 3 * npb, M.at(a_hcod), M.at(a_aret), M.at(a_vois));
  R[7] = a_vois;
  word a_hloc = reserve(M, "HLOC", 2, std::max<word>(1, nsize * npb));
  if (a_hloc == 0) return;
  double *h = reinterpret_cast<double *>(M.at(a_hloc));
  // Relies on the triangulation keeping the n given points first and in their order.
  std::copy(sizes, sizes + nsize * std::min(n, npb), h);
  // Points the triangulation added have no given size: the mean.
  for (word c = 0; c < nsize; ++c) {
    // Averaged for each value over all n points, interior ones included, unlike the mean in the
    // uniformity test.
    double total = 0.0;
    for (word i = 0; i < n; ++i) total += sizes[nsize * i + c];
    double average = n > 0 ? total / static_cast<double>(n) : 0.0;
    for (word i = n; i < npb; ++i) h[nsize * i + c] = average;
  }
  R[8] = a_hloc;
  R[9] = nsize;
  R[10] = 0;
  R[11] = verbosity;
  R[12] = 1;
  tuer("HCOD", M);
  tuer("ARET", M);
}

void lookup(pm_memory M, word *record, const double uv[2], double *out, word &status, bool surface) {
  word *R = record - 1;
  status = 0;
  if (R[1] == 0) {
    // A uniform field writes out[0] alone, whatever nsize was.
    out[0] = std::bit_cast<double>(R[2]);
    return;
  }
  word npb = R[3], neb = R[6], nsize = R[9];
  double *bg = reinterpret_cast<double *>(M.at(R[1]));
  // The point becomes number npb + 1, in the slot that build kept spare, because tridep is given a
  // point number and not coordinates.
  bg[2 * npb] = uv[0];
  bg[2 * npb + 1] = uv[1];
  pm_triangulation T;
  T.uv = bg;
  T.np = T.npmax = npb + 1;
  T.tri = M.at(R[4]);
  T.voi = M.at(R[7]);
  T.nt = T.ntmax = neb;
  // A point on a background vertex is found, not an error of the run.
  word kept_code = pm_state().error_code;
  word found = 0, code = -1;
  // The search starts from the triangle of the previous lookup, held within 1..neb, which suits
  // runs of nearby points.
  tridep(T, npb + 1, std::clamp<word>(R[12], 1, std::max<word>(1, neb)), found, code, 0);
  pm_state().error_code = kept_code;
  if (code == -1 || found <= 0) {
    status = -1;
    return;
  }
  R[12] = found;
  const word *t = T.tri + 3 * (found - 1);
  // The match must be exact; if no corner fits, the interpolation below takes over.
  if (code == -2) {
    // On a vertex: its own values.
    for (int c = 0; c < 3; ++c)
      if (bg[2 * (t[c] - 1)] == uv[0] && bg[2 * (t[c] - 1) + 1] == uv[1]) {
        const double *h = reinterpret_cast<const double *>(M.at(R[8]));
        std::copy(h + nsize * (t[c] - 1), h + nsize * t[c], out);
        return;
      }
  }
  if (surface) pm_interpolate_in_triangle(M, uv, t, bg, reinterpret_cast<const double *>(M.at(R[8])), nsize, out);
  else pm_interp_inverse_distance(uv, t, bg, reinterpret_cast<const double *>(M.at(R[8])), nsize, out);
}

}  // namespace

}  // namespace tavrel
