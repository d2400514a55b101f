#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>

namespace lindquell {

// A failed call on the document engine. The description is shown to the user as the
// first line of an error report, so it names the file and says what went wrong.
class EngineError : public std::runtime_error
{
public:
    enum class Kind {
        CouldNotStart, // no office installed, or it would not start
        Died, // the office process stopped during the call
        TimedOut, // the call did not finish within its limit; the office was killed
        Refused, // the office could not open or store this document
        BadArgument, // the caller asked for something the engine does not offer
        NotRunning, // no running office to attach to
        Interrupted, // the program is being stopped (Ctrl+C, quit)
    };

    // Why one document failed, finer than the kind: a closed list that reports and
    // scripts can rely on (see ReasonKey).
    enum class Reason {
        Other,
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
        OfficeDidNotStart,
        CrashedOffice,
        Timeout,
        Interrupted,
    };

    EngineError(Kind kind, const QString &description);
    EngineError(Reason reason, const QString &description);

    Kind kind() const { return m_kind; }
    Reason reason() const { return m_reason; }
    QString description() const { return m_description; }

private:
    Kind m_kind;
    Reason m_reason;
    QString m_description;
};

// "missing", "not-a-document", ...; "failed" for Reason::Other.
QString ReasonKey(EngineError::Reason reason);

// The eleven named arguments of SaveAs, with the values the run always passes.
struct SaveAsArguments
{
    QString fileName;
    qint16 FileFormat = 0; // 0: "MS Word 97" (.doc), 100: "MS Word 2007 XML" (.docx)
    bool LockComments = false;
    QString Password;
    bool AddToRecentFiles = true;
    QString WritePassword;
    bool ReadOnlyRecommended = false;
    bool EmbedTrueTypeFonts = false;
    bool SaveNativePictureFormat = false;
    bool SaveFormsData = false;
    bool SaveAsAOCELetter = false;
};

class WordDocument
{
public:
    virtual ~WordDocument() = default;
    virtual void SaveAs(const SaveAsArguments &arguments) = 0;
};

class WordDocuments
{
public:
    virtual ~WordDocuments() = default;
    virtual std::unique_ptr<WordDocument> Open(const QString &path) = 0;
};

// One application instance: what "Word.Application" gives for one file. Quit ends the
// documents it opened; destroying the instance without Quit does the same.
class WordApplication
{
public:
    virtual ~WordApplication() = default;
    virtual WordDocuments &Documents() = 0;
    virtual void Quit() = 0;
};

// The registration the program creates instances from and attaches to running ones.
// Implementations are safe to call from any one thread at a time per instance.
class WordAutomation
{
public:
    virtual ~WordAutomation() = default;

    // Creates a new application instance; throws EngineError when no office can be had.
    // Before the first run, when no office is there yet, it starts one in the background
    // and returns at once: the instance's first Open waits for it.
    virtual std::unique_ptr<WordApplication> CreateObject() = 0;

    // Attaches to an office the user runs (one this program did not start) and returns
    // its name, the default property; throws EngineError (NotRunning) when there is none.
    virtual QString GetObjectName() = 0;

    // A run of documents begins: an engine that gave up starting offices tries again.
    // From here on CreateObject waits for its office.
    virtual void NewRun() {}
    // `handler` is told, from an engine thread, when an office started in the background
    // (by a CreateObject that did not wait) fails to start and nobody waits for it.
    virtual void SetStartFailureHandler(std::function<void(const QString &description)> handler) { Q_UNUSED(handler); }
};

// The name a running office answers with; what the pre-run check compares against.
inline constexpr char16_t RunningOfficeName[] = u"LibreOffice";

} // namespace lindquell
