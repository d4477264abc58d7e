#include "commands/binding_translation.h"

#include "commands/command_list.h"
#include "commands/surface_tables.h"
#include "pipelines/compute_program.h"
#include "pipelines/driver_constant_layout.h"
#include "pipelines/root_signature.h"

namespace NUVRA {
namespace {

using Descriptor = KernelDescriptorRecord;

constexpr uint32_t Unit = RootArguments::Unit;

/// The offsets of the parameters that stand for buffers: all but the first.
std::span<const uint64_t> BufferOffsets(const RootSignature* signature)
{
    const size_t count = signature ? signature->Parameters().size() : 0;
    return count > 1 ? signature->ParameterOffsets().subspan(1, count - 1) : std::span<const uint64_t>{};
}

class Translation {
public:
    Translation(CommandList& list, const ComputeProgram& program, const ComputeBindingInfo& binding)
        : list_(list), program_(program), binding_(binding), arguments_(list.bindings.Active().computeArguments),
          offsets_(BufferOffsets(arguments_.Signature())),
          originalSize_(arguments_.Signature() ? Low32(arguments_.Signature()->RootArgumentSize()) : 0),
          size_(originalSize_), block_(CopyArguments())
    {}

    KernelArguments Run()
    {
        if (binding_.flags.Has(ComputeBindingFlag::TableIndices)) {
            ToIndices();
        }
        if (list_.heaps.handleCount != 0 && !list_.heaps.viewHeapMemory.empty()) {
            if (binding_.mode == KernelProgramMode::BufferAddresses) {
                ToAddresses();
            } else if (binding_.mode == KernelProgramMode::BindingTable) {
                ToBindingTable();
            }
        }
        if (binding_.flags.Has(ComputeBindingFlag::WriteReadLengths)) {
            PatchDescriptor([&](Descriptor& descriptor) {
                descriptor.Set(Descriptor::PerThreadDataLength, 1);
                descriptor.Set(Descriptor::CrossThreadDataLength, size_ / ComputeDataUnit);
            });
        }
        WriteWorkSizes();

        const uint32_t dataSize = std::max(program_.Kernel().indirectDataSize + size_, originalSize_) - originalSize_;
        return {block_.first(std::min<size_t>(AlignUp(size_, Unit), block_.size())), dataSize};
    }

private:
    /// With room for the work sizes behind them.
    std::span<std::byte> CopyArguments()
    {
        const ByteSpan original = arguments_.Bytes();
        const size_t size = original.size() + Unit;
        const std::span block(list_.arenas.rootArguments.Allocate(size, Unit).cpuPointer, size);
        std::fill(std::ranges::copy(original, block.begin()).out, block.end(), std::byte{});
        return block;
    }

    uint32_t ValueAt(uint64_t offset) const { return ConstantSlot<uint32_t>(Low32(offset)).Read(block_); }

    template <class Value>
    void WriteAt(uint64_t offset, Value value)
    {
        ConstantSlot<Value>(Low32(offset)).Write(block_, value);
    }

    SurfaceState DescriptorAt(uint32_t heapOffset) const
    {
        const ByteSpan heap = list_.heaps.viewHeapMemory;
        const bool inside = heapOffset + sizeof(SurfaceState) <= heap.size();
        return inside ? Load<SurfaceState>(&heap[heapOffset]) : SurfaceState::Null();
    }

    template <class Patch>
    void PatchDescriptor(Patch patch)
    {
        if (list_.compute.descriptorInUse) {
            EmitComputeState(list_, program_.Commands());
        }
        auto descriptor = Load<Descriptor>(list_.compute.CurrentDescriptor());
        patch(descriptor);
        Store(list_.compute.CurrentDescriptor(), descriptor);
    }

    void ToIndices()
    {
        for (const uint64_t offset : offsets_) {
            WriteAt<uint64_t>(offset, ValueAt(offset) / sizeof(SurfaceState));
        }
    }

    void ToAddresses()
    {
        for (const uint64_t offset : offsets_) {
            WriteAt(offset, CanonicalAddress(DescriptorAt(ValueAt(offset)).Get(SurfaceState::BaseAddress)));
        }
    }

    void ToBindingTable()
    {
        const auto count = Low32(offsets_.size());
        const BlockLocation table = ReserveGraphicsSurfaceTable(list_, count, count);
        std::byte* const buffers = list_.arenas.rootArguments.Allocate(count * sizeof(uint32_t)).cpuPointer;
        uint32_t bufferCount = 0;
        for (uint32_t entry = 0; entry < count; ++entry) {
            const uint32_t value = ValueAt(offsets_[entry]);
            const SurfaceState surface = DescriptorAt(value);
            Store(table.cpuPointer + entry * sizeof(SurfaceTableEntry),
                  SurfaceTableEntryAt(PlaceSurfaceState(list_, surface).chunkOffset));
            if (surface.Get<SurfaceType>(SurfaceState::Type) == SurfaceType::Buffer) {
                Store(buffers + bufferCount++ * sizeof value, value);
            }
        }

        const bool writesCount = binding_.flags.Has(ComputeBindingFlag::WriteTableEntryCount);
        PatchDescriptor([&](Descriptor& descriptor) {
            descriptor.Set(Descriptor::SurfaceTableEntryCount, writesCount ? count : 0);
            descriptor.Set(Descriptor::SurfaceTableOffset, table.chunkOffset);
        });

        // The table of the render targets may lie under the bases from before this one.
        list_.restoreMask.Set(Restore::RenderTargets);
        if (bufferCount != 0 && bufferCount != count) {
            KeepOnly(buffers, bufferCount);
        }
    }

    /// Images take no room among the kernel's arguments, so the buffers close up.
    void KeepOnly(const std::byte* buffers, uint32_t count)
    {
        std::ranges::fill(block_, std::byte{});
        for (uint32_t index = 0; index < count; ++index) {
            WriteAt(offsets_[index], Load<uint32_t>(buffers + index * sizeof(uint32_t)));
        }
        size_ = AlignUp(Low32(offsets_.front() + count * sizeof(uint64_t)), Unit);
    }

    void WriteWorkSizes()
    {
        const bool trailing = binding_.flags.Has(ComputeBindingFlag::TrailingWorkSizes);
        for (const WorkSizeArgument& argument : binding_.workSizes) {
            WriteAt((trailing ? size_ : 0) + AlignDown(argument.offset, sizeof argument.value), argument.value);
        }
        size_ += trailing ? Unit : 0;
    }

    CommandList& list_;
    const ComputeProgram& program_;
    const ComputeBindingInfo& binding_;
    const RootArguments& arguments_;
    const std::span<const uint64_t> offsets_;
    const uint32_t originalSize_;
    uint32_t size_;
    const std::span<std::byte> block_;
};

} // namespace

KernelArguments TranslateComputeBindings(CommandList& list, const ComputeProgram& program,
                                         const ComputeBindingInfo& binding)
{
    return Translation(list, program, binding).Run();
}

} // namespace NUVRA
