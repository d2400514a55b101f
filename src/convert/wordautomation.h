#pragma once

#include <QString>

#include <QList>

#include <functional>
#include <memory>

// The calls the window's run makes for each file, in the words of the automation server
// it was written for: an application instance per file, its documents, SaveAs with eleven
// named arguments, Quit. EngineAutomation performs them on the document engine. Everything
// here is used from one thread, the window's run.
namespace lindquell {

class DocumentEngine;
class LookAhead;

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

// One document of a run as the run reads it when it begins: its input, and the SaveAs
// its turn is expected to make. The turn's own calls decide what is done.
struct ExpectedSave
{
    QString input;
    QString fileName;
    qint16 FileFormat = 0;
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

// The registration the run creates instances from and attaches to running ones. Every
// call throws std::exception on failure; the run reports its description.
class WordAutomation
{
public:
    virtual ~WordAutomation() = default;

    // Creates a new application instance. Before the first run, when no office is there
    // yet, it starts one in the background and returns at once: the instance's first
    // Open waits for it.
    virtual std::unique_ptr<WordApplication> CreateObject() = 0;

    // Attaches to an office the user runs (one this program did not start) and returns
    // its name, the default property; throws when there is none.
    virtual QString GetObjectName() = 0;

    // A run of documents begins: from here on CreateObject takes its office at once, and
    // an engine that gave up starting offices tries again. The documents may be
    // converted ahead of their turns, out of sight, until EndRun.
    virtual void NewRun(const QList<ExpectedSave> &documents) { Q_UNUSED(documents); }
    virtual void EndRun() {}
    // `handler` is told, from an engine thread, when an office started in the background
    // (by a CreateObject that did not wait) fails to start and nobody waits for it.
    virtual void SetStartFailureHandler(std::function<void(const QString &description)> handler) { Q_UNUSED(handler); }
};

// The name a running office answers with; what the pre-run check compares against.
inline constexpr char16_t RunningOfficeName[] = u"LibreOffice";

// The calls above, made on the document engine. With more than one office, a run's
// documents are converted ahead of their turns on the others (see LookAhead), and a turn
// whose SaveAs asks for just that work (the same input, unchanged, format and file name)
// installs it instead of doing it again.
class EngineAutomation : public WordAutomation
{
public:
    // `offices`: documents converted side by side in a run, at most the engine's offices.
    explicit EngineAutomation(DocumentEngine &engine, int offices = 1);
    // The same, owning the engine: it ends with this object.
    explicit EngineAutomation(std::unique_ptr<DocumentEngine> engine, int offices = 1);
    ~EngineAutomation() override;

    DocumentEngine &engine() const { return m_engine; }

    std::unique_ptr<WordApplication> CreateObject() override;
    QString GetObjectName() override;
    void NewRun(const QList<ExpectedSave> &documents) override;
    void EndRun() override;
    void SetStartFailureHandler(std::function<void(const QString &description)> handler) override;

private:
    std::unique_ptr<DocumentEngine> m_owned;
    DocumentEngine &m_engine;
    // Declared after the engine: its helpers end before the engine does.
    std::unique_ptr<LookAhead> m_lookAhead;
    bool m_inRun = false;
};

} // namespace lindquell
