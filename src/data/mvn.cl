#include "activation.clh"
#include "group_sum.clh"

// One work group normalises one data set, which is one channel of one image. Its items take the elements in turn.

#define AT(tensor, i) INDEX(tensor, b, f, (i) / OUTPUT_SIZE_X, (i) % OUTPUT_SIZE_X)

// A dimension of size 1 is broadcast, whatever its pitch.
#define BROADCAST_AT(tensor, i) \
    INDEX(tensor, tensor##_BATCH_NUM == 1 ? 0 : b, tensor##_FEATURE_NUM == 1 ? 0 : f, \
          tensor##_SIZE_Y == 1 ? 0 : (i) / OUTPUT_SIZE_X, tensor##_SIZE_X == 1 ? 0 : (i) % OUTPUT_SIZE_X)

__attribute__((reqd_work_group_size(LWS, 1, 1)))
__kernel void mvn_gpu_bfyx_opt(const __global UNIT_TYPE* input, __global UNIT_TYPE* output
#if BIAS_USED
                               , const __global UNIT_TYPE* bias
#endif
#if SCALE_USED
                               , const __global UNIT_TYPE* scale
#endif
)
{
    __local float scratch[LWS];
    const uint f = (uint)get_group_id(1) % OUTPUT_FEATURE_NUM;
    const uint b = (uint)get_group_id(1) / OUTPUT_FEATURE_NUM;
    const uint first = get_local_id(0);
    const uint end = ITEMS_NUM * LWS + LEFTOVERS;

    float sum = 0.0f;
    for (uint i = first; i < end; i += LWS) {
        sum += LOAD(UNIT_TYPE, input, AT(INPUT, i));
    }
    const float mean = GroupSum(sum, scratch, LWS) / DATA_SET_SIZE;

#if NORMALIZE_VARIANCE
    // A second pass: the mean of the squares less the square of the mean would cancel.
    float squares = 0.0f;
    for (uint i = first; i < end; i += LWS) {
        const float deviation = LOAD(UNIT_TYPE, input, AT(INPUT, i)) - mean;
        squares += deviation * deviation;
    }
    const float factor = rsqrt(GroupSum(squares, scratch, LWS) / DATA_SET_SIZE + FLOAT_OPTION(EPSILON));
#else
    const float factor = 1.0f;
#endif

    for (uint i = first; i < end; i += LWS) {
        float value = (LOAD(UNIT_TYPE, input, AT(INPUT, i)) - mean) * factor;
#if SCALE_USED
        value *= LOAD(UNIT_TYPE, scale, BROADCAST_AT(SCALE, i));
#endif
#if BIAS_USED
        value += LOAD(UNIT_TYPE, bias, BROADCAST_AT(BIAS, i));
#endif
        STORE(UNIT_TYPE, output, AT(OUTPUT, i), Activation(value));
    }
}
