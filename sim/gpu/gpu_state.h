#pragma once

#include "hw/context_commands.h"
#include "hw/graphics_stage.h"
#include "hw/vertex_commands.h"
#include "sim/gpu/command_table.h"

#include <map>

namespace NUVRA::sim {

/// The state in force: the last command of every kind, and the bases. Asking for state that was never set is a
/// `GpuFault`.
class GpuState {
public:
    /// The slot is that of a stream-output buffer or the element of an instance step.
    template <class Command>
    bool Has(uint32_t slot = 0) const
    {
        return Find(Command::Header, slot) != nullptr;
    }

    template <class Command>
    Command Get(uint32_t slot = 0) const
    {
        return FromBytes<Command>(BytesOf(Command::Header, slot));
    }

    template <class Command>
    bool Has(GraphicsStage stage) const
    {
        return Find(Command::HeaderFor(stage), 0) != nullptr;
    }

    template <class Command>
    Command Get(GraphicsStage stage) const
    {
        return FromBytes<Command>(BytesOf(Command::HeaderFor(stage), 0));
    }

    /// Whether the command was set, with the given field not zero.
    template <class Command>
    bool Enables(Field field) const
    {
        return Has<Command>() && Get<Command>().Has(field);
    }

    VertexBufferState VertexBuffer(uint32_t slot) const;

    /// All the bases and sizes that have been set, merged into one command.
    const StateBasesCommand& Bases() const { return bases_; }
    uint64_t Base(StateBase base) const { return bases_.Get(StateBasesCommand::Address(base)); }

    /// The names of the commands that are not the same in both states.
    std::vector<std::string_view> Differences(const GpuState& other) const;

    void Keep(const FetchedCommand& command);
    void BindVertexBuffers(const FetchedCommand& command);
    void MoveBases(const StateBasesCommand& command);

private:
    using Key = std::pair<const CommandType*, uint32_t>;

    const std::vector<uint32_t>* Find(uint32_t header, uint32_t slot) const;
    std::span<const std::byte> BytesOf(uint32_t header, uint32_t slot) const;

    std::map<Key, std::vector<uint32_t>> commands_;
    StateBasesCommand bases_;
};

} // namespace NUVRA::sim
