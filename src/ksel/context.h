#pragma once

#include <cstdint>
#include <span>

namespace NUVRA {
class AdapterRecord;
}

namespace KSEL {

/// What a client of the library sets up once: its platform and the switches that steer registration and choice.
struct Context {
    const NUVRA::AdapterRecord* platformInfo = nullptr; ///< May be null: no platform limits then apply.
    uint32_t gemmBasedEnabled = 1;
    uint32_t convolutionKernelFilter = 0xFFFFFFFF; ///< A kernel id, or all convolution kernels.
    uint32_t gemmKernelFilter = 0xFFFFFFFF;        ///< A kernel id, or all GEMM kernels.
    uint32_t maskEnabled = 1;
    uint32_t gemmBasedShapeListEnabled = 1;
    uint32_t tiledGemmBasedEnabled = 1;
    uint32_t winogradEnabled = 1;
    uint32_t winogradHalfWeights = 1;
    uint32_t ignoreShapeHeuristics = 0;
    uint32_t forcedKernelId = 0xFFFFFFFF; ///< A kernel id, or no kernel forced.
    uint32_t enableBatchedGemm = 0;
    uint32_t gemmLikeMaskDisabled = 1;
};

/// The client owns the context; `DestroyContext` releases it.
Context* CreateContext(const NUVRA::AdapterRecord* platformInfo);

/// Empties the selector registries of the process, then releases the context, which may be null.
void DestroyContext(Context* context);

/// The hash of the shape keys, a lookup2 mix of each word in turn.
uint64_t ShapeHash(std::span<const uint32_t> words);

} // namespace KSEL
