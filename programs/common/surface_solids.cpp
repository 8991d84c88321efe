/*
 * Works out which solids a triangle surface bounds and carries that knowledge between surface and
 * volume meshes. One route handles the surface as a whole: its closed shells are recorded as
 * regions on a copy, and a volume mesh is later split into parts by the surface's inner walls,
 * each part taking the tag of the region record whose seed triangle it touches. The other route
 * goes solid by solid: the skin of each record is found, each skin is cut out as a mesh of its
 * own, and the volumes filling those skins are joined again over the surface's vertex numbers.
 * Both routes match volume vertices to surface vertices by exactly equal coordinates, so a vertex
 * moved in the last bit counts as new. Library numbers start at 1 and array places at 0, hence the
 * many shifts by one.
 */
#include "programs/common/surface_solids.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <new>
#include <utility>

#include "common/containers/union_find.h"
#include "common/numerics/vec.h"
#include "quorvane/mesh_copy.h"

namespace {

// Callback for a view's number of records. It reads the list through `user` at the time of the
// call, so the surface_solids object has to stay at its address, with its list unchanged, for as
// long as the view may ask.
quorvane_status_t solid_count(int *n, void *user) {
  *n = static_cast<int>(static_cast<const surface_solids *>(user)->solids.size());
  return 0;
}

// Callback describing record i. The tag is the record's own number, so the solids are tagged 1, 2,
// 3 in the order of the list. An output whose pointer is null is skipped.
quorvane_status_t solid_record(int i, int *tag, int *seed_type, int *seed_index, int *orientation, void *user) {
  const auto &solids = static_cast<const surface_solids *>(user)->solids;
  // Records count from 1: with two solids, i = 1 and i = 2 are answered, while 0 and 3 get -1.
  if (i < 1 || i > static_cast<int>(solids.size())) return -1;
  const qv::solid_shell &s = solids[static_cast<std::size_t>(i - 1)];
  if (tag) *tag = i;
  if (seed_type) *seed_type = 2000;  // seeded by a triangle
  if (seed_index) *seed_index = s.seed;
  if (orientation) *orientation = s.orientation;
  return 0;
}

}  // namespace

// Deletes the view and forgets it, so that a second call does nothing. The list of solids stays
// filled: name_surface_solids clears it separately.
void surface_solids::release() {
  if (view) quorvane_mesh_delete(view);
  view = nullptr;
}

// The result is one of three things: null when there is no surface or the view cannot be made; the
// surface itself when it already has records, cannot be read or encloses nothing; else a view that
// `found` owns. A caller compares the result with `surface` before deciding what to delete, and
// must not delete a view that release() will delete too.
quorvane_mesh_t *name_surface_solids(quorvane_mesh_t *surface, surface_solids &found) {
  found.release();
  found.solids.clear();
  int records = 0, nv = 0, nt = 0;
  if (!surface) return nullptr;
  // Records the surface already carries take precedence: no shell is searched for and `found`
  // stays empty.
  if (quorvane_mesh_get_subdomain_count(surface, &records) == 0 && records > 0) return surface;
  if (quorvane_mesh_get_vertex_count(surface, &nv) != 0 || quorvane_mesh_get_triangle_count(surface, &nt) != 0 ||
      nv <= 0 || nt <= 1)
    return surface;
  // Three numbers a vertex, three corners a triangle, packed: vertex 1 fills places 0 to 2, vertex
  // 2 places 3 to 5. The corners keep their 1-based vertex numbers.
  std::vector<double> xyz(3 * static_cast<std::size_t>(nv));
  std::vector<int> corners(3 * static_cast<std::size_t>(nt));
  for (int i = 1; i <= nv; ++i)
    if (quorvane_mesh_get_vertex_coordinates(surface, i, &xyz[3 * static_cast<std::size_t>(i - 1)]) != 0)
      return surface;
  for (int i = 1; i <= nt; ++i)
    if (quorvane_mesh_get_triangle_vertices(surface, i, &corners[3 * static_cast<std::size_t>(i - 1)]) != 0)
      return surface;
  // The list is filled before the callbacks are set on the view, since they answer from it.
  found.solids = qv::find_solid_shells(xyz.data(), nv, corners.data(), nt);
  if (found.solids.empty()) return surface;
  found.view = quorvane_mesh_new_copy(surface);
  if (!found.view || quorvane_mesh_set_get_subdomain_count(found.view, solid_count, &found) != 0 ||
      quorvane_mesh_set_get_subdomain_description(found.view, solid_record, &found) != 0) {
    // A view with just one of its two callbacks set would have a count without descriptions, so it
    // is dropped whole.
    found.release();
    return nullptr;
  }
  return found.view;
}

namespace {

// The element kinds in the order of volume_regions::tags, with their faces
// (a triangle's fourth corner is -1).
struct element_kind {
  quorvane_status_t (*count)(quorvane_mesh_t *, int *);
  quorvane_status_t (*vertices)(quorvane_mesh_t *, int, int *);
  quorvane_status_t (*set_tag)(quorvane_mesh_t *, quorvane_mesh_get_int_fn, void *);
  // Vertices per element: how many entries of the vertex array count, and the divisor of the
  // element's centre.
  int width;
  std::vector<std::array<int, 4>> faces;
};

// The faces hold local corner places, from 0, into the array that `vertices` fills. Their turning
// sense does not matter here, as the corners are sorted before two faces are compared. The order
// of the four rows is shared with volume_regions::first and kKindTags: a row moved in one must
// move in all.
const element_kind kKinds[4] = {
    {quorvane_mesh_get_tetrahedron_count,
     quorvane_mesh_get_tetrahedron_vertices,
     quorvane_mesh_set_get_tetrahedron_tag,
     4,
     {{0, 1, 2, -1}, {0, 1, 3, -1}, {1, 2, 3, -1}, {0, 2, 3, -1}}},
    {quorvane_mesh_get_hexahedron_count,
     quorvane_mesh_get_hexahedron_vertices,
     quorvane_mesh_set_get_hexahedron_tag,
     8,
     {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}}},
    {quorvane_mesh_get_pyramid_count,
     quorvane_mesh_get_pyramid_vertices,
     quorvane_mesh_set_get_pyramid_tag,
     5,
     {{0, 1, 2, 3}, {0, 1, 4, -1}, {1, 2, 4, -1}, {2, 3, 4, -1}, {3, 0, 4, -1}}},
    {quorvane_mesh_get_prism_count,
     quorvane_mesh_get_prism_vertices,
     quorvane_mesh_set_get_prism_tag,
     6,
     {{0, 1, 2, -1}, {3, 4, 5, -1}, {0, 1, 4, 3}, {1, 2, 5, 4}, {2, 0, 3, 5}}},
};

// A face as seen from one element. Vertex numbers start at 1, so a 0 in the key marks a triangle;
// once the key is built that 0 stands in front, which sorts the triangles before the quadrangles.
struct element_face {
  std::array<int, 4> key;  // sorted corners; a triangle's last is 0
  // Counted from 0 through all four kinds, in the order of kKinds.
  int element;
  // The element is left out of the comparison: the two sides of one face are equal and end up next
  // to each other after sorting.
  bool operator<(const element_face &o) const { return key < o.key; }
};

// Callback for the tag of element i of kind K. The tags of all kinds lie in one list, so the kind
// is a template argument: the callback is given a number within its kind and nothing that says
// which kind.
template <int K>
quorvane_status_t kind_tag(int i, int *tag, void *user) {
  const auto &found = *static_cast<const volume_regions *>(user);
  const std::size_t at = static_cast<std::size_t>(found.first[K]) + static_cast<std::size_t>(i) - 1;
  // The kind's range ends where the next one starts. With 10 tetrahedra and 4 hexahedra, `first`
  // is 0, 10, 14, 14: hexahedron 3 reads place 12, hexahedron 5 would be place 14 and is refused,
  // and so is pyramid 1, whose range is empty.
  const std::size_t end = K + 1 < 4 ? static_cast<std::size_t>(found.first[K + 1]) : found.tags.size();
  if (i < 1 || at >= end) return -1;
  *tag = found.tags[at];
  return 0;
}

constexpr quorvane_mesh_get_int_fn kKindTags[4] = {kind_tag<0>, kind_tag<1>, kind_tag<2>, kind_tag<3>};

// Point i (1-based) of a list of coordinates.
qv::vec3 at(const std::vector<std::array<double, 3>> &xyz, int i) {
  return qv::vec3::of(xyz[static_cast<std::size_t>(i - 1)].data());
}

// Fills `xyz` so that vertex i lies at place i - 1. On false the list may be partly filled and is
// not to be used.
bool read_vertices(quorvane_mesh_t *mesh, std::vector<std::array<double, 3>> &xyz) {
  int n = 0;
  if (quorvane_mesh_get_vertex_count(mesh, &n) != 0 || n < 0) return false;
  xyz.resize(static_cast<std::size_t>(n));
  for (int i = 1; i <= n; ++i)
    if (quorvane_mesh_get_vertex_coordinates(mesh, i, xyz[static_cast<std::size_t>(i - 1)].data()) != 0) return false;
  return true;
}

}  // namespace

void volume_regions::release() {
  if (view) quorvane_mesh_delete(view);
  view = nullptr;
}

// Returns the volume itself when there is nothing to tell apart, a tagged view owned by `found`,
// or null with the reason in `why`. The view's callbacks read `found.tags` and `found.first`, so
// `found` must outlive the view and stay where it is.
quorvane_mesh_t *tag_volume_regions(quorvane_mesh_t *surface, quorvane_mesh_t *volume, volume_regions &found,
                                    std::string &why) {
  found.release();
  found.tags.clear();
  found.count = 0;
  int records = 0;
  // The comma form used for the refusals here stores the reason first and then returns the null
  // after it.
  if (!surface || !volume) return why = "no mesh", nullptr;
  // One region or none needs no split. The same answer is given when the records cannot be
  // counted; `tags` is then empty and `count` 0.
  if (quorvane_mesh_get_subdomain_count(surface, &records) != 0 || records <= 1) return volume;
  try {
    // The volume's vertices that are the surface's, by their coordinates.
    std::vector<std::array<double, 3>> in, out;
    if (!read_vertices(surface, in) || !read_vertices(volume, out)) return why = "cannot read the vertices", nullptr;
    // Vertex places sorted by x, then y, then z, which makes each lookup below a binary search and
    // leaves the coordinates themselves in place.
    std::vector<int> by_place(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) by_place[i] = static_cast<int>(i);
    std::sort(by_place.begin(), by_place.end(), [&](int a, int b) { return in[a] < in[b]; });
    // Indexed by the volume's vertex number, with the surface's number as the value. 0 means that
    // the vertex is not one of the surface's; slot 0 is there so that numbers from 1 index
    // directly.
    std::vector<int> surface_vertex(out.size() + 1, 0);
    for (std::size_t i = 0; i < out.size(); ++i) {
      const auto hit = std::lower_bound(by_place.begin(), by_place.end(), out[i],
                                        [&](int a, const std::array<double, 3> &p) { return in[a] < p; });
      // The search gives the first place not below the point, which may be a different point,
      // hence the test for equality.
      if (hit != by_place.end() && in[*hit] == out[i]) surface_vertex[i + 1] = *hit + 1;
    }
    // Every element's faces; those met twice join their elements.
    std::vector<element_face> faces;
    std::vector<std::array<double, 3>> centre;
    for (int k = 0; k < 4; ++k) {
      const element_kind &kind = kKinds[k];
      int n = 0;
      if (kind.count(volume, &n) != 0 || n < 0) return why = "cannot read the elements", nullptr;
      // Noted before the kind's elements are appended: it is the place of its first tag in the
      // common list.
      found.first[k] = static_cast<int>(centre.size());
      for (int e = 1; e <= n; ++e) {
        int v[8] = {};
        if (kind.vertices(volume, e, v) != 0) return why = "cannot read the elements", nullptr;
        std::array<double, 3> c{0, 0, 0};
        for (int j = 0; j < kind.width; ++j) {
          // Checked before the number is used as an index, here and later through the face keys in
          // `surface_vertex`.
          if (v[j] < 1 || v[j] > static_cast<int>(out.size())) return why = "an element's vertex out of range", nullptr;
          for (int d = 0; d < 3; ++d)
            c[static_cast<std::size_t>(d)] +=
                out[static_cast<std::size_t>(v[j] - 1)][static_cast<std::size_t>(d)] / kind.width;
        }
        const int element = static_cast<int>(centre.size());
        centre.push_back(c);
        for (const auto &f : kind.faces) {
          // Corners 7, 2, 9 of a triangle start as 7, 2, 9, 0, become 2, 7, 9, 0 by sorting the
          // first three, then 0, 2, 7, 9 by the rotation. A quadrangle 7, 2, 9, 4 simply becomes
          // 2, 4, 7, 9. Two elements that list a face from different corners thus get the same
          // key.
          element_face face{{v[f[0]], v[f[1]], v[f[2]], f[3] < 0 ? 0 : v[f[3]]}, element};
          std::sort(face.key.begin(), face.key.begin() + (f[3] < 0 ? 3 : 4));
          if (f[3] < 0) std::rotate(face.key.begin(), face.key.begin() + 3, face.key.end());  // 0 first
          faces.push_back(face);
        }
      }
    }
    const int elements = static_cast<int>(centre.size());
    if (elements == 0) return why = "the volume holds no element", nullptr;
    // Puts the two uses of an inner face side by side, which the joining, the seed search and the
    // test for boundary faces all rely on.
    std::sort(faces.begin(), faces.end());
    // The surface's triangles, by their sorted corners: where solids touch
    // they lie inside the volume and part its regions.
    const auto surface_corners = [&](const element_face &f, std::array<int, 3> &c) {
      // Translates a volume face into sorted surface vertex numbers. It fails for a quadrangle and
      // as soon as one corner is not on the surface, and `c` is then not to be read.
      if (f.key[0] != 0) return false;  // a quadrangle
      for (int j = 0; j < 3; ++j) {
        c[static_cast<std::size_t>(j)] = surface_vertex[static_cast<std::size_t>(f.key[static_cast<std::size_t>(j + 1)])];
        if (c[static_cast<std::size_t>(j)] == 0) return false;
      }
      std::sort(c.begin(), c.end());
      return true;
    };
    // Each triangle's corners are sorted, then the list: the corners so that the turning sense
    // drops out, the list for the binary search.
    std::vector<std::array<int, 3>> walls;
    int nt = 0;
    if (quorvane_mesh_get_triangle_count(surface, &nt) != 0 || nt < 0) return why = "cannot read the surface", nullptr;
    walls.resize(static_cast<std::size_t>(nt));
    for (int t = 1; t <= nt; ++t) {
      auto &c = walls[static_cast<std::size_t>(t - 1)];
      if (quorvane_mesh_get_triangle_vertices(surface, t, c.data()) != 0) return why = "cannot read the surface", nullptr;
      std::sort(c.begin(), c.end());
    }
    std::sort(walls.begin(), walls.end());
    std::vector<int> parent(static_cast<std::size_t>(elements));
    // Each element starts as a part of its own.
    for (int e = 0; e < elements; ++e) parent[static_cast<std::size_t>(e)] = e;
    for (std::size_t i = 0; i + 1 < faces.size(); ++i) {
      // Different keys mean that the faces at i and i + 1 are not two sides of one face. Equal
      // ones join their elements unless the face is a surface triangle: two tetrahedra meeting on
      // a wall stay in separate parts unless a way around the wall connects them.
      if (faces[i].key != faces[i + 1].key) continue;
      std::array<int, 3> c{};
      if (surface_corners(faces[i], c) && std::binary_search(walls.begin(), walls.end(), c)) continue;
      qv::union_join(parent, faces[i].element, faces[i + 1].element);
    }
    // Each record's seed triangle names the part on its side.
    struct seed {
      std::array<int, 3> corners;  // the surface's, sorted
      int tag, orientation;
      qv::vec3 at, normal;
      // The root of the element group found on the seed's side; -1 until one is found.
      int part = -1;
      // Only the corners count, so two records seeded by the two sides of one triangle are
      // neighbours in the sorted list and both are visited for a face.
      bool operator<(const seed &o) const { return corners < o.corners; }
    };
    std::vector<seed> seeds;
    for (int r = 1; r <= records; ++r) {
      int tag = 0, seed_type = 0, index = 0, orientation = 0, c[3] = {};
      if (quorvane_mesh_get_subdomain_description(surface, r, &tag, &seed_type, &index, &orientation) != 0 ||
          seed_type != 2000 || quorvane_mesh_get_triangle_vertices(surface, index, c) != 0 || c[0] < 1 || c[1] < 1 ||
          c[2] < 1 || std::max({c[0], c[1], c[2]}) > static_cast<int>(in.size()))
        return why = "region record " + std::to_string(r) + " is not seeded by a triangle of the surface", nullptr;
      const qv::vec3 a = at(in, c[0]), b = at(in, c[1]), d = at(in, c[2]);
      // The normal is taken from the corners in the order the surface gives them. The sort that
      // follows would lose that order, and with it the side `orientation` refers to.
      seed s{{c[0], c[1], c[2]}, tag, orientation, a, qv::triangle_normal(a, b, d)};
      std::sort(s.corners.begin(), s.corners.end());
      seeds.push_back(s);
    }
    std::sort(seeds.begin(), seeds.end());
    // An inner wall appears twice in `faces`, once for each element, so each of the two records on
    // it can find the element on its own side. All joins are done by now: a root stored in `part`
    // would go stale if another join followed.
    for (const element_face &f : faces) {
      seed probe{};
      if (!surface_corners(f, probe.corners)) continue;
      for (auto s = std::lower_bound(seeds.begin(), seeds.end(), probe);
           s != seeds.end() && s->corners == probe.corners; ++s) {
        // Positive when the element's centre lies on the side the seed's normal points to. With
        // orientation -1 and side -0.3 both tests are false, thus equal, and the element is taken.
        // Orientation 0 accepts either side.
        const double side = qv::dot(s->normal, at(centre, f.element + 1) - s->at);
        if (s->orientation == 0 || (side > 0) == (s->orientation > 0)) s->part = qv::union_root(parent, f.element);
      }
    }
    // A seed triangle the mesher remeshed (a side the hybrid mesher
    // imprinted its layers onto) is no face of the volume: the boundary
    // face in its plane nearest its centre stands for it.
    double reach = 0;
    for (const auto &p : in)
      for (int d = 0; d < 3; ++d) reach = std::max(reach, std::fabs(p[static_cast<std::size_t>(d)]));
    // The tolerance for lying in a plane, relative to the largest coordinate: 2e-7 for a surface
    // reaching out to 200.
    reach *= 1e-9;
    for (seed &s : seeds) {
      // A seed with orientation 0 names no side to look on, so it gets no substitute face.
      if (s.part >= 0 || s.orientation == 0) continue;
      const qv::vec3 n = qv::normalized(s.normal);
      const qv::vec3 middle = (at(in, s.corners[0]) + at(in, s.corners[1]) + at(in, s.corners[2])) / 3.0;
      double best = -1;
      for (std::size_t i = 0; i < faces.size(); ++i) {
        // A face used once differs from both of its neighbours in the sorted list, which makes it
        // a face of the volume's boundary.
        const bool once = (i == 0 || faces[i - 1].key != faces[i].key) &&
                          (i + 1 == faces.size() || faces[i + 1].key != faces[i].key);
        if (!once) continue;
        const element_face &f = faces[i];
        qv::vec3 c{};
        int m = 0;
        bool plane = true;
        for (int v : f.key) {
          // The 0 of a triangle's key is not a vertex. Quadrangles are welcome here, unlike in the
          // exact match above, so `m` ends as 3 or 4.
          if (v == 0) continue;
          const qv::vec3 p = at(out, v);
          plane = plane && std::fabs(qv::dot(p - s.at, n)) <= reach;
          c = c + p, ++m;
        }
        if (!plane) continue;
        c = c / static_cast<double>(m);
        const double d = qv::norm(c - middle), side = qv::dot(n, at(centre, f.element + 1) - s.at);
        // A negative `best` means that no face is held yet. The face must have its element on the
        // side the record asks for, so a nearer face of the solid across the plane is passed over.
        if ((side > 0) == (s.orientation > 0) && (best < 0 || d < best)) best = d, s.part = qv::union_root(parent, f.element);
      }
    }
    // Indexed by a part's root; 0 means that no region has claimed it. A record tagged 0 therefore
    // leaves its part unclaimed, and the loop over the elements refuses it.
    std::vector<int> part_tag(static_cast<std::size_t>(elements), 0);
    for (const seed &s : seeds) {
      if (s.part < 0)
        return why = "no element lies on the side of region " + std::to_string(s.tag) + "'s seed triangle", nullptr;
      int &t = part_tag[static_cast<std::size_t>(s.part)];
      // Two records may name the same part when their tags agree. Different tags on one part mean
      // that no complete wall separates the two regions in the volume.
      if (t != 0 && t != s.tag)
        return why = "regions " + std::to_string(t) + " and " + std::to_string(s.tag) + " fill one part of the volume",
               nullptr;
      t = s.tag;
    }
    found.tags.resize(static_cast<std::size_t>(elements));
    for (int e = 0; e < elements; ++e) {
      const int t = part_tag[static_cast<std::size_t>(qv::union_root(parent, e))];
      if (t == 0) return why = "a part of the volume lies in no region the surface names", nullptr;
      found.tags[static_cast<std::size_t>(e)] = t;
    }
    // Made once every tag is known, since the callbacks read `tags` and `first`.
    found.view = quorvane_mesh_new_copy(volume);
    bool ok = found.view != nullptr;
    for (int k = 0; k < 4 && ok; ++k) ok = kKinds[k].set_tag(found.view, kKindTags[k], &found) == 0;
    if (!ok) {
      found.release();
      return why = "cannot make the volume's view", nullptr;
    }
    // Set last, so a count other than 0 goes together with a view.
    found.count = records;
    return found.view;
  } catch (const std::bad_alloc &) {
    found.release();
    return why = "out of memory", nullptr;
  }
}

// `found` is to be used only after true. owners[t] holds up to two signed records: +r when the
// solid of record r lies on the side the normal of triangle t points to, -r when it lies behind, 0
// for a free slot; solids[t] says how many are taken. Triangles are counted from 0 here, records
// from 1.
bool find_surface_skins(quorvane_mesh_t *surface, surface_skins &found, std::string &why) {
  found = surface_skins{};
  int records = 0, nt = 0;
  std::vector<std::array<double, 3>> xyz;
  if (!surface || quorvane_mesh_get_subdomain_count(surface, &records) != 0 ||
      quorvane_mesh_get_triangle_count(surface, &nt) != 0 || nt <= 0 || !read_vertices(surface, xyz))
    return why = "cannot read the surface", false;
  try {
    const int nv = static_cast<int>(xyz.size());
    std::vector<std::array<int, 3>> corners(static_cast<std::size_t>(nt));
    std::vector<int> tags(static_cast<std::size_t>(nt), 0);
    for (int t = 0; t < nt; ++t) {
      int *c = corners[static_cast<std::size_t>(t)].data();
      if (quorvane_mesh_get_triangle_vertices(surface, t + 1, c) != 0 || std::min({c[0], c[1], c[2]}) < 1 ||
          std::max({c[0], c[1], c[2]}) > nv)
        return why = "triangle " + std::to_string(t + 1) + " has a corner out of range", false;
      quorvane_mesh_get_triangle_tag(surface, t + 1, &tags[static_cast<std::size_t>(t)]);
    }
    // Every edge with the triangles on it, by its sorted ends.
    struct edge_use {
      // One side of one triangle, with the smaller vertex number first, so that all triangles on
      // an edge are consecutive whatever way they run along it.
      int lo, hi, triangle;
      bool operator<(const edge_use &o) const {
        return lo != o.lo ? lo < o.lo : hi != o.hi ? hi < o.hi : triangle < o.triangle;
      }
    };
    std::vector<edge_use> uses;
    uses.reserve(3 * static_cast<std::size_t>(nt));
    for (int t = 0; t < nt; ++t)
      for (int j = 0; j < 3; ++j) {
        const int a = corners[static_cast<std::size_t>(t)][static_cast<std::size_t>(j)];
        const int b = corners[static_cast<std::size_t>(t)][static_cast<std::size_t>((j + 1) % 3)];
        uses.push_back({std::min(a, b), std::max(a, b), t});
      }
    std::sort(uses.begin(), uses.end());
    // Whether triangle t runs from a to b (else from b to a).
    const auto runs = [&](int t, int a, int b) {
      // Neighbours with consistent normals run their common edge in opposite ways. Running it the
      // same way means that one normal is flipped against the other, and the flood then changes
      // the sign of the side as it crosses.
      const auto &c = corners[static_cast<std::size_t>(t)];
      for (int j = 0; j < 3; ++j)
        if (c[static_cast<std::size_t>(j)] == a && c[static_cast<std::size_t>((j + 1) % 3)] == b) return true;
      return false;
    };
    // The corner off the edge, which tells where the triangle lies around it. A triangle without
    // such a corner gives `a` back.
    const auto third = [&](int t, int a, int b) {
      for (int v : corners[static_cast<std::size_t>(t)])
        if (v != a && v != b) return v;
      return a;
    };
    const auto point = [&](int v) { return at(xyz, v); };
    found.solids.assign(static_cast<std::size_t>(nt), 0);
    found.owners.assign(static_cast<std::size_t>(nt), {0, 0});
    found.first.assign(1, 0);
    // The flood's marks: 0 for not reached, else the side, +1 or -1. Every flood needs them all at
    // 0 when it starts.
    std::vector<int> side(static_cast<std::size_t>(nt), 0);
    std::vector<std::pair<int, int>> stack;
    // Floods from triangle SEED's side S the skin of the region there, into
    // SKIN, marking each triangle's side in SIDE (cleared by the caller
    // through SKIN); the triangle met from both sides, or -1.
    const auto flood = [&](int seed, int s0, std::vector<int> &skin) {
      // An explicit stack takes the place of recursion, whose depth would grow with the size of
      // the skin.
      stack.assign(1, {seed, s0});
      while (!stack.empty()) {
        const auto [t, s] = stack.back();
        stack.pop_back();
        int &mark = side[static_cast<std::size_t>(t)];
        if (mark == s) continue;
        // Reached before from the other side: the region lies on both sides of this triangle. It
        // already went into `skin` when first marked, so the caller's clearing covers it.
        if (mark != 0) return t;
        mark = s;
        skin.push_back(t);
        const auto &c = corners[static_cast<std::size_t>(t)];
        // The unit normal turned to point into the region.
        const qv::vec3 inward =
            static_cast<double>(s) * qv::normalized(qv::triangle_normal(point(c[0]), point(c[1]), point(c[2])));
        for (int j = 0; j < 3; ++j) {
          const int a = c[static_cast<std::size_t>(j)], b = c[static_cast<std::size_t>((j + 1) % 3)];
          // Triangle -1 sorts before every real one, so this is the edge's first use. It always
          // exists, as t itself is on the edge.
          auto first = std::lower_bound(uses.begin(), uses.end(), edge_use{std::min(a, b), std::max(a, b), -1});
          auto last = first;
          while (last != uses.end() && last->lo == first->lo && last->hi == first->hi) ++last;
          // Around the edge, the first triangle met turning from t into
          // the region bounds it there.
          const qv::vec3 axis = qv::normalized(point(b) - point(a));
          // The direction from the edge into triangle u, at right angles to the edge: the part of
          // the way to the third corner that runs along the axis is taken off.
          const auto across = [&](int u) {
            const qv::vec3 w = point(third(u, a, b)) - point(a);
            return qv::normalized(w - qv::dot(w, axis) * axis);
          };
          const qv::vec3 along = across(t);
          int next = -1;
          double best = 0;
          for (auto e = first; e != last; ++e) {
            if (e->triangle == t) continue;
            const qv::vec3 d = across(e->triangle);
            // The angle from t's own direction, turning through the region. A triangle standing
            // straight up into the region gives 90 degrees and one straight down on the far side
            // gives -90, which becomes 270. An angle of 0, a triangle folded onto t, becomes a
            // full turn and so comes last.
            double turn = std::atan2(qv::dot(d, inward), qv::dot(d, along));
            if (turn <= 0) turn += 2 * M_PI;
            // The smallest turn wins. With neighbours at 90 and 270 degrees the one at 90 closes
            // the region; going on to the other would cross into the solid behind it.
            if (next < 0 || turn < best) next = e->triangle, best = turn;
          }
          if (next < 0) continue;  // a free edge: the meshers' checks name it
          // A closed skin runs each edge once each way.
          stack.push_back({next, runs(next, a, b) == runs(t, a, b) ? -s : s});
        }
      }
      return -1;
    };
    // The record whose solid lies on side S of triangle T, or 0.
    const auto owner = [&](int t, int s) {
      // With o = -3 the product is 3 for s = -1 and -3 for s = 1: the record is returned for the
      // side it lies on and for no other.
      for (int o : found.owners[static_cast<std::size_t>(t)])
        if (o * s > 0) return o * s;
      return 0;
    };
    std::vector<std::vector<int>> skins(static_cast<std::size_t>(records) + 1);
    const auto claim = [&](int t, int s, int r) {
      int &n = found.solids[static_cast<std::size_t>(t)];
      // Counted first, so n - 1 is the free slot. A triangle has two sides and two slots; a third
      // record is refused before anything is written to the slots.
      if (++n > 2)
        return why = "triangle " + std::to_string(t + 1) + " lies on the skins of three region records", false;
      found.owners[static_cast<std::size_t>(t)][static_cast<std::size_t>(n - 1)] = s * r;
      skins[static_cast<std::size_t>(r)].push_back(t);
      return true;
    };
    for (int r = 1; r <= records; ++r) {
      int tag = 0, seed_type = 0, seed = 0, orientation = 0;
      // The orientation must be 1 or -1 here, as it is the side the flood starts from;
      // tag_volume_regions also takes 0.
      if (quorvane_mesh_get_subdomain_description(surface, r, &tag, &seed_type, &seed, &orientation) != 0 ||
          seed_type != 2000 || seed < 1 || seed > nt || (orientation != 1 && orientation != -1))
        return why = "region record " + std::to_string(r) + " is not seeded by a triangle of the surface", false;
      // side: +1 the solid lies on the side the triangle's normal points to.
      // Only the last skin's marks are cleared: a pass over every triangle
      // per record would grow with records times triangles.
      std::vector<int> skin;
      const int both = flood(seed - 1, orientation, skin);
      std::vector<std::pair<int, int>> marked;
      // Reads each mark and clears it in one step, ahead of the test for failure.
      for (int t : skin) marked.push_back({t, std::exchange(side[static_cast<std::size_t>(t)], 0)});
      if (both >= 0)
        return why = "the skin of region record " + std::to_string(r) + " meets triangle " + std::to_string(both + 1) +
                     " from both sides",
               false;
      for (const auto &[t, s] : marked)
        if (!claim(t, s, r)) return false;
    }
    // A shell in a solid's cavity (the skin of a solid nested there, or the
    // cavity's own wall) is reached from no seed outside it: each shell
    // (triangles joined by edges) is looked out of from its outermost side
    // along a ray, and the solid the ray enters first takes that side into
    // its skin, so that it is not filled through the shell.
    std::vector<int> shell(static_cast<std::size_t>(nt));
    // Triangles sharing an edge are grouped. Neighbouring entries of the sorted `uses` are enough:
    // three triangles on one edge are linked by two joins.
    for (int t = 0; t < nt; ++t) shell[static_cast<std::size_t>(t)] = t;
    for (std::size_t i = 1; i < uses.size(); ++i)
      if (uses[i].lo == uses[i - 1].lo && uses[i].hi == uses[i - 1].hi)
        qv::union_join(shell, uses[i].triangle, uses[i - 1].triangle);
    std::vector<int> roots;
    std::vector<std::array<double, 6>> boxes;
    std::vector<int> which(static_cast<std::size_t>(nt));  // the shell's place in roots
    std::vector<std::vector<int>> members;
    for (int t = 0; t < nt; ++t) {
      // The pass relies on a shell's root being its lowest triangle: the root's place in `roots`
      // must be set before another triangle of the shell copies it.
      const int root = qv::union_root(shell, t);
      if (root == t) {
        which[static_cast<std::size_t>(t)] = static_cast<int>(roots.size());
        roots.push_back(t);
        // The three lowest coordinates, then the three highest. They start inside out, so the
        // first corner sets both.
        boxes.push_back({HUGE_VAL, HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL, -HUGE_VAL});
        members.emplace_back();
      } else {
        which[static_cast<std::size_t>(t)] = which[static_cast<std::size_t>(root)];
      }
      const std::size_t k = static_cast<std::size_t>(which[static_cast<std::size_t>(t)]);
      members[k].push_back(t);
      for (int v : corners[static_cast<std::size_t>(t)])
        for (int d = 0; d < 3; ++d) {
          const double x = xyz[static_cast<std::size_t>(v - 1)][static_cast<std::size_t>(d)];
          boxes[k][static_cast<std::size_t>(d)] = std::min(boxes[k][static_cast<std::size_t>(d)], x);
          boxes[k][static_cast<std::size_t>(d) + 3] = std::max(boxes[k][static_cast<std::size_t>(d) + 3], x);
        }
    }
    const std::size_t shells = roots.size();
    // A single shell has no other around it.
    if (shells > 1) {
      // A direction no face of an axis-aligned part lies along.
      const qv::vec3 ray = qv::normalized(qv::vec3{0.8017837257, 0.5345224838, 0.2672612419});
      // Where the ray from O meets triangle T (its parameter), or -1.
      const auto hit = [&](qv::vec3 o, int t) {
        // Solves for the point shared by the ray and the triangle's plane, with u and v as its
        // weights along the two edges; outside the triangle one of them is negative or their sum
        // exceeds 1. The ray has unit length, so the result is a distance. It is negative for a
        // triangle behind the start, and the callers therefore take positive values only.
        const auto &c = corners[static_cast<std::size_t>(t)];
        const qv::vec3 a = point(c[0]), e1 = point(c[1]) - a, e2 = point(c[2]) - a;
        const qv::vec3 p = qv::cross(ray, e2);
        const double det = qv::dot(e1, p);
        // The ray runs parallel to the triangle, or the triangle has no area.
        if (std::fabs(det) < 1e-300) return -1.0;
        const qv::vec3 q = o - a;
        const double u = qv::dot(q, p) / det;
        if (u < 0 || u > 1) return -1.0;
        const qv::vec3 w = qv::cross(q, e1);
        const double v = qv::dot(ray, w) / det;
        if (v < 0 || u + v > 1) return -1.0;
        return qv::dot(e2, w) / det;
      };
      const auto facing = [&](int t) {  // the side of T the ray leaves by
        // +1 when the normal points along the ray, else -1. The ray arrives on the opposite side,
        // which is why the search beyond the shell stores -facing.
        const auto &c = corners[static_cast<std::size_t>(t)];
        return qv::dot(qv::triangle_normal(point(c[0]), point(c[1]), point(c[2])), ray) > 0 ? 1 : -1;
      };
      // Per shell: its outer side's triangles (with their sides), and the
      // triangle and side the ray meets beyond it (-1: none).
      std::vector<std::vector<std::pair<int, int>>> hull(shells);
      std::vector<std::pair<int, int>> beyond(shells, {-1, 0});
      std::vector<int> outer_side(static_cast<std::size_t>(nt), 0);
      for (std::size_t k = 0; k < shells; ++k) {
        const auto &m = members[k];
        const auto &c0 = corners[static_cast<std::size_t>(m[0])];
        // The ray starts at the centre of one of the shell's own triangles, so it can leave
        // through the shell's last hit.
        const qv::vec3 o = (point(c0[0]) + point(c0[1]) + point(c0[2])) / 3.0;
        int far = m[0];
        double reach = 0;
        for (int t : m) {
          // Keeps the farthest hit. Past it the ray meets no more of this shell, so the side it
          // leaves by there is the outer one.
          const double l = hit(o, t);
          if (l > reach) far = t, reach = l;
        }
        const int out = facing(far);
        std::vector<int> skin;
        flood(far, out, skin);
        for (int t : skin) {
          hull[k].push_back({t, std::exchange(side[static_cast<std::size_t>(t)], 0)});
          // Bit 1 stands for the side of the normal, bit 2 for the one behind; a triangle reached
          // from both sides by different floods would hold 3.
          outer_side[static_cast<std::size_t>(t)] |= hull[k].back().second > 0 ? 1 : 2;
        }
        // Only shells whose box holds this one's can hold it.
        const qv::vec3 from = o + reach * ray;
        double nearest = HUGE_VAL;
        for (std::size_t j = 0; j < shells; ++j) {
          if (j == k) continue;
          bool holds = true;
          // The bounds may be equal, so a shell touching the box of the one around it is still
          // considered.
          for (int d = 0; d < 3 && holds; ++d)
            holds = boxes[j][static_cast<std::size_t>(d)] <= boxes[k][static_cast<std::size_t>(d)] &&
                    boxes[j][static_cast<std::size_t>(d) + 3] >= boxes[k][static_cast<std::size_t>(d) + 3];
          if (!holds) continue;
          for (int t : members[j]) {
            const double l = hit(from, t);
            // Keeps the nearest triangle of any other shell and the side facing back: for a
            // triangle whose normal points along the ray that is -1.
            if (l > 0 && l < nearest) nearest = l, beyond[k] = {t, -facing(t)};
          }
        }
      }
      // The record whose solid surrounds shell K: the one on the side the
      // ray meets, or, where that side is another shell's outer side, the
      // one surrounding that shell.
      std::vector<int> around(shells, 0);
      // A shell may take its answer from one that comes later in the list. If shell 0 looks at the
      // outer side of shell 1, and shell 1 lies in record 5, the first pass gives 0 and 5, the
      // second 5 and 5, and the third changes nothing and ends the loop.
      for (std::size_t pass = 0; pass < shells; ++pass) {
        bool changed = false;
        for (std::size_t k = 0; k < shells; ++k) {
          const auto [t, s] = beyond[k];
          if (t < 0) continue;
          // The owners still hold just what the seeds reached. Claims wait until `around` is
          // settled for every shell, because they would change these answers.
          int r = owner(t, s);
          if (r == 0 && (outer_side[static_cast<std::size_t>(t)] & (s > 0 ? 1 : 2)))
            r = around[static_cast<std::size_t>(which[static_cast<std::size_t>(t)])];
          if (r != around[k]) around[k] = r, changed = true;
        }
        if (!changed) break;
      }
      for (std::size_t k = 0; k < shells; ++k) {
        const int r = around[k];
        if (r <= 0) continue;
        for (const auto &[t, s] : hull[k]) {
          const int o = owner(t, s);
          // Already in that record's skin, reached by the flood from its seed.
          if (o == r) continue;
          if (o != 0 || owner(t, -s) == r)
            return why = "triangle " + std::to_string(t + 1) + " lies inside the solid of region record " +
                         std::to_string(r) + " but bounds " +
                         (o != 0 ? "region record " + std::to_string(o) + "'s solid on that side" : "it on both sides"),
                   false;
          // A ball of record 2 inside a box of record 1, with its normals pointing outwards, holds
          // -2 from its own seed. The claim adds +1, so each of its triangles becomes an interface
          // between the two solids.
          if (!claim(t, s, r)) return false;
        }
      }
    }
    // Lays the skins end to end. Record r owns the places from first[r - 1] up to, not including,
    // first[r]: skins of 4 and 6 triangles give 0, 4, 10.
    for (int r = 1; r <= records; ++r) {
      auto &skin = skins[static_cast<std::size_t>(r)];
      std::sort(skin.begin(), skin.end());
      found.members.insert(found.members.end(), skin.begin(), skin.end());
      found.first.push_back(static_cast<int>(found.members.size()));
    }
    for (int t = 0; t < nt; ++t) {
      // Two solids make an interface, one a wall, none a stray.
      const int n = found.solids[static_cast<std::size_t>(t)];
      const int tag = tags[static_cast<std::size_t>(t)];
      if (n == 2) {
        ++found.interfaces;
        found.interface_tags.push_back(tag);
      } else if (n == 1) {
        ++found.walls;
        found.wall_tags.push_back(tag);
      } else {
        ++found.strays;
      }
    }
    for (auto *list : {&found.interface_tags, &found.wall_tags}) {
      // Sorted so that equal tags are neighbours, then each tag is kept once.
      std::sort(list->begin(), list->end());
      list->erase(std::unique(list->begin(), list->end()), list->end());
    }
    return true;
  } catch (const std::bad_alloc &) {
    found = surface_skins{};
    return why = "out of memory", false;
  }
}

// Cuts the skin of one record out as a mesh that the caller must delete. `skins` has to come from
// find_surface_skins on this same surface. vertices[i] is the surface number of the new mesh's
// vertex i + 1, the link join_solid_volumes needs to bring a volume back. Failure gives null
// without a reason.
quorvane_mesh_t *solid_skin_surface(quorvane_mesh_t *surface, const surface_skins &skins, int record, int shared_tag,
                                    std::vector<int> &vertices, std::vector<int> &wall_tags) {
  vertices.clear();
  wall_tags.clear();
  quorvane_context_t *context = nullptr;
  int nv = 0, nt = 0;
  // The triangle counts are compared because every index in `skins` refers to the surface it was
  // made from.
  if (!surface || quorvane_mesh_get_context(surface, &context) != 0 || quorvane_mesh_get_vertex_count(surface, &nv) != 0 ||
      quorvane_mesh_get_triangle_count(surface, &nt) != 0 || static_cast<std::size_t>(nt) != skins.owners.size())
    return nullptr;
  // Declared outside the try block so that the handler can delete a half-built mesh.
  quorvane_mesh_t *skin = nullptr;
  try {
    struct face {
      std::array<int, 3> corners;
      int tag;
    };
    // `first` has one entry more than there are records, so its size is the first number out of
    // range.
    if (record < 1 || static_cast<std::size_t>(record) >= skins.first.size()) return nullptr;
    std::vector<face> faces;
    for (int m = skins.first[static_cast<std::size_t>(record - 1)]; m < skins.first[static_cast<std::size_t>(record)]; ++m) {
      const int t = skins.members[static_cast<std::size_t>(m)];
      const auto &owner = skins.owners[static_cast<std::size_t>(t)];
      // +record among the owners means that the solid is on the normal's side. Since the triangle
      // is on this skin, anything else means behind it.
      const int side = owner[0] == record || owner[1] == record ? 1 : -1;
      face f{};
      if (quorvane_mesh_get_triangle_vertices(surface, t + 1, f.corners.data()) != 0) return nullptr;
      quorvane_mesh_get_triangle_tag(surface, t + 1, &f.tag);
      // The solid on the normal's side: turned to look out of it.
      if (side > 0) std::swap(f.corners[1], f.corners[2]);
      // A face shared with another solid gets the caller's tag in place of its own, and its own
      // tag is kept out of `wall_tags`.
      if (skins.solids[static_cast<std::size_t>(t)] == 2)
        f.tag = shared_tag;
      else
        wall_tags.push_back(f.tag);
      for (int c : f.corners) {
        if (c < 1 || c > nv) return nullptr;
        vertices.push_back(c);
      }
      faces.push_back(f);
    }
    std::sort(vertices.begin(), vertices.end());
    vertices.erase(std::unique(vertices.begin(), vertices.end()), vertices.end());
    // A vertex's new number is its place in the sorted list plus one: with surface vertices 4, 9
    // and 12 on the skin, 9 becomes 2.
    for (face &f : faces)
      for (int &c : f.corners)
        c = static_cast<int>(std::lower_bound(vertices.begin(), vertices.end(), c) - vertices.begin()) + 1;
    std::sort(wall_tags.begin(), wall_tags.end());
    wall_tags.erase(std::unique(wall_tags.begin(), wall_tags.end()), wall_tags.end());
    skin = quorvane_mesh_new_in_memory(context);
    bool ok = skin && quorvane_mesh_set_vertex_count(skin, static_cast<int>(vertices.size())) == 0 &&
              quorvane_mesh_set_triangle_count(skin, static_cast<int>(faces.size())) == 0;
    for (std::size_t i = 0; ok && i < vertices.size(); ++i) {
      double xyz[3];
      ok = quorvane_mesh_get_vertex_coordinates(surface, vertices[i], xyz) == 0 &&
           quorvane_mesh_set_vertex_coordinates(skin, static_cast<int>(i + 1), xyz) == 0;
    }
    for (std::size_t i = 0; ok && i < faces.size(); ++i)
      ok = quorvane_mesh_set_triangle_vertices(skin, static_cast<int>(i + 1), faces[i].corners.data()) == 0 &&
           quorvane_mesh_set_triangle_tag(skin, static_cast<int>(i + 1), &faces[i].tag) == 0;
    if (!ok) {
      if (skin) quorvane_mesh_delete(skin);
      return nullptr;
    }
    return skin;
  } catch (const std::bad_alloc &) {
    if (skin) quorvane_mesh_delete(skin);
    return nullptr;
  }
}

// The surface's vertices keep their numbers, the volumes' other vertices follow, the triangles are
// the surface's, and every element gets its region's tag. Each volume's `vertices` must be the
// list that belongs to its skin. The caller must delete the result; on failure it is null, with
// the reason in `why`.
quorvane_mesh_t *join_solid_volumes(quorvane_mesh_t *surface, const std::vector<solid_volume> &volumes,
                                    std::string &why) {
  quorvane_context_t *context = nullptr;
  int nv = 0, nt = 0;
  if (!surface || quorvane_mesh_get_context(surface, &context) != 0 || quorvane_mesh_get_vertex_count(surface, &nv) != 0 ||
      quorvane_mesh_get_triangle_count(surface, &nt) != 0)
    return why = "cannot read the surface", nullptr;
  quorvane_mesh_t *joined = nullptr;
  // Every refusal after this point goes through here, so a half-built mesh is deleted whatever
  // step failed.
  const auto fail = [&](const std::string &reason) {
    if (joined) quorvane_mesh_delete(joined);
    why = reason;
    return static_cast<quorvane_mesh_t *>(nullptr);
  };
  try {
    // Each volume's vertex numbers in the joined mesh.
    std::vector<std::vector<int>> number(volumes.size());
    std::vector<std::pair<std::size_t, int>> extra;  // (volume, vertex) after the surface's
    // The last number given out; it runs on from volume to volume.
    int total = nv;
    for (std::size_t s = 0; s < volumes.size(); ++s) {
      const solid_volume &v = volumes[s];
      std::vector<std::array<double, 3>> skin, out;
      int n = 0;
      if (quorvane_mesh_get_vertex_count(v.volume, &n) != 0 || n < 0) return fail("cannot read a volume");
      out.resize(static_cast<std::size_t>(n));
      for (int i = 1; i <= n; ++i)
        if (quorvane_mesh_get_vertex_coordinates(v.volume, i, out[static_cast<std::size_t>(i - 1)].data()) != 0)
          return fail("cannot read a volume");
      skin.resize(v.vertices->size());
      for (std::size_t i = 0; i < skin.size(); ++i)
        if (quorvane_mesh_get_vertex_coordinates(surface, (*v.vertices)[i], skin[i].data()) != 0)
          return fail("cannot read the surface");
      std::vector<int> by_place(skin.size());
      for (std::size_t i = 0; i < skin.size(); ++i) by_place[i] = static_cast<int>(i);
      std::sort(by_place.begin(), by_place.end(), [&](int a, int b) { return skin[a] < skin[b]; });
      auto &map = number[s];
      map.assign(out.size() + 1, 0);
      // Counts the volume's vertices that land on its skin. Fewer than the skin has means that
      // some were moved or lost, and the volume would leave a gap to its neighbour.
      std::size_t found = 0;
      for (std::size_t i = 0; i < out.size(); ++i) {
        const auto hit = std::lower_bound(by_place.begin(), by_place.end(), out[i],
                                          [&](int a, const std::array<double, 3> &p) { return skin[a] < p; });
        if (hit != by_place.end() && skin[*hit] == out[i]) {
          // Two volumes on either side of an interface both get the surface's number here, which
          // is what makes them share vertices in the joined mesh.
          map[i + 1] = (*v.vertices)[static_cast<std::size_t>(*hit)];
          ++found;
        } else {
          // With 100 surface vertices and 30 inner ones in the first volume, those become 101 to
          // 130 and the second volume goes on at 131. Entry p of `extra`, from 0, always has the
          // number nv + p + 1, which the copying below uses.
          map[i + 1] = ++total;
          extra.push_back({s, static_cast<int>(i + 1)});
        }
      }
      // The volume must keep its skin where it was, or it joins nothing.
      if (found < skin.size())
        return fail("the volume of region " + std::to_string(v.tag) + " moved " +
                    std::to_string(skin.size() - found) + " of its surface's vertices");
    }
    // The vertices a volume marks required stay so in the joined mesh, as
    // a single solid's run writes them.
    std::vector<char> required(static_cast<std::size_t>(total) + 1, 0);
    // One volume marking a shared vertex is enough to make it required. The flag lets the whole
    // pass of setting the property be left out when no volume marks one.
    bool any_required = false;
    for (std::size_t s = 0; s < volumes.size(); ++s)
      for (std::size_t i = 1; i < number[s].size(); ++i) {
        int flag = 0;
        if (quorvane_mesh_get_vertex_required_property(volumes[s].volume, static_cast<int>(i), &flag) == 0 && flag)
          required[static_cast<std::size_t>(number[s][i])] = 1, any_required = true;
      }
    // Created once `total` is known, as the vertex count is set before the vertices.
    joined = quorvane_mesh_new_in_memory(context);
    if (!joined || quorvane_mesh_set_vertex_count(joined, total) != 0 || quorvane_mesh_set_triangle_count(joined, nt) != 0)
      return fail("out of memory");
    for (int i = 1; any_required && i <= total; ++i) {
      const int flag = required[static_cast<std::size_t>(i)];
      if (quorvane_mesh_set_vertex_required_property(joined, i, &flag) != 0) return fail("out of memory");
    }
    // Tags and coordinates of these vertices come from the surface, so the volumes' own tags on
    // the skin are not carried over.
    for (int i = 1; i <= nv; ++i) {
      double xyz[3];
      int tag = 0;
      quorvane_mesh_get_vertex_tag(surface, i, &tag);
      if (quorvane_mesh_get_vertex_coordinates(surface, i, xyz) != 0 ||
          quorvane_mesh_set_vertex_coordinates(joined, i, xyz) != 0 || quorvane_mesh_set_vertex_tag(joined, i, &tag) != 0)
        return fail("cannot copy the surface's vertices");
    }
    for (std::size_t i = 0; i < extra.size(); ++i) {
      double xyz[3];
      int tag = 0;
      quorvane_mesh_get_vertex_tag(volumes[extra[i].first].volume, extra[i].second, &tag);
      if (quorvane_mesh_get_vertex_coordinates(volumes[extra[i].first].volume, extra[i].second, xyz) != 0 ||
          quorvane_mesh_set_vertex_coordinates(joined, nv + static_cast<int>(i) + 1, xyz) != 0 ||
          quorvane_mesh_set_vertex_tag(joined, nv + static_cast<int>(i) + 1, &tag) != 0)
        return fail("cannot copy a volume's vertices");
    }
    // Copied from the surface once, with its turning sense and tags. The triangles of the single
    // volumes are left out: an interface would otherwise appear twice, with the tag it was given
    // for meshing.
    for (int t = 1; t <= nt; ++t) {
      int c[3], tag = 0;
      if (quorvane_mesh_get_triangle_vertices(surface, t, c) != 0 || quorvane_mesh_get_triangle_tag(surface, t, &tag) != 0 ||
          quorvane_mesh_set_triangle_vertices(joined, t, c) != 0 || quorvane_mesh_set_triangle_tag(joined, t, &tag) != 0)
        return fail("cannot copy the surface's triangles");
    }
    struct kind {
      quorvane_status_t (*count)(quorvane_mesh_t *, int *);
      quorvane_status_t (*set_count)(quorvane_mesh_t *, int);
      quorvane_status_t (*get)(quorvane_mesh_t *, int, int *);
      quorvane_status_t (*set)(quorvane_mesh_t *, int, const int *);
      quorvane_status_t (*set_tag)(quorvane_mesh_t *, int, const int *);
      int width;
    };
    const kind kinds[4] = {
        {quorvane_mesh_get_tetrahedron_count, quorvane_mesh_set_tetrahedron_count,
         quorvane_mesh_get_tetrahedron_vertices, quorvane_mesh_set_tetrahedron_vertices,
         quorvane_mesh_set_tetrahedron_tag, 4},
        {quorvane_mesh_get_hexahedron_count, quorvane_mesh_set_hexahedron_count, quorvane_mesh_get_hexahedron_vertices,
         quorvane_mesh_set_hexahedron_vertices, quorvane_mesh_set_hexahedron_tag, 8},
        {quorvane_mesh_get_pyramid_count, quorvane_mesh_set_pyramid_count, quorvane_mesh_get_pyramid_vertices,
         quorvane_mesh_set_pyramid_vertices, quorvane_mesh_set_pyramid_tag, 5},
        {quorvane_mesh_get_prism_count, quorvane_mesh_set_prism_count, quorvane_mesh_get_prism_vertices,
         quorvane_mesh_set_prism_vertices, quorvane_mesh_set_prism_tag, 6},
    };
    for (const kind &k : kinds) {
      // The total over all volumes is set first, then filled through the running number `at`:
      // after 10 tetrahedra of the first volume, the second one's tetrahedron 1 is number 11.
      int sum = 0;
      for (const solid_volume &v : volumes) {
        int n = 0;
        if (k.count(v.volume, &n) != 0 || n < 0) return fail("cannot read a volume's elements");
        sum += n;
      }
      if (k.set_count(joined, sum) != 0) return fail("out of memory");
      int at = 0;
      for (std::size_t s = 0; s < volumes.size(); ++s) {
        int n = 0;
        k.count(volumes[s].volume, &n);
        const auto &map = number[s];
        for (int e = 1; e <= n; ++e) {
          int c[8] = {};
          if (k.get(volumes[s].volume, e, c) != 0) return fail("cannot read a volume's elements");
          for (int j = 0; j < k.width; ++j) {
            // Slot 0 of the map belongs to no vertex, so valid numbers run from 1 to its size less
            // one.
            if (c[j] < 1 || static_cast<std::size_t>(c[j]) >= map.size())
              return fail("an element of region " + std::to_string(volumes[s].tag) + " names no vertex");
            c[j] = map[static_cast<std::size_t>(c[j])];
          }
          ++at;
          if (k.set(joined, at, c) != 0 || k.set_tag(joined, at, &volumes[s].tag) != 0)
            return fail("out of memory");
        }
      }
    }
    return joined;
  } catch (const std::bad_alloc &) {
    // The vectors' memory ran out: the mesh made so far is deleted as for any other refusal.
    return fail("out of memory");
  }
}
