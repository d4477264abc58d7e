#pragma once

#include "ksel/descriptions.h"

#include <velna/metacommand_descs.h>
#include <velna/metacommand_query.h>

// Whether the library can serve a descriptor, and the steps that bring a description into the form that the
// selectors judge.

namespace KSEL {

using ConvolutionLayoutQuery = NUVRA::MetaCommandTensorRequirementQuery<NUVRA::ConvolutionQueryDesc>;
using GemmLayoutQuery = NUVRA::MetaCommandTensorRequirementQuery<NUVRA::GemmQueryDesc>;

/// False for the activations that no kernel can apply to each element as it stores it.
bool IsActivationServed(const NUVRA::MetaCommandActivationDesc& activation);

bool CheckConvolutionDescriptor(const NUVRA::ConvolutionDesc& desc);
bool CheckGemmDescriptor(const NUVRA::GemmDesc& desc);
bool CheckConvolutionQuery(const ConvolutionLayoutQuery& query);
bool CheckGemmQuery(const GemmLayoutQuery& query);

/// The precision bit of a convolution (metacommand precisions 0 to 4).
uint32_t ConvolutionPrecisionBit(NUVRA::TensorDataType precision);

/// Fills `mode` to `activationAbsent`.
void TranslateConvolutionAttributes(const NUVRA::ConvolutionAttributes& attributes, ConvolutionDesc& desc);

/// Sets the layout class and the broadcast mask.
void NormalizeTensorDesc(TensorDesc& tensor);

/// Give the dimensions of size 1 without a stride the stride that they would have when packed in that order.
void AdjustFirstClassLayout(TensorDesc& tensor);
void AdjustSecondClassLayout(TensorDesc& tensor);

/// Decides whether the input must first be copied with room around it, and describes that copy.
void AnalyzePadding(ConvolutionDesc& desc);

/// Whether the convolution can run as an unrolling of its input followed by a matrix product.
uint32_t IsGemmBasedConvolution(const ConvolutionDesc& desc);

/// A transposed factor that is a vector becomes an untransposed one.
void CleanUpVectorTransforms(GemmDesc& desc);

} // namespace KSEL
