#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace lindquell {

// Why a document was not converted: a closed list that reports, scripts and the window's
// messages rely on. Each has a key (ReasonKey) that the report and the manual page use.
enum class Reason {
    Missing, // the input does not exist
    Empty, // the input has no bytes
    NotADocument, // the office could not read it as a document
    Password, // the input is password-protected
    NotARegularFile, // a folder, FIFO, device or socket
    InputIsOutput, // the output would overwrite an input of the run
    WouldReplace, // another input of the run already wrote this output
    WriteProtected, // the existing output has no write permission
    NoSpace, // the disk is full
    WriteFailed, // any other failure to write the output
    OfficeDidNotStart, // no office could be had
    CrashedOffice, // the office stopped under the document
    Timeout, // a step ran past its time; the office was ended
    Interrupted, // the run was stopped
    Lost, // a run planned the document and no report has a line for it (a cluster task died)
    TooLarge, // the office passed its memory limit on the document; it was ended
    LostContent, // the output lost something the input had, and the run asked for none to be
    HasMacros, // the input holds a macro project, and the run refuses such documents
};

// "missing", "not-a-document", ...
QString ReasonKey(Reason reason);
// The reason of a key, as a report holds it; nothing for a key that is not in the list.
std::optional<Reason> ReasonOfKey(const QString &key);

// The one failure the engine throws: a reason from the closed list and a message that
// names the file and says what went wrong, in the user's terms. When offices were lost
// under the document (crashed, hung, or did not start), the logs kept of them go along,
// and the message names them.
class EngineError : public std::runtime_error
{
public:
    EngineError(Reason reason, const QString &text, const QStringList &officeLogs = {});

    Reason reason() const { return m_reason; }
    // The text, and the office logs that it does not name yet.
    QString message() const { return m_message; }
    QStringList officeLogs() const { return m_officeLogs; }
    // The same failure in other words: the logs go along.
    EngineError retold(Reason reason, const QString &text) const { return {reason, text, m_officeLogs}; }
    // The same failure with the logs of every office lost on the way to it.
    EngineError withOfficeLogs(const QStringList &officeLogs) const { return {m_reason, m_text, officeLogs}; }

private:
    EngineError(Reason reason, const QString &text, const QStringList &officeLogs, const QString &message);

    Reason m_reason;
    QString m_text;
    QStringList m_officeLogs;
    QString m_message;
};

} // namespace lindquell
