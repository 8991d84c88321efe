// qv-demo: reads its options; the meshing run joins this entry later.

#include <cstdio>

#include "demo_options.h"

int main(int argc, char **argv) {
  demo_options &options = g_demo_options;
  demo_init_options(&options, argc, argv);
  demo_parse_options(&options, argc, argv);
  if (!options.input_name) std::fputs("ERROR : No input file specified!\n", stdout);
  demo_free_options(&options);
  // Nothing is meshed yet, so every run ends as a failure.
  return 1;
}
