/*
 * Wraps a driver metacommand that is created from a raw description and then initialized and
 * executed on command lists.
 */
#pragma once

#include "sim/runtime/command_list.h"

#include <velna/ddi_metacommands.h>

#include <span>

namespace NUVRA::sim {

class MetaCommand {
public:
    MetaCommand(const Device& device, const Guid& id, std::span<const std::byte> desc);
    template <class Desc>
    static MetaCommand From(const Device& device, const Guid& id, const Desc& desc)
    {
        // The driver sees the bytes of desc just as they lie in memory, padding included, so Desc
        // must be a plain struct with the layout that the metacommand expects.
        return {device, id, std::as_bytes(std::span(&desc, 1))};
    }

    MetaCommandHandle Get() const { return metaCommand_; }
    operator MetaCommandHandle() const { return Get(); }

    /// `preset` is what the driver finds in the size.
    uint64_t RequiredSize(MetaCommandStage stage, uint32_t index, uint64_t preset = 0) const;

    /// Both take a record of GPU descriptor handles.
    template <class Args>
    void Initialize(const CommandList& list, const Args& args) const
    {
        list.Call<ListSlot::InitializeMetaCommand>(Get(), &args, sizeof args);
    }
    template <class Args>
    void Execute(const CommandList& list, const Args& args) const
    {
        list.Call<ListSlot::ExecuteMetaCommand>(Get(), &args, sizeof args);
    }

private:
    // A pointer and not a reference, which would rule out move assignment.
    const Device* device_;
    Object<NUVRA::MetaCommand> metaCommand_;
};

} // namespace NUVRA::sim
