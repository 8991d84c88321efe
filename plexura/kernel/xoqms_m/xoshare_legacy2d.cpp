// Readers of older companion tools' files: the tetrahedral box mesh (keyword
// and numeric forms), the model skeleton, the 2D mesh with its writer, the
// "amdba" triangles, the quadrilaterals and the 2D spline geometry.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "common/numerics/number_io.h"
#include "plexura/kernel/xoqms_m/xoshare_tokens.h"
#include "common/support/side_file.h"

namespace {

constexpr char kUnit[] = "xoshare";
// Keeps small multiples of an accepted count, up to eight times, within the range of int.
constexpr long long kMostItems = INT_MAX / 8;

// Records status 4 with the caller's line. The null format leaves the default text in the record.
// The readers return nothing, so they wrap the call in void(...) to raise and leave in one
// statement.
int data_error(xow *w, int line) { return xo_raise_error(w, kUnit, line, 4, nullptr); }

bool read_float(xo_tokens &in, float &out) {
  double v = 0;
  // Tested before the conversion, since a double beyond the float range cannot be converted
  // meaningfully.
  if (!in.real(v) || std::fabs(v) > 3.4e38) return false;
  out = static_cast<float>(v);
  return true;
}

// A count that sizes arrays of `per` values: within 0..kMostItems and
// holdable by what is left of the file.
bool count(xo_tokens &in, std::int32_t &n, long long per) {
  // The order matters: n is read and bounded first, and only then multiplied, in long long, for
  // the comparison with the file.
  return in.integer(0, kMostItems, n) && in.plausible(per * n, 2);
}

void free_all(std::initializer_list<void *> blocks) {
  // Frees the blocks but leaves the callers' pointers as they were, so every caller must reset
  // them or its whole structure afterwards.
  for (void *p : blocks) quorvane_free(p);
}

}  // namespace

// Works from the pointers in the structure, so it must have been initialised before. The reset
// afterwards makes it ready for another read.
void free_boite(xo_boite *b) {
  free_all({b->coor, b->simp, b->ref_simp});
  *b = xo_boite{};
}

// Reads sections by keyword until End, an unknown word or the end of the file; none of these
// raises an error. Bad data and failed allocations are reported only through w->error, and what
// was read up to then stays in b for free_boite.
void read_boite_mesh(xow *w, std::FILE *stream, xo_boite *b) {
  free_boite(b);
  xo_tokens in(stream);
  char word[81];
  for (;;) {
    // Tells an overlong word, which is a data error, from the plain end of the file.
    bool too_long = false;
    if (!in.word(word, sizeof word, &too_long)) {
      if (too_long) return void(data_error(w, __LINE__));
      xo_send(w, "read_boite_mesh: end of file (code %d)\n", EOF);
      return;
    }
    std::int32_t n = 0;
    if (!std::strcmp(word, "MeshVersionFormatted")) {
      xo_send(w, "read_boite_mesh: MeshVersionFormatted\n");
      // The version number must be present but its value is not used.
      if (!in.integer(INT_MIN, INT_MAX, n)) return void(data_error(w, __LINE__));
    } else if (!std::strcmp(word, "Dimension")) {
      if (!in.integer(INT_MIN, INT_MAX, n)) return void(data_error(w, __LINE__));
      xo_send(w, "read_boite_mesh: Dimension      3\n");
    } else if (!std::strcmp(word, "Vertices")) {
      // Four values per vertex: three coordinates and a reference that is read and dropped.
      if (!count(in, n, 4)) return void(data_error(w, __LINE__));
      xo_send(w, "read_boite_mesh: Vertices       %d\n", n);
      quorvane_free(b->coor);
      // A repeated section replaces the earlier one. The count goes to 0 first, so a failure never
      // leaves it describing an array that is gone.
      b->np = 0;
      if (!(b->coor = xo_alloc<float>(w, kUnit, 3LL * n, "boite->coor"))) return;
      for (int i = 0; i < n; ++i) {
        std::int32_t ref = 0;
        for (int k = 0; k < 3; ++k)
          if (!read_float(in, b->coor[3LL * i + k])) return void(data_error(w, __LINE__));
        if (!in.integer(INT_MIN, INT_MAX, ref)) return void(data_error(w, __LINE__));
      }
      // Set only once every vertex has been read.
      b->np = n;
    } else if (!std::strcmp(word, "Tetrahedra")) {
      if (!count(in, n, 5)) return void(data_error(w, __LINE__));
      xo_send(w, "read_boite_mesh: Tetrahedra     %d\n", n);
      free_all({b->simp, b->ref_simp});
      // Both pointers are cleared before allocating: if the first allocation fails, the second is
      // never tried, and free_boite would otherwise free the old ref_simp again.
      b->simp = b->ref_simp = nullptr;
      b->nt = 0;
      if (!(b->simp = xo_alloc<std::int32_t>(w, kUnit, 4LL * n, "boite->simp")) ||
          !(b->ref_simp = xo_alloc<std::int32_t>(w, kUnit, n + 1LL, "boite->ref_simp")))
        return;
      for (int i = 0; i < n; ++i) {
        // Corners are checked against the vertices already read, so Vertices must come before
        // Tetrahedra in the file. Corners are stored from 0, references from 1.
        for (int k = 0; k < 4; ++k)
          if (!in.integer(1, b->np, b->simp[4LL * i + k])) return void(data_error(w, __LINE__));
        if (!in.integer(INT_MIN, INT_MAX, b->ref_simp[i + 1])) return void(data_error(w, __LINE__));
      }
      b->nt = n;
    } else if (!std::strcmp(word, "End")) {
      return;
    } else {
      xo_send(w, "read_mesh: unknown keyword '%s' => break\n", word);
      return;
    }
  }
}

// Numeric form without keywords: 17 integers, of which only the first two are used, then all
// corners, then all coordinates. It carries no references, so ref_simp stays as the reset left it.
void read_boite(xow *w, std::FILE *stream, xo_boite *b) {
  free_boite(b);
  xo_tokens in(stream);
  std::int32_t head[17] = {};
  for (std::int32_t &h : head)
    if (!in.integer(INT_MIN, INT_MAX, h)) return void(data_error(w, __LINE__));
  // The tetrahedra count comes before the point count.
  const std::int32_t nt = head[0], np = head[1];
  if (nt < 0 || np < 0 || nt > kMostItems || np > kMostItems || !in.plausible(4LL * nt + 3LL * np, 2))
    return void(data_error(w, __LINE__));
  xo_send(w, "read_boite: points %d -- tetrahedra %d\n", np, nt);
  if (!(b->coor = xo_alloc<float>(w, kUnit, 3LL * np, "boite->coor")) ||
      !(b->simp = xo_alloc<std::int32_t>(w, kUnit, 4LL * nt, "boite->simp")))
    return;
  // The points follow later in the file, so the corners are checked against the header's count,
  // not b->np.
  for (long long i = 0; i < 4LL * nt; ++i)
    if (!in.integer(1, np, b->simp[i])) return void(data_error(w, __LINE__));
  // Set as soon as the corners are complete; if a coordinate then fails, np still has its reset
  // value.
  b->nt = nt;
  for (long long i = 0; i < 3LL * np; ++i)
    if (!read_float(in, b->coor[i])) return void(data_error(w, __LINE__));
  b->np = np;
}

void free_skeleton(xo_skeleton *sk) {
  free_all({sk->P, sk->PRef, sk->E, sk->ERef, sk->BE, sk->BERef, sk->AV, sk->AC, sk->NC, sk->LV, sk->LC});
  *sk = xo_skeleton{};
}

// Keyword reader like read_boite_mesh, with more sections. Order matters: edges are checked
// against the vertices read before them, and the link sections size their arrays from the curve
// count found in Triangles.
void read_skeleton(xow *w, std::FILE *stream, xo_skeleton *sk) {
  free_skeleton(sk);
  // One curve is assumed until a Triangles section counts them.
  sk->ncurves = 1;
  xo_tokens in(stream);
  char word[81];
  // A section of `per` integers per item into `array`, with the count.
  auto integers = [&](std::int32_t *&array, std::int32_t &n, int per, const char *name, const char *message) {
    // data_error returns 4, so comparing it with 0 records the error and yields false in one
    // expression. The callers then simply return.
    if (!count(in, n, per)) return data_error(w, __LINE__) == 0;
    xo_send(w, message, n);
    quorvane_free(array);
    if (!(array = xo_alloc<std::int32_t>(w, kUnit, static_cast<long long>(per) * n + 1, name))) return false;
    // Only the integer format is checked here; the values are stored as they stand, from index 0.
    for (long long i = 0; i < static_cast<long long>(per) * n; ++i)
      if (!in.integer(INT_MIN, INT_MAX, array[i])) return data_error(w, __LINE__) == 0;
    return true;
  };
  // Link groups: a count then that many items of `per` integers; with
  // `pair_when_zero`, a count of 0 still takes one pair.
  auto links = [&](std::int32_t *&array, std::int32_t &groups, int per, bool pair_when_zero, const char *name,
                   const char *message, const char *used_message) {
    if (!count(in, groups, 1)) return data_error(w, __LINE__) == 0;
    xo_send(w, message, groups);
    // Room for one count per group plus two integers per curve. With 3 curves and 2 groups that is
    // 8; groups of 3 and 1 single items would use 6 of them.
    const long long capacity = 2LL * sk->ncurves + groups;
    quorvane_free(array);
    if (!(array = xo_alloc<std::int32_t>(w, kUnit, capacity + 1, name))) return false;
    long long at = 0;
    auto store = [&](std::int32_t v) {
      // Values are stored from index 1, so the array has one slot more than its capacity.
      if (at + 1 > capacity) return false;
      array[++at] = v;
      return true;
    };
    for (int g = 0; g < groups; ++g) {
      std::int32_t c = 0;
      if (!in.integer(INT_MIN, INT_MAX, c) || !store(c)) return data_error(w, __LINE__) == 0;
      // With per = 2 a count of 2 brings 4 integers. A count of 0 brings one pair when
      // pair_when_zero is set and nothing otherwise; a negative count brings nothing.
      const long long items = c > 0 ? static_cast<long long>(c) * per : (c == 0 && pair_when_zero ? 2 : 0);
      // The whole group is checked before any of it is read. Being in long long, the product
      // cannot overflow even for the largest count.
      if (items > capacity - at) return data_error(w, __LINE__) == 0;
      for (long long i = 0; i < items; ++i) {
        std::int32_t v = 0;
        if (!in.integer(INT_MIN, INT_MAX, v) || !store(v)) return data_error(w, __LINE__) == 0;
      }
    }
    // The used length is printed but not kept in sk, so a user of the array has to walk it group
    // by group through the stored counts.
    xo_send(w, used_message, static_cast<int>(capacity), static_cast<int>(at));
    return true;
  };
  for (;;) {
    bool too_long = false;
    if (!in.word(word, sizeof word, &too_long)) {
      if (too_long) return void(data_error(w, __LINE__));
      xo_send(w, "read_skeleton: end of file (code %d)\n", EOF);
      return;
    }
    std::int32_t n = 0;
    if (!std::strcmp(word, "MeshVersionFormatted")) {
      xo_send(w, "read_skeleton: MeshVersionFormatted\n");
      if (!in.integer(INT_MIN, INT_MAX, n)) return void(data_error(w, __LINE__));
    } else if (!std::strcmp(word, "Dimension")) {
      if (!in.integer(INT_MIN, INT_MAX, n)) return void(data_error(w, __LINE__));
      xo_send(w, "read_skeleton: Dimension         %d\n", n);
      // Another dimension ends the reading without an error record, and no later section is read.
      if (n != 3) return;
    } else if (!std::strcmp(word, "Vertices")) {
      if (!count(in, n, 4)) return void(data_error(w, __LINE__));
      xo_send(w, "read_skeleton: Vertices          %d\n", n);
      free_all({sk->P, sk->PRef});
      // Cleared together before the new allocations, so a failure in between leaves no freed
      // pointer behind.
      sk->P = nullptr, sk->PRef = nullptr, sk->nP = 0;
      if (!(sk->P = xo_alloc<double>(w, kUnit, 3LL * n, "sk->P")) ||
          !(sk->PRef = xo_alloc<std::int32_t>(w, kUnit, n + 1LL, "sk->PRef")))
        return;
      for (int i = 0; i < n; ++i) {
        for (int k = 0; k < 3; ++k)
          if (!in.real(sk->P[3LL * i + k])) return void(data_error(w, __LINE__));
        if (!in.integer(INT_MIN, INT_MAX, sk->PRef[i + 1])) return void(data_error(w, __LINE__));
      }
      sk->nP = n;
    } else if (!std::strcmp(word, "Triangles")) {
      if (!count(in, n, 4)) return void(data_error(w, __LINE__));
      xo_send(w, "read_skeleton: Triangles (interface edges) %d\n", n);
      free_all({sk->E, sk->ERef});
      sk->E = sk->ERef = nullptr, sk->nE = 0;
      if (!(sk->E = xo_alloc<std::int32_t>(w, kUnit, 2LL * n + 2, "sk->E")) ||
          !(sk->ERef = xo_alloc<std::int32_t>(w, kUnit, n + 2LL, "sk->ERef")))
        return;
      // Each triangle stands for one edge: its third corner must repeat the first, and only the
      // first two are kept. Curves are counted along the way, starting with one.
      int curves = 1;
      for (int i = 0; i < n; ++i) {
        std::int32_t a = 0, b = 0, c = 0, ref = 0;
        if (!in.integer(1, std::max(sk->nP, 1), a) || !in.integer(1, std::max(sk->nP, 1), b) ||
            !in.integer(INT_MIN, INT_MAX, c) || !in.integer(INT_MIN, INT_MAX, ref) || c != a)
          return void(data_error(w, __LINE__));
        // E[2i - 1] is the end of the previous edge. An edge that does not start there opens a new
        // curve: 1-2, 2-3, 7-8 make two curves.
        if (i > 0 && a != sk->E[2LL * i - 1]) ++curves;
        sk->E[2LL * i] = a, sk->E[2LL * i + 1] = b;
        sk->ERef[i + 1] = ref;
      }
      // A closing pair 0 0 and a reference of 1 follow the last edge, which is why the arrays were
      // allocated with the extra slots.
      sk->E[2LL * n] = sk->E[2LL * n + 1] = 0;
      sk->ERef[n + 1] = 1;
      sk->nE = n;
      // This is the count from which the link sections compute their capacity.
      sk->ncurves = curves;
      xo_send(w, "read_skeleton: number of curves  %d\n", curves);
    } else if (!std::strcmp(word, "Edges")) {
      // Three values per edge: two end points and a reference.
      if (!count(in, n, 3)) return void(data_error(w, __LINE__));
      xo_send(w, "read_skeleton: Edges (boundary edges) %d\n", n);
      free_all({sk->BE, sk->BERef});
      sk->BE = sk->BERef = nullptr, sk->nBE = 0;
      if (!(sk->BE = xo_alloc<std::int32_t>(w, kUnit, 2LL * n, "sk->BE")) ||
          !(sk->BERef = xo_alloc<std::int32_t>(w, kUnit, n + 1LL, "sk->BERef")))
        return;
      for (int i = 0; i < n; ++i)
        if (!in.integer(1, std::max(sk->nP, 1), sk->BE[2LL * i]) ||
            !in.integer(1, std::max(sk->nP, 1), sk->BE[2LL * i + 1]) || !in.integer(INT_MIN, INT_MAX, sk->BERef[i + 1]))
          return void(data_error(w, __LINE__));
      sk->nBE = n;
    } else if (!std::strcmp(word, "Additional_Vertices")) {
      if (!integers(sk->AV, sk->nAV, 3, "sk->AV", "read_skeleton: Additional_Vertices %d\n")) return;
    } else if (!std::strcmp(word, "Additional_Curves")) {
      // Five integers per curve, against three per additional vertex and two per null curve; they
      // stay one flat array.
      if (!integers(sk->AC, sk->nAC, 5, "sk->AC", "read_skeleton: Additional_Curves %d\n")) return;
    } else if (!std::strcmp(word, "Null_Curves")) {
      if (!integers(sk->NC, sk->nNC, 2, "sk->NC", "read_skeleton: Null_Curves    %d\n")) return;
    } else if (!std::strcmp(word, "Link_Vertices")) {
      if (!links(sk->LV, sk->nLV, 1, false, "sk->LV", "read_skeleton: Link_Vertices     %d\n",
                 "read_skeleton: LV allocated %d used %d\n"))
        return;
    } else if (!std::strcmp(word, "Link_Curves")) {
      // Items are pairs here, and a count of 0 is still followed by one pair, unlike in
      // Link_Vertices.
      if (!links(sk->LC, sk->nLC, 2, true, "sk->LC", "read_skeleton: Link_Curves       %d\n",
                 "read_skeleton: LC allocated %d used %d\n"))
        return;
    } else if (!std::strcmp(word, "End")) {
      return;
    } else {
      // The sections read so far are kept and no error is recorded; the message is the only sign
      // that reading stopped early.
      xo_send(w, "read_skeleton: unknown keyword '%s' => break\n", word);
      return;
    }
  }
}

// Reads the file named in w->file_name, so that must be set beforehand. The mesh is freed and
// initialised first, so it must be in a state free_ms can take. Failures show in w->error, and
// partly read arrays stay in the mesh.
void read_mesh2d(xow *w, xo_ms *mesh) {
  free_ms(mesh);
  init_ms(mesh);
  mesh->dimension = 2;
  if (w->xo2d.verb >= 30) xo_send(w, "open %s (mode %s)\n", w->file_name, "r");
  // An empty name is what the file name builders leave for a path that did not fit; it takes the
  // same status 3 as a failed open.
  std::FILE *f = w->file_name[0] ? std::fopen(w->file_name, "r") : nullptr;
  if (!f) return void(xo_raise_error(w, kUnit, __LINE__, 3, "fopen failed: filename %s (mode %s)\n", w->file_name, "r"));
  xo_tokens in(f, true);
  // Room for seven characters and the terminator. The full eight bytes are copied into
  // mesh->element below.
  char word[8];
  if (!in.word(word, sizeof word)) return void(data_error(w, __LINE__));
  std::memcpy(mesh->element, word, sizeof word);
  int ke = 0, k = 0, sub = 0;
  // Fills in the number of nodes per edge (ke) and per face (k), which give the line layout for
  // the rest of the file. With k still 0 there is nothing to read by.
  set_element_numbers(w, mesh->element, &ke, &k, &sub);
  if (k == 0) return;
  std::int32_t np = 0, ne = 0, nf = 0;
  // Counts the values the header promises: coordinates and reference per vertex, nodes and
  // reference per edge and face. With ke = 2, k = 3 and counts 4, 4 and 2 that is 12 + 12 + 8 =
  // 32.
  if (!in.integer(0, kMostItems, np) || !in.integer(0, kMostItems, ne) || !in.integer(0, kMostItems, nf) ||
      !in.plausible(3LL * np + (ke + 1LL) * ne + (k + 1LL) * nf, 2))
    return void(data_error(w, __LINE__));
  if (w->xo2d.verb >= 30) {
    xo_send(w, "element  %8s\n", mesh->element);
    xo_send(w, "vertices %d\n", np);
    xo_send(w, "edges    %d\n", ne);
    xo_send(w, "faces    %d\n", nf);
  }
  if (!(mesh->P = xo_alloc<double>(w, kUnit, 2LL * np, "mesh->P")) ||
      !(mesh->PRef = xo_alloc<std::int32_t>(w, kUnit, np + 1LL, "mesh->PRef")) ||
      !(mesh->E = xo_alloc<std::int32_t>(w, kUnit, static_cast<long long>(ke) * ne, "mesh->E")) ||
      !(mesh->ERef = xo_alloc<std::int32_t>(w, kUnit, ne + 1LL, "mesh->ERef")) ||
      !(mesh->F = xo_alloc<std::int32_t>(w, kUnit, static_cast<long long>(k) * nf, "mesh->F")) ||
      !(mesh->FRef = xo_alloc<std::int32_t>(w, kUnit, nf + 1LL, "mesh->FRef")))
    return;
  for (int i = 0; i < np; ++i)
    if (!in.real(mesh->P[2LL * i]) || !in.real(mesh->P[2LL * i + 1]) || !in.integer(INT_MIN, INT_MAX, mesh->PRef[i + 1]))
      return void(data_error(w, __LINE__));
  // Each jmax is set only after its section has been read in full.
  mesh->jmax_P = np;
  for (int i = 0; i < ne; ++i) {
    // Node numbers in the file count from 1 and are stored that way, while the node arrays start
    // at index 0 and the reference arrays at 1.
    for (int j = 0; j < ke; ++j)
      if (!in.integer(1, np, mesh->E[static_cast<long long>(ke) * i + j])) return void(data_error(w, __LINE__));
    if (!in.integer(INT_MIN, INT_MAX, mesh->ERef[i + 1])) return void(data_error(w, __LINE__));
  }
  mesh->jmax_E = ne;
  // The number of subdomains is the largest face reference, not the number of different ones:
  // references 1, 3 and 3 give 3. Negative references alone give 0.
  std::int32_t largest = 0;
  for (int i = 0; i < nf; ++i) {
    for (int j = 0; j < k; ++j)
      if (!in.integer(1, np, mesh->F[static_cast<long long>(k) * i + j])) return void(data_error(w, __LINE__));
    if (!in.integer(INT_MIN, INT_MAX, mesh->FRef[i + 1])) return void(data_error(w, __LINE__));
    largest = std::max(largest, mesh->FRef[i + 1]);
  }
  mesh->jmax_F = nf;
  mesh->nsubdomains = largest;
}

// Writes the layout that read_mesh2d reads: element name, counts, vertices, edges, faces. The mesh
// is not const because its subdomain count is recomputed on the way.
void write_mesh2d(xow *w, xo_ms *mesh) {
  if (w->xo2d.verb >= 30) xo_send(w, "open %s (mode %s)\n", w->file_name, "w");
  int ke = 0, k = 0, sub = 0;
  set_element_numbers(w, mesh->element, &ke, &k, &sub);
  // Checked before the file is opened, so an element without face nodes leaves an existing file as
  // it was.
  if (k == 0) return;
  std::FILE *f = w->file_name[0] ? qv::open_side_file(w->file_name, "w", qv::side_file_kind::whole) : nullptr;
  if (!f) return void(xo_raise_error(w, kUnit, __LINE__, 3, "fopen failed: filename %s (mode %s)\n", w->file_name, "w"));
  if (w->xo2d.verb >= 30) {
    xo_send(w, "element  %8s\n", mesh->element);
    xo_send(w, "vertices %d\n", mesh->jmax_P);
    xo_send(w, "edges    %d\n", mesh->jmax_E);
    xo_send(w, "faces    %d\n", mesh->jmax_F);
  }
  qv::print_c(f, "%s\n%d %d %d\n", mesh->element, mesh->jmax_P, mesh->jmax_E, mesh->jmax_F);
  // Eighteen significant digits are printed, enough for a double to be read back exactly. A
  // missing reference array is written as zeros.
  for (int i = 0; i < mesh->jmax_P; ++i)
    qv::print_c(f, "%1.17e %1.17e %d\n", mesh->P[2 * i], mesh->P[2 * i + 1], mesh->PRef ? mesh->PRef[i + 1] : 0);
  for (int i = 0; i < mesh->jmax_E; ++i) {
    for (int j = 0; j < ke; ++j) qv::print_c(f, "%d ", mesh->E[ke * i + j]);
    qv::print_c(f, "%d\n", mesh->ERef ? mesh->ERef[i + 1] : 0);
  }
  std::int32_t largest = 0;
  for (int i = 0; i < mesh->jmax_F; ++i) {
    for (int j = 0; j < k; ++j) qv::print_c(f, "%d ", mesh->F[k * i + j]);
    const std::int32_t ref = mesh->FRef ? mesh->FRef[i + 1] : 0;
    qv::print_c(f, "%d\n", ref);
    largest = std::max(largest, ref);
  }
  // Same rule as in read_mesh2d, so writing and reading back give the same number.
  mesh->nsubdomains = largest;
  // Buffered output may reach the disk only on closing, so a full disk can first show here.
  if (std::fclose(f) != 0) xo_raise_error(w, kUnit, __LINE__, 3, "write_mesh2d: write error on %s\n", w->file_name);
}

void free_amdba(xo_amdba *a) {
  free_all({a->points, a->triangles});
  *a = xo_amdba{};
}

// Points and triangles are both stored from index 1. Each line begins with a number that must be
// present but is dropped: the position in the file decides the index.
void read_amdba(xow *w, std::FILE *stream, xo_amdba *a) {
  free_amdba(a);
  xo_tokens in(stream);
  std::int32_t np = 0, nt = 0;
  // Four values per point (number, two coordinates, reference) and five per triangle (number,
  // three corners, reference).
  if (!in.integer(0, kMostItems, np) || !in.integer(0, kMostItems, nt) || !in.plausible(4LL * np + 5LL * nt, 2))
    return void(data_error(w, __LINE__));
  if (!(a->points = xo_alloc<xo_amdba_point>(w, kUnit, np + 1LL, "x_amdba->points")) ||
      !(a->triangles = xo_alloc<xo_amdba_triangle>(w, kUnit, nt + 1LL, "x_amdba->triangles")))
    return;
  for (int i = 1; i <= np; ++i) {
    std::int32_t number = 0;
    xo_amdba_point &p = a->points[i];
    if (!in.integer(INT_MIN, INT_MAX, number) || !read_float(in, p.x) || !read_float(in, p.y) ||
        !in.integer(INT_MIN, INT_MAX, p.ref))
      return void(data_error(w, __LINE__));
  }
  // Set after the last point, so a failure in the triangles leaves complete points and nt at its
  // reset value.
  a->np = np;
  for (int i = 1; i <= nt; ++i) {
    std::int32_t number = 0;
    xo_amdba_triangle &t = a->triangles[i];
    // Corners must be within 1..np and so can index points directly.
    if (!in.integer(INT_MIN, INT_MAX, number) || !in.integer(1, np, t.v[0]) || !in.integer(1, np, t.v[1]) ||
        !in.integer(1, np, t.v[2]) || !in.integer(INT_MIN, INT_MAX, t.ref))
      return void(data_error(w, __LINE__));
  }
  a->nt = nt;
}

void free_quads(xo_quads *q) {
  free_all({q->coor, q->quads, q->domaines});
  *q = xo_quads{};
}

// The quadrilaterals come before the coordinates in this format, so their corners are checked
// against the header count. Corners and coordinates are stored from index 0, domains from 1.
void read_quads(xow *w, std::FILE *stream, xo_quads *q) {
  free_quads(q);
  xo_tokens in(stream);
  std::int32_t np = 0, nq = 0;
  // Six values per quadrilateral: its number, four corners and a domain.
  if (!in.integer(0, kMostItems, np) || !in.integer(0, kMostItems, nq) || !in.plausible(2LL * np + 6LL * nq, 2))
    return void(data_error(w, __LINE__));
  if (!(q->coor = xo_alloc<double>(w, kUnit, 2LL * np, "x_q->coor")) ||
      !(q->quads = xo_alloc<std::int32_t>(w, kUnit, 4LL * nq, "x_q->quads")) ||
      !(q->domaines = xo_alloc<std::int32_t>(w, kUnit, nq + 1LL, "x_q->domaines")))
    return;
  for (int i = 0; i < nq; ++i) {
    std::int32_t number = 0;
    if (!in.integer(INT_MIN, INT_MAX, number)) return void(data_error(w, __LINE__));
    for (int k = 0; k < 4; ++k)
      if (!in.integer(1, np, q->quads[4LL * i + k])) return void(data_error(w, __LINE__));
    if (!in.integer(INT_MIN, INT_MAX, q->domaines[i + 1])) return void(data_error(w, __LINE__));
  }
  // Set before the coordinates are read; if one of them fails, q->np still has its reset value.
  q->nq = nq;
  for (long long i = 0; i < 2LL * np; ++i)
    if (!in.real(q->coor[i])) return void(data_error(w, __LINE__));
  q->np = np;
}

// Each spline owns a point list, so the lists must go before the array that holds their pointers.
// The loop relies on ns matching the allocated splines, numbered 1..ns.
void free_spline_geometry(xo_geometry *g) {
  if (g->splines)
    for (int i = 1; i <= g->ns; ++i) quorvane_free(g->splines[i].points);
  free_all({g->coor, g->imposes, g->extremites, g->splines, g->domaines});
  *g = xo_geometry{};
}

// Six counts come first, then coordinates, imposed pairs, end pairs, splines and domain triples.
// Failures are reported through w->error, and what was allocated stays in g for
// free_spline_geometry.
void read_spline_geometry(xow *w, std::FILE *stream, xo_geometry *g) {
  free_spline_geometry(g);
  xo_tokens in(stream);
  std::int32_t h[6] = {};
  for (std::int32_t &x : h)
    if (!in.integer(0, kMostItems, x)) return void(data_error(w, __LINE__));
  const std::int32_t np = h[0], ni = h[1], nx = h[2], nt = h[3], ns = h[4], nd = h[5];
  // ns is left out on purpose of the loop in free_spline_geometry: it may be set only when the
  // splines array exists.
  g->np = np, g->ni = ni, g->nx = nx, g->nt = nt, g->nd = nd;
  // The three point kinds must add up to np. Otherwise the reader returns with the header counts
  // but no arrays, and records no error.
  if (static_cast<long long>(ni) + nx + nt != np) return;  // the header alone
  // A lower bound only: each spline is counted as one value here, and its own length is checked
  // when it is reached.
  if (!in.plausible(2LL * np + 2LL * ni + 2LL * nx + ns + 3LL * nd, 2)) return void(data_error(w, __LINE__));
  if (!(g->coor = xo_alloc<double>(w, kUnit, 2LL * np, "x_g->coor")) ||
      !(g->imposes = xo_alloc<std::int32_t>(w, kUnit, 2LL * ni + 2, "x_g->imposes")) ||
      !(g->extremites = xo_alloc<std::int32_t>(w, kUnit, 2LL * nx + 2, "x_g->extremites")) ||
      !(g->splines = xo_alloc<xo_spline>(w, kUnit, ns + 1LL, "x_g->splines")) ||
      !(g->domaines = xo_alloc<std::int32_t>(w, kUnit, 3LL * nd + 3, "x_g->domaines")))
    return;
  // Set before the splines are read, so that a failure among them still lets free_spline_geometry
  // reach the lists already allocated.
  g->ns = ns;
  for (long long i = 0; i < 2LL * np; ++i)
    if (!in.real(g->coor[i])) return void(data_error(w, __LINE__));
  // Pairs count from 1: pair i is at 2i and 2i + 1, and the first two slots stay unused. With ni =
  // 3 the indices run from 2 to 7.
  for (long long i = 2; i < 2LL * ni + 2; ++i)
    if (!in.integer(INT_MIN, INT_MAX, g->imposes[i])) return void(data_error(w, __LINE__));
  for (long long i = 2; i < 2LL * nx + 2; ++i)
    if (!in.integer(INT_MIN, INT_MAX, g->extremites[i])) return void(data_error(w, __LINE__));
  // Each spline is a length, that many point numbers stored from index 1, and one extra integer.
  for (int s = 1; s <= ns; ++s) {
    xo_spline &sp = g->splines[s];
    std::int32_t m = 0;
    // The length sizes an allocation, so it goes through the same check against the rest of the
    // file as the section counts do.
    if (!count(in, m, 1)) return void(data_error(w, __LINE__));
    if (!(sp.points = xo_alloc<std::int32_t>(w, kUnit, m + 1LL, "x_g->splines[i].points"))) return;
    sp.m = m;
    for (int j = 1; j <= m; ++j)
      if (!in.integer(INT_MIN, INT_MAX, sp.points[j])) return void(data_error(w, __LINE__));
    if (!in.integer(INT_MIN, INT_MAX, sp.extra)) return void(data_error(w, __LINE__));
  }
  // Triples also count from 1, so domain d is at 3d to 3d + 2 and the first three slots stay
  // unused.
  for (long long i = 3; i < 3LL * nd + 3; ++i)
    if (!in.integer(INT_MIN, INT_MAX, g->domaines[i])) return void(data_error(w, __LINE__));
}
