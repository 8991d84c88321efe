#ifndef QV_VOLUME_INPUT_H
#define QV_VOLUME_INPUT_H

// What every volume mesher answers a surface without a face and a run that
// ends without an element: one text for all of them, sent as an error with
// the code in the library's own band.

namespace qv {

inline constexpr int kNoTriangleCode = 2220;
inline constexpr char kNoTriangleText[] = "The input surface has no triangles: it encloses no volume\n";

inline constexpr int kNoElementCode = 2221;
inline constexpr char kNoElementText[] = "The run produced no element: there is no volume mesh to hand out\n";

}  // namespace qv

#endif
