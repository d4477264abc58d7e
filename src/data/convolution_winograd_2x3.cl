#include "winograd_convolution.clh"

// A 3 x 3 convolution by Winograd's F(2,3) along Y, at the points 0, 1, -1 and infinity: two output rows take four
// products for each filter column instead of six. A tile of four rows is two such pairs, one above the other, so that
// a transformed column holds eight values, as in the 6 x 3 kernel. Input and output are packed.

#define ENTRY fused_winograd_conv_2x3
#define TILE_HEIGHT 4

// Rows 0 to 3 of the input column make the first pair of output rows, rows 2 to 5 the second.
float8 TransformedColumn(const __global INPUT0_TYPE* input, uint image, uint channel, uint top, uint x)
{
    float d[6];
    for (uint row = 0; row < 6; ++row) {
        d[row] = InputAt(input, image, channel, top + row, x);
    }
    return (float8)(d[0] - d[2], d[1] + d[2], d[2] - d[1], d[1] - d[3],
                    d[2] - d[4], d[3] + d[4], d[4] - d[3], d[3] - d[5]);
}

// The 6 x 3 layout holds the taps at the points 1 and -1 scaled by -2/9; the 2 x 3 transform wants them halved.
float8 TransformedTaps(const __global FILTER_TYPE* weights, uint feature, uint channel, uint x)
{
    const float4 taps = (float4)(TransformedTap(weights, feature, channel, 0, x),
                                 -2.25f * TransformedTap(weights, feature, channel, 1, x),
                                 -2.25f * TransformedTap(weights, feature, channel, 2, x),
                                 TransformedTap(weights, feature, channel, 7, x));
    return (float8)(taps, taps);
}

float OutputRow(float8 m, uint row)
{
    const float4 pair = row < 2 ? m.lo : m.hi;
    return row % 2 == 0 ? pair.x + pair.y + pair.z : pair.y - pair.z - pair.w;
}

#include "winograd_kernel.clh"
