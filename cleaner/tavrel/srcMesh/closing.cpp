/*
 * Fills what is left inside an advancing front with triangles. The front's loops are sorted into
 * outer boundaries and holes, and each outer loop with its holes, fixed points and interior points
 * is copied into a small local patch with its own numbering. That patch goes through the planar or
 * the surface triangulation, and its new points and triangles are then appended to the mesh under
 * mesh numbers. Regions are handled one after another, each starting from the np and ne the
 * previous one left.
 */
#include "cleaner/tavrel/srcMesh/closing.h"

#include <cstring>
#include <numbers>
#include <string_view>
#include <vector>

#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcC/pm_io.h"
#include "cleaner/tavrel/srcC/pm_patch.h"
#include "cleaner/tavrel/srcMesh/algorithms.h"
#include "cleaner/tavrel/srcMesh/front.h"
#include "cleaner/tavrel/srcMesh/front_geometry.h"
#include "cleaner/tavrel/srcMesh/patch_geometry.h"
#include "cleaner/tavrel/srcModu/sd_files.h"

namespace tavrel {

namespace {

// The room message; a and b the capacity and the count.
void out_of_room(word unit, word a, word b, bool surface) {
  // Only writes the message and sets code 6; leaving through the error exit is up to the caller.
  bool french = pm_system_value("LANGUE") == 0;
  if (surface) {
    pm_write(unit, french ? "(' %% FERM_MAILLAGE : PAS ASSEZ DE PLACE NPMAX NP',2I10)"
                          : "(' %% FERM_MAILLAGE : NOT ENOUGHT MEMORY NPMAX NP',2I10)",
             {a, b});
    pm_write(unit, french ? "(' %% FERM_MAILLAGE : AUGMENTEZ LA VARIABLE',' MEMORY_KOLMAR')"
                          : "(' %% FERM_MAILLAGE : INCREASE THE ENVIRONMENT',' VARIABLE MEMORY_KOLMAR')");
  } else {
    pm_write(unit, french ? "(' %% FERM2D : PAS ASSEZ DE PLACE NPMAX NP',2I10)"
                          : "(' %% FERM2D : NOT ENOUGHT MEMORY NPMAX NP',2I10)",
             {a, b});
    pm_write(unit, french ? "(' %% FERM2D : AUGMENTEZ LA VARIABLE',' MEMORY_KOLMAR')"
                          : "(' %% FERM2D : INCREASE THE ENVIRONMENT',' VARIABLE MEMORY_KOLMAR')");
  }
  pm_set_error_code(6);
}

// The mean over loop `slot`'s points of the angle from the direction
// towards the next point to that towards the previous one.
double mean_angle(pm_memory M, const word front[10], word first, const double *uv) {
  // The mean tells which way a loop runs. A square walked counter-clockwise has angles of a
  // quarter turn, mean pi/2, below pi; walked clockwise each is three quarters, mean 3 pi/2. The
  // count limit front[2] ends the walk on a loop that does not close.
  double sum = 0.0;
  word count = 0, e = first;
  do {
    const double *p = uv + 2 * (pm_front_word(M, front, e, 3) - 1);
    const double *next = uv + 2 * (pm_front_word(M, front, pm_front_word(M, front, e, 2), 3) - 1);
    const double *prev = uv + 2 * (pm_front_word(M, front, pm_front_word(M, front, e, 1), 3) - 1);
    double a[2] = {next[0] - p[0], next[1] - p[1]}, b[2] = {prev[0] - p[0], prev[1] - p[1]};
    sum += angle2d(a, b);
    ++count;
    e = pm_front_word(M, front, e, 2);
  } while (e != first && e > 0 && count < front[2]);
  return sum / static_cast<double>(count);
}

void close_regions(pm_memory M, double *uv, double *xyz, const double *sizes, word &np, word npmax, word *elements,
                   word &ne, word nemax, const word front[10], word npi, const word *lint, word np0, word nnin,
                   const word *nin, word nare, const word *tare, bool surface) {
  const word unit = pm_system_value("IMPRIMANTE");
  const word talk = pm_system_value("BAVARD");
  const word slots = front[7];
  auto first_of = [&](word k) { return M[front[6] + k - 1]; };
  // At least 1, so that the reservations below are not asked for zero words when the mesh is full.
  const word room = npmax - np > 0 ? npmax - np : 1;
  word *domain = pm_reserve_named(M, "DOMAIN", slots);
  // The work memory hands out words; the real arrays are laid over them with one word for each
  // real.
  double *luv = reinterpret_cast<double *>(pm_reserve_named(M, "UV", 2 * room));
  double *lxyz = reinterpret_cast<double *>(pm_reserve_named(M, "FXYZ", 3 * room));
  word *cores = pm_reserve_named(M, "CORES", room);
  double *poids = reinterpret_cast<double *>(pm_reserve_named(M, "POIDS", room));
  word *lelem = pm_reserve_named(M, "ELEM", 3 * (nemax > 0 ? nemax : 1));
  auto finish = [&] {
    for (std::string_view name : {"DOMAIN", "UV", "FXYZ", "ELEM"}) pm_release_named(M, name);
  };
  if (domain == nullptr || luv == nullptr || lxyz == nullptr || cores == nullptr || poids == nullptr ||
      lelem == nullptr) {
    finish();
    pm_set_error_code(6);
    pm_error_exit();
    return;
  }
  // Outer loops 0, holes 1 then their container, empty slots -1.
  for (word k = 1; k <= slots; ++k) {
    word first = first_of(k);
    // Slot 1 is taken as an outer loop without measuring it, even when it is empty, so later
    // passes also test first_of(k).
    if (k == 1) domain[0] = 0;
    else if (first < 1) domain[k - 1] = -1;
    else domain[k - 1] = mean_angle(M, front, first, uv) >= std::numbers::pi ? 1 : 0;
  }
  for (word k = 2; k <= slots; ++k) {
    if (domain[k - 1] != 1) continue;
    // The hole's first point is tested against the outer loops, with loop 1 as the fallback. Among
    // several containers the innermost wins: if loop 2 encloses loop 3 and both hold the hole, 3
    // replaces 2 because 2's first point is not inside 3.
    word p = pm_front_word(M, front, first_of(k), 3), out = 1;
    for (word c = 2; c <= slots; ++c) {
      if (c == k || domain[c - 1] != 0) continue;
      if (pm_front_component_angle_test(uv, M, front, c, p) != 1) continue;
      if (out == 1) out = c;
      else if (pm_front_component_angle_test(uv, M, front, c, pm_front_word(M, front, first_of(out), 3)) != 1) out = c;
    }
    // The value 1 means both an unassigned hole and a hole of loop 1. This causes no clash because
    // each slot is visited once and only zeros are read as containers.
    domain[k - 1] = out;
  }
  word components = 0;
  for (word k = 1; k <= slots; ++k)
    if (domain[k - 1] == 0 && first_of(k) >= 1) ++components;

  for (word k = 1; k <= slots; ++k) {
    if (domain[k - 1] != 0 || first_of(k) < 1) continue;
    word n = 0, loops = 0;
    std::vector<word> counts;
    auto take = [&](word q) {
      // Points past the room are dropped silently; n then equals room and the room test below
      // refuses the region.
      if (n >= room) return;
      std::memcpy(luv + 2 * n, uv + 2 * (q - 1), 2 * sizeof(double));
      if (surface) std::memcpy(lxyz + 3 * n, xyz + 3 * (q - 1), 3 * sizeof(double));
      else lxyz[3 * n] = luv[2 * n], lxyz[3 * n + 1] = luv[2 * n + 1], lxyz[3 * n + 2] = 0.0;
      // cores remembers the mesh number of each local point, which is what later turns the local
      // triangles into mesh triangles.
      cores[n++] = q;
    };
    auto take_loop = [&](word slot) {
      // Points are taken in loop order, so consecutive local numbers are joined by a front edge
      // and the loop's count alone is enough to rebuild its segments.
      word first = first_of(slot), e = first, before = n;
      do {
        take(pm_front_word(M, front, e, 3));
        e = pm_front_word(M, front, e, 2);
      } while (e != first && e > 0 && n - before < front[2]);
      counts.push_back(n - before);
      ++loops;
    };
    take_loop(k);
    for (word j = 2; j <= slots; ++j)
      if (domain[j - 1] == k) take_loop(j);
    const word on_loops = n;
    word *zfro = pm_reserve_named(M, "ZFRO", surface ? 2 * (on_loops + nare) : 3 * on_loops + 2 * nare);
    if (zfro == nullptr) {
      finish();
      pm_set_error_code(6);
      pm_error_exit();
      return;
    }
    word nseg = 0, s = 1;
    for (word c : counts) {
      // Each loop closes on its own first point: counts 4 and 3 give 1-2, 2-3, 3-4, 4-1, then 5-6,
      // 6-7, 7-5.
      for (word i = 0; i < c; ++i) zfro[2 * nseg] = s + i, zfro[2 * nseg + 1] = i + 1 < c ? s + i + 1 : s, ++nseg;
      s += c;
    }
    // The first npi entries of nin are skipped, and so are zero entries.
    for (word i = npi; i < nnin; ++i)
      if (nin[i] != 0) take(nin[i]);
    if (components == 1) {
      for (word e = 0; e < nare; ++e) {
        if (tare[2 * e] == 0) continue;
        word ends[2];
        for (int c = 0; c < 2; ++c) {
          word q = tare[2 * e + c], local = 0;
          for (word i = 0; i < n && local == 0; ++i)
            if (cores[i] == q) local = i + 1;
          if (local == 0 && q > np0 - nnin) local = n + q - (np0 - nnin);
          ends[c] = local;
        }
        zfro[2 * nseg] = ends[0], zfro[2 * nseg + 1] = ends[1], ++nseg;
      }
    } else {
      // With several outer loops the extra segments are not handed to any region; only this
      // message is written.
      pm_write_list(unit, {surface ? "FERM_MAILL LE NOMBRE DE COMPOSANTES EXTERNES VAUT"
                                   : "FERM2D LE NOMBRE DE COMPOSANTES EXTERNES VAUT",
                           components});
    }
    // Points up to here are the patch's boundary and fixed points; the interior ones must follow
    // them without a gap, as the patch describes them only by two counts.
    const word boundary = n;
    word interior = 0;
    for (word i = 0; i < npi; ++i) {
      // Only the outer loop is tested, not its holes.
      if (pm_front_component_angle_test(uv, M, front, k, lint[i]) != 1) continue;
      take(lint[i]);
      poids[interior++] = sizes[lint[i] - 1];
    }
    // More than 10 free places must remain beyond the region's own points. With npmax 1000 and np
    // 900, 100 are free, so n = 90 is refused and n = 89 goes on.
    if (npmax - np <= n + 10 || (surface && nemax - ne < 11)) {
      out_of_room(unit, npmax, np, surface);
      pm_release_named(M, "ZFRO");
      if (talk < 0) break;
      pm_error_exit();
      continue;
    }
    // The region through the planar triangulation with interior points.
    pm_patch local;
    local.vertex_count = boundary;
    local.interior_vertex_count = interior;
    local.uv = luv;
    local.xyz = lxyz;
    local.component_count = loops;
    local.component_edge_counts = counts.data();
    local.edge_count = nseg;
    local.edges = zfro;
    pm_patch_mesh mesh;
    // Input patch and output mesh share the same arrays, so the first n points keep their places
    // and new ones follow them.
    mesh.uv = luv;
    mesh.xyz = lxyz;
    mesh.elements = lelem;
    mesh.vertex_count = mesh.vertex_capacity = room;
    mesh.element_count = mesh.element_capacity = nemax - ne > 0 ? nemax - ne : 0;
    word option = 1;
    pm_algorithm_args args{M.base, -1, &local, &mesh, &option, 10.0, -1.0, 1, 0};
    {
      // The memory library's verbosity off for the call, then as it was
      // (also when the call leaves through the error exit).
      struct quiet {
        word saved = pm_state().talk_level;
        bool on;
        explicit quiet(bool on_) : on(on_) {
          if (on) bavard(0);
        }
        ~quiet() {
          if (on) bavard(saved);
        }
      } hold(surface ? talk > 0 : talk >= 0);
      // On the surface the region's new points are placed on it. The
      // triangulation's own scalings must not outlive it: the paving's
      // later surface evaluations read them.
      double scale_2d[8], scale_3d[12];
      std::memcpy(scale_2d, pm_state().scale_2d, sizeof scale_2d);
      std::memcpy(scale_3d, pm_state().scale_3d, sizeof scale_3d);
      if (surface) trihsx(args);
      else pm_mesh_planar_patch(args);
      std::memcpy(pm_state().scale_2d, scale_2d, sizeof scale_2d);
      std::memcpy(pm_state().scale_3d, scale_3d, sizeof scale_3d);
    }
    const word made = mesh.element_count, points = mesh.vertex_count;
    // Tested before anything is copied back, so a refused region leaves the mesh arrays and counts
    // untouched.
    if (nemax < ne + made) {
      out_of_room(unit, nemax, ne + made, surface);
      pm_release_named(M, "ZFRO");
      if (talk < 0) break;
      pm_error_exit();
      continue;
    }
    for (word v = n; v < points; ++v) {
      std::memcpy(uv + 2 * (np + v - n), luv + 2 * v, 2 * sizeof(double));
      if (surface) std::memcpy(xyz + 3 * (np + v - n), lxyz + 3 * v, 3 * sizeof(double));
    }
    for (word t = 0; t < made; ++t) {
      word *out = elements + 4 * (ne + t);
      for (int c = 0; c < 3; ++c) {
        word v = lelem[3 * t + c];
        // Local numbers up to n go back through cores; later ones are new points. With n = 10 and
        // np = 200, local 4 becomes cores[3] and local 12 becomes 202. np must therefore keep its
        // old value until all triangles are converted.
        out[c] = v <= n ? cores[v - 1] : np + v - n;
      }
      // Elements have four words each; a triangle leaves the last at 0.
      out[3] = 0;
    }
    ne += made;
    np += points - n;
    pm_release_named(M, "ZFRO");
  }
  // In the plane the space coordinates are rewritten for all np points, not just the new ones,
  // with z set to 0.
  if (!surface)
    for (word v = 0; v < np; ++v) xyz[3 * v] = uv[2 * v], xyz[3 * v + 1] = uv[2 * v + 1], xyz[3 * v + 2] = 0.0;
  finish();
}

}  // namespace

void ferm2d(pm_memory M, double *uv, double *xyz, const double *sizes, word &np, word npmax, word *elements, word &ne,
            word nemax, const word front[10], word npi, const word *lint, word np0, word nnin, const word *nin,
            word nare, const word *tare) {
  close_regions(M, uv, xyz, sizes, np, npmax, elements, ne, nemax, front, npi, lint, np0, nnin, nin, nare, tare,
                false);
}

void ferm_maillage(pm_memory M, double *uv, double *xyz, const double *sizes, word &np, word npmax, word *elements,
                   word &ne, word nemax, const word front[10], word npi, const word *lint, word np0, word nnin,
                   const word *nin, word nare, const word *tare) {
  close_regions(M, uv, xyz, sizes, np, npmax, elements, ne, nemax, front, npi, lint, np0, nnin, nin, nare, tare,
                true);
}

}  // namespace tavrel
