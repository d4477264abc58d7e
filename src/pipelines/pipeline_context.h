#pragma once

#include "data/shader_hash_lists.h"

#include <span>

namespace NUVRA {

class BackgroundTaskQueue;
struct BindingMapSources;
class Device;
class MemoryContext;
struct DevicePools;
struct ShaderContext;

/// What the pipeline states of one device are built with.
struct PipelineContext {
    ShaderContext& shaders;
    MemoryContext& memory;
    DevicePools& pools;
    Device* device; ///< Only a name, for the tool hooks.

    /// Bytecode hashes of the compute shaders that are never provisional and never cached.
    std::span<const uint64_t> cacheBypassSet = ComputeShaderCacheBypassSet;

    /// Where provisional pipelines have their complete replacements built. Without it they stay as they are.
    BackgroundTaskQueue* background = nullptr;

    /// Null: pipelines build no binding maps.
    const BindingMapSources* bindingMaps = nullptr;
};

} // namespace NUVRA
