/*
 * Creates and releases the shaders of each stage. The creating entries all end in CreateLinked(),
 * which notes the arguments, builds a Program from the bytecode and hands out the handle of the
 * output that holds it. The template argument names the one entry that may take the handle back.
 * Compute shaders are compiled in one step, so their options are worked into the stored program
 * afterwards.
 */
#include "sim/zxsc/entry_frame.h"
#include "sim/zxsc/outputs.h"

namespace NUVRA::sim::zxsc {
namespace {

/// A shader without bytecode gets no handle.
template <uint32_t ReleaseEntry>
void CreateLinked(Zxsc::Instance, const uint32_t* bytecode, const ShaderHash* hash, const RootSignatureLayout* layout,
                  uint64_t signatures, uint32_t createFlags, CompilerHandle* handle)
{
    // This comes before the bytecode is checked, so a call without any is noted too, and `hash`
    // has to be valid even then.
    Note([&](CompilerProbe& probe) { probe.shader = {bytecode, *hash, layout, signatures, createFlags}; });
    if (bytecode != nullptr) {
        Output& output = Output::Create(ReleaseEntry);
        output.program = Program(bytecode);
        *handle = output.Handle();
    }
}

template <uint32_t ReleaseEntry>
void Create(Zxsc::Instance instance, const uint32_t* bytecode, const ShaderHash* hash,
            const RootSignatureLayout* layout, uint32_t createFlags, CompilerHandle* handle)
{
    // Stages created this way have no linked signatures, so zero is noted for them.
    CreateLinked<ReleaseEntry>(instance, bytecode, hash, layout, 0, createFlags, handle);
}

void CreateWithStreamOutput(Zxsc::Instance instance, const uint32_t* bytecode, const ShaderHash* hash,
                            const RootSignatureLayout* layout, const StreamOutputShaderArgs* args, uint64_t signatures,
                            uint32_t createFlags, CompilerHandle* handle)
{
    Note([&](CompilerProbe& probe) { probe.streamOutputArgs = *args; });
    // Shaders with stream output are released through the same entry as other geometry shaders.
    CreateLinked<Zxsc::ReleaseGeometryShader::Index>(instance, bytecode, hash, layout, signatures, createFlags, handle);
}

void CompileCompute(Zxsc::Instance instance, const uint32_t* bytecode, const ShaderHash* hash,
                    const RootSignatureLayout* layout, uint32_t createFlags, const ComputeCompileOptions* options,
                    CompilerHandle* handle)
{
    // Null options count as default ones. The probe keeps a flag as well, since the values alone
    // cannot tell the two cases apart.
    const ComputeCompileOptions given = options != nullptr ? *options : ComputeCompileOptions{};
    Note([&](CompilerProbe& probe) {
        probe.computeOptions = given;
        probe.computeOptionsGiven = options != nullptr;
    });
    Create<Zxsc::ReleaseComputeKernel::Index>(instance, bytecode, hash, layout, createFlags, handle);
    // Without bytecode nothing is written to the handle, so this test relies on it being zero on
    // entry. Going on would make Find() throw.
    if (handle->value == 0) {
        return;
    }
    Program& program = Output::Find(*handle).program;
    // The new digest starts from the bytecode's and adds the options, so the same shader compiled
    // with another mode or specialization gets a different one.
    program.digest = Digest()
                         .Mix(program.digest, given.mode, given.dispatchAlongX)
                         .Add(std::as_bytes(std::span(given.specialization.data, given.specialization.count)))
                         .Value();
    // Zero forces nothing and keeps the width that the program already has.
    if (given.forcedSimdWidth != 0) {
        program.features.simdWidth = given.forcedSimdWidth;
    }
}

void Release(CompilerHandle* handle, uint32_t entry)
{
    // All stages share this function. The entry's index tells them apart, so a pixel shader's
    // handle given to the vertex entry is a violation.
    Output::Release(handle->value, entry);
}

} // namespace

void FillShaderEntries(Zxsc::Table& table)
{
    using namespace Zxsc;
    SetCreating<CreateVertexShader, Create<ReleaseVertexShader::Index>>(table);
    SetCreating<CreatePixelShader, Create<ReleasePixelShader::Index>>(table);
    SetCreating<CreateHullShader, CreateLinked<ReleaseHullShader::Index>>(table);
    SetCreating<CreateDomainShader, CreateLinked<ReleaseDomainShader::Index>>(table);
    SetCreating<CreateGeometryShader, CreateLinked<ReleaseGeometryShader::Index>>(table);
    SetCreating<CreateGeometryShaderWithStreamOutput, CreateWithStreamOutput>(table);
    // No entry takes these two back. Their outputs stay until the last instance is destroyed and
    // are then dropped without a violation.
    SetCreating<CreateAmplificationShader, CreateLinked<Output::NeverReleased>>(table);
    SetCreating<CreateMeshShader, CreateLinked<Output::NeverReleased>>(table);
    SetCreating<CompileComputeShader, CompileCompute>(table);
    SetReleasing<ReleaseVertexShader, Release>(table);
    SetReleasing<ReleasePixelShader, Release>(table);
    SetReleasing<ReleaseHullShader, Release>(table);
    SetReleasing<ReleaseDomainShader, Release>(table);
    SetReleasing<ReleaseGeometryShader, Release>(table);
    SetReleasing<ReleaseComputeKernel, Release>(table);
}

} // namespace NUVRA::sim::zxsc
