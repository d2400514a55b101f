#include "convert/libreofficeautomation.h"
#include "convert/threadedautomation.h"
#include "shell/form1.h"
#include "shell/qtdesktop.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lindquell"));
    QApplication::setOrganizationName(QStringLiteral("Quorvane"));

    // Declared before the window so that the offices outlive every use of them and end
    // with the program.
    // One office; a spare joins only after the first one is lost, so an ordinary run
    // costs one office start, not two.
    lindquell::LibreOfficeAutomation::Options options;
    options.spareOffice = lindquell::LibreOfficeAutomation::Options::Spare::AfterLoss;
    lindquell::ThreadedAutomation automation(std::make_unique<lindquell::LibreOfficeAutomation>(options));
    lindquell::QtDesktop desktop;
    lindquell::Form1 form(desktop, automation);
    desktop.setOwner(&form);
    form.Form_Load();
    form.show();
    return app.exec();
}
