/*
 * Lets templates work on graphics kernels by the type of their record. `StageTraits` maps such a
 * type to its stage and to the compiler entries that create, compile and release it, while the
 * functions below walk the kernel slots of one record or the five stages of a set. The primary
 * template has no definition, so a record type without a specialization is a compile error, not a
 * wrong call at run time.
 */
#pragma once

#include "shaders/shader_stage.h"

#include <velna/zxsc.h>

#include <span>

namespace NUVRA {

/// What distinguishes one stage from another, by the type of its kernel record.
template <class Head>
struct StageTraits;

template <>
struct StageTraits<VertexKernelHead> {
    static constexpr GraphicsStage Stage = GraphicsStage::Vertex;
    using Create = Zxsc::CreateVertexShader;
    using Compile = Zxsc::CompileVertexShader;
    using ReleaseShader = Zxsc::ReleaseVertexShader;
    using ReleaseKernel = Zxsc::ReleaseVertexKernel;
};

template <>
struct StageTraits<HullKernelHead> {
    static constexpr GraphicsStage Stage = GraphicsStage::Hull;
    using Create = Zxsc::CreateHullShader;
    using Compile = Zxsc::CompileHullShader;
    using ReleaseShader = Zxsc::ReleaseHullShader;
    using ReleaseKernel = Zxsc::ReleaseHullKernel;
};

template <>
struct StageTraits<DomainKernelHead> {
    static constexpr GraphicsStage Stage = GraphicsStage::Domain;
    using Create = Zxsc::CreateDomainShader;
    using Compile = Zxsc::CompileDomainShader;
    using ReleaseShader = Zxsc::ReleaseDomainShader;
    using ReleaseKernel = Zxsc::ReleaseDomainKernel;
};

template <>
struct StageTraits<GeometryKernelHead> {
    static constexpr GraphicsStage Stage = GraphicsStage::Geometry;
    using Create = Zxsc::CreateGeometryShader;
    using Compile = Zxsc::CompileGeometryShader;
    using ReleaseShader = Zxsc::ReleaseGeometryShader;
    using ReleaseKernel = Zxsc::ReleaseGeometryKernel;
};

template <>
struct StageTraits<PixelKernelHead> {
    static constexpr GraphicsStage Stage = GraphicsStage::Pixel;
    using Create = Zxsc::CreatePixelShader;
    using Compile = Zxsc::CompilePixelShader;
    using ReleaseShader = Zxsc::ReleasePixelShader;
    using ReleaseKernel = Zxsc::ReleasePixelKernel;
};

// Has neither `Stage` nor `Compile` nor `ReleaseShader`, and the mesh traits are the same, so a
// template that needs one of these cannot be instantiated for either type.
template <>
struct StageTraits<AmplificationKernelHead> {
    using Create = Zxsc::CreateAmplificationShader;
    using ReleaseKernel = Zxsc::ReleaseAmplificationKernel;
};

template <>
struct StageTraits<MeshKernelHead> {
    using Create = Zxsc::CreateMeshShader;
    using ReleaseKernel = Zxsc::ReleaseMeshKernel;
};

// Offers the compile entry alone; there is no stage or release entry to be had through these
// traits.
template <>
struct StageTraits<GeometryLtoRecord> {
    using Compile = Zxsc::CompileGeometryShaderLto;
};

/// The kernel slots of a record: two for the domain stage, three for the pixel stage, otherwise one.
template <class Head>
auto CodeOf(Head& head)
{
    // The span points into `head` and must not outlive it. Its elements are const when `head` is,
    // which lets `HasKernel` share this function.
    if constexpr (std::is_array_v<decltype(head.code)>) {
        return std::span(head.code);
    } else {
        return std::span(&head.code, 1);
    }
}

template <class Head>
bool HasKernel(const Head& head)
{
    // Looks at each slot because a later one may be filled while the first is null, as in a pixel
    // record that has only its third kernel.
    for (const KernelCode& code : CodeOf(head)) {
        if (code.data != nullptr) {
            return true;
        }
    }
    return false;
}

/// Calls `visit(stage, record)` for the five stages of the 3D pipeline, in their order.
template <class Kernels, class Visit>
void ForEachStage(Kernels& kernels, Visit visit)
{
    // The records differ in type, so `visit` has to be generic, and its body is compiled once for
    // each of them.
    visit(GraphicsStage::Vertex, kernels.vertex);
    visit(GraphicsStage::Hull, kernels.hull);
    visit(GraphicsStage::Domain, kernels.domain);
    visit(GraphicsStage::Geometry, kernels.geometry);
    visit(GraphicsStage::Pixel, kernels.pixel);
}

} // namespace NUVRA
