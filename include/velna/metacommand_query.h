#pragma once

#include <velna/guid.h>
#include <velna/metacommand_descs.h>

// Before it creates a metacommand, an application proposes flags for its tensors and asks which proposals the driver
// accepts, and how the tensors must then be laid out.

namespace NUVRA {

/// The data of the capability query.
struct MetaCommandQuery {
    Guid id;
    const void* input;
    uint64_t inputSize;
    void* output;
    uint64_t outputSize;
};
static_assert(sizeof(MetaCommandQuery) == 48 && offsetof(MetaCommandQuery, output) == 32);

inline constexpr size_t MaxTensorRequests = 16;

template <class Desc>
inline constexpr size_t TensorCountOf = std::tuple_size_v<decltype(Desc{}.Tensors())>;

/// The proposed flags of each tensor, in the order of the descriptor's `Tensors`.
template <class Desc>
using TensorRequest = std::array<TensorFlags, TensorCountOf<Desc>>;

/// Packed like the descriptors that it ends with.
#pragma pack(push, 4)
template <class Desc>
struct MetaCommandTensorRequirementQuery {
    std::array<TensorRequest<Desc>, MaxTensorRequests> requests;
    uint64_t requestCount;
    Desc desc;
};
#pragma pack(pop)
static_assert(offsetof(MetaCommandTensorRequirementQuery<GemmQueryDesc>, desc) == 520);
static_assert(sizeof(MetaCommandTensorRequirementQuery<LstmQueryDesc>) == 1416 + 1348);

/// In a constraint, leaves the stride to the application.
inline constexpr uint64_t AnyStride = ~uint64_t{0};

struct MetaCommandTensorConstraint {
    uint64_t baseAlignmentInBytes;
    uint64_t physicalSizeInElements;
    uint64_t adapterRecordValue;
    TensorExtents strideAlignment;
    TensorExtents stride;
};
static_assert(sizeof(MetaCommandTensorConstraint) == 104);

enum class RequestPreference : uint64_t { Supported = 4096, Preferred = 8192 };

/// One accepted request. The constraint of an absent tensor is all zero.
template <class Desc>
struct MetaCommandTensorRequirement {
    RequestPreference preference;
    uint64_t requestIndex;
    std::array<MetaCommandTensorConstraint, TensorCountOf<Desc>> tensors;
};

template <class Desc>
struct MetaCommandTensorRequirementList {
    std::array<MetaCommandTensorRequirement<Desc>, MaxTensorRequests> entries;
    uint64_t count;
};
static_assert(offsetof(MetaCommandTensorRequirementList<GemmQueryDesc>, count) == 6912);
static_assert(offsetof(MetaCommandTensorRequirementList<PoolingQueryDesc>, count) == 3584);
static_assert(offsetof(MetaCommandTensorRequirementList<LstmQueryDesc>, count) == 18560);

/// The answer to a query about the storage metacommand, whose input is the wanted number of streams.
struct DStorageCustomLimits {
    uint64_t maxStreams;
    uint64_t scratchBufferSize;
};

} // namespace NUVRA
