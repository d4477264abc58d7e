#include "elements.clh"

// One work item reduces one window. Padding holds no values: only the part of the window inside the input counts.
__attribute__((reqd_work_group_size(LWG_WIDTH, LWG_HEIGHT, LWG_DEPTH)))
__kernel void pooling_gpu(const __global INPUT0_TYPE* input, __global OUTPUT_TYPE* output)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    const int f = (int)get_global_id(2) % OUTPUT_FEATURE_NUM;
    const int b = (int)get_global_id(2) / OUTPUT_FEATURE_NUM;
    if (x >= OUTPUT_SIZE_X) {
        return;
    }

    int2 first = (int2)(x * STRIDE_SIZE_X - PADDING_SIZE_X, y * STRIDE_SIZE_Y - PADDING_SIZE_Y);
    int2 end = first + (int2)(POOL_SIZE_X, POOL_SIZE_Y);
#ifdef CHECK_BOUNDRY
    first = max(first, 0);
    end = min(end, (int2)(INPUT0_SIZE_X, INPUT0_SIZE_Y));
#endif

    float result = MAX_POOLING ? -INFINITY : 0.0f;
    int count = 0;
    for (int row = first.y; row < end.y; ++row) {
        for (int column = first.x; column < end.x; ++column, ++count) {
            const float value = LOAD(INPUT0_TYPE, input, INDEX(INPUT0, b, f, row, column));
            result = MAX_POOLING ? fmax(result, value) : result + (L2_POOLING ? value * value : value);
        }
    }

    if (count == 0) {
        result = 0.0f;
    } else if (AVG_POOLING) {
        result /= count;
    } else if (L2_POOLING) {
        result = sqrt(result);
    }
    STORE(OUTPUT_TYPE, output, INDEX(OUTPUT, b, f, y, x), result);
}
