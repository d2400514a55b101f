#pragma once

#include <QString>

#include <exception>
#include <stdexcept>
#include <utility>

namespace lindquell {

class Desktop;

inline const QString SupportAddress = QStringLiteral("support@lindquell.org");

// A failure of one statement of a handler. Any std::exception works too; this one
// carries a description that is not limited to what() text.
class RuntimeFailure : public std::runtime_error
{
public:
    explicit RuntimeFailure(const QString &description)
        : std::runtime_error(description.toStdString())
        , m_description(description)
    {}
    QString description() const { return m_description; }

private:
    QString m_description;
};

QString ErrorReportText(const QString &description, const QString &label, int line);
QString DescriptionOf(const std::exception_ptr &failure);

// The reporting policy of a user command: armed for one call of one procedure. Each
// numbered statement runs through at(); a failure shows the one "Application Error"
// report with the label and the statement's number, and the procedure goes on.
class ReportingPolicy
{
public:
    ReportingPolicy(Desktop &desktop, QString label)
        : m_desktop(desktop)
        , m_label(std::move(label))
    {}

    // Runs one statement; returns false when it failed (and was reported).
    template<typename Statement> bool at(int line, Statement &&statement)
    {
        try {
            std::forward<Statement>(statement)();
            return true;
        } catch (...) {
            report(line, std::current_exception());
            return false;
        }
    }

    // A statement whose value is needed; gives `fallback` when it failed.
    template<typename T, typename Statement> T value(int line, T fallback, Statement &&statement)
    {
        T result = std::move(fallback);
        at(line, [&] { result = std::forward<Statement>(statement)(); });
        return result;
    }

    void report(int line, const std::exception_ptr &failure);
    Desktop &desktop() const { return m_desktop; }

private:
    Desktop &m_desktop;
    QString m_label;
};

// The ignore policy: every statement runs, failures are skipped silently.
template<typename Statement> void IgnoreFailures(Statement &&statement)
{
    try {
        std::forward<Statement>(statement)();
    } catch (...) {
    }
}

} // namespace lindquell
