/*
 * Wraps the driver's command allocators and command lists in owning objects, whose methods forward
 * to the entries of the driver's tables. A list made from an allocator can record at once, while
 * one made from the device alone needs a `Reset` first. Both classes keep a plain pointer to their
 * device, so the device has to outlive them.
 */
#pragma once

#include "sim/runtime/device.h"
#include "sim/runtime/queue_callbacks.h"

#include <velna/ddi_commands.h>
#include <velna/ddi_draws.h>

namespace NUVRA::sim {

/// An allocator and, in the newer list model, a recorder that targets it. It must outlive its lists.
class CommandAllocator {
public:
    // Creates the allocator alone if the driver has the older creation entry, and otherwise a
    // recorder as well.
    explicit CommandAllocator(const Device& device);

    const Device& Owner() const { return *device_; }
    CommandAllocatorHandle Get() const { return allocator_; }
    // Empty in the older list model, so it also tells a list which form of reset to use.
    CommandRecorderHandle Recorder() const { return recorder_; }

    // Acts on the allocator alone. A list is reset separately, with `CommandList::Reset`.
    void Reset() const;

private:
    const Device* device_;
    Object<NUVRA::CommandAllocator> allocator_;
    // Declared after `allocator_`, so it is destroyed before the allocator it targets.
    Object<CommandRecorder> recorder_;
};

/// A command list or a bundle. A failure that the driver reports for a call is thrown as a `DriverError`.
class CommandList : public EntryCalls<CommandList> {
public:
    /// A list that is recording, in either list model.
    explicit CommandList(const CommandAllocator& allocator, const CommandListDesc& desc = {});

    /// A list that has no allocator until it is reset.
    explicit CommandList(const Device& device, const CommandListDesc& desc = {});

    const Device& Owner() const { return *device_; }
    CommandListHandle Get() const { return list_; }
    operator CommandListHandle() const { return Get(); }
    // The handle given to the driver at creation, which is the address of the object in
    // `runtimeObject_`.
    RuntimeCommandListHandle RuntimeHandle() const { return runtimeObject_.get(); }

    template <class S>
    auto* Entry() const
    {
        // The list type chosen at construction selects the table, so the same `Draw` reaches the
        // bundle's entry on a bundle and the command list's entry on other lists.
        return EntryOf<S>(desc_.listType == ListType::Bundle ? device_->bundle : device_->commandList,
                          device_->Version());
    }

    void Close() const { Call<ListSlot::CloseCommandList>(); }
    void Reset(const CommandAllocator& allocator) const;

    void WriteImmediate(uint64_t address, uint32_t value, WriteImmediateMode mode = WriteImmediateMode::Default) const;

    void SetPipelineState(PipelineStateHandle pipeline) const { Call<ListSlot::SetPipelineState>(pipeline); }
    void SetDescriptorHeaps(const std::vector<DescriptorHeapHandle>& heaps) const;

    void SetGraphicsRootSignature(RootSignatureHandle signature) const;
    void SetGraphicsRootConstant(uint32_t parameter, uint32_t value, uint32_t position = 0) const;
    // Sets consecutive constants of one parameter, beginning at `position`.
    void SetGraphicsRootConstants(uint32_t parameter, const std::vector<uint32_t>& values, uint32_t position = 0) const;
    void SetGraphicsRootTable(uint32_t parameter, GpuDescriptorHandle baseDescriptor) const;
    void SetGraphicsRootConstantBuffer(uint32_t parameter, uint64_t address) const;

    void SetComputeRootSignature(RootSignatureHandle signature) const;
    void SetComputeRootConstant(uint32_t parameter, uint32_t value, uint32_t position = 0) const;
    void SetComputeRootConstants(uint32_t parameter, const std::vector<uint32_t>& values, uint32_t position = 0) const;
    void SetComputeRootTable(uint32_t parameter, GpuDescriptorHandle baseDescriptor) const;
    void SetComputeRootConstantBuffer(uint32_t parameter, uint64_t address) const;

    void SetTopology(uint32_t topology) const { Call<ListSlot::IaSetTopology>(topology); }
    void SetViewports(const std::vector<Viewport>& viewports) const;
    void SetScissorRects(const std::vector<Rect>& rectangles) const;
    void SetBlendFactor(const std::array<float, 4>& factor) const { Call<ListSlot::OmSetBlendFactor>(factor.data()); }
    void SetStencilRef(uint32_t reference) const { Call<ListSlot::OmSetStencilRef>(reference); }
    // The pointer is passed on as it is, null included.
    void SetIndexBuffer(const IndexBufferView* view) const { Call<ListSlot::IaSetIndexBuffer>(view); }
    void SetVertexBuffers(uint32_t startSlot, const std::vector<VertexBufferView>& views) const;
    void SetStreamOutputTargets(uint32_t startSlot, const std::vector<StreamOutputBufferView>& views) const;
    /// Each target is a descriptor of its own.
    void SetRenderTargets(const std::vector<CpuDescriptorHandle>& targets,
                          CpuDescriptorHandle depthStencil = nullptr) const;
    void SetSamplePositions(uint32_t samplesPerPixel, const std::vector<SamplePosition>& positions) const;

    // With the defaults, `Draw(3)` is one instance of three vertices, starting at vertex 0.
    void Draw(uint32_t vertexCount, uint32_t instanceCount = 1, uint32_t startVertex = 0,
              uint32_t startInstance = 0) const;
    // `baseVertex` is signed because it is added to the indices and may also lower them.
    void DrawIndexed(uint32_t indexCount, uint32_t instanceCount = 1, uint32_t startIndex = 0, int32_t baseVertex = 0,
                     uint32_t startInstance = 0) const;
    void Dispatch(uint32_t groupsX, uint32_t groupsY = 1, uint32_t groupsZ = 1) const;

private:
    // Both public constructors end up here. The handle is used only by the older creation call,
    // and is empty for a list without an allocator.
    CommandList(const Device& device, CommandAllocatorHandle olderModelAllocator, const CommandListDesc& desc);

    const Device* device_;
    // Kept after creation because `Entry` needs the list type and `Reset` repeats the id and
    // flags.
    CommandListDesc desc_;
    // Must stay ahead of `list_`: it then exists before the driver is given its address, and is
    // destroyed only after the driver's list.
    std::unique_ptr<RuntimeObject> runtimeObject_;
    Object<NUVRA::CommandList> list_;
};

} // namespace NUVRA::sim
