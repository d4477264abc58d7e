/*
 * Keeps root arguments in arena blocks with copy-on-write, so a block shared with recorded work is
 * not changed afterwards. Each setter goes through PrepareToWrite, which checks the range, swaps a
 * shared block for a copy and marks the arguments dirty. Bind and Clear take a zeroed block
 * instead. Setters need a bound signature, since the range check relies on it.
 */
#include "commands/root_arguments.h"

#include "hw/record.h"
#include "pipelines/root_signature.h"

namespace NUVRA {

void RootArguments::Bind(const RootSignature& signature)
{
    if (&signature != signature_) {
        // Rounded up because the block is copied and read in whole units: 40 bytes of arguments
        // take a 64-byte block.
        TakeBlock(AlignUp(Low32(signature.RootArgumentSize()), Unit));
        std::fill_n(block_, size_, std::byte{});
        signature_ = &signature;
    }
}

void RootArguments::Clear()
{
    if (signature_) {
        TakeBlock(size_);
        std::fill_n(block_, size_, std::byte{});
    }
}

inline void RootArguments::TakeBlock(uint32_t size)
{
    const BlockLocation block = arena_.Allocate(size, Unit);
    block_ = block.cpuPointer;
    gpuAddress_ = block.heapAddress;
    size_ = size;
    dirty_ = true;
    shared_ = false;
}

inline void RootArguments::PrepareToWrite(uint32_t parameter, uint64_t offset, uint64_t size)
{
    Require(signature_ != nullptr && signature_->ArgumentHolds(parameter, offset, size));
    if (shared_) {
        // Taken before TakeBlock, which points block_ at the new block.
        const ByteSpan shared = Bytes();
        TakeBlock(size_);
        CopyInUnits<Unit>(block_, shared);
    }
    dirty_ = true;
}

inline std::byte* RootArguments::ArgumentToWrite(uint32_t parameter, uint64_t offset, uint64_t size)
{
    PrepareToWrite(parameter, offset, size);
    return block_ + signature_->ParameterOffsets()[parameter] + offset;
}

void RootArguments::SetConstant(uint32_t parameter, uint32_t value, uint32_t position)
{
    // Widened before the multiplication, so a huge position cannot wrap to a small offset and pass
    // the range check. Position 3 gives offset 12.
    Store(ArgumentToWrite(parameter, uint64_t{position} * sizeof value, sizeof value), value);
}

void RootArguments::SetConstants(uint32_t parameter, const void* values, uint32_t count, uint32_t position)
{
    const uint64_t size = uint64_t{count} * sizeof(uint32_t);
    std::byte* const argument = ArgumentToWrite(parameter, uint64_t{position} * sizeof(uint32_t), size);
    Require(values != nullptr);
    std::copy_n(static_cast<const std::byte*>(values), size, argument);
}

void RootArguments::SetAddress(uint32_t parameter, uint64_t address)
{
    Store(ArgumentToWrite(parameter, 0, sizeof address), CanonicalAddress(address));
}

void RootArguments::SetDescriptorTable(uint32_t parameter, uint64_t baseDescriptor)
{
    PrepareToWrite(parameter, 0, sizeof(uint32_t));
    signature_->SetDescriptorTable(parameter, block_, Low32(baseDescriptor));
}

} // namespace NUVRA
