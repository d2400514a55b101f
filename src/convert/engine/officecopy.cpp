#include "convert/engine/officecopy.h"

#include "convert/documentengine.h"
#include "core/filename.h"
#include "core/systemerror.h"

#include <QDir>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lindquell {

namespace {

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

[[noreturn]] void HandOverFailed(const QString &path, const QString &copy, int error)
{
    RemoveCopy(copy);
    if (error == ENOSPC || error == EDQUOT)
        throw EngineError(Reason::NoSpace,
                          u"could not open %1: no space left on device (in %2)"_s.arg(path, QDir::tempPath()));
    throw EngineError(Reason::NotADocument, u"could not open %1: %2"_s.arg(path, ErrorText(error)));
}

} // namespace

// The office's copy and the folder of its own that holds it.
void RemoveCopy(const QString &copy)
{
    ::unlink(EncodeFileName(copy).constData());
    ::rmdir(EncodeFileName(copy.left(copy.lastIndexOf(u'/'))).constData());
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

} // namespace lindquell
