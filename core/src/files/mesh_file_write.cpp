// Writes any mesh, through its accessors, to a .mesh/.meshb file.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdarg>
#include <cstdint>
#include <span>

#include "core/src/files/kwfile.h"
#include "core/src/files/mesh_file_kinds.h"
#include "quorvane/mesh_file.h"
#include "quorvane/message.h"
#include "common/support/qv_memory.h"
#include "core/src/files/unwritten_file.h"

namespace qv {
namespace {

// Writes a mesh to a keyword file in a fixed order: vertices, elements, lists of flagged items,
// normals, tangents, subdomains. The C entry points settle layout and version and call write_mesh,
// which opens the file, runs Writer::write_all, then closes it. A keyword is given its line count
// before its lines, so optional data is walked once to count and again to write, and both walks
// must pick the same items. VectorTable gives equal vectors one number for the link lines to use.
// Writer methods return false to stop: fail sends a message at once, lost output sets unwritten
// and is reported after closing.
#define QV_WRITE_TEXT(text) "quorvane_mesh_write_mesh : " text
#define QV_WRITE_TEXT2(text) QV_MESH_WRITE_PREFIX text

// Distinct non-zero vectors, numbered from 1 in order of first appearance:
// a hash table whose buckets chain through a link array.
class VectorTable {
 public:
  VectorTable() = default;
  // The table owns three raw arrays that the destructor frees, so a copy would free them twice.
  VectorTable(const VectorTable &) = delete;
  VectorTable &operator=(const VectorTable &) = delete;
  ~VectorTable() {
    quorvane_free(heads_);
    quorvane_free(links_);
    quorvane_free(vectors_);
  }

  // Buckets for the expected number of vectors, capped: a large mesh with few
  // normals must not pay for a huge empty table.
  bool create(long long buckets) {
    // At least 2 buckets, so a count of 0 still gives bucket() a valid divisor; at most 1048576.
    buckets_ = static_cast<int>(std::clamp(buckets, 2LL, 1LL << 20));
    heads_ = alloc_array<int>(buckets_);
    return heads_ && grow();
  }
  int size() const { return size_; }
  // Takes an index from 1 to size(): index 2 starts at the fourth double. The pointer lasts only
  // until the next add, which may move the array.
  const double *vector(int index) const { return vectors_ + 3 * (index - 1); }

  // The index of xyz, or 0 when it is absent.
  int find(const double *xyz) const {
    // Entry numbers start at 1 and the arrays at 0, hence i - 1; the number 0 ends a chain.
    for (int i = heads_[bucket(xyz)]; i; i = links_[i - 1])
      if (equal(vector(i), xyz)) return i;
    return 0;
  }
  // The index of xyz, added when absent; 0 when the table cannot grow.
  int add(const double *xyz) {
    if (int found = find(xyz)) return found;
    // Room is made before anything is stored, so a failed add leaves the table as it was. Growing
    // changes only the entry arrays, not the bucket count, so existing chains stay valid.
    if (size_ == capacity_ && !grow()) return 0;
    const int b = bucket(xyz);
    std::copy_n(xyz, 3, vectors_ + 3 * size_);
    // The new entry goes to the front of its chain. If the bucket's head is 2 and this is the
    // fifth vector, links_[4] becomes 2 and the head becomes 5, so a search visits 5, then 2.
    links_[size_] = heads_[b];
    heads_[b] = ++size_;
    return size_;
  }

 private:
  // Equal components, or the same bits: a NaN is then its own vector, found
  // again, instead of a new vector at every occurrence that links to none.
  static bool same(double x, double y) {
    // The == test makes 0.0 and -0.0 equal although their bits differ; the bit test makes a NaN
    // equal to itself although == says no.
    return x == y || std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
  }
  static bool equal(const double *a, const double *b) {
    return same(a[0], b[0]) && same(a[1], b[1]) && same(a[2], b[2]);
  }

  // Equal vectors hash alike: -0.0 counts as 0.0, a NaN by its bits.
  int bucket(const double *xyz) const {
    std::uint64_t h = 0x9e3779b97f4a7c15ull;
    for (int k = 0; k < 3; ++k) {
      // Has to agree with same(): if -0.0 kept its own bits here, two equal vectors could land in
      // different buckets and be numbered twice.
      const double v = xyz[k] == 0.0 ? 0.0 : xyz[k];
      h = (h ^ std::bit_cast<std::uint64_t>(v)) * 0xff51afd7ed558ccdull;
      h ^= h >> 33;
    }
    return static_cast<int>(h % static_cast<std::uint64_t>(buckets_));
  }

  // By 21 entries while small, then by a seventeenth.
  bool grow() {
    // Capacities run 0, 21, 42 and so on up to 378, then 378 + 22 = 400, 400 + 23 = 423.
    const long long capacity = capacity_ + (capacity_ <= 373 ? 21 : capacity_ / 17);
    // Keeps entry numbers and the capacity well within int.
    if (capacity > (1LL << 30)) return false;
    double *vectors = realloc_array(vectors_, 3 * capacity);
    if (!vectors) return false;
    // Kept at once, because the old block may be gone after the realloc. If the links then fail to
    // grow, the destructor still frees the right block.
    vectors_ = vectors;
    int *links = realloc_array(links_, capacity);
    if (!links) return false;
    links_ = links;
    // Set last, so that capacity_ never exceeds what both arrays can hold.
    capacity_ = static_cast<int>(capacity);
    return true;
  }

  int buckets_ = 0;
  // For each bucket, the number of the vector added to it last, or 0 when it is empty.
  int *heads_ = nullptr;
  // At number - 1, the next older vector in the same bucket, or 0 at the end of the chain.
  int *links_ = nullptr;
  double *vectors_ = nullptr;
  int size_ = 0;
  int capacity_ = 0;
};

// A vector with a NaN component is not zero, so it is written; one made of -0.0 is zero.
bool is_zero(const double *xyz) { return xyz[0] == 0.0 && xyz[1] == 0.0 && xyz[2] == 0.0; }

// The first failure sends its message, and the write ends with -1.
struct Writer {
  quorvane_mesh_t *mesh;
  quorvane_context_t *context = nullptr;
  int file = 0;
  int dimension = 3;
  int layout = QUORVANE_MESH_LAYOUT_EXTRA_VERTICES;
  bool unwritten = false;  // the file did not take everything

  // Returns false so that a caller can report and stop in one return statement.
  bool fail(int code, const char *text) {
    quorvane_context_send_message(context, code, text);
    return false;
  }
  // Starts a keyword; a file that already failed to take what was written
  // stops the write.
  bool start(int keyword, int count, std::span<const int> types = {}) {
    // An empty keyword cannot tell; closing will.
    const int announced = kwfile_set_keyword(file, keyword, count, types);
    if (count == 0 || announced == count) return true;
    // No message here: write_mesh reports the loss once, after closing the file.
    unwritten = true;
    return false;
  }
  // Has no result to check: a line the file did not take shows up at the next start or at the
  // close.
  void put(int keyword, std::span<const int> ints, std::span<const double> reals = {}) {
    kwfile_set_line(file, keyword, ints, reals);
  }
  // A count that fails or is negative becomes 0, so that section is left out and the write goes
  // on.
  static int count_of(quorvane_status_t (*get)(quorvane_mesh_t *, int *), quorvane_mesh_t *mesh) {
    int n = 0;
    return get(mesh, &n) == QUORVANE_STATUS_OK ? std::max(n, 0) : 0;
  }
  int tag_of(quorvane_status_t (*get)(quorvane_mesh_t *, int, int *), int i) {
    int tag = 0;
    return get(mesh, i, &tag) == QUORVANE_STATUS_OK ? tag : 0;
  }

  bool write_vertices() {
    const int n = count_of(quorvane_mesh_get_vertex_count, mesh);
    if (n == 0) return true;
    if (!start(KwVertices, n)) return false;
    for (int i = 1; i <= n; ++i) {
      double xyz[3] = {0, 0, 0};
      if (quorvane_mesh_get_vertex_coordinates(mesh, i, xyz) != QUORVANE_STATUS_OK)
        return fail(-2011, QV_WRITE_TEXT("Error accessing given mesh vertices coordinates.\n"));
      const int tag = tag_of(quorvane_mesh_get_vertex_tag, i);
      // Three coordinates are always fetched, but only the first `dimension` of them are written.
      put(KwVertices, std::span(&tag, 1), std::span(xyz, static_cast<std::size_t>(dimension)));
    }
    return true;
  }

  // Extra vertices of element i: true when read; *quadratic tells whether
  // the element carries any.
  bool extra_of(const MeshFileKind &kind, int i, int *list, bool *quadratic) {
    // A code of 0 or exactly 1000 * family means a linear element. For family 2, 2000 is linear
    // and any other non-zero code is quadratic.
    int code = 0;
    std::fill_n(list, 8, 0);  // no file line takes more than 6
    if (kind.get_extra(mesh, i, &code, list) != QUORVANE_STATUS_OK)
      return fail(kind.write_code, kind.write_extra_text);
    *quadratic = code != 0 && code != 1000 * kind.family;
    return true;
  }

  // One element line: the corners, `extra` extra vertices, the tag.
  bool write_element(const MeshFileKind &kind, int keyword, int i, const int *list, int extra) {
    std::array<int, 16> line{};
    if (kind.get_vertices(mesh, i, line.data()) != QUORVANE_STATUS_OK)
      return fail(kind.write_code, kind.write_vertices_text);
    // With 3 corners and 3 extra vertices, the corners fill line[0] to line[2], the extras line[3]
    // to line[5], the tag goes to line[6], and 7 ints are written.
    std::copy_n(list, extra, line.data() + kind.corners);
    line[static_cast<std::size_t>(kind.corners + extra)] = tag_of(kind.get_tag, i);
    put(keyword, std::span(line.data(), static_cast<std::size_t>(kind.corners + extra + 1)));
    return true;
  }

  bool write_family(const MeshFileKind &kind) {
    const int n = count_of(kind.get_count, mesh);
    if (n == 0) return true;
    std::array<int, kMaxExtraVertices> list{};
    bool quadratic = false;
    if (kind.family == 0) {  // no quadratic form: the same in both layouts
      if (!start(kind.base_keyword, n)) return false;
      for (int i = 1; i <= n; ++i)
        if (!write_element(kind, kind.base_keyword, i, list.data(), 0)) return false;
      return true;
    }
    int quadratics = 0;
    // This layout splits a family over two keywords, so the quadratic elements are counted first
    // to know both line counts: 10 elements with 4 quadratic give 6 linear lines, then 4 quadratic
    // ones. File order can therefore differ from mesh order.
    if (layout == QUORVANE_MESH_LAYOUT_ARDEO) {
      for (int i = 1; i <= n; ++i) {
        if (!extra_of(kind, i, list.data(), &quadratic)) return false;
        quadratics += quadratic;
      }
      // Linear elements, then quadratic ones.
      for (bool want_quadratic : {false, true}) {
        const int lines = want_quadratic ? quadratics : n - quadratics;
        const int keyword = want_quadratic ? kind.p2_keyword : kind.base_keyword;
        if (lines == 0) continue;
        if (!start(keyword, lines)) return false;
        for (int i = 1; i <= n; ++i) {
          // Read again in each pass, since list holds the extra vertices of one element only.
          if (!extra_of(kind, i, list.data(), &quadratic)) return false;
          if (quadratic == want_quadratic &&
              !write_element(kind, keyword, i, list.data(), quadratic ? kind.extra_written : 0))
            return false;
        }
      }
      return true;
    }
    // In the other layout every element keeps its place under the base keyword with its corners
    // alone, and the extra vertices follow under a keyword of their own.
    if (!start(kind.base_keyword, n)) return false;
    for (int i = 1; i <= n; ++i) {
      if (!extra_of(kind, i, list.data(), &quadratic) ||
          !write_element(kind, kind.base_keyword, i, list.data(), 0))
        return false;
      quadratics += quadratic;
    }
    if (quadratics == 0) return true;
    if (!start(kind.extra_keyword, quadratics)) return false;
    std::array<int, 8> line{};
    for (int i = 1; i <= n; ++i) {
      if (!extra_of(kind, i, list.data(), &quadratic)) return false;
      if (!quadratic) continue;
      // The line names its element by mesh index, which is valid because the base keyword kept
      // mesh order. Element 7 with 3 extra vertices gives 7, 3, then the three vertex numbers.
      line[0] = i;
      line[1] = kind.extra_written;
      std::copy_n(list.data(), kind.extra_written, line.data() + 2);
      put(kind.extra_keyword, std::span(line.data(), static_cast<std::size_t>(2 + kind.extra_written)));
    }
    return true;
  }

  // Indices of the items whose property is set, in increasing order.
  bool write_flag_list(int keyword, quorvane_status_t (*get_count)(quorvane_mesh_t *, int *),
                       quorvane_status_t (*get)(quorvane_mesh_t *, int, int *)) {
    int n = 0;
    // An unreadable count skips the list without failing the write.
    if (get_count(mesh, &n) != QUORVANE_STATUS_OK) return true;
    // A getter that fails reads as not set. Both loops below use this same test, so the announced
    // count matches the lines written.
    auto is_set = [&](int i) {
      int value = 0;
      return get(mesh, i, &value) == QUORVANE_STATUS_OK && value != 0;
    };
    int count = 0;
    for (int i = 1; i <= n; ++i) count += is_set(i);
    if (count == 0) return true;
    if (!start(keyword, count)) return false;
    for (int i = 1; i <= n; ++i)
      if (is_set(i)) put(keyword, std::span(&i, 1));
    return true;
  }

  // Vectors at the `corners` local vertices of items 1..n (`corners` 0: one
  // vector per item).
  struct VectorSource {
    int keyword;
    int n;
    // Also decides the line form in write_vectors: with 0 the line has no corner number.
    int corners;
    quorvane_status_t (*get)(quorvane_mesh_t *, int, int, double *);
    // Code and text sent when the table cannot grow while this source is being read.
    int memory_code;
    const char *memory_text;
  };

  // Visits non-zero vectors by item, then by corner, until visit returns false. write_vectors runs
  // it twice per source and relies on getting the same vectors both times.
  template <class Visit>
  void for_each_vector(const VectorSource &s, Visit visit) {
    for (int i = 1; i <= s.n; ++i) {
      // With corners 0 the loop still runs once, with c = 1.
      for (int c = 1; c <= std::max(s.corners, 1); ++c) {
        double xyz[3] = {0, 0, 0};
        s.get(mesh, i, c, xyz);  // results not checked: a failing getter reads as no vector
        if (!is_zero(xyz) && !visit(i, c, xyz)) return;
      }
    }
  }

  // The table of distinct vectors, then the vectors and each source's links.
  bool write_vectors(int vectors_keyword, std::span<const VectorSource> sources, long long buckets,
                     const char *create_text, int create_code) {
    VectorTable table;
    if (!table.create(buckets)) return fail(create_code, create_text);
    // One count per source, so there can be no more than three sources.
    std::array<int, 3> counts{};
    for (std::size_t k = 0; k < sources.size(); ++k) {
      bool grown = true;
      for_each_vector(sources[k], [&](int, int, const double *xyz) {
        ++counts[k];
        // A failed add returns false, which ends the walk, and leaves grown false for the test
        // after it.
        return grown = table.add(xyz) != 0;
      });
      if (!grown) return fail(sources[k].memory_code, sources[k].memory_text);
    }
    // An empty table means that no source had a vector, so no keyword is written at all.
    if (table.size() == 0) return true;
    if (!start(vectors_keyword, table.size())) return false;
    for (int v = 1; v <= table.size(); ++v)
      put(vectors_keyword, {}, std::span(table.vector(v), static_cast<std::size_t>(dimension)));
    for (std::size_t k = 0; k < sources.size(); ++k) {
      const VectorSource &s = sources[k];
      // A source without vectors still gets its keyword, with count 0, once another source has
      // filled the table.
      if (!start(s.keyword, counts[k])) return false;
      for_each_vector(s, [&](int i, int c, const double *xyz) {
        // For vector number 2, vertex 7 gives "7 2" and corner 3 of triangle 5 gives "5 3 2"; the
        // quadrilateral keyword takes the closing 0 as well, "5 3 2 0".
        const int line[4] = {i, c, table.find(xyz), 0};
        if (s.corners == 0)
          put(s.keyword, std::array{i, line[2]});
        else
          put(s.keyword, std::span(line, s.keyword == KwNormalAtQuadrilateralVertices ? 4 : 3));
        return true;
      });
    }
    return true;
  }

  bool write_normals() {
    int nv = 0, nt = 0, nq = 0, ne = 0;
    // Unlike count_of, an unreadable count ends the write here.
    if (quorvane_mesh_get_vertex_count(mesh, &nv) != QUORVANE_STATUS_OK ||
        quorvane_mesh_get_triangle_count(mesh, &nt) != QUORVANE_STATUS_OK ||
        quorvane_mesh_get_quadrangle_count(mesh, &nq) != QUORVANE_STATUS_OK ||
        quorvane_mesh_get_edge_count(mesh, &ne) != QUORVANE_STATUS_OK)
      return fail(-2001, QV_WRITE_TEXT2("Error accessing given mesh entities data.\n"));
    const VectorSource sources[] = {
        {KwNormalAtVertices, nv, 0,
         [](quorvane_mesh_t *m, int i, int, double *xyz) {
           return quorvane_mesh_get_vertex_normal_coordinates(m, i, xyz);
         },
         -3060, QV_WRITE_TEXT2("Error accessing given mesh vertex normals (insufficient memory).\n")},
        {KwNormalAtTriangleVertices, nt, 3, quorvane_mesh_get_triangle_vertex_normal_coordinates, -3061,
         QV_WRITE_TEXT2("Error accessing given mesh triangle vertex normals (insufficient memory).\n")},
        {KwNormalAtQuadrilateralVertices, nq, 4, quorvane_mesh_get_quadrangle_vertex_normal_coordinates,
         -3062,
         QV_WRITE_TEXT2("Error accessing given mesh quadrangle vertex normals (insufficient memory).\n")},
    };
    // The edge count serves only to size the hash table: 100 vertices and 50 edges ask for 300
    // buckets. A poor estimate costs time, not correctness, since buckets chain.
    return write_vectors(KwNormals, sources, static_cast<long long>(std::max(nv, 0)) + 4LL * std::max(ne, 0),
                         sources[0].memory_text, -3060);
  }

  bool write_tangents() {
    int ne = 0;
    if (quorvane_mesh_get_edge_count(mesh, &ne) != QUORVANE_STATUS_OK)
      return fail(-2040, QV_WRITE_TEXT2("Error accessing given mesh edge count data.\n"));
    const VectorSource sources[] = {
        {KwTangentAtEdgeVertices, ne, 2, quorvane_mesh_get_edge_vertex_tangent_coordinates, -3063,
         QV_WRITE_TEXT2("Error accessing given mesh edge vertex tangents (insufficient memory).\n")},
    };
    return write_vectors(KwTangents, sources, 2LL * std::max(ne, 0),
                         QV_WRITE_TEXT2("Error accessing given mesh tangent table (insufficient memory).\n"),
                         -3063);
  }

  bool write_subdomains() {
    const int n = count_of(quorvane_mesh_get_subdomain_count, mesh);
    if (n == 0) return true;
    if (!start(KwSubDomainFromGeom, n)) return false;
    for (int i = 1; i <= n; ++i) {
      int tag = 0, seed_type = 0, seed = 0, orientation = 0;
      if (quorvane_mesh_get_subdomain_description(mesh, i, &tag, &seed_type, &seed, &orientation) !=
          QUORVANE_STATUS_OK)
        return fail(-2050, QV_WRITE_TEXT("Error accessing given mesh subdomains.\n"));
      // Seed type 2000 with seed 12, orientation -1 and tag 5 is written as 3, 12, -1, 5. Unknown
      // seed types and orientations other than 1 and -1 are written as 0.
      const int kind = seed_type == 1000 ? 2 : seed_type == 2000 ? 3 : seed_type == 3000 ? 4 : 0;
      const int sign = orientation == 1 || orientation == -1 ? orientation : 0;
      put(KwSubDomainFromGeom, std::array{kind, seed, sign, tag});
    }
    return true;
  }

  bool write_all() {
    if (!write_vertices()) return false;
    for (const MeshFileKind &kind : mesh_file_kinds)
      if (!write_family(kind)) return false;
    struct FlagList {
      int keyword;
      quorvane_status_t (*get_count)(quorvane_mesh_t *, int *);
      quorvane_status_t (*get)(quorvane_mesh_t *, int, int *);
    };
    static constexpr FlagList kLists[] = {
        {KwRequiredVertices, quorvane_mesh_get_vertex_count, quorvane_mesh_get_vertex_required_property},
        {KwCorners, quorvane_mesh_get_vertex_count, quorvane_mesh_get_vertex_corner_property},
        {KwRequiredEdges, quorvane_mesh_get_edge_count, quorvane_mesh_get_edge_required_property},
        {KwRidges, quorvane_mesh_get_edge_count, quorvane_mesh_get_edge_ridge_property},
        {KwRequiredTriangles, quorvane_mesh_get_triangle_count, quorvane_mesh_get_triangle_required_property},
        {KwRequiredQuadrilaterals, quorvane_mesh_get_quadrangle_count,
         quorvane_mesh_get_quadrangle_required_property},
    };
    for (const FlagList &l : kLists)
      if (!write_flag_list(l.keyword, l.get_count, l.get)) return false;
    return write_normals() && write_tangents() && write_subdomains();
  }
};

quorvane_status_t write_mesh(quorvane_mesh_t *mesh, const char *name, int layout, int version) {
  if (!mesh) return QUORVANE_STATUS_ERROR;
  Writer w{mesh};
  quorvane_mesh_get_context(mesh, &w.context);
  // Read before opening, because kwfile_open needs the dimension; returning here leaves no file to
  // close.
  if (quorvane_mesh_get_dimension(mesh, &w.dimension) != QUORVANE_STATUS_OK) {
    w.fail(-2001, QV_WRITE_TEXT("Error getting the mesh dimension.\n"));
    return QUORVANE_STATUS_ERROR;
  }
  w.layout = layout;
  w.file = kwfile_open(name, kwfile_mode_write, version, w.dimension);
  if (w.file <= 0) {
    send_file_message(w.context, -1000, QV_WRITE_TEXT("Error opening mesh file for writing.\n"),
                      kwfile_write_failure());
    return QUORVANE_STATUS_ERROR;
  }
  const bool written = w.write_all();
  // A file that did not reach the disk in full is a failure too; either
  // way the final name keeps what it held.
  if (!written) kwfile_abandon(w.file);
  // After an abandoned write the result of closing is ignored: the failure was already reported,
  // or start has set unwritten.
  if (kwfile_close(w.file) != 1 && written) w.unwritten = true;
  if (w.unwritten) {
    report_unwritten_file(w.context, kwfile_write_failure());
    return QUORVANE_STATUS_ERROR;
  }
  return written ? QUORVANE_STATUS_OK : QUORVANE_STATUS_ERROR;
}

}  // namespace
}  // namespace qv

extern "C" {

// n counts key and value pairs, not arguments: n = 2 reads up to four ints. An unknown key ends
// the reading without an error, and the settings read before it still apply. Any layout value
// other than QUORVANE_MESH_LAYOUT_ARDEO selects extra vertices, and version 0 selects the default.
quorvane_status_t quorvane_mesh_write_mesh_extended(quorvane_mesh_t *mesh, const char *name, int n, ...) {
  int layout = QUORVANE_MESH_LAYOUT_EXTRA_VERTICES;
  int version = 0;
  std::va_list args;
  va_start(args, n);
  for (int i = 0; i < n; ++i) {
    const int key = va_arg(args, int);
    if (key == QUORVANE_MESH_WRITE_LAYOUT)
      layout = va_arg(args, int) == QUORVANE_MESH_LAYOUT_ARDEO ? QUORVANE_MESH_LAYOUT_ARDEO
                                                               : QUORVANE_MESH_LAYOUT_EXTRA_VERTICES;
    else if (key == QUORVANE_MESH_WRITE_VERSION)
      version = va_arg(args, int);
    else
      break;  // its value's type is unknown: nothing after it can be read
  }
  va_end(args);
  return qv::write_mesh(mesh, name, layout, version == 0 ? qv::kwfile_default_version() : version);
}

// Writes what the extended call writes with n = 0.
quorvane_status_t quorvane_mesh_write_mesh(quorvane_mesh_t *mesh, const char *name) {
  return qv::write_mesh(mesh, name, QUORVANE_MESH_LAYOUT_EXTRA_VERTICES, qv::kwfile_default_version());
}

}  // extern "C"
