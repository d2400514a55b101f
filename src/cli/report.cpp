#include "cli/report.h"

#include "cli/plan.h"
#include "core/systemerror.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lindquell {

namespace {

void AppendJsonString(QByteArray &out, const QString &text)
{
    out += '"';
    for (const char c : text.toUtf8()) {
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

void AppendField(QByteArray &out, const char *name, const QString &value, bool nullWhenEmpty = false)
{
    if (out.size() > 1)
        out += ',';
    out += '"';
    out += name;
    out += "\":";
    if (nullWhenEmpty && value.isEmpty())
        out += "null";
    else
        AppendJsonString(out, value);
}

} // namespace

QByteArray ReportLine(const PlannedDocument &document, const QString &status, const QString &reason,
                      const QString &message, double seconds)
{
    QByteArray line = "{";
    AppendField(line, "input", document.input);
    AppendField(line, "output", document.output);
    AppendField(line, "relative", document.relative);
    AppendField(line, "status", status);
    AppendField(line, "reason", reason, true);
    AppendField(line, "message", message, true);
    line += ",\"seconds\":" + QByteArray::number(seconds, 'f', 3) + "}\n";
    return line;
}

ReportFile::~ReportFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool ReportFile::open(const QString &path, QString *error)
{
    m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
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
