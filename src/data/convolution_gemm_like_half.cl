#define ENTRY convolution_f16
#define PIXELS 1

#include "convolution_gemm_like.clh"
