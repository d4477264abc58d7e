#pragma once

#include "hw/record.h"

namespace NUVRA {

enum class Topology {
    PointList = 1,
    LineList = 2,
    LineStrip = 3,
    TriangleList = 4,
    TriangleStrip = 5,
    LineListAdjacent = 9,
    LineStripAdjacent = 10,
    TriangleListAdjacent = 11,
    TriangleStripAdjacent = 12,
    RectangleList = 15, ///< Three corners each: bottom right, bottom left, top left.
    FirstPatchList = 32,
};

constexpr Topology PatchListTopology(uint32_t controlPoints)
{
    return static_cast<Topology>(static_cast<uint32_t>(Topology::FirstPatchList) + controlPoints - 1);
}

struct PrimitiveTopologyCommand : Command<PrimitiveTopologyCommand, 0x784B0000> {
    static constexpr Field Code{.dword = 1, .low = 0, .high = 5};

    constexpr PrimitiveTopologyCommand() : PrimitiveTopologyCommand(Topology{}) {}
    constexpr explicit PrimitiveTopologyCommand(Topology topology) { Set(Code, topology); }
};

/// Starts a draw with the topology and buffers that are bound.
struct PrimitiveCommand : Command<PrimitiveCommand, 0x7B000008> {
    static constexpr Field Predicated = Bit(0, 8);
    static constexpr Field Indirect = Bit(0, 10); ///< The counts and starts come from the draw registers.
    static constexpr Field Indexed = Bit(1, 8);
    static constexpr Field VertexCount{.dword = 2};
    static constexpr Field StartVertex{.dword = 3};
    static constexpr Field InstanceCount{.dword = 4};
    static constexpr Field StartInstance{.dword = 5};
    static constexpr Field BaseVertex{.dword = 6};
};

enum class IndexSize { Byte, Word, Dword };

struct IndexBufferBindCommand : Command<IndexBufferBindCommand, 0x780A0003> {
    static constexpr Field CachePolicy{.dword = 1, .low = 0, .high = 6};
    static constexpr Field Format{.dword = 1, .low = 8, .high = 9};
    static constexpr AddressField Address{.dword = 2};
    static constexpr Field Size{.dword = 4};
};

struct VertexBufferState : Record<VertexBufferState, 4> {
    static constexpr Field Pitch{.dword = 0, .low = 0, .high = 11};
    static constexpr Field IsNull = Bit(0, 13);
    static constexpr Field ModifyAddress = Bit(0, 14);
    static constexpr Field CachePolicy{.dword = 0, .low = 16, .high = 22};
    static constexpr Field Slot{.dword = 0, .low = 26, .high = 31};
    static constexpr AddressField Address{.dword = 1};
    static constexpr Field Size{.dword = 3};

    constexpr VertexBufferState() : VertexBufferState(0) {}
    constexpr explicit VertexBufferState(uint32_t slot) { Set(Slot, slot).Set(ModifyAddress, true); }
};

/// Binds one vertex buffer. To bind several, write `HeaderFor` their count and then their states.
struct VertexBufferBindCommand {
    static constexpr uint32_t Header = 0x78080003;

    static constexpr uint32_t HeaderFor(size_t bufferCount)
    {
        return (Header & ~0xFFu) | (EncodedLength(1 + 4 * bufferCount) & 0xFF);
    }

    uint32_t header = Header;
    VertexBufferState buffer;
};

enum class ComponentSource { Fetched = 1, Zero = 2, OneFloat = 3, OneInteger = 4 };

/// How one input register of the vertex shader is fetched.
struct VertexElement : Record<VertexElement, 2> {
    static constexpr Field Offset{.dword = 0, .low = 0, .high = 11};
    static constexpr Field Format{.dword = 0, .low = 16, .high = 24};
    static constexpr Field Valid = Bit(0, 25);
    static constexpr Field BufferSlot{.dword = 0, .low = 26, .high = 31};

    static constexpr Field Component(uint32_t index)
    {
        return {.dword = 1, .low = 28 - 4 * index, .high = 30 - 4 * index};
    }

    /// An element that fetches nothing and reads as (0, 0, 0, 1).
    static constexpr VertexElement Unused()
    {
        using enum ComponentSource;
        return VertexElement{}.Set(Valid, true).SetComponents({Zero, Zero, Zero, OneFloat});
    }

    constexpr VertexElement& SetComponents(const std::array<ComponentSource, 4>& sources)
    {
        for (uint32_t i = 0; i < sources.size(); ++i) {
            Set(Component(i), sources[i]);
        }
        return *this;
    }
};

/// The vertex layout with room for `Capacity` elements, of which only the first `ElementCount` belong to the command.
template <size_t Capacity>
struct BasicVertexLayoutCommand {
    static constexpr uint32_t Header = 0x78090000;

    constexpr BasicVertexLayoutCommand() : BasicVertexLayoutCommand(Capacity) {}
    constexpr explicit BasicVertexLayoutCommand(size_t elementCount)
        : header(Header | (EncodedLength(1 + 2 * elementCount) & 0xFF))
    {}

    constexpr size_t ElementCount() const { return ((header & 0xFF) + 1) / 2; }
    constexpr size_t ByteSize() const { return sizeof(header) + ElementCount() * sizeof(VertexElement); }

    friend constexpr bool operator==(const BasicVertexLayoutCommand&, const BasicVertexLayoutCommand&) = default;

    uint32_t header;
    std::array<VertexElement, Capacity> elements{};
};

inline constexpr size_t MaxVertexElements = 32;

using VertexLayoutCommand = BasicVertexLayoutCommand<MaxVertexElements>;
static_assert(sizeof(VertexLayoutCommand) == 260);

/// Says whether one element advances with the vertex or with the instance.
struct InstanceStepCommand : Command<InstanceStepCommand, 0x78490001> {
    static constexpr Field Element{.dword = 1, .low = 0, .high = 5};
    static constexpr Field PerInstance = Bit(1, 8);
    static constexpr Field StepRate{.dword = 2};

    constexpr InstanceStepCommand() : InstanceStepCommand(0) {}
    constexpr explicit InstanceStepCommand(uint32_t element) { Set(Element, element); }
};

/// Sets the index that cuts a strip.
struct VertexInputModeCommand : Command<VertexInputModeCommand, 0x780C0200> {
    static constexpr Field CutEnable = Bit(0, 8);
    static constexpr Field CutIndex{.dword = 1};
};

/// Turns the counting of input vertices and primitives on or off.
struct VertexFetchCountersCommand : Command<VertexFetchCountersCommand, 0x680B0000, 1> {
    static constexpr Field Enable = Bit(0, 0);

    constexpr VertexFetchCountersCommand() : VertexFetchCountersCommand(false) {}
    constexpr explicit VertexFetchCountersCommand(bool enable) { Set(Enable, enable); }
};

/// These two put system values, such as the vertex id, into components of elements. The compiler fills them.
struct SystemValueInjectCommand : Command<SystemValueInjectCommand, 0x784A0000> {};
struct SystemValueInjectExtCommand : Command<SystemValueInjectExtCommand, 0x78560001> {};

/// Which components of each element reach the vertex shader.
struct VertexComponentMaskCommand : Command<VertexComponentMaskCommand, 0x78550003> {
    static constexpr Field Components(uint32_t element) { return Packed(1, 4, element); }

    static constexpr VertexComponentMaskCommand All()
    {
        VertexComponentMaskCommand command;
        for (uint32_t element = 0; element < MaxVertexElements; ++element) {
            command.Set(Components(element), 0xF);
        }
        return command;
    }
};

} // namespace NUVRA
