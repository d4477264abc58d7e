#pragma once

#include "commands/recording_arena.h"

namespace NUVRA {

class RootSignature;

/// A bound root signature and the block that holds its arguments. Work that was handed the block keeps reading it, so
/// the next change goes into a copy. A value that would land outside its parameter is refused.
class RootArguments {
public:
    /// Kernels read the block in units of this many bytes.
    static constexpr uint32_t Unit = 32;

    explicit RootArguments(RecordingArena& arena) : arena_(arena) {}

    /// Null until one is bound.
    const RootSignature* Signature() const { return signature_; }

    /// Whole units; empty without a root signature.
    ByteSpan Bytes() const { return {block_, size_}; }
    uint64_t GpuAddress() const { return gpuAddress_; }

    /// Another signature than the bound one starts with all arguments zero.
    void Bind(const RootSignature& signature);
    void Clear();

    // Each fails with E_INVALIDARG while no root signature is bound, and for a parameter that the signature lacks or
    // whose argument cannot hold what is written.
    void SetConstant(uint32_t parameter, uint32_t value, uint32_t position);
    void SetConstants(uint32_t parameter, const void* values, uint32_t count, uint32_t position);
    void SetAddress(uint32_t parameter, uint64_t address);
    void SetDescriptorTable(uint32_t parameter, uint64_t baseDescriptor);

    /// The next draw or dispatch has to hand its kernels their constants again.
    bool IsDirty() const { return dirty_; }
    void MarkDirty() { dirty_ = true; }

    /// Work was given a copy of the block.
    void MarkCopied() { dirty_ = false; }

    /// Work was given the block itself.
    void MarkShared()
    {
        dirty_ = false;
        shared_ = true;
    }

private:
    void TakeBlock(uint32_t size);
    /// Fails with E_INVALIDARG, before anything changes, unless `size` bytes at `offset` lie inside the argument.
    void PrepareToWrite(uint32_t parameter, uint64_t offset, uint64_t size);
    std::byte* ArgumentToWrite(uint32_t parameter, uint64_t offset, uint64_t size);

    RecordingArena& arena_;
    const RootSignature* signature_ = nullptr;
    std::byte* block_ = nullptr;
    uint64_t gpuAddress_ = 0;
    uint32_t size_ = 0;
    bool dirty_ = false;
    bool shared_ = false;
};

} // namespace NUVRA
