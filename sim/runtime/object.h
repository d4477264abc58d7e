#pragma once

#include <velna/handles.h>
#include <velna/result.h>

#include <functional>
#include <vector>

namespace NUVRA::sim {

/// The memory that the runtime gives the driver for one object: full of garbage, and followed by guard bytes.
class PrivateMemory {
public:
    PrivateMemory() = default;
    explicit PrivateMemory(size_t size);
    PrivateMemory(PrivateMemory&&) noexcept = default;
    PrivateMemory& operator=(PrivateMemory&&) noexcept = default;
    ~PrivateMemory();

    /// Null when there is no memory.
    DriverHandleRecord* Record() const;

    /// Throws a failed create as a `DriverError`, after making sure that it left no object in the record.
    void CheckCreated(HRESULT result) const;

private:
    mutable std::vector<std::byte> bytes_;
};

/// Owns a driver object and its private memory. An empty one is the null handle.
template <class T>
class Object {
public:
    using Destroyer = std::function<void(Handle<T>)>;

    Object() = default;
    Object(PrivateMemory memory, Destroyer destroy) : memory_(std::move(memory)), destroy_(std::move(destroy)) {}
    Object(Object&&) noexcept = default;
    Object& operator=(Object&& other) noexcept
    {
        Object taken(std::move(other));
        std::swap(memory_, taken.memory_);
        std::swap(destroy_, taken.destroy_);
        return *this;
    }
    ~Object()
    {
        if (Get()) {
            destroy_(Get());
        }
    }

    Handle<T> Get() const { return {memory_.Record()}; }
    operator Handle<T>() const { return Get(); }

private:
    PrivateMemory memory_;
    Destroyer destroy_;
};

} // namespace NUVRA::sim
