#include "cli/report.h"

#include "cli/plan.h"
#include "core/filename.h"
#include "core/systemerror.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lindquell {

namespace {

void AppendJsonString(QByteArray &out, const QString &text)
{
    out += '"';
    for (const char c : DisplayFileName(text).toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (byte < 0x20)
                out += "\\u00" + QByteArray::number(byte, 16).rightJustified(2, '0');
            else
                out += c;
        }
    }
    out += '"';
}

// One JSON object, its members in the order they are added.
class JsonLine
{
public:
    JsonLine &raw(const char *name, const QByteArray &value)
    {
        m_line += m_line.size() > 1 ? ",\"" : "\"";
        m_line += name;
        m_line += "\":";
        m_line += value;
        return *this;
    }
    JsonLine &text(const char *name, const QString &value)
    {
        raw(name, {});
        AppendJsonString(m_line, value);
        return *this;
    }
    // null when empty
    JsonLine &optionalText(const char *name, const QString &value)
    {
        return value.isEmpty() ? raw(name, "null") : text(name, value);
    }
    JsonLine &number(const char *name, qint64 value) { return raw(name, QByteArray::number(value)); }
    JsonLine &flag(const char *name, bool value) { return raw(name, value ? "true" : "false"); }
    // A file name, and its bytes when they are not UTF-8.
    JsonLine &fileName(const char *name, const char *bytesName, const QString &value)
    {
        text(name, value);
        return IsUtf8FileName(value) ? *this : raw(bytesName, '"' + EncodeFileName(value).toBase64() + '"');
    }
    QByteArray finish() { return m_line + "}\n"; }

private:
    QByteArray m_line = "{";
};

} // namespace

QString IsoTime(const QDateTime &time)
{
    return time.toUTC().toString(u"yyyy-MM-ddTHH:mm:ssZ"_s);
}

QByteArray RunLine(const RunRecord &run)
{
    JsonLine line;
    line.text("type", u"run"_s).text("version", run.version);
    line.optionalText("libreoffice", run.libreoffice).optionalText("isolation", run.isolation);
    QByteArray arguments = "[";
    for (const QString &argument : run.arguments) {
        if (arguments.size() > 1)
            arguments += ',';
        AppendJsonString(arguments, argument);
    }
    line.raw("arguments", arguments + ']');
    line.text("host", run.host).text("start", IsoTime(run.start)).flag("dry_run", run.dryRun);
    return line.finish();
}

QByteArray DocumentLine(const PlannedDocument &document, const DocumentOutcome &outcome)
{
    JsonLine line;
    line.fileName("input", "input_bytes", document.input).fileName("output", "output_bytes", document.output);
    line.text("relative", document.relative).text("status", outcome.status);
    line.optionalText("reason", outcome.reason ? ReasonKey(*outcome.reason) : QString());
    line.optionalText("message", outcome.reason ? outcome.message : QString());
    line.raw("seconds", QByteArray::number(outcome.seconds, 'f', 3));
    if (document.known) {
        line.number("size", document.size);
        line.text("mtime", IsoTime(QDateTime::fromSecsSinceEpoch(document.modified, Qt::UTC)));
    } else {
        line.raw("size", "null").raw("mtime", "null");
    }
    line.number("attempts", outcome.attempts);
    if (!outcome.officeLogs.isEmpty()) {
        QByteArray logs = "[";
        for (const QString &log : outcome.officeLogs) {
            if (logs.size() > 1)
                logs += ',';
            AppendJsonString(logs, log);
        }
        line.raw("office_logs", logs + ']');
    }
    return line.finish();
}

QByteArray SummaryLine(const SummaryRecord &summary)
{
    JsonLine line;
    line.text("type", u"summary"_s).text("end", IsoTime(summary.end)).number("documents", summary.documents);
    line.number("converted", summary.converted).number("failed", summary.failed).number("skipped", summary.skipped);
    line.flag("interrupted", summary.interrupted);
    if (summary.planned)
        line.number("planned", *summary.planned);
    line.number("left_out", summary.leftOut);
    return line.raw("seconds", QByteArray::number(summary.seconds, 'f', 3)).finish();
}

ReportFile::~ReportFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool ReportFile::open(const QString &path, QString *error)
{
    m_fd = ::open(EncodeFileName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_fd < 0) {
        *error = ErrorText(errno);
        return false;
    }
    return true;
}

bool ReportFile::write(const QByteArray &line)
{
    if (m_fd < 0 || !m_error.isEmpty())
        return false;
    qsizetype written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(m_fd, line.constData() + written, size_t(line.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_error = ErrorText(n < 0 ? errno : EIO);
            return false;
        }
        written += n;
    }
    return true;
}

} // namespace lindquell
