#include "hybrid/src/hyb_front_checks.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

#include "hybrid/kernel/checks/hyb_checks.h"
#include "hybrid/kernel/kmesh/kmesh.h"
#include "hybrid/src/hyb_messages.h"

namespace {

// Whether the faces of a non-manifold front disagree in orientation, judged
// edge by edge: the faces on an edge run along it as often one way as the
// other (one more either way on an edge of an odd count). The adjacency's
// pairing of faces across an edge of more than two faces (solids touching
// along it) is arbitrary, so the pairwise test took sound multi-solid
// surfaces for misoriented ones. -5 when memory runs out.
int edge_orientation_conflict(const hyb_front *front) {
  struct Use {
    int low, high, way;
  };
  std::vector<Use> uses;
  try {
    uses.reserve(static_cast<std::size_t>(front->nbface) * 4);
  } catch (const std::bad_alloc &) {
    return -5;
  }
  for (int f = 0; f < front->nbface; ++f) {
    const hyb_face_record &face = front->faces[f];
    const int n = face.v[kHybFaceKind];
    for (int k = 0; k < n; ++k) {
      const int a = face.v[kHybFaceVertex + k], b = face.v[kHybFaceVertex + (k + 1) % n];
      uses.push_back(a < b ? Use{a, b, 1} : Use{b, a, -1});
    }
  }
  std::sort(uses.begin(), uses.end(),
            [](const Use &x, const Use &y) { return x.low != y.low ? x.low < y.low : x.high < y.high; });
  for (std::size_t i = 0; i < uses.size();) {
    std::size_t j = i;
    int sum = 0;
    for (; j < uses.size() && uses[j].low == uses[i].low && uses[j].high == uses[i].high; ++j) sum += uses[j].way;
    if (std::abs(sum) > static_cast<int>((j - i) % 2)) return 1;
    i = j;
  }
  return 0;
}

}  // namespace

int hyb_check_front_orientation(quorvane_hybrid_session_t *session, const hyb_front *front) {
  if (!front) return -1;
  if (front->nonmanifold == 1) hyb_send_message(session, 8005301, "incompatible data (non-manifold) \n");
  if (session->working_mesh && session->verbose > 4) {
    const double volume = hyb_front_apparent_volume(session->working_mesh, front);
    hyb_send_messagef(session, 0, "      ** apparent volume %f \n", volume);
    hyb_send_message(session, 0, "      ** check orientation \n ");
  }
  const int conflict =
      front->nonmanifold == 1 ? edge_orientation_conflict(front) : hyb_front_orientation_conflict(front);
  if (conflict == 1)
    hyb_send_message(session, -8005350, "orientation problems detected \n ");
  return 0;
}
