/*
 * Builds the three kinds of records of the JSON Lines report (a run line, one line per document, a
 * summary line) and writes them to the report file. Document names and plan values go through
 * JsonLine, which appends members by hand in the order they are added, so a line's layout follows
 * the call order. Census, loss and flag objects come from QJsonDocument in compact form, and
 * ResultFields() joins them into the ",\"key\":value" text that DocumentLine() passes to finish().
 * ReportFile writes each finished line whole, retrying interrupted and partial writes, and keeps
 * the first error it meets.
 */
#include "cli/report.h"

#include "cli/options.h"
#include "cli/plan.h"
#include "cli/runner.h"
#include "core/filename.h"
#include "core/systemerror.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lindquell {

namespace {

// Escapes the display form of the name; bytes from 0x80 up pass through unchanged, so multibyte
// UTF-8 stays intact.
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
        // m_line starts as "{", so a size above one means a member is already there and this one
        // needs a leading comma.
        m_line += m_line.size() > 1 ? ",\"" : "\"";
        m_line += name;
        m_line += "\":";
        m_line += value;
        return *this;
    }
    JsonLine &text(const char *name, const QString &value)
    {
        // Writes "name": with an empty value, so the quoted string can follow directly.
        raw(name, {});
        AppendJsonString(m_line, value);
        return *this;
    }
    // null when empty
    JsonLine &optionalText(const char *name, const QString &value)
    {
        return value.isEmpty() ? raw(name, "null") : text(name, value);
    }
    JsonLine &texts(const char *name, const QStringList &values)
    {
        raw(name, "[");
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (i > 0)
                m_line += ',';
            AppendJsonString(m_line, values.at(i));
        }
        m_line += ']';
        return *this;
    }
    JsonLine &number(const char *name, qint64 value) { return raw(name, QByteArray::number(value)); }
    JsonLine &flag(const char *name, bool value) { return raw(name, value ? "true" : "false"); }
    // A file name, and its bytes when they are not UTF-8.
    JsonLine &fileName(const char *name, const char *bytesName, const QString &value)
    {
        text(name, value);
        // The extra member holds the exact bytes in base64 inside quotes. The base64 alphabet
        // needs no JSON escaping, so raw() is enough here.
        return IsUtf8FileName(value) ? *this : raw(bytesName, '"' + EncodeFileName(value).toBase64() + '"');
    }
    // `more`: members already written, each ",\"key\":value".
    QByteArray finish(const QByteArray &more = QByteArray()) { return m_line + more + "}\n"; }

private:
    // The "{" start is what the comma test in raw() counts on.
    QByteArray m_line = "{";
};

} // namespace

QString IsoTime(const QDateTime &time)
{
    // Converting to UTC first keeps the trailing Z true whatever zone the time was in.
    return time.toUTC().toString(u"yyyy-MM-ddTHH:mm:ssZ"_s);
}

QByteArray RunLine(const RunRecord &run)
{
    JsonLine line;
    line.text("type", u"run"_s).text("version", run.version);
    line.optionalText("libreoffice", run.libreoffice).optionalText("isolation", run.isolation);
    line.texts("arguments", run.arguments);
    line.text("host", run.host).text("start", IsoTime(run.start)).flag("dry_run", run.dryRun);
    return line.finish();
}

QByteArray DocumentLine(const PlannedDocument &document, const DocumentOutcome &outcome)
{
    JsonLine line;
    // Document lines carry no "type"; readers recognise them by "input".
    line.fileName("input", "input_bytes", document.input);
    // A scan without --out plans no output.
    if (document.output.isEmpty())
        line.raw("output", "null");
    else
        line.fileName("output", "output_bytes", document.output);
    line.text("relative", document.relative).text("status", outcome.status);
    line.optionalText("reason", outcome.reason ? ReasonKey(*outcome.reason) : QString());
    line.optionalText("message", outcome.reason ? outcome.message : QString());
    // Always three decimals: 1.23456 seconds is written as 1.235.
    line.raw("seconds", QByteArray::number(outcome.seconds, 'f', 3));
    // When the size and modification time are unknown, both members are still written, as null, so
    // every document line has the same keys.
    if (document.known) {
        line.number("size", document.size);
        line.text("mtime", IsoTime(QDateTime::fromSecsSinceEpoch(document.modified, Qt::UTC)));
    } else {
        line.raw("size", "null").raw("mtime", "null");
    }
    line.number("attempts", outcome.attempts);
    if (!outcome.officeLogs.isEmpty())
        line.texts("office_logs", outcome.officeLogs);
    // The extra members are appended as they are, so they must already be in the ",\"key\":value"
    // form that ResultFields() produces.
    return line.finish(outcome.more);
}

QByteArray SummaryLine(const SummaryRecord &summary)
{
    JsonLine line;
    line.text("type", u"summary"_s).text("end", IsoTime(summary.end)).number("documents", summary.documents);
    line.number("converted", summary.converted).number("failed", summary.failed).number("skipped", summary.skipped);
    if (summary.scanned)
        line.number("scanned", *summary.scanned);
    if (summary.lost)
        line.number("lost", *summary.lost);
    line.flag("interrupted", summary.interrupted);
    if (summary.planned)
        line.number("planned", *summary.planned);
    line.number("left_out", summary.leftOut);
    return line.raw("seconds", QByteArray::number(summary.seconds, 'f', 3)).finish();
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
    // A document counts as encrypted when a password line opened it, or when it failed for want of
    // a password.
    const bool encrypted = result.passwordLine > 0 || result.reason == Reason::Password;
    flags.insert(u"encrypted"_s, encrypted);
    // Without an input census, the object holds only "encrypted".
    if (const std::optional<Census> &census = result.inputCensus) {
        flags.insert(u"macros"_s, census->count(u"macros"_s) > 0);
        flags.insert(u"signed"_s, census->count(u"signed"_s) > 0);
        flags.insert(u"external_links"_s, !census->links.isEmpty());
        flags.insert(u"tracked_changes"_s, census->count(u"tracked_changes"_s) > 0);
        flags.insert(u"comments"_s, census->count(u"comments"_s) > 0);
        flags.insert(u"missing_fonts"_s, QJsonArray::fromStringList(census->missingFonts.value_or(QStringList())));
        // An empty mode becomes JSON null instead of an empty string.
        flags.insert(u"compatibility_mode"_s,
                     census->compatibilityMode.isEmpty() ? QJsonValue() : QJsonValue(census->compatibilityMode));
    }
    // Compact output keeps the object on the one report line.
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
        // "lost" is null when no output census was taken, so an empty {} means the counts were
        // compared and nothing fell.
        fields += ",\"lost\":" + (result.outputCensus ? LossJson(result.lost) : QByteArray("null"));
    }
    if (options.scan)
        fields += ",\"census\":{\"input\":" + CensusOrNull(result.inputCensus) + "},\"flags\":" + Flags(result);
    if (!options.passwordsFile.isEmpty())
        fields += ",\"password_line\":"
            + (result.passwordLine > 0 ? QByteArray::number(result.passwordLine) : QByteArray("null"));
    return fields;
}

ReportFile::~ReportFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool ReportFile::open(const QString &path, QString *error)
{
    // O_TRUNC empties a report left by an earlier run. O_CLOEXEC keeps the descriptor from passing
    // into programs this process executes. The final mode is 0666 less the umask.
    m_fd = ::open(EncodeFileName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_fd < 0) {
        *error = ErrorText(errno);
        return false;
    }
    return true;
}

bool ReportFile::write(const QByteArray &line)
{
    // Once a write has failed, every later line is refused, so error() keeps the first failure.
    if (m_fd < 0 || !m_error.isEmpty())
        return false;
    qsizetype written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(m_fd, line.constData() + written, size_t(line.size() - written));
        // A write interrupted by a signal before it copied anything is simply tried again.
        if (n < 0 && errno == EINTR)
            continue;
        // A zero-byte write is reported as EIO instead of looping forever.
        if (n <= 0) {
            m_error = ErrorText(n < 0 ? errno : EIO);
            return false;
        }
        // Partial writes go on from where they stopped until the whole line is out.
        written += n;
    }
    return true;
}

} // namespace lindquell
