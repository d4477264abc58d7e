// Moves one texel of a tile between a tiled texture and a buffer for each thread; the buffer holds the tile's texels
// row after row. The variants differ in TILE_ELEMENT, the type of a texel (uint, uint2 or uint4), and TILE_VOLUME, 1
// for a volume, 0 for a 2D texture.
#include "compute.hlsli"

#ifndef TILE_ELEMENT
#define TILE_ELEMENT uint
#define TILE_VOLUME 0
#endif

#if TILE_VOLUME
#define TILE_TEXTURE RWTexture3D<TILE_ELEMENT>
#else
#define TILE_TEXTURE RWTexture2D<TILE_ELEMENT>
#endif

struct CopyTileInfo {
    uint tileSizeX;
    uint tileSizeY;
    uint tileSizeZ;
    uint bufferTileOffset; ///< In elements of the buffer view.
    uint bufferToTexture;
};

RWBuffer<TILE_ELEMENT> g_Buffer BINDING(u0);
TILE_TEXTURE g_Tiled BINDING(u1);
ConstantBuffer<CopyTileInfo> g_Tile BINDING(b0);

NUMTHREADS(1, 1, 1)
void main(uint3 id SEMANTIC(SV_DispatchThreadID))
{
    uint index = id.x % g_Tile.tileSizeX + id.y % g_Tile.tileSizeY * g_Tile.tileSizeX + g_Tile.bufferTileOffset;
#if TILE_VOLUME
    index += id.z % g_Tile.tileSizeZ * g_Tile.tileSizeX * g_Tile.tileSizeY;
    const uint3 texel = id;
#else
    const uint2 texel = uint2(id.x, id.y);
#endif
    if (g_Tile.bufferToTexture != 0) {
        const TILE_ELEMENT value = g_Buffer[index];
        g_Tiled[texel] = value;
    } else {
        const TILE_ELEMENT value = g_Tiled[texel];
        g_Buffer[index] = value;
    }
}
