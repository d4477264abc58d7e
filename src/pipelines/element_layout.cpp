/*
 * Turns input elements into the vertex-fetch command, the instance-step commands and a table of
 * elements by register. The constructor picks the source: elements of a parked request for
 * extension shaders win over those of the create call. Build then checks the limits, fills every
 * register up to the highest with an unused element, and overwrites those that are given. The
 * request is only peeked at, so later pipeline code can still find it.
 */
#include "pipelines/element_layout.h"

#include "base/align.h"
#include "platform/extension_request.h"
#include "resources/format.h"

#include <algorithm>

namespace NUVRA {
namespace {

constexpr uint32_t InputSlotCount = 32;

bool IsVertexFormat(DxgiFormat format)
{
    using enum DxgiFormat;
    // The ranges are inclusive and follow the numeric order of DXGI_FORMAT. R8G8B8A8_UNORM stands
    // alone because its sRGB variant comes next, and R16_FLOAT because D16_UNORM does; joining
    // either to the range after it would let those in.
    static constexpr std::pair<DxgiFormat, DxgiFormat> Ranges[] = {
        {R32G32B32A32_FLOAT, R32G32B32A32_SINT},
        {R32G32B32_FLOAT, R32G32B32_SINT},
        {R16G16B16A16_FLOAT, R16G16B16A16_SINT},
        {R32G32_FLOAT, R32G32_SINT},
        {R10G10B10A2_UNORM, R11G11B10_FLOAT},
        {R8G8B8A8_UNORM, R8G8B8A8_UNORM},
        {R8G8B8A8_UINT, R8G8B8A8_SINT},
        {R16G16_FLOAT, R16G16_SINT},
        {R32_FLOAT, R32_SINT},
        {R8G8_UNORM, R8G8_SINT},
        {R16_FLOAT, R16_FLOAT},
        {R16_UNORM, R16_SINT},
        {R8_UNORM, R8_SINT},
        {B5G6R5_UNORM, B8G8R8X8_UNORM},
        {B4G4R4A4_UNORM, B4G4R4A4_UNORM},
    };
    return std::ranges::any_of(Ranges, [&](auto range) { return range.first <= format && format <= range.second; });
}

/// The components that the format lacks read as 0, and a missing fourth one as 1.
std::array<ComponentSource, 4> ComponentSourcesOf(const DxgiFormatInfo& format)
{
    using enum ComponentSource;
    std::array sources{Zero, Zero, Zero, format.isInteger ? OneInteger : OneFloat};
    // A count above four would run past the array, so nothing is marked as fetched then.
    // R32G32_FLOAT has two components and gives Fetched, Fetched, Zero, OneFloat.
    if (format.componentCount <= sources.size()) {
        std::fill_n(sources.begin(), format.componentCount, Fetched);
    }
    return sources;
}

// A format outside the vertex ranges is encoded as surface format 0, while the element stays
// valid.
VertexElement Encode(const InputElement& input)
{
    const DxgiFormatInfo& format = FormatInfo(input.format);
    return VertexElement{}
        .Set(VertexElement::Valid, true)
        .Set(VertexElement::BufferSlot, input.inputSlot)
        .Set(VertexElement::Offset, input.alignedByteOffset)
        .Set(VertexElement::Format, IsVertexFormat(input.format) ? format.surfaceFormat : 0)
        .SetComponents(ComponentSourcesOf(format));
}

/// How far an element pushes the one that is appended to it.
uint32_t GetFormatByteSize(DxgiFormat format)
{
    constexpr uint32_t BitmapSize = 8;
    // R1_UNORM lies inside the range tested below, so it has to be caught first.
    if (format == DxgiFormat::R1_UNORM) {
        return BitmapSize;
    }
    return format != DxgiFormat::UNKNOWN && format <= DxgiFormat::B8G8R8X8_UNORM ? FormatInfo(format).BytesPerElement()
                                                                                 : 0;
}

/// Empty unless a parked request brings elements. Each takes the input register of its index.
std::vector<InputElement> ExtensionElements()
{
    const auto request =
        ExtensionRequestSlot::Peek(ExtensionFunction::GraphicsShaders, ExtensionFunction::LegacyGraphicsShaders);
    const auto shaders = request ? request->Payload<ExtensionGraphicsShaders>() : ExtensionGraphicsShaders{};
    if (shaders.elementCount == 0) {
        return {};
    }
    Require(shaders.elementCount <= MaxVertexElements && shaders.elementsOffset != 0);

    std::vector<InputElement> elements;
    std::array<uint32_t, InputSlotCount> slotEnds{};
    ByteReader reader = request->At(shaders.elementsOffset);
    for (uint32_t index = 0; index < shaders.elementCount; ++index) {
        const auto given = reader.Read<ExtensionInputElement>();
        Require(given.inputSlot < InputSlotCount);
        uint32_t& slotEnd = slotEnds[given.inputSlot];
        const uint32_t size = GetFormatByteSize(given.format);
        const bool appended = given.alignedByteOffset == ExtensionInputElement::AppendAligned;
        // An appended element starts at the end of the previous one in its slot, aligned to its
        // size but to no more than 4 bytes. The lower bound of 1 keeps a size of 0 from becoming
        // the alignment. After a one-byte element at 16 the end is 17, and an appended R32_FLOAT
        // goes to RoundUp(17, 4) = 20.
        const uint32_t offset = appended ? RoundUp(slotEnd, std::clamp(size, 1u, 4u)) : given.alignedByteOffset;
        slotEnd = offset + size;
        elements.push_back({given.inputSlot, offset, given.format, InputClass{given.inputSlotClass},
                            given.instanceDataStepRate, index});
    }
    return elements;
}

} // namespace

ElementLayout::ElementLayout(const ElementLayoutArgs& args)
{
    // The runtime passes an array even for no elements, and even when a request replaces them.
    Require(args.elements != nullptr);
    // Build gets a view of this vector, so it has to live until that call returns.
    const std::vector<InputElement> substitutes = ExtensionElements();
    Build(substitutes.empty() ? std::span(args.elements, args.elementCount) : std::span(substitutes));
}

void ElementLayout::Build(std::span<const InputElement> elements)
{
    Require(elements.size() <= MaxVertexElements);
    uint32_t highestRegister = 0;
    for (const InputElement& input : elements) {
        highestRegister = std::max(highestRegister, input.inputRegister);
    }
    Require(highestRegister < MaxVertexElements);

    // Registers 0 and 3 give a count of 4, with 1 and 2 unused. No elements give a count of 1,
    // since the highest register starts at 0.
    const uint32_t registerCount = highestRegister + 1;
    command_ = VertexLayoutCommand(registerCount);
    std::fill_n(command_.elements.begin(), registerCount, VertexElement::Unused());
    elements_.resize(registerCount);

    for (const InputElement& input : elements) {
        elements_[input.inputRegister] = input;
        command_.elements[input.inputRegister] = Encode(input);
        instanceSteps_.push_back(InstanceStepCommand(input.inputRegister)
                                     .Set(InstanceStepCommand::PerInstance, input.inputClass == InputClass::PerInstance)
                                     .Set(InstanceStepCommand::StepRate, input.instanceStepRate));
    }
    if (elements.empty()) {
        instanceSteps_.emplace_back();
    }
}

} // namespace NUVRA
