#include "cli/plan.h"

#include "convert/outputnaming.h"
#include "convert/outputrules.h"
#include "core/directory.h"
#include "core/systemerror.h"
#include "filelist/folderscan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lindquell {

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

namespace {

bool IsWordDocument(const QString &name)
{
    return name.endsWith(u".doc"_s, Qt::CaseInsensitive) || name.endsWith(u".docx"_s, Qt::CaseInsensitive);
}

// A document found, before its output is known.
struct Candidate
{
    QString input;
    QString relative;
    FileKey key;
    bool known = false; // key and size were read
    qint64 size = 0;
    std::optional<Reason> reason; // set when it fails before any office sees it
    QString message;
};

// Word documents anywhere below a hidden folder; links to folders are not followed, so
// the count ends.
int CountDocumentsBeneath(const QString &folder)
{
    int count = 0;
    const DirectoryListing listing(folder);
    for (const DirectoryEntry &entry : listing.entries()) {
        const QString name = QFile::decodeName(entry.name);
        if (entry.type == DT_DIR)
            count += CountDocumentsBeneath(folder + u'/' + name);
        else if (IsWordDocument(name))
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

    const ConvertOptions &m_options;
    std::function<bool()> m_keepGoing;
    QString m_outputFolder;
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
        m_claims.addInput(candidate.key, input);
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
    const FileKey output = KeyOfPath(m_outputFolder);
    QString outputBelow;
    for (const QString &folder : std::as_const(folders)) {
        if (!keepGoing())
            return;
        const bool inOutput = !outputBelow.isEmpty() && folder.startsWith(outputBelow);
        if (!inOutput && output.rest.isEmpty() && folder != start && KeyOfPath(folder) == output)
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
    const DirectoryListing listing(folder);
    for (const DirectoryEntry &entry : listing.entries()) {
        const bool hidden = entry.name.startsWith('.');
        const QString name = QFile::decodeName(entry.name);
        if (!hidden && !IsWordDocument(name))
            continue;
        const mode_t type = listing.typeOf(entry);
        if (hidden && S_ISDIR(type))
            m_plan.leftOut.hidden += CountDocumentsBeneath(folder + name);
        else if (IsWordDocument(name) && !S_ISREG(type) && !S_ISDIR(type))
            ++m_plan.leftOut.notRegular;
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
        document.size = candidate.size;
        const qsizetype slash = candidate.relative.lastIndexOf(u'/');
        const QString subfolder = m_options.keepTree && slash > 0 ? candidate.relative.left(slash) : QString();
        document.output = OutputPath(candidate.input, m_options.docMode,
                                     subfolder.isEmpty() ? m_outputFolder : m_outputFolder + u'/' + subfolder, u'/');
        const QString name = GetFileName(document.output, u'/');
        document.relativeOutput = subfolder.isEmpty() ? name : subfolder + u'/' + name;
        const FileKey output = m_claims.keyOf(document.output);
        if (candidate.known) {
            // The same file given twice for the same output is converted once.
            if (taken.contains({candidate.key, output})) {
                ++m_plan.leftOut.duplicates;
                continue;
            }
            taken.insert({candidate.key, output});
        }
        ++m_plan.found;
        if (m_options.shard && ShardOf(document.relativeOutput, m_options.shard->count) != m_options.shard->index)
            continue;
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
                return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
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
