// The surface buffer layers: one layer of new hexahedra on the boundary of
// every subdomain (outer boundary and interfaces), through the buffer-layer
// insertion.

#include <cstdint>

#include "hexa/kernel/messages/hex_messages.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/smoothing/hex_smoothing.h"

namespace {

constexpr std::uint16_t kLayerRegion = 4;
constexpr std::uint8_t kLayerCorner = 4;
constexpr std::uint32_t layer_bit(int f) { return 1u << (26 + f); }

}  // namespace

std::int64_t hex_insert_surface_layers(hex_kernel *kernel, hex_mesh *mesh) {
  hex_progress_set(kernel, 7, 1, 5);
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
    hex_hexahedron &h = mesh->hexahedra[i];
    if (h.subdomain == 0) continue;
    h.state |= kLayerRegion;
    for (int f = 0; f < 6; ++f) {
      const hex_hexahedron *n = h.neighbour[f];
      if (n && n->subdomain == h.subdomain) continue;
      h.flags |= layer_bit(f);
      for (int c : kHexFaceCorners[f]) h.v[c]->mark |= kLayerCorner;
    }
  }
  const std::int64_t inserted = hex_insert_buffer_layers(kernel, mesh, 0);
  if (kernel->verbose >= 1)
    hex_sendf(kernel->sink, 0, " Surface layers                     : %12lld hexes inserted\n",
              static_cast<long long>(inserted));
  return inserted;
}
