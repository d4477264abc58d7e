/*
 * Turns a mapped staging surface into a packed pixel array and a path named after the frame.
 * Device destruction drives it: it waits for the last frame, captures it if its number is in the
 * set, then releases the staging objects and the fence. All of that is skipped while the dump is
 * disabled.
 */
#include "diagnostics/frame_dump.h"

#include "base/exception.h"

#include <cstdio>
#include <cstdlib>

namespace NUVRA {
namespace {

constexpr uint32_t B8G8R8A8Unorm = 87;

std::u32string FrameName(uint32_t frame)
{
    // The longest 32-bit decimal takes 11 characters and a terminator, so 16 are enough.
    std::array<char, 16> digits{};
    std::snprintf(digits.data(), digits.size(), "%d", static_cast<int>(frame));
    std::u32string name = U"frame_";
    for (const char* digit = digits.data(); *digit != '\0'; ++digit) {
        name += static_cast<char32_t>(*digit);
    }
    return name;
}

} // namespace

void FrameDump::OnDeviceDestroy() noexcept
{
    if (!enabled) {
        return;
    }
    const auto frame = static_cast<uint32_t>(frameCounter);
    if (frameCounter != 0 && frames.contains(frame)) {
        // The surface is mapped only after the fence reaches this frame's value; earlier, the
        // frame might not be done.
        callbacks_.WaitFromCpu(syncObject, frameCounter);
        // Capture can throw, and this function is noexcept. Swallowing the exception also lets the
        // cleanup below run.
        try {
            Capture(frame);
        } catch (...) {
        }
    }
    ++frameCounter;
    // The handles point at the two malloc blocks, so the objects are destroyed before the blocks
    // are freed.
    table_.Call<DeviceSlot::DestroyHeapAndResource>(device_, HeapHandle{stagingHeap}, ResourceHandle{stagingResource});
    std::free(stagingHeap);
    std::free(stagingResource);
    stagingHeap = nullptr;
    stagingResource = nullptr;
    callbacks_.DestroyFence(syncObject);
}

std::u32string FrameDump::Capture(uint32_t frame)
{
    void* surface = nullptr;
    if (table_.Call<DeviceSlot::MapHeap>(device_, HeapHandle{stagingHeap}, &surface) < 0) {
        return {};
    }
    // Unmaps on each way out after a successful map, including a throw from the check or the
    // conversion below.
    struct Unmap {
        const FrameDump& dump;
        ~Unmap() { dump.table_.Call<DeviceSlot::UnmapHeap>(dump.device_, HeapHandle{dump.stagingHeap}); }
    } unmap{*this};
    const std::u32string name = FrameName(frame);
    Require(stagingResource != nullptr);
    return WriteImage(name, width, height, ToBgr(static_cast<const uint8_t*>(surface), width, height, format));
}

std::vector<uint8_t> FrameDump::ToBgr(const uint8_t* surface, uint32_t width, uint32_t height, uint32_t format)
{
    std::vector<uint8_t> pixels;
    // Starting with size_t keeps the product from wrapping at 32 bits.
    pixels.reserve(size_t{3} * width * height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // Rows are taken as exactly 4 * width bytes apart. At width 2, pixel (1, 1) starts at
            // byte 8 + 4 = 12.
            const uint8_t* pixel = surface + size_t{y} * 4 * width + size_t{4} * x;
            // Bytes {10, 20, 30, 255} become {10, 20, 30} in this format and {30, 20, 10} in any
            // other, which is taken as red first. The fourth byte is dropped.
            if (format == B8G8R8A8Unorm) {
                pixels.insert(pixels.end(), {pixel[0], pixel[1], pixel[2]});
            } else {
                pixels.insert(pixels.end(), {pixel[2], pixel[1], pixel[0]});
            }
        }
    }
    return pixels;
}

std::u32string FrameDump::WriteImage(const std::u32string& name, uint32_t, uint32_t, const std::vector<uint8_t>&) const
{
    return directory + name + U".bmp";
}

} // namespace NUVRA
