#pragma once

#include <QObject>

class QSocketNotifier;

namespace lindquell {

// SIGTERM, SIGINT and SIGHUP (a logout, Ctrl+C in the terminal it was started from) end
// the application's event loops, also in the middle of a run, so that main() returns
// and its offices and their profiles end with it instead of being left behind. One per
// process.
class QuitOnSignals : public QObject
{
    Q_OBJECT

public:
    explicit QuitOnSignals(QObject *parent = nullptr);
    ~QuitOnSignals() override;

    // The status the program ends with once a signal came: 128 + its number; 0 before.
    // The application's own loop, started after the quit, would run on regardless: check
    // this before starting it.
    int exitStatus() const { return m_exitStatus; }

Q_SIGNALS:
    // Emitted before the event loops are told to end.
    void caught(int exitStatus);

private:
    QSocketNotifier *m_notifier = nullptr;
    int m_exitStatus = 0;
};

} // namespace lindquell
