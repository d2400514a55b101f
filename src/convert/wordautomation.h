#pragma once

#include <QString>

#include <functional>
#include <memory>

// The calls the window's run makes for each file, in the words of the automation server
// it was written for: an application instance per file, its documents, SaveAs with eleven
// named arguments, Quit. EngineAutomation performs them on the document engine. Everything
// here is used from one thread, the window's run.
namespace lindquell {

class DocumentEngine;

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
    // an engine that gave up starting offices tries again.
    virtual void NewRun() {}
    // `handler` is told, from an engine thread, when an office started in the background
    // (by a CreateObject that did not wait) fails to start and nobody waits for it.
    virtual void SetStartFailureHandler(std::function<void(const QString &description)> handler) { Q_UNUSED(handler); }
};

// The name a running office answers with; what the pre-run check compares against.
inline constexpr char16_t RunningOfficeName[] = u"LibreOffice";

// The calls above, made on the document engine.
class EngineAutomation : public WordAutomation
{
public:
    explicit EngineAutomation(DocumentEngine &engine);
    // The same, owning the engine: it ends with this object.
    explicit EngineAutomation(std::unique_ptr<DocumentEngine> engine);
    ~EngineAutomation() override;

    DocumentEngine &engine() const { return m_engine; }

    std::unique_ptr<WordApplication> CreateObject() override;
    QString GetObjectName() override;
    void NewRun() override;
    void SetStartFailureHandler(std::function<void(const QString &description)> handler) override;

private:
    std::unique_ptr<DocumentEngine> m_owned;
    DocumentEngine &m_engine;
    bool m_inRun = false;
};

} // namespace lindquell
