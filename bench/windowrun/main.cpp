// Times a conversion run through the main window (offscreen, answers scripted) on the
// documents of one folder, for comparison with lindquell-convert on the same folder.
#include "convert/documentengine.h"
#include "convert/threadedautomation.h"
#include "filelist/filelistmodel.h"
#include "scripteddesktop.h"
#include "shell/form1.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRadioButton>
#include <QTextStream>

using namespace lindquell;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() != 4 || (args.at(1) != u"doc" && args.at(1) != u"docx")) {
        QTextStream(stderr) << "usage: bench_windowrun doc|docx INPUT_DIR OUTPUT_DIR\n";
        return 2;
    }
    QElapsedTimer total;
    total.start();
    ScriptedDesktop desktop;
    QString missing;
    auto office = LoadDocumentEngine({}, &missing); // as the program has it
    if (!office) {
        QTextStream(stderr) << missing << '\n';
        return 2;
    }
    ThreadedAutomation engine(std::move(office));
    Form1 form(desktop, engine);
    form.Form_Load();
    (args.at(1) == u"doc" ? form.Option1 : form.Option2)->setChecked(true);
    form.Text1->setText(args.at(3) + u'/');
    const QDir input(args.at(2));
    for (const QString &name : input.entryList({QStringLiteral("*.doc"), QStringLiteral("*.docx")}, QDir::Files, QDir::Name))
        form.AddFileToList(input.filePath(name));
    form.show();
    QElapsedTimer run;
    run.start();
    form.PushButton2_Click();
    const double runSeconds = run.nsecsElapsed() / 1e9;
    int failed = 0;
    for (const QString &text : desktop.messageTexts())
        failed += text.contains(QStringLiteral("at line 102")) ? 1 : 0;
    QTextStream(stdout) << "documents " << form.files().count() << " failed-to-open " << failed
                        << " run-seconds " << runSeconds << " total-seconds " << total.nsecsElapsed() / 1e9 << '\n';
    return 0;
}
