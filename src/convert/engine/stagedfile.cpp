/*
 * Makes a private staging folder for the engine under the system temporary folder and manages the
 * staged files inside it. Staging hands out one folder per engine through a weak reference, under
 * the engine's mutex. The folder is made on first need, and its destructor removes it once the
 * last StagedFile holding it is gone. A StagedFile deletes its own file when destroyed. Its
 * install checks the interrupt flag, checks the output place against the input's stat, then
 * installs the file with the input's mode.
 */
#include "convert/engine/stagedfile.h"

#include "convert/engine/outputfile.h"
#include "core/directory.h"
#include "core/filename.h"
#include "core/ownertag.h"
#include "core/systemerror.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lindquell {

namespace {

const QString StagingPrefix = u"lindquell-staging-"_s;

} // namespace

StagingFolder::StagingFolder()
{
    const QString temp = QDir::tempPath();
    for (const QString &name : NamesIn(temp, StagingPrefix)) {
        // A folder name is the prefix, the owner tag, a dash and the random suffix; section(-, 0,
        // -2) drops only the random part, so a tag that itself contains dashes is kept whole.
        if (OwnerGone(name.mid(StagingPrefix.size()).section(u'-', 0, -2)))
            QDir(temp + u'/' + name).removeRecursively();
    }
    QByteArray path = EncodeFileName(temp + u'/' + StagingPrefix + OwnerTag() + u'-') + "XXXXXX";
    if (!::mkdtemp(path.data()))
        throw EngineError(Reason::WriteFailed,
                          u"no private folder could be made in %1: %2"_s.arg(temp, ErrorText(errno)));
    m_path = DecodeFileName(path);
}

StagingFolder::~StagingFolder()
{
    QDir(m_path).removeRecursively();
}

std::shared_ptr<StagingFolder> Staging(EngineState &engine)
{
    std::lock_guard lock(engine.mutex);
    // The engine keeps only a weak reference, so once every staged file has dropped the folder,
    // the next caller makes a fresh one.
    std::shared_ptr<StagingFolder> folder = engine.staging.lock();
    if (!folder) {
        folder = std::make_shared<StagingFolder>();
        engine.staging = folder;
    }
    return folder;
}

StagedFile::StagedFile(std::shared_ptr<EngineState> engine, std::shared_ptr<StagingFolder> folder, QString file,
                       Format format, const struct stat &input)
    : m_engine(std::move(engine))
    , m_folder(std::move(folder))
    , m_file(std::move(file))
    , m_format(format)
    , m_input(input)
{}

StagedFile::~StagedFile()
{
    ::unlink(EncodeFileName(m_file).constData());
}

void StagedFile::install(const QString &path)
{
    if (m_engine->interrupted)
        Interrupted(path);
    const QString target = QFileInfo(path).absoluteFilePath();
    CheckOutputPlace(target, m_input);
    InstallOutput(m_file, target, path, m_input.st_mode);
}

} // namespace lindquell
