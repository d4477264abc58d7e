#include "activation.clh"
#include "convolution_bias.clh"
#include "filter_layouts.clh"

// The blocked direct convolution. A work item sums a block of output pixels of one channel, so each weight that it
// loads serves the whole block. The items of a group share the block and differ in the channel: they read the same
// input values, and weights that lie side by side.

#define TAP_COUNT (FILTER_IFM_NUM * FILTER_SIZE_Y * FILTER_SIZE_X)
#define ALIGNED_OFM_NUM ((FILTER_OFM_NUM + SUB_GROUP_SIZE - 1) / SUB_GROUP_SIZE * SUB_GROUP_SIZE)

// Coordinates count from the corner of the padding. With a mask there is no padded copy, and the mask tells which
// columns and rows the application's own tensor has.
#if MASK_TERM
#define IS_INPUT(y, x) (mask[x] & mask[INPUT_PADDED_WIDTH + (y)])
#define INPUT_INDEX(b, f, y, x) \
    ((b) * INPUT_ORIG_BATCH_PITCH + (f) * INPUT_ORIG_FEATURE_PITCH + ((y) - PADDING_SIZE_Y) * INPUT_ORIG_Y_PITCH + \
     ((x) - PADDING_SIZE_X) * INPUT_ORIG_X_PITCH)
#else
#define IS_INPUT(y, x) true
#define INPUT_INDEX(b, f, y, x) \
    ((b) * INPUT0_BATCH_PITCH + (f) * INPUT0_FEATURE_PITCH + (y) * INPUT0_Y_PITCH + (x) * INPUT0_X_PITCH)
#endif

#ifndef INPUT0_OFFSET
#define INPUT0_OFFSET 0
#endif

__attribute__((reqd_work_group_size(1, 1, SUB_GROUP_SIZE)))
__kernel void convolution_gpu_bfyx_os_iyx_osv16(const __global UNIT_TYPE* input, __global UNIT_TYPE* output,
                                                const __global UNIT_TYPE* weights, BIAS_PARAMETER
#if MASK_TERM
                                                const __global MASK_TYPE* mask,
#endif
                                                uint split_index)
{
    const uint left = get_global_id(0) * OUTPUT_BLOCK_WIDTH;
    const uint top = get_global_id(1) * OUTPUT_BLOCK_HEIGHT;
    const uint feature = get_global_id(2) % ALIGNED_OFM_NUM;
    const uint image = get_global_id(2) / ALIGNED_OFM_NUM;
    if (feature >= FILTER_OFM_NUM) {
        return;
    }
    const uint columns = min((uint)OUTPUT_BLOCK_WIDTH, OUTPUT_SIZE_X - left);
    const uint rows = min((uint)OUTPUT_BLOCK_HEIGHT, OUTPUT_SIZE_Y - top);

    float sums[OUTPUT_BLOCK_HEIGHT][OUTPUT_BLOCK_WIDTH] = {{0.0f}};
    for (uint tap = 0; tap < TAP_COUNT; ++tap) {
        const uint weightIndex = FILTER_OFFSET + SlicedIndex(SUB_GROUP_SIZE, feature, tap, TAP_COUNT);
        const float weight = LOAD(UNIT_TYPE, weights, weightIndex);
        const uint channel = tap / (FILTER_SIZE_Y * FILTER_SIZE_X);
        const uint tapY = tap / FILTER_SIZE_X % FILTER_SIZE_Y * DILATION_SIZE_Y;
        const uint tapX = tap % FILTER_SIZE_X * DILATION_SIZE_X;
        for (uint row = 0; row < rows; ++row) {
            for (uint column = 0; column < columns; ++column) {
                const uint y = (top + row) * STRIDE_SIZE_Y + tapY;
                const uint x = (left + column) * STRIDE_SIZE_X + tapX;
                if (IS_INPUT(y, x)) {
                    const uint index = INPUT0_OFFSET + INPUT_INDEX(image, channel, y, x);
                    sums[row][column] += weight * LOAD(UNIT_TYPE, input, index);
                }
            }
        }
    }

    const float bias = BIAS(feature);
    for (uint row = 0; row < rows; ++row) {
        for (uint column = 0; column < columns; ++column) {
            const uint index = INDEX(OUTPUT, image, feature, top + row, left + column);
            STORE(UNIT_TYPE, output, index, Activation(sums[row][column] + bias));
        }
    }
}
