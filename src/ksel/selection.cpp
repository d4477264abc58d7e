/*
 * Keeps process-wide lists of kernel selectors and uses them to choose shaders, answer layout
 * queries and place tensors in the resources of a chosen shader. RegisterSelectors must run first,
 * since with empty lists selection returns null and queries return no records. A descriptor is
 * checked, translated and turned into capability masks, then offered to the selectors in
 * registration order, and the first that applies builds the shader. Convolutions may try the
 * matrix-product selectors before the ordinary ones. GetResourceSizes afterwards computes the
 * sizes of the persistent and temporary resources and stores the matching offsets in the shader.
 */
#include "ksel/selection.h"

#include "base/align.h"
#include "ksel/requests.h"
#include "ml/convolution_shapes.h"

#include <velna/adapter_record.h>

#include <span>

namespace KSEL {

// The position in each list is the order of preference, because selection stops at the first
// selector that applies.
std::vector<std::unique_ptr<ConvolutionShaderSelector>> convolutionSelectors;
std::vector<std::unique_ptr<GemmbasedConvolutionSelector>> gemmBasedConvolutionSelectors;
std::vector<std::unique_ptr<GemmShaderSelector>> gemmSelectors;
std::vector<std::unique_ptr<MaskShaderSelector>> maskSelectors;
std::mutex registryMutex;
// Holds ready-made hashes, so a lookup succeeds only if ConvolutionShapeHash builds its key
// exactly as the table's hashes were built.
const std::unordered_set<uint64_t> gemmBasedConvolutionShapes(std::begin(NUVRA::GemmBasedConvolutionMap),
                                                              std::end(NUVRA::GemmBasedConvolutionMap));
const std::unordered_set<uint64_t> gemmLikeShapes = [] {
    std::unordered_set<uint64_t> hashes;
    for (const NUVRA::TunedShape& shape : NUVRA::GemmLikeConvolutionMap) {
        // The table also has room for shapes tuned for other kernels; those rows must not enter
        // this set.
        if (shape.kernel == NUVRA::TunedKernel::GemmLike) {
            hashes.insert(shape.hash);
        }
    }
    return hashes;
}();

namespace {

using NUVRA::MetaCommandTensorDesc;

/// The kernels read the elements of a row one after the other.
bool HasPackedRows(const TensorDesc& tensor)
{
    const uint32_t n = tensor.dimensionCount;
    if (n == 0 || n > tensor.size.size()) {
        return false;
    }
    const uint32_t size = tensor.size[n - 1];
    const uint32_t stride = tensor.stride[n - 1];
    // A row of 8 passes with stride 1 and fails with stride 2. A row of one element has no next
    // element, so stride 0 passes as well as 1, but a larger stride is still refused.
    return !(size >= 2 && stride != 1) && !(size == 1 && stride > 1);
}

constexpr uint64_t RegionAlignment = 64;

// Region sizes are rounded up, so 100 bytes take 128 and the next region starts on a multiple of
// 64.
uint64_t Align64(uint64_t bytes)
{
    return NUVRA::AlignUp(bytes, RegionAlignment);
}

// An unknown type yields 0. OffsetIn then returns offset 0, and a directly used tensor of that
// type takes no space.
uint64_t ElementBytes(const MetaCommandTensorDesc& tensor)
{
    constexpr uint64_t Sizes[] = {4, 2, 4, 4, 2, 2, 1, 1};
    const auto code = static_cast<uint64_t>(tensor.dataType);
    return code < std::size(Sizes) ? Sizes[code] : 0;
}

// Shaders take offsets in elements, while regions are counted in bytes: byte 128 is element 32 of
// a 4-byte type. Regions start on multiples of 64, so the division leaves no remainder for element
// sizes of 1, 2 or 4.
uint32_t OffsetIn(uint64_t regionBytes, const MetaCommandTensorDesc& tensor)
{
    const uint64_t size = ElementBytes(tensor);
    return static_cast<uint32_t>(size == 0 ? 0 : regionBytes / size);
}

/// From the first element to the last. A record that claims more dimensions than it has is taken as one element.
uint64_t SpannedElements(const MetaCommandTensorDesc& tensor)
{
    const auto count = static_cast<int32_t>(tensor.dimensionCount);
    if (tensor.dimensionCount == 0) {
        return 0;
    }
    if (count < 0 || tensor.dimensionCount > NUVRA::MaxTensorDimensions) {
        return 1;
    }
    uint64_t elements = 1;
    for (size_t d = 0; d < tensor.dimensionCount; ++d) {
        // Each dimension adds the distance to its last index. Size {1,2,3,4} with stride
        // {24,12,4,1} gives 1+0+12+8+3 = 24; with stride 16 in the second dimension it gives 28,
        // because the gap between the two blocks counts too.
        elements += (tensor.size[d] - 1) * tensor.stride[d];
    }
    return elements;
}

// Running byte totals, held by reference, so that each step writes straight into the caller's
// results. A total serves twice: before a region is added it is that region's start, and at the
// end it is the size of the resource.
struct Regions {
    uint64_t& persistent;
    uint64_t& temporary;

    /// A managed tensor, or what a sub-shader makes of one, lives in the persistent resource.
    uint64_t& For(const MetaCommandTensorDesc& tensor)
    {
        return tensor.flags != NUVRA::TensorFlags::None ? persistent : temporary;
    }
};

// Takes the current end of a resource as the input's offset, then moves that end past the input.
// Reversing the two steps would place the input behind its own region.
void AssignInputRegion(ShaderImpl& shader, uint32_t input, const MetaCommandTensorDesc& tensor, Regions& regions)
{
    uint32_t j = input;
    if (shader.inputsSwapped != 0 && input < 2) {
        // With swapped inputs, tensor 0 belongs to the shader's input 1 and the reverse; input 2
        // keeps its place. Only the shader's index changes, while size, type and flags still come
        // from the caller's tensor.
        j = 1 - input;
    }
    if (shader.GetInputTransform(j) == InputTransform::Direct) {
        // A tensor without flags that is read directly needs no space in either resource, and its
        // offset is left as it was.
        if (tensor.flags != NUVRA::TensorFlags::None) {
            shader.SetInputOffset(j, OffsetIn(regions.persistent, tensor));
            regions.persistent += Align64(SpannedElements(tensor) * ElementBytes(tensor));
        }
        return;
    }
    const ShaderHolder* prepared = shader.GetInputShader(j);
    if (prepared == nullptr || prepared->shader == nullptr) {
        return;
    }
    uint64_t& region = regions.For(tensor);
    const uint32_t offset = OffsetIn(region, tensor);
    shader.SetInputOffset(j, offset);
    // The sub-shader writes where the main shader reads, so both must get the same offset.
    prepared->shader->SetOutputOffset(offset);
    // The space follows the sub-shader's output rather than the tensor, since the prepared form
    // may differ in size from the original.
    region += Align64(prepared->shader->GetOutputSize());
}

// Mirrors AssignInputRegion for the result, without any swapping. When a finishing shader exists,
// it and the main shader share one offset, and the region has the size that the finishing shader
// reports.
void AssignOutputRegion(ShaderImpl& shader, const MetaCommandTensorDesc& tensor, Regions& regions)
{
    if (shader.GetOutputTransform() == InputTransform::Direct) {
        if (tensor.flags != NUVRA::TensorFlags::None) {
            shader.SetOutputOffset(OffsetIn(regions.persistent, tensor));
            regions.persistent += Align64(SpannedElements(tensor) * ElementBytes(tensor));
        }
        return;
    }
    const ShaderHolder* finishing = shader.GetOutputShader();
    if (finishing == nullptr || finishing->shader == nullptr) {
        return;
    }
    uint64_t& region = regions.For(tensor);
    const uint32_t offset = OffsetIn(region, tensor);
    shader.SetOutputOffset(offset);
    finishing->shader->SetOutputOffset(offset);
    region += Align64(finishing->shader->GetOutputSize());
}

// Lays out the auxiliary output first, then inputs 0 to 2, then the output; changing the order
// moves the offsets. For example, with no auxiliary shader, a flagged direct filter of 100 bytes
// starts at 0 and a flagged direct bias of 40 bytes at 128, making 192 persistent bytes. The
// holder is const but the shader it points to is modified.
template <class Desc>
void SizeResources(const ShaderHolder& holder, const Desc& desc, uint64_t& persistentSize, uint64_t& temporarySize)
{
    persistentSize = 0;
    temporarySize = 0;
    if (holder.shader == nullptr) {
        return;
    }
    ShaderImpl& shader = *holder.shader;
    const auto tensors = desc.Tensors();
    if (const ShaderHolder* auxiliary = shader.GetAuxiliaryShader(); auxiliary != nullptr && auxiliary->shader) {
        // The persistent total is still 0 here, so the auxiliary output starts the resource.
        // Tensor 0 supplies the element size and must be present.
        auxiliary->shader->SetOutputOffset(OffsetIn(persistentSize, *tensors[0]));
        persistentSize += Align64(auxiliary->shader->GetOutputSize());
    }
    Regions regions{persistentSize, temporarySize};
    for (uint32_t input = 0; input < 3; ++input) {
        // An absent optional input takes no space, and the shader's offset for it stays untouched.
        if (tensors[input] != nullptr) {
            AssignInputRegion(shader, input, *tensors[input], regions);
        }
    }
    AssignOutputRegion(shader, *tensors[3], regions);
}

/// The activations that no kernel applies as it stores each result, and output padding of the batch or features.
template <class Desc>
bool PassesFrontChecks(const Desc& desc)
{
    // Selection and the layout query share this gate, so a convolution refused here for selection
    // gets no layout records either.
    const NUVRA::ConvolutionAttributes& attributes = desc.attributes;
    if (!IsActivationServed(attributes.activation)) {
        return false;
    }
    if ((attributes.dimensionCount == 2 || attributes.dimensionCount == 3) &&
        (attributes.outputPadding[0] != 0 || attributes.outputPadding[1] != 0)) {
        return false;
    }
    return attributes.mode == NUVRA::ConvolutionMode::CrossCorrelation && desc.inputDesc.dimensionCount == 4;
}

// Turns a type bit into the number that both shape hashes mix into their keys. Changing a code
// changes the hashes, and shapes of that type would no longer match the stored tables.
uint32_t ShapeTypeCode(uint32_t dataType)
{
    switch (dataType) {
    case TypeBit::Float32: return 0;
    case TypeBit::Float16: return 1;
    case TypeBit::UInt32: return 2;
    case TypeBit::Int32: return 3;
    case TypeBit::UInt8: return 6;
    case TypeBit::Int8: return 7;
    default: return 8;
    }
}

/// The product with the filter, when the selectors of products take it and can build it.
HolderPtr SelectGemmBasedConvolution(const Context& context, const ConvolutionDesc& desc)
{
    GemmDesc gemm = BuildGemmBasedGemmDesc(desc);
    // The masks are taken before FinalizeGemmDesc, which receives the description by reference and
    // may alter it. The selectors then see the finalized description together with the earlier
    // masks.
    const CapabilityMasks request = BuildGemmRequest(gemm);
    FinalizeGemmDesc(gemm);
    for (const std::unique_ptr<GemmbasedConvolutionSelector>& selector : gemmBasedConvolutionSelectors) {
        if (selector != nullptr && selector->IsApplicable(gemm, request, desc, context)) {
            // The first selector that applies ends the search, even if it returns null;
            // SelectConvolutionShader then goes on to the ordinary kernels.
            return selector->CreateShader(gemm, desc, context);
        }
    }
    return nullptr;
}

bool TakesGemmPath(const Context& context, const ConvolutionDesc& desc)
{
    if (desc.gemmBased == 0 || context.gemmBasedEnabled != 1) {
        return false;
    }
    // A flagged filter is decided by pointwiseGemm alone, and the list of tuned shapes is not
    // consulted.
    if (desc.filter.flags != 0) {
        return desc.pointwiseGemm == 1;
    }
    // With the shape list switched off any remaining shape qualifies; with it on, the hash must be
    // in the list. The hash is computed only in the second case.
    return context.gemmBasedShapeListEnabled != 1 ||
           gemmBasedConvolutionShapes.contains(ConvolutionShapeHash(desc, context.platformInfo));
}

// The value of forcedKernelId that means no kernel is forced.
constexpr uint32_t AnyKernel = 0xFFFFFFFF;
constexpr uint32_t MaskKernel = 21;

/// A kernel of a convolution registry, in registration order: the switch that it needs, if any, and whether a
/// forced kernel id can name it.
struct RegisteredKernel {
    uint32_t id;
    // A pointer to the member of Context that must be nonzero; null means that the kernel depends
    // on no switch.
    uint32_t Context::* enabled;
    bool forcible;
};

// Order matters: kernel 5 is asked before 2, 3 and 1. Forcing id 2 leaves kernel 2 alone in this
// list, and forcing 3 leaves the list empty.
constexpr RegisteredKernel ConvolutionKernels[] = {
    {5, &Context::winogradEnabled, true},
    {2, nullptr, true},
    {3, nullptr, false}, // no forced id registers the half-precision GEMM-like kernel alone
    {1, nullptr, true},
};

// Kernels 15, 14 and 13 hang on one switch and are asked before 8 and 7. With the switch at 0,
// only 8 and 7 can be registered.
constexpr RegisteredKernel GemmBasedKernels[] = {
    {15, &Context::tiledGemmBasedEnabled, true},
    {14, &Context::tiledGemmBasedEnabled, true},
    {13, &Context::tiledGemmBasedEnabled, true},
    {8, nullptr, true},
    {7, nullptr, true},
};

/// Whatever kernel is forced.
constexpr uint32_t GemmKernels[] = {16, 17, 18, 8, 7, 12, 10, 11};

} // namespace

// Identifies a shape for the matrix-product list. The batch size and the end padding are not part
// of the key, so convolutions that differ only in those share a hash.
uint64_t ConvolutionShapeHash(const ConvolutionDesc& desc, const NUVRA::AdapterRecord* platformInfo)
{
    NUVRA::GemmBasedShapeKey key{
        .product = 0,
        .revision = 0,
        .dimensionCount = desc.input.dimensionCount,
        .input = {desc.input.size[1], desc.input.size[2], desc.input.size[3]},
        .outputFeatures = desc.output.size[1],
        .filter = {desc.filter.size[2], desc.filter.size[3]},
        .stride = {desc.windowStride[0], desc.windowStride[1]},
        .dilation = {desc.dilation[0], desc.dilation[1]},
        .startPadding = {desc.startPadding[0], desc.startPadding[1]},
        .dataType = ShapeTypeCode(desc.input.dataType),
    };
    // Without a platform, product and revision stay 0. With one, the same shape can hash
    // differently on different platforms, so the list can be tuned for each.
    if (platformInfo != nullptr) {
        const NUVRA::PlatformBlock platform = platformInfo->Platform();
        key.product = NUVRA::TuningProduct(platform);
        key.revision = static_cast<uint32_t>(NUVRA::TuningRevision(platform));
    }
    return key.Hash();
}

// Unlike ConvolutionShapeHash, this key has no platform but includes the batch, the whole output
// and the absence of a bias. Padding enters as the sum of both sides, so 1 before and 2 after
// hashes like 2 before and 1 after.
uint64_t GemmLikeShapeHash(const ConvolutionDesc& desc)
{
    const auto sizes = [](const TensorDesc& tensor) {
        return std::array<uint64_t, 4>{tensor.size[0], tensor.size[1], tensor.size[2], tensor.size[3]};
    };
    return NUVRA::GemmLikeShapeKey{
        .input = sizes(desc.input),
        .output = sizes(desc.output),
        .dataType = ShapeTypeCode(desc.input.dataType),
        .withoutBias = desc.biasAbsent,
        .filter = sizes(desc.filter),
        .stride = {desc.windowStride[0], desc.windowStride[1]},
        .padding = {uint32_t{desc.startPadding[0] + desc.endPadding[0]},
                    uint32_t{desc.startPadding[1] + desc.endPadding[1]}},
    }
        .Hash();
}

// Fills the registries in the order of the kernel tables above. A kernel joins only if the
// database has an entry for it, so what the database holds decides what can later be selected.
void RegisterSelectors(const Context& context)
{
    const std::lock_guard lock(registryMutex);
    // The database is filled only while it is empty: once it has entries, later contexts reuse
    // what an earlier context and its platform put there.
    if (kernelDatabase.empty()) {
        FillKernelDatabase(context.platformInfo, context);
    }
    const auto capabilitiesOf = [](uint32_t id) -> const CapabilityMasks* {
        const auto found = kernelDatabase.find(id);
        // Points into the database's own entry instead of copying it, so the pointer is good only
        // as long as that entry exists.
        return found != kernelDatabase.end() ? &found->second.capabilities : nullptr;
    };
    const auto registers = [&](const RegisteredKernel& kernel) {
        // Forcing id 13 registers only 13 among the matrix-product kernels, provided its switch is
        // on, and no ordinary convolution kernel, as none there has that id.
        const bool chosen =
            context.forcedKernelId == AnyKernel || (kernel.forcible && context.forcedKernelId == kernel.id);
        return chosen && (kernel.enabled == nullptr || context.*kernel.enabled != 0) &&
               capabilitiesOf(kernel.id) != nullptr;
    };
    for (const RegisteredKernel& kernel : ConvolutionKernels) {
        if (registers(kernel)) {
            convolutionSelectors.push_back(CreateConvolutionSelector(kernel.id, capabilitiesOf(kernel.id)));
        }
    }
    for (const RegisteredKernel& kernel : GemmBasedKernels) {
        if (registers(kernel)) {
            gemmBasedConvolutionSelectors.push_back(CreateGemmBasedSelector(kernel.id, capabilitiesOf(kernel.id)));
        }
    }
    // Neither a forced id nor a switch filters these at registration; a database entry is enough.
    for (const uint32_t id : GemmKernels) {
        if (capabilitiesOf(id) != nullptr) {
            gemmSelectors.push_back(CreateGemmSelector(id, capabilitiesOf(id)));
        }
    }
    if (capabilitiesOf(MaskKernel) != nullptr) {
        maskSelectors.push_back(std::make_unique<MaskShaderSelector>());
    }
}

void DestroyContext(Context* context)
{
    {
        // The inner block releases the lock before the context is deleted. Deleting null does
        // nothing, so a null context still empties the registries.
        const std::lock_guard lock(registryMutex);
        convolutionSelectors.clear();
        gemmBasedConvolutionSelectors.clear();
        gemmSelectors.clear();
        maskSelectors.clear();
    }
    delete context;
}

// Null means that the descriptor was refused or that no kernel produced a shader. The checks come
// before the translation, and normalizing comes before TakesGemmPath, which decides on the
// normalized description.
HolderPtr SelectConvolutionShader(const Context& context, const NUVRA::ConvolutionDesc& metacommand)
{
    if (!PassesFrontChecks(metacommand) || !CheckConvolutionDescriptor(metacommand)) {
        return nullptr;
    }
    ConvolutionDesc desc = TranslateConvolutionDesc(metacommand);
    NormalizeConvolutionDesc(desc);
    if (TakesGemmPath(context, desc)) {
        // A null holder is not final: the ordinary convolution kernels below still get their turn.
        if (HolderPtr holder = SelectGemmBasedConvolution(context, desc)) {
            return holder;
        }
    }
    const CapabilityMasks request = BuildConvolutionRequest(desc);
    for (const std::unique_ptr<ConvolutionShaderSelector>& selector : convolutionSelectors) {
        if (selector != nullptr && selector->IsApplicable(desc, request, context)) {
            return selector->CreateShader(desc, context);
        }
    }
    return nullptr;
}

// Asks the matrix-product selectors first and then the ordinary ones, with one list and one set of
// flags. A request answered in the first pass stays with that kernel, and the second pass fills
// only what is still open.
void QueryConvolutionTensorRequirements(const Context& context, const ConvolutionLayoutQuery& query,
                                        ConvolutionRequirementList& list)
{
    list.count = 0;
    const NUVRA::ConvolutionQueryDesc& desc = query.desc;
    // A query has room for no more requests than this, and the list for no more records.
    if (query.requestCount > NUVRA::MaxTensorRequests || !PassesFrontChecks(desc) || !CheckConvolutionQuery(query)) {
        return;
    }
    // One flag for each request, all starting at 0, meaning open. The request count has been
    // bounded above, so it cannot ask for an oversized vector.
    ServedFlags served(query.requestCount);
    const NUVRA::ConvolutionAttributes& attributes = desc.attributes;
    bool outputPadded = false;
    for (size_t d = 0; d < std::min<uint64_t>(desc.inputDesc.dimensionCount, NUVRA::MaxTensorDimensions); ++d) {
        outputPadded |= attributes.outputPadding[d] != 0;
    }
    // The query's own conditions for the product path: batch 1, one group, forward direction, unit
    // strides and no output padding. A stride of {2,1}, for instance, goes straight to the
    // ordinary selectors.
    if (desc.inputDesc.size[0] == 1 && attributes.groupCount == 1 &&
        attributes.direction == NUVRA::ConvolutionDirection::Forward && attributes.stride[0] == 1 &&
        attributes.stride[1] == 1 && !outputPadded && context.gemmBasedEnabled == 1) {
        const ConvolutionGemmShape shape = ConvolutionGemmShapeOf(query);
        const CapabilityMasks request = BuildGemmBasedQueryRequest(query);
        for (const std::unique_ptr<GemmbasedConvolutionSelector>& selector : gemmBasedConvolutionSelectors) {
            // Each record answers a different request, so a count equal to requestCount means that
            // none is left open.
            if (list.count >= query.requestCount) {
                break;
            }
            selector->AppendTensorRequirements(shape, request, list, served, context.platformInfo, context);
        }
    }
    const ConvolutionQueryRecord record{&query};
    const CapabilityMasks request = BuildConvolutionQueryRequest(query);
    for (const std::unique_ptr<ConvolutionShaderSelector>& selector : convolutionSelectors) {
        if (list.count >= query.requestCount) {
            break;
        }
        selector->AppendTensorRequirements(record, request, list, served, context.platformInfo, context);
    }
}

HolderPtr CreateCopyShader(const CopyParams& params)
{
    return std::make_unique<ShaderHolder>(std::make_unique<CopyShader>(params));
}

// The selector only decides whether the convolution is served; MaskShader builds the shader.
// Without an entry for kernel 21 in the database the list is empty and the result is null.
HolderPtr CreateMaskShader(const ConvolutionDesc& desc)
{
    for (const std::unique_ptr<MaskShaderSelector>& selector : maskSelectors) {
        if (selector != nullptr && selector->IsApplicable(desc)) {
            return MaskShader::Create(desc);
        }
    }
    return nullptr;
}

HolderPtr SelectGemmShader(const Context& context, const NUVRA::GemmDesc& desc)
{
    if (!IsActivationServed(desc.attributes.activation) || !CheckGemmDescriptor(desc)) {
        return nullptr;
    }
    GemmDesc gemm = TranslateGemmDesc(desc);
    // Finalizing precedes both the request masks and the row test, so both describe the product
    // that the selectors receive.
    FinalizeGemmDesc(gemm);
    const CapabilityMasks request = BuildGemmRequest(gemm);
    // Both factors and the output must have packed rows; if one does not, no selector is asked.
    if (!HasPackedRows(gemm.a) || !HasPackedRows(gemm.b) || !HasPackedRows(gemm.output)) {
        return nullptr;
    }
    for (const std::unique_ptr<GemmShaderSelector>& selector : gemmSelectors) {
        if (selector != nullptr && selector->IsApplicable(gemm, request, context)) {
            return selector->CreateShader(gemm, context);
        }
    }
    return nullptr;
}

// The selectors run in registration order, so the first that can answer a request writes its
// record, and the first record in the list becomes the preferred one.
void QueryGemmTensorRequirements(const Context& context, const GemmLayoutQuery& query, GemmRequirementList& list)
{
    list.count = 0;
    // A query has room for no more requests than this, and the list for no more records.
    if (query.requestCount > NUVRA::MaxTensorRequests || !CheckGemmQuery(query)) {
        return;
    }
    const GemmQueryInfo info = GemmQueryInfoOf(query);
    const CapabilityMasks request = BuildGemmQueryRequest(query);
    ServedFlags served(query.requestCount);
    for (const std::unique_ptr<GemmShaderSelector>& selector : gemmSelectors) {
        if (list.count >= query.requestCount) {
            break;
        }
        if (selector != nullptr) {
            selector->AppendTensorRequirements(info, request, list, served, context.platformInfo, context);
        }
    }
}

// Besides returning the sizes, this stores the offsets in the shader and its sub-shaders, so the
// descriptor should be the one the shader was selected for. A holder without a shader gives 0 for
// both sizes.
void GetResourceSizes(const ShaderHolder& holder, const NUVRA::ConvolutionDesc& desc, uint64_t& persistentSize,
                      uint64_t& temporarySize)
{
    SizeResources(holder, desc, persistentSize, temporarySize);
}

void GetResourceSizes(const ShaderHolder& holder, const NUVRA::GemmDesc& desc, uint64_t& persistentSize,
                      uint64_t& temporarySize)
{
    SizeResources(holder, desc, persistentSize, temporarySize);
}

} // namespace KSEL
