#include "elements.clh"
#include "filter_layouts.clh"

// Copies a filter from its plain layout into the one that the options name. One work item moves one weight.

#if !INPUT0_SIMPLE
#error "input layout - not supported"
#endif

float LoadWeight(const __global INPUT0_TYPE* input, uint o, uint i, uint y, uint x)
{
    return LOAD(INPUT0_TYPE, input, INPUT0_OFFSET + o * INPUT0_OFM_PITCH + i * INPUT0_IFM_PITCH + y * INPUT0_Y_PITCH +
                                        x * INPUT0_X_PITCH);
}

// `tap` runs over the input channels, rows and columns together.
float LoadFlattenedWeight(const __global INPUT0_TYPE* input, uint o, uint tap)
{
    const uint row = tap / INPUT0_SIZE_X;
    return LoadWeight(input, o, row / INPUT0_SIZE_Y, row % INPUT0_SIZE_Y, tap % INPUT0_SIZE_X);
}

#if OUTPUT_LAYOUT_IMAGE_2D_WEIGHTS_C1_B_FYX

// The image's own format decides between float and half.
__attribute__((reqd_work_group_size(SUB_GROUP_SIZE, 1, 1)))
__kernel void reorder_weights(const __global INPUT0_TYPE* input, __write_only image2d_t output)
{
    const int2 texel = (int2)(get_global_id(0), get_global_id(1));
    write_imagef(output, texel, (float4)(LoadFlattenedWeight(input, texel.x, texel.y), 0.0f, 0.0f, 0.0f));
}

#else

uint TapIndex(uint i, uint y, uint x)
{
    return i * OUTPUT_IFM_PITCH + y * OUTPUT_Y_PITCH + x * OUTPUT_X_PITCH;
}

uint OutputIndex(uint o, uint i, uint y, uint x)
{
#if OUTPUT_SIMPLE
    return TapIndex(i, y, x) + o * OUTPUT_OFM_PITCH;
#elif defined OUTPUT_LAYOUT_OS_IYX_OSV16 || defined OUTPUT_LAYOUT_OS_I_OSV16 || \
    defined OUTPUT_LAYOUT_OS_I_OSV8__AI8 || defined OUTPUT_LAYOUT_OS_I_OSV16__AI8
    return SlicedIndex(SUB_GROUP_SIZE, o, TapIndex(i, y, x), OUTPUT_OFM_PITCH);
#elif defined OUTPUT_LAYOUT_OS_IYX_OSV16_ROTATE_180
    return SlicedIndex(SUB_GROUP_SIZE, o, TapIndex(i, OUTPUT_SIZE_Y - 1 - y, OUTPUT_SIZE_X - 1 - x), OUTPUT_OFM_PITCH);
#elif defined OUTPUT_LAYOUT_I_YXS_OS_YXSV2_OSV16
    const uint tap = y * OUTPUT_SIZE_X + x;
    return PairedIndex(SUB_GROUP_SIZE, o, i * (OUTPUT_IFM_PITCH / OUTPUT_X_PITCH) + tap, tap % 2, OUTPUT_X_PITCH);
#elif defined OUTPUT_LAYOUT_IY_XS_OS_XSV2_OSV16__AO32 || defined OUTPUT_LAYOUT_IY_XS_OS_XSV2_OSV8__AO32
    const uint rowLine = i * (OUTPUT_IFM_PITCH / OUTPUT_X_PITCH) + y * (OUTPUT_Y_PITCH / OUTPUT_X_PITCH);
    return RowPairedIndex(SUB_GROUP_SIZE, o, rowLine, x, OUTPUT_SIZE_X, OUTPUT_X_PITCH);
#else
#error "output layout - not supported"
#endif
}

// The lanes of a slice that have no output channel stay unwritten.
__attribute__((reqd_work_group_size(SUB_GROUP_SIZE, 1, 1)))
__kernel void reorder_weights(const __global INPUT0_TYPE* input, __global OUTPUT_TYPE* output)
{
    const uint o = get_global_id(0);
    const uint i = get_global_id(1);
    const uint y = OUTPUT_DIMS == 4 ? get_global_id(2) / INPUT0_SIZE_X : 0;
    const uint x = OUTPUT_DIMS == 4 ? get_global_id(2) % INPUT0_SIZE_X : 0;
    if (o >= OUTPUT_FEATURE_NUM) {
        return;
    }
#if OUTPUT_DIMS == 4 && INPUT0_DIMS == 2
    const float weight = LoadWeight(input, o, (i * OUTPUT_SIZE_Y + y) * OUTPUT_SIZE_X + x, 0, 0);
#elif OUTPUT_DIMS == 2 && INPUT0_DIMS == 4
    const float weight = LoadFlattenedWeight(input, o, i);
#else
    const float weight = LoadWeight(input, o, i, y, x);
#endif
    STORE(OUTPUT_TYPE, output, OUTPUT_OFFSET + OutputIndex(o, i, y, x), weight);
}

#endif
