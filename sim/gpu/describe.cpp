/*
 * Turns a fetched command into one line of text for the listing of the log. The line is put
 * together from small pieces, most of which bring their own leading space, so that an absent piece
 * leaves no gap. An overload of Fields exists for each kind that is spelled out, and a search
 * through a list of types finds the one that fits the command. Kinds outside that list show their
 * first dwords. Nothing here changes the command or the state of the GPU.
 */
#include "sim/gpu/describe.h"

#include "hw/compute_commands.h"
#include "hw/context_commands.h"
#include "hw/depth_commands.h"
#include "hw/flow_commands.h"
#include "hw/memory_commands.h"
#include "hw/register_commands.h"
#include "hw/sync_commands.h"
#include "hw/vertex_commands.h"
#include "sim/common/violation.h"

#include <sstream>

namespace NUVRA::sim {

namespace {

using std::to_string;

// The order here is the order in the text. A flag without an entry is not shown, so a new flag
// needs a line here as well.
constexpr std::pair<Sync, const char*> SyncNames[] = {
    {Sync::FlushDepth, "FlushDepth"},
    {Sync::FlushDataPort, "FlushDataPort"},
    {Sync::FlushRenderTargets, "FlushRenderTargets"},
    {Sync::FlushOuterCache, "FlushOuterCache"},
    {Sync::FlushPipelineSyncs, "FlushPipelineSyncs"},
    {Sync::InvalidateState, "InvalidateState"},
    {Sync::InvalidateConstants, "InvalidateConstants"},
    {Sync::InvalidateVertexFetch, "InvalidateVertexFetch"},
    {Sync::InvalidateTextures, "InvalidateTextures"},
    {Sync::InvalidateInstructions, "InvalidateInstructions"},
    {Sync::InvalidateTlb, "InvalidateTlb"},
    {Sync::ClearMediaState, "ClearMediaState"},
    {Sync::EnableProtectedMemory, "EnableProtectedMemory"},
    {Sync::DisableProtectedMemory, "DisableProtectedMemory"},
    {Sync::StallPixels, "StallPixels"},
    {Sync::StallDepth, "StallDepth"},
    {Sync::Stall, "Stall"},
};

// Indexed by the value of StateBase, so the names must stay in the order of that enum.
constexpr std::array<const char*, StateBaseCount> BaseNames{
    "general", "surface", "dynamic", "indirectObject", "instruction", "bindlessSurface", "bindlessSampler"};

// Gives the word with a space before it, or nothing. The word is built by the caller even when it
// is not shown.
std::string Word(bool present, const std::string& word)
{
    return present ? " " + word : "";
}

// The 64-bit parameter holds every uint32_t as well as negative int32_t values, so neither changes
// its sign on the way.
std::string Number(const std::string& name, int64_t value)
{
    return " " + name + "=" + to_string(value);
}

std::string InMemory(uint64_t address)
{
    return "[" + Hex(address) + "]";
}

// The prefix is written by hand because std::uppercase would turn the one from std::showbase into
// 0X. An offset of 416 gives "register 0x1A0".
std::string InRegister(uint32_t offset)
{
    std::ostringstream text;
    text << "register 0x" << std::hex << std::uppercase << offset;
    return text.str();
}

std::string Assignment(const std::string& destination, const std::string& source)
{
    return " " + destination + " = " + source;
}

// Drops the zeros at the end, then shows up to six dwords. The dwords 5, 0, 0 show as 5 alone, and
// eight nonzero ones as the first six and dots. The text therefore does not tell the length of the
// command.
std::string LeadingDwords(std::span<const uint32_t> dwords)
{
    constexpr size_t MaxShown = 6;
    // Stops at one dword, so that data of nothing but zeros still shows a zero. An empty span
    // stays empty and gives no text.
    while (dwords.size() > 1 && dwords.back() == 0) {
        dwords = dwords.first(dwords.size() - 1);
    }
    std::string text;
    for (const uint32_t dword : dwords.first(std::min(dwords.size(), MaxShown))) {
        text += " " + Hex(dword);
    }
    return text + Word(dwords.size() > MaxShown, "...");
}

// A sync without flags and without a write gives an empty text, so its line is the bare name.
std::string Fields(const PipelineSyncCommand& sync)
{
    std::string text;
    for (const auto& [flag, name] : SyncNames) {
        text += Word(sync.SyncFlags().Has(flag), name);
    }
    // Indexed by the post-sync operation, in the order of PostSync. The empty first entry only
    // holds the place of zero, which the condition below passes over.
    constexpr std::array Sources{"", "immediate", "pixel count", "timestamp"};
    if (const uint32_t operation = sync.Get(sync.PostSyncOperation)) {
        text += " then" + Assignment(InMemory(sync.Get(sync.Address)), Sources[operation]);
    }
    return text;
}

std::string Fields(const PrimitiveCommand& draw)
{
    const std::string indexed = Word(draw.Has(draw.Indexed), "indexed");
    // For an indirect draw the counts in the command are left out of the text.
    if (draw.Has(draw.Indirect)) {
        return indexed + " indirect";
    }
    // The base vertex is read as signed, so -4 shows as -4 and not as 4294967292. It appears only
    // for indexed draws.
    return indexed + Number("vertices", draw.Get(draw.VertexCount)) +
           Number("instances", draw.Get(draw.InstanceCount)) + Number("startVertex", draw.Get(draw.StartVertex)) +
           Number("startInstance", draw.Get(draw.StartInstance)) +
           (draw.Has(draw.Indexed) ? Number("baseVertex", draw.Get<int32_t>(draw.BaseVertex)) : "");
}

std::string Fields(const ComputeLaunchCommand& launch)
{
    const std::string groups = to_string(launch.Get(launch.GroupsX)) + "x" + to_string(launch.Get(launch.GroupsY)) +
                               "x" + to_string(launch.Get(launch.GroupsZ));
    // An indirect launch shows no group counts, but still its descriptor and the length of its
    // data. A direct one reads like groups=4x2x1.
    return (launch.Has(launch.Indirect) ? " indirect" : " groups=" + groups) +
           Number("descriptor", launch.Get(launch.DescriptorIndex)) +
           Number("dataBytes", launch.Get(launch.DataLength));
}

std::string Fields(const DepthHierarchyOpCommand& op)
{
    return Word(op.Has(op.ClearDepth), "ClearDepth") + Word(op.Has(op.ClearStencil), "ClearStencil") +
           Word(op.Has(op.ResolveDepth), "ResolveDepth") + Word(op.Has(op.ResolveHierarchy), "ResolveHierarchy") +
           Number("left", op.Get(op.Left)) + Number("top", op.Get(op.Top)) + Number("right", op.Get(op.Right)) +
           Number("bottom", op.Get(op.Bottom));
}

// Lists only the bases whose modify bit is set, since one command can move some of them and leave
// the rest.
std::string Fields(const StateBasesCommand& bases)
{
    std::string text;
    for (size_t index = 0; index < StateBaseCount; ++index) {
        const auto base = static_cast<StateBase>(index);
        // The inner parentheses make a std::string first; without them the sum would start with
        // two char pointers and not compile.
        text += Word(bases.Has(bases.Modify(base)), BaseNames[index] + ("=" + Hex(bases.Get(bases.Address(base)))));
    }
    return text;
}

std::string Fields(const BatchJumpCommand& jump)
{
    return Word(jump.Has(jump.IsCall), "call") + " " + Hex(jump.Get(jump.Target));
}

std::string Fields(const PipelineModeCommand& mode)
{
    return mode.Get<GpuPipeline>(mode.Pipeline) == GpuPipeline::Gpgpu ? " GPGPU" : " 3D";
}

std::string Fields(const PredicateModeCommand& mode)
{
    // Tests the field in the same way as the streamer does when it sets the mode, so the text
    // agrees with what happens.
    return mode.Has(mode.Mode) ? " on" : " off";
}

std::string Fields(const PredicateCompareCommand& compare)
{
    // Any value but Equal reads as not equal, which is also how the compare itself is carried out.
    return compare.Get<PredicateTest>(compare.Test) == PredicateTest::Equal ? " equal" : " not equal";
}

std::string Fields(const VertexFetchCountersCommand& counters)
{
    return counters.Has(counters.Enable) ? " on" : " off";
}

std::string Fields(const ProtectedSessionIdCommand& id)
{
    return Number("application", id.Get(id.ApplicationId));
}

std::string Fields(const RegisterWriteImmCommand& write)
{
    return Assignment(InRegister(write.Get(write.Destination)), Hex(write.Get(write.Value)));
}

std::string Fields(const MemoryToRegisterCommand& load)
{
    return Assignment(InRegister(load.Get(load.Destination)), InMemory(load.Get(load.Source)));
}

std::string Fields(const RegisterToMemoryCommand& store)
{
    return Assignment(InMemory(store.Get(store.Destination)), InRegister(store.Get(store.Source)));
}

std::string Fields(const RegisterToRegisterCommand& copy)
{
    return Assignment(InRegister(copy.Get(copy.Destination)), InRegister(copy.Get(copy.Source)));
}

std::string Fields(const MemoryCopyCommand& copy)
{
    return Assignment(InMemory(copy.Get(copy.Destination)), InMemory(copy.Get(copy.Source)));
}

std::string Fields(const MemoryAtomicCommand& atomic)
{
    return " " + InMemory(atomic.Get(atomic.Address)) + " operation=" + Hex(atomic.Get(atomic.Operation));
}

/// The fields of the command if it is one of the given kinds, or else its dwords.
template <class Command, class... Others>
std::string FieldsOfOneOf(const FetchedCommand& command)
{
    // The type list is tried from left to right, one kind for each level of the recursion. A kind
    // in the list needs an overload of Fields, or the code does not compile.
    if (command.Is<Command>()) {
        return Fields(command.As<Command>());
    }
    // Has to be decided at compile time, because a call with no types left would not compile.
    if constexpr (sizeof...(Others) > 0) {
        return FieldsOfOneOf<Others...>(command);
    } else {
        // Leaves out the header, whose meaning the name already gives. A command of one dword has
        // nothing left and shows its name alone.
        return LeadingDwords(std::span(command.dwords).subspan(1));
    }
}

std::string Operands(const FetchedCommand& command)
{
    // Handled apart from the list because its data can run past the fixed record, so the text
    // needs the dwords as fetched.
    if (command.Is<MemoryWriteImmCommand>()) {
        using Write = MemoryWriteImmCommand;
        // The limit keeps the start within the command. This matters for a write that is too
        // short: the streamer logs a command before performing it, so one that faults for its
        // length can still be listed.
        const auto data =
            std::span(command.dwords).subspan(std::min<size_t>(Write::Value.dword, command.dwords.size()));
        return " " + InMemory(command.As<Write>().Get(Write::Address)) + " =" + LeadingDwords(data);
    }
    return FieldsOfOneOf<PipelineSyncCommand, PrimitiveCommand, ComputeLaunchCommand, DepthHierarchyOpCommand,
                         StateBasesCommand, BatchJumpCommand, PipelineModeCommand, PredicateModeCommand,
                         PredicateCompareCommand, VertexFetchCountersCommand, ProtectedSessionIdCommand,
                         RegisterWriteImmCommand, MemoryToRegisterCommand, RegisterToMemoryCommand,
                         RegisterToRegisterCommand, MemoryCopyCommand, MemoryAtomicCommand>(command);
}

} // namespace

std::string Describe(const FetchedCommand& command)
{
    return std::string(command.type->name) + Operands(command) + Word(command.skipped, "(skipped)");
}

} // namespace NUVRA::sim
