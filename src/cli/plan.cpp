#include "cli/plan.h"

#include "convert/outputnaming.h"
#include "core/systemerror.h"
#include "filelist/folderscan.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lindquell {

QString ErrorText(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return u"permission denied"_s;
    case ENOSPC:
        return u"no space left on device"_s;
    case EROFS:
        return u"the disk is read-only"_s;
    default:
        break;
    }
    QString text = QString::fromLocal8Bit(std::strerror(error));
    if (!text.isEmpty())
        text[0] = text[0].toLower();
    return text;
}

bool MakeFolder(const QString &folder, QString *error)
{
    const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    QString current;
    for (const QString &part : path.split(u'/', Qt::SkipEmptyParts)) {
        current += u'/' + part;
        const QByteArray name = QFile::encodeName(current);
        struct stat st;
        int result = ::stat(name.constData(), &st);
        if (result != 0 && errno == ENOENT) {
            if (::mkdir(name.constData(), 0777) == 0)
                continue;
            // Another run (or worker) may have made it meanwhile.
            const int made = errno;
            result = ::stat(name.constData(), &st);
            if (result != 0) {
                *error = u"%1: %2"_s.arg(current, ErrorText(made));
                return false;
            }
        }
        if (result != 0) {
            *error = u"%1: %2"_s.arg(current, ErrorText(errno));
            return false;
        }
        if (!S_ISDIR(st.st_mode)) {
            *error = u"%1 is a file, not a folder"_s.arg(current);
            return false;
        }
    }
    return true;
}

quint64 Fnv1a64(const QByteArray &bytes)
{
    quint64 hash = 0xcbf29ce484222325ULL;
    for (const char byte : bytes) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

quint64 ShardOf(const QString &relativeOutput, quint64 count)
{
    return Fnv1a64(relativeOutput.toUtf8()) % count;
}

namespace {

using FileId = std::pair<quint64, quint64>; // device, inode

FileId IdOf(const struct stat &st)
{
    return {quint64(st.st_dev), quint64(st.st_ino)};
}

bool IsWordDocument(const QString &name)
{
    return name.endsWith(u".doc"_s, Qt::CaseInsensitive) || name.endsWith(u".docx"_s, Qt::CaseInsensitive);
}

// A document found, before its output is known.
struct Candidate
{
    QString input;
    QString relative;
    FileId id;
    bool known = false; // id and size were read
    qint64 size = 0;
    QString reason; // set when it fails before any office sees it
    QString message;
};

// Word documents anywhere below a hidden folder; links to folders are not followed, so
// the count ends.
int CountDocumentsBeneath(const QString &folder)
{
    int count = 0;
    QDirIterator it(folder, {u"*.doc"_s, u"*.docx"_s}, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

class Planner
{
public:
    Planner(const ConvertOptions &options, const std::function<bool()> &keepGoing)
        : m_options(options)
        , m_keepGoing(keepGoing)
        , m_outputFolder(QDir::cleanPath(QFileInfo(options.outputFolder).absoluteFilePath()))
    {}

    void add(const Source &source);
    Plan finish();

private:
    void addFolder(const QString &root, const QString &prefix);
    void addFile(const QString &input, const QString &relative);
    void countPassedOver(const QString &folder);
    bool keepGoing();
    QString outputKey(const QString &output);
    QString canonicalFolder(const QString &folder);

    const ConvertOptions &m_options;
    std::function<bool()> m_keepGoing;
    QString m_outputFolder;
    std::vector<Candidate> m_candidates;
    QSet<FileId> m_inputs;
    QHash<QString, QString> m_canonicalFolders;
    Plan m_plan;
};

bool Planner::keepGoing()
{
    if (!m_plan.stopped && m_keepGoing && !m_keepGoing())
        m_plan.stopped = true;
    return !m_plan.stopped;
}

void Planner::add(const Source &source)
{
    const QString input = QDir::cleanPath(QFileInfo(source.path).absoluteFilePath());
    // A relative line of a list keeps its folders under --out; one that climbs out of
    // the current folder cannot, and goes to the top like an absolute one.
    QString kept = QDir::cleanPath(source.path);
    if (!source.listed || QDir::isAbsolutePath(kept) || kept == u".."_s || kept.startsWith(u"../"_s))
        kept.clear();
    struct stat st;
    if (::stat(QFile::encodeName(input).constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
        addFolder(input, kept == u"."_s ? QString() : kept);
        return;
    }
    addFile(input, kept.isEmpty() ? GetFileName(input, u'/') : kept);
}

void Planner::addFile(const QString &input, const QString &relative)
{
    Candidate candidate{input, relative, {}, false, 0, {}, {}};
    struct stat st;
    if (::stat(QFile::encodeName(input).constData(), &st) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) {
            candidate.reason = u"missing"_s;
            candidate.message = u"could not open %1: the file does not exist"_s.arg(input);
        }
        // Anything else (no permission to look) is the engine's to report.
    } else if (!S_ISREG(st.st_mode)) {
        // Reading a FIFO or a device would block the office for good.
        candidate.reason = u"not-a-regular-file"_s;
        candidate.message = u"could not open %1: it is %2, not a document"_s.arg(input, SpecialFileKind(st.st_mode));
    } else {
        candidate.id = IdOf(st);
        candidate.known = true;
        candidate.size = st.st_size;
        m_inputs.insert(candidate.id);
    }
    m_candidates.push_back(std::move(candidate));
}

void Planner::addFolder(const QString &root, const QString &prefix)
{
    const QString start = root.endsWith(u'/') ? root : root + u'/';
    QStringList folders{start};
    if (!CollectSubFolders(folders, true, [this] { return keepGoing(); }))
        return;
    const QString keptPrefix = prefix.isEmpty() ? QString() : prefix + u'/';
    // An output folder inside the tree holds what this run (or an earlier one) wrote:
    // taken as input, a rerun would convert its own outputs again, one level deeper.
    struct stat st;
    const bool outputExists = ::stat(QFile::encodeName(m_outputFolder).constData(), &st) == 0;
    const FileId outputId = IdOf(st);
    QString outputBelow;
    for (const QString &folder : std::as_const(folders)) {
        if (!keepGoing())
            return;
        const bool inOutput = !outputBelow.isEmpty() && folder.startsWith(outputBelow);
        if (!inOutput && outputExists && folder != start && ::stat(QFile::encodeName(folder).constData(), &st) == 0
            && IdOf(st) == outputId)
            outputBelow = folder;
        if (!outputBelow.isEmpty() && folder.startsWith(outputBelow)) {
            for (const QString &name : ListFiles(folder, u"*.*"_s))
                m_plan.leftOut.inOutput += IsWordDocument(name) ? 1 : 0;
            continue;
        }
        countPassedOver(folder);
        const QString below = keptPrefix + folder.mid(start.size());
        for (const QString &name : ListFiles(folder, u"*.*"_s)) {
            if (!IsWordDocument(name))
                continue;
            // Word's lock and temporary files; the window leaves them out too.
            if (name.startsWith(u'~')) {
                ++m_plan.leftOut.tilde;
                continue;
            }
            addFile(folder + name, below + name);
        }
    }
}

// What the folder walk leaves out of `folder` without a word: its hidden folders, and
// entries with a Word name that are not regular files.
void Planner::countPassedOver(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    while (const dirent *d = ::readdir(dir)) {
        const char *raw = d->d_name;
        if (std::strcmp(raw, ".") == 0 || std::strcmp(raw, "..") == 0)
            continue;
        const bool hidden = raw[0] == '.';
        const QString name = QFile::decodeName(raw);
        if (!hidden && !IsWordDocument(name))
            continue;
        struct stat st;
        mode_t mode = DTTOIF(d->d_type);
        if (d->d_type == DT_LNK || d->d_type == DT_UNKNOWN)
            mode = ::fstatat(fd, raw, &st, 0) == 0 ? st.st_mode : 0;
        if (hidden && S_ISDIR(mode))
            m_plan.leftOut.hidden += CountDocumentsBeneath(folder + name);
        else if (IsWordDocument(name) && !S_ISREG(mode) && !S_ISDIR(mode))
            ++m_plan.leftOut.notRegular;
    }
    ::closedir(dir);
}

QString Planner::canonicalFolder(const QString &folder)
{
    const auto known = m_canonicalFolders.constFind(folder);
    if (known != m_canonicalFolders.constEnd())
        return *known;
    QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty()) {
        // Not made yet: what it will be is its parent's form and its own name.
        const qsizetype slash = folder.lastIndexOf(u'/');
        canonical = slash > 0 ? canonicalFolder(folder.left(slash)) + folder.mid(slash) : folder;
    }
    m_canonicalFolders.insert(folder, canonical);
    return canonical;
}

// Two spellings of one output (through a linked folder, say) are one output.
QString Planner::outputKey(const QString &output)
{
    const qsizetype slash = output.lastIndexOf(u'/');
    return slash > 0 ? canonicalFolder(output.left(slash)) + output.mid(slash) : output;
}

Plan Planner::finish()
{
    if (m_plan.stopped)
        return std::move(m_plan);
    QHash<QString, QString> writers; // output key -> the input that writes it
    QSet<std::pair<FileId, QString>> taken;
    for (Candidate &candidate : m_candidates) {
        PlannedDocument document;
        document.input = candidate.input;
        document.relative = candidate.relative;
        document.size = candidate.size;
        const qsizetype slash = candidate.relative.lastIndexOf(u'/');
        const QString subfolder = m_options.keepTree && slash > 0 ? candidate.relative.left(slash) : QString();
        document.output = OutputPath(candidate.input, m_options.docMode,
                                     subfolder.isEmpty() ? m_outputFolder : m_outputFolder + u'/' + subfolder, u'/');
        const QString name = GetFileName(document.output, u'/');
        document.relativeOutput = subfolder.isEmpty() ? name : subfolder + u'/' + name;
        const QString key = outputKey(document.output);
        if (candidate.known) {
            // The same file given twice for the same output is converted once.
            if (taken.contains({candidate.id, key})) {
                ++m_plan.leftOut.duplicates;
                continue;
            }
            taken.insert({candidate.id, key});
        }
        ++m_plan.found;
        if (m_options.shard && ShardOf(document.relativeOutput, m_options.shard->count) != m_options.shard->index)
            continue;
        struct stat st;
        const bool outputExists = ::stat(QFile::encodeName(document.output).constData(), &st) == 0;
        const auto fail = [&](const QString &reason, const QString &message) {
            document.status = PlannedDocument::Status::Failed;
            document.reason = reason;
            document.message = message;
        };
        if (!candidate.reason.isEmpty()) {
            fail(candidate.reason, candidate.message);
        } else if (outputExists && m_inputs.contains(IdOf(st))) {
            fail(u"input-is-output"_s,
                 u"not converted: %1 is an input of this run and is never overwritten"_s.arg(document.output));
        } else if (const auto earlier = writers.constFind(key); earlier != writers.constEnd()) {
            fail(u"would-replace"_s,
                 u"not converted: %1 would overwrite %2, the output of %3"_s.arg(document.input, document.output,
                                                                                 *earlier));
        } else {
            writers.insert(key, document.input);
            if (m_options.skipExisting && outputExists && S_ISREG(st.st_mode))
                document.status = PlannedDocument::Status::Skipped;
        }
        m_plan.documents.push_back(std::move(document));
    }
    return std::move(m_plan);
}

} // namespace

Plan PlanRun(const ConvertOptions &options, const std::vector<Source> &sources, const std::function<bool()> &keepGoing)
{
    Planner planner(options, keepGoing);
    for (const Source &source : sources)
        planner.add(source);
    return planner.finish();
}

} // namespace lindquell
