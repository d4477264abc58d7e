#pragma once

#include "metacommands/convolution_plan.h"

namespace NUVRA {

/// The source, options, scalars and groups of the kernel that computes the output. Its cache key is the descriptor.
KernelSetup SetupMainKernel(const ConvolutionKernelPlan& plan);

} // namespace NUVRA
