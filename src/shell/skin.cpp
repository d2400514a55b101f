/*
 * Implements the style-sheet skin and the start-up skin step. ApplySkin checks for the skin file,
 * gives the window and some of its controls the button-face colour, then calls the engine's load,
 * options, switches and applyWindow in that order. StyleSheetSkin applies the file's text only if
 * it could be read, and merely stores its options and switch bits.
 */
#include "shell/skin.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QRadioButton>
#include <QWidget>

namespace lindquell {

namespace {

// The control kinds that get the button-face background in ApplySkin; every other kind keeps its
// own colours.
bool TakesButtonFace(const QWidget *control)
{
    return qobject_cast<const QRadioButton *>(control) || qobject_cast<const QCheckBox *>(control)
        || qobject_cast<const QGroupBox *>(control) || qobject_cast<const QLabel *>(control);
}

} // namespace

void PaintBackground(QWidget *widget, const QColor &colour)
{
    // Buttons (check boxes, option buttons) fill with the Button role, the rest with Window.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    // The widget's own background role is set as well, because for some controls it is not Window,
    // so the fill shows whichever role they paint with.
    palette.setColor(widget->backgroundRole(), colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

void StyleSheetSkin::loadSkin(const QString &path, const QString &)
{
    QFile file(path);
    m_loaded = file.open(QIODevice::ReadOnly | QIODevice::Text);
    // A skin that cannot be read leaves the window as it is; the program goes on.
    m_styleSheet = m_loaded ? QString::fromUtf8(file.readAll()) : QString();
}

void StyleSheetSkin::setSwitch(int member, bool on)
{
    // Members outside 0 to 31 are ignored, because shifting a 32-bit value that far is undefined.
    if (member < 0 || member >= 32)
        return;
    const quint32 bit = quint32(1) << member;
    m_switches = on ? (m_switches | bit) : (m_switches & ~bit);
}

bool StyleSheetSkin::switchIsOn(int member) const
{
    return member >= 0 && member < 32 && (m_switches & (quint32(1) << member));
}

void StyleSheetSkin::applyWindow(QWidget *window)
{
    if (window && m_loaded)
        window->setStyleSheet(m_styleSheet);
}

void ApplySkin(QWidget &window, const QString &programFolder, SkinEngine &engine)
{
    const QString path = programFolder + QStringLiteral("/x/o.cjs");
    if (!QFileInfo(path).isFile())
        return; // a folder of that name is no skin

    const QColor buttonFace = QGuiApplication::palette().color(QPalette::Active, QPalette::Button);
    PaintBackground(&window, buttonFace);
    // findChildren searches recursively, so controls inside frames are painted too; child widgets
    // that are separate windows are skipped.
    const auto controls = window.findChildren<QWidget *>();
    for (QWidget *control : controls)
        if (!control->isWindow() && TakesButtonFace(control))
            PaintBackground(control, buttonFace);

    engine.loadSkin(path, QString());
    engine.setApplyOptions(engine.applyOptions() | 1);
    engine.setSwitch(5, true);
    engine.setSwitch(10, true);
    engine.applyWindow(&window);
}

} // namespace lindquell
