#pragma once

#include <QByteArray>
#include <QString>

namespace lindquell {

struct PlannedDocument;

// One line of the JSON Lines report: input, output, relative, status, reason, message
// (both null unless the document failed) and seconds.
QByteArray ReportLine(const PlannedDocument &document, const QString &status, const QString &reason,
                      const QString &message, double seconds);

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
