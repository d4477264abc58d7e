#include "elements.clh"
#include "filter_layouts.clh"

// Transforms each column of three taps for Winograd's minimal filtering: into four values for tiles of two rows
// (`sep_type` 4), or into eight for tiles of six rows (`sep_type` 8). One work item does one column.
__attribute__((reqd_work_group_size(1, 1, 32)))
__kernel void reorder_weights_winograd(const __global INPUT0_TYPE* input, __global OUTPUT_TYPE* output, uint sep_type,
                                       uint input0_feature_num, uint input0_ofm_pitch, uint input0_ifm_pitch,
                                       uint input0_x_pitch, uint input0_y_pitch, uint output_offset,
                                       uint output_feature_num, uint output_size_x, uint output_size_y)
{
    const uint tile = get_global_id(0);
    const uint x = get_global_id(1);
    const uint o = get_global_id(2) / input0_feature_num;
    const uint i = get_global_id(2) % input0_feature_num;
    if (o >= output_feature_num) {
        return;
    }
    const uint top = o * input0_ofm_pitch + i * input0_ifm_pitch + tile * 3 * input0_y_pitch + x * input0_x_pitch;
    const float k0 = LOAD(INPUT0_TYPE, input, top);
    const float k1 = LOAD(INPUT0_TYPE, input, top + input0_y_pitch);
    const float k2 = LOAD(INPUT0_TYPE, input, top + 2 * input0_y_pitch);

    // The offset counts elements of the input's type, which may be the wider one.
    output = (__global OUTPUT_TYPE*)((__global INPUT0_TYPE*)output + output_offset);

    if (sep_type == 4) {
        const float values[4] = {k0, 0.5f * (k0 + k1 + k2), 0.5f * (k0 - k1 + k2), k2};
        const uint slice = o / 8 + i * (output_feature_num / 8);
        for (uint row = 0; row < 4; ++row) {
            const uint line = x + output_size_y * (tile * 4 + row + slice * output_size_x);
            STORE(OUTPUT_TYPE, output, o % 8 + 8 * line, values[row]);
        }
    } else if (sep_type == 8) {
        const float values[8] = {k0,
                                 0.222222222f * (-k0 - k1 - k2),
                                 0.222222222f * (-k0 + k1 - k2),
                                 0.011111111f * (k0 + 2.0f * k1 + 4.0f * k2),
                                 0.011111111f * (k0 - 2.0f * k1 + 4.0f * k2),
                                 0.177777778f * (4.0f * k0 + 2.0f * k1 + k2),
                                 0.177777778f * (4.0f * k0 - 2.0f * k1 + k2),
                                 k2};
        for (uint row = 0; row < 8; ++row) {
            const uint index = WinogradIndex(o, output_feature_num, i, input0_feature_num, tile * 8 + row, x,
                                             output_size_y);
            STORE(OUTPUT_TYPE, output, index, values[row]);
        }
    }
}
