#pragma once

#include "platform/runtime_callbacks.h"

#include <velna/ddi_resources.h>
#include <velna/ddi_tables.h>

#include <set>
#include <string>
#include <vector>

namespace NUVRA {

/// Captures presented frames from a staging surface as 24-bit blue-green-red images named after their frame. A
/// device's dump starts disabled and nothing in the driver enables it.
class FrameDump {
public:
    /// `table` is the adapter's own device-core table, through which the staging surface is handled as the runtime
    /// would handle it.
    FrameDump(DeviceHandle device, const DeviceCoreTable& table, const RuntimeCallbacks& callbacks)
        : device_(device), table_(table), callbacks_(callbacks)
    {}

    /// The last frame, when it is one to capture, and the end of the staging surface. Never throws.
    void OnDeviceDestroy() noexcept;

    /// Returns the path that the frame went to, or nothing when the surface cannot be mapped. Throws E_INVALIDARG
    /// without a staging resource.
    std::u32string Capture(uint32_t frame);

    /// The path that frame `name` is stored under. Nothing is written to it.
    std::u32string WriteImage(const std::u32string& name, uint32_t width, uint32_t height,
                              const std::vector<uint8_t>& pixels) const;

    /// Rows of four-byte pixels, top row first, as three-byte blue-green-red pixels with no row filler.
    static std::vector<uint8_t> ToBgr(const uint8_t* surface, uint32_t width, uint32_t height, uint32_t format);

    uint64_t frameCounter = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t format = 0;
    /// Driver-private blocks from malloc that serve as the surface's handles.
    DriverHandleRecord* stagingHeap = nullptr;
    DriverHandleRecord* stagingResource = nullptr;
    /// Signalled with value n when frame n is done.
    KernelHandle syncObject = 0;
    bool enabled = false;
    std::set<uint32_t> frames;
    /// Ends with its own separator.
    std::u32string directory;

private:
    DeviceHandle device_;
    const DeviceCoreTable& table_;
    const RuntimeCallbacks& callbacks_;
};

} // namespace NUVRA
