#pragma once

#include <velna/ddi_adapter.h>
#include <velna/guid.h>

namespace NUVRA {

enum class CapsType : uint32_t {
    TextureLayouts = 1000,
    SwizzlePattern = 1001,
    MemoryArchitecture = 1002,
    TextureLayoutSets = 1003,
    Shader = 1004,
    ArchitectureInfo = 1005,
    Options = 1006,
    PipelineLevel = 1007,
    GpuAddressBits = 1009,
    RetiredTextureLayouts = 1010,
    ShaderModels = 1012,
    ProtectedSessionSupport = 1057,
    CpuPageTableFalsePositives = 1059,
    WideTextureLayouts = 1060,
    WideSwizzlePattern = 1061,
    QueuePriorities = 1062,
    HardwareScheduling = 1067,
    MetaCommandSupport = 1068,
    ParallelExecution = 1069,
    MarkerLists = 1071,
    ProtectedSessionTypeCount = 1072,
    ProtectedSessionTypes = 1073,
    HighestPipelineLevel = 1074,
    RowMajorCrossAdapter = 1077,
    LaterOptions = 1078,
};

/// Most replies are a run of 32-bit words, and their size says which version of the reply the runtime wants.
struct GetCapsArgs {
    CapsType type;
    const void* input;
    void* output;
    uint32_t outputSize;
};

/// With a list, the driver fills that; without one it gives the count.
struct ShaderModelsReply {
    uint32_t* count;
    uint32_t* models;
};

struct ProtectedSessionReply {
    uint32_t node;
    uint32_t answer; ///< Out.
};

struct ProtectedSessionTypesReply {
    uint32_t node;
    uint32_t count;
    Guid* types;
};

struct HighestPipelineLevelReply {
    int32_t runtimeLevel;
    int32_t driverLevel; ///< Out.
};

} // namespace NUVRA
