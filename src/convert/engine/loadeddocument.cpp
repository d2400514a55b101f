#include "convert/engine/loadeddocument.h"

#include "convert/engine/documentcheck.h"
#include "convert/engine/outputfile.h"
#include "convert/engine/stagedfile.h"
#include "convert/outputrules.h"
#include "core/filename.h"
#include "core/systemerror.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lindquell {

namespace {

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

// A .docx that keeps its macros is a .docm: report.docx gives report.docm.
QString MacroName(const QString &path)
{
    return path.endsWith(u".docx"_s, Qt::CaseInsensitive) ? path.chopped(1) + u'm' : path + u".docm"_s;
}

struct RemoveFile
{
    QByteArray name;
    ~RemoveFile() { ::unlink(name.constData()); }
};

} // namespace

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

} // namespace lindquell
