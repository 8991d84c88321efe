#ifndef QV_TAVREL_SD_READER_EXERCISE_H
#define QV_TAVREL_SD_READER_EXERCISE_H

// Feeds bytes to the structure-file reader as a sequential file and checks
// that the work memory's chain is still sound afterwards. Shared by the
// fuzzer and the test that replays a short fuzzing run.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcC/pm_io.h"
#include "cleaner/tavrel/srcModu/data_structures.h"
#include "cleaner/tavrel/srcModu/sd_files.h"
#include "cleaner/tavrel/srcModu/work_memory.h"

namespace tavrel_test {

// True when the reader left a sound memory (whatever it made of the file).
inline bool exercise_sd_reader(const std::string &path, const std::uint8_t *data, std::size_t size) {
  using namespace tavrel;
  pm_reset_state_for_tests();
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return true;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
  std::vector<word> words(4000, 0);
  pm_memory M{words.data()};
  praldy(M, 4000);
  word status = 0;
  ouvrir(20, path, "OLD,SEQUENTIAL,UNFORMATTED", 0, status);
  if (status != 0) return true;
  word table[19] = {};
  word pw = 0, pa = 0;
  pm_sd_open_array(M, size > 0 && (data[0] & 1) ? "NOPO" : "B", 20, 0, table, 19, pw, pa);
  close_ffile(20);
  std::remove(path.c_str());
  // The chain: forward links ending exactly after the last word.
  word pos = 5;
  while (pos != M[1] + 1) {
    word link = M[pos] < 0 ? -M[pos] : M[pos];
    if (link <= pos || link > M[1] + 1) return false;
    pos = link;
  }
  pm_reset_state_for_tests();
  return true;
}

}  // namespace tavrel_test

#endif
