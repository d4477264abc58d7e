#pragma once

#include "ksel/auxiliary_shaders.h"
#include "ksel/convolution_selector.h"
#include "ksel/gemm_selectors.h"

#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

// The front end of the library: the process-wide selectors, and the entry points that ask them.

namespace KSEL {

/// In registration order; the first that applies is chosen.
extern std::vector<std::unique_ptr<ConvolutionShaderSelector>> convolutionSelectors;
extern std::vector<std::unique_ptr<GemmbasedConvolutionSelector>> gemmBasedConvolutionSelectors;
extern std::vector<std::unique_ptr<GemmShaderSelector>> gemmSelectors;
extern std::vector<std::unique_ptr<MaskShaderSelector>> maskSelectors;

/// Registration and teardown change the registries of every adapter of the process, so they take this first.
extern std::mutex registryMutex;

/// The hashes of the shapes that run faster as a matrix product, measured on each product.
extern const std::unordered_set<uint64_t> gemmBasedConvolutionShapes;

/// The hashes of the shapes that the GEMM-like kernels were measured to run best.
extern const std::unordered_set<uint64_t> gemmLikeShapes;

/// The shape of a convolution with its platform, as the measurements were keyed.
uint64_t ConvolutionShapeHash(const ConvolutionDesc& desc, const NUVRA::AdapterRecord* platformInfo);

uint64_t GemmLikeShapeHash(const ConvolutionDesc& desc);

/// Fills the kernel database when it is empty, then appends the selectors that the context's switches name to
/// the registries of the process. A second call appends them again.
void RegisterSelectors(const Context& context);

/// A holder of the description of the first kernel that can run the convolution, or null.
HolderPtr SelectConvolutionShader(const Context& context, const NUVRA::ConvolutionDesc& desc);

/// Fills the list with the layouts that the convolution kernels accept; leaves it empty for a query they cannot
/// serve.
void QueryConvolutionTensorRequirements(const Context& context, const ConvolutionLayoutQuery& query,
                                        ConvolutionRequirementList& list);

/// No selector takes part in a copy.
HolderPtr CreateCopyShader(const CopyParams& params);

/// The mask that stands in for the padded copy of the convolution's input, or null where none serves.
HolderPtr CreateMaskShader(const ConvolutionDesc& desc);

/// A holder of the description of the first matrix kernel that can run the product, or null.
HolderPtr SelectGemmShader(const Context& context, const NUVRA::GemmDesc& desc);

/// Fills the list with the layouts that the matrix kernels accept; leaves it empty for a query they cannot serve.
void QueryGemmTensorRequirements(const Context& context, const GemmLayoutQuery& query, GemmRequirementList& list);

/// Places the buffers that a description and its sub-shaders keep, and gives the bytes of both resources. Both
/// descriptors have the same first four tensors.
void GetResourceSizes(const ShaderHolder& holder, const NUVRA::ConvolutionDesc& desc, uint64_t& persistentSize,
                      uint64_t& temporarySize);
void GetResourceSizes(const ShaderHolder& holder, const NUVRA::GemmDesc& desc, uint64_t& persistentSize,
                      uint64_t& temporarySize);

} // namespace KSEL
