#pragma once

#include "base/pinned.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace NUVRA {

struct InFlightRecord {
    /// Held by the one thread that is loading, compiling and storing the stage.
    std::mutex mutex;
    std::atomic<bool> done = false;
};

/// Has a record for every stage key that a device has been asked for. Records stay until the device goes.
class InFlightTable {
public:
    InFlightRecord& FindOrAdd(uint64_t key);

private:
    std::shared_mutex mutex_;
    std::unordered_map<uint64_t, InFlightRecord> records_;
};

/// Lets one thread compile a stage while the others that need it wait, and then find it in the shader cache.
/// Once a stage is done nobody waits for it again, even if its compile failed or the cache has lost it.
class StageCacheLock : Pinned {
public:
    enum class OnRelease { LeavePending, MarkDone };

    StageCacheLock(InFlightTable& table, uint64_t key, OnRelease onRelease);
    ~StageCacheLock();

private:
    InFlightRecord& record_;
    const OnRelease onRelease_;
    std::unique_lock<std::mutex> lock_;
};

} // namespace NUVRA
