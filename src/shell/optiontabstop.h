#pragma once

#include <QList>
#include <QObject>

class QAbstractButton;

namespace lindquell {

// Tab enters a pair of option buttons at the checked one; the arrow keys move within
// it. Qt keeps the Tab stop on the button that last had the focus instead, or on both
// until one has had it, so Tab could land on the unchecked one and then skip the checked.
class CheckedOptionTabStop : public QObject
{
public:
    CheckedOptionTabStop(const QList<QAbstractButton *> &options, QObject *parent);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void apply();

    QList<QAbstractButton *> m_options;
};

} // namespace lindquell
