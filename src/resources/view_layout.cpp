/*
 * Copies a layout's answers into plain fields, so that building a view later need not ask the
 * library again.
 */
#include "resources/view_layout.h"

namespace NUVRA {

// The flags remain a pointer into the library's data, valid only as long as the layout. Planarity
// is asked by format, not of the layout. The sampled fields and view are left for the caller to
// fill.
ViewLayout ViewLayout::Of(const RlaContext& rla, const RlaResourceInfo& layout, RlaFormat format)
{
    ViewLayout answers;
    answers.flags_ = layout.GetFlags();
    answers.width_ = layout.GetWidth();
    answers.height_ = layout.GetHeight();
    answers.depth_ = layout.GetDepth();
    answers.sampleCount_ = layout.GetSampleCount();
    answers.sampleLayout_ = layout.GetSampleLayout();
    answers.pitch_ = layout.GetPitch();
    answers.qPitch_ = layout.GetQPitch();
    answers.tileMode_ = layout.GetTileMode();
    answers.hAlign_ = layout.GetHAlign();
    answers.vAlign_ = layout.GetVAlign();
    answers.surfaceBit_ = layout.GetSurfaceBit();
    answers.surfaceMode_ = layout.GetSurfaceMode();
    answers.surfacePair_ = layout.GetSurfacePair();
    answers.surfaceNibble_ = layout.GetSurfaceNibble();
    answers.isPlanar_ = rla.IsPlanarFormat(format);
    return answers;
}

} // namespace NUVRA
