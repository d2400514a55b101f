#include "shell/appicon.h"

// The resource lives in a static library; without a reference the linker leaves it out.
static void InitResources()
{
    Q_INIT_RESOURCE(lindquell);
}

namespace lindquell {

QString ApplicationId()
{
    return QStringLiteral("org.lindquell.Lindquell");
}

QIcon ApplicationIcon()
{
    InitResources();
    QIcon builtIn;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        builtIn.addFile(QStringLiteral(":/lindquell/icons/%1.png").arg(size), QSize(size, size));
    return QIcon::fromTheme(ApplicationId(), builtIn);
}

} // namespace lindquell
