// libFuzzer harness for qv-demo's periodicity description reader. The input
// is the file's text; it is read into an empty CAD model. A file that reads
// must have declared exactly the entries its first line announces, and
// every transformation fitted from its points must answer. Build in a folder
// of its own (see core/fuzz/kwfile_fuzzer.cpp), then:
//   cmake --build build-fuzz --target periodicity_fuzzer
//   mkdir -p corpus-periodicity && cp programs/demo/fuzz/corpus/* corpus-periodicity/
//   build-fuzz/programs/demo/periodicity_fuzzer corpus-periodicity -max_total_time=180 -max_len=2048

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "programs/demo/demo_extra_inputs.h"
#include "quorvane/cad_periodicity.h"

namespace {

using count_fn = quorvane_status_t (*)(quorvane_cad_t *, int *);
using get_fn = quorvane_status_t (*)(quorvane_cad_t *, int, int **, int *, int **, int *,
                                     quorvane_cad_periodicity_transformation_fn *, void **);

// Declarations of one family; each transformation is applied once. The
// getter copies the id lists: a list holds at most one id per line of the
// file, so `capacity` ids always fit.
int declared(quorvane_cad_t *cad, count_fn count, get_fn get, std::size_t capacity) {
  std::vector<int> first(capacity), second(capacity);
  int n = 0;
  if (count(cad, &n) != 0) __builtin_trap();
  for (int i = 1; i <= n; ++i) {
    int *ids1 = first.data(), *ids2 = second.data(), count1 = 0, count2 = 0;
    quorvane_cad_periodicity_transformation_fn transformation = nullptr;
    void *user_data = nullptr;
    if (get(cad, i, &ids1, &count1, &ids2, &count2, &transformation, &user_data) != 0) __builtin_trap();
    if (count1 < 1 || count2 < 1) __builtin_trap();
    if (transformation) {
      const double point[3] = {1.0, 2.0, 3.0};
      double image[3];
      transformation(point, image, user_data);
    }
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string name = "/tmp/qv-periodicity-fuzz-" + std::to_string(getpid());
  if (std::FILE *file = std::fopen(name.c_str(), "wb")) {
    std::fwrite(data, 1, size, file);
    std::fclose(file);
  }
  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_message_callback(context, nullptr, nullptr);
  quorvane_cad_t *cad = quorvane_cad_new(context);
  const int status = demo_read_periodicity_file(cad, name.c_str());
  const int n = declared(cad, quorvane_cad_get_face_multiple_periodicity_count,
                         quorvane_cad_get_face_multiple_periodicity, size + 1) +
                declared(cad, quorvane_cad_get_edge_multiple_periodicity_count,
                         quorvane_cad_get_edge_multiple_periodicity, size + 1);
  if (status != 0 && status != -1) __builtin_trap();
  if (status == 0) {
    // The announced count, as the reader takes it from the first line.
    const std::string text(reinterpret_cast<const char *>(data), size);
    const long announced = std::strtol(text.c_str(), nullptr, 10);
    if (n != (announced > 0 ? announced : 0)) __builtin_trap();
  }
  quorvane_context_delete(context);
  std::remove(name.c_str());
  return 0;
}
