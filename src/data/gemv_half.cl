// Matrix times vector on half data.
#define ENTRY gemv_N_subgroup1x64Odd_hh_SIMD16
#define ELEMENT half

#include "gemv.clh"
