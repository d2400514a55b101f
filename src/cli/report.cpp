#include "cli/report.h"

#include "cli/options.h"
#include "cli/plan.h"
#include "cli/runner.h"
#include "core/systemerror.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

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
                      const QString &message, double seconds, const QByteArray &more)
{
    QByteArray line = "{";
    AppendField(line, "input", document.input);
    AppendField(line, "output", document.output, true);
    AppendField(line, "relative", document.relative);
    AppendField(line, "status", status);
    AppendField(line, "reason", reason, true);
    AppendField(line, "message", message, true);
    line += ",\"seconds\":" + QByteArray::number(seconds, 'f', 3) + more + "}\n";
    return line;
}

namespace {

QByteArray CensusOrNull(const std::optional<Census> &census)
{
    return census ? CensusJson(*census) : QByteArray("null");
}

// What a scan tells at a glance, for jq to pick documents by.
QByteArray Flags(const DocumentResult &result)
{
    QJsonObject flags;
    const bool encrypted = result.passwordLine > 0 || result.reason == Reason::Password;
    flags.insert(u"encrypted"_s, encrypted);
    if (const std::optional<Census> &census = result.inputCensus) {
        flags.insert(u"macros"_s, census->count(u"macros"_s) > 0);
        flags.insert(u"signed"_s, census->count(u"signed"_s) > 0);
        flags.insert(u"external_links"_s, !census->links.isEmpty());
        flags.insert(u"tracked_changes"_s, census->count(u"tracked_changes"_s) > 0);
        flags.insert(u"comments"_s, census->count(u"comments"_s) > 0);
        flags.insert(u"missing_fonts"_s, QJsonArray::fromStringList(census->missingFonts.value_or(QStringList())));
        flags.insert(u"compatibility_mode"_s,
                     census->compatibilityMode.isEmpty() ? QJsonValue() : QJsonValue(census->compatibilityMode));
    }
    return QJsonDocument(flags).toJson(QJsonDocument::Compact);
}

} // namespace

QByteArray ResultFields(const DocumentResult &result, const ConvertOptions &options)
{
    QByteArray fields;
    if (result.macros != StoreResult::Macros::None)
        fields += result.macros == StoreResult::Macros::Removed ? ",\"macros\":\"removed\"" : ",\"macros\":\"kept\"";
    if (options.verify) {
        fields += ",\"census\":{\"input\":" + CensusOrNull(result.inputCensus)
            + ",\"output\":" + CensusOrNull(result.outputCensus) + "}";
        fields += ",\"lost\":" + (result.outputCensus ? LossJson(result.lost) : QByteArray("null"));
    }
    if (options.scan)
        fields += ",\"census\":{\"input\":" + CensusOrNull(result.inputCensus) + "},\"flags\":" + Flags(result);
    if (!options.passwordsFile.isEmpty())
        fields += ",\"password_line\":"
            + (result.passwordLine > 0 ? QByteArray::number(result.passwordLine) : QByteArray("null"));
    return fields;
}

QByteArray SummaryRecord(const RunCounts &counts, const ConvertOptions &options)
{
    QJsonObject summary;
    summary.insert(u"type"_s, u"summary"_s);
    summary.insert(u"end"_s, QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    summary.insert(u"documents"_s, counts.documents);
    summary.insert(options.scan ? u"scanned"_s : u"converted"_s, counts.converted);
    summary.insert(u"failed"_s, counts.failed);
    summary.insert(u"skipped"_s, counts.skipped);
    summary.insert(u"interrupted"_s, counts.interrupted);
    if (options.verify)
        summary.insert(u"lost"_s, counts.lost);
    return QJsonDocument(summary).toJson(QJsonDocument::Compact) + '\n';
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
