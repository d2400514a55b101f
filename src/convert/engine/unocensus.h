// The census of a loaded document, run on the office's main thread as one piece of work
// (see unodocument.h). It asks the document's own collections and statistics, one call
// each where the office offers one; only the fields, the objects' alt texts, the page
// styles and (when asked, for the fonts) the styles are walked, never the text.
#pragma once

#include "convert/census.h"
#include "convert/engine/officerequest.h"

#include <com/sun/star/lang/XComponent.hpp>

#include <memory>

namespace lindquell {

OfficeWork CensusWork(css::uno::Reference<css::lang::XComponent> component, bool fonts, std::shared_ptr<Census> census);

// Whether the document holds a VBA project that a store would write out.
bool HoldsVbaProject(const css::uno::Reference<css::lang::XComponent> &component);
// Leaves the project out of the document's later stores.
void RemoveVbaProject(const css::uno::Reference<css::lang::XComponent> &component);

} // namespace lindquell
