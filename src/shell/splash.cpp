/*
 * Builds the splash window's picture, check box and four edge lines, and shows the window once at
 * start-up. SplashShow checks the saved ShowAgain value, loads the picture named by
 * FirstSplashFile from the Splash folder, and lays out the controls from the picture's size in
 * twips. It then centres the window and blocks in SplashPause for four seconds while events keep
 * running. Ticking the box saves the setting at once.
 */
#include "shell/splash.h"

#include "core/desktop.h"
#include "core/settings.h"
#include "shell/fileexists.h"
#include "shell/layout.h"
#include "shell/skin.h"
#include "shell/splashlayout.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QScreen>
#include <QTimer>

namespace lindquell {

namespace {

const QString ShowAgainKey = QStringLiteral("ShowAgain");

// How often the wait looks at the clock: often enough to end on time, rarely enough to
// leave the processor alone.
constexpr int ClockPollMs = 20;

QRect PixelRect(const QRect &twips)
{
    return TwipsRect(twips.left(), twips.top(), twips.width(), twips.height());
}

// A one-pixel line given in twips, cut off at the window's edges.
QRect LinePixels(const QLine &twips, const QSize &window)
{
    // The ends may come in either order, and a line whose ends round to the same pixel still gets
    // width or height 1. For example, (0,0) to (1000,0) in twips gives left 0, width 67 and height
    // 1.
    const int left = Pixels(qMin(twips.x1(), twips.x2()));
    const int top = Pixels(qMin(twips.y1(), twips.y2()));
    const int width = qMax(1, Pixels(qMax(twips.x1(), twips.x2())) - left);
    const int height = qMax(1, Pixels(qMax(twips.y1(), twips.y2())) - top);
    // Intersected with the window rectangle, so any part beyond the edges is dropped.
    return QRect(left, top, width, height).intersected(QRect(QPoint(0, 0), window));
}

} // namespace

Splash::Splash(Desktop &desktop, QString programFolder)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint)
    , m_desktop(desktop)
    , m_programFolder(std::move(programFolder))
{
    setObjectName(QStringLiteral("Splash"));
    PaintBackground(this, Qt::white);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Design-time geometry; SplashShow replaces it with the layout computed for the loaded
    // picture.
    Image1->setGeometry(TwipsRect(120, 240, 1215, 855));
    PaintBackground(Image1, Qt::white);

    Check1 = new QCheckBox(QStringLiteral("Hide this at next startup"), this);
    Check1->setObjectName(QStringLiteral("Check1"));
    Check1->setGeometry(TwipsRect(120, 1200, 4215, 375));
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(9);
    font.setBold(true);
    Check1->setFont(font);
    PaintBackground(Check1, Qt::white);
    connect(Check1, &QCheckBox::clicked, this, &Splash::Check1_Click);

    // The lines are plain widgets filled with the text colour; SplashShow sizes them later.
    const QColor lineColour = palette().color(QPalette::WindowText);
    for (int i = 0; i < 4; ++i) {
        Line[i] = new QWidget(this);
        Line[i]->setObjectName(QStringLiteral("Line%1").arg(i + 1));
        PaintBackground(Line[i], lineColour);
    }
}

void Splash::SplashShow()
{
    // Returns before anything is shown unless SplashDue accepts the stored value, which defaults
    // to "0" when none is saved.
    if (!SplashDue(GetSetting(ShowAgainKey, QStringLiteral("0"))))
        return;
    const QString folder = m_programFolder + QStringLiteral("/Splash/");
    const QString path = folder + FirstSplashFile(folder);
    if (!FileExists(path))
        return;
    setWindowTitle(QStringLiteral("Lindquell"));

    QImageReader reader(path);
    // Orientation tags are ignored, so the picture keeps its stored width and height, which is
    // what the layout is computed from.
    reader.setAutoTransform(false);
    const QImage picture = reader.read();
    if (picture.isNull())
        return; // not a picture we can read: start without a splash
    Image1->setPixmap(QPixmap::fromImage(picture));

    // The layout works in twips: a 200 by 100 pixel picture is passed as 3000 by 1500.
    const SplashLayout layout
        = SplashLayout::forPicture(QSize(picture.width() * TwipsPerPixel, picture.height() * TwipsPerPixel));
    // The window rectangle is converted back to pixels; it fixes the window size and bounds the
    // clipping of the lines.
    const QRect window = PixelRect(QRect(QPoint(0, 0), layout.window));
    setFixedSize(window.size());
    Image1->setGeometry(PixelRect(layout.picture));
    Check1->setGeometry(PixelRect(layout.checkBox));
    for (int i = 0; i < 4; ++i) {
        Line[i]->setGeometry(LinePixels(layout.lines.at(i), window.size()));
        // Raised so the edge lines are drawn over the picture and check box where they overlap.
        Line[i]->raise();
    }

    // Placed before it is shown, so it does not appear somewhere else first.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(CenteredPosition(screen->geometry(), frameGeometry().size()));
    show();
    // The nested event loop lets the check box be clicked during the four seconds.
    SplashPause(4);
    hide();
}

void Splash::SplashPause(double seconds)
{
    const double start = m_desktop.clockSeconds();
    const auto elapsed = [&] { return m_desktop.clockSeconds() - start >= seconds; };
    // A zero or negative wait returns at once, without starting a loop.
    if (elapsed())
        return;
    // Sleeps in the event loop between looks at the clock instead of spinning.
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(ClockPollMs);
    // The clock is checked every ClockPollMs, so the wait can run up to about that long past the
    // requested time.
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (elapsed())
            loop.quit();
    });
    poll.start();
    loop.exec();
}

void Splash::Check1_Click()
{
    // Saved on every click, so the state at the last click before the splash closes is the one
    // kept: "1" when ticked.
    SaveSetting(ShowAgainKey, Check1->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

} // namespace lindquell
