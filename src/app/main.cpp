#include "convert/officeengine.h"
#include "convert/threadedautomation.h"
#include "shell/form1.h"
#include "shell/qtdesktop.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lindquell"));
    QApplication::setOrganizationName(QStringLiteral("Quorvane"));

    // One office; a spare joins only after the first one is lost, so an ordinary run
    // costs one office start, not two. Without LibreOffice the window still opens, and
    // the start-up check says what is missing.
    QString missing;
    std::unique_ptr<lindquell::OfficeEngine> engine = lindquell::LoadOfficeEngine({}, &missing);
    if (!engine)
        engine = lindquell::MissingOfficeEngine(missing);
    // Declared before the window so that the offices outlive every use of them and end
    // with the program.
    lindquell::ThreadedAutomation automation(std::move(engine));
    lindquell::QtDesktop desktop;
    lindquell::Form1 form(desktop, automation);
    desktop.setOwner(&form);
    form.Form_Load();
    form.show();
    return app.exec();
}
