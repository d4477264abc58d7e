/*
 * Turns a set of descriptor heaps into one state-bases command, followed by a cache invalidation,
 * and records in the list which view heap is now in force. The application's calls are also
 * remembered, so that a repetition writes nothing and the command can be copied again after an
 * internal operation. Internal calls leave that memory alone.
 */
#include "commands/heap_bindings.h"

#include "commands/command_list.h"
#include "platform/handles.h"
#include "resources/descriptor_heap.h"

namespace NUVRA {
namespace {

/// Collects the heaps of one call into the command that binds them.
class HeapChange {
public:
    explicit HeapChange(CommandList& list) : list_(list), command_(list.Services().stateBases) {}

    // The command takes the address as given, while the list later gets its canonical form. The
    // count is stored less one: 100 descriptors give 99.
    void BindViews(uint64_t address, const std::byte* memory, uint64_t size)
    {
        command_.SetBase(StateBase::BindlessSurface, address);
        // An empty heap leaves the count at zero rather than wrapping it to the largest.
        command_.Set(StateBasesCommand::BindlessSurfaceCountMinusOne, size != 0 ? size / sizeof(SurfaceState) - 1 : 0);
        viewHeapAddress_ = CanonicalAddress(address);
        viewHeapMemory_ = {memory, size};
    }

    void Bind(const DescriptorHeap& heap)
    {
        const GpuAllocation& storage = heap.Storage();
        if (heap.Type() == DescriptorHeapType::CbvSrvUav) {
            BindViews(storage.heapOffset, storage.cpuAddress, storage.size);
        } else if (heap.Type() == DescriptorHeapType::Sampler) {
            command_.SetBase(StateBase::BindlessSampler, storage.heapOffset);
            command_.Set(StateBasesCommand::BindlessSamplerSize, storage.size);
        }
    }

    // The invalidation follows the new bases, so that later shaders do not use state cached from
    // the former heaps. If no view heap was collected, the list's view heap becomes 0 and empty.
    BlockLocation Emit() const
    {
        CommandStream& stream = list_.CurrentStream();
        const BlockLocation location = stream.EmitLocated(command_);
        stream.Emit(PipelineSyncCommand(Sync::InvalidateState | Sync::InvalidateTextures));
        list_.heaps.viewHeapAddress = viewHeapAddress_;
        list_.heaps.viewHeapMemory = viewHeapMemory_;
        return location;
    }

private:
    CommandList& list_;
    StateBasesCommand command_;
    uint64_t viewHeapAddress_ = 0;
    ByteSpan viewHeapMemory_;
};

// Order does not matter: B, A after A, B counts as a repetition.
bool Repeats(const HeapBindings& bound, std::span<const DescriptorHeapHandle> heaps)
{
    return heaps.size() == bound.handleCount && std::ranges::all_of(heaps, [&](DescriptorHeapHandle heap) {
               return heap.record == bound.handles[0].record || heap.record == bound.handles[1].record;
           });
}

// Clearing first leaves no stale second handle when one heap follows two.
void Remember(HeapBindings& bound, std::span<const DescriptorHeapHandle> heaps)
{
    bound.handles = {};
    std::copy_n(heaps.begin(), std::min(heaps.size(), bound.handles.size()), bound.handles.begin());
    bound.handleCount = heaps.size();
}

} // namespace

void SetDescriptorHeaps(CommandList& list, std::span<const DescriptorHeapHandle> heaps)
{
    // The heaps stay bound but their handles are forgotten, so the next call writes its command
    // even if it names the same heaps.
    if (heaps.empty()) {
        Remember(list.heaps, heaps);
        return;
    }
    // The GPU would read a heap in host memory at its host address: only targets and depth-stencil views, which
    // shaders never read, may lie there.
    for (const DescriptorHeapHandle handle : heaps) {
        // All handles are checked before anything is recorded.
        const DescriptorHeap* heap = ObjectOrNull(handle);
        Require(!heap || heap->InGpuMemory() ||
                (heap->Type() != DescriptorHeapType::CbvSrvUav && heap->Type() != DescriptorHeapType::Sampler));
    }
    const bool forApplication = list.bindings.ApplicationIsActive();
    if (forApplication && Repeats(list.heaps, heaps)) {
        return;
    }

    HeapChange change(list);
    for (const DescriptorHeapHandle handle : heaps) {
        if (const DescriptorHeap* heap = ObjectOrNull(handle)) {
            change.Bind(*heap);
        }
    }
    const BlockLocation location = change.Emit();
    // An internal call must not replace the remembered location, from which
    // RestoreApplicationBindingState reloads the application's bases.
    if (forApplication) {
        list.heaps.stateBasesLocation = location;
        Remember(list.heaps, heaps);
    }
}

void SetInternalDescriptorHeap(CommandList& list, const BlockLocation& heap, uint32_t size)
{
    HeapChange change(list);
    change.BindViews(heap.heapAddress, heap.cpuPointer, size);
    change.Emit();
}

} // namespace NUVRA
