/*
 * Declares the Desktop implementation that shows real Qt dialogs, opens URLs through the desktop
 * services, and supplies a time-seeded random source and an elapsed-time clock.
 */
#pragma once

#include "core/desktop.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <random>

namespace lindquell {

// The real dialogs and effects, owned by the main window once it exists.
class QtDesktop : public Desktop
{
public:
    QtDesktop();

    void setOwner(QWidget *owner) { m_owner = owner; }

    int messageBox(const QString &text, const QString &title, MessageStyle style) override;
    QString inputBox(const QString &prompt, const QString &title, const QString &defaultAnswer) override;
    QString showOpen(const OpenDialogSettings &settings) override;
    QString browseForFolder(const QString &prompt) override;
    void openUrl(const QUrl &url) override;
    double randomUnit() override;
    double clockSeconds() override;

private:
    QWidget *owner() const;

    // A QPointer goes null when the owner widget is deleted, so owner() then returns null and the
    // dialogs stand alone.
    QPointer<QWidget> m_owner;
    // Seeded from the milliseconds since midnight, so each start draws a different sequence.
    std::mt19937 m_random;
    QElapsedTimer m_clock;
};

} // namespace lindquell
