#include "shaders/shader_cache.h"

#include "platform/adapter_context.h"

#include <algorithm>

namespace NUVRA {

bool ShaderCache::Usable() const
{
    return adapter_.Version() >= Interface::C0014 && !adapter_.toolHooks.enabled;
}

CacheLookup ShaderCache::Probe(ShaderCacheHandle handle, uint64_t key) const
{
    Value value;
    return Fetch(handle, key, value);
}

CacheLookup ShaderCache::LoadCompute(ShaderCacheHandle handle, uint64_t key, const RootSignatureLayout* layout,
                                     CompiledKernel<ComputeKernelOutput>& kernel) const
{
    return Load(handle, key, [&](ByteReader reader) {
        auto loaded = ReadComputeValue(reader);
        Require(FitsLayout(loaded->head, layout));
        kernel = std::move(loaded);
    });
}

void ShaderCache::Store(ShaderCacheHandle handle, uint64_t key, ByteSpan value) const
{
    if (callbacks_.storeValue != nullptr) {
        callbacks_.storeValue(device_, handle, nullptr, &key, sizeof key, value.data(), value.size());
    }
}

CacheLookup ShaderCache::Fetch(ShaderCacheHandle handle, uint64_t key, Value& value) const
{
    if (callbacks_.getValue == nullptr) {
        return CacheLookup::Unavailable;
    }
    size_t size = 0;
    const auto get = [&](std::span<std::byte> buffer) {
        size = buffer.size();
        const HRESULT result = callbacks_.getValue(device_, handle, nullptr, &key, sizeof key, buffer.data(), &size);
        value.bytes = buffer.first(std::min(size, buffer.size()));
        return result;
    };

    switch (get(value.small)) {
    case S_OK: return CacheLookup::Found;
    case DXGI_ERROR_NOT_FOUND: return CacheLookup::Missing;
    case DXGI_ERROR_MORE_DATA:
        value.large.resize(size);
        return get(value.large) == S_OK ? CacheLookup::Found : CacheLookup::Unavailable;
    default: return CacheLookup::Unavailable;
    }
}

} // namespace NUVRA
