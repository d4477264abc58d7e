#pragma once

// The interface of the shader compiler library. Any entry may throw, and entries are called from many threads at once.

#include <velna/adapter_record.h>
#include <velna/compiler_library.h>
#include <velna/function_table.h>
#include <velna/zxsc_kernels.h>

namespace NUVRA {

struct GraphicsCompileInput;
struct RootSignatureDesc;
struct StreamOutputShaderArgs;
struct WholePipelineState;

/// The runtime's name for a shader. All zero when the interface version carries none.
using ShaderHash = std::array<uint8_t, 16>;

/// Where the arguments of a root signature lie in the root-argument block.
struct [[gnu::packed]] RootSignatureLayout {
    CompilerHandle handle;
    const uint64_t* offsets; ///< One for each parameter, then `extraOffsetCount` more.
    uint64_t rootArgumentSize;
    std::byte opaque[8];
    uint64_t offsetsSize; ///< In bytes.
    std::byte opaqueTables[8];
    uint64_t stageKeys[5]; ///< What the vertex, hull, domain, geometry and pixel stages see of the layout.
    std::byte opaqueTail[16];
    uint8_t extraOffsetCount;
};
static_assert(sizeof(RootSignatureLayout) == 105 && offsetof(RootSignatureLayout, offsetsSize) == 32);
static_assert(offsetof(RootSignatureLayout, stageKeys) == 48);

struct RootSignatureLayoutInput {
    const RootSignatureDesc* desc;
    const uint32_t* staticSamplerValues; ///< Null without static samplers.
    uint8_t noStaticSamplers;
};

/// Tells `MapDescriptorTableValue` what kind of address it is given.
struct DescriptorMapping {
    uint32_t samplers;
    uint32_t table;
};
inline constexpr DescriptorMapping ViewTableMapping{.samplers = 0, .table = 1};
inline constexpr DescriptorMapping StaticSamplerMapping{.samplers = 1, .table = 0};
inline constexpr DescriptorMapping SamplerTableMapping{.samplers = 1, .table = 1};

/// A value that a pipeline variant has the compiler treat as a constant.
struct [[gnu::packed]] SpecializationEntry {
    uint32_t words[5];
};
using SpecializationList = KernelPart<SpecializationEntry>;

/// A provisional kernel is compiled quickly, to be replaced by a complete one that is built in the background.
enum class CompileMode : uint32_t { Complete = 0, Provisional = 3 };

struct [[gnu::packed]] ComputeCompileOptions {
    ShaderHash shaderHash;
    uint32_t forcedSimdWidth;
    uint32_t forcedRegisterCount;
    std::byte reserved[8];
    SpecializationList specialization;
    std::byte reservedLists[69];
    uint8_t dispatchAlongX;
    uint8_t tiledWalk;
    uint64_t pipelineHash;
    std::byte reservedTail[2];
    CompileMode mode;
};
static_assert(sizeof(ComputeCompileOptions) == 129 && offsetof(ComputeCompileOptions, specialization) == 32);
static_assert(offsetof(ComputeCompileOptions, dispatchAlongX) == 113 && offsetof(ComputeCompileOptions, mode) == 125);

/// Working memory that one command signature lends to the compiles of its patch programs. It starts as zero.
using PatchCompilerContext = std::array<std::byte, 128>;

/// The buffers are constants of the program: their contents are compiled into it.
struct PatchProgramInput {
    const RootSignatureLayout* layout;
    const KernelPart<std::byte>* buffers;
    uint32_t bufferCount;
};

struct SystemRoutineBinary {
    const std::byte* data;
    uint64_t size;
};

namespace Zxsc {

inline constexpr const char* LibraryName = "libzxsc.so";
inline constexpr const char* OpenName = "OpenCompiler12";
inline constexpr uint32_t Version = 0xC0002;
inline constexpr uint32_t DebugSystemRoutine = 2;

enum class Instance : uint64_t {};
using Table = FunctionTable<52>;
using Object = CompilerObject<Instance, Table::Size>;

using OpenBlock = CompilerOpenBlock<Table::Size>;
static_assert(sizeof(OpenBlock) == 60);

using Open = void(OpenBlock*);

struct InstanceBlock {
    HardwareTable hardware;
    uint32_t optionWord;
    uint32_t reserved;
    FeatureTable features;
    PlatformBlock platform;
};
static_assert(offsetof(InstanceBlock, features) == 3080 && offsetof(InstanceBlock, platform) == 3304);

struct InstanceOptions {
    uint32_t reserved;
    uint8_t toolHooksEnabled;
};
static_assert(sizeof(InstanceOptions) == 8);

// The signatures of a shader and its create flags pass from the runtime to the compiler unread.
using CreateShader = void(Instance, const uint32_t* bytecode, const ShaderHash*, const RootSignatureLayout*,
                          uint32_t createFlags, CompilerHandle*);
using CreateLinkedShader = void(Instance, const uint32_t* bytecode, const ShaderHash*, const RootSignatureLayout*,
                                uint64_t signatures, uint32_t createFlags, CompilerHandle*);
using ReleaseShader = void(CompilerHandle*);
template <class Record>
using CompileStage = void(Instance, GraphicsCompileInput*, Record*);

// Entries 10, 29, 33 and 46 to 51 are not used by this driver.
using CreateInstance = Slot<0, uint8_t(const PlatformBlock*, const InstanceBlock*, const InstanceOptions*, Object*)>;
using DestroyInstance = Slot<1, void(Object*)>;
using CreateVertexShader = Slot<2, CreateShader>;
using CompileVertexShader = Slot<3, CompileStage<VertexKernelHead>>;
using ReleaseVertexShader = Slot<4, ReleaseShader>;
using ReleaseVertexKernel = Slot<5, void(VertexKernelHead*)>;
using CompileGeometryShaderLto = Slot<6, CompileStage<GeometryLtoRecord>>;
using CreateGeometryShader = Slot<7, CreateLinkedShader>;
using CompileGeometryShader = Slot<8, CompileStage<GeometryKernelHead>>;
using CreateGeometryShaderWithStreamOutput =
    Slot<9, void(Instance, const uint32_t* bytecode, const ShaderHash*, const RootSignatureLayout*,
                 const StreamOutputShaderArgs*, uint64_t signatures, uint32_t createFlags, CompilerHandle*)>;
using ReleaseGeometryShader = Slot<11, ReleaseShader>;
using ReleaseGeometryKernel = Slot<12, void(GeometryKernelHead*)>;
using CreatePixelShader = Slot<13, CreateShader>;
using CompilePixelShader = Slot<14, CompileStage<PixelKernelHead>>;
using ReleasePixelShader = Slot<15, ReleaseShader>;
using ReleasePixelKernel = Slot<16, void(PixelKernelHead*)>;
using CreateHullShader = Slot<17, CreateLinkedShader>;
using CompileHullShader = Slot<18, CompileStage<HullKernelHead>>;
using ReleaseHullShader = Slot<19, ReleaseShader>;
using ReleaseHullKernel = Slot<20, void(HullKernelHead*)>;
using CreateDomainShader = Slot<21, CreateLinkedShader>;
using CompileDomainShader = Slot<22, CompileStage<DomainKernelHead>>;
using ReleaseDomainShader = Slot<23, ReleaseShader>;
using ReleaseDomainKernel = Slot<24, void(DomainKernelHead*)>;
using CompileComputeShader =
    Slot<25, void(Instance, const uint32_t* bytecode, const ShaderHash*, const RootSignatureLayout*,
                  uint32_t createFlags, const ComputeCompileOptions*, CompilerHandle*)>;
using ReleaseComputeKernel = Slot<26, ReleaseShader>;
using CreateAmplificationShader = Slot<27, CreateLinkedShader>;
using CompileAmplificationShader = Slot<28, CompileStage<AmplificationKernelHead>>;
using ReleaseAmplificationKernel = Slot<30, void(AmplificationKernelHead*)>;
using CreateMeshShader = Slot<31, CreateLinkedShader>;
using CompileMeshShader = Slot<32, CompileStage<MeshKernelHead>>;
using ReleaseMeshKernel = Slot<34, void(MeshKernelHead*)>;
using CompileGraphicsPipeline =
    Slot<35, void(Instance, GraphicsCompileInput*, GraphicsKernels*, const RootSignatureLayout*, WholePipelineState)>;
using ReleaseGraphicsPipeline = Slot<36, void(GraphicsKernels*)>;
using LinkComputeKernel =
    Slot<37, void(Instance, const ComputeKernelHead*, ComputeKernelOutput*, const RootSignatureLayout*)>;
using ReleaseComputeLink = Slot<38, void(ComputeKernelOutput*)>;
using CreateRootSignatureLayout = Slot<39, void(Instance, const RootSignatureLayoutInput*, RootSignatureLayout*)>;
using ReleaseRootSignatureLayout = Slot<40, void(RootSignatureLayout*)>;
using GetSystemRoutine = Slot<41, void(Instance, uint32_t kind, const SystemRoutineBinary**)>;
using ReleaseSystemRoutine = Slot<42, void(const SystemRoutineBinary*)>;
using MapDescriptorTableValue = Slot<43, uint32_t(Instance, uint32_t value, const DescriptorMapping*)>;
using CompilePatchProgram = Slot<44, void(Instance, const uint32_t* bytecode, PatchCompilerContext*,
                                          const PatchProgramInput*, ComputeKernelOutput*)>;
using ReleasePatchProgram = Slot<45, void(ComputeKernelOutput*)>;

} // namespace Zxsc
} // namespace NUVRA
