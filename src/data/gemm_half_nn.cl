// A * B on half data.
#define ENTRY DLGemmGenericNN_4x4x8_hhx
#define ELEMENT half
#define TILE_COLUMNS 4
#define TILE_ROWS 8
#define LOCAL_HEIGHT 4

#include "gemm.clh"
