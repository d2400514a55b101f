/*
 * Checks the packaging files against the built programs and the install rules, using paths from
 * build macros: the packaging sources, the binaries, CMake and the install folder. Helpers read
 * files, run programs with a time limit, pull option names out of text and stage a `cmake
 * --install` under a temporary root. The tests compare the help output with the manual pages and
 * the bash completion. They also check the version in the changelog and metainfo, the desktop
 * entry, the kept icons against a fresh rendering, and the files of each install component. Some
 * cases skip when man, bash-completion or rsvg-convert is absent.
 */
#include "shell/appicon.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace lindquell;

namespace {

// The macro and the literal join by string literal concatenation at compile time.
const QString Packaging = QStringLiteral(LINDQUELL_SOURCE_DIR "/packaging");

QString ReadText(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so a missing file fails the content checks
    // instead of stopping the run.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// Returns standard output only; standard error is dropped. If the program does not start, or runs
// past 30 seconds, the result is empty and status is left untouched. A caller that starts status
// at -1 therefore sees a failure.
QString Run(const QString &program, const QStringList &arguments, int *status = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000))
        return QString();
    if (status)
        *status = process.exitCode();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Every option a text names: "--to", "--out", "-o", ...
QSet<QString> Options(const QString &text)
{
    QSet<QString> options;
    // The lookbehind refuses a dash that follows a word character or another dash. So
    // bash-completion yields no -completion, and --out is not also read as -out. After the dashes
    // comes a letter of either case, as in -V, then lowercase letters, digits and dashes;
    // --out-dir=x gives --out-dir.
    static const QRegularExpression option(QStringLiteral("(?<![\\w-])--?[a-zA-Z][a-z0-9-]*"));
    for (const QRegularExpressionMatch &match : option.globalMatch(text))
        options.insert(match.captured());
    return options;
}

QString Sorted(const QSet<QString> &set)
{
    // Sorting makes the failure messages stable and readable.
    QStringList list(set.begin(), set.end());
    list.sort();
    return list.join(u' ');
}

// What `cmake --install` puts under /usr for one component (all when empty), as paths
// below /usr; the files are left in `root`.
QSet<QString> Installed(const QString &root, const QString &component)
{
    QStringList arguments{QStringLiteral("--install"), QStringLiteral(LINDQUELL_BINARY_DIR), QStringLiteral("--prefix"),
                          QStringLiteral("/usr")};
    if (!component.isEmpty())
        arguments << QStringLiteral("--component") << component;
    QProcess install;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With DESTDIR set, the install writes under root/usr as if the prefix were /usr, leaving the
    // system alone.
    environment.insert(QStringLiteral("DESTDIR"), root);
    install.setProcessEnvironment(environment);
    install.start(QStringLiteral(LINDQUELL_CMAKE), arguments);
    // An install that fails or runs past two minutes gives an empty set, which the callers' checks
    // then report.
    if (!install.waitForFinished(120000) || install.exitCode() != 0)
        return {};
    QSet<QString> files;
    const QString usr = root + QStringLiteral("/usr/");
    // Hidden and System add dot files and special files to the regular files. Each path is cut to
    // what lies below root/usr/.
    QDirIterator it(usr, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.insert(it.next().mid(usr.size()));
    return files;
}

} // namespace

// Each slot is one QTest case, and each *_data slot feeds rows to the slot of the same name.
class TestPackaging : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyOptionIsInTheManualAndTheCompletion_data();
    void everyOptionIsInTheManualAndTheCompletion();
    void manualPagesFormatWithoutWarnings_data();
    void manualPagesFormatWithoutWarnings();
    void metadataCarriesTheProjectVersion();
    void desktopFilesNameTheProgramsId();
    void keptIconsMatchTheDrawing();
    void eachPackageHoldsItsFiles_data();
    void eachPackageHoldsItsFiles();
    void everyInstalledFileIsInAPackage();
};

void TestPackaging::everyOptionIsInTheManualAndTheCompletion_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("manual");
    QTest::addColumn<QString>("completion");

    // An empty completion marks a program without a bash completion of its own; that part of the
    // case is then skipped.
    QTest::newRow("lindquell") << QStringLiteral(LINDQUELL_BINARY) << QStringLiteral("man/lindquell.1") << QString();
    QTest::newRow("lindquell-convert") << QStringLiteral(LINDQUELL_CONVERT_BINARY)
                                       << QStringLiteral("man/lindquell-convert.1")
                                       << QStringLiteral("completion/lindquell-convert");
    QTest::newRow("lindquell-slurm") << QStringLiteral(LINDQUELL_SLURM_BINARY)
                                     << QStringLiteral("man/lindquell-slurm.1") << QString();
}

void TestPackaging::everyOptionIsInTheManualAndTheCompletion()
{
    QFETCH(QString, program);
    QFETCH(QString, manual);
    QFETCH(QString, completion);

    int status = -1;
    const QString help = Run(program, {QStringLiteral("--help")}, &status);
    QCOMPARE(status, 0);
    // The help output is the reference. Every option it names must appear in the manual and, where
    // there is one, be offered by the completion, and the four common options must be among them.
    const QSet<QString> options = Options(help);
    for (const char *option : {"--help", "-h", "--version", "-V"})
        QVERIFY2(options.contains(QLatin1StringView(option)), qPrintable(Sorted(options)));

    // In troff a dash to keep is written "\-".
    const QString page = ReadText(Packaging + u'/' + manual).replace(QStringLiteral("\\-"), QStringLiteral("-"));
    QVERIFY(!page.isEmpty());
    // Set difference: the options of the help that are absent from the manual. The page may name
    // more options than the help.
    const QSet<QString> missing = options - Options(page);
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("not in %1: %2").arg(manual, Sorted(missing))));

    if (completion.isEmpty())
        return;
    // What bash offers after "-", with the completion loaded as bash-completion loads it.
    const QString loader = QStringLiteral("/usr/share/bash-completion/bash_completion");
    if (!QFile::exists(loader))
        QSKIP("bash-completion is not installed");
    // The completion is looked up under its file name, which is also the command name.
    const QString name = QFileInfo(completion).fileName();
    // The script asks complete -p which function is bound to the command. It sets COMP_LINE,
    // COMP_POINT, COMP_WORDS and COMP_CWORD as if the user had typed the command, a space and a
    // dash. It then calls the function with the command, the current word and the previous word,
    // and prints COMPREPLY one entry per line.
    const QString script = QStringLiteral(
        "source %1; source %2\n"
        "function=$(complete -p %3 | sed -n 's/.* -F \\([^ ]*\\) .*/\\1/p')\n"
        "COMP_LINE='%3 -'; COMP_POINT=${#COMP_LINE}; COMP_WORDS=(%3 -); COMP_CWORD=1\n"
        "$function %3 - %3; printf '%s\\n' \"${COMPREPLY[@]}\"\n")
                               .arg(loader, Packaging + u'/' + completion, name);
    const QString offered = Run(QStringLiteral("bash"), {QStringLiteral("-c"), script});
    const QSet<QString> missingThere = options - Options(offered);
    QVERIFY2(missingThere.isEmpty(),
             qPrintable(QStringLiteral("not offered by %1: %2").arg(completion, Sorted(missingThere))));
}

void TestPackaging::manualPagesFormatWithoutWarnings_data()
{
    QTest::addColumn<QString>("page");
    QTest::newRow("lindquell.1") << QStringLiteral("lindquell.1");
    QTest::newRow("lindquell-convert.1") << QStringLiteral("lindquell-convert.1");
    QTest::newRow("lindquell-slurm.1") << QStringLiteral("lindquell-slurm.1");
}

void TestPackaging::manualPagesFormatWithoutWarnings()
{
    QFETCH(QString, page);
    if (QStandardPaths::findExecutable(QStringLiteral("man")).isEmpty())
        QSKIP("man is not installed");
    // The check lintian makes.
    QProcess man;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A fixed width makes the line breaks, and so any warnings about them, the same on every
    // terminal.
    environment.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
    environment.insert(QStringLiteral("MANROFFSEQ"), QString());
    man.setProcessEnvironment(environment);
    // --warnings has groff report problems; -l reads the given file instead of searching the
    // manual path; -E and -Tutf8 fix the encoding and the output device.
    man.start(QStringLiteral("man"), {QStringLiteral("--warnings"), QStringLiteral("-E"), QStringLiteral("UTF-8"),
                                      QStringLiteral("-l"), QStringLiteral("-Tutf8"), QStringLiteral("-Z"),
                                      Packaging + QStringLiteral("/man/") + page});
    QVERIFY(man.waitForFinished(30000));
    QCOMPARE(man.exitCode(), 0);
    // Any text on standard error, that is any warning, fails the case.
    QCOMPARE(QString::fromUtf8(man.readAllStandardError()), QString());
    // The length check catches a page that formats to next to nothing without complaint.
    QVERIFY(man.readAllStandardOutput().size() > 1000);
}

void TestPackaging::metadataCarriesTheProjectVersion()
{
    const QString version = QStringLiteral(LINDQUELL_EXPECTED_VERSION);
    const QString changelog = ReadText(Packaging + QStringLiteral("/debian/changelog"));
    // The first two space-separated fields of the changelog's first line must be the package name
    // and the version in parentheses.
    QCOMPARE(changelog.section(u'\n', 0, 0).section(u' ', 0, 1), QStringLiteral("lindquell (%1)").arg(version));
    const QString metainfo = ReadText(Packaging + QStringLiteral("/%1.metainfo.xml").arg(ApplicationId()));
    // match finds the first release element in the file, and that element must carry the project
    // version.
    static const QRegularExpression release(QStringLiteral("<release version=\"([^\"]+)\""));
    QCOMPARE(release.match(metainfo).captured(1), version);
}

void TestPackaging::desktopFilesNameTheProgramsId()
{
    const QString id = ApplicationId();
    const QString entry = ReadText(Packaging + u'/' + id + QStringLiteral(".desktop"));
    // Each key is searched with a line break on both sides, so it must stand as a whole line that
    // is neither the first nor the last of the file.
    QVERIFY(entry.contains(QStringLiteral("\nIcon=%1\n").arg(id)));
    // %F lets the launcher pass several files at once.
    QVERIFY(entry.contains(QStringLiteral("\nExec=lindquell %F\n")));
    QVERIFY(entry.contains(QStringLiteral("application/msword;")));
    QVERIFY(entry.contains(QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document;")));
    const QString metainfo = ReadText(Packaging + u'/' + id + QStringLiteral(".metainfo.xml"));
    QVERIFY(metainfo.contains(QStringLiteral("<id>%1</id>").arg(id)));
    QVERIFY(metainfo.contains(QStringLiteral("<launchable type=\"desktop-id\">%1.desktop</launchable>").arg(id)));
    QVERIFY(QFile::exists(Packaging + QStringLiteral("/icons/%1.svg").arg(id)));
}

void TestPackaging::keptIconsMatchTheDrawing()
{
    const QString rsvg = QStandardPaths::findExecutable(QStringLiteral("rsvg-convert"));
    if (rsvg.isEmpty())
        QSKIP("rsvg-convert is not installed");
    QTemporaryDir rendered;
    // The script renders every size into the temporary folder; a non-zero exit fails the case at
    // once.
    QVERIFY(QProcess::execute(QStringLiteral(LINDQUELL_SOURCE_DIR "/scripts/make-icons.sh"), {rendered.path()}) == 0);
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString name = QStringLiteral("%1x%1.png").arg(size);
        // Both images are converted to one format so that pixel() values compare channel by
        // channel. A file that fails to load gives a null image and fails the size check.
        const QImage kept = QImage(Packaging + QStringLiteral("/icons/png/") + name).convertToFormat(QImage::Format_ARGB32);
        const QImage fresh = QImage(rendered.path() + u'/' + name).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(kept.size(), QSize(size, size));
        QCOMPARE(fresh.size(), kept.size());
        // Another librsvg may round edges a little differently; a changed drawing moves
        // far more than that.
        qint64 difference = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const QRgb a = kept.pixel(x, y);
                const QRgb b = fresh.pixel(x, y);
                difference += qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b))
                    + qAbs(qAlpha(a) - qAlpha(b));
            }
        }
        // The average of the summed channel differences per pixel. For 256x256 the bound of 4
        // allows a total just under 262144, out of a possible 4 x 255 per pixel.
        const double perPixel = double(difference) / (size * size);
        QVERIFY2(perPixel < 4, qPrintable(QStringLiteral("%1 differs by %2 per pixel: rerun scripts/make-icons.sh")
                                              .arg(name)
                                              .arg(perPixel)));
    }
}

void TestPackaging::eachPackageHoldsItsFiles_data()
{
    QTest::addColumn<QString>("component");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("mustNotNeed");

    // The install folder of the private files comes from a build macro; the paths below are joined
    // to it.
    const QString lib = QStringLiteral(LINDQUELL_INSTALL_DIR "/");
    // A server installs lindquell-convert alone: nothing of it may need the GUI libraries.
    QTest::newRow("lindquell-convert")
        << QStringLiteral("convert")
        << QStringList{QStringLiteral("bin/lindquell-convert"),
                       QStringLiteral("bin/lindquell-slurm"),
                       lib + QStringLiteral("lindquell-convert"),
                       lib + QStringLiteral("lindquell-slurm"),
                       lib + QStringLiteral("lindquell-office.so"),
                       lib + QStringLiteral("lindquell-office-preload.so"),
                       QStringLiteral("share/man/man1/lindquell-convert.1.gz"),
                       QStringLiteral("share/man/man1/lindquell-slurm.1.gz"),
                       QStringLiteral("share/bash-completion/completions/lindquell-convert"),
                       QStringLiteral("share/doc/lindquell-convert/copyright"),
                       QStringLiteral("share/doc/lindquell-convert/changelog.gz"),
                       QStringLiteral("share/doc/lindquell-convert/examples/README"),
                       QStringLiteral("share/doc/lindquell-convert/examples/convert-array.sbatch")}
        << QStringList{QStringLiteral("libQt6Gui.so"), QStringLiteral("libQt6Widgets.so")};
    // The GUI component carries no library restriction.
    QTest::newRow("lindquell") << QStringLiteral("gui")
                               << QStringList{QStringLiteral("bin/lindquell"),
                                              lib + QStringLiteral("lindquell"),
                                              lib + QStringLiteral("HAND-M.CUR"),
                                              lib + QStringLiteral("Samples/Sample Letter.doc"),
                                              QStringLiteral("share/applications/org.lindquell.Lindquell.desktop"),
                                              QStringLiteral("share/metainfo/org.lindquell.Lindquell.metainfo.xml"),
                                              QStringLiteral("share/icons/hicolor/48x48/apps/org.lindquell.Lindquell.png"),
                                              QStringLiteral("share/man/man1/lindquell.1.gz"),
                                              QStringLiteral("share/doc/lindquell/copyright"),
                                              QStringLiteral("share/doc/lindquell/changelog.gz")}
                               << QStringList();
}

void TestPackaging::eachPackageHoldsItsFiles()
{
    QFETCH(QString, component);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, mustNotNeed);

    QTemporaryDir root;
    const QSet<QString> files = Installed(root.path(), component);
    // Only the files listed must be present. Extra files are allowed here;
    // everyInstalledFileIsInAPackage covers them.
    const QSet<QString> missing = QSet<QString>(expected.begin(), expected.end()) - files;
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("not installed: ") + Sorted(missing)));
    // A library needed is named in the file's dynamic section.
    for (const QString &file : files) {
        QFile object(root.path() + QStringLiteral("/usr/") + file);
        QVERIFY(object.open(QIODevice::ReadOnly));
        const QByteArray bytes = object.readAll();
        // Only files that begin with the ELF magic are checked; scripts and data are skipped.
        if (!bytes.startsWith("\x7f" "ELF"))
            continue;
        for (const QString &library : mustNotNeed)
            QVERIFY2(!bytes.contains(library.toLatin1()), qPrintable(file + QStringLiteral(" needs ") + library));
    }
}

void TestPackaging::everyInstalledFileIsInAPackage()
{
    QTemporaryDir all;
    QTemporaryDir convert;
    QTemporaryDir gui;
    // Each install gets its own root, so each set holds only that install's files.
    const QSet<QString> everything = Installed(all.path(), QString());
    QVERIFY(!everything.isEmpty());
    const QSet<QString> inConvert = Installed(convert.path(), QStringLiteral("convert"));
    const QSet<QString> inGui = Installed(gui.path(), QStringLiteral("gui"));
    // Every file of the full install must belong to at least one of the two components.
    QVERIFY2(everything - inConvert - inGui == QSet<QString>(),
             qPrintable(QStringLiteral("in no package: ") + Sorted(everything - inConvert - inGui)));
    // No file may be installed by both components.
    QVERIFY2((inConvert & inGui).isEmpty(), qPrintable(QStringLiteral("in both: ") + Sorted(inConvert & inGui)));
}

QTEST_MAIN(TestPackaging)
#include "tst_packaging.moc"
