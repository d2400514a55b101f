// A drag source for trying drops by hand or from a script: a small window that starts a
// drag of the given URLs, exactly as given, when the mouse is pressed on it and moved.
// When the drag ends it prints the action the target answered ("CopyAction",
// "MoveAction", "IgnoreAction", ...) and quits a little later.
//
//   lindquell-dragsource [--offer copy|move|copymove] [--propose copy|move] URL...
//
// Default: offered as Copy or Move, Move proposed, as a file manager does with Shift held.

#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QMetaEnum>
#include <QMimeData>
#include <QMouseEvent>
#include <QTextStream>
#include <QTimer>
#include <QUrl>

namespace {

class DragSource : public QLabel
{
public:
    DragSource(const QList<QUrl> &urls, Qt::DropActions offered, Qt::DropAction proposed)
        : QLabel(QStringLiteral("drag me"))
        , m_urls(urls)
        , m_offered(offered)
        , m_proposed(proposed)
    {
        setWindowTitle(QStringLiteral("lindquell-dragsource"));
        setAlignment(Qt::AlignCenter);
        setFixedSize(160, 80);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override { m_pressedAt = event->position().toPoint(); }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!(event->buttons() & Qt::LeftButton)
            || (event->position().toPoint() - m_pressedAt).manhattanLength() < QApplication::startDragDistance())
            return;
        auto *drag = new QDrag(this);
        auto *data = new QMimeData;
        data->setUrls(m_urls);
        drag->setMimeData(data);
        const Qt::DropAction answer = drag->exec(m_offered, m_proposed);
        QTextStream(stdout) << QMetaEnum::fromType<Qt::DropAction>().valueToKey(answer) << Qt::endl;
        // The target asks for the data only after the drop; a source that is gone by then
        // leaves it waiting.
        QTimer::singleShot(3000, qApp, &QApplication::quit);
    }

private:
    QList<QUrl> m_urls;
    Qt::DropActions m_offered;
    Qt::DropAction m_proposed;
    QPoint m_pressedAt;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    Qt::DropAction proposed = Qt::MoveAction;
    QList<QUrl> urls;
    QStringList args = QApplication::arguments().mid(1);
    while (!args.isEmpty()) {
        const QString arg = args.takeFirst();
        if (arg == u"--offer" && !args.isEmpty()) {
            const QString value = args.takeFirst();
            offered = {};
            if (value.contains(u"copy"))
                offered |= Qt::CopyAction;
            if (value.contains(u"move"))
                offered |= Qt::MoveAction;
        } else if (arg == u"--propose" && !args.isEmpty()) {
            proposed = args.takeFirst() == u"copy" ? Qt::CopyAction : Qt::MoveAction;
        } else {
            urls << QUrl(arg);
        }
    }
    if (urls.isEmpty() || !offered) {
        QTextStream(stderr) << "usage: lindquell-dragsource [--offer copy|move|copymove] [--propose copy|move] URL...\n";
        return 2;
    }
    DragSource source(urls, offered, proposed);
    source.show();
    return app.exec();
}
