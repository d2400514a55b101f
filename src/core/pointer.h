#pragma once

namespace lindquell {

// The main window's pointer setting, one value for the window and all its controls.
enum MousePointer { PointerDefault = 0, PointerHourglass = 11, PointerCustom = 99 };

} // namespace lindquell
