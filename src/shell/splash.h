#pragma once

#include <QWidget>

#include <array>

class QCheckBox;
class QLabel;

namespace lindquell {

class Desktop;

// The splash window: a borderless picture from the "Splash" folder beside the program,
// shown for four seconds before the main window, with "Hide this at next startup".
class Splash : public QWidget
{
    Q_OBJECT

public:
    Splash(Desktop &desktop, QString programFolder);

    // Shows the splash and returns after its four seconds, hidden again; returns at once
    // when it is switched off or has no readable picture.
    void SplashShow();
    // Waits on the desktop's clock while the window keeps painting and taking clicks.
    void SplashPause(double seconds);
    void Check1_Click();

    QLabel *Image1 = nullptr;
    QCheckBox *Check1 = nullptr;
    std::array<QWidget *, 4> Line{}; // Line1 to Line4: left, top, right, bottom edge

private:
    Desktop &m_desktop;
    QString m_programFolder;
};

} // namespace lindquell
