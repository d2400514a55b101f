/*
 * Finds a LibreOffice program folder and loads the engine module against that installation's
 * runtime libraries, returning a DocumentEngine, or null with the reason in *error. The folder
 * comes from LINDQUELL_OFFICE_DIR, else from soffice on PATH followed to its real file, else from
 * the built-in fallback. The first successful load is kept in function statics under a mutex, so
 * later calls reuse its entry point and folder. MissingEngine stands in when there is no engine,
 * so callers meet OfficeDidNotStart from begin() rather than a null pointer.
 */
#include "convert/documentengine.h"

#include "convert/engine/enginemodule.h"
#include "core/logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

#include <dlfcn.h>
#include <mutex>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lindquell {

namespace {

// An empty folder never counts, whatever the current directory holds.
bool HoldsOffice(const QString &folder)
{
    return !folder.isEmpty() && QFileInfo(folder + u"/soffice.bin"_s).isExecutable();
}

// The folder this program lies in, where the engine module lies too.
QString ProgramFolder()
{
    // /proc/self/exe names the running binary even when it was started through a symlink.
    return QFileInfo(QFile::symLinkTarget(u"/proc/self/exe"_s)).absolutePath();
}

class MissingEngine : public DocumentEngine
{
public:
    explicit MissingEngine(QString reason)
        : m_reason(std::move(reason))
    {}
    std::unique_ptr<EngineSession> begin() override { throw EngineError(Reason::OfficeDidNotStart, m_reason); }
    bool warmUp() override { return false; }
    void newRun() override {}
    void interrupt() override {}
    EngineStatistics statistics() const override { return {}; }
    void setStartFailureHandler(std::function<void(const QString &)>) override {}
    bool userOfficeRunning() const override { return false; }

private:
    QString m_reason;
};

} // namespace

// A set variable decides alone: if it holds no soffice.bin, the result is empty, with no fallback
// to PATH. The soffice found on PATH is followed through its symlinks, so a launcher link in a bin
// folder leads to the real program folder.
QString FindOfficeProgramDirectory(const QString &variable, const QString &path, const QString &fallback)
{
    if (!variable.isEmpty())
        return HoldsOffice(variable) ? QDir::cleanPath(variable) : QString();
    const QString soffice = QStandardPaths::findExecutable(u"soffice"_s, path.split(u':', Qt::SkipEmptyParts));
    if (!soffice.isEmpty()) {
        const QString folder = QFileInfo(QFileInfo(soffice).canonicalFilePath()).absolutePath();
        if (HoldsOffice(folder))
            return folder;
    }
    return HoldsOffice(fallback) ? fallback : QString();
}

std::unique_ptr<DocumentEngine> LoadDocumentEngine(const EngineOptions &options, QString *error)
{
    // Read separately so the error can say whether the variable pointed nowhere.
    const QString variable = qEnvironmentVariable("LINDQUELL_OFFICE_DIR");
    const QString folder = FindOfficeProgramDirectory(variable, qEnvironmentVariable("PATH"),
                                                      QStringLiteral(LINDQUELL_OFFICE_PROGRAM_DIR));
    if (folder.isEmpty()) {
        *error = variable.isEmpty()
            ? u"LibreOffice is not installed"_s
            : u"LibreOffice is not installed: LINDQUELL_OFFICE_DIR=%1 holds no soffice.bin"_s.arg(variable);
        return nullptr;
    }
    // The runtime libraries come from the office found, by full path: the module names
    // them by their sonames only, which then resolve to these. Loaded once, kept for good.
    static std::mutex mutex;
    static CreateEngine create = nullptr;
    static QString loadedFrom;
    std::lock_guard lock(mutex);
    // create stays null after any failure below, so a later call tries the whole load again;
    // libraries already opened stay loaded.
    if (!create) {
        for (const char *library :
             {"libuno_sal.so.3", "libuno_salhelpergcc3.so.3", "libuno_cppu.so.3", "libuno_cppuhelpergcc3.so.3"}) {
            const QByteArray file = QFile::encodeName(folder) + '/' + library;
            // RTLD_GLOBAL puts these symbols where the module's soname references will find them,
            // instead of another copy on the library path.
            if (!::dlopen(file.constData(), RTLD_NOW | RTLD_GLOBAL)) {
                *error = u"LibreOffice is not installed completely: %1"_s.arg(
                    QString::fromLocal8Bit(::dlerror()) /* NOLINT(concurrency-mt-unsafe): under the mutex */);
                return nullptr;
            }
        }
        const QByteArray module = QFile::encodeName(ProgramFolder()) + "/" LINDQUELL_ENGINE_MODULE;
        // RTLD_LOCAL keeps the module's own symbols from resolving anything loaded after it.
        void *handle = ::dlopen(module.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            *error = u"the document engine could not be loaded: %1"_s.arg(
                QString::fromLocal8Bit(::dlerror()) /* NOLINT(concurrency-mt-unsafe): under the mutex */);
            return nullptr;
        }
        create = reinterpret_cast<CreateEngine>(::dlsym(handle, CreateEngineSymbol));
        if (!create) {
            *error = u"the document engine could not be loaded: %1 has no entry point"_s.arg(QFile::decodeName(module));
            return nullptr;
        }
        loadedFrom = folder;
        qCInfo(lcEngine, "LibreOffice found in %s%s", qUtf8Printable(folder),
               variable.isEmpty() ? "" : " (LINDQUELL_OFFICE_DIR)");
    }
    EngineModuleArguments arguments;
    arguments.options = options;
    // One process talks to one office installation: the runtime loaded first decides.
    arguments.programDirectory = loadedFrom;
    // The module is given the ABI number, and a null answer is read as a version mismatch.
    DocumentEngine *engine = create(EngineModuleAbi, &arguments);
    if (!engine) {
        *error = u"the document engine could not be loaded: it is of another version"_s;
        return nullptr;
    }
    return std::unique_ptr<DocumentEngine>(engine);
}

std::unique_ptr<DocumentEngine> MissingDocumentEngine(const QString &reason)
{
    return std::make_unique<MissingEngine>(reason);
}

} // namespace lindquell
