#pragma once

#include "hw/surface_state.h"

#include <velna/resource_desc.h>
#include <velna/rla.h>

#include <optional>

namespace NUVRA {

/// The fields of a surface state that some steps set, whatever the state held before, and the bits that they take.
struct MaskedFields {
    using Dwords = decltype(SurfaceState::dwords);

    /// `steps(SurfaceState&)` must set its fields to the same values whatever they held.
    template <class Steps>
    static MaskedFields Of(Steps&& steps)
    {
        SurfaceState cleared;
        SurfaceState filled;
        filled.dwords.fill(~0u);
        steps(cleared);
        steps(filled);
        MaskedFields result;
        for (size_t dword = 0; dword < cleared.dwords.size(); ++dword) {
            result.mask.dwords[dword] = ~(cleared.dwords[dword] ^ filled.dwords[dword]);
            result.fields.dwords[dword] = cleared.dwords[dword] & result.mask.dwords[dword];
        }
        return result;
    }

    /// As if the steps ran on `state`.
    void ApplyTo(SurfaceState& state) const
    {
        // On copies of fixed size, which the compiler can merge with wide moves.
        Dwords merged = state.dwords;
        const Dwords kept = mask.dwords;
        const Dwords set = fields.dwords;
        for (size_t dword = 0; dword < merged.size(); ++dword) {
            merged[dword] = (merged[dword] & ~kept[dword]) | set[dword];
        }
        state.dwords = merged;
    }

    SurfaceState fields;
    SurfaceState mask;
};

/// A shader-resource view of a resource's whole main surface in one format and of one kind of surface, as far as it
/// follows from those alone. A view of that format and kind takes it whole and adds its address, its channels, its
/// extent rounding, the auxiliary surface, its range and its plane, which the state does not set.
struct SampledView {
    SurfaceType type;
    DxgiFormat format;
    SurfaceState state;
    /// For a plain two-dimensional texture, the view of all of it in that format with its channels in order and no
    /// clamp on the level of detail: the view that a streaming engine asks for with each texture it loads. It holds all
    /// but the address and the extent rounding, which are read at each view, and the mip count, which a view may also
    /// give as all ones. A resource with auxiliary data at the view takes the road of every other view.
    std::optional<SurfaceState> whole;
};

/// What the main layout of a resource answers to the questions that each shader-resource view of it asks, asked once
/// the resource is complete. Like `LayoutDescription`, it holds as long as the layout does. The questions go by the
/// library's own names, so that a view is put together by the same code from either.
class ViewLayout {
public:
    /// `format` is the resource's, as the library names it.
    static ViewLayout Of(const RlaContext& rla, const RlaResourceInfo& layout, RlaFormat format);

    const RlaFlags* GetFlags() const { return flags_; }
    uint64_t GetWidth() const { return width_; }
    uint32_t GetHeight() const { return height_; }
    uint32_t GetDepth() const { return depth_; }
    uint32_t GetSampleCount() const { return sampleCount_; }
    RlaSamplePattern GetSampleLayout() const { return sampleLayout_; }
    uint32_t GetPitch() const { return pitch_; }
    uint32_t GetQPitch() const { return qPitch_; }
    uint32_t GetTileMode() const { return tileMode_; }
    uint32_t GetHAlign() const { return hAlign_; }
    uint32_t GetVAlign() const { return vAlign_; }
    uint32_t GetSurfaceBit() const { return surfaceBit_; }
    uint32_t GetSurfaceMode() const { return surfaceMode_; }
    uint32_t GetSurfacePair() const { return surfacePair_; }
    uint32_t GetSurfaceNibble() const { return surfaceNibble_; }
    /// As the library answers for the resource's format.
    bool IsPlanar() const { return isPlanar_; }

    /// What a shader-resource view takes from these answers, the resource's protection and its cache policy. Set once
    /// the rest is.
    MaskedFields sampledFields;
    /// For the resource's own format and its own kind of texture, the view that nearly every application asks for.
    /// Set after `sampledFields`, from which it is made.
    std::optional<SampledView> sampledView;

private:
    /// The library's own, which it keeps as long as the layout.
    const RlaFlags* flags_;
    uint64_t width_;
    uint32_t height_;
    uint32_t depth_;
    uint32_t sampleCount_;
    RlaSamplePattern sampleLayout_;
    uint32_t pitch_;
    uint32_t qPitch_;
    uint32_t tileMode_;
    uint32_t hAlign_;
    uint32_t vAlign_;
    uint32_t surfaceBit_;
    uint32_t surfaceMode_;
    uint32_t surfacePair_;
    uint32_t surfaceNibble_;
    bool isPlanar_;
};

} // namespace NUVRA
