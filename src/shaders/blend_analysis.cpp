/*
 * Works out from a pipeline's blend state and target formats which blending can be switched off,
 * which components the shader has to output, and for which outputs a target stays unchanged or is
 * simply replaced. Nothing is kept between calls, and only `ReduceBlend` changes its input.
 * Running it first gives `ComputeOutputMasks` and `ClassifyBlends` less to count, since both
 * ignore the factors of a target whose blending is off. Classification feeds sample integers
 * through each half of the equation instead of matching known pairs of factors.
 */
#include "shaders/blend_analysis.h"

#include <algorithm>
#include <optional>

namespace NUVRA {
namespace {

bool ReadsSourceAlpha(Blend factor)
{
    return factor == Blend::SrcAlpha || factor == Blend::InvSrcAlpha || factor == Blend::SrcAlphaSat;
}

bool ReadsSecondColor(Blend factor)
{
    return factor == Blend::Src1Color || factor == Blend::InvSrc1Color;
}

bool ReadsSecondAlpha(Blend factor)
{
    return factor == Blend::Src1Alpha || factor == Blend::InvSrc1Alpha;
}

bool ReadsSecondSource(Blend factor)
{
    return ReadsSecondColor(factor) || ReadsSecondAlpha(factor);
}

using FactorTest = bool (*)(Blend);

bool InColorFactors(const RenderTargetBlendDesc& target, FactorTest test)
{
    return test(target.srcBlend) || test(target.destBlend);
}

bool InAlphaFactors(const RenderTargetBlendDesc& target, FactorTest test)
{
    return test(target.srcBlendAlpha) || test(target.destBlendAlpha);
}

bool InAnyFactor(const RenderTargetBlendDesc& target, FactorTest test)
{
    return InColorFactors(target, test) || InAlphaFactors(target, test);
}

/// With one entry for all targets, those that need no blending can only be spared by giving each its own entry.
bool ReduceSharedBlend(BlendDesc& blend, const RenderTargetFormats& formats, uint32_t targetCount)
{
    // A copy, not a reference: the loop below may switch entry 0 off before the later entries are
    // filled from it.
    const RenderTargetBlendDesc shared = blend.targets[0];
    // Holds whole halves. With color passed through and alpha blended it is `Alpha`, and an
    // R11G11B10_FLOAT target, which stores no alpha, is then a no-op.
    const uint8_t blended = BlendedComponents(shared, shared.writeMask);
    const auto isNoOp = [&](DxgiFormat format) { return (GetFormatComponentMask(format) & blended) == 0; };
    const auto noOpCount = std::count_if(formats.begin(), formats.begin() + targetCount, isNoOp);
    // Also catches a `targetCount` of 0, which would otherwise pass the next test as 0 of 0.
    if (!shared.blendEnable || noOpCount == 0) {
        return false;
    }
    // Entry 0 still speaks for all targets here, so one change is enough.
    if (noOpCount == targetCount) {
        blend.targets[0].blendEnable = false;
        return true;
    }
    blend.independentBlendEnable = true;
    for (uint32_t i = 0; i < targetCount; ++i) {
        blend.targets[i] = shared;
        if (isNoOp(formats[i])) {
            blend.targets[i].blendEnable = false;
        }
    }
    return true;
}

/// The components of the second output that a dual-source blend reads, given those that the first one needs.
uint8_t SecondSourceMask(const RenderTargetBlendDesc& target, uint8_t firstMask)
{
    const uint8_t color = firstMask & ColorWrite::Color;
    // In the alpha half any second-source factor calls for the second alpha, even a color one; in
    // the color half only the alpha factors do. With only color written, One and InvSrc1Color give
    // the written color components, while One and InvSrc1Alpha give `Alpha` alone.
    const bool needsAlpha = (color != 0 && InColorFactors(target, ReadsSecondAlpha)) ||
                            ((firstMask & ColorWrite::Alpha) != 0 && InAlphaFactors(target, ReadsSecondSource));
    return (InColorFactors(target, ReadsSecondColor) ? color : 0) | (needsAlpha ? ColorWrite::Alpha : 0);
}

// Blend equations are evaluated on stand-in numbers, chosen so that no product of them is 0, 1 or the destination
// by accident.
constexpr int Any = 2;
constexpr int Destination = 3;

/// One half of an additive blend equation, evaluated for a symbolic shader output.
class BlendTerm {
public:
    BlendTerm(Blend source, Blend destination, int value, int color, int alpha)
        : value_(value), sourceFactor_(Evaluate(source, color, alpha)),
          destinationFactor_(Evaluate(destination, color, alpha))
    {}

    // The target survives if the source adds 0 to one times the target, or if the source term
    // itself equals the target and the other term vanishes. The latter is a multiplication such as
    // DestColor and Zero, at color 1: 3 * 1 = 3.
    bool KeepsTarget() const { return Is(0, 1) || Is(Destination, 0); }
    bool PassesSource() const { return Is(value_, 0); }

private:
    bool Is(int sourceTerm, int destinationFactor) const
    {
        // An unknown factor on either side makes this false, as an empty optional never equals a
        // number. This holds even where the output is 0, so such a factor never yields a promise.
        return sourceFactor_ && *sourceFactor_ * value_ == sourceTerm && destinationFactor_ == destinationFactor;
    }

    /// Nothing is known about the factors that depend on more than the shader output and the target.
    static std::optional<int> Evaluate(Blend factor, int color, int alpha)
    {
        switch (factor) {
        case Blend::Zero: return 0;
        case Blend::One: return 1;
        case Blend::SrcColor: return color;
        case Blend::InvSrcColor: return 1 - color;
        case Blend::SrcAlpha: return alpha;
        case Blend::InvSrcAlpha: return 1 - alpha;
        case Blend::DestAlpha:
        case Blend::DestColor: return Destination;
        case Blend::InvDestAlpha:
        case Blend::InvDestColor: return 1 - Destination;
        default: return std::nullopt;
        }
    }

    int value_;
    std::optional<int> sourceFactor_;
    std::optional<int> destinationFactor_;
};

BlendTerm ColorTerm(const RenderTargetBlendDesc& target, int color, int alpha)
{
    return {target.srcBlend, target.destBlend, color, color, alpha};
}

BlendTerm AlphaTerm(const RenderTargetBlendDesc& target, int color, int alpha)
{
    return {target.srcBlendAlpha, target.destBlendAlpha, alpha, color, alpha};
}

} // namespace

uint8_t GetFormatComponentMask(DxgiFormat format)
{
    using enum DxgiFormat;
    struct Row {
        uint8_t mask;
        std::initializer_list<DxgiFormat> formats;
    };
    static const Row Rows[] = {
        {ColorWrite::Red,
         {R32_FLOAT, R32_UINT, R32_SINT, R16_FLOAT, R16_UNORM, R16_UINT, R16_SNORM, R16_SINT, R8_UNORM, R8_UINT,
          R8_SNORM, R8_SINT}},
        {ColorWrite::Red | ColorWrite::Green,
         {R32G32_FLOAT, R32G32_UINT, R32G32_SINT, R16G16_FLOAT, R16G16_UNORM, R16G16_UINT, R16G16_SNORM, R16G16_SINT,
          R8G8_UNORM, R8G8_UINT, R8G8_SNORM, R8G8_SINT}},
        {ColorWrite::Color, {R11G11B10_FLOAT, B5G6R5_UNORM}},
        {ColorWrite::Alpha, {A8_UNORM}},
    };
    for (const Row& row : Rows) {
        if (std::ranges::find(row.formats, format) != row.formats.end()) {
            return row.mask;
        }
    }
    // Unlisted formats count as storing everything. A narrower one that is absent from the table
    // costs a saving, but no needed output is lost.
    return ColorWrite::All;
}

uint8_t BlendedComponents(const RenderTargetBlendDesc& target, uint8_t written)
{
    // A half is reported whole even if just one of its components is written. With additive
    // SrcAlpha and InvSrcAlpha for color and One and Zero for alpha, writing only red gives
    // `Color`, and writing only alpha gives 0.
    const auto half = [&](uint8_t components, Blend source, Blend destination, BlendOp op) {
        const bool passesSource = source == Blend::One && destination == Blend::Zero && op == BlendOp::Add;
        return (written & components) == 0 || passesSource ? 0 : components;
    };
    return half(ColorWrite::Color, target.srcBlend, target.destBlend, target.blendOp) |
           half(ColorWrite::Alpha, target.srcBlendAlpha, target.destBlendAlpha, target.blendOpAlpha);
}

bool UsesSecondSource(const RenderTargetBlendDesc& target)
{
    return target.blendEnable && InAnyFactor(target, ReadsSecondSource);
}

bool ReduceBlend(BlendDesc& blend, const RenderTargetFormats& formats, uint32_t targetCount)
{
    // A single target has entry 0 to itself even when entries are shared, so it can take the loop
    // below, which edits one entry per target.
    if (targetCount != 1 && !blend.independentBlendEnable) {
        return ReduceSharedBlend(blend, formats, targetCount);
    }
    bool reduced = false;
    for (uint32_t i = 0; i < targetCount; ++i) {
        RenderTargetBlendDesc& target = blend.targets[i];
        if (target.blendEnable &&
            BlendedComponents(target, GetFormatComponentMask(formats[i]) & target.writeMask) == 0) {
            target.blendEnable = false;
            reduced = true;
        }
    }
    return reduced;
}

OutputMasks ComputeOutputMasks(const BlendDesc& blend, const RenderTargetFormats& formats, uint32_t targetCount)
{
    OutputMasks masks{};
    for (uint32_t i = 0; i < targetCount; ++i) {
        const RenderTargetBlendDesc& target = blend.ForTarget(i);
        masks[i] = GetFormatComponentMask(formats[i]) & target.writeMask;
        // Color factors may read a source alpha that the target doesn't store: SrcAlpha on
        // R11G11B10_FLOAT needs `Color` and `Alpha`. Alpha factors need no such test, since they
        // matter only where alpha is written, and then the mask has it already.
        if (blend.alphaToCoverageEnable || (target.blendEnable && InColorFactors(target, ReadsSourceAlpha))) {
            masks[i] |= ColorWrite::Alpha;
        }
    }
    // Coverage comes from the alpha of output 0, which is needed even when there are no targets
    // and the loop did nothing.
    if (blend.alphaToCoverageEnable) {
        masks[0] |= ColorWrite::Alpha;
    }
    // Has to come after everything that adds to `masks[0]`, from which the second mask is derived.
    // Output 1 can get components here even when `targetCount` is 1.
    if (UsesSecondSource(blend.targets[0])) {
        masks[1] |= SecondSourceMask(blend.targets[0], masks[0]);
    }
    return masks;
}

BlendClass ClassifyBlendEquation(const RenderTargetBlendDesc& target, bool alphaKept)
{
    const auto keeps = [&](int color, int alpha) {
        return ColorTerm(target, color, alpha).KeepsTarget() &&
               (alphaKept || AlphaTerm(target, color, alpha).KeepsTarget());
    };
    // `alphaKept` doesn't help here: with alpha factors Zero and One the target's alpha is kept,
    // so the target as a whole isn't replaced.
    const auto replaces = [&](int color, int alpha) {
        return ColorTerm(target, color, alpha).PassesSource() && AlphaTerm(target, color, alpha).PassesSource();
    };

    using enum BlendClass;
    // Several rows can hold and the first one wins, so the order matters. SrcAlpha and InvSrcAlpha
    // in both halves: at alpha 0 the color term is 2 * 0 = 0 with a target factor of 1, so it is
    // kept; at alpha 1 it is 2 * 1 = 2 with a factor of 0, so it is replaced, which gives the
    // first row. One and InvSrcAlpha in both halves fit `KeptAtBothZero` and `ReplacedAtAlphaOne`,
    // and the former is chosen.
    const std::pair<bool, BlendClass> candidates[] = {
        {keeps(Any, 0) && replaces(Any, 1), KeptAtAlphaZeroReplacedAtOne},
        {keeps(Any, 1) && replaces(Any, 0), KeptAtAlphaOneReplacedAtZero},
        {keeps(Any, 0) && keeps(0, Any), KeptAtEitherZero},
        {keeps(Any, 0), KeptAtAlphaZero},
        {keeps(0, Any) && InAnyFactor(target, ReadsSourceAlpha), KeptAtColorZeroReadingAlpha},
        {keeps(0, Any), KeptAtColorZero},
        {keeps(1, Any), KeptAtColorOne},
        {keeps(0, 0), KeptAtBothZero},
        {keeps(1, 1), KeptAtBothOne},
        {keeps(0, 1), KeptAtColorZeroAlphaOne},
        {replaces(Any, 1), ReplacedAtAlphaOne},
    };
    for (const auto& [holds, blendClass] : candidates) {
        if (holds) {
            return blendClass;
        }
    }
    return General;
}

BlendClasses ClassifyBlends(const BlendDesc& blend, const RenderTargetFormats& formats)
{
    BlendClasses classes{};
    bool readsSecondAlpha = false;
    for (uint32_t i = 0; i < MaxRenderTargets; ++i) {
        const RenderTargetBlendDesc& target = blend.ForTarget(i);
        // `BlendTerm` models only additive equations. Targets with another operation, or without
        // blending, keep their zero-initialized class.
        if (!target.blendEnable || target.blendOp != BlendOp::Add || target.blendOpAlpha != BlendOp::Add) {
            continue;
        }
        const bool writesAlpha = (target.writeMask & GetFormatComponentMask(formats[i]) & ColorWrite::Alpha) != 0;
        const bool alphaKept =
            !writesAlpha || (target.srcBlendAlpha == Blend::Zero && target.destBlendAlpha == Blend::One);
        classes[i] = ClassifyBlendEquation(target, alphaKept);
        // Gathered over all targets and applied after the loop, since a later target's factors can
        // still change the class of target 1.
        readsSecondAlpha |= InAnyFactor(target, ReadsSecondAlpha);
    }
    // The second source is the shader's output 1, so that output's alpha is read after all.
    if (readsSecondAlpha && classes[1] == BlendClass::KeptAtColorZero) {
        classes[1] = BlendClass::KeptAtColorZeroReadingAlpha;
    }
    return classes;
}

} // namespace NUVRA
