#pragma once

#include "convert/documentengine.h"

namespace lindquell {

// What the programs hand the engine module; the number changes with this structure.
inline constexpr int EngineModuleAbi = 3;

struct EngineModuleArguments
{
    EngineOptions options;
    QString programDirectory; // the office's folder, holding soffice.bin
};

// The module's entry point: a new engine, or nullptr for another ABI.
using CreateEngine = DocumentEngine *(*)(int abi, const EngineModuleArguments *arguments);
inline constexpr char CreateEngineSymbol[] = "lindquell_create_engine";

} // namespace lindquell
