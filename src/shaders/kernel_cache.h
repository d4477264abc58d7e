#pragma once

#include "shaders/shader_compiler.h"
#include "shaders/stage_traits.h"

#include <map>
#include <mutex>
#include <shared_mutex>

namespace NUVRA {

/// Kernels of one stage, kept under their keys until the device goes.
template <class Head>
class StageKernelCache {
public:
    explicit StageKernelCache(const ShaderCompiler& compiler) : compiler_(compiler) {}

    ~StageKernelCache()
    {
        while (!kernels_.empty()) {
            kernels_.erase(kernels_.begin());
        }
    }

    /// Returns the kernel that the key has afterwards: one that was there first stays.
    const Head& Insert(uint64_t key, CompiledKernel<Head> kernel)
    {
        const std::lock_guard lock(mutex_);
        return *kernels_.try_emplace(key, std::move(kernel)).first->second;
    }

    /// Takes charge of a record straight from the compiler.
    const Head& Insert(uint64_t key, const Head& compiled)
    {
        return Insert(key, compiler_.Adopt<typename StageTraits<Head>::ReleaseKernel>(compiled));
    }

    const Head* Find(uint64_t key) const
    {
        const std::shared_lock lock(mutex_);
        const auto found = kernels_.find(key);
        return found == kernels_.end() ? nullptr : &*found->second;
    }

private:
    const ShaderCompiler& compiler_;
    mutable std::shared_mutex mutex_;
    std::map<uint64_t, CompiledKernel<Head>> kernels_;
};

/// The stages are declared in the reverse of the order in which the compiler gets their kernels back.
struct KernelCache {
    explicit KernelCache(const ShaderCompiler& compiler)
        : pixel(compiler), geometry(compiler), domain(compiler), hull(compiler), vertex(compiler),
          amplification(compiler), mesh(compiler)
    {}

    StageKernelCache<PixelKernelHead> pixel;
    StageKernelCache<GeometryKernelHead> geometry;
    StageKernelCache<DomainKernelHead> domain;
    StageKernelCache<HullKernelHead> hull;
    StageKernelCache<VertexKernelHead> vertex;
    StageKernelCache<AmplificationKernelHead> amplification;
    StageKernelCache<MeshKernelHead> mesh;
};

} // namespace NUVRA
