/*
 * Builds, for each metacommand kind that can be created, the table of names, types and byte
 * offsets of its creation descriptor. The describing functions chain calls on a `Schema`, and
 * whatever names a field ends in `Add`, which places it at the running offset; the order of the
 * calls is therefore the memory layout. `CreationSchema` builds all tables on its first call and
 * then hands out views of them.
 */
#include "metacommands/creation_schema.h"

#include "base/pinned.h"

#include <velna/metacommand_descs.h>

#include <forward_list>
#include <string>
#include <vector>

namespace NUVRA {
namespace {

using Name = const std::wstring&;

// Writes a single digit: `Stride` with index 2 gives `Stride[2]`, but index 10 would give a colon,
// so an array may have at most ten elements.
std::wstring Indexed(Name name, size_t index)
{
    return name + L'[' + static_cast<wchar_t>(L'0' + index) + L']';
}

/// Lays fields out back to back, as the descriptors do.
class Schema : Pinned {
public:
    // Not explicit, because the braced entries of the table in `CreationSchema` are
    // copy-list-initialised from the function alone.
    Schema(void (*describe)(Schema&)) { describe(*this); }

    std::span<const MetaCommandParameterDescription> Fields() const { return fields_; }

    Schema& Word(Name name) { return Add(name, MetaCommandParameterType::UInt64, sizeof(uint64_t)); }
    Schema& Float(Name name) { return Add(name, MetaCommandParameterType::Float, sizeof(float)); }
    Schema& Extents(Name name) { return Array(name, MaxTensorDimensions); }
    Schema& Spatial(Name name) { return Array(name, std::tuple_size_v<SpatialExtents>); }
    Schema& IsNull(Name owner) { return Word(owner + L".IsNull"); }

    // Takes 5 + 3 * `MaxTensorDimensions` words: five single ones, and the arrays for size, stride
    // and stride alignment.
    Schema& Tensor(Name name)
    {
        Word(name + L".DataType").Shape(name).Extents(name + L".StrideAlignment");
        return Word(name + L".BaseAlignmentInBytes").Word(name + L".PhysicalSizeInElements");
    }
    Schema& OptionalTensor(Name name) { return Tensor(name).IsNull(name); }
    Schema& LegacyTensor(Name name) { return Word(name + L".DataType").Word(name + L".Layout").Shape(name); }

    // Takes 16 bytes, as the two floats together fill one word.
    Schema& Function(Name name)
    {
        return Word(name + L".Function").Float(name + L".Params.first").Float(name + L".Params.second");
    }
    Schema& Activation(Name name) { return Function(name).IsNull(name); }

    /// Puts "Attributes." before every further name.
    Schema& BeginAttributes()
    {
        // Stays in force for the rest of the description, so the tensors have to come before it.
        // Legacy kinds do not call this, and their attributes carry bare names: `Precision`
        // instead of `Attributes.Precision`.
        prefix_ = L"Attributes.";
        return *this;
    }

private:
    Schema& Add(Name name, MetaCommandParameterType type, uint32_t size)
    {
        // The field keeps a bare pointer to the characters, so the string must not move. Nodes of
        // a `forward_list` stay in place as others are added; a growing vector would relocate
        // short strings together with their characters.
        const wchar_t* text = names_.emplace_front(prefix_ + name).c_str();
        fields_.push_back({text, type, MetaCommandParameterUse::Input, MetaCommandParameterState::Any, offset_});
        // No padding is inserted. A lone float, such as the `Epsilon` of MVN, leaves the words
        // behind it at offsets 4 above a multiple of 8.
        offset_ += size;
        return *this;
    }

    Schema& Array(Name name, size_t count)
    {
        for (size_t i = 0; i < count; ++i) {
            Word(Indexed(name, i));
        }
        return *this;
    }

    Schema& Shape(Name name)
    {
        return Word(name + L".Flags")
            .Word(name + L".DimensionCount")
            .Extents(name + L".Size")
            .Extents(name + L".Stride");
    }

    std::forward_list<std::wstring> names_;
    std::vector<MetaCommandParameterDescription> fields_;
    const wchar_t* prefix_ = L"";
    uint32_t offset_ = 0;
};

void DescribeConvolutionAttributes(Schema& schema)
{
    schema.Word(L"Mode").Word(L"Direction").Word(L"Precision");
    schema.Spatial(L"Stride").Spatial(L"Dilation").Spatial(L"StartPadding").Spatial(L"EndPadding");
    // `OutputPadding` spans all tensor dimensions, unlike the spatial arrays before it.
    schema.Word(L"DimensionCount").Extents(L"OutputPadding").Word(L"GroupCount");
    schema.Activation(L"Activation").Word(L"BindFlags");
}

// Leaves out `Function` and `Precision`: the legacy descriptor has the tensors between them, while
// the current one keeps both together behind the tensors.
void DescribePoolingWindow(Schema& schema)
{
    schema.Spatial(L"Stride").Spatial(L"WindowSize").Spatial(L"StartPadding").Spatial(L"EndPadding");
    schema.Word(L"DimensionCount").Word(L"BindFlags");
}

void DescribeLegacyConvolution(Schema& schema)
{
    schema.LegacyTensor(L"DescIn").LegacyTensor(L"DescFilter").LegacyTensor(L"DescBias").IsNull(L"DescBias");
    DescribeConvolutionAttributes(schema.LegacyTensor(L"DescOut"));
}

void DescribeLegacyGemm(Schema& schema)
{
    schema.LegacyTensor(L"DescA").LegacyTensor(L"DescB").LegacyTensor(L"DescC").IsNull(L"DescC");
    schema.LegacyTensor(L"DescOut").Word(L"Precision").Word(L"TransA").Word(L"TransB");
    schema.Float(L"Alpha").Float(L"Beta").Activation(L"Activation").Word(L"BindFlags");
}

void DescribeLegacyPooling(Schema& schema)
{
    DescribePoolingWindow(schema.Word(L"Function").LegacyTensor(L"DescIn").LegacyTensor(L"DescOut").Word(L"Precision"));
}

void DescribeConvolution(Schema& schema)
{
    schema.Tensor(L"InputDesc").Tensor(L"FilterDesc").OptionalTensor(L"BiasDesc").Tensor(L"OutputDesc");
    DescribeConvolutionAttributes(schema.BeginAttributes());
}

void DescribeGemm(Schema& schema)
{
    schema.Tensor(L"ADesc").Tensor(L"BDesc").OptionalTensor(L"CDesc").Tensor(L"OutputDesc");
    schema.BeginAttributes().Word(L"Precision").Word(L"ATransform").Word(L"BTransform");
    schema.Float(L"Alpha").Float(L"Beta").Activation(L"Activation").Word(L"BindFlags");
}

void DescribeMvn(Schema& schema)
{
    schema.Tensor(L"InputDesc").OptionalTensor(L"ScaleDesc").OptionalTensor(L"BiasDesc").Tensor(L"OutputDesc");
    schema.BeginAttributes().Word(L"Precision").Word(L"CrossChannel").Word(L"NormalizeVariance");
    schema.Float(L"Epsilon").Activation(L"Activation").Word(L"BindFlags");
}

void DescribePooling(Schema& schema)
{
    schema.Tensor(L"InputDesc").Tensor(L"OutputDesc");
    DescribePoolingWindow(schema.BeginAttributes().Word(L"Function").Word(L"Precision"));
}

void DescribeLstm(Schema& schema)
{
    schema.Tensor(L"InputDesc").Tensor(L"WeightDesc").Tensor(L"RecurrenceDesc");
    for (const wchar_t* name : {L"BiasDesc", L"HiddenInitDesc", L"CellMemInitDesc", L"SequenceLengthsDesc",
                                L"PeepholeDesc", L"SingleOutputDesc", L"SequenceOutputDesc", L"CellSingleOutputDesc"}) {
        schema.OptionalTensor(name);
    }
    schema.BeginAttributes().Word(L"Precision");
    // The count is taken from the descriptor's own array, so the schema follows its length. These
    // functions have no `IsNull` word, unlike the `Activation` of the other kinds.
    for (size_t i = 0; i < std::tuple_size_v<decltype(LstmAttributes::activation)>; ++i) {
        schema.Function(Indexed(L"Activation", i));
    }
    schema.Word(L"Direction").Float(L"ClipThreshold").Word(L"UseClipThreshold");
    schema.Word(L"CoupleInputForget").Word(L"BindFlags");
}

} // namespace

std::span<const MetaCommandParameterDescription> CreationSchema(MetaCommandKind kind)
{
    // In the order of `MetaCommandKind`.
    static const Schema schemas[] = {
        {DescribeLegacyConvolution}, {DescribeLegacyGemm}, {DescribeLegacyPooling},
        {DescribeConvolution},       {DescribeGemm},       {DescribeMvn},
        {DescribePooling},           {DescribeLstm},
    };
    // The kind is used as the index without a check, so a new kind needs its entry at the matching
    // place in the table.
    return schemas[static_cast<size_t>(kind)].Fields();
}

} // namespace NUVRA
