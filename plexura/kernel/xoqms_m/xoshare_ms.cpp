// Patch files of the file exchange: the ".ms" mesh, the keyword mesh reader
// into the same record, the ".mc" contour, and two conversions to and from
// keyword mesh files. Counts, kinds and vertex numbers read are checked.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "common/numerics/number_io.h"
#include "plexura/kernel/xoqms_m/xoshare_tokens.h"
#include "common/support/side_file.h"

namespace {

// Passed with each error raised here to name its source. Status 4 marks bad content, status 3 a
// file that cannot be opened, written or named.
constexpr char kUnit[] = "xoshare";
// Upper limit for the item counts read from files. It leaves room for products in plain int such
// as 2 * i or 4 * i: 268435455 * 8 = 2147483640 still fits.
constexpr long long kMostItems = INT_MAX / 8;

// The text goes through "%s", so a percent sign in it is printed and not taken as a format.
int fail(xow *w, int line, const char *text) { return xo_raise_error(w, kUnit, line, 4, "%s", text); }

// Opens w->file_name, which the caller must have set. An empty name counts as a failed open. The
// error is raised here, so callers only test for null and return.
std::FILE *open_file(xow *w, const char *mode) {
  if (w->xo2d.verb >= 30) xo_send(w, "open %s (mode %s)\n", w->file_name, mode);
  std::FILE *f = w->file_name[0] ? qv::open_side_file(w->file_name, mode, qv::side_file_kind::whole) : nullptr;
  if (!f) xo_raise_error(w, kUnit, __LINE__, 3, "fopen failed: filename %s (mode %s)\n", w->file_name, mode);
  return f;
}

// Boundary edges per boundary element of a kind.
int contour_edges(xow *w, const char *kind) {
  // An edge with ke nodes is cut into ke - 1 pieces, and the two quadrilateral kinds named here
  // count twice that. With ke = 2 the results are 1 and 2. An unknown kind can give a value of
  // zero or less, so callers check the error status before they use the result.
  const int ke = edge_node_count(w, kind);
  if (!std::strcmp(kind, "q1.1") || !std::strcmp(kind, "q2.1")) return 2 * ke - 2;
  return ke - 1;
}

// Vertex numbers of n items of k nodes, each in 1..nv.
bool read_nodes(xo_tokens &in, std::int32_t *out, int k, std::int32_t nv) {
  // Stops at the first bad number. Entries before it are already written to out, so callers raise
  // their item count only after all items have passed.
  for (int j = 0; j < k; ++j)
    if (!in.integer(1, nv, out[j])) return false;
  return true;
}

}  // namespace

// Returns 0 on success, 1 when the kind cannot be read and 2 when a count is wrong. With 2 the
// kind is already stored, so the caller can still look it up. The subdomain number may be any int,
// while the two item counts must lie in 0..kMostItems.
int xo_read_ms_header(xo_tokens &in, char *element, std::size_t capacity, std::int32_t &np, std::int32_t &nf,
                      std::int32_t &nsd) {
  if (!in.word(element, capacity)) return 1;
  if (!in.integer(0, kMostItems, np) || !in.integer(0, kMostItems, nf) || !in.integer(INT_MIN, INT_MAX, nsd)) return 2;
  return 0;
}

// Writes the layout that read_ms reads: kind, three counts, vertices, then faces with their
// reference. An unknown kind ends the call before anything is printed.
void write_ms(xow *w, const xo_ms *ms) {
  std::FILE *f = open_file(w, "w");
  if (!f) return;
  const int k = element_node_count(w, ms->element);
  if (k == 0) return void(std::fclose(f));
  qv::print_c(f, "%8s\n", ms->element);
  qv::print_c(f, "%d %d %d\n", ms->jmax_P, ms->jmax_F, ms->nsubdomains);
  for (int i = 0; i < ms->jmax_P; ++i) qv::print_c(f, "%1.17e %1.17e\n", ms->P[2 * i], ms->P[2 * i + 1]);
  for (int i = 0; i < ms->jmax_F; ++i) {
    for (int j = 0; j < k; ++j) qv::print_c(f, "%d ", ms->F[k * i + j]);
    // References are stored from index 1 while P and F start at 0, so face i has its reference at
    // i + 1.
    qv::print_c(f, "%d\n", ms->FRef[i + 1]);
  }
  // fclose flushes what is still buffered, so a full disk may show up only in its result.
  if (std::fclose(f) != 0) xo_raise_error(w, kUnit, __LINE__, 3, "write_ms: write error on %s\n", w->file_name);
}

// The record must have been initialised or filled before, because free_ms runs on it first. Errors
// leave partly filled arrays attached to ms, and the caller releases them with free_ms.
void read_ms(xow *w, xo_ms *ms) {
  std::FILE *f = open_file(w, "r");
  if (!f) return;
  xo_tokens in(f, true);
  free_ms(ms);
  init_ms(ms);
  ms->dimension = 2;
  char word[17];
  std::int32_t np = 0, nf = 0, nsd = 0;
  // The result is kept because the two failures are treated differently: code 1 resets the kind to
  // "p1", while code 2 first lets an unknown kind report its own error.
  const int header = xo_read_ms_header(in, ms->element, sizeof ms->element, np, nf, nsd);
  if (header == 1) {
    std::snprintf(ms->element, sizeof ms->element, "%s", "p1");
    return void(fail(w, __LINE__, "read_ms: wrong element kind\n"));
  }
  const int k = element_node_count(w, ms->element);
  if (k == 0) return;  // the kind's own error
  // The counts are compared with the file before any memory is requested. Each vertex has 2 values
  // and each face k nodes plus a reference, so 4 vertices and 2 "p1" faces need 8 + 8 = 16 values.
  if (header != 0 || !in.plausible(2LL * np + (k + 1LL) * nf, 2)) return void(fail(w, __LINE__, "read_ms: wrong counts\n"));
  ms->nsubdomains = nsd;
  // Each array is stored in ms as soon as it is allocated, so a later failure leaves it reachable
  // for free_ms. FRef has one extra entry because index 0 is not used.
  if (!(ms->P = xo_alloc<double>(w, kUnit, 2LL * np, "ms->P")) ||
      !(ms->F = xo_alloc<std::int32_t>(w, kUnit, static_cast<long long>(k) * nf, "ms->F")) ||
      !(ms->FRef = xo_alloc<std::int32_t>(w, kUnit, nf + 1LL, "ms->FRef")))
    return;
  for (long long i = 0; i < 2LL * np; ++i)
    if (!in.real(ms->P[i])) return void(fail(w, __LINE__, "read_ms: wrong vertex\n"));
  // The count is set only when every vertex has been read, so a failed read does not announce
  // vertices that are not there. Faces follow the same rule.
  ms->jmax_P = np;
  for (int i = 0; i < nf; ++i)
    if (!read_nodes(in, ms->F + static_cast<long long>(k) * i, k, np) || !in.integer(INT_MIN, INT_MAX, ms->FRef[i + 1]))
      return void(fail(w, __LINE__, "read_ms: wrong face\n"));
  ms->jmax_F = nf;
  // The section is looked for only when the flag is set, and only the first letter of its title is
  // tested. A missing section is not an error, but it ends the call, so degelem is then not read
  // either.
  if (w->xo2d.adjacency) {
    if (!in.word(word, sizeof word) || (word[0] != 's' && word[0] != 'a')) {
      xo_send(w, "read_ms: no adjacency\n");
      return;
    }
    if (!(ms->adjacency = xo_alloc<std::int32_t>(w, kUnit, static_cast<long long>(k) * nf, "ms->adjacency"))) return;
    for (long long i = 0; i < static_cast<long long>(k) * nf; ++i)
      if (!in.integer(INT_MIN, INT_MAX, ms->adjacency[i])) return void(fail(w, __LINE__, "read_ms: wrong adjacency\n"));
  }
  // Only this kind has the section, which holds a count and then three integers per item. As with
  // adjacency, a missing title gives a message and no error.
  if (!std::strcmp(ms->element, "q1.1")) {
    if (!in.word(word, sizeof word) || word[0] != 'd') {
      xo_send(w, "read_ms: no degelem\n");
      return;
    }
    std::int32_t nd = 0;
    if (!in.integer(0, kMostItems, nd) || !in.plausible(3LL * nd, 2))
      return void(fail(w, __LINE__, "read_ms: wrong degelem\n"));
    if (!(ms->degelem = xo_alloc<std::int32_t>(w, kUnit, 3LL * nd, "ms->degelem"))) return;
    for (long long i = 0; i < 3LL * nd; ++i)
      if (!in.integer(INT_MIN, INT_MAX, ms->degelem[i])) return void(fail(w, __LINE__, "read_ms: wrong degelem\n"));
    ms->ndegelem = nd;
  }
}

// Reads keyword sections in a loop until "End", the end of the file or an unknown keyword, none of
// which raises an error. Order matters: Dimension must come before Vertices, and Vertices before
// anything that refers to them. The stream is left open for the caller.
void read_mesh(xow *w, std::FILE *stream, xo_ms *ms) {
  free_ms(ms);
  init_ms(ms);
  xo_tokens in(stream);
  char word[81];
  // One array section: count, allocation of `per` values per item, items.
  auto section = [&](const char *label, auto *&array, std::int32_t &jmax, int per, const char *name,
                     bool integers) -> bool {
    std::int32_t n = 0;
    if (!in.integer(0, kMostItems, n) || !in.plausible(static_cast<long long>(per) * n, 2)) {
      xo_raise_error(w, kUnit, __LINE__, 4, "read_mesh: %s: wrong count\n", label);
      return false;
    }
    using T = std::remove_reference_t<decltype(*array)>;
    // The old array is dropped and its count cleared before the new allocation, so a repeated
    // section replaces the earlier one and a failure leaves no count for a missing array.
    quorvane_free(array);
    array = nullptr;
    jmax = 0;
    if (!(array = xo_alloc<T>(w, kUnit, static_cast<long long>(per) * n, name))) return false;
    for (long long i = 0; i < static_cast<long long>(per) * n; ++i) {
      bool ok = false;
      if constexpr (std::is_same_v<T, double>) {
        ok = in.real(array[i]);
      } else {
        // The flag matters only for integer arrays: true admits negative numbers, false requires
        // zero or more. Arrays of doubles take the branch above and ignore it.
        ok = in.integer(integers ? INT_MIN : 0, INT_MAX, array[i]);
      }
      if (!ok) {
        xo_raise_error(w, kUnit, __LINE__, 4, "read_mesh: %s: wrong value\n", label);
        return false;
      }
    }
    // Set last, so the count covers only values that were really read.
    jmax = n;
    return true;
  };
  for (;;) {
    // Tells an overlong keyword, which is an error, from the end of the file, which is a normal
    // way to finish.
    bool too_long = false;
    if (!in.word(word, sizeof word, &too_long)) {
      if (too_long) return void(fail(w, __LINE__, "read_mesh: keyword too long\n"));
      xo_send(w, "read_mesh: end of file (code %d)\n", EOF);
      break;
    }
    std::int32_t n = 0;
    if (!std::strcmp(word, "MeshVersionFormatted")) {
      xo_send(w, "read_mesh: MeshVersionFormatted\n");
      if (!in.integer(INT_MIN, INT_MAX, n)) return void(fail(w, __LINE__, "read_mesh: wrong version\n"));
    } else if (!std::strcmp(word, "Dimension")) {
      if (!in.integer(INT_MIN, INT_MAX, ms->dimension)) return void(fail(w, __LINE__, "read_mesh: wrong dimension\n"));
      xo_send(w, "read_mesh: Dimension      %d\n", ms->dimension);
    } else if (!std::strcmp(word, "BoundingBox")) {
      xo_send(w, "read_mesh: BoundingBox\n");
      double v = 0;
      // The box is read only to move past it: 2 * d values, so 4 in dimension 2. The clamp gives
      // zero values for a negative dimension and at most 6 for a large one.
      const int d = std::clamp(ms->dimension, 0, 3);
      for (int i = 0; i < 2 * d; ++i)
        if (!in.real(v)) return void(fail(w, __LINE__, "read_mesh: wrong bounding box\n"));
    } else if (!std::strcmp(word, "Vertices")) {
      const int d = ms->dimension;
      // Each vertex takes d coordinates and one reference, so 10 vertices in dimension 3 need 40
      // values.
      if (!in.integer(0, kMostItems, n) || !in.plausible((d + 1LL) * n, 2))
        return void(fail(w, __LINE__, "read_mesh: Vertices: wrong count\n"));
      xo_send(w, "read_mesh: Vertices       %d\n", n);
      quorvane_free(ms->P);
      quorvane_free(ms->PRef);
      ms->P = nullptr, ms->PRef = nullptr, ms->jmax_P = 0;
      // A dimension other than 2 or 3 stores no vertices and raises no error here. The values are
      // not skipped: if there are any, the next word is a coordinate, which matches no keyword and
      // ends the loop. A caller that needs a given dimension must test it, as read_mc_mesh does.
      if (d != 2 && d != 3) {
        xo_send(w, "read_mesh: wrong ndim %d\n", d);
        continue;
      }
      if (!(ms->P = xo_alloc<double>(w, kUnit, static_cast<long long>(d) * n, "ms->P")) ||
          !(ms->PRef = xo_alloc<std::int32_t>(w, kUnit, n + 1LL, "ms->PRef")))
        return;
      for (int i = 0; i < n; ++i) {
        for (int k = 0; k < d; ++k)
          if (!in.real(ms->P[static_cast<long long>(d) * i + k])) return void(fail(w, __LINE__, "read_mesh: wrong vertex\n"));
        if (!in.integer(INT_MIN, INT_MAX, ms->PRef[i + 1])) return void(fail(w, __LINE__, "read_mesh: wrong vertex\n"));
      }
      ms->jmax_P = n;
    } else if (!std::strcmp(word, "Edges") || !std::strcmp(word, "Triangles") || !std::strcmp(word, "Quadrilaterals")) {
      // The word has already matched one of three full names, so its first letter is enough to
      // tell them apart.
      const bool edges = word[0] == 'E';
      const int k = edges ? 2 : word[0] == 'T' ? 3 : 4;
      if (!in.integer(0, kMostItems, n) || !in.plausible((k + 1LL) * n, 2))
        return void(xo_raise_error(w, kUnit, __LINE__, 4, "read_mesh: %s: wrong count\n", word));
      xo_send(w, edges ? "read_mesh: Edges          %d\n" : k == 3 ? "read_mesh: Triangles      %d\n"
                                                                  : "read_mesh: Quadrilaterals %d\n",
              n);
      if (!edges) {
        // Triangles and quadrilaterals share F, FRef and jmax_F, so a non-empty face section is
        // refused once faces have been stored.
        if (n > 0 && ms->jmax_F > 0)
          return void(xo_raise_error(w, kUnit, __LINE__, 4, k == 3 ? "read_mesh: Triangles %d jmax_F %d\n"
                                                                  : "read_mesh: Quadrilaterals %d jmax_F %d\n",
                                     n, ms->jmax_F));
        std::snprintf(ms->element, sizeof ms->element, "%s", k == 3 ? "p1" : "q1.1");
        ms->nsubdomains = 0;
        if (n == 0) continue;
      }
      // The references select the edge or the face arrays, so one piece of code frees, allocates
      // and fills both. Nodes start at index 0 and references at index 1.
      std::int32_t *&items = edges ? ms->E : ms->F;
      std::int32_t *&refs = edges ? ms->ERef : ms->FRef;
      std::int32_t &count = edges ? ms->jmax_E : ms->jmax_F;
      quorvane_free(items);
      quorvane_free(refs);
      items = refs = nullptr;
      count = 0;
      if (!(items = xo_alloc<std::int32_t>(w, kUnit, static_cast<long long>(k) * n, edges ? "ms->E" : "ms->F")) ||
          !(refs = xo_alloc<std::int32_t>(w, kUnit, n + 1LL, edges ? "ms->ERef" : "ms->FRef")))
        return;
      // Node numbers are tested against the vertices read so far. With jmax_P at 0 the range 1..0
      // is empty and each number is refused, which is why Vertices must come first.
      for (int i = 0; i < n; ++i)
        if (!read_nodes(in, items + static_cast<long long>(k) * i, k, ms->jmax_P) ||
            !in.integer(INT_MIN, INT_MAX, refs[i + 1]))
          return void(xo_raise_error(w, kUnit, __LINE__, 4, "read_mesh: %s: wrong item %d\n", word, i + 1));
      count = n;
    } else if (!std::strcmp(word, "Normals")) {
      if (!section(word, ms->normals_xyz, ms->jmax_normals_xyz, 3, "ms->normals_xyz", false)) return;
      xo_send(w, "read_mesh: Normals        %d\n", ms->jmax_normals_xyz);
    } else if (!std::strcmp(word, "NormalAtTriangleVertices")) {
      if (!section(word, ms->normals_tri, ms->jmax_normals_tri, 3, "ms->normals_tri", true)) return;
      xo_send(w, "read_mesh: NormalAtTri... %d\n", ms->jmax_normals_tri);
    } else if (!std::strcmp(word, "NormalAtVertices")) {
      if (!section(word, ms->normals_ver, ms->jmax_normals_ver, 2, "ms->normals_ver", true)) return;
      xo_send(w, "read_mesh: NormalAtVer... %d\n", ms->jmax_normals_ver);
    } else if (!std::strcmp(word, "Cartesian1") || !std::strcmp(word, "Cartesian2")) {
      xo_send(w, "read_mesh: %s\n", word);
    } else if (!std::strcmp(word, "BezierVertices")) {
      if (!section(word, ms->BP, ms->jmax_BP, 3, "ms->BP", false)) return;
      xo_send(w, "read_mesh: BezierVertices %d\n", ms->jmax_BP);
    } else if (!std::strcmp(word, "BezierTriangles")) {
      if (!section(word, ms->BF, ms->jmax_BF, 3, "ms->BF", true)) return;
      xo_send(w, "read_mesh: BezierTrian... %d\n", ms->jmax_BF);
    } else if (!std::strcmp(word, "VerticesTags") || !std::strcmp(word, "EdgesTags") ||
               !std::strcmp(word, "MeshStatus")) {
      // These keywords carry a single number, and only 0 is accepted.
      if (!in.integer(INT_MIN, INT_MAX, n)) return void(xo_raise_error(w, kUnit, __LINE__, 4, "read_mesh: %s: wrong value\n", word));
      const bool status = word[0] == 'M';
      xo_send(w, status ? "read_mesh: %s      %d\n" : word[0] == 'V' ? "read_mesh: %s   %d\n" : "read_mesh: %s      %d\n",
              word, n);
      if (n != 0) return void(xo_raise_error(w, kUnit, __LINE__, 4, "read_mesh: %s %d != 0\n", word, n));
    } else if (!std::strcmp(word, "AverageNormals")) {
      if (!in.integer(INT_MIN, INT_MAX, n)) return void(fail(w, __LINE__, "read_mesh: AverageNormals: wrong count\n"));
      xo_send(w, "read_mesh: AverageNormals %d\n", n);
      // There must be one normal per vertex, so Vertices has to come first. The equality also
      // bounds n, which was read without a range, before 3 * n values are allocated.
      if (n != ms->jmax_P)
        return void(xo_raise_error(w, kUnit, __LINE__, 4, "read_mesh: AverageNormals %d != %d\n", n, ms->jmax_P));
      quorvane_free(ms->AN);
      ms->AN = nullptr;
      ms->jmax_AN = 0;
      if (!(ms->AN = xo_alloc<double>(w, kUnit, 3LL * n, "ms->AN"))) return;
      for (long long i = 0; i < 3LL * n; ++i)
        if (!in.real(ms->AN[i])) return void(fail(w, __LINE__, "read_mesh: AverageNormals: wrong value\n"));
      ms->jmax_AN = n;
    } else if (!std::strcmp(word, "SizeMap")) {
      if (!in.integer(0, kMostItems, n)) return void(fail(w, __LINE__, "read_mesh: SizeMap: wrong count\n"));
      xo_send(w, "read_mesh: SizeMap %d\n", n);
      double v = 0;
      // The sizes are read and dropped, only to reach the next keyword. Nothing is allocated, so a
      // count that is too large simply fails when the values run out.
      for (int i = 0; i < n; ++i)
        if (!in.real(v)) return void(fail(w, __LINE__, "read_mesh: SizeMap: wrong value\n"));
    } else if (!std::strcmp(word, "End")) {
      break;
    } else {
      // The length of an unknown section cannot be known, so it cannot be skipped. Reading stops
      // here and keeps the sections stored so far.
      xo_send(w, "read_mesh: unknown keyword '%s' => break\n", word);
      break;
    }
  }
}

// Releases all arrays and resets the record, but carries the element kind over the reset. Curves
// are numbered 1..ns, and each owns its two arrays, so these must go before the curve array
// itself.
void free_mc(xo_mc *mc) {
  if (mc->splines)
    for (int i = 1; i <= mc->ns; ++i) {
      quorvane_free(mc->splines[i].points);
      quorvane_free(mc->splines[i].abscisses);
    }
  quorvane_free(mc->splines);
  quorvane_free(mc->coor);
  quorvane_free(mc->edges);
  quorvane_free(mc->tgvectors);
  char element[sizeof mc->element];
  std::memcpy(element, mc->element, sizeof element);
  *mc = xo_mc{};
  std::memcpy(mc->element, element, sizeof element);
}

// Writes the contour without its first `shift` vertices and renumbers the rest. With nv = 10 and
// shift = 4 it writes 6 vertices, and old number 5 becomes 1. All divisibility checks come before
// the first print, so a contour that fails them writes nothing.
void write_mc_from(xow *w, std::FILE *stream, const xo_patch_loops *patch, const xo_mc *mc, int shift) {
  const int k = contour_edges(w, mc->element);
  if (w->error.status) return;
  // c3 + ns is taken as the total number of edges. This agrees with m - 1 edges per curve when c3
  // counts the points inside the curves: two curves of 5 points have 6 inner points, and 6 + 2 = 4
  // + 4. The header divides the total by k, so it must divide evenly.
  if (k <= 0 || (mc->c3 + mc->ns) % k != 0)
    return void(xo_raise_error(w, kUnit, __LINE__, 4,
                               "write_mc: the total number of edges %d should be a multiple of %d\n", mc->c3 + mc->ns,
                               k));
  for (int c = 1; c <= mc->ns; ++c)
    if ((mc->splines[c].m - 1) % k != 0)
      return void(xo_raise_error(w, kUnit, __LINE__, 4,
                                 "write_mc: on curve %d, the number of edges %d should be a multiple of %d\n", c,
                                 mc->splines[c].m - 1, k));
  qv::print_c(stream, "%8s\n", mc->element);
  qv::print_c(stream, "%d %d %d\n", mc->nv - shift, (mc->c3 + mc->ns) / k, patch->nloops);
  qv::print_c(stream, "%1.17e %1.17e\n", mc->umin, mc->vmin);
  qv::print_c(stream, "%1.17e %1.17e\n", mc->umax, mc->vmax);
  qv::print_c(stream, "\n");
  for (int i = shift; i < mc->nv; ++i) qv::print_c(stream, "%1.17e %1.17e\n", mc->coor[2 * i], mc->coor[2 * i + 1]);
  qv::print_c(stream, "\n");
  for (int c = 1; c <= mc->ns; ++c) {
    const xo_mc_spline &s = mc->splines[c];
    if (s.m <= k) continue;
    // Neighbouring elements share an end point, so the start moves by k while k + 1 points are
    // printed. A curve of 5 points with k = 2 gives points 1 2 3 and then 3 4 5.
    for (int first = 1; first + k <= s.m; first += k) {
      qv::print_c(stream, "1");
      for (int j = first; j <= first + k; ++j) qv::print_c(stream, " %d", s.points[j] - shift);
      qv::print_c(stream, "\n");
    }
  }
  qv::print_c(stream, "\n");
  for (int l = 1; l <= patch->nloops; ++l) {
    const int c = patch->curve[l];
    if (c < 1 || c > mc->ns || mc->splines[c].m < k + 1) continue;
    const xo_mc_spline &s = mc->splines[c];
    // A loop is written as the first element of its curve, which also shows the direction. With k
    // = 2, orientation 1 prints points 1 2 3 and any other value prints 3 2 1.
    for (int j = 0; j <= k; ++j)
      qv::print_c(stream, " %d", s.points[patch->orientation[l] == 1 ? 1 + j : k + 1 - j] - shift);
    qv::print_c(stream, "\n");
  }
  qv::print_c(stream, "\n");
  qv::print_c(stream, "supplement\n");
  // The shift is taken from both the vertex count and c1, so c1 + c2 + c3 still equals the vertex
  // count, as read_mc requires.
  qv::print_c(stream, "%d %d %d %d %d\n", mc->nv - shift, mc->c1 - shift, mc->c2, mc->c3, mc->ns);
  for (int c = 1; c <= mc->ns; ++c) {
    const xo_mc_spline &s = mc->splines[c];
    qv::print_c(stream, "%d\n", s.m);
    for (int j = 1; j <= s.m; ++j) qv::print_c(stream, "%d %1.17e\n", s.points[j] - shift, s.abscisses[j]);
  }
  qv::print_c(stream, "\n");
  // The count line is written even for zero vectors, because read_mc expects a number followed by
  // a word starting with 't'.
  qv::print_c(stream, "%d tgvectors\n", mc->ntgvectors);
  for (int i = 0; i < mc->ntgvectors; ++i) {
    const double *t = mc->tgvectors + 4 * i;
    qv::print_c(stream, "%1.17e %1.17e %1.17e %1.17e\n", t[0], t[1], t[2], t[3]);
  }
}

void write_mc(xow *w, std::FILE *stream, const xo_patch_loops *patch, const xo_mc *mc) {
  write_mc_from(w, stream, patch, mc, 0);
}

// Reads the layout of write_mc_from into a record that must already be initialised, since free_mc
// walks its curves first. The supplement and the tangent vectors may be missing without an error.
// The stream stays open for the caller.
void read_mc(xow *w, std::FILE *stream, xo_mc *mc) {
  free_mc(mc);
  xo_tokens in(stream);
  char word[17];
  // The limit is 8 and not the size of the buffer, because the word is next copied with its
  // terminator into mc->element.
  if (!in.word(word, 8)) return void(fail(w, __LINE__, "read_mc: wrong element kind\n"));
  std::memcpy(mc->element, word, std::strlen(word) + 1);
  const int k = contour_edges(w, mc->element);
  if (w->error.status) return;
  std::int32_t nv = 0, nb = 0, nl = 0;
  // The estimate follows the lines of the file: 2 values per vertex, a leading number and k + 1
  // nodes per boundary element, and k + 1 numbers per loop. With k = 1 a boundary element is 3
  // values.
  if (!in.integer(0, kMostItems, nv) || !in.integer(0, kMostItems, nb) || !in.integer(0, kMostItems, nl) ||
      !in.real(mc->umin) || !in.real(mc->vmin) || !in.real(mc->umax) || !in.real(mc->vmax) ||
      !in.plausible(2LL * nv + (k + 2LL) * nb + (k + 1LL) * nl, 2))
    return void(fail(w, __LINE__, "read_mc: wrong header\n"));
  if (!(mc->coor = xo_alloc<double>(w, kUnit, 2LL * nv, "x_c->coor"))) return;
  mc->nv = nv;
  for (long long i = 0; i < 2LL * nv; ++i)
    if (!in.real(mc->coor[i])) return void(fail(w, __LINE__, "read_mc: wrong vertex\n"));
  if (!(mc->edges = xo_alloc<std::int32_t>(w, kUnit, (k + 1LL) * nb, "x_c->edges"))) return;
  for (int i = 0; i < nb; ++i) {
    std::int32_t leading = 0;
    if (!in.integer(INT_MIN, INT_MAX, leading) || !read_nodes(in, mc->edges + (k + 1LL) * i, k + 1, nv))
      return void(fail(w, __LINE__, "read_mc: wrong boundary element\n"));
  }
  mc->nedges = nb;
  // The loops are checked as integers but not stored. They must still be consumed to reach the
  // supplement.
  for (long long i = 0; i < (k + 1LL) * nl; ++i) {
    std::int32_t unused = 0;
    if (!in.integer(INT_MIN, INT_MAX, unused)) return void(fail(w, __LINE__, "read_mc: wrong loop\n"));
  }
  if (!in.word(word, sizeof word) || word[0] != 's') {
    xo_send(w, "read_mc: no supplement\n");
    // Without a supplement there are no curves: all vertices are counted in c3, and the boundary
    // elements in mc->edges remain as the description of the contour.
    mc->c1 = mc->c2 = 0, mc->c3 = nv, mc->ns = 0;
    return;
  }
  // The supplement gives the boundary as curves, so the elements read above are released.
  quorvane_free(mc->edges);
  mc->edges = nullptr;
  mc->nedges = 0;
  std::int32_t n2 = 0, c1 = 0, c2 = 0, c3 = 0, ns = 0;
  if (!in.integer(0, kMostItems, n2) || !in.integer(0, kMostItems, c1) || !in.integer(0, kMostItems, c2) ||
      !in.integer(0, kMostItems, c3) || !in.integer(0, kMostItems, ns) || !in.plausible(ns, 2))
    return void(fail(w, __LINE__, "read_mc: wrong supplement\n"));
  mc->c1 = c1, mc->c2 = c2, mc->c3 = c3;
  // The three counts must add up to the repeated vertex count, and that must equal the one in the
  // header. For 10 vertices, 4 + 0 + 6 passes and 4 + 1 + 6 is refused.
  if (static_cast<long long>(c1) + c2 + c3 != n2 || n2 != nv) {
    quorvane_free(mc->coor);
    mc->coor = nullptr;
    return void(xo_raise_error(w, kUnit, __LINE__, 4, "read_mc: numbers %d %d %d %d\n", n2, c1, c2, c3));
  }
  if (!(mc->splines = xo_alloc<xo_mc_spline>(w, kUnit, ns + 1LL, "x_c->splines"))) return;
  // Set before the curves are read, so that free_mc also releases the arrays of a curve whose
  // reading fails. Entries not yet reached must therefore hold null pointers.
  mc->ns = ns;
  for (int c = 1; c <= ns; ++c) {
    std::int32_t m = 0;
    if (!in.integer(0, kMostItems, m) || !in.plausible(2LL * m, 2)) return void(fail(w, __LINE__, "read_mc: wrong curve\n"));
    xo_mc_spline &s = mc->splines[c];
    if (!(s.points = xo_alloc<std::int32_t>(w, kUnit, m + 1LL, "x_c->splines[i].points")) ||
        !(s.abscisses = xo_alloc<double>(w, kUnit, m + 1LL, "x_c->splines[i].abscisses")))
      return;
    s.m = m;
    for (int j = 1; j <= m; ++j)
      if (!in.integer(1, nv, s.points[j]) || !in.real(s.abscisses[j])) return void(fail(w, __LINE__, "read_mc: wrong curve\n"));
  }
  std::int32_t nt = 0;
  // The count and its title are tested together. If either is missing the contour is still
  // complete, only without tangent vectors.
  if (!in.integer(0, kMostItems, nt) || !in.word(word, sizeof word) || word[0] != 't') {
    xo_send(w, "read_mc: no tgvectors\n");
    mc->ntgvectors = 0;
    return;
  }
  if (!in.plausible(4LL * nt, 2)) return void(fail(w, __LINE__, "read_mc: wrong tgvectors\n"));
  if (!(mc->tgvectors = xo_alloc<double>(w, kUnit, 4LL * nt, "x_c->tgvectors"))) return;
  for (long long i = 0; i < 4LL * nt; ++i)
    if (!in.real(mc->tgvectors[i])) return void(fail(w, __LINE__, "read_mc: wrong tgvectors\n"));
  mc->ntgvectors = nt;
}

namespace {

// "<file_dir><2D prefix><suffix>" into the path buffer; status 3 when it does not fit.
bool patch_path(xow *w, const char *suffix) {
  // snprintf returns the length the full path would have, so a result equal to the buffer size
  // already means that the end was cut off.
  const int n = std::snprintf(w->file_name, sizeof w->file_name, "%s%s%s", w->file_dir, w->xo2d.prefix, suffix);
  if (n >= 0 && n < static_cast<int>(sizeof w->file_name)) return true;
  // The cut path is cleared so that no later open can use the name of a different file.
  w->file_name[0] = '\0';
  xo_raise_error(w, kUnit, __LINE__, 3, "fopen failed: filename %s%s%s (mode %s)\n", w->file_dir, w->xo2d.prefix,
                 suffix, "w");
  return false;
}

}  // namespace

// Turns the "-mc.mesh" file into a ".0.0.mc" contour and a ".0.0.hc" list of sizes per vertex. All
// three paths pass through w->file_name, so each file must be opened before the next path is
// built.
void read_mc_mesh(xow *w) {
  if (!patch_path(w, "-mc.mesh")) return;
  xo_send(w, "read_mc_mesh: read file %s\n", w->file_name);
  std::FILE *f = open_file(w, "r");
  if (!f) return;
  xo_ms ms;
  init_ms(&ms);
  read_mesh(w, f, &ms);
  std::fclose(f);
  if (!w->error.status && ms.dimension != 2) xo_raise_error(w, kUnit, __LINE__, 4, "Dimension %d != 2\n", ms.dimension);
  if (w->error.status) return free_ms(&ms);
  const int nv = ms.jmax_P;
  // The bounds start inverted so that the first vertex replaces them. With no vertices they are
  // written as they stand.
  double umin = 1e38, vmin = 1e38, umax = -1e38, vmax = -1e38;
  for (int i = 0; i < nv; ++i) {
    umin = std::min(umin, ms.P[2 * i]), umax = std::max(umax, ms.P[2 * i]);
    vmin = std::min(vmin, ms.P[2 * i + 1]), vmax = std::max(vmax, ms.P[2 * i + 1]);
  }
  if (patch_path(w, ".0.0.mc")) {
    xo_send(w, "read_mc_mesh: write file %s\n", w->file_name);
    if (std::FILE *out = open_file(w, "w")) {
      qv::print_c(out, "p1\n%d %d %d\n", nv, ms.jmax_E, w->xo2d.subdomains);
      qv::print_c(out, "%1.17e %1.17e\n", umin, vmin);
      qv::print_c(out, "%1.17e %1.17e\n\n", umax, vmax);
      for (int i = 0; i < nv; ++i) qv::print_c(out, "%1.17e %1.17e\n", ms.P[2 * i], ms.P[2 * i + 1]);
      qv::print_c(out, "\n");
      // The leading 1 fills the place that read_mc reads and drops. The edge's own reference is
      // not written.
      for (int i = 0; i < ms.jmax_E; ++i) qv::print_c(out, "1 %d %d\n", ms.E[2 * i], ms.E[2 * i + 1]);
      std::fclose(out);
    }
  }
  if (!w->error.status && patch_path(w, ".0.0.hc")) {
    xo_send(w, "read_mc_mesh: write file %s\n", w->file_name);
    // The lengths are added up without clearing the arrays first, so both must come zeroed from
    // xo_alloc. Each step runs only if the one before worked, and both arrays are freed at the end
    // in any case.
    double *sum = xo_alloc<double>(w, kUnit, nv + 1LL, "th");
    std::int32_t *count = sum ? xo_alloc<std::int32_t>(w, kUnit, nv + 1LL, "th") : nullptr;
    std::FILE *out = count ? open_file(w, "w") : nullptr;
    if (out) {
      for (int e = 0; e < ms.jmax_E; ++e) {
        const int a = ms.E[2 * e], b = ms.E[2 * e + 1];
        // Vertex numbers start at 1 and coordinates at 0, hence a - 1 and b - 1. The length is
        // added to both ends, so the size of a vertex is the mean of the edges that touch it:
        // lengths 2 and 4 give 3.
        const double l = std::hypot(ms.P[2 * (a - 1)] - ms.P[2 * (b - 1)], ms.P[2 * (a - 1) + 1] - ms.P[2 * (b - 1) + 1]);
        sum[a] += l, sum[b] += l, ++count[a], ++count[b];
      }
      qv::print_c(out, "%d 1\n", nv);
      for (int i = 1; i <= nv; ++i)
        if (count[i])
          qv::print_c(out, "%1.17e\n", sum[i] / count[i]);
        else
          qv::print_c(out, "1\n");
      std::fclose(out);
    }
    quorvane_free(sum);
    quorvane_free(count);
  }
  free_ms(&ms);
}

// Converts the ".0.0.ms" file to a keyword mesh. read_ms takes its path from w->file_name, so
// patch_path must run before it, and the output path may be built only afterwards.
void write_ms_mesh(xow *w) {
  if (!patch_path(w, ".0.0.ms")) return;
  xo_send(w, "write_ms_mesh: read file %s\n", w->file_name);
  xo_ms ms;
  init_ms(&ms);
  read_ms(w, &ms);
  // The loop over faces below reads exactly three nodes per face, which fits only this kind.
  if (!w->error.status && std::strcmp(ms.element, "p1") != 0)
    xo_raise_error(w, kUnit, __LINE__, 4, "write_ms_mesh: element %s is not p1\n", ms.element);
  if (w->error.status) return free_ms(&ms);
  if (patch_path(w, "-ms.mesh")) {
    xo_send(w, "write_ms_mesh: write file %s\n", w->file_name);
    if (std::FILE *out = open_file(w, "w")) {
      qv::print_c(out, "MeshVersionFormatted 2\n");
      qv::print_c(out, "Dimension\n2\n");
      qv::print_c(out, "Vertices\n%d\n", ms.jmax_P);
      // The closing 0 is the vertex reference that read_mesh expects after the coordinates. The
      // ".ms" layout has no such value to pass on.
      for (int i = 0; i < ms.jmax_P; ++i) qv::print_c(out, "%1.17e %1.17e 0\n", ms.P[2 * i], ms.P[2 * i + 1]);
      qv::print_c(out, "Triangles\n%d\n", ms.jmax_F);
      for (int i = 0; i < ms.jmax_F; ++i)
        qv::print_c(out, "%d %d %d %d\n", ms.F[3 * i], ms.F[3 * i + 1], ms.F[3 * i + 2], ms.FRef[i + 1]);
      qv::print_c(out, "End\n");
      std::fclose(out);
    }
  }
  free_ms(&ms);
}
