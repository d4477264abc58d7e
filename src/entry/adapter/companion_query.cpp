/*
 * Answers the protected-session queries from the adapter record and reports problems as result
 * codes. `CompanionQuery` chooses by query type: support and type count share `Answer`, while the
 * list of types goes through `ListSessionTypes`.
 */
#include "entry/adapter.h"
#include "entry/adapter/caps.h"
#include "platform/handles.h"

namespace NUVRA {
namespace {

// A positive value, which `SUCCEEDED` would accept; `GetCaps` compares with `S_OK` and so still
// takes over.
constexpr HRESULT NotHandled = 5;
constexpr Guid HardwareProtectedSession{0x62B0084E, 0xC70E, 0x4DAA, {0xA1, 0x09, 0x30, 0xFF, 0x8D, 0x5A, 0x04, 0x82}};

bool Protects(const AdapterRecord& record, Capability since)
{
    return record.Has(AdapterFlag::ProtectedSessions) && record.Has(since);
}

HRESULT Answer(void* output, bool answer)
{
    if (!output) {
        return E_POINTER;
    }
    static_cast<ProtectedSessionReply*>(output)->answer = answer;
    return S_OK;
}

HRESULT ListSessionTypes(const AdapterRecord& record, const ProtectedSessionTypesReply* reply)
{
    if (!reply || !reply->types) {
        return E_POINTER;
    }
    // Tests the same capability as the type count, so a count of 1 goes with one entry written
    // here. With a count of 0 the call succeeds and writes nothing.
    if (Protects(record, Capability::InterfaceC0046)) {
        *reply->types = HardwareProtectedSession;
    }
    return S_OK;
}

} // namespace

HRESULT CompanionQuery(AdapterHandle handle, const GetCapsArgs* args)
{
    const Adapter* adapter = ObjectOrNull(handle);
    if (!adapter || !args) {
        return NotHandled;
    }
    const AdapterRecord& record = adapter->Record();
    switch (args->type) {
    case CapsType::ProtectedSessionSupport: return Answer(args->output, Protects(record, Capability::InterfaceC0032));
    case CapsType::ProtectedSessionTypeCount: return Answer(args->output, Protects(record, Capability::InterfaceC0046));
    case CapsType::ProtectedSessionTypes:
        return ListSessionTypes(record, static_cast<const ProtectedSessionTypesReply*>(args->output));
    default: return E_NOTIMPL;
    }
}

} // namespace NUVRA
