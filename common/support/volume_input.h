#ifndef QV_VOLUME_INPUT_H
#define QV_VOLUME_INPUT_H

// What every volume mesher answers a surface without a face, an open
// surface and a run that ends without an element: one text for all of
// them, sent as an error with the code in the library's own band.

#include <cstddef>
#include <cstdio>

namespace qv {

inline constexpr int kNoTriangleCode = 2220;
inline constexpr char kNoTriangleText[] = "The input surface has no triangles: it encloses no volume\n";

// The text of an open surface, with the count of its edges (sides) that
// belong to one triangle only.
inline constexpr int kOpenSurfaceCode = 2230;
inline void format_open_surface(char *out, std::size_t size, long long open) {
  std::snprintf(out, size, "The input surface is open: %lld %s to one triangle only\n", open,
                open == 1 ? "edge belongs" : "edges belong");
}

inline constexpr int kNoElementCode = 2221;
inline constexpr char kNoElementText[] = "The run produced no element: there is no volume mesh to hand out\n";

}  // namespace qv

#endif
