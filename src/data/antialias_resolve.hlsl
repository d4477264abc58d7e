// The resolve pass, four threads to a quad of the quad list, one to each of its pixels: a pixel's blended colours
// are averaged, those of ramps weighing more. RESOLVE_CLASS says how the image is written: 0 as it is, 1 encoded to
// sRGB, 2 from the high-range packing, 3 as 10:10:10 words through a view of 32-bit words.
#include "antialias.hlsli"

#ifndef RESOLVE_CLASS
#define RESOLVE_CLASS 0
#endif

#if RESOLVE_CLASS == 3
RWTexture2DArray<uint> g_Target BINDING(u0);
#else
RWTexture2DArray<float4> g_Target BINDING(u0);
#endif

float Encoded(float value)
{
    return value < 0.0031308f ? value * 12.92f : 1.055f * pow(value, 1.0f / 2.4f) - 0.055f;
}

NUMTHREADS(4, 32, 1)
void main(uint3 id SEMANTIC(SV_DispatchThreadID), uint3 group SEMANTIC(SV_GroupID),
          uint3 local SEMANTIC(SV_GroupThreadID))
{
    const uint quad = group.y * 32 + local.y;
    if (quad >= g_Counters.Load(CounterItems)) {
        return;
    }
    const uint entry = g_Quads[quad];
    const uint position = local.x;
    const uint3 pixel = uint3(2 * (entry >> 16) + (position & 1), 2 * (entry & 0xFFFF) + (position >= 2 ? 1 : 0), 0);

    uint word = g_Heads[uint2(entry >> 16, entry & 0xFFFF)];
    float3 sum = float3(0.0f, 0.0f, 0.0f);
    float total = 0.0f;
    for (uint n = 0; n < 32 && word != EmptyList; ++n) {
        const uint2 record = g_Records[word & RecordIndexMask];
        if ((word >> 30) == position) {
            const float weight = (word & RampRecord) != 0 ? 1.8f : 0.8f;
            sum = sum + weight * UnpackColor(record.y, RESOLVE_CLASS == 2);
            total = total + weight;
        }
        word = record.x;
    }
    if (total == 0.0f) {
        return;
    }
    const float3 color = sum / total;
#if RESOLVE_CLASS == 3
    const float3 c = float3(saturate(color.x), saturate(color.y), saturate(color.z));
    g_Target[pixel] = uint(round(c.x * 1023.0f)) | (uint(round(c.y * 1023.0f)) << 10) |
                      (uint(round(c.z * 1023.0f)) << 20);
#else
    const float4 old = g_Target[pixel];
#if RESOLVE_CLASS == 1
    g_Target[pixel] = float4(Encoded(color.x), Encoded(color.y), Encoded(color.z), old.w);
#else
    g_Target[pixel] = float4(color.x, color.y, color.z, old.w);
#endif
#endif
}
