#include "convert/documentengine.h"
#include "convert/threadedautomation.h"
#include "core/logging.h"
#include "core/version.h"
#include "shell/appicon.h"
#include "shell/commandline.h"
#include "shell/form1.h"
#include "shell/qtdesktop.h"
#include "shell/quitonsignals.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

namespace {

int Answer(FILE *stream, const QString &text, int status)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    return status;
}

int BadUsage(const QString &error)
{
    return Answer(stderr, QStringLiteral("lindquell: %1\nTry 'lindquell --help'.\n").arg(error), 2);
}

} // namespace

int main(int argc, char *argv[])
{
    using lindquell::WindowArguments;
    // --help and --version are answered before the application connects to a display, so
    // they work without one.
    QStringList given;
    for (int i = 1; i < argc; ++i)
        given.append(QString::fromLocal8Bit(argv[i]));
    const WindowArguments early = lindquell::ParseWindowArguments(lindquell::WithoutToolkitOptions(given), QString());
    if (early.ask == WindowArguments::Ask::Help)
        return Answer(stdout, lindquell::WindowUsageText(), 0);
    if (early.ask == WindowArguments::Ask::Version)
        return Answer(stdout, lindquell::VersionText(QStringLiteral("lindquell")), 0);
    if (early.ask == WindowArguments::Ask::Error)
        return BadUsage(early.error);

    QApplication app(argc, argv);
    // A logout or a kill ends the program as its close would, offices and all.
    lindquell::QuitOnSignals quitOnSignals;
    QApplication::setApplicationName(QStringLiteral("Lindquell"));
    QApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QApplication::setApplicationVersion(lindquell::ProgramVersion());
    QGuiApplication::setDesktopFileName(lindquell::ApplicationId());
    QApplication::setWindowIcon(lindquell::ApplicationIcon());
    // What is left once the application took its own options: the files and folders.
    const WindowArguments command = lindquell::ParseWindowArguments(app.arguments().mid(1), QDir::currentPath());
    if (command.ask == WindowArguments::Ask::Error)
        return BadUsage(command.error);

    // As many offices as lindquell-convert uses: the start-up check starts one, a run the
    // others, for documents ahead of their turns. A spare joins only after one is lost.
    // Without LibreOffice the window still opens, and the start-up check says what is
    // missing.
    lindquell::EngineOptions options;
    options.offices = lindquell::DefaultOffices();
    QString missing;
    std::unique_ptr<lindquell::DocumentEngine> engine = lindquell::LoadDocumentEngine(options, &missing);
    if (!engine)
        engine = lindquell::MissingDocumentEngine(missing);
    const lindquell::DocumentEngine &offices = *engine;
    // Declared before the window so that the offices outlive every use of them and end
    // with the program.
    lindquell::ThreadedAutomation automation(std::move(engine), options.offices);
    lindquell::QtDesktop desktop;
    lindquell::Form1 form(desktop, automation);
    desktop.setOwner(&form);
    // A signal during the start-up (the splash, the message about the office) ends the
    // start-up there and the program with it: the window never opens.
    QObject::connect(&quitOnSignals, &lindquell::QuitOnSignals::caught, &form, &lindquell::Form1::abandonStartUp);
    QObject::connect(&quitOnSignals, &lindquell::QuitOnSignals::caught, &form,
                     [&automation] { automation.interrupt(); });
    form.Form_Load();
    if (quitOnSignals.exitStatus() != 0)
        return quitOnSignals.exitStatus();
    form.show();
    if (const QString warning = lindquell::IsolationWarning(offices.isolation()); !warning.isEmpty())
        qCWarning(lindquell::lcWindow, "%s", qUtf8Printable(warning));
    form.OpenWith(command.paths);
    return app.exec();
}
