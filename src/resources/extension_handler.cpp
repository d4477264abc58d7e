#include "resources/extension_handler.h"

#include "hw/record.h"
#include "memory/memory_context.h"
#include "platform/extension_request.h"

namespace NUVRA {
namespace {

/// The build number is the last two groups of the version, read as one number.
constexpr char DriverVersion[14] = "1.0.1000.1001";
constexpr uint32_t DriverBuild = 1000'1001;

/// The sizes that a request for one function may declare.
struct SizeRule {
    ExtensionFunction function;
    uint32_t least;
    uint32_t greatest;
};

constexpr SizeRule AtLeast(ExtensionFunction function, uint32_t size)
{
    return {function, size, UINT32_MAX};
}

constexpr SizeRule Exactly(ExtensionFunction function, uint32_t size)
{
    return {function, size, size};
}

constexpr SizeRule SizeRules[] = {
    AtLeast(ExtensionFunction::LegacyGraphicsShaders, 312),
    AtLeast(ExtensionFunction::ComputeShader, 56),
    Exactly(ExtensionFunction::LegacyRenderTargetView, 72),
    Exactly(ExtensionFunction::LegacyResource, 68),
    Exactly(ExtensionFunction::LegacySampler, 56),
    AtLeast(ExtensionFunction::LegacyCommandQueue, 48),
    AtLeast(ExtensionFunction::GraphicsShaders, 136),
    Exactly(ExtensionFunction::RenderTargetView, 72),
    Exactly(ExtensionFunction::Resource, 76),
    Exactly(ExtensionFunction::Sampler, 48),
    Exactly(ExtensionFunction::ReserveGpuRange, 48),
    Exactly(ExtensionFunction::HeapAddress, 48),
    AtLeast(ExtensionFunction::CommandQueue, 48),
    AtLeast(ExtensionFunction::ComputeKernel, 56),
    AtLeast(ExtensionFunction::ResourceMips, 56),
};

/// Functions that the channel defines and this driver does not offer.
constexpr uint32_t RefusedFunctions[] = {7, 8, 14, 15, 16, 17, 10004, 10005, 10011, 10012, 10013, 10014};

HRESULT Validate(const ExtensionHeader& header, size_t blockSize)
{
    const auto rule = std::ranges::find(SizeRules, header.function, &SizeRule::function);
    if (rule == std::end(SizeRules)) {
        const bool refused = std::ranges::count(RefusedFunctions, static_cast<uint32_t>(header.function)) != 0;
        return refused ? E_OUTOFMEMORY : E_INVALIDARG;
    }
    const bool fits = header.size >= rule->least && header.size <= rule->greatest && blockSize >= rule->least;
    return fits ? S_OK : E_OUTOFMEMORY;
}

ExtensionGpuInfo GpuInfoOf(const AdapterRecord& record)
{
    return {.maxFrequency = record.Get(AdapterValue::MaxFrequency),
            .minFrequency = record.Get(AdapterValue::MinFrequency),
            .productCode = record.Platform().product,
            .executionUnitCount = record.Get(AdapterValue::ExecutionUnitCount),
            .packagePower = record.Get(AdapterValue::PackagePower),
            .maxFillRate = record.Get(AdapterValue::MaxFillRate)};
}

void DescribeInterface(ExtensionCapsFunc& caps)
{
    caps.driverInterface = ExtensionCapsFunc::DriverInterface;
}

void DescribeInterface(ExtensionCapsFu02& caps)
{
    constexpr uint32_t ProductWithThirdLevel = 1210;
    caps.featureLevel = caps.gpu.productCode == ProductWithThirdLevel ? 3 : 2;
    caps.apiVersion = ExtensionCapsFu02::DriverApiVersion;
    caps.apiRevision = 0;
    std::ranges::copy(DriverVersion, caps.driverVersion.begin());
}

} // namespace

void ExtensionHandler::HandleExtensionRequest(std::span<std::byte> block) noexcept
{
    if (block.size() < sizeof(ExtensionHeader)) {
        return;
    }
    const ExtensionRequest request(block);
    const ExtensionHeader header = request.Header();
    const bool isQuery = header.function == ExtensionFunction::Capabilities;
    if (!header.IsSigned(isQuery ? ExtensionHeader::CapsMagic : ExtensionHeader::ResourceMagic)) {
        return;
    }

    if (!isQuery) {
        request.SetResult(Accept(request));
    } else if (header.HasTag(ExtensionHeader::Fu02Tag)) {
        ReplyCaps<ExtensionCapsFu02>(request);
    } else {
        ReplyCaps<ExtensionCapsFunc>(request);
    }
}

template <class Caps>
void ExtensionHandler::ReplyCaps(const ExtensionRequest& request)
{
    if (request.Header().size < Caps::LeastRequestSize || !request.Holds<Caps>()) {
        return;
    }
    // The first query opens the channel, and what the thread sent to an earlier device is void.
    if (!capsQueried_.exchange(true)) {
        ExtensionRequestSlot::Clear();
    }
    Caps caps = request.Payload<Caps>();
    caps.driverBuild = DriverBuild;
    caps.gpu = GpuInfoOf(memory_.Adapter().record);
    DescribeInterface(caps);
    request.Reply(caps);
}

HRESULT ExtensionHandler::Accept(const ExtensionRequest& request) const
{
    const ExtensionHeader header = request.Header();
    if (const HRESULT verdict = Validate(header, request.Block().size()); verdict != S_OK) {
        return verdict;
    }
    if (header.function == ExtensionFunction::ReserveGpuRange && !Reserve(request.Payload<ExtensionGpuRange>())) {
        ExtensionRequestSlot::Clear();
        return E_OUTOFMEMORY;
    }
    ExtensionRequestSlot::Park(request);
    return S_OK;
}

bool ExtensionHandler::Reserve(const ExtensionGpuRange& range) const
{
    const PagingQueue& paging = memory_.Paging();
    ReserveGpuVirtualAddressArgs args{.pagingQueue = paging.Queue(),
                                      .baseAddress = TruncatedAddress(range.gpuAddress),
                                      .size = range.size,
                                      .reservationType = ReserveGpuVirtualAddressArgs::ReadsAsZero};
    const HRESULT answer = memory_.Callbacks().Kernel<KernelThunk::pfnReserveGpuVirtualAddressCb>(args);
    return paging.Finish(answer, args.pagingFence) == S_OK;
}

} // namespace NUVRA
