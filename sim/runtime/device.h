#pragma once

#include "sim/runtime/adapter.h"
#include "sim/runtime/object.h"
#include "sim/runtime/runtime.h"

#include <velna/ddi_tables.h>

namespace NUVRA::sim {

/// A device with its runtime and its tables. The clients of the other objects are built on it.
class Device : public EntryCalls<Device> {
public:
    /// `prepare` sees the runtime before the driver does.
    explicit Device(const Adapter& adapter, InterfaceVersion version = Interface::C0050Build92,
                    const std::function<void(Runtime&)>& prepare = {});

    DeviceHandle Get() const { return device_; }
    const Adapter& Owner() const { return adapter_; }
    InterfaceVersion Version() const { return version_; }

    /// Whether this device's interface version has the slot.
    template <class S>
    bool Has() const
    {
        return S::Versions.Contains(version_);
    }

    template <class S>
    auto* Entry() const
    {
        return EntryOf<S>(deviceCore, version_);
    }

    /// Sizes and creates an object whose create entry takes its arguments, its handle and then `more`.
    template <class T, class SizeSlot, class CreateSlot, class DestroySlot, class Args, class... More>
    Object<T> Create(const Args& args, More... more) const
    {
        PrivateMemory memory(Call<SizeSlot>(&args));
        memory.CheckCreated(Try<CreateSlot>(&args, Handle<T>{memory.Record()}, more...));
        return {std::move(memory), [this](Handle<T> handle) { Call<DestroySlot>(handle); }};
    }

    /// The same for an older create entry, whose arguments hold the new handle.
    template <class SizeSlot, class CreateSlot, class DestroySlot, class T, class Args, class... More>
    Object<T> CreateInBlock(Args args, Handle<T> Args::* member, More... more) const
    {
        PrivateMemory memory(Call<SizeSlot>(&args));
        args.*member = {memory.Record()};
        memory.CheckCreated(Try<CreateSlot>(&args, more...));
        return {std::move(memory), [this](Handle<T> handle) { Call<DestroySlot>(handle); }};
    }

    /// Destroys the driver's device early, so that a test can look at what the runtime saw.
    void Destroy() { device_ = {}; }

    mutable Runtime runtime;
    DeviceCoreTable deviceCore;
    /// The addresses of these two are their runtime table handles.
    CommandListTable commandList;
    CommandListTable bundle;
    CommandQueueTable commandQueue;

private:
    const Adapter& adapter_;
    InterfaceVersion version_;
    Object<NUVRA::Device> device_;
};

} // namespace NUVRA::sim
