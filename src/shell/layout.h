#pragma once

#include <QRect>

namespace lindquell {

// Positions and sizes are designed in twips; 15 twips make one pixel at 96 dpi.
constexpr int TwipsPerPixel = 15;

constexpr int Pixels(int twips)
{
    return (twips * 2 + TwipsPerPixel) / (2 * TwipsPerPixel); // rounded
}

constexpr QRect TwipsRect(int left, int top, int width, int height)
{
    return QRect(Pixels(left), Pixels(top), Pixels(width), Pixels(height));
}

// Left and top that put a window of `outer` size in the middle of `screen`; no clamping,
// so a window larger than the screen gets negative coordinates.
QPoint CenteredPosition(const QRect &screen, const QSize &outer);

} // namespace lindquell
