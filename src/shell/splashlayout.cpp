/*
 * Works out the splash window's geometry in twips from the picture's size, decides from the stored
 * setting whether the splash is shown, and picks the picture file from a folder. Only forPicture
 * uses the constants below; the two free functions stand apart.
 */
#include "shell/splashlayout.h"

#include <QDir>

namespace lindquell {

namespace {
constexpr int StripHeight = 300;
constexpr int LineLength = 10000;
const QRect CheckBoxDesign(120, 1200, 4215, 375);
} // namespace

SplashLayout SplashLayout::forPicture(QSize pictureTwips)
{
    const int w = pictureTwips.width();
    const int h = pictureTwips.height();
    SplashLayout layout;
    layout.window = QSize(w, h + StripHeight);
    layout.picture = QRect(0, 0, w, h + StripHeight);
    // The box's bottom sits 20 twips above the window's bottom edge. For example, a picture 3000
    // twips high gives a window 3300 high, so the box's top is 3300 - 375 - 20 = 2905.
    layout.checkBox = QRect(CheckBoxDesign.left(), (h + StripHeight) - CheckBoxDesign.height() - 20,
                            CheckBoxDesign.width(), CheckBoxDesign.height());
    layout.lines = {QLine(0, 0, 0, LineLength), QLine(0, 0, LineLength, 0), QLine(w - 10, 0, w - 10, LineLength),
                    QLine(0, h + 290, LineLength, h + 290)};
    return layout;
}

bool SplashDue(const QString &showAgain)
{
    bool number = false;
    const double value = showAgain.trimmed().toDouble(&number);
    // A value that is not a number at all gives true, as does 0. For example, "abc" gives true and
    // "1" gives false.
    return !number || value == 0;
}

QString FirstSplashFile(const QString &folder)
{
    // No QDir::Hidden and no QDir::System: dot files, sockets, pipes and devices are
    // passed over, so nothing can block the picture loader.
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    return names.isEmpty() ? QString() : names.first();
}

} // namespace lindquell
