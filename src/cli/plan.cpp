#include "cli/plan.h"

#include "convert/outputnaming.h"
#include "convert/outputrules.h"
#include "core/directory.h"
#include "core/filename.h"
#include "core/systemerror.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <climits>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lindquell {

bool MakeFolder(const QString &folder, QString *error, bool checkOnly)
{
    const QString path = AbsolutePath(folder);
    QString current;
    for (const QString &part : path.split(u'/', Qt::SkipEmptyParts)) {
        current += u'/' + part;
        const QByteArray name = EncodeFileName(current);
        struct stat st;
        int result = ::stat(name.constData(), &st);
        if (result != 0 && errno == ENOENT) {
            if (checkOnly)
                return true;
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

QString AbsolutePath(const QString &path)
{
    if (QDir::isAbsolutePath(path))
        return QDir::cleanPath(path);
    char buffer[PATH_MAX];
    const char *current = ::getcwd(buffer, sizeof buffer);
    return QDir::cleanPath((current ? DecodeFileName(current) : QDir::currentPath()) + u'/' + path);
}

QString FolderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash > 0 ? path.left(slash) : u"/"_s;
}

FileKey KeyOfFile(const QString &path)
{
    struct stat st;
    if (::stat(EncodeFileName(path).constData(), &st) == 0)
        return {quint64(st.st_dev), quint64(st.st_ino), QString()};
    return KeyOfPath(path);
}

namespace {

bool IsWordDocument(const QString &name)
{
    return name.endsWith(u".doc"_s, Qt::CaseInsensitive) || name.endsWith(u".docx"_s, Qt::CaseInsensitive);
}

using FolderId = std::pair<quint64, quint64>; // device, inode

std::optional<FolderId> FolderIdOf(const QString &folder)
{
    struct stat st;
    if (::stat(EncodeFileName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return FolderId{quint64(st.st_dev), quint64(st.st_ino)};
}

// A document found, before its output is known.
struct Candidate
{
    QString input;
    QString relative;
    FileKey key;
    bool known = false; // key, size and modified were read
    qint64 size = 0;
    qint64 modified = 0;
    std::optional<Reason> reason; // set when it fails before any office sees it
    QString message;
};

// Word documents anywhere below a folder that is left out; links to folders are not
// followed, so the count ends.
int CountDocumentsBeneath(const QByteArray &folder)
{
    int count = 0;
    const DirectoryListing listing(folder);
    for (const DirectoryEntry &entry : listing.entries()) {
        if (entry.type == DT_DIR)
            count += CountDocumentsBeneath(folder + '/' + entry.name);
        else if (IsWordDocument(DecodeFileName(entry.name)))
            ++count;
    }
    return count;
}

// A folder's entries in the order the window lists them: by name, case folded first.
// Names keep their bytes: one that is not UTF-8 is a document like any other.
std::vector<std::pair<QString, const DirectoryEntry *>> SortedEntries(const DirectoryListing &listing)
{
    std::vector<std::pair<QString, const DirectoryEntry *>> entries;
    entries.reserve(listing.entries().size());
    for (const DirectoryEntry &entry : listing.entries())
        entries.emplace_back(DecodeFileName(entry.name), &entry);
    std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) {
        const int folded = a.first.compare(b.first, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a.first < b.first;
    });
    return entries;
}

class Planner
{
public:
    Planner(const ConvertOptions &options, const std::function<bool()> &keepGoing)
        : m_options(options)
        , m_keepGoing(keepGoing)
        , m_outputFolder(AbsolutePath(options.outputFolder))
        , m_outputId(FolderIdOf(m_outputFolder))
    {}

    void add(const Source &source);
    Plan finish();

private:
    void addFolder(const QString &root, const QString &prefix);
    void addEntries(const QString &folder, const QString &below, QStringList &folders, QSet<FolderId> &entered);
    void addFile(const QString &input, const QString &relative);
    FileKey keyOf(const QString &path);
    void decide(PlannedDocument &document, const Candidate &candidate, const FileKey &output);
    bool keepGoing();

    const ConvertOptions &m_options;
    std::function<bool()> m_keepGoing;
    QString m_outputFolder;
    std::optional<FolderId> m_outputId;
    std::vector<Candidate> m_candidates;
    OutputClaims m_claims;
    Plan m_plan;
};

bool Planner::keepGoing()
{
    if (!m_plan.stopped && m_keepGoing && !m_keepGoing())
        m_plan.stopped = true;
    return !m_plan.stopped;
}

FileKey Planner::keyOf(const QString &path)
{
    struct stat st;
    if (::stat(EncodeFileName(path).constData(), &st) == 0)
        return {quint64(st.st_dev), quint64(st.st_ino), QString()};
    return m_claims.keyOf(path);
}

void Planner::add(const Source &source)
{
    const QString input = AbsolutePath(source.path);
    // A relative line of a list keeps its folders under --out; one that climbs out of
    // the current folder cannot, and goes to the top like an absolute one.
    QString kept = QDir::cleanPath(source.relative.isEmpty() ? source.path : source.relative);
    if (!source.listed || QDir::isAbsolutePath(kept) || kept == u".."_s || kept.startsWith(u"../"_s))
        kept.clear();
    struct stat st;
    if (::stat(EncodeFileName(input).constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
        addFolder(input, kept == u"."_s ? QString() : kept);
        return;
    }
    addFile(input, kept.isEmpty() ? GetFileName(input, u'/') : kept);
}

void Planner::addFile(const QString &input, const QString &relative)
{
    Candidate candidate{input, relative, {}, false, 0, 0, {}, {}};
    struct stat st;
    if (::stat(EncodeFileName(input).constData(), &st) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) {
            candidate.reason = Reason::Missing;
            candidate.message = u"could not open %1: the file does not exist"_s.arg(input);
        }
        // Anything else (no permission to look) is the engine's to report.
    } else if (!S_ISREG(st.st_mode)) {
        // Reading a FIFO or a device would block the office for good.
        candidate.reason = Reason::NotARegularFile;
        candidate.message = u"could not open %1: it is %2, not a document"_s.arg(input, SpecialFileKind(st.st_mode));
    } else {
        candidate.key = {quint64(st.st_dev), quint64(st.st_ino), QString()};
        candidate.known = true;
        candidate.size = st.st_size;
        candidate.modified = st.st_mtim.tv_sec;
        m_claims.addInput(candidate.key, input);
        m_plan.inputKeys.insert(candidate.key);
    }
    m_candidates.push_back(std::move(candidate));
}

void Planner::addFolder(const QString &root, const QString &prefix)
{
    const QString start = root.endsWith(u'/') ? root : root + u'/';
    const QString keptPrefix = prefix.isEmpty() ? QString() : prefix + u'/';
    // Level by level, as the window walks a folder; a folder reached again through a
    // link is not entered again, so a loop of links ends.
    QStringList folders{start};
    QSet<FolderId> entered;
    if (const auto id = FolderIdOf(start))
        entered.insert(*id);
    for (qsizetype i = 0; i < folders.size(); ++i) {
        if (!keepGoing())
            return;
        const QString folder = folders[i];
        addEntries(folder, keptPrefix + folder.mid(start.size()), folders, entered);
    }
}

// The documents of one folder, and its subfolders to walk next. What the walk leaves
// out is counted: hidden folders, "~" names, Word names that are not regular files, and
// the output folder when it lies inside the tree (a rerun would convert its own outputs
// again, one level deeper).
void Planner::addEntries(const QString &folder, const QString &below, QStringList &folders, QSet<FolderId> &entered)
{
    const QByteArray path = EncodeFileName(folder);
    const DirectoryListing listing(path);
    for (const auto &[name, entry] : SortedEntries(listing)) {
        const mode_t type = listing.typeOf(*entry);
        struct stat st;
        if (S_ISDIR(type) && name.startsWith(u'.')) {
            m_plan.leftOut.hidden += CountDocumentsBeneath(path + entry->name);
        } else if (S_ISDIR(type) && listing.stat(*entry, &st)) {
            const FolderId id{quint64(st.st_dev), quint64(st.st_ino)};
            if (entered.contains(id))
                continue;
            entered.insert(id);
            if (id == m_outputId)
                m_plan.leftOut.inOutput += CountDocumentsBeneath(path + entry->name);
            else
                folders.append(folder + name + u'/');
        } else if (!IsWordDocument(name)) {
            continue;
        } else if (!S_ISREG(type)) {
            ++m_plan.leftOut.notRegular;
        } else if (name.startsWith(u'~')) {
            // Word's lock and temporary files; the window leaves them out too.
            ++m_plan.leftOut.tilde;
        } else {
            addFile(folder + name, below + name);
        }
    }
}

Plan Planner::finish()
{
    if (m_plan.stopped)
        return std::move(m_plan);
    QSet<std::pair<FileKey, FileKey>> taken;
    for (Candidate &candidate : m_candidates) {
        PlannedDocument document;
        document.input = candidate.input;
        document.relative = candidate.relative;
        document.known = candidate.known;
        document.size = candidate.size;
        document.modified = candidate.modified;
        const qsizetype slash = candidate.relative.lastIndexOf(u'/');
        const QString subfolder = m_options.keepTree && slash > 0 ? candidate.relative.left(slash) : QString();
        document.output = OutputPath(candidate.input, m_options.docMode,
                                     subfolder.isEmpty() ? m_outputFolder : m_outputFolder + u'/' + subfolder, u'/');
        const QString name = GetFileName(document.output, u'/');
        document.relativeOutput = subfolder.isEmpty() ? name : subfolder + u'/' + name;
        const FileKey output = keyOf(document.output);
        if (candidate.known) {
            // The same file given twice for the same output is converted once.
            if (taken.contains({candidate.key, output})) {
                ++m_plan.leftOut.duplicates;
                continue;
            }
            taken.insert({candidate.key, output});
        }
        ++m_plan.found;
        m_plan.outputKeys.insert(output);
        if (m_options.shard && ShardOf(document.relativeOutput, m_options.shard->count) != m_options.shard->index)
            continue;
        decide(document, candidate, output);
        m_plan.documents.push_back(std::move(document));
    }
    return std::move(m_plan);
}

// Fails what no office should see, or skips what is done.
void Planner::decide(PlannedDocument &document, const Candidate &candidate, const FileKey &output)
{
    const auto fail = [&](Reason reason, const QString &message) {
        document.status = PlannedDocument::Status::Failed;
        document.reason = reason;
        document.message = message;
    };
    const auto conflict = candidate.reason ? std::nullopt : m_claims.check(candidate.key, output);
    if (candidate.reason) {
        fail(*candidate.reason, candidate.message);
    } else if (conflict && conflict->reason == Reason::InputIsOutput) {
        fail(Reason::InputIsOutput,
             u"not converted: %1 is an input of this run and is never overwritten"_s.arg(document.output));
    } else if (conflict) {
        fail(Reason::WouldReplace,
             u"not converted: %1 would overwrite %2, the output of %3"_s.arg(document.input, document.output,
                                                                             conflict->other));
    } else {
        m_claims.claim(candidate.key, output, document.input);
        const auto isFile = [](const QString &path) {
            struct stat st;
            return ::stat(EncodeFileName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
        };
        // A document that keeps its macros went to its .docm; planning keeps the .docx.
        const QString docm = document.output.chopped(1) + u'm';
        if (m_options.skipExisting && output.rest.isEmpty() && isFile(document.output)) {
            document.status = PlannedDocument::Status::Skipped;
        } else if (m_options.skipExisting && output.rest.isEmpty() && !m_options.docMode
                   && m_options.macros == MacroPolicy::Keep && isFile(docm)) {
            document.status = PlannedDocument::Status::Skipped;
            document.output = docm;
        }
    }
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
