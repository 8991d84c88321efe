#include "cleaner/tavrel/srcMesh/pairing.h"

namespace tavrel {

void pm_pick_start_element(word ne, const word *marks, const word *neighbours, word &start) {
  start = 0;
  for (word wanted : {word{2}, word{1}, word{-1}}) {
    for (word t = 1; t <= ne; ++t) {
      if (marks[t - 1] != 0) continue;
      word boundary = 0;
      for (word k = 0; k < 3; ++k) boundary += neighbours[3 * (t - 1) + k] <= 0;
      if (wanted < 0 || boundary == wanted) {
        start = t;
        return;
      }
    }
  }
}

}  // namespace tavrel
