/*
 * Brings up a driver device on an adapter. It prepares the runtime, lets the driver size and
 * create its device in private memory, registers the shader cache callbacks, and then has the
 * adapter fill the function tables for the interface version. The order matters: the driver
 * receives pointers into the runtime at creation, and the later steps need a finished device.
 */
#include "sim/runtime/device.h"

#include <velna/ddi_optional_tables.h>

namespace NUVRA::sim {

Device::Device(const Adapter& adapter, InterfaceVersion version, const std::function<void(Runtime&)>& prepare)
    : runtime(adapter.Record()), adapter_(adapter), version_(version)
{
    runtime.shaderCache = &adapter.shaderCache;
    if (prepare) {
        prepare(runtime);
    }

    const CalcPrivateDeviceSizeArgs sizeArgs{InterfaceOf(version), VersionWordOf(version), 0};
    PrivateMemory memory(adapter.Call<AdapterSlot::CalcPrivateDeviceSize>(&sizeArgs));
    const CreateDeviceArgs args{.runtimeDevice = &runtime,
                                .interface = sizeArgs.interface,
                                .version = sizeArgs.version,
                                .kernelThunks = &runtime.kernelThunks,
                                .device = {memory.Record()},
                                .coreLayer = &runtime.coreLayer};
    // A failed creation throws here, before device_ takes the memory and the deleter, so
    // DestroyDevice is not called for a device that was never made.
    memory.CheckCreated(adapter.Try<AdapterSlot::CreateDevice>(&args));
    // The deleter refers to the adapter, which must therefore outlive the device.
    device_ = {std::move(memory), [&adapter](DeviceHandle device) {
                   CallDriver(adapter.Table().Get<AdapterSlot::DestroyDevice>(), device);
               }};

    const auto features = adapter.FillTable<OptionalFeatureTable>(TableType::OptionalFeatures);
    const ShaderCacheCallbacks cache = ShaderCache::Callbacks();
    CallDriver(features.Get<FeatureSlot::FeatureData>(), Get(), OptionalFeature::RuntimeShaderCache, &cache,
               sizeof cache);

    // For a version without a known layout the tables stay unfilled.
    if (const TableLayout* layout = FindTableLayout(version)) {
        const auto fillList = [&](CommandListTable& table, TableVariant variant) {
            // The table's own address goes along as its handle, so the table must not move
            // afterwards.
            table =
                adapter.FillTable<CommandListTable>(TableType::CommandList, layout->commandListSlots, variant, &table);
        };
        deviceCore = adapter.FillTable<DeviceCoreTable>(TableType::DeviceCore, layout->deviceCoreSlots);
        fillList(commandList, TableVariant::Normal);
        fillList(bundle, TableVariant::Bundle);
        commandQueue = adapter.FillTable<CommandQueueTable>(TableType::CommandQueue);
    }
}

} // namespace NUVRA::sim
