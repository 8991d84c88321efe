/*
 * Hands the whole run to lsr_main, which never returns, so main needs no return statement.
 */
#include "programs/lissora/lsr_program.h"

int main(int argc, char **argv) { lsr_main(argc, argv); }
