#include "convert/engine/officesession.h"

#include "convert/engine/documentcheck.h"
#include "convert/engine/officepool.h"
#include "convert/engine/officeprofile.h"
#include "convert/engine/outputfile.h"
#include "convert/outputrules.h"
#include "core/directory.h"
#include "core/filename.h"
#include "core/ownertag.h"
#include "core/systemerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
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
        QByteArray path = EncodeFileName(temp + u'/' + StagingPrefix + OwnerTag() + u'-') + "XXXXXX";
        if (!::mkdtemp(path.data()))
            throw EngineError(Reason::WriteFailed,
                              u"no private folder could be made in %1: %2"_s.arg(temp, ErrorText(errno)));
        m_path = DecodeFileName(path);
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
    if (::statvfs(EncodeFileName(folder).constData(), &info) != 0)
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

bool CopyBytes(int from, int to)
{
    for (;;) {
        const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
        if (copied == 0)
            return true;
        if (copied > 0)
            continue;
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return false;
        break;
    }
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got == 0)
            return true;
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 || ::write(to, buffer, size_t(got)) != got)
            return false;
    }
}

// The office's copy and the folder of its own that holds it.
void RemoveCopy(const QString &copy)
{
    ::unlink(EncodeFileName(copy).constData());
    ::rmdir(EncodeFileName(copy.left(copy.lastIndexOf(u'/'))).constData());
}

[[noreturn]] void HandOverFailed(const QString &path, const QString &copy, int error)
{
    RemoveCopy(copy);
    if (error == ENOSPC || error == EDQUOT)
        throw EngineError(Reason::NoSpace,
                          u"could not open %1: no space left on device (in %2)"_s.arg(path, QDir::tempPath()));
    throw EngineError(Reason::NotADocument, u"could not open %1: %2"_s.arg(path, ErrorText(error)));
}

// The office gets a copy of the document in a folder of ours in its profile, alone, so
// that no relative link in the document names anything beside it. The copy keeps the
// document's name, which fields such as FILENAME show, where the office can spell it
// (UTF-8); otherwise it gets one of ours, the extension kept for the type detection.
QString HandOver(const QString &path, const QString &folder)
{
    static std::atomic<quint64> serial{0};
    const QString own = folder + u"/input-%1"_s.arg(serial.fetch_add(1) + 1);
    QString name = path.mid(path.lastIndexOf(u'/') + 1);
    if (!IsUtf8FileName(name)) {
        const qsizetype dot = name.lastIndexOf(u'.');
        QString extension = dot > 0 ? name.mid(dot + 1).toLower() : QString();
        for (const QChar c : std::as_const(extension)) {
            if (!(c.isDigit() || (c >= u'a' && c <= u'z')) || extension.size() > 8)
                extension.clear();
        }
        name = extension.isEmpty() ? u"input"_s : u"input."_s + extension;
    }
    const QString copy = own + u'/' + name;
    if (::mkdir(EncodeFileName(own).constData(), 0700) != 0)
        HandOverFailed(path, copy, errno);
    const int in = ::open(EncodeFileName(path).constData(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(EncodeFileName(copy).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool copied = in >= 0 && out >= 0 && CopyBytes(in, out);
    int error = errno;
    if (in >= 0)
        ::close(in);
    if (out >= 0 && ::close(out) != 0 && copied) {
        copied = false;
        error = errno;
    }
    if (!copied)
        HandOverFailed(path, copy, error);
    return copy;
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
    QString copy; // the office's copy, removed when closed
    struct stat input;
    std::shared_ptr<OfficeDocument> loaded;
    std::optional<Census> census;
    int passwordLine = 0;
    QString password; // the one that opened it, for its output; in memory only
};

// The census of a loaded document; whether it is signed is read from its file.
Census TakeCensus(Office &office, const OpenDocument &document, bool fonts, std::chrono::milliseconds timeout)
{
    Census census;
    try {
        census = office.census(document.loaded, fonts);
    } catch (const EngineError &e) {
        Rethrow(e, u"reading"_s, document.path, timeout);
    }
    census.counts[u"signed"_s] = HasSignature(document.copy);
    return census;
}

// A .docx that keeps its macros is a .docm: report.docx gives report.docm.
QString MacroName(const QString &path)
{
    return path.endsWith(u".docx"_s, Qt::CaseInsensitive) ? path.chopped(1) + u'm' : path + u".docm"_s;
}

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
            RemoveCopy(document->copy);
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
    ~StagedFile() override { ::unlink(EncodeFileName(m_file).constData()); }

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

    StoreResult storeWith(const QString &path, Format format, const StoreOptions &options) override
    {
        StoreResult result;
        timed([&] { result = storeWhole(path, format, options); });
        return result;
    }
    std::unique_ptr<StagedDocument> stage(Format format) override
    {
        std::unique_ptr<StagedDocument> staged;
        timed([&] { staged = stageWhole(format); });
        return staged;
    }
    std::optional<Census> census() const override { return m_document->census; }
    int passwordLine() const override { return m_document->passwordLine; }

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
    StoreResult storeWhole(const QString &path, Format format, const StoreOptions &options);
    std::unique_ptr<StagedDocument> stageWhole(Format format);
    Office::Store storeRequest(Format format, const StoreOptions &options) const;
    // Has the office write the document into its profile and checks it whole; returns
    // the file, which the caller removes. Failures name the document as `shown`.
    QString writeInOffice(Format format, const QString &shown, const Office::Store &how, Office::Stored &stored);
    void checkOutput(const QString &file, const QString &path, Format format, const Office::Store &how);
    Census outputCensus(const QString &file, const QString &path, const Office::Store &how, const QString &filter);

    std::shared_ptr<Lease> m_lease;
    std::shared_ptr<OpenDocument> m_document;
};

struct RemoveFile
{
    QByteArray name;
    ~RemoveFile() { ::unlink(name.constData()); }
};

Office::Store LoadedDocument::storeRequest(Format format, const StoreOptions &options) const
{
    Office::Store how;
    how.filter = FilterName(format);
    // .doc holds a VBA project as it is; only .docx needs a choice.
    how.refuseMacros = options.macros == MacroPolicy::Refuse;
    if (format == Format::Docx) {
        how.removeMacros = options.macros == MacroPolicy::Remove;
        if (options.macros == MacroPolicy::Keep)
            how.filterWithMacros = u"MS Word 2007 XML VBA"_s;
    }
    if (m_document->passwordLine > 0 && !options.removeProtection) {
        how.password = m_document->password;
        how.ooxmlEncryption = format == Format::Docx;
    }
    return how;
}

QString LoadedDocument::writeInOffice(Format format, const QString &shown, const Office::Store &how,
                                      Office::Stored &stored)
{
    EngineState &engine = *m_lease->engine;
    const std::shared_ptr<Office> office = m_lease->office;
    const QString file = office->workFolder()
        + u"/output-%1.%2"_s.arg(engine.outputs.fetch_add(1) + 1).arg(format == Format::Doc ? u"doc"_s : u"docx"_s);
    RemoveFile removeOnFailure{EncodeFileName(file)};
    try {
        stored = office->store(m_document->loaded, file, how);
    } catch (const EngineError &e) {
        if (e.reason() != Reason::WriteFailed)
            Rethrow(e, u"saving"_s, shown, engine.options.callTimeout);
        if (NearlyFull(office->workFolder()))
            throw EngineError(Reason::NoSpace,
                              u"could not save %1: no space left on device (in %2)"_s.arg(shown, QDir::tempPath()));
        throw EngineError(Reason::WriteFailed,
                          u"could not save %1: LibreOffice could not write the document in this format"_s.arg(shown));
    }
    if (stored.hadMacros && how.refuseMacros)
        throw EngineError(Reason::HasMacros, u"not converted: %1 holds a VBA macro project"_s.arg(m_document->path));
    checkOutput(file, shown, format, how);
    removeOnFailure.name.clear();
    return file;
}

// The output must be whole; a protected one must refuse to open without its password and
// open with it, which catches an office that silently wrote it unprotected.
void LoadedDocument::checkOutput(const QString &file, const QString &path, Format format, const Office::Store &how)
{
    Office &office = *m_lease->office;
    // An encrypted .docx is a compound file holding the package.
    const bool compound = format == Format::Doc || !how.password.isEmpty();
    if (!(compound ? DocComplete(file) : DocxComplete(file))) {
        if (NearlyFull(office.workFolder()))
            throw EngineError(Reason::NoSpace,
                              u"could not save %1: no space left on device (in %2)"_s.arg(path, QDir::tempPath()));
        throw EngineError(Reason::WriteFailed,
                          u"could not save %1: LibreOffice wrote an incomplete document"_s.arg(path));
    }
    if (how.password.isEmpty())
        return;
    try {
        const Office::Opened opened = office.open(file);
        office.close(opened.document);
    } catch (const EngineError &e) {
        if (e.reason() == Reason::Password)
            return;
        Rethrow(e, u"checking"_s, path, m_lease->engine->options.callTimeout);
    }
    throw EngineError(Reason::WriteFailed, u"could not save %1: LibreOffice wrote it without its password"_s.arg(path));
}

// The output loaded back as an input is (hidden, read-only, no macros, no link
// updates), counted and closed. An unprotected one is opened with the filter that wrote
// it, which spares the office its detection; a protected one needs the detection, which
// is where an encrypted .docx is opened.
Census LoadedDocument::outputCensus(const QString &file, const QString &path, const Office::Store &how,
                                    const QString &filter)
{
    Office &office = *m_lease->office;
    const auto passwords = how.password.isEmpty() ? nullptr : std::make_shared<const QStringList>(how.password);
    Office::Opened opened;
    try {
        opened = office.open(file, passwords, passwords ? QString() : filter);
    } catch (const EngineError &e) {
        if (e.reason() == Reason::Password || e.reason() == Reason::NotADocument)
            throw EngineError(Reason::WriteFailed,
                              u"could not save %1: LibreOffice cannot read back what it wrote"_s.arg(path));
        Rethrow(e, u"checking"_s, path, m_lease->engine->options.callTimeout);
    }
    Census census;
    try {
        census = office.census(opened.document, false);
    } catch (const EngineError &e) {
        office.close(opened.document);
        Rethrow(e, u"checking"_s, path, m_lease->engine->options.callTimeout);
    }
    office.close(opened.document);
    census.counts[u"signed"_s] = HasSignature(file);
    return census;
}

StoreResult LoadedDocument::storeWhole(const QString &path, Format format, const StoreOptions &options)
{
    EngineState &engine = *m_lease->engine;
    if (engine.interrupted)
        Interrupted(path);
    const std::shared_ptr<Office> office = m_lease->office;
    if (!office || !m_document->loaded)
        throw EngineError(Reason::CrashedOffice, u"could not save %1: the document is no longer open"_s.arg(path));
    QString target = QFileInfo(path).absoluteFilePath();
    CheckOutputPlace(target, m_document->input);
    // The input's census comes before the store, which may take the macro project out.
    if (options.verify && !m_document->census)
        m_document->census = TakeCensus(*office, *m_document, false, engine.options.callTimeout);

    // The office writes into its own profile; only a whole document goes on from there.
    const Office::Store how = storeRequest(format, options);
    Office::Stored stored;
    const RemoveFile written{EncodeFileName(writeInOffice(format, path, how, stored))};
    const QString file = DecodeFileName(written.name);

    StoreResult result;
    result.macros = !stored.hadMacros                ? StoreResult::Macros::None
        : stored.withMacros || format == Format::Doc ? StoreResult::Macros::Kept
                                                     : StoreResult::Macros::Removed;
    result.protectedOutput = !how.password.isEmpty();
    if (options.verify) {
        result.census = outputCensus(file, path, how, stored.withMacros ? how.filterWithMacros : how.filter);
        ExpectedChanges expected;
        expected.macrosRemoved = result.macros == StoreResult::Macros::Removed;
        result.lost = LostContent(*m_document->census, *result.census, expected);
    }
    if (stored.withMacros) {
        target = MacroName(target);
        CheckOutputPlace(target, m_document->input);
    }
    result.output = target;
    if (options.verify && options.strict && !result.lost.empty()) {
        result.installed = false;
        return result;
    }
    InstallOutput(file, target, path, m_document->input.st_mode);
    return result;
}

// The window's run: written as a plain store would write it (a .docx without the macro
// project, as Word saves one), into the staging.
std::unique_ptr<StagedDocument> LoadedDocument::stageWhole(Format format)
{
    const std::shared_ptr<EngineState> &engine = m_lease->engine;
    const QString &input = m_document->path;
    if (engine->interrupted)
        Interrupted(input);
    if (!m_lease->office || !m_document->loaded)
        throw EngineError(Reason::CrashedOffice, u"could not save %1: the document is no longer open"_s.arg(input));
    Office::Stored stored;
    const RemoveFile written{
        EncodeFileName(writeInOffice(format, input, storeRequest(format, StoreOptions()), stored))};
    std::shared_ptr<StagingFolder> folder = Staging(*engine);
    // Both lie in the temporary folder: a rename, no copy.
    const QString staged = folder->path()
        + u"/%1.%2"_s.arg(engine->outputs.fetch_add(1) + 1).arg(format == Format::Doc ? u"doc"_s : u"docx"_s);
    if (::rename(written.name.constData(), EncodeFileName(staged).constData()) != 0)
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
        if (lease.office && !lease.office->usable())
            lease.giveBack();
        if (!lease.office)
            take(path);
        const auto start = Clock::now();
        document->copy = HandOver(path, lease.office->workFolder());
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
    if (IsTextImport(opened.filter) && !LooksLikeText(Head(document->copy)))
        throw EngineError(Reason::NotADocument, u"could not open %1: not a Word document"_s.arg(path));
    document->passwordLine = opened.passwordLine;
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
    session->take(QString());
    return session;
}

} // namespace lindquell
