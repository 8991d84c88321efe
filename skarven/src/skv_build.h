#ifndef SKV_BUILD_H
#define SKV_BUILD_H

// 1 in libqv-skarven_mpi, 0 in libqv-skarven.
int skv_uses_message_passing();

#endif
