#pragma once

#include "ksel/descriptor_checks.h"
#include "ksel/kernel_database.h"

// From a metacommand's descriptor to the library's descriptions, and from those to what a kernel must support.

namespace KSEL {

/// 0 for a type that no kernel takes.
uint32_t DataTypeBit(NUVRA::TensorDataType type);

/// The precision bit of a matrix product (metacommand precisions 0 to 5).
uint32_t GemmPrecisionBit(NUVRA::TensorDataType precision);

TensorDesc TranslateTensorDesc(const NUVRA::MetaCommandTensorDesc& tensor);

ConvolutionDesc TranslateConvolutionDesc(const NUVRA::ConvolutionDesc& desc);
void NormalizeConvolutionDesc(ConvolutionDesc& desc);

GemmDesc TranslateGemmDesc(const NUVRA::GemmDesc& desc);
/// The product of the filter with the unrolled input.
GemmDesc BuildGemmBasedGemmDesc(const ConvolutionDesc& desc);
void FinalizeGemmDesc(GemmDesc& desc);

/// Whether each factor of a query is a matrix rather than a vector.
struct QueryMatrices {
    uint32_t isMatrixA;
    uint32_t isMatrixB;
};
QueryMatrices MatricesOfQuery(const NUVRA::GemmQueryDesc& desc);

CapabilityMasks BuildConvolutionRequest(const ConvolutionDesc& desc);
CapabilityMasks BuildGemmRequest(const GemmDesc& desc);
CapabilityMasks BuildConvolutionQueryRequest(const ConvolutionLayoutQuery& query);
CapabilityMasks BuildGemmBasedQueryRequest(const ConvolutionLayoutQuery& query);
CapabilityMasks BuildGemmQueryRequest(const GemmLayoutQuery& query);

} // namespace KSEL
