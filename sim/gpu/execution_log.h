#pragma once

#include "sim/gpu/gpu_work.h"

#include <string>

namespace NUVRA::sim {

/// What the GPU has done, in order, over all contexts.
struct ExecutionLog {
    std::vector<FetchedCommand> commands; ///< Also no-operations and the commands that the predicate skipped.
    std::vector<GpuDraw> draws;
    std::vector<GpuDraw> skippedDraws;
    std::vector<GpuLaunch> launches;
    std::vector<GpuDepthOperation> depthOperations;

    /// The commands of one kind that ran.
    template <class Command>
    std::vector<Command> All(uint32_t header = Command::Header) const
    {
        std::vector<Command> found;
        for (const FetchedCommand& command : commands) {
            if (!command.skipped && command.Is<Command>(header)) {
                found.push_back(command.As<Command>());
            }
        }
        return found;
    }

    /// The names of the commands that ran, without the no-operations, jumps and ends between them.
    std::vector<std::string_view> Names() const;

    /// The dwords of every command, one after the other.
    std::vector<uint32_t> Dwords() const;

    /// The last commands, one a line. Zero dwords are left out.
    std::string Listing(size_t maxLines = SIZE_MAX) const;

    void Clear() { *this = {}; }
};

} // namespace NUVRA::sim
