#include "programs/drux/drux_tools.h"

int main(int argc, char **argv) { return drux::druxw_main(argc, argv); }
