#pragma once

#include "blit/anti_alias_filter.h"
#include "blit/compute_operations.h"
#include "blit/sharpen_filter.h"
#include "commands/command_services.h"
#include "commands/translation_table_callbacks.h"
#include "diagnostics/frame_dump.h"
#include "diagnostics/pmx_interface.h"
#include "diagnostics/shader_stats_tracker.h"
#include "entry/companion_object.h"
#include "memory/device_pools.h"
#include "memory/page_table_manager.h"
#include "pipelines/binding_map.h"
#include "pipelines/pipeline_context.h"
#include "pipelines/static_sampler_table.h"
#include "resources/border_color_table.h"
#include "resources/descriptor_heap_registry.h"
#include "resources/extension_handler.h"
#include "resources/filter_switches.h"
#include "resources/mapped_heap_table.h"
#include "resources/resource_context.h"
#include "shaders/background_task_queue.h"
#include "shaders/shader_context.h"
#include "shaders/system_routine.h"

#include <velna/ddi_adapter.h>

#include <optional>

namespace NUVRA {

/// Owns everything that belongs to one Direct3D device. Members are declared in the order in which they are built,
/// and torn down in reverse. Entries hand the lower folders the members they need, never the device itself.
class Device : Pinned {
public:
    Device(Adapter& adapter, const CreateDeviceArgs& args);
    ~Device();

    /// The last steps of creation, once the filters stand: a listening tool hears of the device, and the kernel
    /// context is probed. A device that fails before this is never shown to the tool.
    void Announce();

    Adapter& Owner() const { return adapter_; }
    DeviceHandle DdiHandle() const { return handle_; }
    InterfaceVersion Version() const { return callbacks_.Version(); }

    /// Without binding maps, and without a record of the mapped heaps.
    bool LegacyBindingMode() const { return legacyBindingMode_; }

    const RuntimeCallbacks& Callbacks() const { return callbacks_; }
    MemoryContext& Memory() { return memory_; }
    DevicePools& Pools() { return pools_; }
    const SystemRoutine& Routine() const { return systemRoutine_; }
    BorderColorTable& BorderColors() { return borderColors_; }
    StaticSamplerTable& StaticSamplers() { return staticSamplers_; }
    ShaderContext& Shaders() { return shaders_; }
    PipelineContext& Pipelines() { return pipelines_; }
    BackgroundTaskQueue& Background() { return background_; }
    ExtensionHandler& Extensions() { return extensions_; }
    FilterSwitches& Filters() { return filters_; }
    MappedHeapTable& MappedHeaps() { return mappedHeaps_; }
    /// Where the descriptors of the device's heaps lie, for the entries that are handed descriptor handles.
    DescriptorHeapRegistry& DescriptorHeaps() { return descriptorHeaps_; }
    const DescriptorHeapRegistry& DescriptorHeaps() const { return descriptorHeaps_; }
    PageTableManager& PageTables() { return *pageTables_; }
    ResourceContext Resources() { return {memory_, *pageTables_, filters_}; }

    /// The runtime's name for one of the command-list tables that it filled for this device; the adapter's latest
    /// where it has filled none since the device was made.
    RuntimeTableHandle RuntimeTable(TableVariant variant) const;
    void SetRuntimeTable(TableVariant variant, RuntimeTableHandle table)
    {
        runtimeTables_[static_cast<size_t>(variant)] = table;
    }

    uint32_t NewDescriptorHeapId() { return ++lastDescriptorHeapId_; }
    void CountPresent() { ++presentCount_; }
    uint32_t PresentCount() const { return presentCount_; }
    const CommandServices& Commands() const { return commands_; }
    FrameDump& Dump() { return frameDump_; }
    PmxInterface& Pmx() { return pmx_; }
    /// By shader stage code; empty unless a tracker was made for the stage.
    ShaderStatsSlots& ShaderStats() { return shaderStats_; }
    /// Every stage is off, so no pipeline has a map unless the settings are changed.
    BindingMapSources& BindingMaps() { return bindingMaps_; }

    /// Null before interface 0xC001E.
    CompanionObject* Companion() { return companion_ ? &*companion_ : nullptr; }
    InternalComputeShaders& ComputeShaders() { return *computeShaders_; }

    /// Made once the device stands behind its handle, since they call its entries; null for a filter that is off.
    /// They go first when the device goes.
    std::unique_ptr<AntiAliasFilter> antiAliasFilter;
    std::unique_ptr<SharpenFilter> sharpenFilter;

private:
    Adapter& adapter_;
    const DeviceHandle handle_;
    const RuntimeCallbacks callbacks_;
    const bool legacyBindingMode_;
    bool announced_ = false;
    std::array<RuntimeTableHandle, 2> runtimeTables_{};
    ShaderStatsSlots shaderStats_;
    FrameDump frameDump_;
    PmxInterface pmx_;

    MappedHeapTable mappedHeaps_;
    DescriptorHeapRegistry descriptorHeaps_;
    MemoryContext memory_;
    DevicePools pools_{memory_};
    SystemRoutine systemRoutine_;
    BorderColorTable borderColors_{memory_};
    std::atomic<uint32_t> lastDescriptorHeapId_ = 0;
    std::atomic<uint32_t> presentCount_ = 0;
    StaticSamplerTable staticSamplers_{memory_, borderColors_};
    /// Its objects go through the device's own entries, once the query kernels, the shaders' scratch space and kernels
    /// and every list and pipeline are gone, and before the border colours and the system routine.
    std::optional<InternalComputeShaders> computeShaders_;
    /// They go once the shaders' scratch space and kernels are gone.
    const QueryResolveKernels queryResolve_;
    ShaderContext shaders_;
    BackgroundTaskQueue background_{callbacks_};
    BindingMapSources bindingMaps_{BindingMapSettings::Off(), &shaderStats_, &presentCount_};
    PipelineContext pipelines_{shaders_,
                               memory_,
                               pools_,
                               this,
                               ComputeShaderCacheBypassSet,
                               &background_,
                               legacyBindingMode_ ? nullptr : &bindingMaps_};
    FilterSwitches filters_{memory_.Adapter().settings};
    ExtensionHandler extensions_{memory_};
    /// Goes first when the device goes, so that the library is done with the device before any memory is freed.
    std::optional<PageTableManager> pageTables_;
    CommandServices commands_{*this, memory_, pools_, *pageTables_, systemRoutine_, queryResolve_};
    std::optional<CompanionObject> companion_;
};

void ReportError(Device& device, HRESULT code);

} // namespace NUVRA
