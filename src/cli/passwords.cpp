/*
 * Reads the --passwords file into a list of its non-empty lines. The file is opened once with
 * open(2), and its descriptor is checked with fstat: it must be a regular file with no permission
 * bits for group or others. Only then is it handed to QFile to read. Each refusal returns nullopt,
 * with the reason in *error.
 */
#include "cli/passwords.h"

#include "core/systemerror.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lindquell {

std::optional<QStringList> ReadPasswords(const QString &path, QString *error)
{
    // Opened first and checked through the descriptor, so that the file checked is the
    // file read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        *error = u"cannot read the password file %1: %2"_s.arg(path, ErrorText(errno));
        return std::nullopt;
    }
    QFile file;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        *error = u"the password file %1 is not a regular file"_s.arg(path);
        return std::nullopt;
    }
    // Any group or other bit refuses the file: mode 0644 leaves 044 here, and the message shows
    // 0644, padded to four octal digits.
    if (info.st_mode & 077) {
        ::close(fd);
        *error = u"the password file %1 is open to others (mode %2): make it private with chmod 600"_s.arg(
            path, QString::number(info.st_mode & 0777, 8).rightJustified(4, u'0'));
        return std::nullopt;
    }
    // With AutoCloseHandle, the QFile closes the descriptor from here on.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = u"cannot read the password file %1: %2"_s.arg(path, file.errorString());
        return std::nullopt;
    }
    QStringList passwords;
    for (QByteArray line : file.readAll().split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            passwords << QString::fromUtf8(line);
    }
    if (passwords.isEmpty()) {
        *error = u"the password file %1 holds no password"_s.arg(path);
        return std::nullopt;
    }
    return passwords;
}

} // namespace lindquell
