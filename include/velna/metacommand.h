#pragma once

#include <velna/flags.h>
#include <velna/guid.h>

#include <cstdint>

namespace NUVRA {

namespace MetaCommandId {
inline constexpr Guid ConvolutionLegacy{0x8D5FAE79, 0x108F, 0x42D7, {0xA9, 0x0A, 0x08, 0xDB, 0x67, 0xC8, 0x12, 0xB0}};
inline constexpr Guid GemmLegacy{0x88685729, 0x4AEF, 0x42F5, {0xB3, 0x55, 0xEC, 0x7E, 0xB2, 0xA3, 0xC8, 0x1C}};
inline constexpr Guid PoolingLegacy{0x5428B5ED, 0x9F25, 0x4016, {0x80, 0x9D, 0x99, 0xB3, 0xE9, 0x8D, 0xBA, 0x86}};
inline constexpr Guid Convolution{0x17804D6B, 0xEBFE, 0x426F, {0x88, 0xFC, 0xFE, 0xA7, 0x2E, 0x3F, 0x33, 0x56}};
inline constexpr Guid Gemm{0x1E52EBAB, 0x25BA, 0x463A, {0xA2, 0x85, 0x0A, 0x78, 0x8E, 0xEF, 0x5D, 0x01}};
inline constexpr Guid Mvn{0x71FDE7BE, 0x1295, 0x4E13, {0x84, 0x7C, 0x40, 0x16, 0x45, 0xF8, 0x23, 0x5E}};
inline constexpr Guid Pooling{0xFAF24E4F, 0xC6D0, 0x418F, {0xAE, 0xE1, 0x3D, 0xAE, 0xC7, 0xB6, 0x29, 0x1B}};
inline constexpr Guid Lstm{0xDC6D11D0, 0x1264, 0x4DE4, {0xB6, 0x38, 0xB5, 0xBC, 0x22, 0xFC, 0x36, 0x1D}};
inline constexpr Guid DStorageCustom{0xCF72C406, 0x3DB8, 0x4FA4, {0xB9, 0x7D, 0x06, 0x49, 0x06, 0xCC, 0xEA, 0xEA}};
inline constexpr Guid Unlisted{0x9C365CB6, 0xAF13, 0x49B6, {0xBA, 0x9C, 0x4B, 0x74, 0xE1, 0x0F, 0xCD, 0xE1}};
} // namespace MetaCommandId

/// Command-list state that the application has to set again after a metacommand.
enum class DirtyState : uint32_t { ComputeRootSignature = 0x20, PipelineState = 0x1000 };
void IsFlagEnum(DirtyState);

struct MetaCommandDescription {
    Guid id;
    const wchar_t* name;
    Flags<DirtyState> initializationDirtyState;
    Flags<DirtyState> executionDirtyState;
};
static_assert(sizeof(MetaCommandDescription) == 32);

enum class MetaCommandStage : uint32_t { Creation, Initialization, Execution };
enum class MetaCommandParameterType : uint32_t { Float = 0, UInt64 = 1, Resource = 4 };
enum class MetaCommandParameterUse : uint32_t { Input = 1, Output = 2, InputOutput = 3 };
enum class MetaCommandParameterState : uint32_t { Any = 0, UnorderedAccess = 8 };

struct MetaCommandParameterDescription {
    const wchar_t* name;
    MetaCommandParameterType type;
    MetaCommandParameterUse use;
    MetaCommandParameterState requiredState;
    uint32_t structureOffset;
};
static_assert(sizeof(MetaCommandParameterDescription) == 24);

// The parameters of initialisation and execution: the GPU descriptor handle of each buffer, or 0 for none. The
// first-generation metacommands execute with the same records and initialise with `LegacyInitializeArgs`.

struct LegacyInitializeArgs {
    uint64_t persistent;
};

struct ConvolutionInitializeArgs {
    uint64_t input, filter, bias, persistent, temporary;
};

struct ConvolutionExecuteArgs {
    uint64_t input, filter, bias, output, persistent, temporary;
};

struct GemmInitializeArgs {
    uint64_t a, b, c, persistent, temporary;
};

struct GemmExecuteArgs {
    uint64_t a, b, c, output, persistent, temporary;
};

struct MvnInitializeArgs {
    uint64_t input, scale, bias, persistent, temporary;
};

struct MvnExecuteArgs {
    uint64_t input, scale, bias, output, persistent, temporary;
};

struct PoolingExecuteArgs {
    uint64_t input, output, persistent, temporary;
};

struct LstmExecuteArgs {
    uint64_t input, weight, recurrence, bias, hiddenInit, cellMemInit, sequenceLengths, peephole;
    uint64_t singleOutput, sequenceOutput, cellSingleOutput;
    uint64_t persistent, temporary;
};
static_assert(sizeof(LstmExecuteArgs) == 13 * 8);

struct DStorageCustomExecuteArgs {
    uint64_t inputBuffer, inputBufferSize;
    uint64_t outputBuffer, outputBufferSize;
    uint64_t controlBuffer, controlBufferSize;
    uint64_t scratchBuffer, scratchBufferSize;
    uint64_t streamCount;
};
static_assert(sizeof(DStorageCustomExecuteArgs) == 9 * 8);

} // namespace NUVRA
