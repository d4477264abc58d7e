#pragma once

#include <velna/shader_cache_callbacks.h>

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

namespace NUVRA::sim {

/// The runtime's shader cache. It belongs to the adapter, so it outlives devices. Each call is a fault point.
class ShaderCache {
public:
    struct Access {
        ShaderCacheHandle handle;
        uint64_t key;
        size_t size; ///< Of the buffer that a get offers, or of the value that is stored.
    };

    /// They serve the cache that the calling device's `Runtime` points at.
    static ShaderCacheCallbacks Callbacks();

    void ClearLog();

    std::map<uint64_t, std::vector<std::byte>> values;

    /// The next gets fail with these codes. S_OK lets one be served as usual.
    std::deque<HRESULT> getAnswers;

    bool logging = true;
    std::vector<Access> gets;
    std::vector<Access> stores;

private:
    HRESULT Get(const Access& access, void* buffer, size_t& valueSize);
    HRESULT Store(const Access& access, const void* value);

    std::mutex mutex_;
};

} // namespace NUVRA::sim
