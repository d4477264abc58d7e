/*
 * Translates a depth-stencil description into the hardware's test command and finds out when
 * stencil writes can stay off. For each enabled face, it works out whether the stencil test has a
 * certain outcome, then whether an operation that can still run does anything but keep the value.
 * The constructor asks this for an unknown reference to set the write bit, and for the references
 * 0 and 255 to fill the block's two flags, which are used once the reference is known.
 */
#include "pipelines/depth_stencil_state.h"

#include "base/code_table.h"

namespace NUVRA {
namespace {

using TestCommand = DepthStencilTestCommand;

TestFunction FunctionOf(ComparisonFunc func)
{
    using enum TestFunction;
    // The table is read by position, so its order must follow the values of `ComparisonFunc`:
    // `Less` stands at index 2, after two entries of `Never`.
    static constexpr std::array Codes{Never, Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always};
    return Translate(Codes, func);
}

StencilUpdate UpdateOf(StencilOp op)
{
    using enum StencilUpdate;
    static constexpr std::array Codes{Keep,   Keep,      Zero,     Replace, IncrementSaturated, DecrementSaturated,
                                      Invert, Increment, Decrement};
    return Translate(Codes, op);
}

void EncodeFace(TestCommand& command, const StencilFaceFields& fields, const DepthStencilDesc& desc, bool enabled,
                const StencilFaceDesc& face)
{
    command.Set(fields.readMask, desc.stencilReadMask).Set(fields.writeMask, desc.stencilWriteMask);
    // The masks above are set for a disabled face too, while its function and operations keep the
    // command's defaults.
    if (enabled) {
        command.Set(fields.function, FunctionOf(face.func)).Set(fields.fail, UpdateOf(face.failOp));
        command.Set(fields.depthFail, UpdateOf(face.depthFailOp)).Set(fields.pass, UpdateOf(face.passOp));
    }
}

// What is known of the reference: nothing, that it is 0, or that it is 255.
enum class Reference { Any, Lowest, Highest };
enum class Outcome { Fails, Passes, Either };

/// What can come of the stencil test. Under an empty read mask, both of its sides are 0.
Outcome OutcomeOf(ComparisonFunc func, uint8_t readMask, Reference reference)
{
    using enum ComparisonFunc;
    const bool blind = readMask == 0;
    const auto when = [](bool certain, Outcome outcome) { return certain ? outcome : Outcome::Either; };
    switch (func) {
    case Never: return Outcome::Fails;
    // The reference is the left side of the comparison. Under the read mask, 255 becomes the mask
    // itself, which no masked stencil value exceeds: with mask 15, 15 < (value & 15) never holds.
    // The cases below use the same reasoning for 0, which no masked value is less than.
    case Less: return when(blind || reference == Reference::Highest, Outcome::Fails);
    case Equal: return when(blind, Outcome::Passes);
    case LessEqual: return when(blind || reference == Reference::Lowest, Outcome::Passes);
    case Greater: return when(blind || reference == Reference::Lowest, Outcome::Fails);
    case NotEqual: return when(blind, Outcome::Fails);
    case GreaterEqual:
        return when(blind || (reference == Reference::Highest && readMask == UINT8_MAX), Outcome::Passes);
    case Always: return Outcome::Passes;
    }
    // `Either` is the cautious answer for a value outside the enumeration, as callers then assume
    // that each of the face's operations may run.
    return Outcome::Either;
}

bool DepthAlwaysFails(const DepthStencilDesc& desc)
{
    return desc.depthEnable && desc.depthFunc == ComparisonFunc::Never;
}

// A disabled depth test counts as passed whatever its function says, so the depth-fail operation
// cannot run.
bool DepthAlwaysPasses(const DepthStencilDesc& desc)
{
    return !desc.depthEnable || desc.depthFunc == ComparisonFunc::Always;
}

bool FaceCanWrite(const DepthStencilDesc& desc, const StencilFaceDesc& face, Reference reference)
{
    const bool onFail = face.failOp != StencilOp::Keep;
    const bool onDepthFail = face.depthFailOp != StencilOp::Keep;
    const bool onPass = face.passOp != StencilOp::Keep;
    switch (OutcomeOf(face.func, desc.stencilReadMask, reference)) {
    case Outcome::Fails: return onFail;
    // Once the stencil test passes, the depth test chooses between the two remaining operations,
    // and one that it can never choose is ignored. Take `LessEqual` with only the fail operation
    // changing values: at reference 0 the test always passes, so nothing is written, while for an
    // unknown reference the face counts as writing.
    case Outcome::Passes: return (onPass && !DepthAlwaysFails(desc)) || (onDepthFail && !DepthAlwaysPasses(desc));
    default: return onFail || onDepthFail || onPass;
    }
}

bool CanWriteStencil(const DepthStencilDesc& desc, Reference reference)
{
    return desc.stencilWriteMask != 0 && ((desc.frontEnable && FaceCanWrite(desc, desc.frontFace, reference)) ||
                                          (desc.backEnable && FaceCanWrite(desc, desc.backFace, reference)));
}

} // namespace

DepthStencilState::DepthStencilState(const DepthStencilDesc& desc) : desc_(desc)
{
    TestCommand& command = block_.command;
    if (desc.depthEnable) {
        // A pixel that passes an equality test would write the depth that is already there.
        const bool writes = desc.depthWriteMask == DepthWriteMask::All && desc.depthFunc != ComparisonFunc::Equal;
        // A depth test that always passes is switched off, but depth writes are decided separately
        // and may stay on.
        command.Set(TestCommand::DepthWrite, writes).Set(TestCommand::DepthTest, !DepthAlwaysPasses(desc));
        command.Set(TestCommand::DepthFunction, FunctionOf(desc.depthFunc));
    }
    if (desc.stencilEnable) {
        command.Set(TestCommand::StencilTest, true).Set(TestCommand::TwoSidedStencil, true);
        // This must cover every reference, because choosing a reference later only ever clears the
        // bit; a write missed here could not be brought back.
        command.Set(TestCommand::StencilWrite, CanWriteStencil(desc, Reference::Any));
        EncodeFace(command, TestCommand::Front, desc, desc.frontEnable, desc.frontFace);
        EncodeFace(command, TestCommand::Back, desc, desc.backEnable, desc.backFace);
        block_.stencilActiveAtRef0 = CanWriteStencil(desc, Reference::Lowest);
        block_.stencilActiveAtRef255 = CanWriteStencil(desc, Reference::Highest);
    }
}

bool DepthStencilState::StencilResultFixed() const
{
    // The state does not know its reference, so the function and the read mask must settle the
    // outcome alone: `Equal` is fixed only under an empty read mask. A disabled face has no say.
    const auto isFixed = [&](bool enabled, const StencilFaceDesc& face) {
        return !enabled || OutcomeOf(face.func, desc_.stencilReadMask, Reference::Any) != Outcome::Either;
    };
    return !block_.command.Has(TestCommand::StencilWrite) || DepthAlwaysFails(desc_) ||
           (isFixed(desc_.frontEnable, desc_.frontFace) && isFixed(desc_.backEnable, desc_.backFace));
}

} // namespace NUVRA
