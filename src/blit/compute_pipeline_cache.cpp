/*
 * Makes the root signatures, shaders and pipelines of the internal compute kernels on demand and
 * keeps them in one table per family. A lookup takes the lock, gets the family's root signature,
 * then the slot's program, shader and pipeline, each built from the one before and only if still
 * absent. Every object follows the same steps: ask the entry for a size, allocate, create in that
 * memory, and hand it to its owner only once creation has succeeded. Callers get handles, while
 * the cache keeps the objects.
 */
#include "blit/compute_pipeline_cache.h"

#include "blit/copy_kernels.h"
#include "blit/filter_root_signature.h"
#include "data/texel_copy.hlsl.h"
#include "data/texel_copy_variants.h"
#include "data/tile_copy.hlsl.h"
#include "data/tile_copy_variants.h"
#include "data/uav_clear.hlsl.h"
#include "data/uav_clear_variants.h"
#include "shaders/built_in_program.h"

#include <velna/ddi_pipelines.h>
#include <velna/ddi_root_signatures.h>
#include <velna/ddi_shaders.h>

#include <mutex>

namespace NUVRA {
namespace {

using namespace DeviceSlot;

/// One lock for all devices: the shaders' programs are made while it is held.
std::mutex& CacheMutex()
{
    // Made on first use; the language makes that initialization thread-safe.
    static std::mutex mutex;
    return mutex;
}

constexpr uint32_t TileCopyKernels = 6;

/// The views of each family's table start at u0, and its constants at b0.
FilterRootLayout LayoutOf(ComputeFamily family, uint32_t variant)
{
    static constexpr FilterRange OneView[] = {{1, 1, 0}};
    static constexpr FilterRange TwoViews[] = {{1, 2, 0}};
    static constexpr FilterRange ThreeViews[] = {{1, 3, 0}};
    switch (family) {
    case ComputeFamily::UavClearShaderSet: return {.ranges = OneView, .rootConstants = 4};
    case ComputeFamily::CopyShaderSet:
        // Only the copy family looks at `variant`: 0 binds two views, anything else three.
        return {.ranges = variant == 0 ? std::span(TwoViews) : ThreeViews, .rootConstants = 6};
    default: return {.ranges = TwoViews, .rootConstants = 5};
    }
}

uint32_t KernelCount(ComputeFamily family)
{
    switch (family) {
    case ComputeFamily::UavClearShaderSet: return Embedded::UavClearDefines.size();
    case ComputeFamily::CopyShaderSet: return CopyKernelCount;
    default: return TileCopyKernels;
    }
}

// Part of the choice of a copy variant: R32G32_UINT gives 2, and a format not named here counts as
// one component.
uint32_t ComponentsOf(DxgiFormat format)
{
    switch (format) {
    case DxgiFormat::R8G8_UINT:
    case DxgiFormat::R32G32_UINT: return 2;
    case DxgiFormat::R32G32B32A32_UINT: return 4;
    default: return 1;
    }
}

/// The kernels that map their coordinates through a table have no code.
std::vector<uint32_t> ProgramOf(ComputeFamily family, uint32_t kernel)
{
    switch (family) {
    case ComputeFamily::UavClearShaderSet:
        return ShaderModel51ProgramOf({Embedded::UavClearDefines[kernel], Embedded::UavClearHlsl});
    case ComputeFamily::TileCopyShaderSet:
        return ShaderModel51ProgramOf({Embedded::TileCopyDefines[kernel], Embedded::TileCopyHlsl});
    default: break;
    }
    // The index is in range because `Get` has already passed the same number through `slots.at`,
    // and the slots are sized by `KernelCount`.
    const CopyKernelDesc& desc = CopyKernelTable()[kernel];
    if (desc.input != CopyKernelInput::None && desc.input != CopyKernelInput::Offsets) {
        // An empty program is the mark for "no code", which `Get` turns into a failure.
        return {};
    }
    // Shapes count from one where the enum's values count from zero, so a `views` value of 1 gives
    // shape 2.
    const uint32_t shape = static_cast<uint32_t>(desc.views) + 1;
    const uint32_t variant =
        Embedded::TexelCopyVariant(shape, desc.input == CopyKernelInput::Offsets, ComponentsOf(desc.format));
    return ShaderModel51ProgramOf({Embedded::TexelCopyDefines[variant], Embedded::TexelCopyHlsl});
}

template <class T>
Handle<T> HandleIn(const std::unique_ptr<std::byte[]>& memory)
{
    return {reinterpret_cast<DriverHandleRecord*>(memory.get())};
}

/// Private memory of the size that the entry asks for, and at least a handle record.
std::unique_ptr<std::byte[]> PrivateMemory(size_t size)
{
    // `make_unique` zeroes the bytes, so the record's object pointer stays null until an entry
    // fills it in. `Get` relies on that to notice a failed shader.
    return std::make_unique<std::byte[]>(std::max(size, sizeof(DriverHandleRecord)));
}

constexpr size_t RootSignatureVariants = 2;

} // namespace

ComputePipelineCache::ComputePipelineCache(const InternalEntries& entries) : entries_(entries)
{
    for (const ComputeFamily family :
         {ComputeFamily::UavClearShaderSet, ComputeFamily::CopyShaderSet, ComputeFamily::TileCopyShaderSet}) {
        Table& table = tables_[static_cast<size_t>(family)];
        // The slots get their final number here, so a kernel number past the end throws in `at`
        // rather than growing the table.
        table.slots.resize(KernelCount(family));
        table.rootSignatures.resize(RootSignatureVariants);
    }
}

// The caller must hold the cache lock. It is not taken here because `Get` calls this with the lock
// held, and a `std::mutex` can't be locked twice by one thread.
RootSignatureHandle ComputePipelineCache::RootSignature(ComputeFamily family, uint32_t variant)
{
    auto& signature = tables_[static_cast<size_t>(family)].rootSignatures.at(variant);
    if (!signature) {
        const FilterRootSignature description(LayoutOf(family, variant));
        ObjectMemory made = PrivateMemory(entries_.Device<CalcPrivateRootSignatureSizeV2>(&description.Args()));
        ThrowIfFailed(entries_.Device<CreateRootSignatureV2>(&description.Args(), HandleIn<class RootSignature>(made)));
        // Reached only after success. A throw above just frees `made`, with no destroy entry
        // called, and leaves the signature empty for another try.
        signature.Take(entries_, std::move(made));
    }
    return signature.Get();
}

RootSignatureHandle ComputePipelineCache::CopyRootSignature(uint32_t variant)
{
    const std::scoped_lock lock(CacheMutex());
    return RootSignature(ComputeFamily::CopyShaderSet, variant);
}

ComputePipelineCache::Pipeline ComputePipelineCache::Get(ComputeFamily family, uint32_t kernel)
{
    const std::scoped_lock lock(CacheMutex());
    Slot& slot = tables_[static_cast<size_t>(family)].slots.at(kernel);
    // Always variant 0, whatever the kernel; the three-view signature is had only through
    // `CopyRootSignature`.
    const RootSignatureHandle signature = RootSignature(family, 0);
    if (!slot.shader) {
        // The program stays in the slot if creating the shader fails, so a later call need not
        // build it again.
        if (slot.program.empty()) {
            slot.program = ProgramOf(family, kernel);
        }
        Require(!slot.program.empty());
        const ShaderArgs args{.common = {.rootSignature = signature, .bytecode = slot.program.data()}};
        ObjectMemory made = PrivateMemory(entries_.Device<CalcPrivateShaderSize::Third>(&args));
        // This call's result is not checked, unlike the root signature's and the pipeline's.
        entries_.Device<CreateComputeShader::Third>(&args, HandleIn<Shader>(made));
        // The entry has told the runtime why; here only the missing object shows it.
        Require(HandleIn<Shader>(made).record->object != nullptr, E_OUTOFMEMORY);
        slot.shader.Take(entries_, std::move(made));
    }
    // Tested apart from the shader: if only the pipeline failed before, the next call keeps the
    // shader and resumes here.
    if (!slot.pipeline) {
        const PipelineStateArgsV2 args(
            PipelineStateArgs{.computeShader = slot.shader.Get(), .rootSignature = signature});
        ObjectMemory made = PrivateMemory(entries_.Device<CalcPrivatePipelineStateSizeV2>(&args));
        ThrowIfFailed(
            entries_.Device<CreatePipelineStateV3>(&args, HandleIn<PipelineState>(made), ShaderCacheHandle{}));
        slot.pipeline.Take(entries_, std::move(made));
    }
    return {signature, slot.pipeline.Get()};
}

} // namespace NUVRA
