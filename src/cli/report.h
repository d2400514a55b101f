#pragma once

#include "convert/engineerror.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace lindquell {

struct PlannedDocument;

// The report is JSON Lines: a run record first, a line for each document (the records
// that have "input"), and a summary record last. Whatever reads it skips records without
// "input". A name that is not UTF-8 is written for display (U+FFFD for each stray byte)
// and again, as "input_bytes" and "output_bytes", in base64.
struct RunRecord
{
    QString version;
    QStringList arguments; // as given, after the program's name
    QString host;
    QDateTime start;
    bool dryRun = false;
    QString libreoffice; // empty while the engine does not say
    QString isolation;
};
QByteArray RunLine(const RunRecord &run);

struct DocumentOutcome
{
    QString status; // converted, failed, skipped, or planned (dry run)
    std::optional<Reason> reason; // failed only
    QString message; // failed only
    double seconds = 0;
    int attempts = 0; // conversions tried
    QStringList officeLogs; // kept logs of the offices lost under the document
    QByteArray more; // further members from ResultFields()
};
QByteArray DocumentLine(const PlannedDocument &document, const DocumentOutcome &outcome);

struct SummaryRecord
{
    QDateTime end;
    qsizetype documents = 0;
    int converted = 0;
    int failed = 0;
    int skipped = 0;
    std::optional<int> planned; // dry run only
    std::optional<int> scanned; // scan only
    std::optional<int> lost; // --verify only: documents whose output lost something
    bool interrupted = false;
    int leftOut = 0;
    double seconds = 0;
};
QByteArray SummaryLine(const SummaryRecord &summary);

// ISO 8601 in UTC, to the second: 2026-12-08T10:11:12Z.
QString IsoTime(const QDateTime &time);

struct DocumentResult;
struct ConvertOptions;

// The members a document record gains from the run's choices, each ",\"key\":value":
// "macros" (removed or kept) when it had a project; "census" ({"input","output"}) and
// "lost" with --verify; "census" ({"input"}) and "flags" with --scan; "password_line"
// with --passwords.
QByteArray ResultFields(const DocumentResult &result, const ConvertOptions &options);

// The --report file, written a line at a time so that what finished is there even when
// the run is killed.
class ReportFile
{
public:
    ReportFile() = default;
    ReportFile(const ReportFile &) = delete;
    ReportFile &operator=(const ReportFile &) = delete;
    ~ReportFile();

    // Creates or truncates path; says why not in *error.
    bool open(const QString &path, QString *error);
    bool isOpen() const { return m_fd >= 0; }
    // False once a write failed; the reason is in error().
    bool write(const QByteArray &line);
    QString error() const { return m_error; }

private:
    int m_fd = -1;
    QString m_error;
};

} // namespace lindquell
