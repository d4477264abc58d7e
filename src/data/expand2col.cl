#include "elements.clh"

// Unfolds one packed image into a matrix with a row for each channel and filter tap, and a column for each output
// pixel. One work item writes the window of one channel and one pixel.
__attribute__((reqd_work_group_size(SUB_GROUP_SIZE, 1, 1)))
__kernel void expand2col(const __global UNIT_TYPE* input, __global UNIT_TYPE* output,
                         int input_feature, int input_height, int input_width,
                         int kernel_height, int kernel_width, int start_pad_height, int start_pad_width,
                         int stride_height, int stride_width, int dilation_height, int dilation_width,
                         int output_feature, int output_height, int output_width,
                         int input_offset, int output_offset)
{
    const int id = get_global_id(0);
    const int pixels = output_height * output_width;
    if (id >= input_feature * pixels) {
        return;
    }
    const int channel = id / pixels;
    const int pixel = id % pixels;
    const int top = pixel / output_width * stride_height - start_pad_height;
    const int left = pixel % output_width * stride_width - start_pad_width;

    int target = output_offset + channel * kernel_height * kernel_width * pixels + pixel;
    for (int tapY = 0; tapY < kernel_height; ++tapY) {
        for (int tapX = 0; tapX < kernel_width; ++tapX, target += pixels) {
            const int y = top + tapY * dilation_height;
            const int x = left + tapX * dilation_width;
            float value = 0.0f;
            if (y >= 0 && y < input_height && x >= 0 && x < input_width) {
                value = LOAD(UNIT_TYPE, input, input_offset + (channel * input_height + y) * input_width + x);
            }
            STORE(UNIT_TYPE, output, target, value);
        }
    }
}
