/*
 * Lets one thread at a time work on a key until a holder marks it done; after that, nobody waits
 * for it.
 */
#include "shaders/in_flight_table.h"

namespace NUVRA {

InFlightRecord& InFlightTable::FindOrAdd(uint64_t key)
{
    {
        const std::shared_lock lock(mutex_);
        if (const auto found = records_.find(key); found != records_.end()) {
            return found->second;
        }
    }
    const std::lock_guard lock(mutex_);
    // Another thread may have added the key between the two locks; its record is then returned.
    return records_[key];
}

StageCacheLock::StageCacheLock(InFlightTable& table, uint64_t key, OnRelease onRelease)
    : record_(table.FindOrAdd(key)), onRelease_(onRelease), lock_(record_.mutex, std::defer_lock)
{
    if (record_.done) {
        return;
    }
    lock_.lock();
    if (record_.done) {
        // Those who waited for the same compile can all load its result at once.
        lock_.unlock();
    }
}

StageCacheLock::~StageCacheLock()
{
    if (lock_.owns_lock() && onRelease_ == OnRelease::MarkDone) {
        // Set before `lock_` releases the mutex, so the next waiter sees it.
        record_.done = true;
    }
}

} // namespace NUVRA
