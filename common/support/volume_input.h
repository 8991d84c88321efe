#ifndef QV_VOLUME_INPUT_H
#define QV_VOLUME_INPUT_H

// What every volume mesher answers a surface without a face, an open
// surface, a run that ends without an element and a size no mesh of its
// input can follow: one text for all of them, sent as an error with the
// code in the library's own band.

#include <cmath>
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

// A minimum or maximum size no mesh of the input can follow, judged against
// the diagonal d of the input's bounding box: a minimum above d (no element
// of the part can be that large), or a maximum below d x 1e-6, which asks
// for some 1e18 elements or more (and overflows the kernels' counts long
// before). Sizes of 0 or less are unset. When `size` is refused, the
// message naming the parameter and the value is written into `text` (cut
// to `room`) and the answer is true.
inline constexpr int kSizeBeyondInputCode = 2222;
inline constexpr double kSmallestMaxSizeShare = 1e-6;

inline bool size_beyond_input(const char *name, double size, bool maximum, double diagonal, char *text,
                              std::size_t room) {
  if (!(size > 0) || !(diagonal > 0) || !std::isfinite(diagonal)) return false;
  if (maximum ? size >= diagonal * kSmallestMaxSizeShare : size <= diagonal) return false;
  if (maximum)
    std::snprintf(text, room,
                  "Invalid value %g for parameter %s: below %g of the input's bounding-box diagonal %g, it asks for "
                  "more elements than any mesh holds\n",
                  size, name, kSmallestMaxSizeShare, diagonal);
  else
    std::snprintf(text, room,
                  "Invalid value %g for parameter %s: above the input's bounding-box diagonal %g, no element can "
                  "be that large\n",
                  size, name, diagonal);
  return true;
}

}  // namespace qv

#endif
