/*
 * Lays out the arguments of the shader entries and binds them to device slots across three
 * interface generations, split at C000A and C0014. The first generation mostly passes loose
 * arguments, the second gathers them in a block, and the third appends a hash to that block. The
 * Sizes and Creates templates produce the three signatures for one slot number, and the
 * stream-output entries spell theirs out because their first generation already uses a block.
 * Amplification and mesh shaders begin at C0046, so they have only the third form.
 */
#pragma once

#include <velna/ddi_tables.h>
#include <velna/state_descs.h>
#include <velna/zxsc.h>

namespace NUVRA {

/// Bytecode is a token stream whose second dword is its length in dwords.
inline constexpr size_t BytecodeLengthToken = 1;

struct ShaderArgsV2 {
    RootSignatureHandle rootSignature;
    // No length comes with the pointer. The stream's second dword holds it, so a value of 300
    // there means 1200 bytes.
    const uint32_t* bytecode;
    uint64_t signatures; ///< Not read for compute shaders.
    uint32_t createFlags;
    PipelineLibraryReference library;
};
static_assert(sizeof(ShaderArgsV2) == 48);

// The second generation's block comes first and unchanged, so code that needs no hash can work on
// `common` for both generations.
struct ShaderArgs {
    ShaderArgsV2 common;
    ShaderHash hash;
};

// The fields fill 13 bytes and padding makes 16, which is the step between entries in the array.
struct StreamOutputEntry {
    /// As the register index: the components are skipped in the buffer.
    static constexpr uint32_t Gap = 0xFFFFFFFF;

    uint32_t stream;
    uint32_t outputSlot;
    uint32_t registerIndex;
    uint8_t registerMask;
};
static_assert(sizeof(StreamOutputEntry) == 16);

struct StreamOutputDesc {
    // As the rasterized stream: no stream goes on to the rasterizer.
    static constexpr uint32_t NoRasterizedStream = 0xFFFFFFFF;

    const StreamOutputEntry* entries;
    uint32_t entryCount;
    const uint32_t* strides;
    uint32_t strideCount;
    uint32_t rasterizedStream;
};

// A geometry shader with stream output may have no bytecode: the stage before it then feeds the streams.

struct StreamOutputShaderArgsV1 {
    // Bytecode comes before the root signature here, the reverse of ShaderArgsV2. The signatures
    // and creation flags are not in this block: the first create entry passes them after the
    // shader handle.
    const uint32_t* bytecode;
    RootSignatureHandle rootSignature;
    StreamOutputDesc streamOutput;
};

struct StreamOutputShaderArgsV2 {
    ShaderArgsV2 shader;
    StreamOutputDesc streamOutput;
};
static_assert(sizeof(StreamOutputShaderArgsV2) == 80);

struct StreamOutputShaderArgs {
    ShaderArgs shader;
    StreamOutputDesc streamOutput;
};
// The shader part grows from 48 to 64 bytes with the hash, which moves the stream-output
// description, so the second and third blocks cannot be read as one another.
static_assert(sizeof(StreamOutputShaderArgs) == 96 && offsetof(StreamOutputShaderArgs, streamOutput) == 64);

/// The shader entries come in three versions. Each family has the same slot in all of them.
namespace ShaderSlot {

// The three ranges share their limits, so each interface version falls in exactly one of them.
// Moving a limit means changing both neighbours.
inline constexpr VersionRange V1 = Before(Interface::C000A);
inline constexpr VersionRange V2 = Between(Interface::C000A, Interface::C0014);
inline constexpr VersionRange V3 = Since(Interface::C0014);

template <uint32_t Index, class Args, VersionRange Versions>
using Size = DeviceCoreSlot<Index, size_t(DeviceHandle, const Args*), Versions>;
// Returns nothing, unlike the heap and root signature create entries, so a failure cannot be
// reported through the return value.
template <uint32_t Index, class Args, VersionRange Versions>
using Create = DeviceCoreSlot<Index, void(DeviceHandle, const Args*, ShaderHandle), Versions>;

// The first form takes the bytecode and root signature as separate arguments; the later two take
// one pointer to a block.
template <uint32_t Index>
struct Sizes {
    using First = DeviceCoreSlot<Index, size_t(DeviceHandle, const uint32_t* bytecode, RootSignatureHandle), V1>;
    using Second = Size<Index, ShaderArgsV2, V2>;
    using Third = Size<Index, ShaderArgs, V3>;
};

/// `Extra` is what the first version passes after the shader's handle.
template <uint32_t Index, class... Extra>
struct Creates {
    using First =
        DeviceCoreSlot<Index, void(DeviceHandle, const uint32_t* bytecode, RootSignatureHandle, ShaderHandle, Extra...),
                       V1>;
    using Second = Create<Index, ShaderArgsV2, V2>;
    using Third = Create<Index, ShaderArgs, V3>;
};

} // namespace ShaderSlot

namespace DeviceSlot {

using CalcPrivateShaderSize = ShaderSlot::Sizes<15>;
using CreateVertexShader = ShaderSlot::Creates<16, uint64_t, uint32_t>;
using CreatePixelShader = ShaderSlot::Creates<17, uint64_t, uint32_t>;
using CreateGeometryShader = ShaderSlot::Creates<18, uint64_t, uint32_t>;
using CreateComputeShader = ShaderSlot::Creates<19, uint32_t>;

struct CalcPrivateGeometryShaderWithStreamOutput {
    using First = ShaderSlot::Size<20, StreamOutputShaderArgsV1, ShaderSlot::V1>;
    using Second = ShaderSlot::Size<20, StreamOutputShaderArgsV2, ShaderSlot::V2>;
    using Third = ShaderSlot::Size<20, StreamOutputShaderArgs, ShaderSlot::V3>;
};

// Slot 21 matches ShaderSlot::Create from the second generation on. Only the first form has
// trailing arguments, the same two that vertex shaders pass as `Extra`.
struct CreateGeometryShaderWithStreamOutput {
    using First = DeviceCoreSlot<21,
                                 void(DeviceHandle, const StreamOutputShaderArgsV1*, ShaderHandle, uint64_t signatures,
                                      uint32_t createFlags),
                                 ShaderSlot::V1>;
    using Second = ShaderSlot::Create<21, StreamOutputShaderArgsV2, ShaderSlot::V2>;
    using Third = ShaderSlot::Create<21, StreamOutputShaderArgs, ShaderSlot::V3>;
};

using CalcPrivateTessellationShaderSize = ShaderSlot::Sizes<22>;
using CreateHullShader = ShaderSlot::Creates<23, uint64_t, uint32_t>;
using CreateDomainShader = ShaderSlot::Creates<24, uint64_t, uint32_t>;
using DestroyShader = DeviceCoreSlot<25, void(DeviceHandle, ShaderHandle)>;
using CreateAmplificationShader = ShaderSlot::Create<118, ShaderArgs, Since(Interface::C0046)>;
using CreateMeshShader = ShaderSlot::Create<119, ShaderArgs, Since(Interface::C0046)>;
using CalcPrivateMeshShaderSize = ShaderSlot::Size<120, ShaderArgs, Since(Interface::C0046)>;

} // namespace DeviceSlot
} // namespace NUVRA
