#include "programs/skarven/skarven_program.h"

int main(int argc, char **argv) { return skvd_run(argc, argv); }
