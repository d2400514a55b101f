// lindquell-convert as a user runs it: the built program, the real office, real files.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUrl>
#include <QTest>

#include "convert/engine/officeprofile.h"
#include "officeprocesses.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Hashes the whole file with SHA-256. An unreadable or missing file gives an empty array, so a
// file removed during a run no longer matches the checksum recorded before it.
QByteArray Checksum(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Reads a JSON-lines report and keeps only the records that have an "input" key. Blank or
// unparsable lines, such as the one after the final newline, parse to an empty object and are
// dropped.
QList<QJsonObject> ReadReport(const QString &path)
{
    QList<QJsonObject> lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    // The document lines: the run's record and the summary have no "input".
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QJsonObject record = QJsonDocument::fromJson(line).object();
        if (record.contains(u"input"_s))
            lines << record;
    }
    return lines;
}

// Reads the process state from /proc. The command name in parentheses may itself contain ')', so
// the state letter is found from the last ')' plus a space. A zombie ("Z") counts as not alive, as
// does a pid whose stat file is gone.
bool Alive(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) != "Z";
}

// What an office of ours leaves behind when it is killed: its private profile and its two
// sockets (the bridge's pipe and the single-instance pipe), read from its command line
// while it runs.
QStringList TracesOf(qint64 office)
{
    // The command line has to be read while the office runs, because /proc drops it once the
    // process has ended. Its arguments are separated by NUL bytes.
    QFile cmdline(u"/proc/%1/cmdline"_s.arg(office));
    if (!cmdline.open(QIODevice::ReadOnly))
        return {};
    QStringList traces;
    for (const QByteArray &argument : cmdline.readAll().split('\0')) {
        if (argument.startsWith("-env:UserInstallation=")) {
            // Offset 22 is the length of "-env:UserInstallation=". The rest is a file URL, and
            // toLocalFile turns it into the profile folder.
            const QString profile = QUrl(QString::fromUtf8(argument.mid(22))).toLocalFile();
            traces << profile << QFile::decodeName(lindquell::SingleInstancePipe(profile));
        } else if (argument.startsWith("--accept=pipe,name=")) {
            // Offset 19 is the length of "--accept=pipe,name=". The name runs up to the first ';',
            // so "--accept=pipe,name=abc;urp;" gives "abc". With no ';', the negative length makes
            // mid return the rest of the argument.
            const QByteArray pipe = argument.mid(19, argument.indexOf(';') - 19);
            traces << u"/tmp/OSL_PIPE_%1_%2"_s.arg(::getuid()).arg(QString::fromLatin1(pipe));
        }
    }
    return traces;
}

// umask can only be read by setting it. The old mask is set back at once, so the process keeps its
// mask.
mode_t Umask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

} // namespace

class TestConvertProgram : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void version();
    void keepsTheTreeAndResumes();
    void badInputsNeverReachTheOffice_data();
    void badInputsNeverReachTheOffice();
    void nameThatIsNotUtf8KeepsItsBytes();
    void anyLocale_data();
    void anyLocale();
    void interruptEndsTheOffices_data();
    void interruptEndsTheOffices();

private:
    // The result of one run of the program. An exit code of -1 means it timed out or did not exit
    // normally, and then both outputs stay empty.
    struct Run
    {
        int exitCode = -1;
        QString out;
        QString err;
    };
    Run run(const QStringList &arguments);

    // Holds the letter made in initTestCase, and the tree and many-* folders of the later tests,
    // for the whole test case.
    QTemporaryDir m_dir;
    QString m_docx;
};

TestConvertProgram::Run TestConvertProgram::run(const QStringList &arguments)
{
    QProcess process;
    // LINDQUELL_CONVERT_BINARY is a build-time macro giving the path of the built program.
    process.start(QStringLiteral(LINDQUELL_CONVERT_BINARY), arguments);
    Run result;
    // Waits up to three minutes. A run that does not finish in time returns the default result, so
    // the caller's exit code comparison fails.
    if (!process.waitForFinished(180000))
        return result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

void TestConvertProgram::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // A named file is converted whatever its extension: the office reads RTF.
    const QString rtf = m_dir.filePath(u"letter.rtf"_s);
    QFile file(rtf);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{\\rtf1\\ansi Dear reader,\\par this is a letter.\\par}");
    file.close();
    // The program makes its own test document. Every later test copies m_docx, so this conversion
    // has to succeed first.
    const Run result = run({u"--to"_s, u"docx"_s, u"--out"_s, m_dir.filePath(u"made"_s), rtf});
    QCOMPARE(result.exitCode, 0);
    m_docx = m_dir.filePath(u"made/letter.docx"_s);
    QVERIFY(QFile::exists(m_docx));
}

void TestConvertProgram::version()
{
    const Run result = run({u"--version"_s});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, u"lindquell-convert " LINDQUELL_VERSION "\n"_s);
}

void TestConvertProgram::keepsTheTreeAndResumes()
{
    const QString tree = m_dir.filePath(u"tree"_s);
    QVERIFY(QDir().mkpath(tree + u"/one/deeper"_s));
    QVERIFY(QDir().mkpath(tree + u"/two/.cache"_s));
    QVERIFY(QFile::copy(m_docx, tree + u"/one/report.docx"_s));
    // Copied under an upper-case extension, to check that the extension is matched without regard
    // to case.
    QVERIFY(QFile::copy(m_docx, tree + u"/one/deeper/SHOUT.DOCX"_s));
    QVERIFY(QFile::copy(m_docx, tree + u"/two/report.docx"_s));
    // This copy and the one under .cache are the two files the program is expected to leave out:
    // one by its "~" prefix, the other by its hidden folder.
    QVERIFY(QFile::copy(m_docx, tree + u"/two/~$report.docx"_s));
    QVERIFY(QFile::copy(m_docx, tree + u"/two/.cache/old.docx"_s));
    // A private document stays private.
    QCOMPARE(::chmod(QFile::encodeName(tree + u"/one/deeper/SHOUT.DOCX"_s).constData(), 0600), 0);
    const QString out = m_dir.filePath(u"tree-out"_s);
    const QString report = m_dir.filePath(u"tree.jsonl"_s);

    const Run first = run({u"--to"_s, u"doc"_s, u"--out"_s, out, u"--keep-tree"_s, u"--jobs"_s, u"2"_s,
                           u"--report"_s, report, tree});
    QCOMPARE(first.exitCode, 0);
    const QStringList lines = first.out.split(u'\n', Qt::SkipEmptyParts);
    // Three conversions, one line for what was left out, and the summary line.
    QCOMPARE(lines.size(), 5);
    // Level by level: a folder's documents by name, then those of the next level.
    QVERIFY2(lines[0].startsWith(u"converted  %1/one/report.docx -> %2/one/report.doc"_s.arg(tree, out)), qPrintable(lines[0]));
    QVERIFY2(lines[1].startsWith(u"converted  %1/two/report.docx -> %2/two/report.doc"_s.arg(tree, out)), qPrintable(lines[1]));
    QVERIFY2(lines[2].startsWith(u"converted  %1/one/deeper/SHOUT.DOCX -> %2/one/deeper/SHOUT.doc"_s.arg(tree, out)),
             qPrintable(lines[2]));
    QCOMPARE(lines[3], u"left out   2 files: 1 in hidden folders, 1 named \"~...\""_s);
    QVERIFY2(lines[4].startsWith(u"3 documents: 3 converted, 0 failed, 0 skipped, in "_s), qPrintable(lines[4]));
    // Each output must start with a fixed four-byte signature, to show it really was converted to
    // .doc and not just copied.
    for (const QString &output : {u"one/report.doc"_s, u"two/report.doc"_s, u"one/deeper/SHOUT.doc"_s}) {
        QFile converted(out + u'/' + output);
        QVERIFY2(converted.open(QIODevice::ReadOnly), qPrintable(output));
        QVERIFY(converted.read(4) == "\xD0\xCF\x11\xE0");
        struct stat info = {};
        QCOMPARE(::stat(QFile::encodeName(converted.fileName()).constData(), &info), 0);
        // Because & binds tighter than ?:, the umask is applied only to the 0644 case. The 0600
        // file must keep exactly its source mode.
        QCOMPARE(info.st_mode & 0777, output.contains(u"SHOUT"_s) ? 0600U : 0644U & ~Umask());
    }
    const QList<QJsonObject> lines1 = ReadReport(report);
    QCOMPARE(lines1.size(), 3);
    for (const QJsonObject &line : lines1) {
        QCOMPARE(line[u"status"].toString(), u"converted"_s);
        // "relative" is resolved against the input tree, so the report names each input relative
        // to the folder that was given.
        QVERIFY(QFile::exists(tree + u'/' + line[u"relative"].toString()));
    }

    // Again with --skip-existing: nothing left to do, and the report says so.
    const Run second = run({u"--to"_s, u"doc"_s, u"--out"_s, out, u"--keep-tree"_s, u"--skip-existing"_s,
                            u"--report"_s, report, tree});
    QCOMPARE(second.exitCode, 0);
    QVERIFY2(second.out.contains(u"skipped    %1/one/report.docx -> %2/one/report.doc\n"_s.arg(tree, out)), qPrintable(second.out));
    QVERIFY2(second.out.contains(u"3 documents: 0 converted, 0 failed, 3 skipped, in "_s), qPrintable(second.out));
    // Still three document records after the second run. The report is replaced for each run, not
    // appended to.
    QCOMPARE(ReadReport(report).size(), 3);
}

void TestConvertProgram::badInputsNeverReachTheOffice_data()
{
    // The output folder and the paths passed as arguments are relative to a fresh temporary
    // folder. A leading "|" makes a FIFO instead of a copy.
    QTest::addColumn<QStringList>("inputs"); // copies of the letter; "|" names a FIFO
    QTest::addColumn<QString>("out");
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");
    // The output folder is the input's own folder, so x.docx would be written over itself.
    QTest::newRow("input is its own output") << QStringList{u"A/x.docx"_s} << u"A"_s << QStringList{u"A/x.docx"_s} << 1
                                             << u"FAILED     %1/A/x.docx: not converted: %1/A/x.docx is an input of this run"_s;
    // Converting a.doc to docx would produce B/a.docx, which is another input of the same run.
    QTest::newRow("output is another input") << QStringList{u"B/a.doc"_s, u"B/a.docx"_s} << u"B"_s << QStringList{u"B"_s} << 1
                                             << u"FAILED     %1/B/a.doc: not converted: %1/B/a.docx is an input of this run"_s;
    QTest::newRow("FIFO") << QStringList{u"|C/pipe.doc"_s} << u"out"_s << QStringList{u"C/pipe.doc"_s} << 1
                          << u"FAILED     %1/C/pipe.doc: could not open %1/C/pipe.doc: it is a FIFO, not a document"_s;
    // Here the run as a whole fails with exit code 2, not one document with 1, because the output
    // folder cannot be made. D/file is a copy of the letter.
    QTest::newRow("output folder is a file") << QStringList{u"D/a.docx"_s, u"D/file"_s} << u"D/file"_s << QStringList{u"D"_s} << 2
                                             << u"cannot make the output folder %1/D/file: %1/D/file is a file, not a folder"_s;
}

void TestConvertProgram::badInputsNeverReachTheOffice()
{
    QFETCH(QStringList, inputs);
    QFETCH(QString, out);
    QFETCH(QStringList, paths);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    QTemporaryDir tmp;
    QHash<QString, QByteArray> before;
    for (QString input : std::as_const(inputs)) {
        const bool fifo = input.startsWith(u'|');
        // Strips the "|" marker before the name is made absolute.
        input = tmp.filePath(input.mid(fifo ? 1 : 0));
        QVERIFY(QDir().mkpath(QFileInfo(input).path()));
        if (fifo) {
            QCOMPARE(::mkfifo(QFile::encodeName(input).constData(), 0600), 0);
            continue;
        }
        QVERIFY(QFile::copy(m_docx, input));
        // FIFOs are left out of the checksum map, because reading one would block.
        before.insert(input, Checksum(input));
    }
    QStringList arguments{u"--to"_s, u"docx"_s, u"--out"_s, tmp.filePath(out)};
    for (const QString &path : std::as_const(paths))
        arguments << tmp.filePath(path);
    const Run result = run(arguments);
    QCOMPARE(result.exitCode, exitCode);
    // The message may go to either stream, so both are searched. %1 stands for the temporary
    // folder.
    QVERIFY2((result.out + result.err).contains(says.arg(tmp.path())), qPrintable(result.out + result.err));
    for (auto it = before.constBegin(); it != before.constEnd(); ++it)
        QVERIFY2(Checksum(it.key()) == it.value(), qPrintable(it.key()));
    // Nothing was written beside them either.
    for (const QString &name : QDir(tmp.filePath(out)).entryList(QDir::Files | QDir::Hidden))
        QVERIFY2(before.contains(tmp.filePath(out) + u'/' + name), qPrintable(name));
}

void TestConvertProgram::nameThatIsNotUtf8KeepsItsBytes()
{
    // "café.doc" written in Latin-1, as an old archive may hold it.
    QTemporaryDir tmp;
    // QTemporaryDir cannot remove a name that is not UTF-8; rm can.
    const auto removeAll = qScopeGuard([&] { QProcess::execute(u"rm"_s, {u"-rf"_s, tmp.path()}); });
    // Built as raw bytes, so that no text decoding takes place between the test and the file
    // system.
    const QByteArray name = QFile::encodeName(tmp.path()) + "/caf\xe9.doc";
    QFile source(m_docx);
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QByteArray content = source.readAll();
    // O_EXCL ensures a new file is created here, not an existing one reused.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, content.constData(), size_t(content.size())), ssize_t(content.size()));
    ::close(fd);

    // QProcess passes arguments as text; the shell makes the byte itself.
    QProcess process;
    // $0 is the program, $1 the output folder and $2 the temporary folder. printf writes octal
    // 351, the same byte as \xe9 above. exec makes the shell's exit status the program's own.
    process.start(u"/bin/sh"_s,
                  {u"-c"_s, u"exec \"$0\" --to doc --out \"$1\" \"$2/$(printf 'caf\\351.doc')\""_s,
                   QStringLiteral(LINDQUELL_CONVERT_BINARY), tmp.filePath(u"out"_s), tmp.path()});
    QVERIFY(process.waitForFinished(180000));
    const QByteArray said = process.readAllStandardOutput() + process.readAllStandardError();
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // The name is printed back as it was given, not as Qt would have decoded it.
    QVERIFY2(said.contains(name), said.constData());
    // The bytes that would appear if the name had gone through a text decode must not be printed.
    QVERIFY2(!said.contains("caf\xef\xbf\xbd"), said.constData());
    QVERIFY2(!said.contains("does not exist"), said.constData());
    // Converted, and its output named after the input's bytes.
    QCOMPARE(process.exitCode(), 0);
    const QByteArray output = QFile::encodeName(tmp.path()) + "/out/caf\xe9.doc";
    // The output is looked up by its raw bytes, because QString could not spell this name.
    QVERIFY(::access(output.constData(), F_OK) == 0);
    // QTemporaryDir cannot spell these names.
    ::unlink(output.constData());
    ::unlink(name.constData());
}

// Under cron or env -i, or with a locale that is not UTF-8, a name that is not ASCII is
// still converted; the isolation the offices lack is said once on standard error.
void TestConvertProgram::anyLocale_data()
{
    QTest::addColumn<QStringList>("environment"); // NAME=VALUE to set, NAME alone to remove
    QTest::addColumn<bool>("isolated");
    // "*" clears the whole environment except the sanitizer options.
    QTest::newRow("env -i") << QStringList{u"*"_s} << true;
    // LC_ALL is removed so that LANG is the setting that takes effect.
    QTest::newRow("LANG=C") << QStringList{u"LC_ALL"_s, u"LANG=C"_s} << true;
    QTest::newRow("LANG=POSIX") << QStringList{u"LC_ALL"_s, u"LANG=POSIX"_s} << true;
    // Keeps a C locale, but LINDQUELL_SANDBOX is set so that namespaces are refused. Only this row
    // expects the warning and the shim.
    QTest::newRow("LC_ALL=C, namespaces refused") << QStringList{u"LC_ALL=C"_s, u"LINDQUELL_SANDBOX=off-for-tests"_s}
                                                  << false;
}

void TestConvertProgram::anyLocale()
{
    QFETCH(QStringList, environment);
    QFETCH(bool, isolated);
    QTemporaryDir tmp;
    const QString input = tmp.filePath(u"Grüße/Bericht für Zoë.docx"_s);
    QVERIFY(QDir().mkpath(QFileInfo(input).path()));
    QVERIFY(QFile::copy(m_docx, input));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Sanitizer builds read variables ending in SAN_OPTIONS. They are kept, so the env -i row
    // still checks such a build the same way.
    if (environment.contains(u"*"_s)) {
        // Nothing but how a sanitizer build is to be checked, which is not the locale.
        const QProcessEnvironment all = env;
        env = QProcessEnvironment();
        for (const QString &name : all.keys()) {
            if (name.endsWith(u"SAN_OPTIONS"_s))
                env.insert(name, all.value(name));
        }
    }
    // Entries are applied in order, after the reset. "*" has no '=', so it only removes a variable
    // of that name, which does nothing.
    for (const QString &entry : std::as_const(environment)) {
        if (entry.contains(u'='))
            env.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
        else
            env.remove(entry);
    }
    QProcess process;
    process.setProcessEnvironment(env);
    const QString report = tmp.filePath(u"report.jsonl"_s);
    process.start(QStringLiteral(LINDQUELL_CONVERT_BINARY),
                  {u"--to"_s, u"doc"_s, u"--stats"_s, u"--report"_s, report, u"--out"_s, tmp.filePath(u"out"_s), input});
    QVERIFY(process.waitForFinished(180000));
    const QByteArray err = process.readAllStandardError();
    const QByteArray out = process.readAllStandardOutput();
    QVERIFY2(process.exitCode() == 0, (out + err).constData());
    QVERIFY(QFile::exists(tmp.filePath(u"out/Bericht für Zoë.doc"_s)));
    // The warning about weaker isolation must appear exactly once when namespaces are not
    // available, and never otherwise.
    QCOMPARE(err.count("less isolated"), isolated ? 0 : 1);
    // The isolation in force is said in the statistics and in the report's first record,
    // beside the version of LibreOffice.
    const QByteArray key = isolated ? "namespaces" : "shim";
    QVERIFY2(out.contains("\nisolation: " + key + '\n'), out.constData());
    QFile file(report);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The run record is the report's first line, so a single readLine is enough.
    const QJsonObject run = QJsonDocument::fromJson(file.readLine()).object();
    QCOMPARE(run[u"type"].toString(), u"run"_s);
    QCOMPARE(run[u"isolation"].toString(), QString::fromLatin1(key));
    QVERIFY2(QRegularExpression(u"^\\d+\\.\\d+\\.\\d+"_s).match(run[u"libreoffice"].toString()).hasMatch(),
             qPrintable(run[u"libreoffice"].toString()));
}

void TestConvertProgram::interruptEndsTheOffices_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("exitCode");
    // The expected exit code is 128 plus the signal number, as the shell reports a death by
    // signal. SIGKILL cannot be handled, and -1 marks that no normal exit is expected.
    QTest::newRow("Ctrl+C") << int(SIGINT) << 130;
    QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
    QTest::newRow("killed") << int(SIGKILL) << -1;
}

void TestConvertProgram::interruptEndsTheOffices()
{
    QFETCH(int, signal);
    QFETCH(int, exitCode);
    // A separate folder for each signal keeps the data rows from sharing inputs, outputs or
    // reports.
    const QString many = m_dir.filePath(u"many-%1"_s.arg(signal));
    QVERIFY(QDir().mkpath(many));
    for (int i = 0; i < 40; ++i)
        QVERIFY(QFile::copy(m_docx, many + u"/letter-%1.docx"_s.arg(i)));
    const QString report = many + u".jsonl"_s;
    QProcess process;
    process.start(QStringLiteral(LINDQUELL_CONVERT_BINARY), {u"--to"_s, u"doc"_s, u"--out"_s, many + u"/out"_s, u"--jobs"_s,
                                                             u"2"_s, u"--report"_s, report, many});
    QVERIFY(process.waitForStarted());
    QByteArray output;
    // Waits for the first finished document, so that the signal comes in the middle of the run.
    QTRY_VERIFY_WITH_TIMEOUT((output += process.readAllStandardOutput()).contains("converted"), 60000);
    const qint64 pid = process.processId();
    const QList<qint64> offices = lindquell::OfficesOf(pid);
    QVERIFY(!offices.isEmpty());
    QStringList traces;
    for (qint64 office : offices)
        traces << TracesOf(office);
    // Each office must show its profile and both of its sockets. An office whose arguments are
    // missing either option makes this count fail.
    QCOMPARE(traces.size(), 3 * offices.size());
    ::kill(pid, signal);
    QVERIFY(process.waitForFinished(30000));
    if (exitCode >= 0) {
        QVERIFY2(process.exitStatus() == QProcess::NormalExit, process.readAllStandardError().constData());
        QCOMPARE(process.exitCode(), exitCode);
        // What finished is written: every document has its line, converted or interrupted.
        const QList<QJsonObject> lines = ReadReport(report);
        // All 40 documents have a record, including those not yet converted when the signal came.
        QCOMPARE(lines.size(), 40);
        int converted = 0;
        for (const QJsonObject &line : lines) {
            if (line[u"status"] == u"converted"_s) {
                ++converted;
                QVERIFY(QFile::exists(line[u"output"].toString()));
            } else {
                QCOMPARE(line[u"reason"].toString(), u"interrupted"_s);
                QVERIFY(!QFile::exists(line[u"output"].toString()));
            }
        }
        // At least one document was converted and not all of them were, which proves the signal
        // came mid-run.
        QVERIFY(converted > 0 && converted < 40);
        // And the report ends with the run's summary, which says it was interrupted.
        QFile file(report);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The report is trimmed so that the last line split off is the summary and not an empty
        // string.
        const QJsonObject summary = QJsonDocument::fromJson(file.readAll().trimmed().split('\n').last()).object();
        QCOMPARE(summary[u"type"].toString(), u"summary"_s);
        QCOMPARE(summary[u"interrupted"], QJsonValue(true));
        QCOMPARE(summary[u"converted"].toInt(), converted);
        // It also removed the offices' profiles and sockets.
        for (const QString &trace : std::as_const(traces))
            QVERIFY2(!QFileInfo::exists(trace), qPrintable(trace));
    }
    // Holds for every row, including SIGKILL: no office may outlive the run by more than ten
    // seconds.
    for (qint64 office : offices)
        QTRY_VERIFY_WITH_TIMEOUT(!Alive(office), 10000);
    // A run killed outright cannot clean up after its offices: the test does.
    if (exitCode < 0) {
        for (const QString &trace : std::as_const(traces)) {
            // The profile is a folder and the sockets are files. Each trace gets both calls, and
            // the call that does not fit its kind has nothing to remove.
            QDir(trace).removeRecursively();
            QFile::remove(trace);
        }
    }
}

QTEST_GUILESS_MAIN(TestConvertProgram)
#include "tst_convertprogram.moc"
