#include "elements.clh"

// The integer types are copied as they are.
#define LOAD_int(buffer, index) ((buffer)[index])
#define LOAD_uchar(buffer, index) ((buffer)[index])
#define LOAD_char(buffer, index) ((buffer)[index])
#define STORE_int(buffer, index, value) ((buffer)[index] = (value))
#define STORE_uchar(buffer, index, value) ((buffer)[index] = (value))
#define STORE_char(buffer, index, value) ((buffer)[index] = (value))

// Copies `Size` consecutive elements.
__attribute__((reqd_work_group_size(16, 1, 1)))
__kernel void copy(const __global INPUT0_TYPE* input, __global OUTPUT_TYPE* output,
                   uint Size, uint input_offset, uint output_offset)
{
    const uint i = get_global_id(0);
    if (i < Size) {
        STORE(OUTPUT_TYPE, output, output_offset + i, LOAD(INPUT0_TYPE, input, input_offset + i));
    }
}
