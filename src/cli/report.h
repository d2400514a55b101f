#pragma once

#include <QByteArray>
#include <QString>

namespace lindquell {

struct PlannedDocument;

// One line of the JSON Lines report: input, output, relative, status, reason, message
// (both null unless the document failed) and seconds.
QByteArray ReportLine(const PlannedDocument &document, const QString &status, const QString &reason,
                      const QString &message, double seconds, const QByteArray &more = QByteArray());

struct DocumentResult;
struct ConvertOptions;

// The fields a document record gains from the run's choices, each ",\"key\":value":
// "macros" (removed or kept) when it had a project; "census" ({"input","output"}) and "lost" with
// --verify; "census" ({"input"}) and "flags" with --scan; "password_line" with --passwords.
QByteArray ResultFields(const DocumentResult &result, const ConvertOptions &options);

struct RunCounts
{
    int documents = 0;
    int converted = 0; // scanned, for a scan
    int failed = 0;
    int skipped = 0;
    int lost = 0; // converted or failed documents whose output lost something
    bool interrupted = false;
};

// The report's last record: {"type":"summary","end":...,"documents":N,...}; with --verify
// it says how many documents lost something ("lost"), with --scan how many were scanned.
QByteArray SummaryRecord(const RunCounts &counts, const ConvertOptions &options);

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
