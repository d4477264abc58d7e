// A * transpose(B).
#define ENTRY zorvexblas_gemm_buffer_NT
#define ELEMENT float
#define TILE_COLUMNS 1
#define TILE_ROWS 8
#define LOCAL_HEIGHT 16
#define B_TRANSPOSED

#include "gemm.clh"
