#include "shell/form1.h"
#include "shell/qtdesktop.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lindquell"));
    QApplication::setOrganizationName(QStringLiteral("Quorvane"));

    lindquell::QtDesktop desktop;
    lindquell::Form1 form(desktop);
    desktop.setOwner(&form);
    form.Form_Load();
    form.show();
    return app.exec();
}
