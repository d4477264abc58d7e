// transpose(A) * transpose(B).
#define ENTRY zorvexblas_gemm_buffer_TT
#define ELEMENT float
#define TILE_COLUMNS 4
#define TILE_ROWS 8
#define LOCAL_HEIGHT 4
#define A_TRANSPOSED
#define B_TRANSPOSED

#include "gemm.clh"
