// Matrix times vector on float data.
#define ENTRY gemv_N_subgroup1x64_ff_SIMD16
#define ELEMENT float

#include "gemv.clh"
