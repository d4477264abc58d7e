/*
 * Makes two kinds of compute kernel: those linked from a compiled shader, and patch programs made
 * straight from bytecode. Both go through WriteKernel, which lays out the indirect data, chooses
 * between plain code and the image of a built-in shader, and has WriteCommands encode the result.
 * The writer is given the index of the entry that releases the kernel, and Release passes that
 * index along with the handle. The probe's hooks run last, on the finished record.
 */
#include "base/align.h"
#include "base/bytes.h"
#include "hw/compute_commands.h"
#include "sim/common/violation.h"
#include "sim/zxsc/entry_frame.h"
#include "sim/zxsc/kernel_writer.h"

#include <algorithm>
#include <bit>

namespace NUVRA::sim::zxsc {
namespace {

// Reads `head.indirectDataSize`, which must be final by now.
void WriteCommands(ComputeKernelHead& head, const KernelWriter& writer)
{
    using FrontEnd = ComputeFrontEndCommand;
    using Descriptor = KernelDescriptorRecord;
    using Launch = ComputeLaunchCommand;

    const KernelFeatures& f = writer.Features();
    // A group of 40 at SIMD 16 takes 3 threads, and the last of them runs 40 - 2 * 16 = 8 lanes.
    const uint32_t threads = DivideRoundingUp(f.groupSize, f.simdWidth);
    const uint32_t lastLanes = f.groupSize - (threads - 1) * f.simdWidth;
    Store(head.frontEndCommand, FrontEnd{}
                                    .Set(FrontEnd::ScratchSizeClass, writer.ScratchClass())
                                    .Set(FrontEnd::MaxThreadsMinusOne, MaxThreads::Compute - 1));
    // The descriptor counts the data in whole units of ComputeDataUnit, rounded up, while the
    // launch below takes the size as it is.
    Store(head.descriptorRecord,
          Descriptor{}
              .Set(Descriptor::ThreadsPerGroup, threads)
              .Set(Descriptor::CrossThreadDataLength, DivideRoundingUp(head.indirectDataSize, ComputeDataUnit)));
    // SimdCode is the power of two above 8: widths 8, 16 and 32 give 0, 1 and 2. BottomMask has a
    // bit for each lane of the last thread, so 8 lanes give 0xFF. The shift is done in 64 bits
    // because a full thread of 32 lanes would overflow a 32-bit one.
    Store(head.launchCommand, Launch{}
                                  .Set(Launch::DataOffsetDword, f.launchDataDword)
                                  .Set(Launch::DataLength, head.indirectDataSize)
                                  .Set(Launch::ThreadsPerGroupMinusOne, threads - 1)
                                  .Set(Launch::SimdCode, std::countr_zero(f.simdWidth / 8))
                                  .Set(Launch::RightMask, ~0u)
                                  .Set(Launch::BottomMask, (uint64_t{1} << lastLanes) - 1));
}

/// The bindings of a built-in shader's registers. Table entries are the buffers at `tableEntries`, offsets from the
/// start of the payload; a kernel without them finds its table entries through the descriptor tables it is given.
std::vector<ShaderBinding> BindingsOf(const std::vector<RootBinding>& root, uint64_t payloadStart,
                                      const std::vector<uint32_t>& tableEntries)
{
    using Kind = RootBinding::Kind;
    std::vector<ShaderBinding> bindings;
    for (const RootBinding& binding : root) {
        if (binding.kind != Kind::TableEntry) {
            // Constants lie in the indirect data itself at the binding's offset; for the other
            // root kinds an address lies there.
            const auto source =
                binding.kind == Kind::Constants ? ShaderBinding::Source::InPlace : ShaderBinding::Source::Address;
            bindings.push_back({binding.slot, source, binding.offset});
        } else if (tableEntries.empty()) {
            bindings.push_back({binding.slot, ShaderBinding::Source::Table, binding.tableOffset, binding.tableIndex});
        } else if (binding.offset < tableEntries.size()) {
            // With the payload at 96 and a buffer 80 bytes into it, the register is bound to
            // offset 176. An entry past the last buffer gets no binding.
            bindings.push_back(
                {binding.slot, ShaderBinding::Source::InPlace, Low32(payloadStart + tableEntries[binding.offset])});
        }
    }
    return bindings;
}

KernelCode ImageOf(KernelWriter& writer, const Program& program, const std::vector<ShaderBinding>& bindings)
{
    // The count is also clamped below, which keeps the copy within the image's array should
    // Violation return.
    if (bindings.size() > ShaderImageHeader::MaxBindings) {
        Violation("a built-in shader binds more registers than its image holds");
    }
    ShaderImageHeader image{.sourceDigest = SourceDigest(program.source),
                            .bindingCount = Low32(std::min(bindings.size(), ShaderImageHeader::MaxBindings))};
    std::copy_n(bindings.begin(), image.bindingCount, image.bindings.begin());
    const ByteSpan bytes = BytesOf(image);
    return writer.Keep(std::vector<std::byte>(bytes.begin(), bytes.end()));
}

/// The indirect data is `rootBytes` of root arguments, the driver constants and the payload. A built-in shader's
/// code is its image, with the bindings that `bindings` gives for the payload's start.
template <class Bindings>
void WriteKernel(ComputeKernelHead& head, KernelWriter writer, uint64_t rootBytes,
                 const std::vector<std::byte>& payload, Bindings bindings)
{
    // Must come first, because the payload's start depends on the number of constant entries in
    // the head.
    writer.WriteCommon(head);
    // Root arguments of 64 bytes and two constant entries put the payload at 64 + 2 *
    // DriverConstantEntrySize.
    const uint64_t payloadStart = rootBytes + head.constants.entryCount * DriverConstantEntrySize;
    // The bindings are worked out only here, since the caller cannot know where the payload starts
    // before the constants are counted.
    head.code = !bindings.program.source.empty() ? ImageOf(writer, bindings.program, bindings(payloadStart))
                                                 : writer.Code(writer.Features().codeSize);
    head.payload = writer.Keep(payload);
    head.indirectDataSize = Low32(payloadStart + payload.size());
    head.swapsAxes = writer.Features().swapsAxes;
    WriteCommands(head, writer);
}

/// The bindings of a built-in shader for a root-signature layout, which may be null.
struct LayoutBindings {
    // Held by reference, so this object must not outlive the program; both users build it for a
    // single call of WriteKernel.
    const Program& program;
    const RootSignatureLayout* layout;
    std::vector<uint32_t> tableEntries;

    std::vector<ShaderBinding> operator()(uint64_t payloadStart) const
    {
        // A layout whose handle is zero is treated like a null one: neither has a record to look
        // up, and the image gets no bindings.
        return layout != nullptr && layout->handle.value != 0
                   ? BindingsOf(Output::Find(layout->handle).rootBindings, payloadStart, tableEntries)
                   : std::vector<ShaderBinding>{};
    }
};

void Link(Zxsc::Instance, const ComputeKernelHead* compiled, ComputeKernelOutput* output,
          const RootSignatureLayout* layout)
{
    // Nothing is parsed again: the program comes from the record of the compiled kernel, which
    // must therefore still be live.
    const Program& program = Output::Find(compiled->handle).program;
    // Without a layout, a default one supplies the stage key and the size of the root arguments.
    const RootSignatureLayout given = layout != nullptr ? *layout : RootSignatureLayout{};
    WriteKernel(output->head, {program, Digest().Mix(given.stageKeys[0]), Zxsc::ReleaseComputeLink::Index},
                AlignUp(given.rootArgumentSize, ComputeDataUnit), DataBytes(program.features.payloadSize),
                LayoutBindings{program, layout, {}});
    if (CompilerProbe* probe = Probe(); probe != nullptr && probe->onComputeLink) {
        probe->onComputeLink(output->head);
    }
}

/// The payload is a table with the offset and the size of each buffer (two dwords), and then the buffers.
void CompilePatchProgram(Zxsc::Instance, const uint32_t* bytecode, PatchCompilerContext*,
                         const PatchProgramInput* input, ComputeKernelOutput* output)
{
    using TableEntry = std::array<uint32_t, 2>;
    // The table takes its full size up front, so that the buffers land behind it. Two buffers need
    // 16 bytes of table; the first then starts at 16 and, if it is 64 bytes long, the second at
    // 80.
    std::vector<std::byte> payload(input->bufferCount * sizeof(TableEntry));
    std::vector<uint32_t> bufferOffsets;
    for (uint32_t i = 0; i < input->bufferCount; ++i) {
        const KernelPart<std::byte> buffer = input->buffers[i];
        // Must precede the insertion, as the payload's present size is where this buffer will
        // start. The table's address is taken afresh in each round because growing the payload may
        // move it.
        Store(&payload[i * sizeof(TableEntry)], TableEntry{Low32(payload.size()), buffer.count});
        bufferOffsets.push_back(Low32(payload.size()));
        payload.insert(payload.end(), buffer.data, buffer.data + buffer.count);
    }
    Program program(bytecode);
    // Replaces the group size that the bytecode gave, in this local program only. At the default
    // SIMD width of 16 the group is a single thread.
    program.features.groupSize = 16;
    // A built-in patch shader finds the buffers as the entries of its descriptor table.
    WriteKernel(output->head, {program, Digest().Add(payload), Zxsc::ReleasePatchProgram::Index},
                input->layout->rootArgumentSize, payload,
                LayoutBindings{program, input->layout, std::move(bufferOffsets)});
    if (CompilerProbe* probe = Probe(); probe != nullptr && probe->onPatchProgram) {
        probe->onPatchProgram(output->head);
    }
}

void Release(ComputeKernelOutput* output, uint32_t entry)
{
    Output::Release(output->head.handle.value, entry);
}

} // namespace

void FillComputeKernelEntries(Zxsc::Table& table)
{
    // Each creating entry is paired with the release whose index its kernels were written with;
    // the two must stay in step.
    SetCreating<Zxsc::LinkComputeKernel, Link>(table);
    SetReleasing<Zxsc::ReleaseComputeLink, Release>(table);
    SetCreating<Zxsc::CompilePatchProgram, CompilePatchProgram>(table);
    SetReleasing<Zxsc::ReleasePatchProgram, Release>(table);
}

} // namespace NUVRA::sim::zxsc
