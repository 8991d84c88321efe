// The input stage: the patch's triangulation, boundary and metric, from the
// arrays the 2D triangle mesher left in memory or from the ".mc", ".ms" and
// ".hs" files. The files are outside input: every token is checked.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "common/numerics/bucket_grid.h"
#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/xoqms_m/xoqms.h"
#include "plexura/kernel/xoqms_m/xoshare_tokens.h"

namespace {

// Fills the mesh block from files or from memory, and separately loads an older mesh to
// interpolate from. Q_ReadData runs the boundary, triangulation and size steps in that order,
// because sizes needs the vertex count and boundary nodes can be checked once that count is known;
// a null TokenFile selects a step's in-memory branch. xoqms_read_background reads the box first,
// since its scale places the vertices in the locating grid, and then cuts the elements into
// simplices. Failures are recorded in w->error and passed up as nonzero returns. Items are
// numbered from 1, so arrays are sized one entry larger than their count.
constexpr char kDataError[] = "error in %s file\n";

// The files' tokens, checked, through the shared reader; it owns the file.
class TokenFile : public xo_tokens {
 public:
  explicit TokenFile(std::FILE *file) : xo_tokens(file, true) {}
  // A word of at most 15 characters; a longer one is refused.
  bool word(char out[16]) { return xo_tokens::word(out, 16); }
};

// State shared by the three reading steps. boundary_file keeps the name of the boundary file after
// w->file_name has moved on, so that a later error in its nodes can still name it.
struct Reader {
  xow *w;
  xoqms_msh &m;
  bool file_mode;
  char boundary_file[256] = {};

  int data_error(int site) { return xoqms_fail(w, site, 4, kDataError, w->file_name); }

  // Opens file_name after building it; status 3 when it cannot be.
  std::FILE *open(const char *extension, int threshold, int site) {
    // A name that does not fit is never opened; it fails in the same way as a missing file.
    const bool fits = xoqms_file_name(w, extension);
    xoqms_say(w, threshold, "open %s (mode r)\n", w->file_name);
    std::FILE *file = fits ? std::fopen(w->file_name, "r") : nullptr;
    if (!file) xoqms_fail(w, site, 3, "file %s not found\n", w->file_name);
    return file;
  }

  template <class T>
  int allocate(xoqms_array<T> &a, long long entries, const char *what, int site) {
    const long long bytes = entries * static_cast<long long>(sizeof(T));
    a = {};
    // A count above INT_MAX skips the allocation, leaves data null and is reported as a memory
    // failure, so the 32-bit capacity below cannot overflow.
    if (entries <= INT_MAX) a.data = qv::alloc_array<T>(entries);
    if (!a.data)
      return xoqms_fail(w, site, 2, "     error --> not enough memory for %s (%ld bytes)\n", what,
                        static_cast<long>(bytes));
    a.capacity = static_cast<std::int32_t>(entries);
    xoqms_say(w, 49, "      %ld bytes allocated for %s\n", static_cast<long>(bytes), what);
    return 0;
  }

  // In memory the caller sized the arrays: one too small is a memory failure.
  template <class T>
  int require(const xoqms_array<T> &a, long long entries, const char *what, int site) {
    // The highest index used is entries - 1: 10 vertices ask for 11 entries, and slot 10 must
    // exist.
    if (a.holds(entries - 1)) return 0;
    return xoqms_fail(w, site, 2, "     error --> not enough memory for %s (%ld bytes)\n", what,
                      static_cast<long>(entries * static_cast<long long>(sizeof(T))));
  }

  int boundary(TokenFile *mc, int &nodes);
  int triangulation(TokenFile *ms);
  int sizes(TokenFile *hs);
};

// Nodes of one boundary edge for the boundary element: 0 when unknown.
int edge_nodes(const char *element) {
  // The third character is not examined. With x for any character, q1x0 gives 2 and q2x1 gives 5,
  // while q1x1, q2x0 and a plain q1 or q2 give 3. The caller's zeroed buffer makes reading
  // element[3] of a short word well defined.
  if (element[0] != 'q' || (element[1] != '1' && element[1] != '2')) return 0;
  if (element[1] == '2' && element[3] == '1') return 5;
  if (element[1] == '1' && element[3] == '0') return 2;
  return 3;
}

int Reader::boundary(TokenFile *mc, int &nodes) {
  char element[16] = {};
  if (mc) {
    // An unreadable word becomes an empty one, which edge_nodes rejects, so both cases end in the
    // same message.
    if (!mc->word(element)) element[0] = '\0';
  } else {
    std::snprintf(element, sizeof element, "%s", w->xo2d.element_mc);
  }
  std::memcpy(boundary_file, w->file_name, sizeof boundary_file);
  nodes = edge_nodes(element);
  if (nodes == 0) return xoqms_fail(w, 2, 4, "missing q1 or q2 in file %s\n", w->file_name);

  if (mc) {
    // The edge count stops at INT_MAX - 1 because nbe + 1 entries are allocated and stored as an
    // int capacity.
    if (!mc->integer(0, INT_MAX, m.nbv) || !mc->integer(0, INT_MAX - 1, m.nbe) ||
        !mc->integer(INT_MIN, INT_MAX, m.nsd) || !mc->real(m.umin) || !mc->real(m.vmin) || !mc->real(m.umax) ||
        !mc->real(m.vmax))
      return data_error(3);
  } else {
    // The triangle mesher left its counts and box in the block.
    m.nbe = m.ne;
  }
  xoqms_say(w, 49, "boundary vertices --> %d\n", m.nbv);
  xoqms_say(w, 49, "boundary edges    --> %d\n", m.nbe);
  xoqms_say(w, 49, "bounding box      --> %lf %lf %lf %lf\n", m.umin, m.vmin, m.umax, m.vmax);
  if (!mc) return 0;

  // The boundary coordinates are read just to move past them; vertex positions come from the
  // triangulation.
  double skipped = 0;
  for (std::int32_t i = 0; i < m.nbv; ++i)
    if (!mc->real(skipped) || !mc->real(skipped)) return data_error(4);
  const long long entries = static_cast<long long>(m.nbe) + 1;
  const long long bytes = entries * static_cast<long long>(sizeof(xoqms_boundary_edge));
  // Edges held from before are released first, since the pointer is overwritten on the next line.
  xoqms_release(m.ee);
  m.ee.data = qv::alloc_array<xoqms_boundary_edge>(entries);
  if (!m.ee.data)
    return xoqms_fail(w, 5, 2, "     error --> not enough memory for edges (%ld bytes)\n", static_cast<long>(bytes));
  m.ee.capacity = static_cast<std::int32_t>(entries);
  xoqms_say(w, 49, "      %ld bytes allocated for %d edges\n", static_cast<long>(bytes), m.nbe);
  // Vertex numbers are checked against the vertex count once it is known.
  for (std::int32_t i = 1; i <= m.nbe; ++i) {
    std::int32_t leading = 0, node[5] = {};
    // The leading number of the record is read to keep the position in the file and is not stored.
    if (!mc->integer(INT_MIN, INT_MAX, leading)) return data_error(6);
    for (int k = 0; k < nodes; ++k)
      if (!mc->integer(INT_MIN, INT_MAX, node[k])) return data_error(6);
    xoqms_boundary_edge &e = m.ee[i];
    // The ends are the first and last nodes, whatever the node count. A five-node record 10 20 30
    // 40 50 gives a = 10, m2 = 20, m1 = 30, m3 = 40 and b = 50, so m1 is the middle node in both
    // curved forms.
    e.a = node[0];
    e.b = node[nodes - 1];
    if (nodes == 3) e.m1 = node[1];
    if (nodes == 5) e.m2 = node[1], e.m1 = node[2], e.m3 = node[3];
  }
  return 0;
}

int Reader::triangulation(TokenFile *ms) {
  char element[16] = {};
  // Every array below is sized from nv and nt: the sums must stay ints.
  constexpr long long kMost = INT_MAX / 8;
  if (ms) {
    const int header = xo_read_ms_header(*ms, element, sizeof element, m.nv, m.nt, m.nsd);
    if (header == 1 || (header == 0 && std::strcmp(element, "p1") != 0))
      return xoqms_fail(w, 7, 4, "missing p1 in file %s\n", w->file_name);
    if (header != 0) return data_error(8);
  } else {
    // In memory, a name that does not start with p2 is taken as p1; p2 is then refused, as it is
    // in a file.
    std::snprintf(element, sizeof element, "%s", std::strncmp(w->xo2d.element, "p2", 2) == 0 ? "p2" : "p1");
    if (std::strcmp(element, "p1") != 0) return xoqms_fail(w, 7, 4, "missing p1 in file %s\n", w->file_name);
  }
  xoqms_say(w, 49, "vertices    --> %d\n", m.nv);
  xoqms_say(w, 49, "triangles   --> %d\n", m.nt);
  xoqms_say(w, 49, "subdomains  --> %d\n", m.nsd);
  // Widened to 64 bits so that products such as 4 * nv and 5 * nv are exact before allocate
  // compares them with INT_MAX.
  const long long nv = m.nv, nt = m.nt;
  if (ms) {
    if (allocate(m.qvx, nt + 4 * nv + 1, "vertices", 9) || allocate(m.tabv, nv + m.nbv + 1, "temp-vertices", 10) ||
        allocate(m.fx, 3 * nv + 1, "faces", 11) || allocate(m.qtabh, 5 * nv + 1, "hcodes", 12))
      return w->error.status;
  } else {
    // These counts did not pass through the token reader, so their range is tested before they are
    // used to size or index anything.
    if (nv < 0 || nt < 0 || nv > kMost || nt > kMost) return data_error(8);
    if (require(m.vx, nv + 1, "vertices", 9) || require(m.qvx, nv + 1, "vertices", 9) ||
        require(m.sx, nt + 1, "simplices", 13) || require(m.qsx, nt + 1, "simplices", 13) ||
        (m.nbe > 0 && require(m.ee, m.nbe + 1LL, "edges", 5)))
      return w->error.status;
  }
  m.nv_read = m.nv;
  for (std::int32_t i = 1; i <= m.nv; ++i) {
    xoqms_vertex &p = m.qvx[i];
    if (ms) {
      if (!ms->real(p.u) || !ms->real(p.v)) return data_error(14);
    } else {
      p.u = m.vx[i].u;
      p.v = m.vx[i].v;
    }
    // Starting values for a vertex without a triangle. The loop over the triangles sets simplex to
    // the last one that uses the vertex.
    p.complix = -1;
    p.simplex = 0;
  }
  if (ms && (allocate(m.qsx, nt + 1, "simplices", 13) || allocate(m.hp, 2 * nt + 1, "heap", 15) ||
             allocate(m.cx, nt + 1, "complexes", 16) || allocate(m.tabq, nt + 1, "temp-complexes", 17) ||
             allocate(m.cbx, 3 * nt + 1, "complexes", 18)))
    return w->error.status;

  m.qsx[0] = {};
  for (std::int32_t i = 1; i <= m.nt; ++i) {
    xoqms_simplex &s = m.qsx[i];
    s = {};
    for (int k = 0; k < 3; ++k) {
      // In memory, the condition itself copies the vertex number and then tests it, so both
      // sources enforce the range 1 to nv before the number is used as an index.
      if (ms ? !ms->integer(1, m.nv, s.vertex[k]) : (s.vertex[k] = m.sx[i].vertex(k)) < 1 || s.vertex[k] > m.nv)
        return data_error(19);
    }
    // The comma expression stores the reference and yields false, so this test can fail only for a
    // file.
    if (ms ? !ms->integer(INT_MIN, INT_MAX, s.reference) : (s.reference = m.sx[i].reference(), false))
      return data_error(19);
    if (s.vertex[0] == s.vertex[1] || s.vertex[1] == s.vertex[2] || s.vertex[0] == s.vertex[2])
      return data_error(19);  // the edge hash needs two distinct ends
    // With nsd = 2, references 1 and 2 are inside, while 0, 3 and negative ones are outside.
    s.state = s.reference >= 1 && s.reference <= m.nsd ? kQsxInside : kQsxOutside;
    for (int k = 0; k < 3; ++k) m.qvx[s.vertex[k]].simplex = i;
  }
  // Boundary edges name vertices of the triangulation.
  for (std::int32_t i = 1; i <= m.nbe; ++i) {
    const xoqms_boundary_edge &e = m.ee[i];
    bool named = true;
    // The two ends must exist, while the middle nodes may also be 0, which stands for an absent
    // node.
    for (std::int32_t node : {e.a, e.b}) named = named && node >= 1 && node <= m.nv;
    for (std::int32_t node : {e.m1, e.m2, e.m3}) named = named && node >= 0 && node <= m.nv;
    if (!named) return xoqms_fail(w, 20, 4, kDataError, boundary_file);
  }
  return 0;
}

// Sets the metric and, in most branches, the size of the vertices. Sizes are halved, which
// multiplies a metric by 4, since a metric goes with 1 / h squared. The last four vertices have no
// size in the input and get the unit metric at the end.
int Reader::sizes(TokenFile *hs) {
  const std::int32_t nv4 = m.nv - 4;
  std::int32_t kind = m.metric_kind;
  if (hs) {
    std::int32_t n = 0;
    if (!hs->integer(INT_MIN, INT_MAX, n)) return data_error(22);
    // With nv = 100 the file must announce at least 96 sizes: 95 is an error, 96 passes silently,
    // and 97 gives a warning and leaves the extra one unread.
    if (n < nv4) return xoqms_fail(w, 23, 4, "error in %s file --> %d < %d !!\n", w->file_name, n, nv4);
    if (n >= m.nv - 3) xoqms_say(w, INT_MIN, "warning %d > %d !\n", n, nv4);
    if (!hs->integer(INT_MIN, INT_MAX, kind)) return data_error(22);
  }
  const int flag = w->xo2d.metric_flag;
  // Kind 1 counts as anisotropic just when the metric flag is 1; from kind 2 on, the flag does not
  // matter.
  m.anisotropic = kind >= 2 || (kind == 1 && flag == 1) ? 1 : 0;
  xoqms_say(w, 49, m.anisotropic ? "anisotropic specification\n" : "isotropic specification\n");

  const double s = m.metric_scale;
  for (std::int32_t i = 1; i <= nv4; ++i) {
    xoqms_vertex &p = m.qvx[i];
    if (m.anisotropic && flag == 1) {
      double size = 0;
      // Without a file there is nothing to read, so the condition is false and the in-memory
      // branch below supplies the values.
      if (hs ? !hs->real(size) || size <= 0 : false) return data_error(24);
      if (hs) {
        p.h = 0.5 * size;
        const double uv[2] = {p.u, p.v};
        double metric[3] = {};
        // The size passed in is already halved, so the result is stored without the factor 4 used
        // for the in-memory tensor.
        w->up.iso_metric_in_uv(w, w->xo2d.is, i, uv, p.h, metric);
        p.m11 = metric[0], p.m12 = metric[1], p.m22 = metric[2];
      } else {
        const xotms_vertex &q = m.vx[i];
        p.h = 0.5 * q.h;
        p.m11 = 4 * s * q.m11, p.m12 = 4 * s * q.m12, p.m22 = 4 * s * q.m22;
      }
    } else if (m.anisotropic) {
      if (hs) {
        if (!hs->real(p.m11) || !hs->real(p.m12) || !hs->real(p.m22)) return data_error(24);
      } else {
        p.m11 = s * m.vx[i].m11, p.m12 = s * m.vx[i].m12, p.m22 = s * m.vx[i].m22;
      }
      p.m11 *= 4, p.m12 *= 4, p.m22 *= 4;
    } else {
      double size = 0;
      if (hs) {
        if (!hs->real(size) || size <= 0) return data_error(24);
      } else {
        // Inverts the relation between metric and size: m11 = 25 with scale 1 gives size 0.2.
        size = 1 / std::sqrt(s * m.vx[i].m11);
      }
      p.h = 0.5 * size;
      // Size 0.2 gives h = 0.1 and a metric of 100, four times the 25 of the full size. The test
      // for size <= 0 above keeps file input from dividing by zero here.
      p.m11 = p.m22 = 1 / (p.h * p.h);
      p.m12 = 0;
    }
  }
  // The lower limit 1 matters for fewer than four vertices: nv = 2 would otherwise start at -1.
  for (std::int32_t i = std::max(1, m.nv - 3); i <= m.nv; ++i) {
    xoqms_vertex &p = m.qvx[i];
    p.m11 = 1, p.m12 = 0, p.m22 = 1;
  }
  return 0;
}

}  // namespace

int Q_ReadData(xow *w) {
  const double start = xoqms_clock(w);
  xoqms_say(w, 29, "<<<<<<<<<< READ DATA >>>>>>>>>>\n");
  Reader r{w, w->msh, w->xo2d.communication == 1};
  int nodes = 0;
  if (!r.file_mode) {
    // The steps return nonzero on failure, so the chain stops at the first one that fails and the
    // recorded status is passed on.
    if (r.boundary(nullptr, nodes) || r.triangulation(nullptr) || r.sizes(nullptr)) return w->error.status;
  } else {
    // Each file is opened only after the previous one was read and closed.
    {
      std::FILE *file = r.open("mc", 49, 1);
      if (!file) return w->error.status;
      TokenFile mc(file);
      if (r.boundary(&mc, nodes)) return w->error.status;
      mc.close();
      xoqms_say(w, 49, "close file %s\n", w->file_name);
    }
    {
      std::FILE *file = r.open("ms", 29, 7);
      if (!file) return w->error.status;
      TokenFile ms(file);
      if (r.triangulation(&ms)) return w->error.status;
      ms.close();
      xoqms_say(w, 49, "close file %s\n", w->file_name);
    }
    std::FILE *file = r.open("hs", 29, 21);
    if (!file) return w->error.status;
    TokenFile hs(file);
    if (r.sizes(&hs)) return w->error.status;
    hs.close();
    xoqms_say(w, 49, "close file %s\n", w->file_name);
  }
  const double elapsed = xoqms_clock(w) - start;
  w->msh.time.read = elapsed;
  w->msh.time.total += elapsed;
  return 0;
}

// ---- The previous iteration's mesh, for the interpolation ----

namespace {

// The longer side of the bounding box is scaled to this many grid units.
constexpr double kGridUnits = 33534430;
// Shifts the low edge of the box to 10000 units; the extra half turns truncation into rounding for
// positive values.
constexpr double kGridMargin = 10000.5;

// Names the previous iteration's files while it lives.
class PreviousIteration {
 public:
  // File names are built while the counter is one lower. The destructor restores it on every way
  // out, including errors. Copying is forbidden because a copy would raise the counter a second
  // time.
  explicit PreviousIteration(xow *w) : w_(w) { --w_->xo2d.adapt; }
  ~PreviousIteration() { ++w_->xo2d.adapt; }
  PreviousIteration(const PreviousIteration &) = delete;
  PreviousIteration &operator=(const PreviousIteration &) = delete;

 private:
  xow *w_;
};

// Reads the older mesh into the bg_ arrays. box has to succeed before mesh, which uses the scale
// and cell widths it sets.
struct BackgroundReader {
  xow *w;
  xoqms_msh &m;

  int data_error(int site) { return xoqms_fail(w, site, 4, kDataError, w->file_name); }

  std::FILE *open(const char *extension, const char *failure, int site) {
    const bool fits = xoqms_file_name(w, extension);
    xoqms_say(w, 29, "open %s (mode r)\n", w->file_name);
    std::FILE *file = fits ? std::fopen(w->file_name, "r") : nullptr;
    if (!file) xoqms_fail(w, site, 3, failure, w->file_name);
    return file;
  }

  template <class T>
  int allocate(xoqms_array<T> &a, long long entries, const char *what, long long reported, int site) {
    const long long bytes = entries * static_cast<long long>(sizeof(T));
    // An array kept from an earlier read is freed before the new request. `reported` is merely the
    // count shown in the message, which can differ from the number of entries.
    quorvane_free(a.data);
    a = {};
    if (entries > 0 && entries <= INT_MAX) a.data = qv::alloc_array<T>(entries);
    if (!a.data)
      return xoqms_fail(w, site, 2, "     error --> not enough memory for %s (%ld bytes)\n", what,
                        static_cast<long>(bytes));
    a.capacity = static_cast<std::int32_t>(entries);
    xoqms_say(w, 49, "      %ld bytes allocated for %lld %s\n", static_cast<long>(bytes), reported, what);
    return 0;
  }

  // A simplex made from an old element; its corners record it unless they
  // hold one already, an outside simplex winning.
  int add_simplex(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t reference, std::int32_t value) {
    // bg_nt serves as the running count, so the caller must reset it before the first call. The
    // capacity test comes before the count is raised, so a refused simplex is not counted.
    const std::int32_t s = m.bg_nt + 1;
    if (!m.bg_simplices.holds(s)) return data_error(88);
    m.bg_nt = s;
    xoqms_simplex &x = m.bg_simplices[s];
    x = {};
    x.vertex[0] = a, x.vertex[1] = b, x.vertex[2] = c;
    x.reference = reference;
    // Here the field carries the rank of the old element, not a complix of the current mesh; both
    // halves of a quadrilateral get the same value.
    x.complix = value;
    const bool outside = reference < 1 || reference > m.bg_nsd;
    for (std::int32_t v : x.vertex)
      if (m.bg_vertices[v].simplex == 0 || outside) m.bg_vertices[v].simplex = s;
    return 0;
  }

  double cross(std::int32_t o, std::int32_t a, std::int32_t b) const {
    const xoqms_vertex &p = m.bg_vertices[o], &q = m.bg_vertices[a], &r = m.bg_vertices[b];
    return qv::cross(qv::point2{q.u - p.u, q.v - p.v}, qv::point2{r.u - p.u, r.v - p.v});
  }

  // Cut along p-r when both halves turn left, else along q-w.
  int add_quadrilateral(std::int32_t p, std::int32_t q, std::int32_t r, std::int32_t x, std::int32_t reference,
                        std::int32_t value) {
    // For p (0,0), q (2,1), r (4,0), x (2,4) the first product is -4, so the cut runs from q to x,
    // and the halves q-r-x and q-x-p both turn left. When r equals x the second half has no area
    // and is left out.
    if (cross(p, q, r) > 0 && cross(p, r, x) > 0) {
      if (const int s = add_simplex(p, q, r, reference, value)) return s;
      return r == x ? 0 : add_simplex(p, r, x, reference, value);
    }
    if (const int s = add_simplex(q, r, x, reference, value)) return s;
    return r == x ? 0 : add_simplex(q, x, p, reference, value);
  }

  int box(TokenFile &mc) {
    char word[16];
    std::int32_t unused = 0;
    double umin = 0, vmin = 0, umax = 0, vmax = 0;
    if (!mc.word(word) || !mc.integer(INT_MIN, INT_MAX, unused) || !mc.integer(INT_MIN, INT_MAX, unused) ||
        !mc.integer(INT_MIN, INT_MAX, unused) || !mc.real(umin) || !mc.real(vmin) || !mc.real(umax) ||
        !mc.real(vmax))
      return data_error(80);
    const double extent = std::max(umax - umin, vmax - vmin);
    const int ng = w->xo2d.Ng;
    // The negated comparison also catches a NaN extent. Limiting ng to 40000 keeps ng * ng + 2 at
    // 1600000002, which fits an int.
    if (!(extent > 0) || !std::isfinite(extent) || ng < 1 || ng > 40000) return data_error(81);
    m.bg_scale = kGridUnits / extent;
    m.bg_umin = umin, m.bg_vmin = vmin;
    // The cells cover the box plus about 10000 units on either side. The longer side gives
    // 33554431 / ng, while the high edge of the box lies at 33544430, inside the last cell.
    m.bg_cell_u = (std::trunc((umax - umin) * m.bg_scale + 20000.5) + 1) / ng;
    m.bg_cell_v = (std::trunc((vmax - vmin) * m.bg_scale + 20000.5) + 1) / ng;
    // An inverted box gives cells of no width, which locate nothing.
    if (!(m.bg_cell_u > 0) || !(m.bg_cell_v > 0)) return data_error(81);
    return 0;
  }

  int mesh(TokenFile &ms) {
    char word[16] = {};
    if (!ms.word(word)) return data_error(82);
    std::snprintf(w->xo2d.element_bms, sizeof w->xo2d.element_bms, "%.7s", word);
    const char *e = w->xo2d.element_bms;
    const bool p1 = !std::strcmp(e, "p1"), q1 = !std::strcmp(e, "q1"), p2 = !std::strcmp(e, "p2"),
               q2 = !std::strcmp(e, "q2");
    // An unknown element name is treated as having 3 nodes here, but its simplex count becomes -1
    // below and the read ends with an error.
    m.bg_nodes = q1 ? 4 : p2 ? 6 : q2 ? 8 : 3;
    constexpr long long kMost = INT_MAX / 8;
    // At least one element: the point location starts from the vertices.
    if (!ms.integer(3, kMost, m.bg_nv) || !ms.integer(1, kMost, m.bg_nt) || !ms.integer(INT_MIN, INT_MAX, m.bg_nsd))
      return data_error(83);
    const std::int32_t elements = m.bg_nt;
    xoqms_say(w, 49, "      number of bg vertices               --> %8d\n", m.bg_nv);
    xoqms_say(w, 49, "      number of bg elements               --> %8d\n", elements);
    xoqms_say(w, 49, "      number of bg vertices / bg element  --> %8d\n", m.bg_nodes);
    const long long nv = m.bg_nv, ng = w->xo2d.Ng;
    // Upper limits that include slot 0. The largest case, 8 * 268435455 + 1 = 2147483641, still
    // fits an int, thanks to the kMost bound on the element count.
    const long long simplices = p1   ? elements + 1LL
                                : q1 ? 2LL * elements + 1
                                : p2 ? 4LL * elements + 1
                                : q2 ? 8LL * elements + 1
                                     : -1;
    if (allocate(m.bg_vertices, nv + 1, "background vertices", nv, 84)) return w->error.status;
    if (simplices < 0) {
      const long long bytes = (elements + 1LL) * static_cast<long long>(sizeof(xoqms_simplex));
      return xoqms_fail(w, 85, 2, "     error --> not enough memory for background simplices (%ld bytes)\n",
                        static_cast<long>(bytes));
    }
    if (allocate(m.bg_simplices, simplices, "background simplices", elements, 85) ||
        allocate(m.bg_hash, 5 * nv + 1, "background edges", 5 * nv, 86) ||
        allocate(m.bg_grid, ng * ng + 2, "background cells", ng * ng + 1, 87))
      return w->error.status;

    for (std::int32_t i = 1; i <= m.bg_nv; ++i) {
      xoqms_vertex &p = m.bg_vertices[i];
      double u = 0, v = 0;
      if (!ms.real(u) || !ms.real(v)) return data_error(88);
      // Writes both coordinates through the address of u, so v must directly follow u in
      // xoqms_vertex. From here on the background vertices are in grid units.
      xoqms_grid_point(w, u, v, &p.u);
      // Checked before the cell lookup, which converts the position to an integer.
      if (!std::isfinite(p.u) || !std::isfinite(p.v)) return data_error(88);
      p.simplex = 0;
      // A later vertex replaces an earlier one, so a cell ends up with its highest-numbered
      // vertex.
      m.bg_grid[xoqms_grid_cell(w, &p.u)] = i;
    }
    m.bg_simplices[0] = {};
    // From here the field counts simplices, which can outnumber the elements; the element count
    // lives on in `elements`.
    m.bg_nt = 0;
    std::int32_t value = 0;
    for (std::int32_t i = 1; i <= elements; ++i) {
      std::int32_t node[8] = {}, reference = 0;
      for (int k = 0; k < m.bg_nodes; ++k)
        if (!ms.integer(1, m.bg_nv, node[k])) return data_error(89);
      if (!ms.integer(INT_MIN, INT_MAX, reference)) return data_error(89);
      // Middle nodes are range-checked but not used further: p2 elements become one simplex, q1
      // and q2 elements two.
      const int corners = m.bg_nodes == 4 || m.bg_nodes == 8 ? 4 : 3;
      for (int a = 0; a < corners; ++a)
        for (int b = a + 1; b < corners; ++b)
          if (node[a] == node[b]) return data_error(89);  // the edge hash needs distinct ends
      // Inside elements are ranked 1, 2, 3 and so on in file order, and outside ones get 0. With
      // one subdomain, references 1, 0, 1 give ranks 1, 0, 2.
      const std::int32_t rank = reference >= 1 && reference <= m.bg_nsd ? ++value : 0;
      const int s = corners == 4 ? add_quadrilateral(node[0], node[1], node[2], node[3], reference, rank)
                                 : add_simplex(node[0], node[1], node[2], reference, rank);
      if (s) return s;
    }
    return 0;
  }
};

}  // namespace

// Converts patch coordinates to whole grid units. The box must have been read: a point at bg_umin
// maps to 10000.
void xoqms_grid_point(const xow *w, double u, double v, double out[2]) {
  const xoqms_msh &m = w->msh;
  out[0] = std::trunc((u - m.bg_umin) * m.bg_scale + kGridMargin);
  out[1] = std::trunc((v - m.bg_vmin) * m.bg_scale + kGridMargin);
}

// Expects a point already in grid units. Its frame starts at 0, not at the box corner, because the
// margin is part of those units. The added 1 makes cell numbers start at 1.
std::int32_t xoqms_grid_cell(const xow *w, const double point[2]) {
  const xoqms_msh &m = w->msh;
  const int ng = w->xo2d.Ng;
  const double origin[2] = {0, 0}, side[2] = {m.bg_cell_u, m.bg_cell_v};
  const int counts[2] = {ng, ng};
  qv::grid_frame<2> f;
  f.lay(origin, side, counts);
  return static_cast<std::int32_t>(f.cell_of(point)) + 1;
}

int xoqms_read_background(xow *w) {
  // Declared before the files, so the counter is restored after they are gone.
  PreviousIteration previous(w);
  BackgroundReader r{w, w->msh};
  {
    std::FILE *file = r.open("mc", "      file %s not found\n", 78);
    if (!file) return w->error.status;
    TokenFile mc(file);
    if (r.box(mc)) return w->error.status;
  }
  std::FILE *file = r.open("ms", "      file %s error\n", 79);
  if (!file) return w->error.status;
  TokenFile ms(file);
  return r.mesh(ms);
}
