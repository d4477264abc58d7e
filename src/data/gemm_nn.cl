// A * B of any shape.
#define ENTRY zorvexblas_gemm_buffer_NN
#define ELEMENT float
#define TILE_COLUMNS 4
#define TILE_ROWS 8
#define LOCAL_HEIGHT 4

#include "gemm.clh"
