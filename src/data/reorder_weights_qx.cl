// Reorder_weights_qx_1x1(input, output, WEI_OFFSET, IC, OC, OC_BLOCK, K_SIZE, WEIGHT_IC_BLOCK, INT_BLOCK, DOT_DEPTH)
//
// The QX reorder of 1 x 1 filters. No convolution kernel of this generation reads its layout, so it has no body here.
