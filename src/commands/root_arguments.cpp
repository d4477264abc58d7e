#include "commands/root_arguments.h"

#include "hw/record.h"
#include "pipelines/root_signature.h"

namespace NUVRA {

void RootArguments::Bind(const RootSignature& signature)
{
    if (&signature != signature_) {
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

inline void RootArguments::PrepareToWrite()
{
    Require(signature_ != nullptr);
    if (shared_) {
        const ByteSpan shared = Bytes();
        TakeBlock(size_);
        CopyInUnits<Unit>(block_, shared);
    }
    dirty_ = true;
}

inline std::byte* RootArguments::ArgumentToWrite(uint32_t parameter)
{
    PrepareToWrite();
    return block_ + signature_->ParameterOffsets()[parameter];
}

void RootArguments::SetConstant(uint32_t parameter, uint32_t value, uint32_t position)
{
    Store(ArgumentToWrite(parameter) + position * sizeof value, value);
}

void RootArguments::SetConstants(uint32_t parameter, const void* values, uint32_t count, uint32_t position)
{
    std::byte* const argument = ArgumentToWrite(parameter);
    Require(values != nullptr);
    std::copy_n(static_cast<const std::byte*>(values), count * sizeof(uint32_t),
                argument + position * sizeof(uint32_t));
}

void RootArguments::SetAddress(uint32_t parameter, uint64_t address)
{
    Store(ArgumentToWrite(parameter), CanonicalAddress(address));
}

void RootArguments::SetDescriptorTable(uint32_t parameter, uint64_t baseDescriptor)
{
    PrepareToWrite();
    signature_->SetDescriptorTable(parameter, block_, Low32(baseDescriptor));
}

} // namespace NUVRA
