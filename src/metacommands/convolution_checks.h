#pragma once

#include <velna/adapter_record.h>
#include <velna/metacommand_descs.h>

namespace NUVRA {

/// Each returns, or throws a `Refusal`. The creation check sees the strides as the application gave them.
void CheckConvolutionQuerySupport(const ConvolutionQueryDesc& desc, const AdapterRecord& adapter);
void CheckConvolutionSupport(const ConvolutionDesc& desc, const AdapterRecord& adapter);

/// Whether the Winograd kernel can run the convolution, and pays off, once the layouts are right.
bool IsWinogradLayoutEligible(const ConvolutionQueryDesc& desc);
bool IsWinogradApplicable(const ConvolutionDesc& desc);

} // namespace NUVRA
