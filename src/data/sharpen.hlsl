// Pushes each pixel away from the average of its four direct neighbours, by an amount that grows with the local
// contrast and the strength, into the intermediate image. GAMMA_ENCODE 1 encodes the result with the 1/2.2 power, for
// images that are read as sRGB.
#include "compute.hlsli"

#ifndef GAMMA_ENCODE
#define GAMMA_ENCODE 0
#endif

struct SharpenConstants {
    float strength;
};

Texture2DArray<float4> g_Image BINDING(t0);
RWTexture2D<float4> g_Sharpened BINDING(u1);
ConstantBuffer<SharpenConstants> g_Sharpen BINDING(b0);

float Sharpened(float c, float l, float r, float u, float d, float strength)
{
    const float low = min(min(min(c, l), min(r, u)), d);
    const float high = max(max(max(c, l), max(r, u)), d);
    const float a = low / (high + 1.0f / 256.0f) * (high * high * high - 1.0f);
    const float w = a * (0.125f + 0.075f * strength);
    const float result = (w * (l + r + u + d) + c) / (4.0f * w + 1.0f);
#if GAMMA_ENCODE
    return exp2(log2(result) * 0.4545455f);
#else
    return result;
#endif
}

NUMTHREADS(32, 32, 1)
void main(uint3 id SEMANTIC(SV_DispatchThreadID))
{
    const float strength = g_Sharpen.strength;
    const float4 c = g_Image[uint3(id.x, id.y, 0)];
    const float4 l = g_Image[uint3(id.x - 1, id.y, 0)];
    const float4 r = g_Image[uint3(id.x + 1, id.y, 0)];
    const float4 u = g_Image[uint3(id.x, id.y - 1, 0)];
    const float4 d = g_Image[uint3(id.x, id.y + 1, 0)];
    g_Sharpened[uint2(id.x, id.y)] =
        float4(Sharpened(c.x, l.x, r.x, u.x, d.x, strength), Sharpened(c.y, l.y, r.y, u.y, d.y, strength),
               Sharpened(c.z, l.z, r.z, u.z, d.z, strength), c.w);
}
