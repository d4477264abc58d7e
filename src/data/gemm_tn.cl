// transpose(A) * B.
#define ENTRY zorvexblas_gemm_buffer_TN
#define ELEMENT float
#define TILE_COLUMNS 4
#define TILE_ROWS 8
#define LOCAL_HEIGHT 4
#define A_TRANSPOSED

#include "gemm.clh"
