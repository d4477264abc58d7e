#pragma once

#include "base/pinned.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace NUVRA {

class RuntimeCallbacks;

/// Urgent work is taken before any normal work, and each kind in the order it came.
enum class BackgroundPriority : uint8_t { Normal, Urgent };

/// One item of background work: the runtime either runs it or cancels it.
struct BackgroundTask {
    std::function<void()> run;
    std::function<void()> cancel;
};

/// Work for the runtime's own threads, since the driver makes none. The runtime is told once for each item, and later
/// runs or cancels one item for each time it accepted, maybe from several threads at once: always the oldest item,
/// of the most urgent kind, which need not be the one that its own call was for. It knows nothing of what the items do.
class BackgroundTaskQueue : Pinned {
public:
    explicit BackgroundTaskQueue(const RuntimeCallbacks& callbacks) : callbacks_(callbacks) {}

    /// The runtime's background-processing mode. Under 2 and 3, the mode of a new device, all work is refused.
    void SetMode(uint32_t mode);
    bool Accepts() const;

    /// False when the work was refused: neither function of the item is called then. Items still queued when the
    /// device goes are dropped uncalled. Neither function may throw.
    bool Push(BackgroundTask item, BackgroundPriority priority = BackgroundPriority::Normal);

private:
    static void RunOne(void* queue);
    static void CancelOne(void* queue);
    std::optional<BackgroundTask> TakeOldest();

    const RuntimeCallbacks& callbacks_;
    mutable std::mutex mutex_;
    uint32_t mode_ = 3;
    uint64_t lastSequence_ = 0;
    /// By priority.
    std::array<std::deque<std::pair<uint64_t, BackgroundTask>>, 2> queues_;
};

} // namespace NUVRA
