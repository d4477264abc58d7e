/*
 * Serves the driver's shader-cache callbacks from a map in memory. Each callback finds the cache
 * through the device's Runtime, reduces the key to a number and goes on to Get or Store. Both hold
 * one lock, log the access before anything can fail, and may then be made to fail by a fault or,
 * for gets, by a scripted answer.
 */
#include "sim/runtime/shader_cache.h"

#include "sim/common/violation.h"
#include "sim/runtime/runtime.h"

#include <algorithm>
#include <cstring>

namespace NUVRA::sim {
namespace {

uint64_t KeyOf(const void* keyHash, const void* key, size_t keySize)
{
    // Stays 0 for a key of the wrong form. The bytes are copied rather than read through a cast,
    // as the key need not be aligned.
    uint64_t value = 0;
    if (keyHash != nullptr || keySize != sizeof value) {
        Violation("a shader-cache key is not eight bytes without a hash");
    } else {
        std::memcpy(&value, key, sizeof value);
    }
    return value;
}

} // namespace

ShaderCacheCallbacks ShaderCache::Callbacks()
{
    return {
        .getValue =
            [](RuntimeDeviceHandle device, ShaderCacheHandle handle, const void* keyHash, const void* key,
               size_t keySize, void* value, size_t* valueSize) {
                const StandInScope scope;
                // valueSize carries the buffer's capacity in and the value's size out, so the
                // capacity is saved here before Get overwrites it.
                const Access access{handle, KeyOf(keyHash, key, keySize), *valueSize};
                return Runtime::Of(device).shaderCache->Get(access, value, *valueSize);
            },
        .storeValue =
            [](RuntimeDeviceHandle device, ShaderCacheHandle handle, const void* keyHash, const void* key,
               size_t keySize, const void* value, size_t valueSize) {
                const StandInScope scope;
                return Runtime::Of(device).shaderCache->Store({handle, KeyOf(keyHash, key, keySize), valueSize}, value);
            },
    };
}

void ShaderCache::ClearLog()
{
    gets.clear();
    stores.clear();
}

HRESULT ShaderCache::Get(const Access& access, void* buffer, size_t& valueSize)
{
    const std::lock_guard lock(mutex_);
    if (logging) {
        gets.push_back(access);
    }
    HRESULT answer = Faults::Strike() ? E_OUTOFMEMORY : S_OK;
    // A scripted answer replaces even a struck fault, so S_OK at the front lets that get through.
    // The fault point is counted either way.
    if (!getAnswers.empty()) {
        answer = getAnswers.front();
        getAnswers.pop_front();
    }
    if (answer != S_OK) {
        return answer;
    }

    const auto found = values.find(access.key);
    if (found == values.end()) {
        return DXGI_ERROR_NOT_FOUND;
    }
    // Written before the check, so that the caller learns what it needs: a 40-byte value and a
    // 16-byte buffer give 40 and DXGI_ERROR_MORE_DATA, with the buffer untouched.
    valueSize = found->second.size();
    if (valueSize > access.size) {
        return DXGI_ERROR_MORE_DATA;
    }
    std::ranges::copy(found->second, static_cast<std::byte*>(buffer));
    return S_OK;
}

HRESULT ShaderCache::Store(const Access& access, const void* value)
{
    const std::lock_guard lock(mutex_);
    if (logging) {
        stores.push_back(access);
    }
    // A failed store leaves any earlier value under the key in place.
    if (Faults::Strike()) {
        return DXGI_ERROR_CACHE_FULL;
    }
    const auto* bytes = static_cast<const std::byte*>(value);
    values[access.key].assign(bytes, bytes + access.size);
    return S_OK;
}

} // namespace NUVRA::sim
