/*
 * Turns a failed statement into the "Application Error" warning box shown through the desktop,
 * with the description, label and statement number.
 */
#include "core/errorreport.h"

#include "core/desktop.h"

namespace lindquell {

QString ErrorReportText(const QString &description, const QString &label, int line)
{
    return description + QStringLiteral("\r\n") + label + QStringLiteral("at line ") + QString::number(line)
        + QStringLiteral("\r\r") + QStringLiteral("Please email screenshot of this message to ") + SupportAddress;
}

QString DescriptionOf(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const RuntimeFailure &e) {
        return e.description();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

void ReportingPolicy::report(int line, const std::exception_ptr &failure)
{
    m_desktop.messageBox(ErrorReportText(DescriptionOf(failure), m_label, line), QStringLiteral("Application Error"),
                         MessageStyle::WarningOk);
}

} // namespace lindquell
