// qv-demo: turns one CAD or surface mesh file into a surface mesh.

#include "programs/demo/demo_entry.h"

int main(int argc, char **argv) { return demo_main(argc, argv); }
