#include "elements.clh"

// The first half of an LSTM step: one gate value of one batch entry, before its activation.
__attribute__((reqd_work_group_size(LWG_WIDTH, LWG_HEIGHT, LWG_DEPTH)))
__kernel void lstm_gemm(const __global INPUT0_TYPE* input, const __global WEIGHTS_TYPE* weights,
#if BIAS_TERM
                        const __global BIAS_TYPE* biases,
#endif
#if HIDDEN_TERM
                        const __global RECURRENT_TYPE* recurrent, const __global HIDDEN_TYPE* hidden,
#endif
                        __global OUTPUT_TYPE* output,
                        uint inputSeqElementNum, uint hiddenSeqElementNum, uint direction)
{
    const uint y = get_global_id(0);
    const uint b = get_global_id(1);
    if (y >= OUTPUT_SIZE_X) {
        return;
    }

    float sum = 0.0f;
    for (uint x = 0; x < INPUT0_SIZE_X; ++x) {
        sum += input[INDEX(INPUT0, b, inputSeqElementNum, 0, x)] * weights[INDEX(WEIGHTS, 0, direction, y, x)];
    }
#if HIDDEN_TERM
    for (uint x = 0; x < HIDDEN_SIZE_X; ++x) {
        sum += hidden[INDEX(HIDDEN, b, hiddenSeqElementNum, direction, x)] *
               recurrent[INDEX(RECURRENT, 0, direction, y, x)];
    }
#endif
#if BIAS_TERM
    // A row holds the biases of the input weights, then those of the recurrence weights.
    sum += biases[INDEX(BIAS, 0, 0, direction, y)] + biases[INDEX(BIAS, 0, 0, direction, BIAS_SIZE_X / 2 + y)];
#endif
    output[INDEX(OUTPUT, b, direction, 0, y)] = sum;
}
