/*
 * Binds a blit request to a command list, describes both of its sides once, and derives from them
 * the kernel, target size and sample count of the draw pass that `Record` emits.
 */
#pragma once

#include "blit/blit_engine.h"
#include "blit/blit_side.h"
#include "blit/draw_pass.h"

namespace NUVRA {

using BlitDraw = PassDraw<BlitTemplate>;

/// The two sides of a request, ready for drawing.
struct BlitPass {
    // The request is held by reference and must outlive the pass. `list` is declared before `rla`,
    // which is initialised through it.
    BlitPass(CommandList& commandList, const BlitRequest& blit)
        : list(commandList), rla(list.Services().adapter.rla.Context()), request(blit),
          destination(rla, blit.destination, BlitRole::Destination), source(rla, blit.source, BlitRole::Source)
    {}

    InternalKernel ChooseBlitKernel() const
    {
        // This comes before the sample count, because a tiled volume's slice is selected by the
        // kernel.
        if (source.IsTiledVolume()) {
            return InternalKernel::CopyFromTiledVolume;
        }
        return SampleCount() > 1 ? InternalKernel::CopySamples : InternalKernel::Copy;
    }

    uint32_t SampleCount() const
    {
        // This override makes a multisampled destination use the plain copy kernel.
        if (request.singleSample) {
            return 1;
        }
        // A side without a footprint has the layout's own shape.
        return request.destination.footprint ? destination.Layout().GetSampleCount() : destination.Shape().sampleCount;
    }

    PassSetup Setup(InternalKernel kernel) const
    {
        return {.kernel = kernel,
                .targetWidth = destination.Shape().width,
                .targetHeight = destination.Shape().height,
                .sampleCount = SampleCount()};
    }

    template <class Draws>
    void Record(InternalKernel kernel, Draws&& draws) const
    {
        RecordDrawPass(list, CommandTemplates::Blit, Setup(kernel), draws);
    }

    CommandList& list;
    const RlaContext& rla;
    const BlitRequest& request;
    const BlitSide destination;
    const BlitSide source;
};

} // namespace NUVRA
