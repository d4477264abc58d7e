#include "activation.clh"
#include "convolution_bias.clh"
#include "filter_layouts.clh"
#include "winograd_record.clh"

// A 3 x 3 convolution by Winograd's F(6,3) along Y, at the points 0, 1, -1, 2, -2, 1/2, -1/2 and infinity: six output
// rows take eight products for each filter column instead of eighteen. Input and output are packed.
//
// A work group computes a tile of 14 x 6 pixels for 16 output channels. It takes the input channels eight at a time:
// first its items transform the tile's 16 input columns into local memory, then each adds them to its own sums.

#ifndef SUB_GROUP_SIZE
#define SUB_GROUP_SIZE 8
#endif

#define TILE_WIDTH 14
#define TILE_HEIGHT 6
#define TILE_FEATURES 16
#define TAPS 3
#define GROUP_DEPTH 8
#define INPUT_COLUMNS (TILE_WIDTH + TAPS - 1)
#define ITEM_COLUMNS (INPUT_COLUMNS / SUB_GROUP_SIZE)
#define ITEM_FEATURES (TILE_FEATURES / GROUP_DEPTH)

uint PackedIndex(bool channelLast, uint features, uint height, uint width, uint b, uint f, uint y, uint x)
{
    return channelLast ? ((b * height + y) * width + x) * features + f : ((b * features + f) * height + y) * width + x;
}

// What lies beyond the padded input counts as 0. It only reaches pixels that are not stored.
float8 TransformedColumn(const __global INPUT0_TYPE* input, uint image, uint channel, uint top, uint x)
{
    float d[8];
    for (uint row = 0; row < 8; ++row) {
        const uint index = PackedIndex(INPUT0_LAYOUT_BYXF, INPUT0_FEATURE_NUM, INPUT_PADDED_HEIGHT, INPUT_PADDED_WIDTH,
                                       image, channel, top + row, x);
        d[row] = top + row < INPUT_PADDED_HEIGHT && x < INPUT_PADDED_WIDTH ? LOAD(INPUT0_TYPE, input, index) : 0.0f;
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
        const uint index = WinogradIndex(feature, FILTER_OFM_NUM, channel, INPUT0_FEATURE_NUM, row, x, TAPS);
        taps[row] = LOAD(FILTER_TYPE, weights, index);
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

// The codes are those of the driver's `WinogradActivation`.
float RecordedActivation(const __global WinogradRecord* record, float x)
{
    const float a = record->activationA;
    const float b = record->activationB;
    switch (record->activation) {
    case 1: return Relu(x);
    case 2: return LeakyRelu(x, a);
    case 4: return Linear(x, a, b);
    case 5: return Logistic(x);
    case 6: return HardSigmoid(x, a, b);
    case 7: return ScaledTanh(x, a, b);
    case 10: return Softsign(x);
    case 11: return Elu(x, a);
    default: return x;
    }
}

// The offsets of the weights and of the record count elements of UNIT_TYPE, whatever those buffers hold.
__attribute__((reqd_work_group_size(SUB_GROUP_SIZE, 1, GROUP_DEPTH)))
__kernel void fused_winograd_conv_6x3(const __global INPUT0_TYPE* input, __global OUTPUT_TYPE* output,
                                      const __global UNIT_TYPE* filter, BIAS_PARAMETER
                                      const __global UNIT_TYPE* parameters, uint split_index)
{
    const __global FILTER_TYPE* weights = (const __global FILTER_TYPE*)(filter + FILTER_OFFSET);
    const uint left = get_group_id(0) * TILE_WIDTH;
    const uint top = get_group_id(1) * TILE_HEIGHT;
    const uint image = get_global_id(2) * ITEM_FEATURES / FILTER_OFM_NUM;
    const uint firstFeature = get_global_id(2) * ITEM_FEATURES % FILTER_OFM_NUM;
    const uint firstColumn = get_local_id(0) * ITEM_COLUMNS;
    const bool inTile = firstColumn < TILE_WIDTH;

    __local float8 columns[GROUP_DEPTH][INPUT_COLUMNS];
    float8 sums[ITEM_FEATURES][ITEM_COLUMNS] = {{0.0f}};
    for (uint firstChannel = 0; firstChannel < INPUT0_FEATURE_NUM; firstChannel += GROUP_DEPTH) {
        const uint slot = get_local_id(2);
        for (uint x = firstColumn; x < firstColumn + ITEM_COLUMNS; ++x) {
            columns[slot][x] = TransformedColumn(input, image, firstChannel + slot, top, left + x);
        }
        barrier(CLK_LOCAL_MEM_FENCE);
        for (uint step = 0; inTile && step < GROUP_DEPTH * TAPS; ++step) {
            const uint channel = step / TAPS;
            const uint tapX = step % TAPS;
            for (uint f = 0; f < ITEM_FEATURES; ++f) {
                const float8 taps = TransformedTaps(weights, firstFeature + f, firstChannel + channel, tapX);
                for (uint c = 0; c < ITEM_COLUMNS; ++c) {
                    sums[f][c] += taps * columns[channel][firstColumn + c + tapX];
                }
            }
        }
        barrier(CLK_LOCAL_MEM_FENCE);
    }

    const __global WinogradRecord* record = (const __global WinogradRecord*)(parameters + WINO_PARAMS_OFFSET);
    for (uint sum = 0; inTile && sum < ITEM_FEATURES * ITEM_COLUMNS; ++sum) {
        const uint f = sum / ITEM_COLUMNS;
        const uint c = sum % ITEM_COLUMNS;
        const uint x = left + firstColumn + c;
        for (uint y = top; x < INOUT_WIDTH && y < min(top + TILE_HEIGHT, (uint)INOUT_HEIGHT); ++y) {
            const float value = OutputRow(sums[f][c], y - top) + BIAS(firstFeature + f);
            const uint index = PackedIndex(OUTPUT_LAYOUT_BYXF, FILTER_OFM_NUM, INOUT_HEIGHT, INOUT_WIDTH, image,
                                           firstFeature + f, y, x);
            STORE(OUTPUT_TYPE, output, OUTPUT_OFFSET + index, RecordedActivation(record, value));
        }
    }
}
