#pragma once

#include "blit/filter_ddi_client.h"
#include "blit/filter_root_signature.h"

#include <velna/ddi_barriers.h>
#include <velna/ddi_descriptors.h>
#include <velna/ddi_pipelines.h>
#include <velna/ddi_residency.h>
#include <velna/ddi_resources.h>
#include <velna/ddi_root_signatures.h>
#include <velna/ddi_shaders.h>
#include <velna/ddi_signatures.h>

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

// What both image filters build their objects with. Each object keeps the client that made it, so that it can release
// itself; the private memory of all of them lies in one block that the filter sizes first and then fills.

namespace NUVRA {

struct ShaderSource;

/// The descriptor heap that the filters' passes bind.
inline constexpr uint32_t ShaderVisibleHeap = 3;

/// The resource states that the filters' barriers move their images and intermediates between.
namespace FilterState {
inline constexpr uint32_t Common = 0;
inline constexpr uint32_t UnorderedAccess = 8;
inline constexpr uint32_t NonPixelShaderResource = 0x40;
} // namespace FilterState

/// The block that holds the private memory of a filter's objects. The size pass adds up what each object needs; the
/// create pass hands out the parts in the same order.
class FilterObjectMemory {
public:
    /// Size pass: counts `bytes` for the next object. Create pass: returns the handle record of that object.
    DriverHandleRecord* Take(size_t bytes);

    /// Ends the size pass. False when the block cannot be had.
    bool Allocate();

    bool Sized() const { return block_ != nullptr; }
    size_t Size() const { return size_; }

private:
    struct AlignedFree {
        void operator()(std::byte* block) const;
    };

    std::unique_ptr<std::byte, AlignedFree> block_;
    size_t size_ = 0;
    size_t used_ = 0;
};

/// An object that the filter destroys through `DestroySlot`, which takes its handle.
template <class Handle, class DestroySlot>
class FilterObject {
public:
    FilterObject() = default;
    FilterObject(const FilterDdiClient& client, Handle handle) : client_(&client), handle_(handle) {}
    FilterObject(FilterObject&& other) noexcept
        : client_(other.client_), handle_(std::exchange(other.handle_, Handle{}))
    {}
    FilterObject& operator=(FilterObject&& other) noexcept
    {
        if (this != &other) {
            Release();
            client_ = other.client_;
            handle_ = std::exchange(other.handle_, Handle{});
        }
        return *this;
    }
    ~FilterObject() { Release(); }

    Handle Get() const { return handle_; }
    explicit operator bool() const { return static_cast<bool>(handle_); }

    void Release() noexcept
    {
        if (handle_) {
            client_->Device<DestroySlot>(std::exchange(handle_, Handle{}));
        }
    }

private:
    const FilterDdiClient* client_ = nullptr;
    Handle handle_{};
};

using FilterShader = FilterObject<ShaderHandle, DeviceSlot::DestroyShader>;
using FilterPipelineState = FilterObject<PipelineStateHandle, DeviceSlot::DestroyPipelineState>;
using FilterSignature = FilterObject<RootSignatureHandle, DeviceSlot::DestroyRootSignature>;
using FilterCommandSignature = FilterObject<CommandSignatureHandle, DeviceSlot::DestroyCommandSignature>;

/// One compute pipeline: the shader and the pipeline state made of it, released in the other order.
struct FilterPipeline {
    void Release() noexcept
    {
        state.Release();
        shader.Release();
    }

    FilterShader shader;
    FilterPipelineState state;
};

/// A descriptor heap, with where its descriptors lie.
class FilterDescriptorHeap {
public:
    FilterDescriptorHeap() = default;
    /// `count` descriptors of type 0; flags 1 make it visible to the CPU only, 3 to shaders as well.
    FilterDescriptorHeap(const FilterDdiClient& client, FilterObjectMemory& memory, uint32_t count, uint32_t flags);

    static void Size(const FilterDdiClient& client, FilterObjectMemory& memory, uint32_t count, uint32_t flags);

    DescriptorHeapHandle Get() const { return heap_.Get(); }
    CpuDescriptorHandle Slot(uint32_t index) const { return cpuStart_ + size_t{index} * descriptorSize_; }
    GpuDescriptorHandle GpuStart() const;
    void Release() noexcept { heap_.Release(); }

private:
    const FilterDdiClient* client_ = nullptr;
    FilterObject<DescriptorHeapHandle, DeviceSlot::DestroyDescriptorHeap> heap_;
    uint32_t descriptorSize_ = 0;
    CpuDescriptorHandle cpuStart_ = nullptr;
};

/// A buffer or a 2D texture in a heap of its own, in the unordered-access state.
class FilterResource {
public:
    FilterResource() = default;
    FilterResource(FilterResource&& other) noexcept
        : client_(other.client_), heap_(std::exchange(other.heap_, {})), resource_(std::exchange(other.resource_, {}))
    {}
    FilterResource& operator=(FilterResource&& other) noexcept
    {
        if (this != &other) {
            Release();
            client_ = other.client_;
            heap_ = std::exchange(other.heap_, {});
            resource_ = std::exchange(other.resource_, {});
        }
        return *this;
    }
    ~FilterResource() { Release(); }

    static ResourceDesc BufferDesc(uint64_t bytes);
    static ResourceDesc TextureDesc(uint32_t width, uint32_t height, DxgiFormat format);

    /// Counts the private memory of the heap and the resource.
    static void Size(const FilterDdiClient& client, FilterObjectMemory& memory, const ResourceDesc& desc);

    /// A buffer's heap can be mapped only when it is given contents, which are then copied in.
    FilterResource(const FilterDdiClient& client, FilterObjectMemory& memory, ResourceDesc desc,
                   std::span<const std::byte> contents = {});

    ResourceHandle Get() const { return resource_; }
    HeapHandle Heap() const { return heap_; }
    explicit operator bool() const { return static_cast<bool>(resource_); }
    void Release() noexcept;

private:
    const FilterDdiClient* client_ = nullptr;
    HeapHandle heap_{};
    ResourceHandle resource_{};
};

/// Objects that are made resident in groups, one call to a group, at the first run that uses them. A group that fails
/// leaves those before it resident, and the next run goes on from it; teardown evicts what is resident, and goes on
/// whatever the answer, since the objects are destroyed next and their memory with them.
class FilterResidency {
public:
    /// Up to three objects; teardown makes no allocation.
    struct Group {
        std::array<TypedHandle, 3> objects;
        uint32_t count;
    };

    bool Complete(size_t groupCount) const { return resident_ == groupCount; }
    void MakeResident(const FilterDdiClient& client, std::span<const Group> groups);
    void Evict(const FilterDdiClient& client, std::span<const Group> groups) noexcept;

private:
    size_t resident_ = 0;
};

/// Creates the filter's root signature and a compute pipeline for each of its shaders, or only counts their memory
/// while `memory` is not yet sized.
void BuildFilterPipelines(const FilterDdiClient& client, FilterObjectMemory& memory, const FilterRootLayout& layout,
                          std::span<const ShaderSource> shaders, FilterSignature& signature,
                          std::span<FilterPipeline> pipelines);

/// The image that a filter's state is for, and what the state needs to know of it.
struct FilterTarget {
    /// None for an image that no filter takes: wider than 0xFFFFFFFE texels, or of more than two slices.
    static std::optional<FilterTarget> Of(ResourceHandle handle, const ResourceDesc& desc);

    /// The first mip of a slice.
    uint32_t Subresource(uint32_t slice) const { return slice * mipLevels; }

    ResourceHandle handle;
    uint32_t width;
    uint32_t height;
    uint32_t arraySize;
    uint32_t mipLevels;
    DxgiFormat format;
};

inline TypedHandle ResidencyObject(HeapHandle heap)
{
    return {heap.record, HandleType::Heap};
}

inline TypedHandle ResidencyObject(DescriptorHeapHandle heap)
{
    return {heap.record, HandleType::DescriptorHeap};
}

/// The views of a filter's tables.
UnorderedAccessViewArgs TextureSliceUav(ResourceHandle resource, DxgiFormat format, uint32_t slice);
ShaderResourceViewArgs TextureSliceSrv(ResourceHandle resource, DxgiFormat format, uint32_t slice);
UnorderedAccessViewArgs BufferElementsUav(ResourceHandle resource, DxgiFormat format, uint32_t elements,
                                          uint32_t stride);

/// Barrier records of the filters' command-list table.
BarrierRecordV2 TransitionRecord(ResourceHandle resource, uint32_t subresource, uint32_t before, uint32_t after);
BarrierRecordV2 UavRecord(ResourceHandle resource);

/// Whether the device writes R10G10B10A2_UNORM through typed views of that format.
bool HasPackedStores(const FilterDdiClient& client);

} // namespace NUVRA
