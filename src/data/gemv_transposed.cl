#include "activation.clh"
#include "group_sum.clh"

// The transposed matrix times a vector, on float data: element j of the result is column j of the matrix times the
// vector. The arguments are those of the other matrix-vector kernels, and so are their meanings: the matrix has h rows
// of w elements, and start_index and stride bound the part of each row that is used. Here the elements of a row
// belong to different results, so those bounds choose the results that are written.
//
// A work group computes two neighbouring elements of one result in the batch. Its items take turns at the rows, and
// each reads the two elements of its row that the group needs.

#define ITEMS 16
#define COLUMNS 2

__attribute__((reqd_work_group_size(ITEMS, 1, 1)))
__kernel void gemv_T_subgroup16x2_ff_SIMD16(const __global float* matrix, const __global float* vector,
#if C_TERM
                                            const __global float* c,
#endif
                                            __global float* output,
                                            int h, int k, int w, float alphaFloat, float betaFloat,
                                            int off0, int off1, int off2, int offd,
                                            int ldA, int ldB, int ldC, int ldDst,
                                            int numChannel, int csA, int csB, int csC, int csdst,
                                            int bsA, int bsB, int bsC, int bsdst,
                                            int start_index, int stride)
{
    __local float scratch[ITEMS];
    const int item = get_local_id(0);
    const int first = start_index + (int)get_group_id(1) * COLUMNS;
    const int end = min(start_index + stride, w);
    const int channel = (int)get_group_id(2) % numChannel;
    const int batch = (int)get_group_id(2) / numChannel;
    const int matrixStart = off0 + batch * bsA + channel * csA;
    const int vectorStart = off1 + batch * bsB + channel * csB;

    float sums[COLUMNS] = {0.0f};
    for (int row = item; row < h; row += ITEMS) {
        const float x = vector[vectorStart + row * ldB];
        for (int j = 0; j < COLUMNS; ++j) {
            sums[j] += first + j < end ? matrix[matrixStart + row * ldA + first + j] * x : 0.0f;
        }
    }

    for (int j = 0; j < COLUMNS; ++j) {
        const float sum = GroupSum(sums[j], scratch, ITEMS);
        const int column = first + j;
        if (item == 0 && column < end) {
            // ALPHA says that alpha is 1, BETA that beta is not 0.
            float value = ALPHA ? sum : alphaFloat * sum;
#if C_TERM && BETA
            value += betaFloat * c[off2 + batch * bsC + channel * csC + column * ldC];
#endif
            output[offd + batch * bsdst + channel * csdst + column * ldDst] = Activation(value);
        }
    }
}
