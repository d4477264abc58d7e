#pragma once

#include "sim/common/faults.h"

#include <velna/result.h>

#include <stdexcept>
#include <type_traits>

namespace NUVRA::sim {

/// A failure that the driver returned or reported.
struct DriverError : std::runtime_error {
    explicit DriverError(HRESULT failure);

    HRESULT code;
};

/// Passes the code of a set-error callback to the call that is running on this thread.
void NoteReportedError(HRESULT code);
HRESULT TakeReportedError();

/// Makes sure that there is an entry to call, and forgets earlier reports.
void BeginDriverCall(bool entryExists);

inline void Check(HRESULT result)
{
    if (Failed(result)) {
        throw DriverError(result);
    }
}

/// Calls an entry, and returns the HRESULT that it returned or, failing that, the first that it reported.
template <class Result, class... Params, class... Args>
HRESULT TryDriver(Result (*entry)(Params...), Args&&... args)
{
    BeginDriverCall(entry != nullptr);
    const DriverScope scope;
    if constexpr (std::is_same_v<Result, HRESULT>) {
        return entry(args...);
    } else {
        entry(args...);
        return TakeReportedError();
    }
}

/// Calls an entry, and throws its failure as a `DriverError`.
template <class Result, class... Params, class... Args>
auto CallDriver(Result (*entry)(Params...), Args&&... args)
{
    if constexpr (std::is_void_v<Result> || std::is_same_v<Result, HRESULT>) {
        Check(TryDriver(entry, args...));
    } else {
        BeginDriverCall(entry != nullptr);
        const Result result = [&] {
            const DriverScope scope;
            return entry(args...);
        }();
        Check(TakeReportedError());
        return result;
    }
}

/// Gives a runtime object `Call` and `Try` for the entries of its table, on its own handle. `Self` names the entry of
/// a slot with `Entry<S>()` and its handle with `Get()`.
template <class Self>
class EntryCalls {
public:
    /// Calls an entry, and throws its failure as a `DriverError`.
    template <class S, class... Args>
    auto Call(Args&&... args) const
    {
        return CallDriver(This().template Entry<S>(), This().Get(), args...);
    }

    /// Calls an entry, and returns the code that it returned or reported.
    template <class S, class... Args>
    HRESULT Try(Args&&... args) const
    {
        return TryDriver(This().template Entry<S>(), This().Get(), args...);
    }

private:
    const Self& This() const { return static_cast<const Self&>(*this); }
};

/// The code with which `action` fails; S_OK when it does not.
template <class Action>
HRESULT ResultOf(Action action)
{
    try {
        action();
        return S_OK;
    } catch (const DriverError& error) {
        return error.code;
    }
}

} // namespace NUVRA::sim
