/*
 * Answers which of the requested tensor layouts a convolution accepts, and under what constraints.
 * The descriptor is checked first, then `PreferenceFor` grades each request; one without a grade
 * is skipped, and an accepted one gets its input alignment and, where channel-last tensors call
 * for it, cleared strides. The preferred answers are put in front once all requests have been
 * seen.
 */
#include "base/align.h"
#include "metacommands/convolution.h"
#include "metacommands/convolution_checks.h"

namespace NUVRA {
namespace {

using namespace Axis;

/// Positions in a request and in an answer.
enum TensorIndex { Input, Filter, Bias, Output };

/// A request proposes the channel-last layout of the Winograd kernel by this value.
constexpr TensorFlags ChannelLast = TensorFlags::Managed;

/// Rows, or pixels in the channel-last layout, start at multiples of four bytes.
void AlignInput(MetaCommandTensorConstraint& constraint, const MetaCommandQueryTensorDesc& input, bool channelLast)
{
    // With two-byte elements the alignment is 4 / 2 = 2, so a row of 5 elements counts as 6. An
    // element size of zero gets 1, which avoids the division.
    const uint32_t elementSize = ElementSizeInBytes(input.dataType);
    constraint.strideAlignment[channelLast ? W : H] = elementSize != 0 ? 4 / elementSize : 1;
    constraint.physicalSizeInElements =
        input.size[N] * input.size[C] * input.size[H] * RoundUp(input.size[W], constraint.strideAlignment[H]);
}

// A grouped convolution passes only with input and output both channel-last and `winograd` set; an
// ungrouped one also takes tensors without flags. The filter and bias flags are not looked at.
std::optional<RequestPreference> PreferenceFor(const TensorRequest<ConvolutionQueryDesc>& request, bool grouped,
                                               bool winograd)
{
    if (request[Output] != ChannelLast && (grouped || request[Output] != TensorFlags::None)) {
        return std::nullopt;
    }
    if (request[Input] == ChannelLast && winograd) {
        return RequestPreference::Preferred;
    }
    if (request[Input] == TensorFlags::None && !grouped) {
        return RequestPreference::Supported;
    }
    return std::nullopt;
}

} // namespace

void ConvolutionMetaCommand::QueryTensorRequirements(TensorRequirements<ConvolutionQueryDesc>& requirements)
{
    const ConvolutionQueryDesc& desc = requirements.Descriptor();
    CheckConvolutionQuerySupport(desc, requirements.Adapter());
    const bool winograd = HasAdvancedKernels(requirements.Adapter()) && IsWinogradLayoutEligible(desc);

    for (const TensorRequest<ConvolutionQueryDesc>& request : requirements.Requests()) {
        const auto preference = PreferenceFor(request, desc.attributes.groupCount != 1, winograd);
        if (!preference) {
            continue;
        }
        auto& constraints = requirements.Accept(request, *preference).tensors;
        AlignInput(constraints[Input], desc.inputDesc, request[Input] == ChannelLast);
        // The Winograd kernel wants these two packed.
        if (request[Input] == ChannelLast) {
            constraints[Bias].stride = {};
        }
        // The output can be channel-last while the input is not, so this tests `winograd` itself;
        // an accepted channel-last input already implies it.
        if (request[Output] == ChannelLast && winograd) {
            constraints[Output].stride = {};
        }
    }
    requirements.PutPreferredFirst();
}

} // namespace NUVRA
