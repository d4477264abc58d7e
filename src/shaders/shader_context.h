/*
 * Gathers the services and caches that one device's shaders share, some held by reference and
 * owned elsewhere, the others built here and destroyed with the context.
 */
#pragma once

#include "shaders/in_flight_table.h"
#include "shaders/kernel_cache.h"
#include "shaders/scratch_space.h"
#include "shaders/shader_cache.h"

namespace NUVRA {

class OclCompiler;
class VectorComputeCompiler;

/// What the shaders and the compiles of one device share.
struct ShaderContext : Pinned {
    ShaderContext(const AdapterContext& adapterContext, const ShaderCompiler& shaderCompiler,
                  OclCompiler& kernelCompiler, VectorComputeCompiler& vectorCompiler, RuntimeDeviceHandle runtimeDevice,
                  GpuMemoryPool& scratchSpacePool)
        : adapter(adapterContext), compiler(shaderCompiler), oclCompiler(kernelCompiler), vectorCompute(vectorCompiler),
          scratchPool(scratchSpacePool), cache(adapter, runtimeDevice), kernelCache(compiler),
          scratchSpaces(scratchPool)
    {}

    // The references come before the caches because members are initialised in the order of their
    // declaration, and `cache`, `kernelCache` and `scratchSpaces` are constructed from them.
    // Moving one below its user would hand over an unbound reference.
    const AdapterContext& adapter;
    const ShaderCompiler& compiler;
    OclCompiler& oclCompiler;
    VectorComputeCompiler& vectorCompute;
    GpuMemoryPool& scratchPool;

    ShaderCache cache;
    KernelCache kernelCache;
    ScratchSpaceMap scratchSpaces;
    InFlightTable inFlight;
};

} // namespace NUVRA
