/*
 * Puts the Word-style automation interface on top of a pool of LibreOffice processes.
 * LibreOfficeAutomation owns one EngineState, shared through shared_ptr with every
 * LibreOfficeApplication it creates. Each application keeps a Session that leases one Office from
 * the pool, and each document it opens shares that Session. Open checks the input, hands it to the
 * office and retries when the office proves unreachable; SaveAs writes into the office's work
 * folder, checks the file is whole and only then installs it at the target. Quit closes the
 * documents, gives the office back and adds the session's counts to the shared statistics under
 * the mutex.
 */
#include "convert/engine/libreofficeautomation.h"

#include "convert/engine/documentcheck.h"
#include "convert/engine/officepool.h"
#include "convert/engine/officeprofile.h"
#include "convert/engine/outputfile.h"
#include "core/systemerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lindquell {

using Reason = EngineError::Reason;
using Clock = std::chrono::steady_clock;

// Stays alive as long as the automation object or any application or document still holds it.
struct EngineState
{
    EngineState(const EngineOptions &engineOptions, OfficeFactory factory)
        : options(engineOptions)
        , pool({engineOptions.offices, engineOptions.spare, engineOptions.documentsPerOffice}, std::move(factory))
    {}

    const EngineOptions options;
    OfficePool pool;
    // Set by interrupt() and checked before every create, open and save.
    std::atomic<bool> interrupted{false};
    // Inside a run every instance takes its office when it is made.
    std::atomic<bool> inRun{false};
    // fetch_add gives every save its own number for its work file: the first is output-1.
    mutable std::atomic<quint64> outputs{0};
    mutable std::mutex mutex;
    // Guarded by mutex; only release() adds to it and only statistics() copies it.
    EngineStatistics statistics; // documents, seconds and memory; the pool keeps the rest
};

namespace {

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Uses its own wording for permission, space, quota and read-only errors; any other error goes to
// SystemErrorText.
QString ErrorText(int error)
{
    if (error == EACCES || error == EPERM)
        return u"permission denied"_s;
    if (error == ENOSPC)
        return u"no space left on device"_s;
    if (error == EDQUOT)
        return u"disk quota exceeded"_s;
    if (error == EROFS)
        return u"the disk is read-only"_s;
    return SystemErrorText(error);
}

QString Seconds(std::chrono::milliseconds time)
{
    return QString::number(std::chrono::duration<double>(time).count());
}

[[noreturn]] void Interrupted(const QString &path)
{
    throw EngineError(Reason::Interrupted, u"not converted: the run was interrupted (%1)"_s.arg(path));
}

// What the office must never be handed: a FIFO or a device would block it for good.
struct stat CheckInput(const QString &path)
{
    struct stat info;
    const QByteArray name = QFile::encodeName(path);
    // stat follows links, so a link to a folder or device is judged by what it points at. A
    // missing file and a path part that is not a folder both count as a missing file.
    if (::stat(name.constData(), &info) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            throw EngineError(Reason::Missing, u"could not open %1: the file does not exist"_s.arg(path));
        throw EngineError(Reason::Other, u"could not open %1: %2"_s.arg(path, ErrorText(error)));
    }
    if (S_ISDIR(info.st_mode))
        throw EngineError(Reason::NotARegularFile, u"could not open %1: it is a folder, not a document"_s.arg(path));
    if (!S_ISREG(info.st_mode))
        throw EngineError(Reason::NotARegularFile,
                          u"could not open %1: it is %2, not a document"_s.arg(path, SpecialFileKind(info.st_mode)));
    if (info.st_size == 0)
        throw EngineError(Reason::Empty, u"could not open %1: the file is empty"_s.arg(path));
    // Checked last, with access(), so a regular, non-empty file the caller cannot read still fails
    // here rather than in the office.
    if (::access(name.constData(), R_OK) != 0)
        throw EngineError(Reason::Other, u"could not open %1: %2"_s.arg(path, ErrorText(errno)));
    return info;
}

// Only 0 (.doc) and 100 (.docx) are accepted. This runs before CheckUnsupported, so a bad format
// is the error reported even when other options would also be refused.
QString FilterFor(const SaveAsArguments &arguments)
{
    if (arguments.FileFormat == 0)
        return u"MS Word 97"_s;
    if (arguments.FileFormat == 100)
        return u"MS Word 2007 XML"_s;
    throw EngineError(EngineError::Kind::BadArgument,
                      u"could not save %1: FileFormat %2 is not supported "
                      "(0 saves a Word 97-2003 .doc, 100 a Word 2007 .docx)"_s.arg(arguments.fileName)
                          .arg(arguments.FileFormat));
}

void CheckUnsupported(const SaveAsArguments &arguments)
{
    // refuse always throws, so the first set option in the list below is the one reported.
    const auto refuse = [&](const QString &what) {
        throw EngineError(EngineError::Kind::BadArgument,
                          u"could not save %1: %2 is not supported"_s.arg(arguments.fileName, what));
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

// Where the output may go, or why not. Inputs are never written, and neither is a file
// its owner protected (Word refuses those too).
void CheckTarget(const QString &path, const QString &target, const struct stat &input)
{
    const QString folder = QFileInfo(target).absolutePath();
    struct stat info;
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0) {
        const int error = errno;
        if (error == ENOENT)
            throw EngineError(
                Reason::WriteFailed,
                u"could not save %1: the folder %2 does not exist"_s.arg(path, QDir::toNativeSeparators(folder)));
        if (error == ENOTDIR)
            throw EngineError(Reason::WriteFailed, u"could not save %1: %2 is not a folder"_s.arg(path, folder));
        throw EngineError(Reason::WriteFailed, u"could not save %1: %2"_s.arg(path, ErrorText(error)));
    }
    if (!S_ISDIR(info.st_mode))
        throw EngineError(Reason::WriteFailed, u"could not save %1: %2 is not a folder"_s.arg(path, folder));
    // With no file at the target yet, there is nothing more to check.
    if (::stat(QFile::encodeName(target).constData(), &info) != 0)
        return;
    // The same device and inode means the input itself, whatever name reaches it, be it a hard
    // link or a link to it.
    if (info.st_dev == input.st_dev && info.st_ino == input.st_ino)
        throw EngineError(
            Reason::InputIsOutput,
            u"could not save %1: it is the document being converted, which is never overwritten"_s.arg(path));
    if (S_ISDIR(info.st_mode))
        throw EngineError(Reason::NotARegularFile, u"could not save %1: a folder has that name"_s.arg(path));
    if (!S_ISREG(info.st_mode))
        throw EngineError(Reason::NotARegularFile,
                          u"could not save %1: it is %2"_s.arg(path, SpecialFileKind(info.st_mode)));
    // Only a file with no write bit for anyone is refused: mode 0444 fails, while 0644 passes even
    // when another user owns the file.
    if ((info.st_mode & 0222) == 0)
        throw EngineError(Reason::WriteProtected, u"could not save %1: the file is write-protected"_s.arg(path));
}

bool NearlyFull(const QString &folder)
{
    struct statvfs info;
    if (::statvfs(QFile::encodeName(folder).constData(), &info) != 0)
        return false;
    // Less than 1 MiB available to unprivileged users counts as full; if statvfs fails, the disk
    // counts as not full and the generic message is used.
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

// Shared by the application's list and its LibreOfficeDocument. quit() resets loaded, after which
// SaveAs reports that the document is no longer open.
struct OpenDocument
{
    QString path;
    struct stat input;
    std::shared_ptr<OfficeDocument> loaded;
};

// What one application instance holds: its office, its documents and its timings.
struct Session
{
    std::shared_ptr<EngineState> engine;
    std::shared_ptr<Office> office;
    std::vector<std::shared_ptr<OpenDocument>> documents;
    double callSeconds = 0;
    // Office time is counted as the growth of officeSeconds() since the lease.
    double officeSecondsAtLease = 0;
    int opened = 0;

    void lease()
    {
        office = engine->pool.lease();
        officeSecondsAtLease = office->officeSeconds();
    }

    void release()
    {
        if (!office)
            return;
        office->release();
        // An office that is no longer usable is not asked for its memory and reports 0. The sample
        // is kept only when this lease opened a document.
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
        // The counters are zeroed so the next lease starts from nothing.
        callSeconds = 0;
        opened = 0;
        engine->pool.giveBack(std::move(office));
    }
};

// The office failed this document; the description says so in the user's terms.
[[noreturn]] void Throw(const OfficeError &e, const QString &doing, const QString &path,
                        std::chrono::milliseconds timeout)
{
    // Died and Unreachable both read as a crash. Interrupted never returns, so it does not fall
    // through into Password. Refused and any unlisted kind end as not a document.
    switch (e.kind()) {
    case OfficeError::Kind::DidNotStart:
        throw EngineError(Reason::OfficeDidNotStart, e.detail());
    case OfficeError::Kind::Died:
    case OfficeError::Kind::Unreachable:
        throw EngineError(Reason::CrashedOffice, u"the office process stopped while %1 %2"_s.arg(doing, path));
    case OfficeError::Kind::TimedOut:
        throw EngineError(Reason::Timeout,
                          u"the office did not finish %1 %2 within %3 s"_s.arg(doing, path, Seconds(timeout)));
    case OfficeError::Kind::Interrupted:
        Interrupted(path);
    case OfficeError::Kind::Password:
        throw EngineError(Reason::Password, u"could not open %1: the file is password-protected"_s.arg(path));
    case OfficeError::Kind::Refused:
        break;
    }
    throw EngineError(Reason::NotADocument, u"could not open %1: LibreOffice cannot read this file"_s.arg(path));
}

class LibreOfficeDocument : public WordDocument
{
public:
    LibreOfficeDocument(std::shared_ptr<Session> session, std::shared_ptr<OpenDocument> document)
        : m_session(std::move(session))
        , m_document(std::move(document))
    {}

    void SaveAs(const SaveAsArguments &arguments) override
    {
        // The call's time is added whether save returns or throws.
        const auto start = Clock::now();
        try {
            save(arguments);
        } catch (...) {
            m_session->callSeconds += SecondsSince(start);
            throw;
        }
        m_session->callSeconds += SecondsSince(start);
    }

private:
    void save(const SaveAsArguments &arguments)
    {
        // Every check that needs no office comes first, in this order: format, options, name,
        // interruption, open document, target.
        const QString filter = FilterFor(arguments);
        CheckUnsupported(arguments);
        const QString path = arguments.fileName;
        if (path.isEmpty())
            throw EngineError(EngineError::Kind::BadArgument,
                              u"could not save %1: no output file name was given"_s.arg(m_document->path));
        const EngineState &engine = *m_session->engine;
        if (engine.interrupted)
            Interrupted(path);
        const std::shared_ptr<Office> office = m_session->office;
        if (!office || !m_document->loaded)
            throw EngineError(Reason::CrashedOffice, u"could not save %1: the document is no longer open"_s.arg(path));
        const QString target = QFileInfo(path).absoluteFilePath();
        CheckTarget(path, target, m_document->input);

        // The office writes into its own profile; only a whole document goes on from there.
        const QString file = office->workFolder()
            + u"/output-%1.%2"_s.arg(engine.outputs.fetch_add(1) + 1)
                  .arg(arguments.FileFormat == 0 ? u"doc"_s : u"docx"_s);
        // The work file, output-N.doc or output-N.docx, is unlinked on every way out of save,
        // whether it throws or returns.
        struct Remove
        {
            QByteArray name;
            ~Remove() { ::unlink(name.constData()); }
        } removeAfter{QFile::encodeName(file)};
        try {
            office->store(m_document->loaded, file, filter);
        } catch (const OfficeError &e) {
            if (e.kind() != OfficeError::Kind::Refused)
                Throw(e, u"saving"_s, path, engine.options.callTimeout);
            // A refusal on a nearly full disk is taken as no space; any other refusal is taken as
            // a format the office cannot write.
            if (NearlyFull(office->workFolder()))
                throw EngineError(Reason::NoSpace,
                                  u"could not save %1: no space left on device (in %2)"_s.arg(path, QDir::tempPath()));
            throw EngineError(
                Reason::WriteFailed,
                u"could not save %1: LibreOffice could not write the document in this format"_s.arg(path));
        }
        // A store that succeeded may still have been cut short; checking the file's structure
        // catches a file truncated by a full disk.
        const bool whole = arguments.FileFormat == 0 ? DocComplete(file) : DocxComplete(file);
        if (!whole) {
            if (NearlyFull(office->workFolder()))
                throw EngineError(Reason::NoSpace,
                                  u"could not save %1: no space left on device (in %2)"_s.arg(path, QDir::tempPath()));
            throw EngineError(Reason::WriteFailed,
                              u"could not save %1: LibreOffice wrote an incomplete document"_s.arg(path));
        }
        try {
            InstallOutput(file, target);
        } catch (const OutputFailure &e) {
            const int error = e.error();
            // Only ENOSPC and EDQUOT count as no space.
            throw EngineError(error == ENOSPC || error == EDQUOT ? Reason::NoSpace : Reason::WriteFailed,
                              u"could not save %1: %2"_s.arg(path, ErrorText(error)));
        }
    }

    std::shared_ptr<Session> m_session;
    std::shared_ptr<OpenDocument> m_document;
};

class LibreOfficeApplication : public WordApplication, public WordDocuments
{
public:
    explicit LibreOfficeApplication(std::shared_ptr<EngineState> engine)
        : m_session(std::make_shared<Session>())
    {
        m_session->engine = std::move(engine);
    }

    ~LibreOfficeApplication() override
    {
        // Errors from closing are dropped here; Quit() is where they surface.
        try {
            quit();
        } catch (const EngineError &) {
        }
    }

    // Takes the office now; throws when none can be had.
    void lease()
    {
        try {
            m_session->lease();
        } catch (const OfficeError &e) {
            // An interruption while waiting for an office is reported as such; any other failure
            // is reported as an office that did not start.
            if (e.kind() == OfficeError::Kind::Interrupted)
                Interrupted(u"no document"_s);
            throw EngineError(Reason::OfficeDidNotStart, e.detail());
        }
    }

    WordDocuments &Documents() override { return *this; }

    std::unique_ptr<WordDocument> Open(const QString &path) override
    {
        Session &session = *m_session;
        if (session.engine->interrupted)
            Interrupted(path);
        auto document = std::make_shared<OpenDocument>();
        document->path = path;
        // The input is checked before any office is leased, so a missing or empty file never takes
        // one.
        document->input = CheckInput(path);
        const QString absolute = QFileInfo(path).absoluteFilePath();
        const auto timeout = session.engine->options.callTimeout;
        Office::Opened opened;
        // An office found dead before the document reached it is not the document's
        // fault: another office takes it.
        for (int attempt = 0; !opened.document; ++attempt) {
            // At most three tries: only Unreachable is retried, and only on attempts 0 and 1. An
            // unusable office is given back first and a fresh one is leased, so a retry never
            // reuses it.
            if (session.office && !session.office->usable())
                session.release();
            if (!session.office) {
                try {
                    session.lease();
                } catch (const OfficeError &e) {
                    if (e.kind() == OfficeError::Kind::Interrupted)
                        Interrupted(path);
                    throw EngineError(Reason::OfficeDidNotStart, u"could not open %1: %2"_s.arg(path, e.detail()));
                }
            }
            const auto start = Clock::now();
            try {
                opened = session.office->open(absolute);
            } catch (const OfficeError &e) {
                session.callSeconds += SecondsSince(start);
                // Unreachable means the document never reached the office, so it does not count as
                // opened; every other failure does.
                if (e.kind() != OfficeError::Kind::Unreachable)
                    ++session.opened;
                if (e.kind() == OfficeError::Kind::Unreachable && attempt < 2)
                    continue;
                Throw(e, u"opening"_s, path, timeout);
            }
            ++session.opened;
            session.callSeconds += SecondsSince(start);
        }
        // The document is recorded before the text check, so a document refused below is still
        // closed by quit().
        document->loaded = opened.document;
        session.documents.push_back(document);
        // Bytes the office could not place fall through to its plain-text import, which
        // turns anything into a document: only real text may pass that way.
        if (IsTextImport(opened.filter) && !LooksLikeText(Head(path)))
            throw EngineError(Reason::NotADocument, u"could not open %1: not a Word document"_s.arg(path));
        return std::make_unique<LibreOfficeDocument>(m_session, document);
    }

    void Quit() override { quit(); }

private:
    void quit()
    {
        Session &session = *m_session;
        const auto start = Clock::now();
        std::optional<EngineError> failure;
        // Every document is closed even after one fails. Only the first failure is kept, and it is
        // thrown after the office has been released.
        for (const auto &document : session.documents) {
            try {
                if (session.office && document->loaded)
                    session.office->close(document->loaded);
            } catch (const OfficeError &e) {
                if (!failure)
                    failure = EngineError(
                        e.kind() == OfficeError::Kind::Interrupted ? Reason::Interrupted : Reason::Timeout,
                        u"the office did not finish closing %1: %2"_s.arg(document->path, e.detail()));
            }
            // loaded is dropped even when closing failed, so the document cannot be saved
            // afterwards.
            document->loaded.reset();
        }
        session.documents.clear();
        session.callSeconds += SecondsSince(start);
        session.release();
        if (failure)
            throw *failure;
    }

    std::shared_ptr<Session> m_session;
};

} // namespace

LibreOfficeAutomation::LibreOfficeAutomation(const EngineOptions &options, OfficeFactory factory)
    : m_state(std::make_shared<EngineState>(options, std::move(factory)))
{}

LibreOfficeAutomation::~LibreOfficeAutomation()
{
    // The pool is shut down when the automation object goes, whatever applications still hold the
    // state.
    m_state->pool.shutdown();
}

std::unique_ptr<WordApplication> LibreOfficeAutomation::CreateObject()
{
    if (m_state->interrupted)
        Interrupted(u"no document"_s);
    // Outside a run, when startIfIdle returns true, the instance leaves the office starting and
    // does not wait for it. When it returns false, and for every instance in a run, the office is
    // leased at once.
    auto application = std::make_unique<LibreOfficeApplication>(m_state);
    // Outside a run (the start-up check) the first instance does not wait for the office
    // it starts; in a run every instance takes its office now, so that a document for
    // which no office can be had fails at its first step.
    if (m_state->inRun || !m_state->pool.startIfIdle())
        application->lease();
    return application;
}

QString LibreOfficeAutomation::GetObjectName()
{
    // Throws NotRunning when UserOfficeRunning finds no office.
    if (!UserOfficeRunning())
        throw EngineError(EngineError::Kind::NotRunning, u"no LibreOffice of yours is running"_s);
    return QString::fromUtf16(RunningOfficeName);
}

void LibreOfficeAutomation::NewRun()
{
    // inRun is set before the pool starts its run, so every later CreateObject leases at once.
    m_state->inRun = true;
    m_state->pool.newRun();
}

void LibreOfficeAutomation::SetStartFailureHandler(std::function<void(const QString &)> handler)
{
    m_state->pool.setStartFailureHandler(std::move(handler));
}

void LibreOfficeAutomation::interrupt()
{
    // The flag is set before the pool is told, so any call that checks it afterwards already
    // fails.
    m_state->interrupted = true;
    m_state->pool.interrupt();
}

EngineStatistics LibreOfficeAutomation::statistics() const
{
    // The engine's own figures are copied under the lock; the pool's figures are read afterwards,
    // outside it.
    EngineStatistics s;
    {
        std::lock_guard lock(m_state->mutex);
        s = m_state->statistics;
    }
    const OfficePool::Statistics pool = m_state->pool.statistics();
    s.officesStarted = pool.started;
    s.officesLost = pool.lost;
    s.officesRecycled = pool.recycled;
    s.waitSeconds = pool.waitSeconds;
    return s;
}

// Scans /proc for processes of this user whose first command-line argument has the base name
// soffice.bin. Any process whose command line contains OfficeProfileMarker is skipped.
bool UserOfficeRunning()
{
    const uid_t me = ::getuid();
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool numeric = false;
        entry.toInt(&numeric);
        if (!numeric)
            continue;
        const QByteArray dir = "/proc/" + entry.toLatin1();
        struct stat info;
        // A process owned by someone else, or gone since the listing, is skipped.
        if (::stat(dir.constData(), &info) != 0 || info.st_uid != me)
            continue;
        QFile cmdline(QString::fromLatin1(dir + "/cmdline"));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QByteArray all = cmdline.readAll();
        // cmdline holds NUL-separated arguments; the program is the first of them.
        const QByteArray program = all.left(all.indexOf('\0'));
        if (program.mid(program.lastIndexOf('/') + 1) != "soffice.bin" || all.contains(OfficeProfileMarker))
            continue;
        return true;
    }
    return false;
}

} // namespace lindquell
