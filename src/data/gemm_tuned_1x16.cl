// Filters times pixels, for sizes that are not aligned.
#define ENTRY gemm_NN_1x16_ffx
#define ELEMENT float
#define TILE_COLUMNS 1
#define TILE_ROWS 16
#define LOCAL_HEIGHT 1

#include "gemm.clh"
