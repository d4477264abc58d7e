#include "elements.clh"

// Copies the input into a packed buffer with a border of zeros. One work item writes one element of that buffer.
__attribute__((reqd_work_group_size(16, 1, 1)))
__kernel void padding(const __global INPUT0_TYPE* input, __global OUTPUT_TYPE* output,
                      uint input_offset, uint input0_width, uint input0_height,
                      uint input0_pitch_x, uint input0_pitch_y, uint input0_feature_pitch, uint input0_batch_pitch,
                      uint output_offset, uint output_width, uint output_height,
                      uint output_pitch_x, uint output_pitch_y, uint output_feature_pitch,
                      uint output_offset_x, uint output_offset_y,
                      uint output_feature, uint output_batch, uint output_batch_pitch, uint layout_byxf)
{
    const uint id = get_global_id(0);
    if (id >= output_batch * output_batch_pitch) {
        return;
    }
    const uint image = id / output_batch_pitch;
    const uint pixel = layout_byxf ? id / output_feature : id;
    const uint feature = (layout_byxf ? id : id / (output_width * output_height)) % output_feature;
    const uint x = pixel % output_width;
    const uint y = pixel / output_width % output_height;

    // Left of the input and above it, these wrap to large values.
    const uint column = x - output_offset_x;
    const uint row = y - output_offset_y;
    float value = 0.0f;
    if (column < input0_width && row < input0_height) {
        value = LOAD(INPUT0_TYPE, input, input_offset + image * input0_batch_pitch + feature * input0_feature_pitch +
                                             row * input0_pitch_y + column * input0_pitch_x);
    }
    STORE(OUTPUT_TYPE, output, output_offset + image * output_batch_pitch + feature * output_feature_pitch +
                                   y * output_pitch_y + x * output_pitch_x, value);
}
