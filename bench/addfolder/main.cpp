// "Add All Word Files In Folder" on a large generated tree, driven through the real
// window (offscreen) with scripted dialogs, against `find TREE -iname '*.doc'`.
//
//   bench_addfolder [TREE]   (without TREE a tree of 100,000 files in 5,000 folders is
//                             generated in a temporary folder and removed afterwards)

#include "filelist/filelistmodel.h"
#include "filelist/folderscan.h"
#include "fakeautomation.h"
#include "scripteddesktop.h"
#include "shell/form1.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace lindquell;

namespace {

// These three constants fix the shape of the generated tree. Each "Dept" folder holds
// FilesPerFolder files plus SubFolders "Project" folders of FilesPerFolder files each, so 50 × 100
// folders × 20 files gives 100,000 files.
constexpr int TopFolders = 50;
constexpr int SubFolders = 99; // 50 + 50 * 99 = 5,000 folders
constexpr int FilesPerFolder = 20;

// Builds "Dept NN" folders under root, each with "Project NN" subfolders, and fills every folder
// with FilesPerFolder empty files; mkpath makes missing parents, root included.
void MakeTree(const QString &root)
{
    // Every file matches, so the list ends with all 100,000; one in five is in capitals.
    const char *kinds[] = {"%1.doc", "%1.doc", "%1.doc", "%1.doc", "%1.DOC"};
    // n runs on across all folders, so every name carries a unique six-digit number, from "Report
    // 000001" to "Report 100000". kinds[i % 5] gives ".DOC" to the files at i = 4, 9, 14 and 19 of
    // each folder.
    int n = 0;
    const auto fill = [&](const QString &folder) {
        QDir().mkpath(folder);
        for (int i = 0; i < FilesPerFolder; ++i) {
            QFile file(folder + u'/' + QString::fromLatin1(kinds[i % 5]).arg(QStringLiteral("Report %1").arg(++n, 6, 10, QLatin1Char('0'))));
            // Opening for writing is what creates the file; it stays empty because only names are
            // matched.
            file.open(QIODevice::WriteOnly);
        }
    };
    for (int t = 0; t < TopFolders; ++t) {
        const QString top = root + QStringLiteral("/Dept %1").arg(t, 2, 10, QLatin1Char('0'));
        fill(top);
        for (int s = 0; s < SubFolders; ++s)
            fill(top + QStringLiteral("/Project %1").arg(s, 2, 10, QLatin1Char('0')));
    }
}

// Reads this process's resident memory in KiB from the "VmRSS:" line of /proc/self/status; "VmRSS:
// 123456 kB" gives 123456. Returns -1 when no such line is read.
long RssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// Wall time of one find run, the number of paths it printed, and how many of those have a file
// name starting with '~'.
struct FindResult
{
    double seconds;
    int lines;
    int lockFiles;
};

// -iname matches case-insensitively, so the ".DOC" names count too; waitForFinished(-1) waits
// without a time limit.
FindResult RunFind(const QString &tree)
{
    QProcess find;
    QElapsedTimer clock;
    clock.start();
    find.start(QStringLiteral("find"), {tree, QStringLiteral("-iname"), QStringLiteral("*.doc")});
    find.waitForFinished(-1);
    const double seconds = clock.nsecsElapsed() / 1e9;
    const QList<QByteArray> lines = find.readAllStandardOutput().split('\n');
    int count = 0, locks = 0;
    for (const QByteArray &line : lines) {
        // The output ends in a newline, so split leaves an empty last element that must not be
        // counted.
        if (line.isEmpty())
            continue;
        ++count;
        // Only the part after the last '/' is tested, so a folder whose name starts with '~' does
        // not make its files count.
        if (line.mid(line.lastIndexOf('/') + 1).startsWith('~'))
            ++locks;
    }
    return {seconds, count, locks};
}

} // namespace

int main(int argc, char *argv[])
{
    // Set before QApplication is built so that the window runs without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // Declared at main's scope so that a generated tree stays until main returns and goes with the
    // QTemporaryDir.
    QTemporaryDir tmp;
    QString tree = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (tree.isEmpty()) {
        tree = tmp.path() + QStringLiteral("/tree");
        QElapsedTimer made;
        made.start();
        MakeTree(tree);
        std::printf("generated %d folders, %d files in %.1f s\n", TopFolders * (SubFolders + 1),
                    TopFolders * (SubFolders + 1) * FilesPerFolder, made.elapsed() / 1000.0);
    }

    ScriptedDesktop desktop;
    Form1 form(desktop, QuietEngine());
    form.files().addColumnHeader(QStringLiteral(" Word File(s)"));
    form.show();
    app.processEvents();

    // This run's result is thrown away so that both find and the window read folders already in
    // the file system cache.
    RunFind(tree); // warms the cache for both
    const long rssEmpty = RssKiB();
    constexpr int Rounds = 3;
    for (int round = 1; round <= Rounds; ++round) {
        const FindResult find = RunFind(tree);

        form.PushButton5_Click();
        app.processEvents();
        const long rssBefore = RssKiB();
        // The answers are queued before PushButton4_Click, which runs to its end inside this call,
        // so its dialogs find them waiting in ScriptedDesktop.
        desktop.inputAnswers << QStringLiteral("doc");
        desktop.folderAnswers << tree;

        // Ticks only run when the scan yields: the longest gap is the longest time the
        // window could not answer.
        QElapsedTimer clock;
        // The 1 ms timer records the clock on each tick; ticks are delivered only when the click
        // handler lets events run, so the gaps between them are stretches in which the window
        // could not answer.
        QList<qint64> ticks;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, &form, [&] { ticks << clock.nsecsElapsed(); });
        ticker.start();
        clock.start();
        form.PushButton4_Click();
        // end is taken as soon as the click returns, before the processEvents that lays out the
        // view; shown includes that layout.
        const qint64 end = clock.nsecsElapsed();
        ticker.stop();
        app.processEvents(); // let the view lay out what was added
        const qint64 shown = clock.nsecsElapsed();

        // previous starts at 0, so the first gap runs from the clock's start to the first tick;
        // ticks at 3, 5 and 40 ms give gaps of 3, 2 and 35 ms and a longest gap of 35 ms.
        qint64 longestGap = 0, previous = 0;
        for (qint64 t : std::as_const(ticks)) {
            longestGap = std::max(longestGap, t - previous);
            previous = t;
        }
        // With no ticks at all, previous stays 0 and the tail is the whole call.
        const qint64 tail = end - previous; // listing and appending, which do not yield

        std::printf("round %d: list filled with %d items in %.3f s (%.3f s until shown); find: %d lines (%d of them ~ names) "
                    "in %.3f s; ratio %.2f\n",
                    round, form.files().count(), end / 1e9, shown / 1e9, find.lines, find.lockFiles, find.seconds,
                    (end / 1e9) / find.seconds);
        std::printf("         window answered %lld times; longest gap while walking %.1f ms; final stretch without "
                    "yielding %.1f ms\n",
                    static_cast<long long>(ticks.size()), longestGap / 1e6, tail / 1e6);
        std::printf("         memory: %ld KiB resident before, %ld KiB after (+%.1f MiB for %d items; empty window %ld KiB)\n",
                    rssBefore, RssKiB(), (RssKiB() - rssBefore) / 1024.0, form.files().count(), rssEmpty);
        // The list is expected to leave out '~' names, so it is compared with find's count minus
        // those.
        if (form.files().count() != find.lines - find.lockFiles)
            std::printf("         MISMATCH: the list should hold find's lines without the ~ names\n");
    }

    // The scan alone, without the window, for comparison.
    QElapsedTimer bare;
    bare.start();
    // Each folder carries a trailing '/' for CollectSubFolders; that last character is chopped off
    // again before ListFiles.
    QStringList folders = {tree + u'/'};
    CollectSubFolders(folders, true);
    // The walk is timed before any listing, so the listing time printed is the total less the
    // walk.
    const double walk = bare.nsecsElapsed() / 1e9;
    qsizetype names = 0;
    for (QString folder : std::as_const(folders)) {
        folder.chop(1);
        names += ListFiles(folder, QStringLiteral("*.doc")).size();
    }
    std::printf("scan alone (no window, no list): %lld folders, %lld names in %.3f s (walk %.3f s, listing %.3f s)\n",
                static_cast<long long>(folders.size()), static_cast<long long>(names), bare.nsecsElapsed() / 1e9, walk,
                bare.nsecsElapsed() / 1e9 - walk);

    // Closing the window in the middle of a scan ends the program, not after the scan.
    form.PushButton5_Click();
    desktop.inputAnswers << QStringLiteral("doc");
    desktop.folderAnswers << tree;
    QElapsedTimer toEnd;
    // Both the click and the close are posted to the loop that app.exec starts: the close comes 20
    // ms later, while the click's scan is still running, and toEnd starts there.
    QTimer::singleShot(0, &form, [&] { form.PushButton4_Click(); });
    QTimer::singleShot(20, &form, [&] {
        toEnd.start();
        form.close();
    });
    // exec returns when the loop ends; the count printed after it shows how many items had been
    // listed by then.
    app.exec();
    std::printf("closed during a scan: the event loop ended %.1f ms after the close, with %d items listed\n",
                toEnd.nsecsElapsed() / 1e6, form.files().count());
    return 0;
}
