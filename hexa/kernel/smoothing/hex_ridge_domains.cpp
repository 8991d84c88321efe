// The ridge domains: boundary hexahedra next to ridge corners, grown until
// no strip of them is one hexahedron thin or pinched round an edge, then
// numbered as ridge sub-domains (the ridge layers go between them); a ridge
// edge inside one sub-domain is released.

#include <cstdint>

#include "hexa/kernel/conform/hex_topology.h"
#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/kernel/messages/hex_messages.h"
#include "hexa/kernel/octree/hex_octree_ops.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/smoothing/hex_smoothing.h"
#include "hexa/kernel/subdomains/hex_subdomains.h"

namespace {

// State values of the filter.
constexpr std::uint16_t kBoundary = 2, kDomain = 4, kQueued = 8;
// kSector marks the members of the sector being flooded, and kInSomeSector marks hexahedra that
// some sector round the current edge has already taken. Both are cleared before pinched_pass goes
// on to the next edge.
constexpr std::uint16_t kSector = 0x40, kInSomeSector = 0x80, kShell = 0x100;
constexpr std::uint16_t kKept = 0x200;  // the coarse flag survives the filter

// A face is on the boundary when nothing lies behind it, or when the hexahedron behind it belongs
// to another subdomain, so interfaces inside the mesh count too.
bool is_boundary_face(const hex_hexahedron *h, int f) {
  return !h->neighbour[f] || h->neighbour[f]->subdomain != h->subdomain;
}

// The lowest-numbered boundary face stands for the whole hexahedron in the passes below, and
// further boundary faces are not looked at. The result is -1 for an inner hexahedron, and callers
// must test for that before indexing the face tables.
int first_boundary_face(const hex_hexahedron *h) {
  for (int f = 0; f < 6; ++f)
    if (is_boundary_face(h, f)) return f;
  return -1;
}

bool ridge_edge(const hex_hexahedron *h, int e) { return (h->flags & hex_ridge_bit(e)) != 0; }
bool in_domain(const hex_hexahedron *h) { return (h->state & kDomain) != 0; }

// The hexahedron across edge e from face l: through e's other face.
hex_hexahedron *across_edge(const hex_hexahedron *h, int e, int l) {
  // Face l must be one of the two faces that share e. The result is null where the other face has
  // nothing behind it.
  const int f = kHexEdgeFaces[e][0] == l ? kHexEdgeFaces[e][1] : kHexEdgeFaces[e][0];
  return h->neighbour[f];
}

// Input triangle reference of a hexahedron's first boundary-face record.
int first_record_ref(const hex_hexahedron *h, const hex_mesh *surface) {
  // Triangle numbers start at 1, so 0 and numbers past the count give -1 just as a missing record
  // does.
  if (!h->boundary_faces || h->boundary_faces->triangle < 1 || h->boundary_faces->triangle > surface->triangle_count)
    return -1;
  return surface->triangles[h->boundary_faces->triangle].ref;
}

// The work stack: each hexahedron pushed only while not queued, so room
// for every hexahedron is enough.
struct work_stack {
  hex_hexahedron **items;
  std::int32_t count = 0;
  // There is no test for a second push here: callers check kQueued, or in the numbering the
  // sub-domain number, first. A double push could overrun items.
  void push(hex_hexahedron *h) {
    h->state |= kQueued;
    items[count++] = h;
  }
  hex_hexahedron *pop() {
    hex_hexahedron *h = items[--count];
    // Clearing the mark lets a hexahedron that was examined and turned down come back once a
    // neighbour has changed, which thin_pass_ext relies on.
    h->state &= static_cast<std::uint16_t>(~kQueued);
    return h;
  }
};

struct filter_run {
  hex_kernel *k;
  hex_mesh *mesh;
  const hex_mesh *surface;
  work_stack stack;
  // The lists are separate because seeds walks ball while ball_into_domain refills inner. Using
  // one list for both would overwrite the walk under way.
  hex_scratch<hex_hexahedron *> ball, inner, shell;
  filter_run(hex_kernel *kernel, hex_mesh *m, const hex_mesh *s, hex_hexahedron **items)
      : k(kernel), mesh(m), surface(s), stack{items}, ball(kernel), inner(kernel), shell(kernel) {}

  void ball_into_domain(hex_vertex *v) {
    hex_vertex_ball(v, inner);
    for (std::int32_t i = 0; i < inner.count; ++i) inner[i]->state |= kDomain;
  }

  // Sets kBoundary on each hexahedron with a boundary face, which number_subdomains tests later,
  // and puts the first hexahedra into the domain.
  void seeds() {
    const bool imprints = k->imprinted_surface_count != 0;
    for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
      hex_hexahedron *h = &mesh->hexahedra[i];
      const int l = first_boundary_face(h);
      if (l < 0) continue;
      h->state |= kBoundary;
      const int *face = kHexFaceCorners[l];
      for (int step = 0; step < 4; ++step) {
        const int j = (step + 1) % 4;
        const hex_vertex *x = h->v[face[j]];
        // The two face edges that meet at corner j. At step 0, j is 1, so these are the face's
        // edges 0 and 1, and the corner opposite is 3.
        const int e1 = kHexFaceEdges[l][(j + 3) % 4], e2 = kHexFaceEdges[l][j];
        // A seed has a ridge that turns at one corner of its boundary face: the vertex slides
        // along a line (kind 2) and both face edges at it are ridge edges.
        if (x->kind != 2 || !ridge_edge(h, e1) || !ridge_edge(h, e2)) continue;
        h->state |= kDomain;
        hex_vertex *w = h->v[face[(j + 2) % 4]];
        if (w->kind != 1) continue;
        const std::int32_t n = hex_vertex_ball(w, ball);
        // On a regular flat surface 4 hexahedra meet at a vertex on one side and 8 on both. The
        // seed spreads only where fewer meet: up to 3 for an outer face, up to 7 for one between
        // subdomains.
        if (n > (h->neighbour[l] ? 7 : 3)) continue;
        for (std::int32_t b = 0; b < ball.count; ++b)
          for (hex_vertex *c : ball[b]->v)
            if (c->kind == 1) ball_into_domain(c);
        break;
      }
      // Where an imprinted surface meets a boundary layer surface, the balls of the face's kind 1
      // corners join the domain as well. One such neighbour is enough, since another would mark
      // the same balls again.
      if (!imprints || !h->boundary_faces || !hex_is_imprinted_surface(k, first_record_ref(h, surface))) continue;
      for (hex_hexahedron *n : h->neighbour) {
        if (!n || !n->boundary_faces) continue;
        if (!hex_find_boundary_layer_surface(k, first_record_ref(n, surface))) continue;
        for (int j = 0; j < 4; ++j)
          if (h->v[face[j]]->kind == 1) ball_into_domain(h->v[face[j]]);
        break;
      }
    }
  }

  // A corner whose ball leaves the domain somewhere.
  bool ball_leaves_domain(hex_vertex *v) {
    hex_vertex_ball(v, inner);
    for (std::int32_t i = 0; i < inner.count; ++i)
      if (!in_domain(inner[i])) return true;
    return false;
  }

  // Widens the domain from inside. All its hexahedra are queued, and one found thin pulls in those
  // around it, which are queued in turn. Each hexahedron joins at most once, so the stack runs
  // dry.
  std::int64_t thin_pass_int() {
    std::int64_t changed = 0;
    for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i)
      if (in_domain(&mesh->hexahedra[i]) && !(mesh->hexahedra[i].state & kQueued)) stack.push(&mesh->hexahedra[i]);
    while (stack.count > 0) {
      hex_hexahedron *h = stack.pop();
      const int l = first_boundary_face(h);
      if (l < 0) continue;
      bool a[4], b[4];
      for (int j = 0; j < 4; ++j) {
        const int e = kHexFaceEdges[l][j];
        const hex_hexahedron *n = across_edge(h, e, l);
        // A side is closed by a ridge edge or by a neighbour outside the domain. With no neighbour
        // and no ridge the side stays open.
        a[j] = ridge_edge(h, e) || (n && !in_domain(n));
        hex_vertex *v = h->v[kHexFaceCorners[l][j]];
        // A corner is tight when its vertex is held to a line or a point (kinds 2 and 4), or when
        // its ball is not wholly in the domain. The test refills inner, so it must be done before
        // the loops below use that list.
        b[j] = v->kind == 2 || v->kind == 4 || ball_leaves_domain(v);
      }
      // Closed sides 0 and 2, or 1 and 3, leave a strip one hexahedron wide.
      bool thin = (a[0] && a[2]) || (a[1] && a[3]);
      // The domain is also thin where it goes on across an open side j whose two end corners, j
      // and j + 1, are both tight.
      for (int j = 0; j < 4 && !thin; ++j) thin = !a[j] && b[j] && b[(j + 1) % 4];
      if (!thin) continue;
      std::int64_t joined = 0;
      for (int c : kHexFaceCorners[l]) {
        hex_vertex *v = h->v[c];
        if (v->kind == 2 || v->kind == 4) continue;
        hex_vertex_ball(v, inner);
        for (std::int32_t m = 0; m < inner.count; ++m) {
          hex_hexahedron *g = inner[m];
          if (in_domain(g) || (g->state & kQueued)) continue;
          g->state |= kDomain;
          stack.push(g);
          ++joined;
        }
      }
      // The corner balls add nothing when, say, all four corners are of kind 2 or 4. The strip
      // then widens through its sides, but not across a ridge edge.
      if (joined == 0)
        for (int e : kHexFaceEdges[l]) {
          hex_hexahedron *g = across_edge(h, e, l);
          if (ridge_edge(h, e) || !g || in_domain(g) || (g->state & kQueued)) continue;
          g->state |= kDomain;
          stack.push(g);
          ++joined;
        }
      changed += joined;
    }
    if (k->verbose >= 2)
      hex_sendf(k->sink, 0, " Filter thin ridge-domains pass int : %12lld refs changed\n", static_cast<long long>(changed));
    return changed;
  }

  // The counterpart of thin_pass_int, working from outside: a boundary hexahedron with the domain
  // on two opposite sides is a gap one hexahedron wide and is filled.
  std::int64_t thin_pass_ext() {
    std::int64_t changed = 0;
    for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
      hex_hexahedron *h = &mesh->hexahedra[i];
      if (!in_domain(h) && first_boundary_face(h) >= 0 && !(h->state & kQueued)) stack.push(h);
    }
    while (stack.count > 0) {
      hex_hexahedron *h = stack.pop();
      if (in_domain(h)) continue;
      const int l = first_boundary_face(h);
      if (l < 0) continue;
      bool c[4];
      for (int j = 0; j < 4; ++j) {
        const hex_hexahedron *n = across_edge(h, kHexFaceEdges[l][j], l);
        c[j] = n && in_domain(n);
      }
      // With c = {1, 0, 1, 0} the gap is filled; with {1, 1, 0, 0} the hexahedron is at a bend of
      // the border and stays out. Ridge edges are not considered here.
      if (!((c[0] && c[2]) || (c[1] && c[3]))) continue;
      h->state |= kDomain;
      ++changed;
      for (int e : kHexFaceEdges[l]) {
        hex_hexahedron *g = across_edge(h, e, l);
        // Neighbours across a ridge edge are not queued again here; the next call looks at them,
        // as it starts from every boundary hexahedron outside the domain.
        if (ridge_edge(h, e) || !g || in_domain(g) || (g->state & kQueued)) continue;
        stack.push(g);
      }
    }
    if (k->verbose >= 2)
      hex_sendf(k->sink, 0, " Filter thin ridge-domains pass ext : %12lld refs changed\n", static_cast<long long>(changed));
    return changed;
  }

  // The local edge of `h` joining a and b, or -1.
  static int edge_of(const hex_hexahedron *h, const hex_vertex *a, const hex_vertex *b) {
    // The same edge has a different local number, and perhaps the opposite direction, in each
    // hexahedron round it, so it is found by its two vertices.
    for (int e = 0; e < 12; ++e) {
      const hex_vertex *p = h->v[kHexEdgeCorners[e][0]], *q = h->v[kHexEdgeCorners[e][1]];
      if ((p == a && q == b) || (p == b && q == a)) return e;
    }
    return -1;
  }

  std::int64_t pinched_pass() {
    std::int64_t changed = 0;
    hex_scratch<hex_hexahedron *> sector(k);
    for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i)
      if (in_domain(&mesh->hexahedra[i]) && !(mesh->hexahedra[i].state & kQueued)) stack.push(&mesh->hexahedra[i]);
    while (stack.count > 0) {
      hex_hexahedron *h = stack.pop();
      const int l = first_boundary_face(h);
      if (l < 0) continue;
      // The four edges across face l's axis.
      const int first_edge = l < 2 ? 0 : l < 4 ? 4 : 8;
      // For l = 2 or 3 these are edges 4 to 7, which run along the face's normal, one from each of
      // its corners.
      for (int e = first_edge; e < first_edge + 4; ++e) {
        const hex_vertex *a = h->v[kHexEdgeCorners[e][0]], *b = h->v[kHexEdgeCorners[e][1]];
        const std::int32_t n = hex_edge_shell(h, e, shell, nullptr, false);
        for (std::int32_t s = 0; s < n; ++s) shell[s]->state |= kShell;
        // Start -1 takes h first; then each shell member that no earlier sector has taken seeds a
        // sector of its own.
        for (std::int32_t start = -1; start < n; ++start) {
          hex_hexahedron *seed = start < 0 ? h : shell[start];
          if (seed->state & kInSomeSector) continue;
          sector.count = 0;
          sector.push(seed);
          seed->state |= kSector | kInSomeSector;
          for (std::int32_t m = 0; m < sector.count; ++m) {
            hex_hexahedron *p = sector[m];
            const int pe = edge_of(p, a, b);
            if (pe < 0) continue;
            // The flood turns round the edge through the two faces that hold it, and stops at a
            // face with a ridge edge on it, so ridges cut the shell into sectors.
            for (int f : kHexEdgeFaces[pe]) {
              hex_hexahedron *q = p->neighbour[f];
              if (!q || (q->state & kSector)) continue;
              bool ridge = false;
              for (int fe : kHexFaceEdges[f]) ridge = ridge || ridge_edge(p, fe);
              if (ridge) continue;
              q->state |= kSector | kInSomeSector;
              sector.push(q);
            }
          }
          std::int32_t faces = 0;
          for (std::int32_t m = 0; m < sector.count; ++m) {
            const hex_hexahedron *p = sector[m];
            if (!in_domain(p)) continue;
            // Counted from the domain side, so each face between inside and outside counts once.
            for (const hex_hexahedron *q : p->neighbour)
              if (q && (q->state & kSector) && !in_domain(q)) ++faces;
          }
          // In a closed ring, two such faces mean one run of domain and one gap, which is sound.
          // Four hexahedra in, out, in, out give 4, so the two outside join. A sector that is part
          // of the shell may have one: in, out, in gives 2 and is filled.
          if ((faces > 2 && sector.count == n) || (faces > 1 && sector.count != n)) {
            for (std::int32_t m = 0; m < sector.count; ++m) {
              hex_hexahedron *p = sector[m];
              if (in_domain(p)) continue;
              p->state |= kDomain;
              ++changed;
              if (!(p->state & kQueued)) stack.push(p);
            }
          }
          // Cleared per sector, so that the next face count sees its own members alone;
          // kInSomeSector has to last until the whole edge is done.
          for (std::int32_t m = 0; m < sector.count; ++m) sector[m]->state &= static_cast<std::uint16_t>(~kSector);
        }
        h->state &= static_cast<std::uint16_t>(~(kInSomeSector | kShell));
        for (std::int32_t s = 0; s < n; ++s) shell[s]->state &= static_cast<std::uint16_t>(~(kInSomeSector | kShell));
      }
    }
    if (k->verbose >= 2)
      hex_sendf(k->sink, 0, " Filter pinched ridge-domains       : %12lld refs changed\n", static_cast<long long>(changed));
    return changed;
  }

  // Floods each sub-domain across face edges that are not ridges. The number is set before the
  // push and so does the work of kQueued: a numbered hexahedron is not pushed again.
  void number_subdomains() {
    for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
      hex_hexahedron *h = &mesh->hexahedra[i];
      if (!in_domain(h) || h->ridge_subdomain != 0) continue;
      const std::int32_t number = ++mesh->ridge_subdomain_count;
      h->ridge_subdomain = number;
      stack.push(h);
      while (stack.count > 0) {
        hex_hexahedron *x = stack.pop();
        const int l = first_boundary_face(x);
        // A domain hexahedron with no boundary face ends its flood at once and keeps a number to
        // itself, as the test below does not let other floods reach it.
        if (l < 0) continue;
        for (int e : kHexFaceEdges[l]) {
          hex_hexahedron *g = across_edge(x, e, l);
          if (ridge_edge(x, e) || !g || (g->state & (kBoundary | kDomain)) != (kBoundary | kDomain) ||
              g->ridge_subdomain != 0)
            continue;
          g->ridge_subdomain = number;
          stack.push(g);
        }
      }
    }
  }

  void layer_borders() {
    if (k->boundary_layer_surface_count <= 0) return;
    // All borders of boundary layer surfaces share this one number, the next after the ridge
    // sub-domains.
    const std::int32_t r = mesh->ridge_subdomain_count + 1;
    auto on_layer_surface = [&](const hex_hexahedron *g) {
      return g->boundary_faces && hex_find_boundary_layer_surface(k, first_record_ref(g, surface)) != nullptr;
    };
    for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
      hex_hexahedron *h = &mesh->hexahedra[i];
      if (!on_layer_surface(h) || h->boundary_faces->face < 0) continue;
      const int *face = kHexFaceCorners[h->boundary_faces->face];
      bool open[4], any = false;
      for (int j = 0; j < 4; ++j) {
        hex_vertex_ball(h->v[face[j]], ball);
        open[j] = false;
        // A corner is open when some hexahedron of its ball is not on a boundary layer surface. A
        // face with no open corner lies inside the surface and is passed over.
        for (std::int32_t b = 0; b < ball.count && !open[j]; ++b) open[j] = !on_layer_surface(ball[b]);
        any = any || open[j];
      }
      if (!any) continue;
      h->ridge_subdomain = r;
      for (int j = 0; j < 4; ++j) {
        if (open[j]) continue;
        hex_vertex_ball(h->v[face[j]], ball);
        // This replaces numbers given earlier. The ball of a closed corner holds only hexahedra on
        // layer surfaces, so r does not spread off them.
        for (std::int32_t b = 0; b < ball.count; ++b) ball[b]->ridge_subdomain = r;
      }
    }
    mesh->ridge_subdomain_count = r;
  }

  // Across an interface between subdomains the lower number wins: 5 facing 3 becomes 3, and 5
  // facing 0 becomes 0. Numbers change in place, so later hexahedra see those already lowered.
  void interfaces() {
    for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
      hex_hexahedron *h = &mesh->hexahedra[i];
      // From here on in_domain is false everywhere, and membership is read from ridge_subdomain
      // alone.
      h->state &= static_cast<std::uint16_t>(~(kBoundary | kDomain));
      if (h->ridge_subdomain == 0) continue;
      for (const hex_hexahedron *n : h->neighbour)
        if (n && n->subdomain != h->subdomain && n->ridge_subdomain != h->ridge_subdomain)
          h->ridge_subdomain = n->ridge_subdomain < h->ridge_subdomain ? n->ridge_subdomain : h->ridge_subdomain;
    }
  }

  // The flood can go round the end of a ridge and give both its sides one number; such an edge no
  // longer separates anything. This must run last, because the growth and the numbering use ridge
  // edges as walls.
  void release_inner_ridges() {
    for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
      hex_hexahedron *h = &mesh->hexahedra[i];
      if (h->ridge_subdomain == 0) continue;
      const int l = first_boundary_face(h);
      if (l < 0) continue;
      for (int e : kHexFaceEdges[l]) {
        if (!ridge_edge(h, e)) continue;
        const hex_hexahedron *g = across_edge(h, e, l);
        if (g && g->ridge_subdomain == h->ridge_subdomain) hex_set_edge_ridge_flag(h, e, 0, shell);
      }
    }
  }
};

}  // namespace

void hex_filter_ridge_domains(hex_kernel *kernel, hex_mesh *mesh, const hex_mesh *surface) {
  hex_progress_set(kernel, 10, 1, 7);
  auto **items = static_cast<hex_hexahedron **>(
      hex_alloc(kernel, sizeof(hex_hexahedron *) * (static_cast<std::uint64_t>(mesh->hexahedron_count) + 1), 0));
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
    // Marks left from earlier work would mislead the passes: a stale kQueued, for one, would keep
    // a hexahedron off the stack.
    mesh->hexahedra[i].state &= kKept;
    mesh->hexahedra[i].ridge_subdomain = 0;
  }
  mesh->ridge_subdomain_count = 0;
  filter_run run(kernel, mesh, surface, items);
  run.seeds();
  hex_progress_set(kernel, 10, 2, 7);
  // Each pass can make work for the other, so they alternate until neither changes anything. The
  // domain only grows, which bounds the number of rounds.
  for (;;) {
    const std::int64_t a = run.thin_pass_int();
    const std::int64_t b = run.thin_pass_ext();
    if (a + b == 0) break;
  }
  hex_progress_set(kernel, 10, 3, 7);
  // Hexahedra that join can pinch the domain round edges already examined, so the pass repeats
  // until it adds none.
  while (run.pinched_pass() != 0) {
  }
  hex_progress_set(kernel, 10, 4, 7);
  run.number_subdomains();
  hex_progress_set(kernel, 10, 5, 7);
  run.layer_borders();
  hex_progress_set(kernel, 10, 6, 7);
  run.interfaces();
  hex_progress_set(kernel, 10, 7, 7);
  run.release_inner_ridges();
  // The run only borrows this array as its stack, so it is freed here, after the last step that
  // pushes.
  hex_free(kernel, items);
  if (kernel->verbose >= 2)
    hex_sendf(kernel->sink, 0, " Ridge sub-domains                  : %12lld\n",
              static_cast<long long>(mesh->ridge_subdomain_count));
}
