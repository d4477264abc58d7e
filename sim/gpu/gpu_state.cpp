/*
 * Keeps the latest dwords of a command under its type and slot, so a later command replaces the
 * one with the same key. `Keep`, `BindVertexBuffers` and `MoveBases` feed the state, and the typed
 * getters find their way back from a header through `Find` and `BytesOf`. Bases are merged field
 * by field instead, since one command may change some and leave the others.
 */
#include "sim/gpu/gpu_state.h"

#include "sim/gpu/gpu_fault.h"

#include <string>

namespace NUVRA::sim {

VertexBufferState GpuState::VertexBuffer(uint32_t slot) const
{
    return Get<VertexBufferBindCommand>(slot).buffer;
}

// The first pass finds commands that differ or are missing in `other`, the second those missing
// here. A name appears once per slot, so two changed vertex buffers give it twice.
std::vector<std::string_view> GpuState::Differences(const GpuState& other) const
{
    std::vector<std::string_view> names;
    for (const auto& [key, dwords] : commands_) {
        const auto match = other.commands_.find(key);
        if (match == other.commands_.end() || match->second != dwords) {
            names.push_back(key.first->name);
        }
    }
    for (const auto& [key, dwords] : other.commands_) {
        if (!commands_.contains(key)) {
            names.push_back(key.first->name);
        }
    }
    if (bases_ != other.bases_) {
        names.push_back(TypeOfHeader(StateBasesCommand::Header).name);
    }
    return names;
}

void GpuState::Keep(const FetchedCommand& command)
{
    const auto& field = command.type->slot;
    // Commands without a slot field share slot 0. For a field in bits 4 and 5, a dword of 0x20
    // gives slot 2.
    const uint32_t slot = field ? (command.dwords[field->dword] & field->Mask()) >> field->low : 0;
    commands_[{command.type, slot}] = command.dwords;
}

void GpuState::BindVertexBuffers(const FetchedCommand& command)
{
    auto bytes = command.Bytes().subspan(sizeof(uint32_t));
    // Checked before the loop, so a malformed command leaves the bindings as they were.
    if (bytes.size() % sizeof(VertexBufferState) != 0) {
        throw GpuFault("a vertex-buffer command ends inside a buffer's state");
    }
    for (; !bytes.empty(); bytes = bytes.subspan(sizeof(VertexBufferState))) {
        const auto buffer = FromBytes<VertexBufferState>(bytes);
        auto& kept = commands_[{command.type, buffer.Get(VertexBufferState::Slot)}];
        // Stored as if the buffer had come in a command of its own, so that `VertexBuffer` can
        // read it back by slot, however many buffers were bound together.
        kept = {VertexBufferBindCommand::Header};
        std::ranges::copy(buffer.dwords, std::back_inserter(kept));
    }
}

void GpuState::MoveBases(const StateBasesCommand& command)
{
    using Bases = StateBasesCommand;
    for (size_t index = 0; index < StateBaseCount; ++index) {
        const auto base = static_cast<StateBase>(index);
        if (command.Has(Bases::Modify(base))) {
            bases_.SetBase(base, command.Get(Bases::Address(base)));
            bases_.Set(Bases::CachePolicy(base), command.Get(Bases::CachePolicy(base)));
        }
    }
    // The two bindless sizes follow the modify bit of their base; the other four have a bit of
    // their own.
    const std::pair<Field, Field> sizes[] = {
        {Bases::GeneralSize, Bases::Modify(Bases::GeneralSize)},
        {Bases::DynamicSize, Bases::Modify(Bases::DynamicSize)},
        {Bases::IndirectObjectSize, Bases::Modify(Bases::IndirectObjectSize)},
        {Bases::InstructionSize, Bases::Modify(Bases::InstructionSize)},
        {Bases::BindlessSurfaceCountMinusOne, Bases::Modify(StateBase::BindlessSurface)},
        {Bases::BindlessSamplerSize, Bases::Modify(StateBase::BindlessSampler)},
    };
    for (const auto& [size, modify] : sizes) {
        if (command.Has(modify)) {
            bases_.Set(size, command.Get(size));
        }
    }
}

const std::vector<uint32_t>* GpuState::Find(uint32_t header, uint32_t slot) const
{
    // Types are compared by address, so this matches only if `Keep` was given the very object that
    // `TypeOfHeader` returns.
    const auto found = commands_.find({&TypeOfHeader(header), slot});
    return found == commands_.end() ? nullptr : &found->second;
}

std::span<const std::byte> GpuState::BytesOf(uint32_t header, uint32_t slot) const
{
    const auto* dwords = Find(header, slot);
    if (dwords == nullptr) {
        throw GpuFault("no " + std::string(TypeOfHeader(header).name) + " is in force");
    }
    return std::as_bytes(std::span(*dwords));
}

} // namespace NUVRA::sim
