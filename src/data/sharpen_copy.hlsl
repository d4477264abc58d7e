// Copies the sharpened intermediate back into the image.
#include "compute.hlsli"

RWTexture2DArray<float4> g_Image BINDING(u0);
Texture2D<float4> g_Sharpened BINDING(t1);

NUMTHREADS(32, 32, 1)
void main(uint3 id SEMANTIC(SV_DispatchThreadID))
{
    g_Image[uint3(id.x, id.y, 0)] = g_Sharpened[uint2(id.x, id.y)];
}
