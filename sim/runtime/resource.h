#pragma once

#include "sim/runtime/device.h"

#include <velna/ddi_resources.h>

#include <optional>

namespace NUVRA::sim {

ResourceDesc BufferDesc(uint64_t size, Flags<ResourceFlag> flags = {});

/// A resource description in which only what matters needs to be named.
struct TextureDesc {
    DxgiFormat format = DxgiFormat::R8G8B8A8_UNORM;
    uint64_t width = 64;
    uint32_t height = 64;
    uint16_t depthOrArraySize = 1;
    uint16_t mipLevels = 1;
    uint32_t sampleCount = 1;
    Flags<ResourceFlag> flags;
    TextureLayout layout = TextureLayout::Unknown;
    ResourceDimension dimension = ResourceDimension::Texture2D;

    operator ResourceDesc() const;
};

/// Only a heap without CPU access allows auxiliary surfaces.
inline constexpr HeapDesc GpuOnlyHeap{.cpuPageProperty = CpuPageProperty::Unknown};
inline constexpr HeapDesc MappableHeap{.cpuPageProperty = CpuPageProperty::WriteCombine};
inline constexpr HeapDesc PresentableHeap{.flags = HeapFlag::Presentable};

/// The driver's answer, in the newest form whatever the device's version.
ResourceAllocationInfo AllocationInfoOf(const Device& device, const ResourceDesc& desc,
                                        Flags<ResourceOptimization> optimization = {},
                                        uint32_t alignmentRestriction = 0);

struct ResourceExtras {
    std::optional<ClearValue> clearValue;
    ProtectedSessionHandle session;
};

struct Subresource {
    uint32_t mip = 0;
    uint32_t slice = 0; ///< Of an array. A mip of a volume comes with all its slices.
    uint32_t plane = 0;
    uint32_t sample = 0;
};

/// Owns what one create or open call made: a heap, a resource or both. An empty one has null handles.
class HeapAndResource {
public:
    HeapHandle GetHeap() const { return parts_ ? HeapHandle{parts_->heap.Record()} : HeapHandle{}; }

    std::byte* Map() const;
    void Unmap() const;

protected:
    struct Parts {
        ~Parts();

        const Device& device;
        PrivateMemory heap;
        PrivateMemory resource;
        bool created = false;
    };

    /// `desc` is left as the driver left it.
    void Create(const Device& device, const HeapDesc* heap, ResourceDescV3* desc, const ResourceExtras& extras);
    void Open(const Device& device, const Device& owner, KernelHandle shared, ProtectedSessionHandle session);

    std::unique_ptr<Parts> parts_;

private:
    void Prepare(const Device& device, HeapAndResourceSizes sizes);
    void CheckCreated(HRESULT result);
};

/// A heap without a resource, as tile pools are. To place resources, use a committed buffer that spans the heap.
class Heap : public HeapAndResource {
public:
    Heap() = default;
    Heap(const Device& device, uint64_t size, HeapDesc desc = GpuOnlyHeap);

    HeapHandle Get() const { return GetHeap(); }
    operator HeapHandle() const { return Get(); }
};

class Resource : public HeapAndResource {
public:
    /// A heap without a size gets that of the allocation query.
    static Resource Committed(const Device& device, const ResourceDesc& desc, HeapDesc heap = GpuOnlyHeap,
                              const ResourceExtras& extras = {});
    static Resource Placed(const Resource& base, uint64_t offset, ResourceDesc desc, const ResourceExtras& extras = {});
    static Resource Reserved(const Device& device, const ResourceDesc& desc);
    /// Shares a committed resource of any device.
    static Resource Opened(const Device& device, const Resource& shared, ProtectedSessionHandle session = {});

    ResourceHandle Get() const { return parts_ ? ResourceHandle{parts_->resource.Record()} : ResourceHandle{}; }
    operator ResourceHandle() const { return Get(); }

    const ResourceDesc& Desc() const { return desc_; }
    uint64_t GpuAddress() const;
    KernelHandle AllocationHandle() const;

    // These reach memory through the GPU's addresses and behind the driver's back, so any heap will do. Pages that
    // are not mapped read as zero and drop what is written.

    /// The whole of a buffer.
    std::vector<std::byte> Bytes() const;
    void Write(std::span<const std::byte> bytes, uint64_t offset = 0) const;

    /// The elements of a texture's subresource, tightly packed.
    std::vector<std::byte> Texels(Subresource subresource = {}) const;
    void WriteTexels(std::span<const std::byte> texels, Subresource subresource = {}) const;

private:
    using Visitor = std::function<void(std::span<std::byte> stored, size_t position)>;

    static Resource Make(const Device& device, const HeapDesc* heap, const ResourceDesc& desc,
                         const ResourceExtras& extras);
    void VisitBytes(uint64_t address, uint64_t size, size_t position, const Visitor& visit) const;
    void VisitTexels(Subresource subresource, const Visitor& visit) const;
    size_t PackedSize(Subresource subresource) const;

    ResourceDescV3 desc_{};
    bool reserved_ = false;
};

/// A committed buffer of zeros, or of `contents`.
Resource Buffer(const Device& device, uint64_t size, const HeapDesc& heap = MappableHeap);
Resource Buffer(const Device& device, std::span<const std::byte> contents, const HeapDesc& heap = MappableHeap);

/// A committed texture.
Resource Texture(const Device& device, const TextureDesc& desc, const HeapDesc& heap = GpuOnlyHeap);

/// The buffer through which an application sends vendor-extension requests.
Resource ExtensionChannel(const Device& device, uint64_t size = 4096);

} // namespace NUVRA::sim
