#pragma once

#include "base/exception.h"

#include <velna/handles.h>

#include <memory>
#include <utility>

namespace NUVRA {

/// The object behind a handle that may be null or empty.
template <class T>
T* ObjectOrNull(Handle<T> handle)
{
    return handle ? static_cast<T*>(handle.record->object) : nullptr;
}

/// Fails with E_INVALIDARG when there is no object behind the handle.
template <class T>
T& ObjectOf(Handle<T> handle)
{
    return Required(ObjectOrNull(handle));
}

/// The handle that a create entry is to fill. Taking one as a parameter empties the record before the entry's body
/// runs, and the record gets its object only once that is complete, so a failed create leaves nothing behind.
template <class T>
class NewHandle {
public:
    NewHandle(Handle<T> handle) : handle_(handle) { Required(handle.record) = {}; }

    Handle<T> Get() const { return handle_; }

    template <class Concrete = T, class... Args>
    Concrete& Create(Args&&... args) const
    {
        return Adopt(std::make_unique<Concrete>(std::forward<Args>(args)...));
    }

    template <class Concrete>
    Concrete& Adopt(std::unique_ptr<Concrete> object) const
    {
        handle_.record->object = static_cast<T*>(object.get());
        return *object.release();
    }

private:
    Handle<T> handle_;
};

/// Destroys the object behind a handle, if there is one, and empties the record.
template <class T>
void Destroy(Handle<T> handle)
{
    DriverHandleRecord& record = Required(handle.record);
    std::default_delete<T>{}(static_cast<T*>(record.object));
    record.object = nullptr;
}

} // namespace NUVRA
