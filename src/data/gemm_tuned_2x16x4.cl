// Filters times pixels, for large aligned sizes.
#define ENTRY gemm_NN_2x16x4_ff
#define ELEMENT float
#define TILE_COLUMNS 2
#define TILE_ROWS 16
#define LOCAL_HEIGHT 4

#include "gemm.clh"
