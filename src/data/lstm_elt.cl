#include "activation.clh"

DEFINE_ACTIVATION(ActivateGate, ACTIVATION_1_ACTIVATION_FUNCTION_, ACTIVATION1_ALPHA, ACTIVATION1_BETA)
DEFINE_ACTIVATION(ActivateCellInput, ACTIVATION_2_ACTIVATION_FUNCTION_, ACTIVATION2_ALPHA, ACTIVATION2_BETA)
DEFINE_ACTIVATION(ActivateCellOutput, ACTIVATION_3_ACTIVATION_FUNCTION_, ACTIVATION3_ALPHA, ACTIVATION3_BETA)

float Clip(float value)
{
#if USE_CLIP_THRESHOLD == 1
    const float high = FLOAT_OPTION(POS_CLIP_THRESHOLD);
    const float low = FLOAT_OPTION(NEG_CLIP_THRESHOLD);
    return value > high ? high : value < low ? low : value;
#else
    return value;
#endif
}

#define GATE(offset) Clip(input[INDEX(INPUT0, b, direction, 0, x + (offset))])

// The second half of an LSTM step: one element of the cell state and of the hidden state, from its four gate values.
// `cell` and `cellStateOutput` may be the same memory, and both may lie in the buffer of `input`.
__attribute__((reqd_work_group_size(LWG_WIDTH, LWG_HEIGHT, LWG_DEPTH)))
__kernel void lstm_elt(const __global INPUT0_TYPE* input,
#if OUTPUT_SEQUENCE_ENABLED
                       __global OUTPUT_TYPE* hiddenStateOutput,
#endif
#if OUTPUT_SINGLE_ENABLED
                       __global OUTPUT_TYPE* lastHiddenStateOutput,
#endif
                       __global OUTPUT_TYPE* cellStateOutput,
#if CELL_TERM
                       const __global OUTPUT_TYPE* cell,
#endif
                       uint seqElementNum, uint direction)
{
    const uint x = get_global_id(0);
    const uint b = get_global_id(1);
    if (x >= OUTPUT_SIZE_X) {
        return;
    }

    const float inputGate = ActivateGate(GATE(GEMM_OFFSET_I));
    float state = inputGate * ActivateCellInput(GATE(GEMM_OFFSET_Z));
#if CELL_TERM
    const float forgetGate = INPUT_FORGET ? 1.0f - inputGate : ActivateGate(GATE(GEMM_OFFSET_F));
    state += forgetGate * cell[INDEX(CELL, b, 0, direction, x)];
#endif
    const float hidden = ActivateCellOutput(state) * ActivateGate(GATE(GEMM_OFFSET_O));

#if OUTPUT_SEQUENCE_ENABLED
    hiddenStateOutput[INDEX(OUTPUT, b, seqElementNum, direction, x)] = hidden;
#endif
#if OUTPUT_SINGLE_ENABLED
    lastHiddenStateOutput[INDEX(OUTPUT, b, 0, direction, x)] = hidden;
#endif
    cellStateOutput[INDEX(OUTPUT_CELL, b, 0, direction, x)] = state;
}
