#include "entry/adapter.h"

namespace NUVRA {

Adapter::Adapter(const AdapterRecord& record, RuntimeAdapterHandle runtimeAdapter)
    : context_(record, runtimeAdapter),
      compiler_(context_.record, context_.settings.compilerOptions, context_.toolHooks.enabled), companion_(nullptr)
{}

} // namespace NUVRA
