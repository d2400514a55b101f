#pragma once

#include "convert/documentengine.h"
#include "convert/engine/officesession.h"
#include "convert/outputrules.h"

#include <memory>
#include <sys/stat.h>

// Documents done ahead of their turns (the window's run), each a file in the engine's
// staging folder until it is installed or dropped. A staged file is used by one thread at
// a time; the folder is shared by them all and goes with the last of them.
namespace lindquell {

// A folder of the engine's own in the temporary folder; what a killed process of this
// host left there is removed first.
class StagingFolder
{
public:
    StagingFolder();
    ~StagingFolder();
    StagingFolder(const StagingFolder &) = delete;
    StagingFolder &operator=(const StagingFolder &) = delete;

    QString path() const { return m_path; }

private:
    QString m_path;
};

// The engine's staging folder, made when the first staged document needs it.
std::shared_ptr<StagingFolder> Staging(EngineState &engine);

class StagedFile : public StagedDocument
{
public:
    StagedFile(std::shared_ptr<EngineState> engine, std::shared_ptr<StagingFolder> folder, QString file, Format format,
               const struct stat &input);
    ~StagedFile() override;

    Format format() const override { return m_format; }
    FileStamp input() const override { return StampOf(m_input); }
    void install(const QString &path) override;

private:
    std::shared_ptr<EngineState> m_engine;
    std::shared_ptr<StagingFolder> m_folder;
    QString m_file;
    Format m_format;
    struct stat m_input;
};

} // namespace lindquell
