// Filters times pixels, for small aligned sizes.
#define ENTRY gemm_NN_2x16_ff
#define ELEMENT float
#define TILE_COLUMNS 2
#define TILE_ROWS 16
#define LOCAL_HEIGHT 1

#include "gemm.clh"
