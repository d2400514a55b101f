#include "convert/engine/officesession.h"

#include "convert/engine/documentcheck.h"
#include "convert/engine/officepool.h"
#include "convert/engine/officeprofile.h"
#include "convert/engine/outputfile.h"
#include "convert/outputrules.h"
#include "core/directory.h"
#include "core/systemerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lindquell {

using Clock = std::chrono::steady_clock;

void Interrupted(const QString &path)
{
    throw EngineError(Reason::Interrupted, u"not converted: the run was interrupted (%1)"_s.arg(path));
}

namespace {

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

QString FilterName(Format format)
{
    return format == Format::Doc ? u"MS Word 97"_s : u"MS Word 2007 XML"_s;
}

bool NearlyFull(const QString &folder)
{
    struct statvfs info;
    if (::statvfs(QFile::encodeName(folder).constData(), &info) != 0)
        return false;
    return quint64(info.f_bavail) * info.f_frsize < 1024 * 1024;
}

bool IsTextImport(const QString &filter)
{
    return filter == u"Text"_s || filter == u"Text (encoded)"_s;
}

QByteArray Head(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(TextSampleSize) : QByteArray();
}

// What the office said, in the user's terms: which document, doing what.
[[noreturn]] void Rethrow(const EngineError &e, const QString &doing, const QString &path,
                          std::chrono::milliseconds timeout)
{
    switch (e.reason()) {
    case Reason::CrashedOffice:
        throw e.retold(Reason::CrashedOffice, u"the office process stopped while %1 %2"_s.arg(doing, path));
    case Reason::Timeout:
        throw e.retold(Reason::Timeout,
                       u"the office did not finish %1 %2 within %3"_s.arg(
                           doing, path, Seconds(std::chrono::duration<double>(timeout).count())));
    case Reason::OfficeDidNotStart:
        throw e.retold(e.reason(), e.message());
    case Reason::TooLarge:
        throw e.retold(Reason::TooLarge, u"could not convert %1: %2"_s.arg(path, e.message()));
    case Reason::Interrupted:
        Interrupted(path);
    case Reason::Password:
        throw EngineError(Reason::Password, u"could not open %1: the file is password-protected"_s.arg(path));
    default:
        break;
    }
    throw EngineError(Reason::NotADocument, u"could not open %1: LibreOffice cannot read this file"_s.arg(path));
}

struct OpenDocument
{
    QString path;
    struct stat input;
    std::shared_ptr<OfficeDocument> loaded;
};

// One session's office and its documents, shared with the documents' handles, which may
// outlive the session object.
struct Lease
{
    std::shared_ptr<EngineState> engine;
    std::shared_ptr<Office> office;
    std::vector<std::shared_ptr<OpenDocument>> documents;
    double callSeconds = 0;
    double officeSecondsAtLease = 0;
    int opened = 0;

    void take()
    {
        office = engine->pool.lease();
        officeSecondsAtLease = office->officeSeconds();
    }

    void giveBack()
    {
        if (!office)
            return;
        office->endWork();
        const long resident = office->usable() ? office->residentKb() : 0;
        {
            std::lock_guard lock(engine->mutex);
            EngineStatistics &s = engine->statistics;
            s.documents += opened;
            s.callSeconds += callSeconds;
            s.officeSeconds += office->officeSeconds() - officeSecondsAtLease;
            if (opened > 0)
                s.residentKb.push_back(resident);
        }
        callSeconds = 0;
        opened = 0;
        engine->pool.giveBack(std::move(office));
    }

    // Closes every document; the first failure is thrown once all were tried.
    void closeAll()
    {
        const auto start = Clock::now();
        std::optional<EngineError> failure;
        for (const auto &document : documents) {
            try {
                if (office && document->loaded)
                    office->close(document->loaded);
            } catch (const EngineError &e) {
                if (!failure)
                    failure
                        = EngineError(e.reason() == Reason::Interrupted ? Reason::Interrupted : Reason::Timeout,
                                      u"the office did not finish closing %1: %2"_s.arg(document->path, e.message()));
            }
            document->loaded.reset();
        }
        documents.clear();
        callSeconds += SecondsSince(start);
        giveBack();
        if (failure)
            throw *failure;
    }
};

class LoadedDocument : public EngineDocument
{
public:
    LoadedDocument(std::shared_ptr<Lease> lease, std::shared_ptr<OpenDocument> document)
        : m_lease(std::move(lease))
        , m_document(std::move(document))
    {}

    void store(const QString &path, Format format) override
    {
        const auto start = Clock::now();
        try {
            storeWhole(path, format);
        } catch (...) {
            m_lease->callSeconds += SecondsSince(start);
            throw;
        }
        m_lease->callSeconds += SecondsSince(start);
    }

private:
    void storeWhole(const QString &path, Format format);

    std::shared_ptr<Lease> m_lease;
    std::shared_ptr<OpenDocument> m_document;
};

void LoadedDocument::storeWhole(const QString &path, Format format)
{
    EngineState &engine = *m_lease->engine;
    if (engine.interrupted)
        Interrupted(path);
    const std::shared_ptr<Office> office = m_lease->office;
    if (!office || !m_document->loaded)
        throw EngineError(Reason::CrashedOffice, u"could not save %1: the document is no longer open"_s.arg(path));
    const QString target = QFileInfo(path).absoluteFilePath();
    CheckOutputPlace(target, m_document->input);

    // The office writes into its own profile; only a whole document goes on from there.
    const QString file = office->workFolder()
        + u"/output-%1.%2"_s.arg(engine.outputs.fetch_add(1) + 1).arg(format == Format::Doc ? u"doc"_s : u"docx"_s);
    struct Remove
    {
        QByteArray name;
        ~Remove() { ::unlink(name.constData()); }
    } removeAfter{QFile::encodeName(file)};
    const auto noSpace = [&] {
        return EngineError(Reason::NoSpace,
                           u"could not save %1: no space left on device (in %2)"_s.arg(path, QDir::tempPath()));
    };
    try {
        office->store(m_document->loaded, file, FilterName(format));
    } catch (const EngineError &e) {
        if (e.reason() != Reason::WriteFailed)
            Rethrow(e, u"saving"_s, path, engine.options.callTimeout);
        if (NearlyFull(office->workFolder()))
            throw noSpace();
        throw EngineError(Reason::WriteFailed,
                          u"could not save %1: LibreOffice could not write the document in this format"_s.arg(path));
    }
    if (!(format == Format::Doc ? DocComplete(file) : DocxComplete(file))) {
        if (NearlyFull(office->workFolder()))
            throw noSpace();
        throw EngineError(Reason::WriteFailed,
                          u"could not save %1: LibreOffice wrote an incomplete document"_s.arg(path));
    }
    InstallOutput(file, target, path, m_document->input.st_mode);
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
            if (e.reason() == Reason::Interrupted)
                Interrupted(path);
            throw e.retold(Reason::OfficeDidNotStart,
                           path.isEmpty() ? e.message() : u"could not open %1: %2"_s.arg(path, e.message()));
        }
    }

    std::unique_ptr<EngineDocument> open(const QString &path) override;
    void end() override { m_lease->closeAll(); }

private:
    std::shared_ptr<Lease> m_lease;
};

std::unique_ptr<EngineDocument> OfficeSession::open(const QString &path)
{
    Lease &lease = *m_lease;
    if (lease.engine->interrupted)
        Interrupted(path);
    auto document = std::make_shared<OpenDocument>();
    document->path = path;
    document->input = CheckInput(path);
    const QString absolute = QFileInfo(path).absoluteFilePath();
    Office::Opened opened;
    // An office found dead before the document reached it is not the document's fault:
    // another office takes it.
    for (int attempt = 0; !opened.document; ++attempt) {
        if (lease.office && !lease.office->usable())
            lease.giveBack();
        if (!lease.office)
            take(path);
        const auto start = Clock::now();
        try {
            opened = lease.office->open(absolute);
        } catch (const OfficeGone &e) {
            lease.callSeconds += SecondsSince(start);
            if (attempt < 2)
                continue;
            Rethrow(e, u"opening"_s, path, lease.engine->options.callTimeout);
        } catch (const EngineError &e) {
            lease.callSeconds += SecondsSince(start);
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
    if (IsTextImport(opened.filter) && !LooksLikeText(Head(path)))
        throw EngineError(Reason::NotADocument, u"could not open %1: not a Word document"_s.arg(path));
    return std::make_unique<LoadedDocument>(m_lease, document);
}

} // namespace

std::unique_ptr<EngineSession> BeginSession(std::shared_ptr<EngineState> engine)
{
    if (engine->interrupted)
        Interrupted(u"no document"_s);
    auto session = std::make_unique<OfficeSession>(std::move(engine));
    session->take(QString());
    return session;
}

} // namespace lindquell
