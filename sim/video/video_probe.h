#pragma once

#include <velna/ddi_tables.h>
#include <velna/video_companion.h>

#include <vector>

namespace NUVRA::sim {

/// Tells the stand-in video companion what to offer, and holds what it was asked, for as long as it lives. Without
/// one, the companion serves video tables and nothing else. One at a time.
class VideoProbe {
public:
    struct TableRequest {
        TableType type;
        size_t size;

        friend bool operator==(const TableRequest&, const TableRequest&) = default;
    };

    /// A call of one of the companion's device-core functions.
    struct Call {
        uint32_t slot;
        /// The arguments after the device's handle, as far as they travel in registers.
        std::array<uint64_t, 5> arguments;
    };

    VideoProbe();
    ~VideoProbe();
    VideoProbe(const VideoProbe&) = delete;
    VideoProbe& operator=(const VideoProbe&) = delete;

    std::vector<uint32_t> SlotsCalled() const;

    /// Copied over the driver's entry table where they are not null.
    CompanionEntryTable entries;
    /// Each slot starts as a function that logs its call and returns `answer`.
    DeviceCoreTable deviceCore;
    uint64_t answer = 0;
    HRESULT videoTableResult = S_OK;
    bool throwWhenOpened = false;

    std::vector<InterfaceVersion> opens;
    std::vector<TableRequest> tableRequests;
    std::vector<Call> calls;
};

/// What the companion fills a video table with.
inline constexpr std::byte VideoTableFiller{0x71};

} // namespace NUVRA::sim
