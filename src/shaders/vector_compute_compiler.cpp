/*
 * Compiles programs through the entries of the vector-compute library and packs the resulting
 * kernel description into the records that launch it. `Compile` returns an owning pointer;
 * `DeriveRecord` then reads the kernel's info and threads and stores a descriptor, a front-end
 * command and a launch command. The descriptor and the launch command both take their thread count
 * from `ThreadsPerGroup`, so the two agree. `ProgramModeOf` is independent of this path and looks
 * only at the argument list.
 */
#include "shaders/vector_compute_compiler.h"

#include "base/align.h"
#include "base/exception.h"
#include "hw/compute_commands.h"

#include <bit>

namespace NUVRA {
namespace {

constexpr uint32_t Kilobyte = 1024;

// A partly filled last thread counts as a whole one: 100 items at width 16 take 7 threads. A SIMD
// code without a width gives 0 instead of a division by zero.
uint32_t ThreadsPerGroup(const VectorCompute::ThreadInfo& threads)
{
    const uint32_t width = SimdWidthOf(threads.simdCode);
    return width != 0 ? DivideRoundingUp(uint32_t{threads.groupSize}, width) : 0;
}

// The code is one more than the base-two logarithm of the size in kilobytes, rounded up to a power
// of two: 5000 bytes become 5, then 8 kilobytes, and give 4. Zero bytes and sizes above 64
// kilobytes give 0.
uint32_t SharedMemoryCode(uint32_t bytes)
{
    constexpr uint32_t LargestKilobytes = 64;
    const uint32_t kilobytes = DivideRoundingUp(bytes, Kilobyte);
    return kilobytes != 0 && kilobytes <= LargestKilobytes ? std::bit_width(std::bit_ceil(kilobytes)) : 0;
}

ComputeFrontEndCommand FrontEndFor(uint32_t scratchSize, const AdapterRecord& record)
{
    using FrontEnd = ComputeFrontEndCommand;
    // `bit_ceil` turns 0 into 1, so a kernel without scratch gets class 0, like one with up to a
    // kilobyte. 3000 bytes become 3, then 4 kilobytes, which is class 2.
    const uint32_t kilobytes = std::bit_ceil(DivideRoundingUp(scratchSize, Kilobyte));
    return FrontEnd{}
        .Set(FrontEnd::ScratchSizeClass, std::countr_zero(kilobytes))
        .Set(FrontEnd::MaxThreadsMinusOne, record.Get(AdapterValue::HardwareThreadCount) - 1);
}

ComputeLaunchCommand LaunchFor(const VectorCompute::ThreadInfo& threads)
{
    using Launch = ComputeLaunchCommand;
    Launch launch = Launch{}.Set(Launch::SimdCode, threads.simdCode).Set(Launch::RightMask, ~0u);
    // Without a width the thread count is 0, and subtracting one from it would wrap around, so
    // both fields stay unset.
    if (const uint32_t width = SimdWidthOf(threads.simdCode)) {
        // The last thread runs only the leftover lanes: 100 items at width 16 leave 4, so the mask
        // is 0xF. Without a remainder all lanes run. The shift is done in 64 bits because shifting
        // a 32-bit one by 32 is undefined.
        const uint32_t remainder = threads.groupSize % width;
        launch.Set(Launch::ThreadsPerGroupMinusOne, ThreadsPerGroup(threads) - 1)
            .Set(Launch::BottomMask, (uint64_t{1} << (remainder != 0 ? remainder : width)) - 1);
    }
    return launch;
}

KernelDescriptorRecord DescriptorFor(const VectorCompute::ThreadInfo& threads, uint32_t rootArgumentSize)
{
    using Descriptor = KernelDescriptorRecord;
    // A lane's local id takes two bytes, and the ids of one dimension take at least a register.
    const uint32_t width = SimdWidthOf(threads.simdCode);
    // Rounding comes before the multiplication, so that the ids of each dimension fill whole
    // units.
    const uint32_t idBytes = AlignUp(width * uint32_t{sizeof(uint16_t)}, ComputeDataUnit) * threads.localIdCount;
    return Descriptor{}
        .Set(Descriptor::UniformFlow, threads.uniformFlow)
        .Set(Descriptor::PerThreadDataLength, idBytes / ComputeDataUnit)
        .Set(Descriptor::ThreadsPerGroup, ThreadsPerGroup(threads))
        .Set(Descriptor::SharedMemorySize, SharedMemoryCode(threads.sharedMemorySize))
        .Set(Descriptor::BarrierCount, threads.barrierCount)
        .Set(Descriptor::CrossThreadDataLength, rootArgumentSize / ComputeDataUnit);
}

} // namespace

VectorComputeCompiler::~VectorComputeCompiler()
{
    // An exception that left a destructor would end the process, hence the catch.
    if (entries.close != nullptr) {
        try {
            entries.close(&entries);
        } catch (...) {
            // The adapter is closing, and has nobody to tell.
        }
    }
}

VectorComputeKernel VectorComputeCompiler::Compile(ByteSpan program, std::string_view options) const
{
    Require(entries.compile != nullptr, DXGI_ERROR_UNSUPPORTED);
    VectorCompute::Kernel* compiled = nullptr;
    try {
        entries.compile(entries.loaded ? entries.instance : VectorCompute::Instance{}, program.data(), program.size(),
                        options.data(), options.size(), nullptr, 0, &compiled);
    } catch (...) {
        Throw(E_FAIL);
    }
    // Ownership is taken before the check, so a kernel that comes back without info is still
    // released when the check fails.
    VectorComputeKernel kernel(compiled, entries.release);
    Require(kernel && kernel->info != nullptr, E_OUTOFMEMORY);
    return kernel;
}

ComputeKernelHead DeriveRecord(const VectorCompute::Kernel& kernel, uint32_t rootArgumentSize,
                               const AdapterRecord& record)
{
    const VectorCompute::KernelInfo& info = *kernel.info;
    ComputeKernelHead head{.info = {.scratchSize = info.scratchSize, .spillSize = info.spillSize},
                           .code = info.code.data != nullptr ? info.code : KernelCode{},
                           .payload = info.payload,
                           .indirectDataSize = rootArgumentSize + info.payload.count};
    Store(head.descriptorRecord, DescriptorFor(*kernel.threads, rootArgumentSize));
    Store(head.frontEndCommand, FrontEndFor(info.scratchSize, record));
    Store(head.launchCommand, LaunchFor(*kernel.threads));
    return head;
}

KernelProgramMode ProgramModeOf(const VectorCompute::KernelInfo& info)
{
    // A later match overwrites an earlier one, so order matters: a `BufferAddress` followed by a
    // `TableIndex` gives `BindingTable`, and the reverse gives `BufferAddresses`.
    KernelProgramMode mode = KernelProgramMode::VectorCompute;
    for (const VectorCompute::Argument& argument : std::span(info.arguments.data, info.arguments.count)) {
        switch (argument.kind) {
        case VectorCompute::ArgumentKind::TableValue: mode = KernelProgramMode::OpenCl; break;
        case VectorCompute::ArgumentKind::BufferAddress: mode = KernelProgramMode::BufferAddresses; break;
        case VectorCompute::ArgumentKind::TableIndex: mode = KernelProgramMode::BindingTable; break;
        default: break;
        }
    }
    return mode;
}

} // namespace NUVRA
