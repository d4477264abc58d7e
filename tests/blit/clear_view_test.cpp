/*
 * Checks which views a clear accepts and which bytes it then changes, for render targets, depth
 * buffers and writable resources. Three outcomes are told apart: a view that fits is cleared, a
 * descriptor to which no valid view was written is accepted with S_OK but clears nothing, and a
 * handle that names no descriptor of the right kind is refused with E_INVALIDARG. The tests write
 * views into the fixture's small heaps, record clears through the Clear helpers, which return the
 * HRESULT, and compare the memory before and after.
 */
#include "base/bytes.h"
#include "commands/command_list.h"
#include "resources/target_descriptors.h"
#include "sim/runtime/descriptor_heap.h"
#include "sim/runtime/views.h"
#include "tests/support/blit_fixture.h"

#include <velna/ddi_clears.h>

namespace NUVRA {
namespace {

using enum DxgiFormat;
using enum DescriptorHeapType;

/// Clears through views that reach past their resources, and through handles that name no view of the clear's kind.
class ClearViewTest : public BlitTest {
protected:
    static HRESULT ClearTarget(const sim::CommandList& list, CpuDescriptorHandle view)
    {
        // Opaque red, which an R8G8B8A8_UNORM texel stores as 0xFF0000FF when read as a
        // little-endian word. The tests look for that number.
        const std::array<float, 4> color{1, 0, 0, 1};
        return list.Try<ListSlot::ClearRenderTargetView>(view, color.data(), 0u,
                                                         static_cast<const ClearRect*>(nullptr));
    }

    static HRESULT ClearDepth(const sim::CommandList& list, CpuDescriptorHandle view)
    {
        return list.Try<ListSlot::ClearDepthStencilView>(view, 3u, 0.5f, 7u, 0u,
                                                         static_cast<const ClearRect*>(nullptr));
    }

    // Slot and Value have to be chosen together: the float clear takes its four values as floats,
    // the other as integers. The GPU handle is left empty, so the view is named by its CPU handle
    // alone.
    template <class Slot = ListSlot::ClearUnorderedAccessViewUint, class Value = uint32_t>
    static HRESULT ClearWritable(const sim::CommandList& list, CpuDescriptorHandle view, const sim::Resource& resource)
    {
        const std::array<Value, 4> values{Value(0x1122), 0, 0, 0};
        return list.Try<Slot>(GpuDescriptorHandle{}, view, resource.Get(), values.data(), 0u,
                              static_cast<const ClearRect*>(nullptr));
    }

    /// 16 by 16 texels.
    sim::Resource Small(DxgiFormat format, ResourceFlag use, uint16_t depth = 1, uint16_t mips = 1,
                        ResourceDimension dimension = ResourceDimension::Texture2D) const
    {
        return sim::Texture(device, {.format = format,
                                     .width = 16,
                                     .height = 16,
                                     .depthOrArraySize = depth,
                                     .mipLevels = mips,
                                     .flags = use,
                                     .dimension = dimension});
    }

    // Two descriptors per heap make index 2 the first one past the end. The sampler heap is there
    // to supply handles of a wrong kind.
    const sim::DescriptorHeap views{device, CbvSrvUav, 2};
    const sim::DescriptorHeap samplers{device, Sampler, 8};
    const sim::DescriptorHeap targets{device, Rtv, 2};
    const sim::DescriptorHeap depths{device, Dsv, 2};
};

TEST_F(ClearViewTest, AViewPastItsResourceIsRefusedAndItsClearWritesNothingAroundIt)
{
    // Two buffers side by side, and noise everywhere.
    const Bytes background = Noise(8192, 7);
    const sim::Resource heap = sim::Buffer(device, background);
    const sim::Resource first = sim::Resource::Placed(heap, 0, sim::BufferDesc(4096, ResourceFlag::UnorderedAccess));
    UnorderedAccessViewArgs past = sim::RawBufferUav(first);
    // The view now runs past the first buffer into the second half of the same heap. That memory
    // exists, so a clear through it would damage a neighbour instead of failing.
    past.buffer.elementCount += 16;
    EXPECT_EQ(sim::ResultOf([&] { views.Write(0, past); }), E_INVALIDARG);

    const sim::Resource texture = Small(R8G8B8A8_UNORM, ResourceFlag::AllowRenderTarget);
    RenderTargetViewArgs slices = sim::TextureRtv(texture);
    // The texture has a single slice. The count overruns it here, and for the depth view below the
    // first slice does, as slice 1 does not exist.
    slices.texture.slices.sliceCount = 100;
    EXPECT_EQ(sim::ResultOf([&] { targets.Write(0, slices); }), E_INVALIDARG);
    const sim::Resource depth = Small(D32_FLOAT, ResourceFlag::AllowDepthStencil);
    DepthStencilViewArgs beyond = sim::TextureDsv(depth);
    beyond.slices.firstSlice = 1;
    EXPECT_EQ(sim::ResultOf([&] { depths.Write(0, beyond); }), E_INVALIDARG);

    const Bytes texels = Scramble(texture);
    const Bytes depths0 = Scramble(depth);
    // The views were refused when written, so these slots name no resource. Clearing through them
    // still succeeds, which is why the bytes have to be compared as well as the results.
    Run([&](sim::CommandList& list) {
        EXPECT_EQ(ClearWritable(list, views.Cpu(0), first), S_OK);
        EXPECT_EQ(ClearTarget(list, targets.Cpu(0)), S_OK);
        EXPECT_EQ(ClearDepth(list, depths.Cpu(0)), S_OK);
    });
    EXPECT_TRUE(SameBytes(heap.Bytes(), background));
    EXPECT_TRUE(SameBytes(texture.Texels(), texels));
    EXPECT_TRUE(SameBytes(depth.Texels(), depths0));

    // The same buffer's own view clears it, and only it.
    views.Write(0, sim::RawBufferUav(first));
    Run([&](sim::CommandList& list) { EXPECT_EQ(ClearWritable(list, views.Cpu(0), first), S_OK); });
    // The expected heap: its first 4096 bytes hold 0x1122 in each word, and the noise after them
    // is unchanged.
    Bytes cleared(4096);
    for (size_t at = 0; at < cleared.size(); at += 4) {
        Store(&cleared[at], uint32_t{0x1122});
    }
    EXPECT_TRUE(SameBytes(heap.Bytes(), Overlaid(background, 0, cleared, 0, 4096)));
}

TEST_F(ClearViewTest, AVolumeViewOfAllItsDepthClearsTheDepthOfItsMipAlone)
{
    const sim::Resource volume =
        Small(R8G8B8A8_UNORM, ResourceFlag::AllowRenderTarget, 4, 2, ResourceDimension::Texture3D);
    RenderTargetViewArgs all = sim::TextureRtv(volume, 1);
    // A count of ~0 stands for all slices from the first one on. Mip 1 of this 16 by 16 by 4
    // volume is 8 by 8 by 2, so the view covers two slices, not the four of mip 0. The last texel
    // lies in the second slice and shows that the clear reached it.
    all.texture.slices.sliceCount = ~0u;
    const CpuDescriptorHandle view = targets.Write(0, all);
    Run([&](sim::CommandList& list) { EXPECT_EQ(ClearTarget(list, view), S_OK); });
    const Bytes texels = volume.Texels({.mip = 1});
    ASSERT_EQ(texels.size(), 8u * 8 * 2 * 4);
    EXPECT_EQ(Load<uint32_t>(&texels[texels.size() - 4]), 0xFF0000FFu);

    const sim::Resource writable = Small(R32_UINT, ResourceFlag::UnorderedAccess, 4, 2, ResourceDimension::Texture3D);
    UnorderedAccessViewArgs deep = sim::TextureUav(writable, 1);
    // The view starts at the second of the mip's two depth slices and takes the rest. The first
    // texel of the mip must therefore keep its content, while the last one takes the value.
    deep.texture.slices = {1, 1, ~0u};
    const CpuDescriptorHandle uav = views.Write(0, deep);
    Run([&](sim::CommandList& list) { EXPECT_EQ(ClearWritable(list, uav, writable), S_OK); });
    const Bytes values = writable.Texels({.mip = 1});
    ASSERT_EQ(values.size(), 8u * 8 * 2 * 4);
    EXPECT_NE(Load<uint32_t>(&values[0]), 0x1122u);
    EXPECT_EQ(Load<uint32_t>(&values[values.size() - 4]), 0x1122u);
}

TEST_F(ClearViewTest, AHandleOfAnotherKindOrOfNoHeapIsRefusedAndTheListGoesOn)
{
    const sim::Resource buffer = sim::Buffer(device, Noise(4096, 9));
    const sim::Resource texture = Small(R8G8B8A8_UNORM, ResourceFlag::AllowRenderTarget);
    const sim::Resource depth = Small(D32_FLOAT, ResourceFlag::AllowDepthStencil);
    const CpuDescriptorHandle writable = views.Write(0, sim::RawBufferUav(buffer));
    const CpuDescriptorHandle target = targets.Write(0, sim::TextureRtv(texture));
    const CpuDescriptorHandle depthView = depths.Write(0, sim::TextureDsv(depth));
    const CpuDescriptorHandle sampler = samplers.Write(0, SamplerDesc{});
    // A byte-for-byte copy of a valid descriptor in ordinary memory. It is refused all the same,
    // so a handle is judged by the heap it lies in and not by its bytes alone. The array must be
    // no smaller than RtvDescriptor::StoredSize, or copy_n would write past it.
    std::array<std::byte, DsvDescriptor::StoredSize> elsewhere{};
    std::ranges::copy_n(target, RtvDescriptor::StoredSize, elsewhere.begin());

    const Bytes bufferBytes = buffer.Bytes();
    const Bytes texels = Scramble(texture);
    const Bytes depthTexels = Scramble(depth);
    Run([&](sim::CommandList& list) {
        CommandStream& stream = Inside(list).StreamInternal();
        // Reserving nothing yields the current write position. Finding it unchanged after the
        // calls proves that a refused clear records no command, not even a part of one.
        const std::byte* before = stream.Reserve(0).cpuPointer;
        EXPECT_EQ(ClearDepth(list, target), E_INVALIDARG);
        // A handle must point at the start of a descriptor within its heap. This one is a byte
        // off, the next is one past the last descriptor, and a later one lies a whole descriptor
        // before the first.
        EXPECT_EQ(ClearDepth(list, depthView + 1), E_INVALIDARG);
        EXPECT_EQ(ClearDepth(list, depths.Cpu(2)), E_INVALIDARG);
        EXPECT_EQ(ClearTarget(list, writable), E_INVALIDARG);
        EXPECT_EQ(ClearTarget(list, elsewhere.data()), E_INVALIDARG);
        EXPECT_EQ(ClearTarget(list, targets.Cpu(0) - RtvDescriptor::StoredSize), E_INVALIDARG);
        EXPECT_EQ(ClearWritable(list, sampler, buffer), E_INVALIDARG);
        // Kept in a variable because the comma between the template arguments would split the
        // argument of the EXPECT_EQ macro.
        const HRESULT asFloats = ClearWritable<ListSlot::ClearUnorderedAccessViewFloat, float>(list, sampler, buffer);
        EXPECT_EQ(asFloats, E_INVALIDARG);
        EXPECT_EQ(ClearWritable(list, target, buffer), E_INVALIDARG);
        EXPECT_EQ(ClearWritable(list, views.Cpu(0) + 16, buffer), E_INVALIDARG);
        EXPECT_EQ(stream.Reserve(0).cpuPointer, before);
    });
    EXPECT_TRUE(SameBytes(buffer.Bytes(), bufferBytes));
    EXPECT_TRUE(SameBytes(texture.Texels(), texels));
    EXPECT_TRUE(SameBytes(depth.Texels(), depthTexels));

    // The refused clear comes first in the same list, so the red texels show that a refusal does
    // not stop the commands recorded after it.
    Run([&](sim::CommandList& list) {
        EXPECT_EQ(ClearTarget(list, elsewhere.data()), E_INVALIDARG);
        EXPECT_EQ(ClearTarget(list, target), S_OK);
    });
    const Bytes red = texture.Texels();
    ASSERT_EQ(red.size(), 16u * 16 * 4);
    EXPECT_EQ(Load<uint32_t>(&red[0]), 0xFF0000FFu);
    EXPECT_EQ(Load<uint32_t>(&red[red.size() - 4]), 0xFF0000FFu);
}

// Nothing is ever written to these heaps, so their descriptors are as creation left them. Clears
// through the last of each are accepted, and the buffer passed along with the empty writable view
// keeps its noise: the descriptor decides what is cleared, not the resource argument.
TEST_F(ClearViewTest, ADescriptorThatNoViewWasWrittenToIsTheViewOfNothing)
{
    const sim::DescriptorHeap freshViews{device, CbvSrvUav, 4};
    const sim::DescriptorHeap freshTargets{device, Rtv, 4};
    const sim::DescriptorHeap freshDepths{device, Dsv, 4};
    const Bytes background = Noise(4096, 3);
    const sim::Resource buffer = sim::Buffer(device, background);
    Run([&](sim::CommandList& list) {
        EXPECT_EQ(ClearWritable(list, freshViews.Cpu(3), buffer), S_OK);
        EXPECT_EQ(ClearTarget(list, freshTargets.Cpu(3)), S_OK);
        EXPECT_EQ(ClearDepth(list, freshDepths.Cpu(3)), S_OK);
    });
    EXPECT_TRUE(SameBytes(buffer.Bytes(), background));
}

} // namespace
} // namespace NUVRA
