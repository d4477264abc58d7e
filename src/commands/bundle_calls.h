#pragma once

#include "base/exception.h"

#include <velna/handles.h>

#include <cstring>
#include <memory>
#include <new>
#include <tuple>
#include <vector>

namespace NUVRA {

/// An array that a recorded call keeps for itself, so that the caller may change or free its own at once.
/// A null array stays null.
template <class T>
class OwnedCopy {
public:
    OwnedCopy(const void* source, size_t count)
    {
        if (source && count != 0) {
            elements_.reset(new (std::nothrow) T[count]);
            Require(elements_ != nullptr, E_OUTOFMEMORY);
            std::memcpy(static_cast<void*>(elements_.get()), source, count * sizeof(T));
        } else if (source) {
            // The call still sees an array, but one that it is told has no elements.
            elements_.reset(new (std::nothrow) T[1]);
            Require(elements_ != nullptr, E_OUTOFMEMORY);
        }
    }

    const T* Get() const { return elements_.get(); }

private:
    std::unique_ptr<T[]> elements_;
};

namespace Detail {

template <class T>
const T& Passed(const T& value)
{
    return value;
}

template <class T>
const T* Passed(const OwnedCopy<T>& copy)
{
    return copy.Get();
}

} // namespace Detail

/// One call of a bundle, with everything it needs, ready to be made on another list.
class BundleCall {
public:
    virtual ~BundleCall() = default;
    virtual void Replay(CommandListHandle list) const = 0;
};

template <class Function, class... Bound>
class BoundCall final : public BundleCall {
public:
    BoundCall(Function* entry, Bound&&... bound) : entry_(entry), bound_(std::move(bound)...) {}

    void Replay(CommandListHandle list) const override
    {
        std::apply([&](const Bound&... bound) { entry_(list, Detail::Passed(bound)...); }, bound_);
    }

private:
    Function* entry_;
    std::tuple<Bound...> bound_;
};

/// The calls that a bundle has recorded, in order. Every other list has one too, which stays empty.
class BundleCallList {
public:
    /// Keeps a call of `entry` with the arguments after the list's handle. An `OwnedCopy` is passed as its pointer.
    template <class Function, class... Bound>
    void Append(Function* entry, Bound... bound)
    {
        auto* const call = new (std::nothrow) BoundCall<Function, Bound...>(entry, std::move(bound)...);
        Require(call != nullptr, E_OUTOFMEMORY);
        std::unique_ptr<BundleCall> owned(call);
        calls_.push_back(std::move(owned));
    }

    /// Makes every call on `list`. A call that fails has reported it there, and the next one follows.
    void Replay(CommandListHandle list) const
    {
        for (const std::unique_ptr<BundleCall>& call : calls_) {
            call->Replay(list);
        }
    }

    /// Forgets every call and frees what they kept, but keeps the room for as many.
    void Clear() { calls_.clear(); }

    size_t Size() const { return calls_.size(); }

private:
    std::vector<std::unique_ptr<BundleCall>> calls_;
};

} // namespace NUVRA
