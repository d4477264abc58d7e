#pragma once

#include <velna/ddi_tables.h>

namespace NUVRA {

struct GammaControlCaps {
    uint32_t scaleAndOffsetSupported;
    float maxConvertedValue;
    float minConvertedValue;
    uint32_t controlPointCount;
    std::array<float, 256> controlPoints;
};

// The presentation table names the device by its object, which is the first word of its handle record.

struct GetGammaCapsArgs {
    Device* device;
    GammaControlCaps* caps;
};

struct SetPrimaryArgs {
    Device* device;
    ResourceHandle resource;
};

/// Two words for the kernel driver's presentation escape, and the two that it answers.
struct PresentationQueryArgs {
    Device* device;
    std::array<uint32_t, 2> inputs;
    std::array<uint32_t, 2> results; ///< Out.
};

/// The private data of that escape.
struct PresentationEscape {
    uint32_t payloadSize = 16;
    uint32_t checksum = 0;
    uint32_t code = 102;
    uint32_t reserved = 0;
    std::array<uint32_t, 2> inputs{};
    std::array<uint32_t, 2> results{};
};
static_assert(sizeof(PresentationEscape) == 32);

using PresentationTable = FunctionTable<21>;
namespace PresentationSlot {
using GetGammaCaps = Slot<1, HRESULT(const GetGammaCapsArgs*)>;
using SetDisplayMode = Slot<2, HRESULT(const SetPrimaryArgs*)>;
using QueryPresentation = Slot<17, HRESULT(PresentationQueryArgs*)>;
} // namespace PresentationSlot

enum class OptionalFeature : uint32_t {
    Video = 2,
    PassExperiment = 3,
    ShaderCaching = 4,
    ProtectedSessions = 5,
    VideoExtensions = 6,
    RuntimeShaderCache = 10,
    CompanionValue = 16,
};

/// Older runtimes ask for the first three slots only.
using OptionalFeatureTable = FunctionTable<4>;
namespace FeatureSlot {
using FeatureList = Slot<0, HRESULT(DeviceHandle, uint32_t* count, OptionalFeature* features)>;
using FeatureQuery = Slot<1, HRESULT(DeviceHandle, OptionalFeature, uint32_t* count, uint32_t* versions)>;
using FeatureEnable = Slot<2, HRESULT(DeviceHandle, OptionalFeature, uint32_t version)>;
using FeatureData = Slot<3, HRESULT(DeviceHandle, OptionalFeature, const void* data, size_t size)>;
} // namespace FeatureSlot

using OptionalRecorderHandle = Handle<struct OptionalRecorder>;

using OptionalRecorderTable = FunctionTable<7>;
namespace RecorderSlot {
using CalcSize = Slot<0, size_t(DeviceHandle, const void* args)>;
using Create = Slot<1, HRESULT(DeviceHandle, const void* args, OptionalRecorderHandle)>;
using Destroy = Slot<2, void(DeviceHandle, OptionalRecorderHandle)>;
using Enumerate = Slot<3, HRESULT(DeviceHandle, const void* args, uint32_t* count, uint32_t* values)>;
using CommandListBegin = Slot<4, void(CommandListHandle, OptionalRecorderHandle)>;
using CommandListEnd = Slot<5, void(CommandListHandle, OptionalRecorderHandle)>;
using Count = Slot<6, uint32_t(DeviceHandle)>;
} // namespace RecorderSlot

using NoOpTable = FunctionTable<2>;
namespace NoOpSlot {
using NoOp = Slot<0, void(DeviceHandle)>;
using NoOpV2 = Slot<1, void(DeviceHandle)>;
} // namespace NoOpSlot

} // namespace NUVRA
