#pragma once

#include "shaders/cache_values.h"

#include <velna/shader_cache_callbacks.h>

namespace NUVRA {

struct AdapterContext;

enum class CacheLookup {
    Unavailable, ///< Compile, and do not store the result.
    Missing,     ///< Compile and store.
    Found,
};

/// A device's access to the runtime's shader cache, where kernels outlive the process. It takes no lock.
class ShaderCache {
public:
    ShaderCache(const AdapterContext& adapter, RuntimeDeviceHandle device) : adapter_(adapter), device_(device) {}

    /// The runtime delivers its callbacks after the device is created. Until then nothing is found or stored.
    void Connect(const ShaderCacheCallbacks& callbacks) { callbacks_ = callbacks; }

    /// Old runtimes have no cache, and a tool that watches kernels must see every compile. The users of the cache
    /// ask this first; the operations below do not.
    bool Usable() const;

    CacheLookup Probe(ShaderCacheHandle handle, uint64_t key) const;

    /// Hands the value to `read(ByteReader)`. A value that it refuses with E_INVALIDARG counts as missing.
    template <class Read>
    CacheLookup Load(ShaderCacheHandle handle, uint64_t key, Read read) const
    {
        Value value;
        const CacheLookup lookup = Fetch(handle, key, value);
        if (lookup == CacheLookup::Found) {
            try {
                read(ByteReader(value.bytes));
            } catch (const Exception& exception) {
                Require(exception.Code() == E_INVALIDARG, exception.Code());
                return CacheLookup::Missing;
            }
        }
        return lookup;
    }

    /// Loads what `WriteComputeValue` wrote, for use with the given layout (which may be null).
    CacheLookup LoadCompute(ShaderCacheHandle handle, uint64_t key, const RootSignatureLayout* layout,
                            CompiledKernel<ComputeKernelOutput>& kernel) const;

    /// A store that fails only costs a later compile, so nobody is told.
    void Store(ShaderCacheHandle handle, uint64_t key, ByteSpan value) const;

private:
    /// Most values fit the first buffer, and so arrive in one call.
    struct Value {
        std::array<std::byte, 4096> small;
        StoredBytes large;
        ByteSpan bytes;
    };

    CacheLookup Fetch(ShaderCacheHandle handle, uint64_t key, Value& value) const;

    const AdapterContext& adapter_;
    RuntimeDeviceHandle device_;
    ShaderCacheCallbacks callbacks_{};
};

} // namespace NUVRA
