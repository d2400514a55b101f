#include "convert/wordautomation.h"

#include "convert/documentengine.h"
#include "convert/lookahead.h"
#include "core/errorreport.h"

#include <optional>

using namespace Qt::StringLiterals;

namespace lindquell {

namespace {

Format FormatOf(const SaveAsArguments &arguments)
{
    if (arguments.FileFormat == 0)
        return Format::Doc;
    if (arguments.FileFormat == 100)
        return Format::Docx;
    throw RuntimeFailure(u"could not save %1: FileFormat %2 is not supported "
                         "(0 saves a Word 97-2003 .doc, 100 a Word 2007 .docx)"_s.arg(arguments.fileName)
                             .arg(arguments.FileFormat));
}

// What the engine does not offer is refused rather than quietly left out.
void CheckUnsupported(const SaveAsArguments &arguments)
{
    const auto refuse = [&](const QString &what) {
        throw RuntimeFailure(u"could not save %1: %2 is not supported"_s.arg(arguments.fileName, what));
    };
    if (!arguments.Password.isEmpty() || !arguments.WritePassword.isEmpty())
        refuse(u"saving with a password"_s);
    if (arguments.LockComments)
        refuse(u"LockComments"_s);
    if (arguments.ReadOnlyRecommended)
        refuse(u"ReadOnlyRecommended"_s);
    if (arguments.EmbedTrueTypeFonts)
        refuse(u"EmbedTrueTypeFonts"_s);
    if (arguments.SaveNativePictureFormat)
        refuse(u"SaveNativePictureFormat"_s);
    if (arguments.SaveFormsData)
        refuse(u"SaveFormsData"_s);
    if (arguments.SaveAsAOCELetter)
        refuse(u"SaveAsAOCELetter"_s);
    // AddToRecentFiles has nothing to act on: the office's profile is thrown away.
}

class EngineWordDocument : public WordDocument
{
public:
    // Opened at its turn.
    EngineWordDocument(std::unique_ptr<EngineDocument> document, std::shared_ptr<EngineSession> session, QString input)
        : m_document(std::move(document))
        , m_session(std::move(session))
        , m_input(std::move(input))
    {}
    // Done ahead; opened at its turn only when SaveAs asks for other work.
    EngineWordDocument(AheadResult ahead, std::shared_ptr<EngineSession> session, QString input)
        : m_ahead(std::move(ahead))
        , m_session(std::move(session))
        , m_input(std::move(input))
    {}

    void SaveAs(const SaveAsArguments &arguments) override
    {
        const Format format = FormatOf(arguments);
        CheckUnsupported(arguments);
        if (arguments.fileName.isEmpty())
            throw RuntimeFailure(u"could not save %1: no output file name was given"_s.arg(m_input));
        if (m_ahead) {
            const AheadResult ahead = std::move(*m_ahead);
            m_ahead.reset();
            if (ahead.work.output == arguments.fileName && ahead.staged->format() == format) {
                ahead.staged->install(arguments.fileName);
                return;
            }
            // Other work than was done ahead, which is thrown away unseen.
        }
        if (!m_document)
            m_document = m_session->open(m_input);
        m_document->store(arguments.fileName, format);
    }

private:
    std::unique_ptr<EngineDocument> m_document;
    std::optional<AheadResult> m_ahead;
    std::shared_ptr<EngineSession> m_session;
    QString m_input;
};

// The session starts with the instance, or, for an instance made while the engine starts
// its first office in the background, with its first document.
class EngineApplication : public WordApplication, private WordDocuments
{
public:
    EngineApplication(DocumentEngine &engine, LookAhead *lookAhead, std::unique_ptr<EngineSession> session)
        : m_engine(engine)
        , m_lookAhead(lookAhead)
        , m_session(std::move(session))
    {}

    WordDocuments &Documents() override { return *this; }
    void Quit() override
    {
        if (m_session)
            m_session->end();
    }

private:
    std::unique_ptr<WordDocument> Open(const QString &path) override
    {
        if (!m_session)
            m_session = m_engine.begin();
        if (m_lookAhead) {
            if (std::optional<AheadResult> ahead = m_lookAhead->take(path, *m_session))
                return std::make_unique<EngineWordDocument>(std::move(*ahead), m_session, path);
        }
        return std::make_unique<EngineWordDocument>(m_session->open(path), m_session, path);
    }

    DocumentEngine &m_engine;
    LookAhead *m_lookAhead;
    std::shared_ptr<EngineSession> m_session;
};

} // namespace

EngineAutomation::EngineAutomation(DocumentEngine &engine, int offices)
    : m_engine(engine)
{
    if (offices > 1)
        m_lookAhead = std::make_unique<LookAhead>(m_engine, offices - 1);
}

EngineAutomation::EngineAutomation(std::unique_ptr<DocumentEngine> engine, int offices)
    : m_owned(std::move(engine))
    , m_engine(*m_owned)
{
    if (offices > 1)
        m_lookAhead = std::make_unique<LookAhead>(m_engine, offices - 1);
}

EngineAutomation::~EngineAutomation() = default;

std::unique_ptr<WordApplication> EngineAutomation::CreateObject()
{
    // Outside a run (the start-up check) an instance does not wait for the office it
    // starts; in a run every instance takes its office now, so that a document for which
    // no office can be had fails at its first step.
    if (!m_inRun && m_engine.warmUp())
        return std::make_unique<EngineApplication>(m_engine, m_lookAhead.get(), nullptr);
    return std::make_unique<EngineApplication>(m_engine, m_lookAhead.get(), m_engine.begin());
}

QString EngineAutomation::GetObjectName()
{
    if (!m_engine.userOfficeRunning())
        throw RuntimeFailure(u"no LibreOffice of yours is running"_s);
    return QString::fromUtf16(RunningOfficeName);
}

void EngineAutomation::NewRun(const QList<ExpectedSave> &documents)
{
    m_inRun = true;
    m_engine.newRun();
    if (!m_lookAhead)
        return;
    std::vector<AheadWork> work;
    work.reserve(size_t(documents.size()));
    for (const ExpectedSave &document : documents) {
        // Only what a SaveAs can ask for; any other document is left to its turn.
        if (document.FileFormat == 0 || document.FileFormat == 100)
            work.push_back({document.input, document.fileName, document.FileFormat == 0 ? Format::Doc : Format::Docx});
    }
    m_lookAhead->start(std::move(work));
}

void EngineAutomation::EndRun()
{
    if (m_lookAhead)
        m_lookAhead->finish();
}

void EngineAutomation::SetStartFailureHandler(std::function<void(const QString &description)> handler)
{
    m_engine.setStartFailureHandler(std::move(handler));
}

} // namespace lindquell
