#pragma once

#include "base/pinned.h"

#include <array>
#include <atomic>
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
    explicit BackgroundTaskQueue(const RuntimeCallbacks& callbacks);
    ~BackgroundTaskQueue();

    /// The runtime's background-processing mode. Under 2 and 3, the mode of a new device, all work is refused.
    void SetMode(uint32_t mode);
    bool Accepts() const;

    /// False when the work was refused: neither function of the item is called then. Items still queued when the
    /// device goes are dropped uncalled. Neither function may throw.
    bool Push(BackgroundTask item, BackgroundPriority priority = BackgroundPriority::Normal);

private:
    /// What the runtime's calls reach. The runtime may make the calls that it owes after the device is gone, so this
    /// lives until the last of them, and they then find nothing to do.
    struct Backlog {
        std::optional<BackgroundTask> TakeOldest();
        /// Drops one hold, and the backlog with the last.
        void Release();

        std::mutex mutex;
        uint32_t mode = 3;
        uint64_t lastSequence = 0;
        /// By priority.
        std::array<std::deque<std::pair<uint64_t, BackgroundTask>>, 2> queues;
        /// The queue's, and one for each call that the runtime owes.
        std::atomic<size_t> holds = 1;
    };

    static void RunOne(void* backlog);
    static void CancelOne(void* backlog);

    const RuntimeCallbacks& callbacks_;
    Backlog* const backlog_;
};

} // namespace NUVRA
