#define ENTRY convolution_f32
#define PIXELS 2

#include "convolution_gemm_like.clh"
