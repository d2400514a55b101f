// The census of a loaded document, run on the office's main thread as one piece of work
// (see unodocument.h). It asks the document's own collections and statistics, one call
// each where the office offers one; only the fields, the draw page (for alt texts), the
// page styles and the sections are walked, never the text. Each remote call is a round
// trip to the office: an object's properties are read in one call where it allows.
#pragma once

#include "convert/census.h"
#include "convert/engine/officerequest.h"

#include <com/sun/star/lang/XComponent.hpp>

#include <memory>
#include <optional>

namespace lindquell {

// `scan` adds what only a scan reports: the compatibility mode, and which of `fonts` (the
// fonts the document names) the office does not have.
OfficeWork CensusWork(css::uno::Reference<css::lang::XComponent> component, bool scan, std::optional<QStringList> fonts,
                      std::shared_ptr<Census> census);

// Whether the document holds a VBA project that a store would write out.
bool HoldsVbaProject(const css::uno::Reference<css::lang::XComponent> &component);
// Leaves the project out of the document's later stores.
void RemoveVbaProject(const css::uno::Reference<css::lang::XComponent> &component);

} // namespace lindquell
