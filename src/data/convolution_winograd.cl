#include "winograd_convolution.clh"

// A 3 x 3 convolution by Winograd's F(6,3) along Y, at the points 0, 1, -1, 2, -2, 1/2, -1/2 and infinity: six output
// rows take eight products for each filter column instead of eighteen. Input and output are packed.

#define ENTRY fused_winograd_conv_6x3
#define TILE_HEIGHT 6

float8 TransformedColumn(const __global INPUT0_TYPE* input, uint image, uint channel, uint top, uint x)
{
    float d[8];
    for (uint row = 0; row < 8; ++row) {
        d[row] = InputAt(input, image, channel, top + row, x);
    }
    // A point and its negative share their terms: even rows keep their sign, and odd rows change it.
    const float3 even = (float3)(1.0f, 0.25f, 4.0f) * d[2] - (float3)(4.25f, 1.25f, 5.0f) * d[4] + d[6];
    const float3 odd =
        (float3)(1.0f, 0.5f, 2.0f) * d[1] - (float3)(4.25f, 2.5f, 2.5f) * d[3] + (float3)(1.0f, 2.0f, 0.5f) * d[5];
    return (float8)(d[0] - d[6] + 5.25f * (d[4] - d[2]),
                    even.x + odd.x, even.x - odd.x, even.y + odd.y, even.y - odd.y, even.z + odd.z, even.z - odd.z,
                    d[7] - d[1] + 5.25f * (d[3] - d[5]));
}

float8 TransformedTaps(const __global FILTER_TYPE* weights, uint feature, uint channel, uint x)
{
    float taps[8];
    for (uint row = 0; row < 8; ++row) {
        taps[row] = TransformedTap(weights, feature, channel, row, x);
    }
    return vload8(0, taps);
}

// Weights each product by its point to the power of `row`.
float OutputRow(float8 m, uint row)
{
    const float sign = row % 2 == 0 ? 1.0f : -1.0f;
    const float power = 1u << row;
    return (row == 0 ? m.s0 : 0.0f) + (m.s1 + sign * m.s2) + (m.s3 + sign * m.s4) * power +
           (m.s5 + sign * m.s6) / power + (row == TILE_HEIGHT - 1 ? m.s7 : 0.0f);
}

#include "winograd_kernel.clh"
