// Writes one entry for each column of the padded input and then one for each row: all ones inside the input, else 0.
__attribute__((reqd_work_group_size(16, 1, 1)))
__kernel void vector_mask(__global MASK_TYPE* mask, uint mask_size, uint mask_x_start, uint mask_x_end,
                          uint mask_y_start, uint mask_y_end, uint output_offset)
{
    const uint i = get_global_id(0);
    if (i < mask_size) {
        const bool inside = (i >= mask_x_start && i < mask_x_end) || (i >= mask_y_start && i < mask_y_end);
        mask[output_offset + i] = inside ? (MASK_TYPE)~0u : 0;
    }
}
