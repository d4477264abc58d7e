#include "commands/command_list.h"
#include "hw/depth_commands.h"
#include "hw/memory_commands.h"
#include "platform/handles.h"
#include "resources/resource.h"
#include "sim/runtime/descriptor_heap.h"
#include "sim/runtime/views.h"
#include "tests/support/blit_fixture.h"

#include <velna/ddi_barriers.h>
#include <velna/ddi_clears.h>

namespace NUVRA {
namespace {

using Op = DepthHierarchyOpCommand;

class DiscardTest : public BlitTest {};

TEST_F(DiscardTest, DepthHierarchyIsMarkedForEachSubresource)
{
    const auto depth = sim::Texture(
        device, {.format = DxgiFormat::D32_FLOAT, .depthOrArraySize = 4, .flags = ResourceFlag::AllowDepthStencil});
    const ClearRect rectangle{0, 0, 4, 4};
    const DiscardRegion rectangles{1, &rectangle, 0, 4}, subresources{0, nullptr, 1, 2};
    uint64_t discards = 0;
    Run([&](sim::CommandList& list) {
        list.Call<ListSlot::DiscardResource>(depth.Get(), &rectangles);
        list.Call<ListSlot::DiscardResource>(depth.Get(), &subresources);
        discards = Inside(list).counters.discards;
    });
    EXPECT_EQ(discards, 2u);
    std::vector<uint32_t> slices;
    for (const sim::GpuDepthOperation& operation : executed.depthOperations) {
        if (operation.command.dwords != Op::End().dwords) {
            EXPECT_TRUE(operation.command.Has(Op::ResolveHierarchy));
            slices.push_back(operation.state.Get<DepthSurfaceCommand>().Get(DepthSurfaceCommand::FirstArrayElement));
        }
    }
    EXPECT_THAT(slices, ElementsAre(1, 2));
}

TEST_F(DiscardTest, RangesOfSubresourcesThatTheResourceLacksAreRefused)
{
    const auto depth = sim::Texture(
        device, {.format = DxgiFormat::D32_FLOAT, .depthOrArraySize = 4, .flags = ResourceFlag::AllowDepthStencil});
    const auto target = sim::Texture(device, {.width = 256, .height = 64, .flags = ResourceFlag::AllowRenderTarget});
    // Past the last, reaching past it, a start whose sum with the count wraps 32 bits, the value that stands for
    // all subresources, and a count that would take billions of steps.
    const std::pair<uint32_t, uint32_t> ranges[]{
        {4, 1}, {3, 2}, {0, 5}, {0xFFFFFFF0, 0x20}, {AllSubresources, 1}, {0, UINT32_MAX}};
    for (const sim::Resource* resource : {&depth, &target}) {
        for (const auto& [first, count] : ranges) {
            const DiscardRegion region{0, nullptr, first, count};
            EXPECT_TRUE(RefusedWithoutTrace([&](sim::CommandList& list) {
                return list.Try<ListSlot::DiscardResource>(resource->Get(), &region);
            })) << first
                << " + " << count;
        }
    }
    // With rectangles nothing is discarded, whatever the range says.
    const ClearRect rectangle{0, 0, 4, 4};
    const DiscardRegion rectangles{1, &rectangle, 4, 1};
    HRESULT answer = E_FAIL;
    Run([&](sim::CommandList& list) { answer = list.Try<ListSlot::DiscardResource>(depth.Get(), &rectangles); });
    EXPECT_EQ(answer, S_OK);
}

TEST_F(DiscardTest, FastClearStateIsDropped)
{
    const auto target = sim::Texture(device, {.width = 256, .height = 64, .flags = ResourceFlag::AllowRenderTarget});
    const Resource& resource = *ObjectOrNull(target.Get());
    const sim::DescriptorHeap heap{device, DescriptorHeapType::Rtv, 1};
    const CpuDescriptorHandle view = heap.Write(0, sim::TextureRtv(target));
    const std::array<float, 4> color{1, 1, 1, 1};
    Run([&](sim::CommandList& list) {
        list.Call<ListSlot::ClearRenderTargetView>(view, color.data(), 0, nullptr);
        list.Call<ListSlot::DiscardResource>(target.Get(), nullptr);
    });
    const uint64_t record = resource.clearValueSurface.gpuAddress;
    ASSERT_TRUE(resource.auxSurface);
    EXPECT_EQ(gpu.Bus().Read<uint32_t>(record + 128), 0u);
    EXPECT_EQ(gpu.Bus().Read<uint32_t>(record + 64), 0xE0000000u);
    EXPECT_EQ(gpu.Bus().Read<uint32_t>(record), 0u);
}

// Before the description is dropped, the discard describes the surface from what the layout library answers: tile
// mode, horizontal and vertical alignment, format, whether it has several slices, and the 2D type.
TEST_F(DiscardTest, TheStateRecordFirstDescribesTheSurfaceItsLayoutGives)
{
    for (const uint16_t slices : {1, 2}) {
        SCOPED_TRACE(slices);
        const auto target = sim::Texture(
            device, {.width = 256, .height = 64, .depthOrArraySize = slices, .flags = ResourceFlag::AllowRenderTarget});
        const Resource& resource = *ObjectOrNull(target.Get());
        ASSERT_EQ(resource.format, DxgiFormat::R8G8B8A8_UNORM);
        const RlaResourceInfo& layout = resource.RlaLayout();
        constexpr uint32_t R8G8B8A8Unorm = 0xC7;
        const uint32_t described = (layout.GetTileMode() & 3) << 12 | (layout.GetHAlign() & 3) << 14 |
                                   (layout.GetVAlign() & 3) << 16 | R8G8B8A8Unorm << 18 |
                                   (layout.GetArraySize() > 1 ? 1u : 0u) << 28 | 1u << 29;
        ASSERT_EQ(layout.GetArraySize(), slices);
        Run([&](sim::CommandList& list) { list.Call<ListSlot::DiscardResource>(target.Get(), nullptr); });
        const uint64_t record = resource.clearValueSurface.gpuAddress;
        ASSERT_NE(record, 0u);
        std::vector<uint32_t> descriptions;
        for (const MemoryWriteImmCommand& write : executed.All<MemoryWriteImmCommand>()) {
            if (write.Get(MemoryWriteImmCommand::Address) == record + 64) {
                descriptions.push_back(write.Get(MemoryWriteImmCommand::Value));
            }
        }
        EXPECT_THAT(descriptions, ElementsAre(described, 0xE0000000u));
    }
}

} // namespace
} // namespace NUVRA
