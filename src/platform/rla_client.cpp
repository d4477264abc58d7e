/*
 * Opens one context of the layout library on an adapter's record and serves layouts, cache
 * policies and device registrations from it. Initialize hands the library addresses inside the
 * record, so the record must outlive the client. The constructor then fills the policy table,
 * after which policy lookups are plain array reads. Layouts come back as RlaInfo, whose deleter
 * holds the context's raw pointer, so they must be released before the client is destroyed.
 */
#include "platform/rla_client.h"

#include "base/exception.h"

namespace NUVRA {
namespace {

constexpr uint32_t Direct3D12Client = 5;

/// The usages whose policies are fetched once, so that no view or draw has to call the library.
constexpr std::array<uint8_t, 44> QueriedUsages{44, 45, 46, 73, 74, 75, 49, 52, 78, 55, 51, 32,  31,  54, 56,
                                                69, 71, 66, 72, 29, 47, 43, 65, 68, 67, 1,  6,   48,  49, 35,
                                                36, 37, 38, 40, 42, 41, 35, 50, 81, 79, 28, 242, 243, 62};

/// The library does not know the newest parts, and lays them out like their nearest relatives.
PlatformBlock PlatformKnownToLibrary(PlatformBlock platform)
{
    constexpr uint32_t Unreleased = 0x7FFFFFFE;
    constexpr uint32_t NewestProduct = 1277;
    constexpr uint32_t KnownProduct = 1274;
    constexpr int32_t NewestGeneration = 10240;
    constexpr int32_t KnownGeneration = 3081;

    // Product and core generation are replaced independently: product 1277 becomes 1274 even when
    // the generation is already 3081 and stays so.
    if (platform.product == NewestProduct || platform.product == Unreleased) {
        platform.product = KnownProduct;
    }
    if (platform.coreGeneration == NewestGeneration || platform.coreGeneration == Unreleased) {
        platform.coreGeneration = KnownGeneration;
    }
    return platform;
}

RlaContext* Initialize(const LoadedLibrary& library, AdapterRecord& record)
{
    auto* const initialize = library.Entry<InitializeRlaFunction>("InitializeRla");
    // This has to precede the initialize call, which hands the library addresses inside the same
    // record.
    if (record.Has(AdapterFlag::SuppressesRlaFeature)) {
        record.Set(AdapterFlag::SuppressibleRlaFeature, false);
    }
    const RlaInitBlock block{.platform = PlatformKnownToLibrary(record.Platform()),
                             .features = record.AddressOf(AdapterValue::Features),
                             .workarounds = record.AddressOf(AdapterValue::Workarounds),
                             .hardware = record.AddressOf(AdapterValue::Hardware),
                             .initialisationWord = record.Get(AdapterValue::RlaInitialisationWord),
                             .adapterBlock = record.AddressOf(AdapterValue::RlaBlock),
                             .clientType = Direct3D12Client};
    RlaContext* context = nullptr;
    initialize(&block, &context);
    // The call's own result is not used; a context that is still null is what counts as failure.
    return &Required(context, E_FAIL);
}

} // namespace

// The destroy function is looked up before there is a context, so the context has its deleter from
// the start. As library_ is declared before context_, the context is destroyed first.
RlaClient::RlaClient(AdapterRecord& record)
    : record_(record), library_(RlaLibraryName),
      context_(nullptr, {library_.Entry<RlaAdapterDestroyFunction>("RlaAdapterDestroy")})
{
    context_.reset(Initialize(library_, record));
    for (const uint8_t usage : QueriedUsages) {
        cachePolicies_[usage] = context_->GetCachePolicy(nullptr, RlaUsage{usage});
    }
}

RlaInfo RlaClient::CreateInfo(const RlaSurfaceRequest& request) const
{
    RlaInfo info = TryCreateInfo(request);
    Require(info != nullptr, E_OUTOFMEMORY);
    return info;
}

RlaInfo RlaClient::TryCreateInfo(const RlaSurfaceRequest& request) const
{
    // A null answer becomes an empty RlaInfo, for which unique_ptr does not run the deleter.
    return Adopt(context_->CreateResourceInfo(&request));
}

GpuAddressRanges RlaClient::RegisterDevice(const RlaDeviceRecord& device) const
{
    const GpuAddressRanges recorded = record_.Get(AdapterValue::AddressRanges);
    RlaDeviceRegistration registration{.device = &device,
                                       .addressRanges = &recorded,
                                       .registrationWord = record_.Get(AdapterValue::RlaRegistrationWord),
                                       .registrationByte = record_.Get(AdapterValue::RlaRegistrationByte)};
    context_->RegisterDevice(&registration);
    // Read back through the pointer, so ranges that the library put in place of the recorded ones
    // are returned. The copy is made while the local it may still point to exists.
    return *registration.addressRanges;
}

} // namespace NUVRA
