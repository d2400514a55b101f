#include "convert/engine/officesession.h"

#include "convert/engine/documentcheck.h"
#include "convert/engine/officepool.h"
#include "convert/engine/officeprofile.h"
#include "convert/engine/outputfile.h"
#include "convert/outputrules.h"
#include "core/directory.h"
#include "core/ownertag.h"
#include "core/systemerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cstdio>
#include <cstdlib>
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

// Where documents done ahead of their turns wait: a folder of the engine's own in the
// temporary folder, there while a staged document is, and removed with the last.
class StagingFolder
{
public:
    StagingFolder()
    {
        const QString temp = QDir::tempPath();
        // What a killed process of this host left.
        for (const QString &name : NamesIn(temp, StagingPrefix)) {
            if (OwnerGone(name.mid(StagingPrefix.size()).section(u'-', 0, -2)))
                QDir(temp + u'/' + name).removeRecursively();
        }
        QByteArray path = QFile::encodeName(temp + u'/' + StagingPrefix + OwnerTag() + u'-') + "XXXXXX";
        if (!::mkdtemp(path.data()))
            throw EngineError(Reason::WriteFailed,
                              u"no private folder could be made in %1: %2"_s.arg(temp, ErrorText(errno)));
        m_path = QFile::decodeName(path);
    }
    ~StagingFolder() { QDir(m_path).removeRecursively(); }
    StagingFolder(const StagingFolder &) = delete;
    StagingFolder &operator=(const StagingFolder &) = delete;

    QString path() const { return m_path; }

    static inline const QString StagingPrefix = u"lindquell-staging-"_s;

private:
    QString m_path;
};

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

std::shared_ptr<StagingFolder> Staging(EngineState &engine)
{
    std::lock_guard lock(engine.mutex);
    std::shared_ptr<StagingFolder> folder = engine.staging.lock();
    if (!folder) {
        folder = std::make_shared<StagingFolder>();
        engine.staging = folder;
    }
    return folder;
}

class StagedFile : public StagedDocument
{
public:
    StagedFile(std::shared_ptr<EngineState> engine, std::shared_ptr<StagingFolder> folder, QString file, Format format,
               const struct stat &input)
        : m_engine(std::move(engine))
        , m_folder(std::move(folder))
        , m_file(std::move(file))
        , m_format(format)
        , m_input(input)
    {}
    ~StagedFile() override { ::unlink(QFile::encodeName(m_file).constData()); }

    Format format() const override { return m_format; }
    FileStamp input() const override { return StampOf(m_input); }
    void install(const QString &path) override
    {
        if (m_engine->interrupted)
            Interrupted(path);
        const QString target = QFileInfo(path).absoluteFilePath();
        CheckOutputPlace(target, m_input);
        InstallOutput(m_file, target, path, m_input.st_mode);
    }

private:
    std::shared_ptr<EngineState> m_engine;
    std::shared_ptr<StagingFolder> m_folder;
    QString m_file;
    Format m_format;
    struct stat m_input;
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
        timed([&] { storeWhole(path, format); });
    }
    std::unique_ptr<StagedDocument> stage(Format format) override
    {
        std::unique_ptr<StagedDocument> staged;
        timed([&] { staged = stageWhole(format); });
        return staged;
    }

private:
    template<typename Call> void timed(const Call &call)
    {
        const auto start = Clock::now();
        try {
            call();
        } catch (...) {
            m_lease->callSeconds += SecondsSince(start);
            throw;
        }
        m_lease->callSeconds += SecondsSince(start);
    }
    void storeWhole(const QString &path, Format format);
    std::unique_ptr<StagedDocument> stageWhole(Format format);
    // Has the office write the document into its profile and checks it whole; returns
    // the file, which the caller removes. Failures name the document as `shown`.
    QString writeInOffice(Format format, const QString &shown);

    std::shared_ptr<Lease> m_lease;
    std::shared_ptr<OpenDocument> m_document;
};

struct RemoveFile
{
    QByteArray name;
    ~RemoveFile() { ::unlink(name.constData()); }
};

QString LoadedDocument::writeInOffice(Format format, const QString &shown)
{
    EngineState &engine = *m_lease->engine;
    const std::shared_ptr<Office> office = m_lease->office;
    const QString file = office->workFolder()
        + u"/output-%1.%2"_s.arg(engine.outputs.fetch_add(1) + 1).arg(format == Format::Doc ? u"doc"_s : u"docx"_s);
    RemoveFile removeOnFailure{QFile::encodeName(file)};
    const auto noSpace = [&] {
        return EngineError(Reason::NoSpace,
                           u"could not save %1: no space left on device (in %2)"_s.arg(shown, QDir::tempPath()));
    };
    try {
        office->store(m_document->loaded, file, FilterName(format));
    } catch (const EngineError &e) {
        if (e.reason() != Reason::WriteFailed)
            Rethrow(e, u"saving"_s, shown, engine.options.callTimeout);
        if (NearlyFull(office->workFolder()))
            throw noSpace();
        throw EngineError(Reason::WriteFailed,
                          u"could not save %1: LibreOffice could not write the document in this format"_s.arg(shown));
    }
    if (!(format == Format::Doc ? DocComplete(file) : DocxComplete(file))) {
        if (NearlyFull(office->workFolder()))
            throw noSpace();
        throw EngineError(Reason::WriteFailed,
                          u"could not save %1: LibreOffice wrote an incomplete document"_s.arg(shown));
    }
    removeOnFailure.name.clear();
    return file;
}

void LoadedDocument::storeWhole(const QString &path, Format format)
{
    EngineState &engine = *m_lease->engine;
    if (engine.interrupted)
        Interrupted(path);
    if (!m_lease->office || !m_document->loaded)
        throw EngineError(Reason::CrashedOffice, u"could not save %1: the document is no longer open"_s.arg(path));
    const QString target = QFileInfo(path).absoluteFilePath();
    CheckOutputPlace(target, m_document->input);

    // The office writes into its own profile; only a whole document goes on from there.
    const RemoveFile written{QFile::encodeName(writeInOffice(format, path))};
    InstallOutput(QFile::decodeName(written.name), target, path, m_document->input.st_mode);
}

std::unique_ptr<StagedDocument> LoadedDocument::stageWhole(Format format)
{
    const std::shared_ptr<EngineState> &engine = m_lease->engine;
    const QString &input = m_document->path;
    if (engine->interrupted)
        Interrupted(input);
    if (!m_lease->office || !m_document->loaded)
        throw EngineError(Reason::CrashedOffice, u"could not save %1: the document is no longer open"_s.arg(input));
    const RemoveFile written{QFile::encodeName(writeInOffice(format, input))};
    std::shared_ptr<StagingFolder> folder = Staging(*engine);
    // Both lie in the temporary folder: a rename, no copy.
    const QString staged = folder->path()
        + u"/%1.%2"_s.arg(engine->outputs.fetch_add(1) + 1).arg(format == Format::Doc ? u"doc"_s : u"docx"_s);
    if (::rename(written.name.constData(), QFile::encodeName(staged).constData()) != 0)
        throw EngineError(Reason::WriteFailed, u"could not stage %1: %2"_s.arg(input, ErrorText(errno)));
    return std::make_unique<StagedFile>(engine, std::move(folder), staged, format, m_document->input);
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
