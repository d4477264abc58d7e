// What the passes of the anti-aliasing filter share. The edge pass finds the edges and the corners of the edge
// pattern, the blend pass makes blended colours for the pixels along them and keeps them in a list for each 2 x 2
// quad, and the resolve pass averages each pixel's list into the image.
//
// The counter buffer holds the arguments of the next indirect launch in dwords 0 to 2, the number of items of that
// launch in dword 3, and the corner count, the quad count and the record allocator at bytes 16, 32 and 48.
#include "compute.hlsli"

static const uint CounterItems = 12;
static const uint CounterCorners = 16;
static const uint CounterQuads = 32;
static const uint CounterRecords = 48;

static const uint EmptyList = 0xFFFFFFFF;
static const uint RampRecord = 0x4000000;
static const uint RecordIndexMask = 0x3FFFFFF;

// Edge-mask bits of a pixel.
static const uint EdgeRight = 1;
static const uint EdgeBottom = 2;
static const uint EdgeLeft = 4;
static const uint EdgeTop = 8;

RWTexture2D<uint> g_Masks BINDING(u1);
RWStructuredBuffer<uint> g_Corners BINDING(u2);
RWStructuredBuffer<uint> g_Quads BINDING(u3);
RWStructuredBuffer<uint2> g_Records BINDING(u4);
RWTexture2D<uint> g_Heads BINDING(u5);
RWByteAddressBuffer g_Counters BINDING(u6);

// Two pixels share a byte of the masks; the even one has the low half. Outside the image the masks read 0.
uint MaskAt(int x, int y)
{
    const uint pair = g_Masks[uint2(uint(x >> 1), uint(y))];
    return (x & 1) != 0 ? (pair >> 4) & 15 : pair & 15;
}

uint CornerEntry(uint x, uint y)
{
    return (x << 18) | y;
}

uint QuadEntry(uint x, uint y)
{
    return ((x >> 1) << 16) | (y >> 1);
}

// A colour in 32 bits: 11 bits each of red and green and 10 of blue, taken from the half-precision bits of each
// channel. The high range keeps one bit less of each, for the larger values of the floating-point formats.
uint PackColor(float3 color, bool highRange)
{
    const float top = highRange ? 64512.0f : 1.99999988f;
    const uint r = f32tof16(clamp(color.x, 0.0f, top));
    const uint g = f32tof16(clamp(color.y, 0.0f, top));
    const uint b = f32tof16(clamp(color.z, 0.0f, top));
    const uint shift = highRange ? 1 : 0;
    const uint red = min((r + (4u << shift)) >> (3 + shift), 0x7FFu);
    const uint green = min((g + (4u << shift)) >> (3 + shift), 0x7FFu);
    const uint blue = min((b + (8u << shift)) >> (4 + shift), 0x3FFu);
    return red | (green << 11) | (blue << 22);
}

float3 UnpackColor(uint packed, bool highRange)
{
    const uint shift = highRange ? 1 : 0;
    return float3(f16tof32((packed & 0x7FF) << (3 + shift)), f16tof32(((packed >> 11) & 0x7FF) << (3 + shift)),
                  f16tof32((packed >> 22) << (4 + shift)));
}
