/*
 * Answers layout queries for one kernel at a time. AppendRequirements walks the requests still
 * open, Admits compares each tensor's layout code with the kernel's layout word, and
 * FillRequirementRecord writes alignments, strides and sizes for a request that passes. The served
 * flags and the list belong to the caller and pass from one selector to the next, so the order of
 * the calls decides which kernel answers a request. CoversRequest and PassesCapabilityTest are
 * coarser tests that compare whole capability masks.
 */
#include "ksel/requirements.h"

#include <velna/adapter_record.h>

#include <algorithm>

namespace KSEL {
namespace {

using NUVRA::MaxTensorRequests;
using NUVRA::MetaCommandQueryTensorDesc;

// Indexed by the numeric data type code, so the order of the entries matters.
constexpr uint32_t QueryElementSizes[] = {4, 2, 4, 4, 2, 2, 1, 1};

/// The bytes of a metacommand data type; 0 for a code beyond the known ones.
uint32_t QueryElementSize(NUVRA::TensorDataType type)
{
    const auto code = static_cast<uint64_t>(type);
    return code < std::size(QueryElementSizes) ? QueryElementSizes[code] : 0;
}

/// A layout code as a layout-class bit.
uint32_t LayoutClassOf(uint64_t code)
{
    switch (code) {
    case 0: return LayoutClass::FeatureOuter;
    case 2: return LayoutClass::FeatureInner;
    default: return LayoutClass::Strided;
    }
}

/// Broadcast dimensions count once.
uint64_t ElementCount(const MetaCommandQueryTensorDesc& tensor)
{
    const uint64_t n = std::min<uint64_t>(tensor.dimensionCount, NUVRA::MaxTensorDimensions);
    if (n == 0) {
        return 0;
    }
    uint64_t count = 1;
    for (size_t d = 0; d < n; ++d) {
        // A stride of 0 repeats the same elements along the dimension: size {2,8,4,4} with stride
        // {0,16,4,1} gives 128, not 256.
        if (tensor.stride[d] != 0) {
            count *= tensor.size[d];
        }
    }
    return count;
}

uint64_t LimitInElements(uint64_t limit, const MetaCommandQueryTensorDesc& tensor)
{
    const uint32_t size = QueryElementSize(tensor.dataType);
    // With 2-byte elements a limit of 4096 bytes becomes 2048. For an unknown type the byte limit
    // passes through undivided, which avoids a division by 0.
    return size == 0 ? limit : limit / size;
}

} // namespace

void FillRequirementLayout(NUVRA::MetaCommandTensorConstraint& block, uint64_t layoutCode,
                           const MetaCommandQueryTensorDesc& tensor)
{
    const uint32_t size = QueryElementSize(tensor.dataType);
    NUVRA::TensorExtents& alignment = block.strideAlignment;
    // These ones remain for an unknown type, for a layout code other than 0 and 2, and for tensors
    // of neither 4 nor 5 dimensions.
    alignment = {1, 1, 1, 1, 1};
    if (size == 0 || (layoutCode != 0 && layoutCode != 2)) {
        return;
    }
    // Four bytes in elements: 4 for 1-byte types, 2 for 2-byte types, 1 for 4-byte types. With
    // features innermost the second-innermost dimension is the last index, otherwise the one
    // before it, so a 4-dimensional 2-byte tensor gets {1,1,2,1,0} for code 0 and {1,1,1,2,0} for
    // code 2.
    const uint64_t a = std::max<uint32_t>(1, 4 / size);
    const bool channelLast = layoutCode == 2;
    if (tensor.dimensionCount == 4) {
        alignment = {1, 1, channelLast ? 1 : a, channelLast ? a : 1, 0};
    } else if (tensor.dimensionCount == 5) {
        alignment = {1, 1, 1, channelLast ? 1 : a, channelLast ? a : 1};
    }
}

uint64_t BufferLimit(const Context& context)
{
    return context.platformInfo != nullptr ? context.platformInfo->Get(NUVRA::AdapterValue::TensorPlacement) : 0;
}

bool CoversRequest(const CapabilityMasks* kernel, const CapabilityMasks& request, bool withLayout)
{
    if (kernel == nullptr) {
        return true;
    }
    // Supported bits 0b011 cover a need of 0b001 but not of 0b101; a need of 0 is covered by
    // anything.
    const auto covers = [](uint32_t supported, uint32_t needed) { return (supported & needed) == needed; };
    return covers(kernel->broadcast, request.broadcast) && (!withLayout || covers(kernel->layout, request.layout)) &&
           covers(kernel->dataType, request.dataType) && covers(kernel->features, request.features);
}

bool PassesCapabilityTest(const CapabilityMasks* kernel, const CapabilityMasks& request, const Context& context,
                          bool withLayout)
{
    if (kernel == nullptr) {
        return true;
    }
    if (!CoversRequest(kernel, request, withLayout)) {
        return false;
    }
    constexpr uint32_t MatrixByMatrix = 16;
    constexpr uint32_t Batched = 32;
    // It takes all three to refuse: the kernel's bit 16, the request's bit 32 and the switch at 0.
    // A null kernel has already returned above, so the switch does not affect it.
    return !((kernel->features & MatrixByMatrix) != 0 && (request.features & Batched) != 0 &&
             context.enableBatchedGemm == 0);
}

namespace {

/// Whether the kernel's layout classes admit the request's layout codes, and the rules its output code.
template <class Codes, class Tensors>
bool Admits(const CapabilityMasks* capabilities, const AppendRules& rules, const Codes& codes, const Tensors& tensors)
{
    constexpr uint64_t ChannelLast = 2;
    // Index 3 is the output. The test stands before the loop so that it also binds a kernel with
    // null capabilities, for which the loop never runs.
    if (rules.refusesChannelLastOutput && static_cast<uint64_t>(codes[3]) == ChannelLast) {
        return false;
    }
    for (size_t t = 0; t < tensors.size() && capabilities != nullptr; ++t) {
        const uint32_t classes = TensorByte(capabilities->layout, t);
        // One class bit in common is enough here, whereas CoversRequest wants all the needed bits.
        if (rules.testedLayouts[t] && tensors[t] != nullptr &&
            (classes & LayoutClassOf(static_cast<uint64_t>(codes[t]))) == 0) {
            return false;
        }
    }
    return true;
}

/// The constraints on each present tensor under the request's layout codes.
template <class Record, class Codes, class Tensors>
void FillRequirementRecord(Record& record, const AppendRules& rules, const Codes& codes, const Tensors& tensors,
                           uint64_t limit)
{
    for (size_t t = 0; t < tensors.size(); ++t) {
        const MetaCommandQueryTensorDesc* tensor = tensors[t];
        if (tensor == nullptr) {
            continue;
        }
        NUVRA::MetaCommandTensorConstraint& block = record.tensors[t];
        block.baseAlignmentInBytes = 64;
        FillRequirementLayout(block, static_cast<uint64_t>(codes[t]), *tensor);
        const uint64_t strides = rules.stridesAllOnes[t] ? NUVRA::AnyStride : 0;
        std::fill_n(block.stride.begin(), 4, strides);
        block.physicalSizeInElements = ElementCount(*tensor);
        block.adapterRecordValue = LimitInElements(limit, *tensor);
    }
}

} // namespace

// With three requests, a first kernel that admits only request 1 writes entry 0 with requestIndex
// 1. A second kernel that admits all three then adds entries for requests 0 and 2, because request
// 1 is already marked.
template <class Desc>
void AppendRequirements(const NUVRA::MetaCommandTensorRequirementQuery<Desc>& query,
                        const CapabilityMasks* capabilities, NUVRA::MetaCommandTensorRequirementList<Desc>& list,
                        ServedFlags& served, const Context& context, const AppendRules& rules)
{
    const uint64_t count = query.requestCount;
    // Both bounds are tested before the loop indexes the requests and the flags with the same i.
    if (count > MaxTensorRequests || served.size() < count) {
        return;
    }
    const auto tensors = query.desc.Tensors();
    const uint64_t limit = BufferLimit(context);
    for (uint32_t i = 0; i < count; ++i) {
        if (served[i] == 1 || list.count >= MaxTensorRequests ||
            !Admits(capabilities, rules, query.requests[i], tensors)) {
            continue;
        }
        auto& record = list.entries[list.count++];
        record.requestIndex = i;
        FillRequirementRecord(record, rules, query.requests[i], tensors, limit);
        // The count was raised when the entry was taken, so 1 means the first record of the whole
        // list, not the first of this kernel. Later selectors can therefore add only Supported
        // records.
        record.preference = list.count == 1 ? NUVRA::RequestPreference::Preferred : NUVRA::RequestPreference::Supported;
        served[i] = 1;
    }
}

// The template body is visible only in this source file, so other files can link only against the
// instantiations named here; another kind of query needs its own line.
template void AppendRequirements(const NUVRA::MetaCommandTensorRequirementQuery<NUVRA::GemmQueryDesc>&,
                                 const CapabilityMasks*, NUVRA::MetaCommandTensorRequirementList<NUVRA::GemmQueryDesc>&,
                                 ServedFlags&, const Context&, const AppendRules&);
template void AppendRequirements(const NUVRA::MetaCommandTensorRequirementQuery<NUVRA::ConvolutionQueryDesc>&,
                                 const CapabilityMasks*,
                                 NUVRA::MetaCommandTensorRequirementList<NUVRA::ConvolutionQueryDesc>&, ServedFlags&,
                                 const Context&, const AppendRules&);

} // namespace KSEL
