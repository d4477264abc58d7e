#pragma once

#include "shaders/shader_stage.h"

namespace NUVRA {

class AdapterRecord;
class CommandStream;

/// The division of the on-chip space for constants. A stage that once had a part keeps one until the recording ends,
/// so that alternating pipelines do not divide it again and again.
class ConstantSpace {
public:
    bool Covers(StageMask stages) const { return stages_.Has(Wanted(stages)); }

    /// Divides the space again, with parts for `stages` as well.
    void Extend(StageMask stages, const AdapterRecord& record, CommandStream& stream);

private:
    static constexpr StageMask Wanted(StageMask stages)
    {
        using enum GraphicsStage;
        constexpr StageMask Always = MaskOf(Vertex) | MaskOf(Pixel);
        constexpr StageMask OnDemand = MaskOf(Hull) | MaskOf(Domain) | MaskOf(Geometry);
        return Always | (stages & OnDemand);
    }

    StageMask stages_;
};

} // namespace NUVRA
