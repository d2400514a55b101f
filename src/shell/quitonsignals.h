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
public:
    explicit QuitOnSignals(QObject *parent = nullptr);
    ~QuitOnSignals() override;

private:
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace lindquell
