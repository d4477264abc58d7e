#pragma once

#include <velna/handles.h>
#include <velna/result.h>

#include <cstddef>

namespace NUVRA {

inline constexpr HRESULT DXGI_ERROR_NOT_FOUND = HRESULT(0x887A0002);
inline constexpr HRESULT DXGI_ERROR_CACHE_FULL = HRESULT(0x887A0034);

/// The runtime's handle of the pipeline state that a value is for. Other kernels pass null.
using ShaderCacheHandle = void*;

/// The runtime's shader cache. Several threads may call it at once. The driver passes no precomputed key hash.
struct ShaderCacheCallbacks {
    /// `valueSize` holds the size of the buffer, and receives that of the value, also with DXGI_ERROR_MORE_DATA.
    HRESULT (*getValue)(RuntimeDeviceHandle, ShaderCacheHandle, const void* keyHash, const void* key, size_t keySize,
                        void* value, size_t* valueSize);
    HRESULT (*storeValue)(RuntimeDeviceHandle, ShaderCacheHandle, const void* keyHash, const void* key, size_t keySize,
                          const void* value, size_t valueSize);
};
static_assert(sizeof(ShaderCacheCallbacks) == 16);

} // namespace NUVRA
