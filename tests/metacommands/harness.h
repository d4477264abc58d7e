#pragma once

#include "base/bytes.h"
#include "ml/geometry.h"
#include "tensors.h"

#include <velna/adapter_record.h>
#include <velna/metacommand.h>
#include <velna/result.h>

#include <memory>
#include <ostream>
#include <string>

namespace NUVRA {

/// An adapter that runs every metacommand, with work groups of up to 512 items.
AdapterRecord MlAdapter(uint32_t product = 1270, int32_t generation = 15);

/// A launch as the GPU sees it.
struct SeenLaunch {
    std::string entry;
    std::string options;
    std::vector<std::string> buffers; ///< Parameter names without "Resource"; empty for a null handle.
    std::vector<uint32_t> scalars;
    LaunchSize groups;
    bool synced;
};

void PrintTo(const LaunchSize& size, std::ostream* stream);

/// A metacommand from the application's side, with a buffer of the required size for each resource parameter. Buffers
/// go by the parameter's name without "Resource". They start out as NaNs and lie between guards of NaNs, so a stray
/// read spoils the result, and a stray write fails the test.
class TestMetaCommand {
public:
    TestMetaCommand(const Guid& id, ByteSpan desc, const AdapterRecord& adapter);
    template <class Desc>
    TestMetaCommand(const Guid& id, const Desc& desc, const AdapterRecord& adapter = MlAdapter())
        : TestMetaCommand(id, BytesOf(desc), adapter)
    {}
    ~TestMetaCommand();

    uint64_t RequiredSize(MetaCommandStage stage, const std::string& buffer) const;

    void Upload(const std::string& buffer, const MetaCommandTensorDesc& tensor, const Values& values);
    Values UploadRandom(const std::string& buffer, const MetaCommandTensorDesc& tensor);

    /// Turns the buffer back into NaNs.
    void Discard(const std::string& buffer);

    /// Fails the test when anything between the tensor's elements has been written.
    Values Download(const std::string& buffer, const MetaCommandTensorDesc& tensor) const;

    /// Records a stage and runs it.
    std::vector<SeenLaunch> Initialize();
    std::vector<SeenLaunch> Execute();

    /// Submits a stage to a GPU that only looks at its launches, which spares the time to compile their kernels.
    std::vector<SeenLaunch> Record(MetaCommandStage stage = MetaCommandStage::Execution);

    /// Records with only the first `size` bytes of the parameters. Returns the code that was reported, or S_OK.
    HRESULT RecordTruncated(MetaCommandStage stage, size_t size, std::vector<SeenLaunch>& launches);

    /// Records a stage with a view of only the first `bytes` bytes of one buffer. Returns the code that was reported,
    /// or S_OK; what was refused launches nothing, and what was accepted launches something.
    HRESULT RecordWithView(MetaCommandStage stage, const std::string& buffer, uint64_t bytes);

    /// A managed tensor that initialisation copies into the persistent resource, at an element offset.
    struct PersistentCopy {
        const char* source;
        uint32_t elements;
        uint32_t offset;
    };

    /// Checks that initialisation makes exactly these copies, in order, and records nothing without parameters.
    void ExpectInitialCopies(std::initializer_list<PersistentCopy> copies);

private:
    struct State;
    std::unique_ptr<State> state_;
};

struct Verdict {
    HRESULT code;
    std::string text; ///< Of the rule that refused.
};

/// What comes of creating the metacommand.
Verdict TryCreate(const Guid& id, ByteSpan desc, const AdapterRecord& adapter = MlAdapter());

/// One change to a supported descriptor, and a piece of the text that it is refused with.
template <class Desc>
struct RefusedChange {
    const char* text;
    void (*change)(Desc&);
    HRESULT code = DXGI_ERROR_UNSUPPORTED;
};

void ExpectVerdict(const Verdict& verdict, HRESULT code, const char* text);

template <class Desc>
void ExpectRefusals(const Guid& id, const Desc& supported, std::initializer_list<RefusedChange<Desc>> changes)
{
    ExpectVerdict(TryCreate(id, BytesOf(supported)), S_OK, "");
    for (const RefusedChange<Desc>& row : changes) {
        alignas(8) Desc desc = supported;
        row.change(desc);
        ExpectVerdict(TryCreate(id, BytesOf(desc)), row.code, row.text);
    }
}

} // namespace NUVRA
