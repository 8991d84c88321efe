// Debug views of the supports: one patch's support while it is built, the
// supports of all patches, and one patch's boundary in the text layout of
// the older 2D mesher's data files. Read by nothing: for inspection only.

#include <cmath>
#include <cstdio>

#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/ondrel_m/ondrel_support.h"
#include "plexura/kernel/xoqms_m/xoqms_data.h"
#include "plexura/kernel/xoqms_m/xoshare.h"

// Writes supports and patch boundaries as plain text for viewing. The single-patch view takes its
// triangles from the msh arrays, so it must run while those still hold patch is; the view of all
// patches reads the copies kept in the TSMO records. The first and last writers open and close
// their own file, whereas the middle one writes to a file the caller opened and leaves it open.
void pxr_write_intermed_support(xow *w, int is, int degree, int dimension, const double *xyz) {
  std::FILE *f = ondrel_open(w, "w");
  if (!f) return;
  const xos_support &s = w->xos_glo.TSMO[is].support;
  const xoqms_msh &m = w->msh;
  std::fprintf(f, "MeshVersionFormatted 2\nDimension\n%d\nInterpolation P%d\n", dimension, degree);
  std::fprintf(f, "Vertices\n%d\n", s.np);
  for (int i = 1; i <= s.np; ++i) {
    if (dimension == 2) {
      std::fprintf(f, "%1.17e %1.17e 0\n", m.vx[i].u, m.vx[i].v);
    } else {
      const double *x = xyz + 3 * (i - 1);
      std::fprintf(f, "%1.17e %1.17e %1.17e 0\n", x[0], x[1], x[2]);
    }
  }
  if (degree == 1) {
    std::fprintf(f, "Edges\n%d\n", s.ne);
    for (int e = 1; e <= s.ne; ++e)
      std::fprintf(f, "%d %d %d\n", m.ee[e].a, m.ee[e].b, w->xos_glo.stack2_ijk[3 * (e - 1)]);
    std::fprintf(f, "Triangles\n%d\n", s.nt);
    for (int t = 1; t <= s.nt; ++t) {
      const std::int32_t *v = m.sx[t].vertices;
      std::fprintf(f, "%d %d %d 0\n", v[0], v[1], v[2]);
    }
  } else {
    // Each P2 triangle as its four linear pieces.
    std::fprintf(f, "Edges\n%d\n", 6 * s.nt);
    // Sides go out triangle by triangle, so a side shared by two triangles appears twice, in
    // keeping with the count of 6 * nt.
    for (int t = 1; t <= s.nt; ++t) {
      const std::int32_t *v = m.sx[t].vertices, *n = m.sx[t].p2_nodes;
      for (int k = 0; k < 3; ++k) std::fprintf(f, "%d %d 0\n%d %d 0\n", v[k], n[k], n[k], v[(k + 1) % 3]);
    }
    std::fprintf(f, "Triangles\n%d\n", 4 * s.nt);
    for (int t = 1; t <= s.nt; ++t) {
      const std::int32_t *v = m.sx[t].vertices, *n = m.sx[t].p2_nodes;
      // n[k] lies between v[k] and v[k + 1], so the three corner pieces and the middle one turn
      // the same way as their parent.
      std::fprintf(f, "%d %d %d 0\n%d %d %d 0\n%d %d %d 0\n%d %d %d 0\n", v[0], n[0], n[2], v[1], n[1], n[0], v[2],
                   n[2], n[1], n[0], n[1], n[2]);
    }
  }
  std::fprintf(f, "End\n");
  std::fclose(f);
}

void pxr_write_support_mesh(xow *w, std::FILE *f, int degree) {
  const xos_glo_block &g = w->xos_glo;
  // The loops below read three numbers a triangle from support and six from support2, so tt must
  // be packed that way in the record chosen.
  auto of = [&](int is) -> const xos_support & { return degree == 1 ? g.TSMO[is].support : g.TSMO[is].support2; };
  long long np = 0, nt = 0;
  for (int is = 1; is <= g.ns; ++is) np += of(is).np, nt += of(is).nt;
  std::fprintf(f, "MeshVersionFormatted 2\nDimension\n3\nVertices\n%lld\n", np);
  for (int is = 1; is <= g.ns; ++is) {
    const xos_support &s = of(is);
    for (int i = 0; s.xyz && i < s.np; ++i)
      std::fprintf(f, "%g %g %g %d\n", s.xyz[3 * i], s.xyz[3 * i + 1], s.xyz[3 * i + 2], 0);
  }
  const int nodes = degree == 1 ? 3 : 6;
  std::fprintf(f, "%s\n%lld\n", degree == 1 ? "Triangles" : "TrianglesP2", nt);
  // Each patch numbers its vertices from 1, so its numbers are raised by the vertices already
  // written: after a first patch of 100, vertex 7 of the second becomes 107.
  long long shift = 0;
  for (int is = 1; is <= g.ns; ++is) {
    const xos_support &s = of(is);
    for (int t = 0; s.tt && t < s.nt; ++t) {
      for (int k = 0; k < nodes; ++k) std::fprintf(f, "%lld ", s.tt[nodes * t + k] + shift);
      std::fprintf(f, "%d\n", is);
    }
    shift += s.np;
  }
  std::fprintf(f, "End\n");
}

void pxr_write_patch_boundary_file(xow *w, int is) {
  std::FILE *f = ondrel_open(w, "w");
  if (!f) return;
  const xos_patch &p = w->xos_glo.TSMO[is];
  const int nc = p.nc;
  long long points = 0;
  for (int ic = 1; ic <= nc; ++ic) points += p.TC[ic].n;
  std::fprintf(f, "%lld %d %d\n", points + 10, nc + 10, 11);
  if (nc <= 0) {
    std::fprintf(f, "; ;\n");
  } else {
    for (int ic = 1; ic <= nc; ++ic)
      for (int k = 1; k <= p.TC[ic].n; ++k)
        std::fprintf(f, "%d.%d %g %g\n", ic, k, p.TC[ic].uv[2 * (k - 1)], p.TC[ic].uv[2 * (k - 1) + 1]);
    std::fprintf(f, "; ;\n");
    // A curve end named by the first curve point at the same boundary point.
    auto end = [&](int ref) {
      // Curves that meet must name the same point. If curve 1 has 5 points and curve 2 starts
      // where it ends, curve 2 opens with 1.5 and not 2.1. This needs ref2d numbered beforehand:
      // with zeros throughout, each end would come out as 1.1.
      for (int m = 1; m <= nc; ++m) {
        if (p.TC[m].ref2d[0] == ref) return std::fprintf(f, " %d.%d", m, 1);
        if (p.TC[m].ref2d[1] == ref) return std::fprintf(f, " %d.%d", m, p.TC[m].n);
      }
      return 0;
    };
    for (int k = 1; k <= nc; ++k) {
      const xos_curve &c = p.TC[k];
      std::fprintf(f, "%d NULL", k);
      end(c.ref2d[0]);
      for (int q = 2; q <= c.n - 1; ++q) {
        std::fprintf(f, " %d.%d", k, q);
        if (q % 10 == 0) std::fprintf(f, "\n");
      }
      end(c.ref2d[1]);
      std::fprintf(f, " NULL ;\n");
    }
  }
  std::fprintf(f, "; ; ;\n1 1 0\n;\nisotropic\n");
  // One size for the whole patch, a fiftieth of the diagonal of its (u,v) box: a 3 by 4 box gives
  // 0.1.
  const double h = std::hypot(p.umax - p.umin, p.vmax - p.vmin) / 50;
  for (int j = 1; j <= nc; ++j) std::fprintf(f, " %d.%d %g %d.%d %g\n", j, 1, h, j, p.TC[j].n, h);
  std::fprintf(f, ";\n");
  std::fclose(f);
}
