#include "base/align.h"
#include "base/bytes.h"
#include "hw/compute_commands.h"
#include "sim/zxsc/entry_frame.h"
#include "sim/zxsc/kernel_writer.h"

#include <bit>

namespace NUVRA::sim::zxsc {
namespace {

void WriteCommands(ComputeKernelHead& head, const KernelWriter& writer)
{
    using FrontEnd = ComputeFrontEndCommand;
    using Descriptor = KernelDescriptorRecord;
    using Launch = ComputeLaunchCommand;

    const KernelFeatures& f = writer.Features();
    const uint32_t threads = DivideRoundingUp(f.groupSize, f.simdWidth);
    const uint32_t lastLanes = f.groupSize - (threads - 1) * f.simdWidth;
    Store(head.frontEndCommand, FrontEnd{}
                                    .Set(FrontEnd::ScratchSizeClass, writer.ScratchClass())
                                    .Set(FrontEnd::MaxThreadsMinusOne, MaxThreads::Compute - 1));
    Store(head.descriptorRecord,
          Descriptor{}
              .Set(Descriptor::ThreadsPerGroup, threads)
              .Set(Descriptor::CrossThreadDataLength, DivideRoundingUp(head.indirectDataSize, ComputeDataUnit)));
    Store(head.launchCommand, Launch{}
                                  .Set(Launch::DataLength, head.indirectDataSize)
                                  .Set(Launch::ThreadsPerGroupMinusOne, threads - 1)
                                  .Set(Launch::SimdCode, std::countr_zero(f.simdWidth / 8))
                                  .Set(Launch::RightMask, ~0u)
                                  .Set(Launch::BottomMask, (uint64_t{1} << lastLanes) - 1));
}

/// The indirect data is `rootBytes` of root arguments, the driver constants and the payload.
void WriteKernel(ComputeKernelHead& head, KernelWriter writer, uint64_t rootBytes,
                 const std::vector<std::byte>& payload)
{
    writer.WriteCommon(head);
    head.code = writer.Code(writer.Features().codeSize);
    head.payload = writer.Keep(payload);
    head.indirectDataSize = Low32(rootBytes + head.constants.entryCount * DriverConstantEntrySize + payload.size());
    head.swapsAxes = writer.Features().swapsAxes;
    WriteCommands(head, writer);
}

void Link(Zxsc::Instance, const ComputeKernelHead* compiled, ComputeKernelOutput* output,
          const RootSignatureLayout* layout)
{
    const Program& program = Output::Find(compiled->handle).program;
    const RootSignatureLayout given = layout != nullptr ? *layout : RootSignatureLayout{};
    WriteKernel(output->head, {program, Digest().Mix(given.stageKeys[0]), Zxsc::ReleaseComputeLink::Index},
                AlignUp(given.rootArgumentSize, ComputeDataUnit), DataBytes(program.features.payloadSize));
}

/// The payload is a table with the offset and the size of each buffer (two dwords), and then the buffers.
void CompilePatchProgram(Zxsc::Instance, const uint32_t* bytecode, PatchCompilerContext*,
                         const PatchProgramInput* input, ComputeKernelOutput* output)
{
    using TableEntry = std::array<uint32_t, 2>;
    std::vector<std::byte> payload(input->bufferCount * sizeof(TableEntry));
    for (uint32_t i = 0; i < input->bufferCount; ++i) {
        const KernelPart<std::byte> buffer = input->buffers[i];
        Store(&payload[i * sizeof(TableEntry)], TableEntry{Low32(payload.size()), buffer.count});
        payload.insert(payload.end(), buffer.data, buffer.data + buffer.count);
    }
    Program program(bytecode);
    program.features.groupSize = 16;
    WriteKernel(output->head, {program, Digest().Add(payload), Zxsc::ReleasePatchProgram::Index},
                input->layout->rootArgumentSize, payload);
}

void Release(ComputeKernelOutput* output, uint32_t entry)
{
    Output::Release(output->head.handle.value, entry);
}

} // namespace

void FillComputeKernelEntries(Zxsc::Table& table)
{
    SetCreating<Zxsc::LinkComputeKernel, Link>(table);
    SetReleasing<Zxsc::ReleaseComputeLink, Release>(table);
    SetCreating<Zxsc::CompilePatchProgram, CompilePatchProgram>(table);
    SetReleasing<Zxsc::ReleasePatchProgram, Release>(table);
}

} // namespace NUVRA::sim::zxsc
