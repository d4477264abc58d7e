#pragma once

#include "entry/adapter.h"
#include "entry/device.h"
#include "entry/entry_frame.h"

// The rows of the device-core table. The video companion has a table of the same layout, and most entries call
// its function in their slot once their own work has succeeded.

namespace NUVRA {

/// Calls the companion's function in slot `S`; returns zero when it has none.
template <class S, class... Args>
auto CallCompanion(const Device& device, Args... args)
{
    using Result = std::invoke_result_t<typename S::Function*, DeviceHandle, Args...>;
    auto* const function = device.Owner().Companion().template DeviceEntry<S>();
    return function ? function(device.DdiHandle(), args...) : Result();
}

namespace Detail {

template <class S, auto Body>
struct WithForwarding {
    template <class... Args>
    auto operator()(Device& device, Args... args) const
    {
        if constexpr (std::is_void_v<decltype(Body(device, args...))>) {
            Body(device, args...);
            CallCompanion<S>(device, args...);
        } else {
            const auto result = Body(device, args...);
            CallCompanion<S>(device, args...);
            return result;
        }
    }
};

template <class S, bool AskCompanion>
struct HandleRecordSize {
    template <class... Args>
    size_t operator()([[maybe_unused]] Device& device, [[maybe_unused]] Args... args) const
    {
        if constexpr (AskCompanion) {
            return sizeof(DriverHandleRecord) + CallCompanion<S>(device, args...);
        } else {
            return sizeof(DriverHandleRecord);
        }
    }
};

struct DestroyObject {
    template <class T>
    void operator()(Device&, Handle<T> handle) const
    {
        Destroy(handle);
    }
};

} // namespace Detail

/// An entry that the companion sees too, with the same arguments. The companion's result is ignored.
template <class S, auto Body>
TableRow ForwardedEntry()
{
    return Entry<S, Detail::WithForwarding<S, Body>{}>();
}

/// A size query that asks for a handle record and nothing else.
template <class S>
TableRow SizeEntry()
{
    return Entry<S, Detail::HandleRecordSize<S, false>{}>();
}

/// A size query that asks for a handle record, followed by what the companion asks for.
template <class S>
TableRow ForwardedSizeEntry()
{
    return Entry<S, Detail::HandleRecordSize<S, true>{}>();
}

/// An entry that destroys the object behind its one handle.
template <class S>
TableRow ForwardedDestroyEntry()
{
    return ForwardedEntry<S, Detail::DestroyObject{}>();
}

} // namespace NUVRA
