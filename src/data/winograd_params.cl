#include "winograd_record.clh"

// Stores its scalars as they come. OUTPUT_TYPE only gives the unit of `output_offset`.
__attribute__((reqd_work_group_size(16, 1, 1)))
__kernel void winograd_params(__global OUTPUT_TYPE* output, uint IDEPTH, uint ODEPTH, uint OWIDTH,
                              uint inputOffsetX, uint inputOffsetY, uint inputFeatureSliceOffset,
                              uint outputOffsetX, uint outputOffsetY, uint outputFeatureSliceOffset,
                              uint output_offset, uint activ_func, float activ_a, float activ_b)
{
    if (get_global_id(0) == 0) {
        const WinogradRecord record = {IDEPTH, ODEPTH, OWIDTH,
                                       inputOffsetX, inputOffsetY, inputFeatureSliceOffset,
                                       outputOffsetX, outputOffsetY, outputFeatureSliceOffset,
                                       output_offset, activ_func, activ_a, activ_b};
        *(__global WinogradRecord*)(output + output_offset) = record;
    }
}
