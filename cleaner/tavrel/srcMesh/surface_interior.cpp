#include "cleaner/tavrel/srcMesh/surface_interior.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <string_view>

#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcC/pm_io.h"
#include "cleaner/tavrel/srcMesh/cavity.h"
#include "cleaner/tavrel/srcMesh/mesh_utilities.h"
#include "cleaner/tavrel/srcMesh/point_creation.h"
#include "cleaner/tavrel/srcMesh/quality_stats.h"
#include "cleaner/tavrel/srcMesh/sizes.h"
#include "cleaner/tavrel/srcMesh/surface_frame.h"
#include "cleaner/tavrel/srcMesh/surface_smoothing.h"
#include "cleaner/tavrel/srcMesh/swaps.h"
#include "common/session/debug_file.h"
#include "common/numerics/number_io.h"

namespace tavrel {

namespace {

constexpr double kDropped = -1e30;
constexpr word kTurns = 5;

// The stage's debug dump (points in 3D and in the plane, triangles, sizes)
// under fixed names in the glue's trace directory; nothing without one.
void dump(const pm_triangulation &T, const double *xyz, const double *sizes) {
  const char *dir = pm_get_trace_dir();
  if (dir == nullptr || dir[0] == '\0') return;
  for (int unit = 90; unit <= 93; ++unit) {
    char path[4200];
    int n = qv::format_c(path, sizeof path, "%s/trihs2b_%d.txt", dir, unit);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof path) return;
    // Whole or not at all, never through a link, never over a file of the
    // run.
    std::FILE *f = qv::open_debug_file(path, "w", qv::side_file_kind::whole);
    if (f == nullptr) continue;
    long long points = static_cast<long long>(T.np - 4);
    if (unit == 90 || unit == 91) {
      qv::print_c(f, " %lld\n", points);
      for (word p = 5; p <= T.np; ++p) {
        if (unit == 90)
          qv::print_c(f, " %.17g %.17g %.17g 0\n", xyz[3 * (p - 1)], xyz[3 * (p - 1) + 1], xyz[3 * (p - 1) + 2]);
        else qv::print_c(f, " %.17g %.17g 0.0 0\n", T.uv[2 * (p - 1)], T.uv[2 * (p - 1) + 1]);
      }
    } else if (unit == 92) {
      qv::print_c(f, " %lld 0\n", static_cast<long long>(T.nt));
      for (word t = 1; t <= T.nt; ++t) {
        const word *v = T.tri + 3 * (t - 1);
        if (v[0] <= 0) continue;
        qv::print_c(f, " 3 %lld %lld %lld 1 0 0 0\n", static_cast<long long>(v[0] - 4),
                    static_cast<long long>(v[1] - 4), static_cast<long long>(v[2] - 4));
      }
    } else {
      qv::print_c(f, "3 1 %lld 2\n", points);
      for (word p = 5; p <= T.np; ++p) qv::print_c(f, " %.17g\n", sizes[p - 1]);
    }
    std::fclose(f);
  }
}

}  // namespace

namespace {

constexpr std::string_view kNormals = "NORS";

// The stage of both variants: trihs2b (normals null) swaps for shape and
// fidelity; trihs25 judges every triangle against the point normals
// (3 per point) and swaps only with swat25n.
bool interior_stage(pm_memory M, pm_front_run &R, double *xyz, double ratio, double *normals, word handle) {
  pm_triangulation &T = R.T;
  const bool with_normals = normals != nullptr;
  word unit = pm_system_value("IMPRIMANTE");
  word talk = pm_system_value("BAVARD");
  word lang = pm_system_value("LANGUE");
  word a_mar = 0, unchanged = 0;
  readre(1, ":MAR", a_mar, T.ntmax, M, unchanged);
  if (a_mar <= 1) {
    pm_set_error_code(6);
    pm_error_exit();
    return false;
  }
  word *mar = M.at(a_mar);
  std::fill(mar, mar + T.ntmax, 0);
  T.xyz = xyz;
  const word np0 = T.np;
  auto leave = [&](bool ok) {
    tuer(":MAR", M);
    T.xyz = nullptr;
    return ok;
  };
  for (word t = 1; t <= T.nt; ++t)
    if (T.tri[3 * (t - 1)] > 0) pm_refresh_circle(T, t);

  double qmin = 0.0, qmax = 0.0;
  auto measure_normals = [&] { pm_shape_range_normals(T.uv, xyz, normals, T.tri, 1, T.nt, qmin, qmax); };
  if (with_normals) {
    // Untangle against the normals first: at most 20 sweeps while a
    // triangle is flipped or one is worse than 5, until one changes nothing.
    measure_normals();
    word runs = 0;
    while ((qmin < 1.0 || qmax > 5.0) && runs < 20) {
      double before_min = qmin, before_max = qmax, alpha = 5.0;
      swat25n(M, T, xyz, normals, mar, alpha);
      ++runs;
      measure_normals();
      if (qmax == before_max && qmin == std::abs(before_min)) break;
    }
    if (qmin < 1.0) {
      pm_write_list(unit, {"  trihs25 : Probleme de retournement initial"});
      pm_write_list(unit, {"itour,ne,np,qualmi,qualma", runs, T.nt, T.np, qmin, qmax});
      pm_tri_compact_3d(T.tri, T.voi, T.nt, T.cen, T.ray);
      return leave(true);
    }
  }

  // Control space: the mean 3D length of each contour point's edges; a
  // given interior point, which has none, takes the mean over the contour.
  if (talk > 1) pm_write_list(unit, {"** INITIALISATION DE L'ESPACE DE CONTROLE"});
  for (word p = 1; p <= 4; ++p) R.sizes[p - 1] = 0.0;
  inip25(R.edges, R.nedges, T.np, 0, R.smooth, xyz, R.sizes);
  double total = 0.0;
  word total_count = 0;
  for (word p = 5; p <= R.nb + 4; ++p)
    if (R.sizes[p - 1] > 0.0) {
      total += R.sizes[p - 1];
      ++total_count;
    }
  double mean = total_count > 0 ? total / static_cast<double>(total_count) : 0.0;
  for (word p = R.nb + 5; p <= R.npi + 4; ++p)
    if (!(R.sizes[p - 1] > 0.0)) R.sizes[p - 1] = mean;
  word *heads = pm_surface_grid_heads();
  if (heads == nullptr) {
    pm_set_error_code(6);
    pm_error_exit();
    return leave(false);
  }
  // :AAZ: the grid's links, then per point the triangle that made it.
  word *links = R.queue, *origin = R.queue + T.npmax;
  pm_bucket_points_3d(xyz, T.np, heads, kSurfaceGridCells, links, T.npmax);
  for (word t = 0; t < T.ntmax; ++t) T.mark[t] = 0;
  T.stamp = 0;

  bool arithmetic = ratio < 0;
  double r = std::abs(ratio);
  if (talk > 3) {
    if (lang == 0) pm_write(unit, "(' DEBUT CREATION DES POINTS INTERNES')");
    if (lang == 0 || lang == 1) {
      bool en = lang == 1;
      if (arithmetic) pm_write(unit, en ? "(' ARITHMETIC DISTRIBUTION ')" : "(' PROGRESSION ARITHMETIQUE ')");
      else pm_write(unit, en ? "(' GEOMETRIC DISTRIBUTION ')" : "(' PROGRESSION GEOMETRIQUE ')");
      pm_write(unit, en ? "(' RATIO OF THE DISTRIBUTION : ',F15.7)" : "(' RAISON DE LA PROGRESSION : ',F15.7)", {r});
    }
  }
  if (talk > 1) pm_write_list(unit, {"** CREATION DE POINTS INTERNES"});
  const word turns = with_normals ? 10 : kTurns;
  // Below verbosity -4 the state is dumped once the turns end; below -10
  // the turns then run once more with every created size divided by 1.01.
  for (int run = 0; run < 2; ++run) {
    for (word turn = 1; turn <= turns; ++turn) {
      if (std::abs(talk) > 3) pm_write_list(unit, {" ITOUR", turn});
      word nps = T.np, created = 0, t = 1;
      bool failed = false;
      for (;;) {
        word n = 0;
        std::string_view answer = strat2(M, T, xyz, R.sizes, t, r, heads, kSurfaceGridCells, links, n);
        if (answer == kAnswerInsert) {
          for (word j = 1; j <= n; ++j) origin[nps + created + j - 1] = t;
          ++t;
          created += n;
          continue;
        }
        if (answer == kAnswerEnd) break;
        if (answer != "ERREUR")
          pm_write(unit, with_normals ? "('ERREUR TRIHS25: ',A)" : "('ERREUR TRIHS2B : ',A)",
                   {"CALCUL DES POINTS INTERNES INCORRECT"});
        failed = true;
        break;
      }
      if (with_normals && created > 0) {
        std::fill(normals + 3 * nps, normals + 3 * (nps + created), 0.0);
        word code = pm_point_normals(handle, created, T.uv + 2 * nps, normals + 3 * nps);
        if (code != 0) {
          // The turn's points go: nothing to judge them by.
          pm_write_list(unit, {" Probleme trihs25 calcul de Normal (2)", code});
          T.np = nps;
          created = 0;
        }
      }
      if (talk > 1) pm_write_list(unit, {"** INSERTION DES POINTS INTERNES"});
      for (word j = 1; j <= created; ++j) {
        // The walk starts from the slot of the triangle that made the
        // point: the insertions reuse slots where they build, so it stays
        // near. From the last slot the walks, which cycle in a plane where
        // the triangulation is not Delaunay, took 91 % of the run on a
        // disc of 175 k triangles.
        word ip = nps + j, done = 0;
        word start = origin[ip - 1];
        if (!(start >= 1 && start <= T.nt && T.tri[3 * (start - 1)] > 0)) start = T.nt;
        if (with_normals) tria25n(T, ip, start, done, 3, talk, normals + 3 * (ip - 1));
        else tria25(T, ip, start, done, 3, talk);
        if (ip < 0) pm_write_list(unit, {"probleme de tache"});
        else if (done == 0) pm_write_list(unit, {"point a recycler", j, ip});
        if (ip < 0 || done == 0) R.sizes[std::abs(ip) - 1] = kDropped;
      }
      if (std::abs(talk) > 3) {
        if (with_normals && lang == 0) pm_write(unit, "(' FIN INSERTION DES ',I8,' POINTS INTERNES CREES')", {created});
        else pm_write(unit, "(' END INSERTION OF ',I8,' INTERNAL POINTS')", {created});
      }
      if (failed) break;
      bool last = false;
      if (with_normals) {
        measure_normals();
        last = (qmax <= 2.0 && (qmin >= 1.0 || created == 0)) || created == 0;
        if (qmin < 1.0) {
          double alpha = 2.0;
          swat25n(M, T, xyz, normals, mar, alpha);
          measure_normals();
        }
      } else {
        mesq25(T.uv, xyz, T.tri, 1, T.nt, qmin, qmax);
        last = qmax <= 2.0 || created == 0;
      }
      if (!last) {
        if (talk > 3) pm_write(unit, lang == 1 ? "(' INTERNAL OPTIMIZATION ')" : "(' OPTIMISATION INTERNE ')");
        if (talk > 1) pm_write_list(unit, {"** REGULARISATION"});
      }
      // Shape and fidelity together after every turn: fidelity alone after
      // the first (swat252) leaves slivers along a cylinder's rulings that
      // the next turn's points make far worse (worst shape 3 -> 53).
      if (!with_normals && T.np > np0) swat25(M, T, xyz, mar, 5.0);
      if (last) break;
    }
    if (run > 0 || talk >= -4) break;
    dump(T, xyz, R.sizes);
    if (talk >= -10) break;
    for (word p = np0; p <= T.np; ++p) R.sizes[p - 1] /= 1.01;
  }
  if (with_normals) {
    measure_normals();
    if (qmin < 1.0) {
      double alpha = 2.0;
      swat25n(M, T, xyz, normals, mar, alpha);
    }
  } else if (T.np > np0) {
    swat25(M, T, xyz, mar, 2.0);
  }
  pm_tri_compact_3d(T.tri, T.voi, T.nt, T.cen, T.ray);
  double quality = 0.0;
  regv25(M, T.uv, xyz, T.tri, 3, T.nt, T.np, np0, 5, 3, quality);
  return leave(true);
}

}  // namespace

bool trihs2b(pm_memory M, pm_front_run &R, double *xyz, double ratio) {
  return interior_stage(M, R, xyz, ratio, nullptr, 0);
}

bool trihs25(pm_memory M, pm_front_run &R, double *xyz, double ratio, word handle) {
  pm_triangulation &T = R.T;
  word unit = pm_system_value("IMPRIMANTE");
  word a_nors = 0, unchanged = 0;
  readre(2, kNormals, a_nors, 3 * T.npmax, M, unchanged);
  if (a_nors <= 1) {
    pm_set_error_code(6);
    pm_error_exit();
    return false;
  }
  double *normals = reinterpret_cast<double *>(M.at(a_nors));
  std::fill(normals, normals + 3 * T.npmax, 0.0);
  // The given points' normals (the box side points after them have none).
  word given = T.np - 12;
  word code = given > 0 ? pm_point_normals(handle, given, T.uv + 8, normals + 12) : 0;
  if (code != 0) {
    pm_write_list(unit, {" Probleme trihs25 calcul de Normal (1)", code});
    if (pm_system_value("BAVARD") >= 0) {
      tuer(kNormals, M);
      pm_set_error_code(code);
      pm_error_exit();
      return false;
    }
  }
  bool ok = interior_stage(M, R, xyz, ratio, normals, handle);
  tuer(kNormals, M);
  return ok;
}

void pm_drop_unused_points(pm_triangulation &T, double *xyz, double *sizes, word first, word *scratch) {
  // scratch: one word per point, the new number (0: dropped).
  for (word p = first + 1; p <= T.np; ++p) scratch[p - 1] = 0;
  for (word k = 0; k < 3 * T.nt; ++k)
    if (T.tri[k] > first) scratch[T.tri[k] - 1] = 1;
  word next = first;
  for (word p = first + 1; p <= T.np; ++p) {
    if (scratch[p - 1] == 0) continue;
    ++next;
    scratch[p - 1] = next;
    if (next == p) continue;
    std::copy(T.uv + 2 * (p - 1), T.uv + 2 * p, T.uv + 2 * (next - 1));
    std::copy(xyz + 3 * (p - 1), xyz + 3 * p, xyz + 3 * (next - 1));
    sizes[next - 1] = sizes[p - 1];
  }
  for (word k = 0; k < 3 * T.nt; ++k)
    if (T.tri[k] > first) T.tri[k] = scratch[T.tri[k] - 1];
  T.np = next;
}

}  // namespace tavrel
