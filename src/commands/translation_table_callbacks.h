#pragma once

#include <velna/rla_page_tables.h>

namespace NUVRA {

/// The commands with which the Rla library updates translation tables. Their context is a `CommandQueue`, into whose
/// open internal batch they write.
extern const RlaTranslationTableCallbacks TranslationTableCallbacks;

} // namespace NUVRA
