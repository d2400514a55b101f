// Times a conversion run through the main window (offscreen, answers scripted) on the
// documents of one folder, for comparison with lindquell-convert on the same folder.
// OFFICES is what the window uses by default (one a core, at most four) unless given;
// MESSAGES, when given, receives every message the run showed, one a line, so that two
// runs can be compared.
#include "convert/documentengine.h"
#include "convert/threadedautomation.h"
#include "filelist/filelistmodel.h"
#include "scripteddesktop.h"
#include "shell/form1.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QTextStream>

using namespace lindquell;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() < 4 || args.size() > 6 || (args.at(1) != u"doc" && args.at(1) != u"docx")) {
        QTextStream(stderr) << "usage: bench_windowrun doc|docx INPUT_DIR OUTPUT_DIR [OFFICES [MESSAGES]]\n";
        return 2;
    }
    QElapsedTimer total;
    total.start();
    ScriptedDesktop desktop;
    EngineOptions options; // as the program has it
    options.offices = args.size() > 4 ? args.at(4).toInt() : DefaultOffices();
    QString missing;
    auto office = LoadDocumentEngine(options, &missing);
    if (!office || options.offices < 1) {
        QTextStream(stderr) << (office ? QStringLiteral("OFFICES must be a number from 1") : missing) << '\n';
        return 2;
    }
    ThreadedAutomation engine(std::move(office), options.offices);
    Form1 form(desktop, engine);
    form.Form_Load();
    // Only the input files whose format is not the target's: .doc to .docx, .docx to .doc.
    const bool toDoc = args.at(1) == u"doc";
    (toDoc ? form.Option1 : form.Option2)->setChecked(true);
    form.Text1->setText(args.at(3) + u'/');
    const QDir input(args.at(2));
    const QStringList names = input.entryList({toDoc ? QStringLiteral("*.docx") : QStringLiteral("*.doc")}, QDir::Files, QDir::Name);
    for (const QString &name : names)
        form.AddFileToList(input.filePath(name));
    form.show();
    QElapsedTimer run;
    run.start();
    form.PushButton2_Click();
    const double runSeconds = run.nsecsElapsed() / 1e9;
    int failed = 0;
    for (const QString &text : desktop.messageTexts())
        failed += text.contains(QStringLiteral("at line 102")) ? 1 : 0;
    if (args.size() > 5) {
        QFile messages(args.at(5));
        if (!messages.open(QIODevice::WriteOnly))
            return 2;
        for (const QString &text : desktop.messageTexts())
            messages.write(QString(text).replace(args.at(3), QStringLiteral("OUT")).replace(u'\n', u' ').replace(u'\r', u' ').toUtf8() + '\n');
    }
    QTextStream(stdout) << "documents " << form.files().count() << " offices " << options.offices << " failed-to-open "
                        << failed << " messages " << desktop.messageTexts().size() << " run-seconds " << runSeconds
                        << " total-seconds " << total.nsecsElapsed() / 1e9 << '\n';
    return 0;
}
