/*
 * Serves the adapter-wide calls of a GPU memory layout library through one function table that all
 * contexts share. `InitializeRla` makes a context, whose table then creates resource infos and
 * page-table managers and answers questions about formats, swizzles and cache policies. A thread
 * has to register a device before it creates a manager, which takes over that thread's last
 * record. The objects made from a context are counted, and must be destroyed before
 * `RlaAdapterDestroy` ends it. Several calls also leave a record in the active probe, which can
 * make some of them refuse.
 */
#include "sim/common/violation.h"
#include "sim/rla/formats.h"
#include "sim/rla/page_table_manager.h"
#include "sim/rla/probe.h"
#include "sim/rla/resource_info.h"
#include "sim/rla/tile_mappings.h"

#include <algorithm>

namespace NUVRA::sim {
namespace {

using namespace RlaContextSlot;
using Self = const RlaContext*;
using MutableSelf = RlaContext*;

std::atomic<size_t> liveInfos;
std::atomic<size_t> liveContexts;

/// A page-table manager is created without naming its device: it is the one that the thread registered last.
thread_local RlaDeviceRecord lastRegistered;

// The table's entries receive the base pointer and cast it back with `Of`, which is valid only for
// contexts that `InitializeRla` made.
struct Context : RlaContext {
    static Context& Of(MutableSelf self) { return *static_cast<Context*>(self); }

    // A reference to the caller's record, not a copy: the record has to outlive the context.
    const AdapterRecord& record;

    /// The resource infos and page-table managers that have not been destroyed.
    std::atomic<size_t> liveObjects = 0;
};

// Both ways of making an info end here. The counters go up only after the last chance to refuse,
// so a null result leaves nothing to destroy.
RlaResourceInfo* NewInfo(MutableSelf self, const std::optional<Surface>& surface)
{
    const StandInScope scope;
    if (!surface || Faults::Strike()) {
        return nullptr;
    }
    ++Context::Of(self).liveObjects;
    ++liveInfos;
    return new ResourceInfo(*surface);
}

RlaResourceInfo* CreateInfo(MutableSelf self, const RlaSurfaceRequest* request)
{
    bool refused = false;
    WithProbe([&](RlaProbe& probe) {
        // The number of earlier requests is the index of this one, so it is compared before the
        // push: a value of 2 refuses the third request. A refused request is recorded as well.
        refused = probe.refuseRequest == probe.requests.size();
        probe.requests.push_back(*request);
    });
    return refused ? nullptr : NewInfo(self, Surface::LayOut(*request));
}

RlaResourceInfo* OpenInfo(MutableSelf self, const void* privateData, void*)
{
    return NewInfo(self, ResourceInfo::SurfaceInPrivateData(privateData));
}

void DestroyInfo(MutableSelf self, RlaResourceInfo* info)
{
    const StandInScope scope;
    --Context::Of(self).liveObjects;
    --liveInfos;
    delete &ResourceInfo::Of(info);
}

/// One byte for each address bit: a valid bit, then the axis in two bits, then the bit of its coordinate.
template <class Description>
void DescribePattern(Self, const RlaSwizzlePattern* pattern, uint32_t, Description* description)
{
    const std::array masks{pattern->x, pattern->y, pattern->z};
    for (uint32_t axis = 0; axis < masks.size(); ++axis) {
        uint32_t coordinateBit = 0;
        for (uint32_t addressBit = 0; addressBit < 32; ++addressBit) {
            if (masks[axis] >> addressBit & 1) {
                // With a y mask of 0x30, address bit 4 gets 1 | 2 | 0 = 3 and bit 5 gets 1 | 2 | 8
                // = 11. Bits that no mask names keep what the caller had there.
                description->sourceBits[addressBit] = static_cast<uint8_t>(1 | axis << 1 | coordinateBit++ << 3);
            }
        }
    }
}

uint32_t CachePolicy(Self, const RlaResourceInfo*, RlaUsage usage)
{
    WithProbe([&](RlaProbe& probe) { probe.cachePolicyQueries.push_back(usage); });
    return CachePolicyOf(usage);
}

bool Open(MutableSelf, const RlaDeviceOpenArgs* args)
{
    // The probe can add a refusal but not lift one, and it records the arguments of refused opens
    // too.
    bool refused = Faults::Strike();
    WithProbe([&](RlaProbe& probe) {
        probe.deviceOpens.push_back(*args);
        refused |= probe.refuseDeviceOpen;
    });
    return !refused;
}

void Register(MutableSelf, RlaDeviceRegistration* registration)
{
    WithProbe([&](RlaProbe& probe) {
        probe.registrations.push_back(
            {*registration->device, registration->registrationWord, registration->registrationByte});
    });
    lastRegistered = *registration->device;
    // The default is set first, so that it stands when there is no probe or the probe has no
    // ranges. Otherwise the driver gets a pointer into the probe itself.
    registration->addressRanges = &RlaAddressRanges;
    WithProbe([&](RlaProbe& probe) {
        if (probe.addressRanges) {
            registration->addressRanges = &*probe.addressRanges;
        }
    });
}

RlaPageTableManager* CreateManager(MutableSelf self, const RlaTranslationTableCallbacks* callbacks, uint32_t)
{
    const StandInScope scope;
    if (Faults::Strike()) {
        return nullptr;
    }
    ++Context::Of(self).liveObjects;
    WithProbe([](RlaProbe& probe) { ++probe.pageTableManagersCreated; });
    return new PageTableManager(lastRegistered, *callbacks, Context::Of(self).record);
}

void DestroyManager(MutableSelf self, RlaPageTableManager* manager)
{
    --Context::Of(self).liveObjects;
    WithProbe([](RlaProbe& probe) { ++probe.pageTableManagersDestroyed; });
    delete &PageTableManager::Of(manager);
}

void NoteResidency(MutableSelf, const RlaResidencyNotice* notice)
{
    WithProbe([&](RlaProbe& probe) {
        // A null array gives an empty list, while the count is still recorded as it was passed.
        const auto* const end = notice->infos + (notice->infos ? notice->count : 0);
        probe.residencyNotices.push_back({notice->operation, notice->count, {notice->infos, end}, notice->pagingQueue});
    });
}

void AddFormatQueries(RlaContext::Table& table)
{
    // A code without a known format answers false here and in the next query, and 0 for its
    // surface format.
    table.Set<IsPlanarFormat>([](Self, RlaFormat code) {
        const DxgiFormatInfo* format = LayoutFormatInfo(code);
        return format && format->IsPlanar();
    });
    table.Set<IsBlockCompressed>([](Self, RlaFormat code) {
        const DxgiFormatInfo* format = LayoutFormatInfo(code);
        return format && format->blockKind != BlockKind::Plain;
    });
    table.Set<GetSurfaceFormat>([](Self, RlaFormat code) -> uint32_t {
        const DxgiFormatInfo* format = LayoutFormatInfo(code);
        // The driver's table has no surface format for this one, as no view can have it.
        if (format == &FormatInfo(DxgiFormat::R10G10B10A2_DISPLAY)) {
            format = &FormatInfo(format->typelessFamily);
        }
        return format ? format->surfaceFormat : 0;
    });
}

const RlaContext::Table Operations = [] {
    static constexpr RlaPlatformDescription Platform{.gpuAddressBits = RlaGpuAddressBits};

    RlaContext::Table table;
    table.Set<GetPlatformDescription>([](Self) { return &Platform; });
    table.Set<GetCachePolicy>(CachePolicy);
    table.Set<DescribeSwizzle>(DescribePattern);
    table.Set<DescribeWideSwizzle>(DescribePattern);
    table.Set<GetTileRows>([](Self, RlaTileShape shape, uint32_t*, uint32_t*) { return static_cast<uint32_t>(shape); });
    AddFormatQueries(table);
    table.Set<CreateResourceInfo>(CreateInfo);
    table.Set<CreateResourceInfoFromPrivateData>(OpenInfo);
    table.Set<DestroyResourceInfo>(DestroyInfo);
    table.Set<OpenDevice>(Open);
    table.Set<RegisterDevice>(Register);
    table.Set<NotifyResidency>(NoteResidency);
    table.Set<CreatePageTableManager>(CreateManager);
    table.Set<DestroyPageTableManager>(DestroyManager);
    AddReservedResourceOperations(table);
    AddTileMappingOperations(table);
    return table;
}();

} // namespace

uint32_t CachePolicyOf(RlaUsage usage)
{
    constexpr uint32_t Known[] = {0,  1,  6,  8,  21, 28, 29, 31, 32, 35, 36, 37, 38,  40,  41, 42,
                                  43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 54, 55, 56,  62,  65, 66,
                                  67, 68, 69, 71, 72, 73, 74, 75, 78, 79, 81, 82, 241, 242, 243};
    // The answer is the one-based place in the list, doubled, with its parity in the low bit.
    // Usage 6 is third and gives 3 << 1 | 1 = 7; usage 1 is second and gives 4. A usage outside
    // the list gets the place after the last, 48, and so 96, which no listed usage has.
    const auto rank = static_cast<uint32_t>(std::ranges::find(Known, static_cast<uint32_t>(usage)) - Known) + 1;
    return rank << 1 | rank % 2;
}

size_t LiveRlaInfos()
{
    return liveInfos;
}

size_t LiveRlaContexts()
{
    return liveContexts;
}

extern "C" void InitializeRla(const RlaInitBlock* block, RlaContext** context)
{
    const StandInScope scope;
    WithProbe([&](RlaProbe& probe) { probe.initialisations.push_back(*block); });
    // The block points at the features inside an adapter record, so stepping back by their offset
    // finds the record's start. The pointer must therefore lead into a whole record.
    const auto* record = reinterpret_cast<const AdapterRecord*>(block->features - AdapterValue::Features.offset);
    *context = new Context{{&Operations}, *record};
    ++liveContexts;
}

extern "C" void RlaAdapterDestroy(RlaContext** context)
{
    const StandInScope scope;
    Context* const ending = &Context::Of(*context);
    if (ending->liveObjects != 0) {
        Violation(std::to_string(ending->liveObjects) + " objects of the layout library outlive their adapter");
    }
    delete ending;
    --liveContexts;
    *context = nullptr;
}

} // namespace NUVRA::sim
