// Loading the application's surface mesh into the cleaner's mesh: shifted
// toward the origin, single precision, quadrangles as pairs of triangles,
// tags as domain numbers, input edges kept for the first run.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/clean/stl_bool.h"
#include "cleaner/src/guard.h"
#include "cleaner/src/session.h"
#include "common/numerics/hilbert_key.h"
#include "quorvane/alloc.h"

namespace {

constexpr double kFar = 1e12;
// The largest domain number a triangle's flag word holds (bits 7 and up).
constexpr int kMaxDomain = INT32_MAX >> 7;

struct load_failure {
  const char *text;
};

void check(int status, const char *text) {
  if (status != 0) throw load_failure{text};
}

// Usable in a box: finite and within the far limit.
bool in_box(const double *c) {
  for (int i = 0; i < 3; ++i)
    if (!std::isfinite(c[i]) || c[i] < -kFar || c[i] > kFar) return false;
  return true;
}

int composite_hook(const cln_tag_request *r, void *data) {
  auto *s = static_cast<cln_session *>(data);
  if (!s || !s->tagSystem) return 0;
  // A set of one tag is that tag, and 0 is no tag: nothing to ask the tag system.
  if (r->tag1 == r->tag2 || r->tag2 == 0) return r->tag1;
  if (r->tag1 == 0) return r->tag2;
  const int tags[2] = {r->tag1, r->tag2};
  int tag = 0;
  if (quorvane_tag_system_get_composite_tag(s->tagSystem, tags, 2, &tag) != 0) {
    char line[200];
    std::snprintf(line, sizeof line,
                  "unable to get a new composite tag from %d and %d. A base tag is probably missing.", r->tag1,
                  r->tag2);
    cln_session_message(s, -7000, line);
    return 0;
  }
  return tag;
}

int new_tag_hook(const int *, void *data) {
  auto *s = static_cast<cln_session *>(data);
  if (!s || !s->tagSystem) return 0;
  int tag = 0;
  if (quorvane_tag_system_create_base_tag(s->tagSystem, &tag) != 0) {
    cln_session_message(s, -7000, "unable to create base tag.");
    return 0;
  }
  return tag;
}

void set_hook(cln_hook *&hook, void *function, void *data) {
  if (!hook) {
    hook = static_cast<cln_hook *>(quorvane_malloc(sizeof(cln_hook)));
    if (!hook) cln_raise(kClnNoMemory);
  }
  hook->function = function;
  hook->userData = data;
}

void make_required(Stl_Triangle *t) {
  for (int k = 0; k < 3; ++k) {
    t->edgeFlags[k] |= kEdgeRequired;
    t->vertex[k]->flags |= kPointFixed;
  }
  t->edgeFlags[0] |= kEdgeWholeRequired;
}

// The load proper; raises load_failure with the message of a failing call.
void load(cln_session *s, quorvane_mesh_t *in) {
  Stl_Maillage &m = *s->mesh;
  const bool tags = (s->entityFlags & 2u) != 0;
  m.triangleCount = 0;
  m.clear();
  m.inputFlag = 1;
  if (m.inputEdges.initialised()) cln_pool_reset(&m.inputEdges);
  else cln_pool_init(&m.inputEdges, 4, 1000);
  int nv = 0;
  check(quorvane_mesh_get_vertex_count(in, &nv), "set_surface: unable to mesh_get_vertex_count");
  m.announceRange(0, nv / 50);
  m.sendStatus(" Read points");
  double lo[3] = {1e30, 1e30, 1e30}, hi[3] = {-1e30, -1e30, -1e30};
  for (int i = 1; i <= nv; ++i) {
    double c[3];
    check(quorvane_mesh_get_vertex_coordinates(in, i, c), "set_surface: unable to mesh_get_vertex_coordinates");
    if (i % 100 == 0) m.tick();
    for (double &x : c) x = static_cast<float>(x);
    if (!in_box(c)) continue;
    for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], c[k]), hi[k] = std::max(hi[k], c[k]);
  }
  double offset[3] = {0, 0, 0}, width[3] = {0, 0, 0};
  for (int k = 0; k < 3; ++k) {
    if (hi[k] < lo[k]) continue;
    width[k] = hi[k] - lo[k];
    if (lo[k] > 10 * width[k] || hi[k] < -10 * width[k]) offset[k] = (lo[k] + hi[k]) / 2;
  }
  for (int k = 0; k < 3; ++k) m.coordOffset[k] = offset[k];
  if (std::fabs(offset[0]) + std::fabs(offset[1]) + std::fabs(offset[2]) > m.tolerance) {
    char line[200];
    std::snprintf(line, sizeof line, "3boite   %g  %g  %g", (lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2);
    m.printInfo(line);
    std::snprintf(line, sizeof line, "3offset  %g  %g  %g", offset[0], offset[1], offset[2]);
    m.printInfo(line);
  }
  s->modelSize = std::sqrt(width[0] * width[0] + width[1] * width[1] + width[2] * width[2]);
  m.sendStatus(" Read points");
  // Points: input vertices at the same single-precision place with the same
  // tag and properties are one point from the start (a soup's three points a
  // triangle never enter the pool); placeOf[i] is input vertex i's pool place.
  // A non-finite point is kept out of the boxes and its triangles are dropped.
  std::vector<bool> usable(static_cast<std::size_t>(nv) + 1, true);
  std::vector<std::uint32_t> placeOf(static_cast<std::size_t>(nv) + 1, 0);
  std::vector<Stl_Point *> pointsMade;
  std::size_t slots = 16;
  while (slots < 2 * static_cast<std::size_t>(nv)) slots *= 2;
  std::vector<std::uint32_t> table(slots, 0);  // places, 0 for an empty slot
  double lo2[3] = {1e30, 1e30, 1e30}, hi2[3] = {-1e30, -1e30, -1e30};
  // Read a block ahead, each vertex's first slot fetched early: the table
  // is far larger than the cache and its slots are met at random.
  constexpr int kAhead = 16;
  struct incoming {
    float f[3];
    int tag;
    std::uint8_t flags;
    bool finite;
    std::size_t slot;
  } block[kAhead];
  for (int from = 1; from <= nv; from += kAhead) {
    const int count = std::min(kAhead, nv - from + 1);
    for (int b = 0; b < count; ++b) {
      const int i = from + b;
      incoming &v = block[b];
      double c[3];
      check(quorvane_mesh_get_vertex_coordinates(in, i, c), "set_surface: unable to mesh_get_vertex_coordinates");
      int tag = 0, required = 0, corner = 0;
      if (tags) check(quorvane_mesh_get_vertex_tag(in, i, &tag), "set_surface: unable to mesh_get_vertex_tag");
      check(quorvane_mesh_get_vertex_required_property(in, i, &required),
            "set_surface: unable to mesh_get_vertex_required_property");
      check(quorvane_mesh_get_vertex_corner_property(in, i, &corner),
            "set_surface: unable to mesh_get_vertex_corner_property");
      for (int k = 0; k < 3; ++k) c[k] = static_cast<float>(c[k] - offset[k]);
      v.finite = std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]);
      for (int k = 0; k < 3; ++k) v.f[k] = static_cast<float>(c[k]);
      v.tag = tag;
      v.flags = static_cast<std::uint8_t>((corner ? kPointCorner : 0) | (required ? kPointRequired : 0));
      v.slot = 0;
      if (!v.finite) continue;
      std::uint64_t h = 0x9E3779B97F4A7C15ull;
      for (float x : v.f) {
        std::uint32_t bits;
        const float z = x + 0.0f;  // -0 and +0 hash alike
        std::memcpy(&bits, &z, sizeof bits);
        h = (h ^ bits) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 29;
      }
      h ^= static_cast<std::uint32_t>(tag) * 0xC4CEB9FE1A85EC53ull;
      v.slot = static_cast<std::size_t>(h >> 7) & (slots - 1);
      __builtin_prefetch(&table[v.slot]);
    }
    for (int b = 0; b < count; ++b) {
      const int i = from + b;
      if (i % 100 == 0) m.tick();
      const incoming &v = block[b];
      const float *f = v.f;
      const int tag = v.tag;
      const std::uint8_t flags = v.flags;
      if (!v.finite) usable[static_cast<std::size_t>(i)] = false;
      std::size_t slot = v.slot;
      if (v.finite) {
        for (; table[slot] != 0; slot = (slot + 1) & (slots - 1)) {
          const Stl_Point *q = pointsMade[table[slot] - 1];
          if (q->x == f[0] && q->y == f[1] && q->z == f[2] && q->tag == tag && q->flags == flags) break;
        }
        if (table[slot] != 0) {
          placeOf[static_cast<std::size_t>(i)] = table[slot];
          ++m.pointsFusedAtLoad;
          continue;
        }
      }
      auto *p = cln_pool_new<Stl_Point>(&m.points);
      std::memset(p, 0, sizeof *p);
      p->numberWord = 7;
      p->x = f[0], p->y = f[1], p->z = f[2];
      p->tag = tag;
      p->flags = flags;
      pointsMade.push_back(p);
      const auto place = static_cast<std::uint32_t>(pointsMade.size());
      placeOf[static_cast<std::size_t>(i)] = place;
      if (v.finite) table[slot] = place;
      const double stored[3] = {p->x, p->y, p->z};
      if (!in_box(stored)) continue;
      for (int k = 0; k < 3; ++k) lo2[k] = std::min(lo2[k], stored[k]), hi2[k] = std::max(hi2[k], stored[k]);
    }
  }
  std::vector<std::uint32_t>().swap(table);
  // A repair run walks points and triangles by links and balls in every pass:
  // when the file's order scatters those reads all over the pool, the points
  // and then the triangles are laid out along a space-filling curve instead.
  // The output follows the pool; a check asked for before the load keeps the
  // file's order, so that its output and defect numbers follow the input's.
  bool curveOrder = false;
  double box[6] = {lo2[0], lo2[1], lo2[2], hi2[0], hi2[1], hi2[2]};
  for (int k = 0; k < 3; ++k)
    if (!(hi2[k] >= lo2[k])) box[k] = box[k + 3] = 0;
  // Sort keys: the curve's top 32 bits over the record's number, so ties
  // keep the earlier order and no record beside the keys is needed.
  const auto sortKey = [&](const double c[3], std::size_t i) {
    return (qv::hilbert_key_3d(box, c) >> 31) << 32 | static_cast<std::uint64_t>(i);
  };
  std::vector<std::uint64_t> order;
  const auto sortPoints = [&] {
    const std::size_t n = pointsMade.size();
    order.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      const Stl_Point *q = pointsMade[i];
      const double c[3] = {q->x, q->y, q->z};
      order[i] = sortKey(c, i);
    }
    std::sort(order.begin(), order.end());
    std::vector<std::uint32_t> newPlace(n);
    for (std::size_t r = 0; r < n; ++r) newPlace[order[r] & 0xFFFFFFFFu] = static_cast<std::uint32_t>(r + 1);
    std::vector<std::uint64_t>().swap(order);
    for (std::uint32_t &place : placeOf)
      if (place != 0) place = newPlace[place - 1];
    // The records moved in place along the permutation's cycles.
    for (std::size_t i = 0; i < n; ++i)
      while (newPlace[i] - 1 != i) {
        const std::size_t j = newPlace[i] - 1;
        std::swap(*pointsMade[i], *pointsMade[j]);
        std::swap(newPlace[i], newPlace[j]);
      }
  };
  double extent = 0;
  for (int k = 0; k < 3; ++k)
    if (hi2[k] >= lo2[k]) extent = std::max(extent, hi2[k] - lo2[k]);
  const double small = 1e-7 * extent;
  m.tolerance = 50 * small;
  const auto point = [&](int n) { return pointsMade[placeOf[static_cast<std::size_t>(n)] - 1]; };
  const auto length = [&](int a, int b) {
    const Stl_Point *p = point(a), *q = point(b);
    const double d[3] = {double(p->x) - q->x, double(p->y) - q->y, double(p->z) - q->z};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  };
  const auto known = [&](int v) { return v >= 1 && v <= nv && usable[static_cast<std::size_t>(v)]; };
  // Two input vertices one point would give a triangle a repeated corner:
  // the later corner takes a twin of its own, as unfused input had it.
  const auto twin = [&](const Stl_Point *of) {
    auto *p = cln_pool_new<Stl_Point>(&m.points);
    cln_note_topology_edit();
    *p = *of;
    p->ball = nullptr;
    --m.pointsFusedAtLoad;
    return p;
  };
  int lowTag = 0x7fffffff, highTag = -0x7fffffff, made = 0;
  const auto make = [&](int a, int b, int c, int tag, int required, int code) {
    Stl_Point *v[3] = {point(a), point(b), point(c)};
    const int ids[3] = {a, b, c};
    for (int k = 1; k < 3; ++k)
      for (int j = 0; j < k; ++j)
        if (v[k] == v[j] && ids[k] != ids[j]) v[k] = twin(v[k]);
    Stl_Triangle *t = m.newTriangle(v);
    m.linkTriangleVertices(t);
    t->tag = tag;
    // Tags the domain field cannot hold get their domains once all are known.
    t->flags = (tag >= 1 && tag <= kMaxDomain ? tag * 128 : 0) + kTriInput + code;
    t->number = ++made;
    if (required) make_required(t);
    lowTag = std::min(lowTag, tag), highTag = std::max(highTag, tag);
    return t;
  };
  int nt = 0;
  check(quorvane_mesh_get_triangle_count(in, &nt), "set_surface: unable to mesh_get_triangle_count");
  m.announceRange(0, nt / 100);
  m.sendStatus(" Read triangles");
  // In curve order the triangles kept are keyed on the first reading and
  // read again in key order.
  const auto read = [&](int j, int v[3], int &tag, int &required) {
    check(quorvane_mesh_get_triangle_vertices(in, j, v), "set_surface: unable to mesh_get_triangle_vertices");
    if (tags) check(quorvane_mesh_get_triangle_tag(in, j, &tag), "set_surface: unable to mesh_get_triangle_tag");
    check(quorvane_mesh_get_triangle_required_property(in, j, &required),
          "set_surface: unable to mesh_triangle_required_property");
  };
  // The file's order scatters when a quarter of its triangles or more join
  // points made far apart (more point records between them than a cache
  // holds), or follow a triangle whose points lie that far from theirs (an
  // indexed file whose faces were shuffled over an ordered point list); a
  // written surface keeps its neighbours near, a shuffled one not.
  constexpr std::uint32_t kFarPlaces = 1u << 14;
  if (s->mode != 0 && pointsMade.size() > kFarPlaces) {
    long far = 0, jumps = 0, seen = 0;
    std::uint32_t previous = 0;
    for (int j = 1; j <= nt; ++j) {
      int v[3] = {0, 0, 0};
      check(quorvane_mesh_get_triangle_vertices(in, j, v), "set_surface: unable to mesh_get_triangle_vertices");
      if (!known(v[0]) || !known(v[1]) || !known(v[2])) continue;
      const std::uint32_t a = placeOf[static_cast<std::size_t>(v[0])], b = placeOf[static_cast<std::size_t>(v[1])],
                          c = placeOf[static_cast<std::size_t>(v[2])];
      const std::uint32_t low = std::min({a, b, c});
      if (seen > 0 && (low > previous ? low - previous : previous - low) > kFarPlaces) ++jumps;
      previous = low;
      ++seen;
      if (std::max({a, b, c}) - low > kFarPlaces) ++far;
    }
    curveOrder = seen > 0 && (4 * far >= seen || 4 * jumps >= seen);
  }
  if (curveOrder) {
    sortPoints();
    order.reserve(static_cast<std::size_t>(std::max(nt, 0)));
  }
  for (int j = 1; j <= nt; ++j) {
    if (j % 100 == 0) m.tick();
    int v[3] = {0, 0, 0}, tag = 0, required = 0;
    read(j, v, tag, required);
    if (!known(v[0]) || !known(v[1]) || !known(v[2])) continue;
    if (length(v[0], v[1]) < small || length(v[1], v[2]) < small || length(v[2], v[0]) < small) continue;
    if (!curveOrder) {
      make(v[0], v[1], v[2], tag, required, 0);
      continue;
    }
    double c[3] = {0, 0, 0};
    for (int a : v) {
      const Stl_Point *q = point(a);
      c[0] += q->x / 3.0, c[1] += q->y / 3.0, c[2] += q->z / 3.0;
    }
    order.push_back(sortKey(c, static_cast<std::size_t>(j)));
  }
  std::sort(order.begin(), order.end());
  for (const std::uint64_t key : order) {
    int v[3] = {0, 0, 0}, tag = 0, required = 0;
    read(static_cast<int>(key & 0xFFFFFFFFu), v, tag, required);
    make(v[0], v[1], v[2], tag, required, 0);
  }
  std::vector<std::uint64_t>().swap(order);
  m.triangleCount = made;
  int nq = 0;
  check(quorvane_mesh_get_quadrangle_count(in, &nq), "set_surface: unable to mesh_get_quadrangle_count");
  m.announceRange(0, nq / 100);
  m.sendStatus(" Read Quads");
  for (int j = 1; j <= nq; ++j) {
    if (j % 100 == 0) m.tick();
    int v[4] = {0, 0, 0, 0}, tag = 0, required = 0;
    check(quorvane_mesh_get_quadrangle_vertices(in, j, v), "set_surface: unable to mesh_get_quadrangle_vertices");
    if (tags) check(quorvane_mesh_get_quadrangle_tag(in, j, &tag), "set_surface: unable to mesh_get_quadrangle_tag");
    check(quorvane_mesh_get_quadrangle_required_property(in, j, &required),
          "set_surface: unable to mesh_get_quadrangle_required_property");
    if (!known(v[0]) || !known(v[1]) || !known(v[2])) continue;
    const bool second = v[3] != 0 && v[3] != v[0] && v[3] != v[1] && v[3] != v[2];
    if (second && !known(v[3])) continue;
    Stl_Triangle *first = make(v[0], v[1], v[2], tag, required, 0);
    if (second) {
      const bool repeated = v[0] == v[1] || v[1] == v[2] || v[2] == v[0];
      first->flags += repeated ? 0 : 2;
      make(v[2], v[3], v[0], tag, required, repeated ? 0 : 4);
    }
  }
  m.triangleCount = made;
  int ne = 0;
  check(quorvane_mesh_get_edge_count(in, &ne), "set_surface: unable to mesh_get_edge_count");
  if (ne != 0) {
    m.announceRange(0, ne / 100);
    m.sendStatus(" Read edges");
    for (int j = 1; j <= ne; ++j) {
      if (j % 100 == 0) m.tick();
      int v[2] = {0, 0}, tag = 0, required = 0, ridge = 0;
      check(quorvane_mesh_get_edge_vertices(in, j, v), "set_surface: unable to mesh_get_edge_vertices");
      if (tags) check(quorvane_mesh_get_edge_tag(in, j, &tag), "set_surface: unable to mesh_get_edge_tag");
      check(quorvane_mesh_get_edge_required_property(in, j, &required),
            "set_surface: unable to mesh_get_edge_required_property");
      check(quorvane_mesh_get_edge_ridge_property(in, j, &ridge),
            "set_surface: unable to mesh_get_edge_ridge_property");
      // Pool places of the ends; a number off the input stays as read and is refused later.
      for (int &e : v)
        if (e >= 1 && e <= nv) e = static_cast<int>(placeOf[static_cast<std::size_t>(e)]);
      const std::int32_t entry[4] = {v[0], v[1], tag, (ridge ? 1 : 0) | (required ? 2 : 0)};
      for (std::int32_t x : entry) *static_cast<std::int32_t *>(cln_pool_alloc(&m.inputEdges)) = x;
    }
  }
  if (made == 0) {
    m.domainCount = -1;
    return;
  }
  if (lowTag >= 1 && highTag <= kMaxDomain) {
    m.domainCount = highTag;
    return;
  }
  // Tags below 1 or beyond the field: shifted to start at domain 1 when
  // their span fits, else numbered by rank, the order of the tags kept.
  const auto set_domain = [](Stl_Triangle *t, std::int64_t domain) {
    t->flags = static_cast<std::int32_t>(static_cast<std::uint32_t>(domain) << 7) | (t->flags & 0x7F);
  };
  const std::int64_t span = std::int64_t{highTag} - lowTag + 1;
  if (span <= kMaxDomain) {
    m.forEachNumberedTriangle([&](Stl_Triangle *t) {
      if (t->vertex[0]) set_domain(t, std::int64_t{t->tag} - lowTag + 1);
    });
    m.domainCount = static_cast<int>(span);
    return;
  }
  std::vector<int> ranked;
  m.forEachNumberedTriangle([&](Stl_Triangle *t) {
    if (t->vertex[0]) ranked.push_back(t->tag);
  });
  std::sort(ranked.begin(), ranked.end());
  ranked.erase(std::unique(ranked.begin(), ranked.end()), ranked.end());
  m.forEachNumberedTriangle([&](Stl_Triangle *t) {
    if (t->vertex[0])
      set_domain(t, std::lower_bound(ranked.begin(), ranked.end(), t->tag) - ranked.begin() + 1);
  });
  m.domainCount = static_cast<int>(ranked.size());
}

}  // namespace

void cln_install_tag_hooks(cln_session *s) {
  set_hook(s->mesh->compositeTagHook, reinterpret_cast<void *>(&composite_hook), s);
  set_hook(s->mesh->newTagHook, reinterpret_cast<void *>(&new_tag_hook), s);
}

int Stl_Maillage::loadInputEdges(bool keepWires) {
  if (!inputEdges.initialised()) return 0;
  int count = 0;
  const long words = static_cast<long>(inputEdges.highWater);
  const long whole = words / 4;
  for (long e = 0; e < whole; ++e) {
    std::int32_t entry[4];
    for (int k = 0; k < 4; ++k) entry[k] = *static_cast<std::int32_t *>(cln_pool_item(&inputEdges, 4 * e + k + 1));
    const auto point_at = [&](int n) -> Stl_Point * {
      if (n <= 0 || static_cast<std::uint64_t>(n) > points.highWater) return nullptr;
      auto *p = static_cast<Stl_Point *>(cln_pool_item(&points, n));
      return p && !p->freed() ? p : nullptr;
    };
    Stl_Point *a = point_at(entry[0]), *b = point_at(entry[1]);
    if (!a || !b) {
      warning("2Edge", " unknown point input Edge ", &count);
      continue;
    }
    ++count;
    bool found = false;
    if (a->ball && b->ball) {
      Stl_LoopGuard guard(100000, 1000);
      for (Stl_BallNode *n = a->ball; n && !found && guard.step(n); n = n->next) {
        Stl_Triangle *t = n->triangle;
        if (!t || !t->real()) continue;
        for (int k = 0; k < 3 && !found; ++k) {
          const Stl_Triedge te(t, k);
          if ((te.origin() == a && te.end() == b) || (te.origin() == b && te.end() == a)) {
            t->edgeTag[k] = entry[2];
            t->edgeFlags[k] |= static_cast<std::uint8_t>(entry[3] & 3);
            te.propagateEdgeProperties();
            found = true;
          }
        }
      }
    }
    if (found) continue;
    const double d = std::sqrt((double(a->x) - b->x) * (double(a->x) - b->x) + (double(a->y) - b->y) * (double(a->y) - b->y) +
                               (double(a->z) - b->z) * (double(a->z) - b->z));
    if (keepWires && d > 0.001 * meanEdge) {
      if (!segments.initialised()) cln_pool_init(&segments, sizeof(Stl_Segment), 1000);
      auto *seg = cln_pool_new<Stl_Segment>(&segments);
      std::memset(seg, 0, sizeof *seg);
      seg->point[0] = a, seg->point[1] = b;
      seg->tag = entry[2];
      seg->flags = entry[3];
      seg->number = static_cast<std::int32_t>(cln_pool_index_of(&segments, seg));
      a->flags |= kPointKept;
      b->flags |= kPointKept;
    }
  }
  if (words % 4 != 0) warning("2Edge", "InputDruxEdge1", &count);
  cln_pool_free(&inputEdges);
  return count;
}

extern "C" quorvane_status_t quorvane_cleaner_set_surface_mesh(quorvane_cleaner_session_t *s, quorvane_mesh_t *mesh) {
  if (!s) return -1;
  if (!mesh || s->inputMesh) {
    cln_session_message(s, -1, "set_surface_mesh: unable to use mesh");
    return -1;
  }
  const int status = cln_guard([&] {
    s->inputMesh = mesh;
    quorvane_mesh_get_tag_system(mesh, &s->inputTagSystem);
    if (s->entityFlags & 2u) {
      if (!s->inputTagSystem) {
        quorvane_mesh_create_tag_system_from_existing_tags(mesh);
        quorvane_mesh_get_tag_system(mesh, &s->inputTagSystem);
      }
      if (s->tagSystem) quorvane_tag_system_delete(s->tagSystem);
      s->tagSystem = s->inputTagSystem ? quorvane_tag_system_clone(s->inputTagSystem) : nullptr;
    }
    cln_install_tag_hooks(s);
    try {
      load(s, mesh);
    } catch (const load_failure &f) {
      cln_session_message(s, -1, f.text);
      return -1;
    }
    // Nothing of the caller's mesh is read after this call: it may go.
    s->inputTagSystem = nullptr;
    return 0;
  });
  if (status != 0) {
    // A failed load leaves nothing behind: a later load may succeed.
    try {
      s->mesh->clear();
      s->mesh->triangleCount = 0;
      if (s->mesh->inputEdges.initialised()) cln_pool_free(&s->mesh->inputEdges);
    } catch (...) {
    }
    s->inputMesh = nullptr;
    if (s->tagSystem) quorvane_tag_system_delete(s->tagSystem);
    s->tagSystem = nullptr;
    s->inputTagSystem = nullptr;
  }
  return status;
}
