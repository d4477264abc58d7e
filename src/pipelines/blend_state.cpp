/*
 * Turns an API blend description into one hardware entry for each render target, plus a command
 * that sums up the first entry. The constructor works on its own copy of the description: it
 * switches off blending that has no effect, encodes the targets, then derives the command. That
 * order matters, because encoding reads the corrected copy and the summary reads only the encoded
 * entry. The small functions before it translate API codes through tables in which the position is
 * the code.
 */
#include "pipelines/blend_state.h"

#include "base/code_table.h"
#include "shaders/blend_analysis.h"

#include <span>

namespace NUVRA {
namespace {

// The value-initialised weight, which fills the places at the end of the colour table that have no
// factor.
constexpr BlendWeight NoWeight{};

BlendWeight ColorWeight(Blend factor)
{
    using enum BlendWeight;
    // The place in the table is the API's factor code, so the fillers must stay: BlendFactor is
    // code 14 and finds ConstantColor there only because codes 12 and 13 are filled with Zero.
    static constexpr std::array Codes{
        Zero,
        Zero,
        One,
        SourceColor,
        InverseSourceColor,
        SourceAlpha,
        InverseSourceAlpha,
        DestinationAlpha,
        InverseDestinationAlpha,
        DestinationColor,
        InverseDestinationColor,
        SourceAlphaSaturated,
        Zero,
        Zero,
        ConstantColor,
        InverseConstantColor,
        SecondSourceColor,
        InverseSecondSourceColor,
        SecondSourceAlpha,
        InverseSecondSourceAlpha,
        ConstantAlpha,
        InverseConstantAlpha,
        NoWeight,
        NoWeight,
    };
    return Translate(Codes, factor);
}

// In the alpha equation the blend constant stands for its alpha component, so the two constant
// factors are redirected here. The other factors share the colour table.
BlendWeight AlphaWeight(Blend factor)
{
    switch (factor) {
    case Blend::BlendFactor: return BlendWeight::ConstantAlpha;
    case Blend::InvBlendFactor: return BlendWeight::InverseConstantAlpha;
    default: return ColorWeight(factor);
    }
}

BlendFunction FunctionOf(BlendOp op)
{
    using enum BlendFunction;
    // Code 0 is a filler that repeats Add; without it each operation would translate to its
    // neighbour.
    static constexpr std::array Codes{Add, Add, Subtract, ReverseSubtract, Minimum, Maximum};
    return Translate(Codes, op);
}

LogicFunction LogicFunctionOf(uint32_t logicOp)
{
    using enum LogicFunction;
    static constexpr std::array Codes{Clear, Set, Copy, CopyInverted, Keep,       Invert,      And,       Nand,
                                      Or,    Nor, Xor,  Equivalent,   AndReverse, AndInverted, OrReverse, OrInverted};
    return Translate(Codes, logicOp);
}

/// The API ignores the factors of a minimum or maximum, but the hardware applies them.
Blend FactorUnder(BlendOp op, Blend factor)
{
    // With Min and a SrcAlpha factor, for example, the factor becomes One, so the unscaled colours
    // are compared.
    return op == BlendOp::Min || op == BlendOp::Max ? Blend::One : factor;
}

BlendEntry Encode(const RenderTargetBlendDesc& target)
{
    using Entry = BlendEntry;
    const bool blends = target.blendEnable != 0;
    // The API mask names the channels to write and the entry those to leave alone, so each test is
    // inverted: a mask of Red alone sets the disable fields of green, blue and alpha. Colour and
    // alpha pass their own operation to FactorUnder, so a Max in alpha leaves the colour factors
    // as they are.
    return Entry{}
        .Set(Entry::DisableRed, (target.writeMask & ColorWrite::Red) == 0)
        .Set(Entry::DisableGreen, (target.writeMask & ColorWrite::Green) == 0)
        .Set(Entry::DisableBlue, (target.writeMask & ColorWrite::Blue) == 0)
        .Set(Entry::DisableAlpha, (target.writeMask & ColorWrite::Alpha) == 0)
        .Set(Entry::BlendEnable, blends)
        .Set(Entry::ColorFunction, FunctionOf(target.blendOp))
        .Set(Entry::SourceColorFactor, ColorWeight(FactorUnder(target.blendOp, target.srcBlend)))
        .Set(Entry::DestinationColorFactor, ColorWeight(FactorUnder(target.blendOp, target.destBlend)))
        .Set(Entry::AlphaFunction, FunctionOf(target.blendOpAlpha))
        .Set(Entry::SourceAlphaFactor, AlphaWeight(FactorUnder(target.blendOpAlpha, target.srcBlendAlpha)))
        .Set(Entry::DestinationAlphaFactor, AlphaWeight(FactorUnder(target.blendOpAlpha, target.destBlendAlpha)))
        .Set(Entry::Clamping, blends ? Entry::ClampBeforeAndAfter : 0)
        .Set(Entry::ClampToFormatRange, true)
        .Set(Entry::LogicEnable, target.logicOpEnable != 0)
        .Set(Entry::LogicOperation, LogicFunctionOf(target.logicOp));
}

BlendEnableStateCommand Summarize(const BlendEntry& first)
{
    using Command = BlendEnableStateCommand;
    const auto weight = [&](Field field) {
        // A field that the entry does not have is passed on as the Zero factor.
        return first.Has(field) ? first.Get<BlendWeight>(field) : BlendWeight::Zero;
    };
    return Command{}
        .Set(Command::SeparateAlpha, true)
        .Set(Command::BlendEnable, first.Has(BlendEntry::BlendEnable))
        .Set(Command::SourceColorFactor, weight(BlendEntry::SourceColorFactor))
        .Set(Command::DestinationColorFactor, weight(BlendEntry::DestinationColorFactor))
        .Set(Command::SourceAlphaFactor, weight(BlendEntry::SourceAlphaFactor))
        .Set(Command::DestinationAlphaFactor, weight(BlendEntry::DestinationAlphaFactor));
}

} // namespace

BlendState::BlendState(const BlendDesc& desc) : desc_(desc)
{
    bool anyTargetWritten = false;
    // Without independent blending only the first description counts, so the others are neither
    // corrected nor asked whether they write.
    for (RenderTargetBlendDesc& target :
         std::span(desc_.targets).first(desc.independentBlendEnable ? MaxRenderTargets : 1)) {
        // Blending that affects no written component is switched off in the copy, so Desc() and
        // the encoded entries agree on it.
        if (BlendedComponents(target, target.writeMask) == 0) {
            target.blendEnable = false;
        }
        // Looks at the mask and not at blending, since a target is also written with blending off.
        anyTargetWritten |= target.writeMask != 0;
    }
    // Each place in the record is filled, even without independent blending; ForTarget picks the
    // description that applies to the index.
    for (uint32_t index = 0; index < MaxRenderTargets; ++index) {
        block_.record.targets[index] = Encode(desc_.ForTarget(index));
    }

    const bool alphaToCoverage = desc.alphaToCoverageEnable != 0;
    // Alpha-to-coverage stands in the record's controls and again in the command below, and both
    // take it from the same value.
    block_.record.controls.Set(BlendControls::SeparateAlpha, true).Set(BlendControls::AlphaToCoverage, alphaToCoverage);
    block_.command = Summarize(block_.record.targets[0])
                         .Set(BlendEnableStateCommand::AlphaToCoverage, alphaToCoverage)
                         .Set(BlendEnableStateCommand::AnyTargetWritten, anyTargetWritten);
}

} // namespace NUVRA
