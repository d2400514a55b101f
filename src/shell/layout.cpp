/*
 * Computes the top-left corner that centres a window on a screen.
 */
#include "shell/layout.h"

#include <cmath>

namespace lindquell {

QPoint CenteredPosition(const QRect &screen, const QSize &outer)
{
    // Flooring rounds odd negative free space down: -5 gives -3, where integer division would give
    // -2.
    const auto half = [](int free) { return static_cast<int>(std::floor(free / 2.0)); };
    return {screen.left() + half(screen.width() - outer.width()),
            screen.top() + half(screen.height() - outer.height())};
}

} // namespace lindquell
