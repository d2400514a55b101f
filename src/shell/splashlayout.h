#pragma once

#include <QLine>
#include <QRect>
#include <QSize>
#include <QString>

#include <array>

namespace lindquell {

// Where everything of the splash window goes, in twips, for a picture of the given size:
// the window is the picture plus a 300-twip strip, the check box sits at the bottom edge,
// and four 10000-twip lines frame the window (cut off where they leave it).
struct SplashLayout
{
    QSize window;
    QRect picture; // where the picture box goes; the picture itself is drawn at its top left
    QRect checkBox;
    std::array<QLine, 4> lines; // left, top, right, bottom edge

    static SplashLayout forPicture(QSize pictureTwips);
};

// The splash is due when the stored "ShowAgain" reads as the number 0; anything that is
// no number counts as 0, so a damaged setting brings the splash back rather than hiding
// it for good.
bool SplashDue(const QString &showAgain);

// The first ordinary, non-hidden file that the folder's listing yields, in the file
// system's order; empty when there is none.
QString FirstSplashFile(const QString &folder);

} // namespace lindquell
