// A * B where the work groups cover the result exactly.
#define ENTRY zorvexblas_gemm_buffer_NN_sp
#define ELEMENT float
#define TILE_COLUMNS 4
#define TILE_ROWS 8
#define LOCAL_HEIGHT 4
#define WHOLE_TILES

#include "gemm.clh"
