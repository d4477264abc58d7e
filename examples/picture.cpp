// Composes a picture on the simulated GPU through the driver and writes it to a PNG file: an upload, clears, region
// copies, a multisample resolve and a read-back. Application shaders do not run on the simulated GPU, so every pixel
// comes from the driver's own copies, clears and resolves.

#include "sim/runtime/command_queue.h"
#include "sim/runtime/copies.h"
#include "sim/runtime/descriptor_heap.h"
#include "sim/runtime/views.h"

#include <velna/ddi_barriers.h>
#include <velna/ddi_clears.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include <cstdio>

using namespace NUVRA;

namespace {

constexpr uint32_t Size = 256;
constexpr uint32_t Tile = 64;
constexpr uint32_t RowPitch = Size * 4;

/// A gradient with a checkerboard over it, as the application would upload it.
std::vector<std::byte> Pattern()
{
    std::vector<std::byte> texels(Tile * Tile * 4);
    for (uint32_t y = 0; y < Tile; ++y) {
        for (uint32_t x = 0; x < Tile; ++x) {
            const bool dark = ((x / 8) + (y / 8)) % 2 == 0;
            std::byte* texel = &texels[(y * Tile + x) * 4];
            texel[0] = std::byte(x * 4);
            texel[1] = std::byte(y * 4);
            texel[2] = std::byte(dark ? 64 : 224);
            texel[3] = std::byte{255};
        }
    }
    return texels;
}

BarrierRecordV2 Transition(const sim::Resource& resource, uint32_t before, uint32_t after)
{
    return {.type = BarrierType::Transition, .transition = {resource.Get(), AllSubresources, before, after}};
}

} // namespace

int main(int argc, char** argv)
{
    const char* path = argc > 1 ? argv[1] : "build/picture.png";
    const sim::Adapter adapter;
    const sim::Device device(adapter);
    const sim::CommandQueue queue(device);
    const sim::CommandAllocator allocator(device);

    const auto picture =
        sim::Texture(device, {.width = Size, .height = Size, .flags = ResourceFlag::AllowRenderTarget});
    const auto samples = sim::Texture(
        device, {.width = Tile, .height = Tile, .sampleCount = 4, .flags = ResourceFlag::AllowRenderTarget});
    const auto resolved = sim::Texture(device, {.width = Tile, .height = Tile});
    const auto upload = sim::Buffer(device, Pattern());
    const auto readBack = sim::Buffer(device, size_t{RowPitch} * Size);

    const sim::DescriptorHeap targets(device, DescriptorHeapType::Rtv, 2);
    const CpuDescriptorHandle pictureView = targets.Write(0, sim::TextureRtv(picture));
    const CpuDescriptorHandle samplesView = targets.Write(1, sim::TextureRtv(samples));

    const CopyFootprint tileShape{DxgiFormat::R8G8B8A8_UNORM, Tile, Tile, 1, Tile * 4, Tile * Tile * 4};
    const CopyFootprint pictureShape{DxgiFormat::R8G8B8A8_UNORM, Size, Size, 1, RowPitch, RowPitch * Size};

    sim::CommandList list(allocator);
    const auto clear = [&](CpuDescriptorHandle view, std::array<float, 4> color, std::vector<ClearRect> rectangles) {
        list.Call<ListSlot::ClearRenderTargetView>(view, color.data(), static_cast<uint32_t>(rectangles.size()),
                                                   rectangles.empty() ? nullptr : rectangles.data());
    };
    // The whole picture is cleared through its clear state, then bands are drawn over it.
    clear(pictureView, {0.08f, 0.1f, 0.2f, 1}, {});
    clear(pictureView, {0.9f, 0.55f, 0.1f, 1}, {{0, 200, 256, 216}, {0, 224, 256, 232}});
    clear(pictureView, {0.2f, 0.7f, 0.3f, 1}, {{200, 16, 240, 184}});

    const auto toCopySource = Transition(picture, 0x4, 0x800);
    const auto toTarget = Transition(picture, 0x800, 0x4);
    list.Call<ListSlot::ResourceBarrierV2>(1, &toCopySource);
    list.Call<ListSlot::ResourceBarrierV2>(1, &toTarget);

    // The uploaded tile, then a copy of it with half of it cut away.
    sim::CopyTextureRegion(list, {picture}, {16, 16, 0}, {upload, 0, tileShape});
    sim::CopyTextureRegion(list, {picture}, {96, 16, 0}, {picture}, Box{16, 16, 0, 48, 80, 1});

    // A multisampled tile, resolved and placed.
    clear(samplesView, {0.6f, 0.2f, 0.8f, 1}, {});
    clear(samplesView, {1, 1, 1, 1}, {{16, 16, 48, 48}});
    list.Call<ListSlot::ResourceResolveSubresource>(resolved.Get(), 0, samples.Get(), 0, DxgiFormat::R8G8B8A8_UNORM);
    sim::CopyTextureRegion(list, {picture}, {16, 112, 0}, {resolved});

    list.Call<ListSlot::ResourceBarrierV2>(1, &toCopySource);
    sim::CopyTextureRegion(list, {readBack, 0, pictureShape}, {}, {picture});
    list.Close();
    queue.Execute({list});

    const std::vector<std::byte> pixels = readBack.Bytes();
    if (stbi_write_png(path, Size, Size, 4, pixels.data(), RowPitch) == 0) {
        std::fprintf(stderr, "could not write %s\n", path);
        return 1;
    }
    std::printf("wrote %s\n", path);
}
