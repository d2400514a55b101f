/*
 * Opens documents for one caller's session on an office leased from the engine's pool. The session
 * holds a Lease that it shares with every LoadedDocument it returns, and the lease records the
 * office, the documents opened there and the seconds spent in office calls. Each open hands a copy
 * of the input to the office's work folder and retries on another office when the leased one is
 * found gone. It then rejects a plain-text import of bytes that do not look like text, and can
 * take a census. BeginSession takes an office up front, so a session that cannot get one fails
 * before any document.
 */
#include "convert/engine/officesession.h"

#include "convert/engine/documentcheck.h"
#include "convert/engine/loadeddocument.h"
#include "convert/engine/officecopy.h"
#include "convert/engine/sessionlease.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace lindquell {

void Interrupted(const QString &path)
{
    throw EngineError(Reason::Interrupted, u"not converted: the run was interrupted (%1)"_s.arg(path));
}

namespace {

bool IsTextImport(const QString &filter)
{
    return filter == u"Text"_s || filter == u"Text (encoded)"_s;
}

QByteArray Head(const QString &path)
{
    QFile file(path);
    // Reads at most TextSampleSize bytes; a file that cannot be opened gives an empty sample.
    return file.open(QIODevice::ReadOnly) ? file.read(TextSampleSize) : QByteArray();
}

class OfficeSession : public EngineSession
{
public:
    explicit OfficeSession(std::shared_ptr<EngineState> engine)
        : m_lease(std::make_shared<Lease>())
    {
        m_lease->engine = std::move(engine);
    }

    ~OfficeSession() override
    {
        // A destructor must not throw, so closing errors are dropped here, while end() lets them
        // reach the caller.
        try {
            m_lease->closeAll();
        } catch (const EngineError &) {
        }
    }

    // Takes the office now; throws when none can be had.
    void take(const QString &path)
    {
        try {
            m_lease->take();
        } catch (const EngineError &e) {
            // An interrupt stays an interrupt; any other failure is retold as OfficeDidNotStart,
            // prefixed with the path only when there is one.
            if (e.reason() == Reason::Interrupted)
                Interrupted(path);
            throw e.retold(Reason::OfficeDidNotStart,
                           path.isEmpty() ? e.message() : u"could not open %1: %2"_s.arg(path, e.message()));
        }
    }

    std::unique_ptr<EngineDocument> openWith(const QString &path, const OpenOptions &options) override;
    void end() override { m_lease->closeAll(); }

private:
    std::shared_ptr<Lease> m_lease;
};

std::unique_ptr<EngineDocument> OfficeSession::openWith(const QString &path, const OpenOptions &options)
{
    Lease &lease = *m_lease;
    if (lease.engine->interrupted)
        Interrupted(path);
    auto document = std::make_shared<OpenDocument>();
    document->path = path;
    document->input = CheckInput(path);
    Office::Opened opened;
    // An office found dead before the document reached it is not the document's fault:
    // another office takes it.
    for (int attempt = 0; !opened.document; ++attempt) {
        // An office found unusable is given back first, so the take below leases a different one.
        if (lease.office && !lease.office->usable())
            lease.giveBack();
        if (!lease.office)
            take(path);
        const auto start = Clock::now();
        // The copy is made again on every attempt, since each attempt may run on a different
        // office with its own work folder.
        document->copy = HandOver(path, lease.office->workFolder());
        // Runs at the end of every attempt, on success, continue or throw alike, and removes the
        // copy unless the office now holds it open.
        struct Discard
        {
            const OpenDocument &document;
            const Office::Opened &opened;
            ~Discard()
            {
                if (!opened.document)
                    RemoveCopy(document.copy);
            }
        } discard{*document, opened};
        try {
            opened = lease.office->open(document->copy, options.passwords);
        } catch (const OfficeGone &e) {
            lease.callSeconds += SecondsSince(start);
            // Attempts 0 and 1 retry on OfficeGone and attempt 2 rethrows, so a document gets at
            // most three offices.
            if (attempt < 2)
                continue;
            Rethrow(e, u"opening"_s, path, lease.engine->options.callTimeout);
        } catch (const EngineError &e) {
            lease.callSeconds += SecondsSince(start);
            // A failure other than the office going away still counts as a document opened, since
            // the office did take it.
            ++lease.opened;
            Rethrow(e, u"opening"_s, path, lease.engine->options.callTimeout);
        }
        ++lease.opened;
        lease.callSeconds += SecondsSince(start);
    }
    document->loaded = opened.document;
    lease.documents.push_back(document);
    // Bytes the office could not place fall through to its plain-text import, which
    // turns anything into a document: only real text may pass that way.
    if (IsTextImport(opened.filter) && !LooksLikeText(Head(document->copy)))
        throw EngineError(Reason::NotADocument, u"could not open %1: not a Word document"_s.arg(path));
    document->passwordLine = opened.passwordLine;
    // passwordLine is 1-based: a value of 2 picks the password at index 1.
    if (opened.passwordLine > 0 && options.passwords)
        document->password = options.passwords->value(opened.passwordLine - 1);
    if (options.census) {
        const auto start = Clock::now();
        try {
            document->census = TakeCensus(*lease.office, *document, options.fonts, lease.engine->options.callTimeout);
        } catch (...) {
            lease.callSeconds += SecondsSince(start);
            throw;
        }
        lease.callSeconds += SecondsSince(start);
    }
    return std::make_unique<LoadedDocument>(m_lease, document);
}

} // namespace

std::unique_ptr<EngineSession> BeginSession(std::shared_ptr<EngineState> engine)
{
    if (engine->interrupted)
        Interrupted(u"no document"_s);
    auto session = std::make_unique<OfficeSession>(std::move(engine));
    // An empty path makes a failure's message the bare reason, without "could not open".
    session->take(QString());
    return session;
}

} // namespace lindquell
