#include "convert/engine/documentcheck.h"
#include "convert/engine/documentfonts.h"
#include "convert/engine/officecommandline.h"
#include "convert/engine/officeprofile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <cerrno>
#include <functional>

#include <dlfcn.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace lindquell;

namespace {

void Write(const QString &path, const QByteArray &data)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

QByteArray Read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An installation as the profile template reads it: its version and build.
QString FakeInstallation(const QString &root, const QByteArray &build)
{
    Write(root + u"/share/registry/main.xcd"_s,
          "<oor:component-data oor:name=\"Setup\"><node oor:name=\"Product\">\n"
          "<prop oor:name=\"ooSetupVersion\">\n<value>7.4</value>\n</prop>\n"
          "<prop oor:name=\"ooSetupVersionAboutBox\">\n<value>" + build + "</value>\n</prop>\n"
          "</node></oor:component-data>");
    Write(root + u"/program/versionrc"_s, "[Version]\nAllLanguages=en-US\nbuildid=40(Build:2)\nProductMajor=74\n");
    return root + u"/program"_s;
}

} // namespace

// The files the engine writes or judges without the office: its profiles, and whether a
// document the office wrote is whole.
class TestEngineFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void profilesSkipTheFirstStartAndStayPrivate();
    void whatTheFirstOfficeMadeIsKeptForLaterOnes();
    void textIsToldFromOtherBytes_data();
    void textIsToldFromOtherBytes();
    void cutDocumentsAreNotWhole_data();
    void cutDocumentsAreNotWhole();
    void fontTablesAreReadFromTheFile_data();
    void fontTablesAreReadFromTheFile();
    void officePreload();
    void officeEnvironment_data();
    void officeEnvironment();
};

void TestEngineFiles::profilesSkipTheFirstStartAndStayPrivate()
{
    QTemporaryDir dir;
    const QByteArray temp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(dir.filePath(u"tmp"_s)));
    QVERIFY(QDir().mkpath(dir.filePath(u"tmp"_s)));
    const OfficeProfileTemplate profiles(FakeInstallation(dir.filePath(u"office"_s), "7.4.7.2"), QString());
    QCOMPARE(profiles.version(), u"7.4"_s);
    QString error;
    const QString profile = profiles.makeProfile(&error);
    qputenv("TMPDIR", temp);
    QVERIFY2(!profile.isEmpty(), qPrintable(error));
    QVERIFY(profile.startsWith(dir.filePath(u"tmp/lindquell-office-"_s) + OwnerTag()));
    const QByteArray registry = Read(profile + u"/user/registrymodifications.xcu"_s);
    // The installed version as the last one used: no first-start work.
    QVERIFY(registry.contains(R"(<item oor:path="/org.openoffice.Setup/Product"><prop oor:name="ooSetupLastVersion" oor:op="fuse"><value>7.4</value></prop></item>)"));
    QVERIFY(registry.contains(R"("BlockUntrustedRefererLinks" oor:op="fuse"><value>true</value>)"));
    QVERIFY(registry.contains(R"("DisableMacrosExecution" oor:op="fuse"><value>true</value>)"));
    // The installed build in its extensions folder: no cleaning, and no restart for it.
    QCOMPARE(Read(profile + u"/user/extensions/buildid"_s), QByteArray("40(Build:2)"));
    QVERIFY(QFileInfo(profile + u"/tmp"_s).isDir() && QFileInfo(profile + u"/work"_s).isDir());
    QCOMPARE(QFileInfo(profile).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    QDir(profile).removeRecursively();
}

void TestEngineFiles::whatTheFirstOfficeMadeIsKeptForLaterOnes()
{
    QTemporaryDir dir;
    const QString cache = dir.filePath(u"cache"_s);
    QVERIFY(QDir().mkpath(cache));
    const QString program = FakeInstallation(dir.filePath(u"office"_s), "7.4.7.2");
    // What an office made of its profile at its first start.
    const QString used = dir.filePath(u"used"_s);
    Write(used + u"/user/extensions/buildid"_s, "build");
    Write(used + u"/user/config/autotbl.fmt"_s, "presets");
    Write(used + u"/user/registrymodifications.xcu"_s, "the office's own settings");
    Write(used + u"/user/pack/registrymodifications.pack"_s, "its backup");
    Write(used + u"/user/.lock"_s, "");

    OfficeProfileTemplate first(program, cache);
    QCOMPARE(first.learned(), QString());
    first.learnFrom(used);
    QVERIFY(!first.learned().isEmpty());
    QString error;
    const QString profile = first.makeProfile(&error);
    QVERIFY2(!profile.isEmpty(), qPrintable(error));
    QCOMPARE(Read(profile + u"/user/extensions/buildid"_s), QByteArray("build"));
    QCOMPARE(Read(profile + u"/user/config/autotbl.fmt"_s), QByteArray("presets"));
    // Our settings, never the office's; no backups or locks of another office.
    QCOMPARE(Read(profile + u"/user/registrymodifications.xcu"_s), first.registry());
    QVERIFY(!QFileInfo::exists(profile + u"/user/pack"_s));
    QVERIFY(!QFileInfo::exists(profile + u"/user/.lock"_s));
    QDir(profile).removeRecursively();

    // A later run of the same office starts from it; another build of the office does not.
    const OfficeProfileTemplate later(program, cache);
    QCOMPARE(later.learned(), first.learned());
    const OfficeProfileTemplate upgraded(FakeInstallation(dir.filePath(u"office"_s), "7.5.0.1"), cache);
    QCOMPARE(upgraded.learned(), QString());
    // And nothing half-made is left in the cache.
    QCOMPARE(QDir(cache).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 1);

    // A copy damaged or left half-written (by a crash, a full disk, another program) is
    // never started from, and the next office that works replaces it.
    FakeInstallation(dir.filePath(u"office"_s), "7.4.7.2");
    const QString kept = first.learned();
    const QList<std::function<void()>> damages = {
        [&] { Write(kept + u"/user/config/autotbl.fmt"_s, "pre"); },
        [&] { Write(kept + u"/user/config/autotbl.fmt"_s, "PRESETS"); },
        [&] { QVERIFY(QFile::remove(kept + u"/user/config/autotbl.fmt"_s)); },
        [&] { Write(kept + u"/user/config/stray.xcu"_s, "not the office's"); },
        // What a copy written in place, without its record of what it holds, looks like.
        [&] {
            QDir(kept).removeRecursively();
            Write(kept + u"/user/extensions/buildid"_s, "build");
        },
    };
    for (qsizetype i = 0; i < damages.size(); ++i) {
        damages[i]();
        OfficeProfileTemplate damaged(program, cache);
        QVERIFY2(damaged.learned().isEmpty(), qPrintable(u"damage %1 went unseen"_s.arg(i)));
        bool fromTemplate = true;
        const QString fresh = damaged.makeProfile(&error, &fromTemplate);
        QVERIFY(!fresh.isEmpty() && !fromTemplate);
        QVERIFY(!QFileInfo::exists(fresh + u"/user/config"_s));
        QDir(fresh).removeRecursively();
        QVERIFY(damaged.learnFrom(used));
        QCOMPARE(damaged.learned(), kept);
        QCOMPARE(Read(kept + u"/user/config/autotbl.fmt"_s), QByteArray("presets"));
        QVERIFY(!QFileInfo::exists(kept + u"/user/config/stray.xcu"_s));
    }
    QCOMPARE(QDir(cache).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 1);

    // One that made an office fail to start is given up, also by name, for the next office.
    OfficeProfileTemplate failing(program, cache);
    QCOMPARE(failing.learned(), kept);
    failing.discard(kept + u"-another"_s);
    QCOMPARE(failing.learned(), kept);
    failing.discard(kept);
    QCOMPARE(failing.learned(), QString());
    QVERIFY(!QFileInfo::exists(kept));
    QVERIFY(failing.learnFrom(used));
    QCOMPARE(failing.learned(), kept);
}

void TestEngineFiles::textIsToldFromOtherBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("text");
    QByteArray random(4096, '\0');
    for (int i = 0; i < random.size(); ++i)
        random[i] = char((i * 7919 + 13) % 251);
    // Latin-1 letters (not UTF-8) with control bytes among them.
    QByteArray binaryish = QByteArray(990, '\xe9') + QByteArray(10, '\x01');
    QByteArray textish = QByteArray(1000, '\xe9') + QByteArray(9, '\x01');
    QTest::newRow("ASCII") << QByteArray("Dear reader,\r\n\tthis is a letter.\f") << true;
    QTest::newRow("UTF-8") << QByteArray("Grüße aus Köln") << true;
    QTest::newRow("UTF-8 cut inside a character") << QByteArray("Grüße aus K\xc3") << true;
    QTest::newRow("UTF-16 with a byte-order mark") << QByteArray("\xff\xfeH\0i\0", 6) << true;
    QTest::newRow("Latin-1") << QByteArray("Gr\xfc\xdf" "e aus K\xf6ln") << true;
    QTest::newRow("under 1 % control bytes") << textish << true;
    QTest::newRow("1 % control bytes") << binaryish << false;
    QTest::newRow("random bytes") << random << false;
    QTest::newRow("NUL bytes") << QByteArray(100, '\0') << false;
    QTest::newRow("UTF-8 with control bytes") << QByteArray(990, 'a') + QByteArray(10, '\x01') << true;
}

void TestEngineFiles::textIsToldFromOtherBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, text);
    QCOMPARE(LooksLikeText(bytes), text);
}

// A document cut short, as a full disk leaves it, at several places.
void TestEngineFiles::cutDocumentsAreNotWhole_data()
{
    QTest::addColumn<QString>("document");
    const QString data = qEnvironmentVariable("LINDQUELL_TEST_DATA");
    QTest::newRow("doc") << data + u"/convert/password-protected.doc"_s;
    QTest::newRow("docx") << data + u"/convert/whole.docx"_s;
}

void TestEngineFiles::cutDocumentsAreNotWhole()
{
    QFETCH(QString, document);
    const QByteArray whole = Read(document);
    QVERIFY(!whole.isEmpty());
    const bool doc = document.endsWith(u".doc"_s);
    const auto complete = [&](const QString &path) { return doc ? DocComplete(path) : DocxComplete(path); };
    QVERIFY(complete(document));
    QTemporaryDir dir;
    const QString cut = dir.filePath(u"cut"_s);
    for (const qsizetype length : {qsizetype(0), qsizetype(512), qsizetype(4096), whole.size() / 2, whole.size() - 1}) {
        Write(cut, whole.left(length));
        QVERIFY2(!complete(cut), qPrintable(u"whole at %1 of %2 bytes"_s.arg(length).arg(whole.size())));
    }
    // Nor is another format under the name.
    Write(cut, doc ? Read(qEnvironmentVariable("LINDQUELL_TEST_DATA") + u"/convert/whole.docx"_s) : QByteArray("PK\x03\x04 not a zip"));
    QVERIFY(!complete(cut));
    if (doc)
        return;
    // A zip64 locator that points near the end of the offsets a file can have: the
    // check must not overflow computing where the record would end.
    const qsizetype end = whole.lastIndexOf("PK\x05\x06");
    QByteArray forged = whole.left(end) + "PK\x06\x07" + QByteArray(4, '\0') + QByteArray::fromHex("f0ffffffffffff7f")
        + QByteArray("\x01\0\0\0", 4) + whole.mid(end);
    forged[forged.size() - 22 + 10] = '\xff';
    forged[forged.size() - 22 + 11] = '\xff';
    Write(cut, forged);
    QVERIFY(!complete(cut));
}

// The fonts a document names, from its own font table: a .docx's fontTable.xml part, a
// .doc's table in its table stream. Nothing from a file whose table cannot be read.
void TestEngineFiles::fontTablesAreReadFromTheFile_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<qint64>("cutAt"); // 0: whole
    QTest::addColumn<QStringList>("named"); // empty: no table at all
    const QString corpus = qEnvironmentVariable("LINDQUELL_CORPUS") + u'/';
    const QString data = qEnvironmentVariable("LINDQUELL_TEST_DATA");
    QTest::newRow("docx") << corpus + u"52288.docx"_s << qint64(0)
                          << QStringList{u"Frutiger 45 Light"_s, u"Goudy"_s, u"Times New Roman"_s};
    QTest::newRow("docx by another writer") << corpus + u"comment.docx"_s << qint64(0)
                                            << QStringList{u"Liberation Serif"_s};
    // Its streams are under the compound file's 4 KiB cutoff: they live in the mini stream.
    QTest::newRow("small doc") << corpus + u"Bug44431.doc"_s << qint64(0)
                               << QStringList{u"HG Mincho Light J"_s, u"Nimbus Roman No9 L"_s, u"Times New Roman"_s};
    QTest::newRow("doc") << corpus + u"watermark.doc"_s << qint64(0) << QStringList{u"DejaVu Sans"_s};
    QTest::newRow("doc cut short") << corpus + u"Bug44431.doc"_s << qint64(2048) << QStringList();
    QTest::newRow("docx cut short") << corpus + u"52288.docx"_s << qint64(4096) << QStringList();
    QTest::newRow("encrypted doc") << data + u"/convert/password-protected.doc"_s << qint64(0) << QStringList();
}

void TestEngineFiles::fontTablesAreReadFromTheFile()
{
    QFETCH(QString, document);
    QFETCH(qint64, cutAt);
    QFETCH(QStringList, named);
    if (!QFile::exists(document))
        QSKIP("the corpus is not beside the sources");
    QTemporaryDir dir;
    const QString path = dir.filePath(u"copy"_s);
    const QByteArray whole = Read(document);
    Write(path, cutAt ? whole.left(cutAt) : whole);
    const std::optional<QStringList> fonts = DocumentFonts(path);
    QCOMPARE(fonts.has_value(), !named.isEmpty());
    for (const QString &font : std::as_const(named))
        QVERIFY2(fonts->contains(font), qPrintable(fonts->join(u", "_s)));
}

void TestEngineFiles::officePreload()
{
    const QByteArray path = QFile::encodeName(QCoreApplication::applicationDirPath() + u"/lindquell-office-preload.so"_s);
    if (!QFile::exists(QFile::decodeName(path)))
        QSKIP("built without the preload: the C library lacks _dl_find_object");
    // Loaded, it leaves the preloads of the office's own children to the user's.
    const QByteArray before = qgetenv("LD_PRELOAD");
    qputenv("LD_PRELOAD", path + ":/usr/lib/theirs.so");
    void *preload = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    const QByteArray after = qgetenv("LD_PRELOAD");
    qputenv("LD_PRELOAD", before);
    QVERIFY2(preload, ::dlerror());
    QCOMPARE(after, QByteArray("/usr/lib/theirs.so"));
    using Dladdr = int (*)(const void *, Dl_info *);
    const auto fast = reinterpret_cast<Dladdr>(::dlsym(preload, "dladdr"));
    QVERIFY(fast);
    static int inThisProgram = 0;
    // dladdr as the office uses it: the file of its libraries' code and data; and of
    // this program, a C library function and an address in no file at all.
    const void *addresses[] = {reinterpret_cast<const void *>(&qVersion), reinterpret_cast<const void *>(&::dlopen),
                               &inThisProgram, reinterpret_cast<const void *>(&QLibraryInfo::version), &fast};
    for (const void *address : addresses) {
        Dl_info expected = {};
        Dl_info got = {};
        const int found = ::dladdr(address, &expected);
        QCOMPARE(fast(address, &got), found);
        if (!found)
            continue;
        QCOMPARE(QByteArray(got.dli_fname), QByteArray(expected.dli_fname));
        QCOMPARE(got.dli_fbase, expected.dli_fbase);
        QCOMPARE(got.dli_sname, nullptr);
    }

    // Syncs succeed at once on an open file and fail as the real ones on a closed one.
    using Sync = int (*)(int);
    for (const char *name : {"fsync", "fdatasync"}) {
        const auto sync = reinterpret_cast<Sync>(::dlsym(preload, name));
        QVERIFY2(sync, name);
        QTemporaryFile file;
        QVERIFY(file.open());
        QCOMPARE(sync(file.handle()), 0);
        const int closed = ::dup(file.handle());
        ::close(closed);
        errno = 0;
        QCOMPARE(sync(closed), -1);
        QCOMPARE(errno, EBADF);
    }
    ::dlclose(preload);
}

void TestEngineFiles::officeEnvironment_data()
{
    QTest::addColumn<QStringList>("theirs");
    QTest::addColumn<QString>("preload");
    QTest::addColumn<QStringList>("expected"); // the office's own settings follow
    const QString utf8 = u"LANG=C.UTF-8"_s;
    const QString svp = u"SAL_USE_VCLPLUGIN=svp"_s;
    const QString shim = u"LD_PRELOAD=/lib/shim.so"_s;
    const QString tunables = u"GLIBC_TUNABLES=glibc.malloc.mmap_threshold=4194304:glibc.malloc.trim_threshold=67108864"_s;
    QTest::newRow("ours preloaded before theirs")
        << QStringList{utf8, u"PATH=/bin"_s, u"LD_PRELOAD=/lib/theirs.so"_s} << u"/lib/ours.so"_s
        << QStringList{utf8, u"PATH=/bin"_s, svp, u"LD_PRELOAD=/lib/ours.so:/lib/shim.so:/lib/theirs.so"_s, tunables};
    QTest::newRow("theirs after the shim without ours")
        << QStringList{utf8, u"LD_PRELOAD=/lib/theirs.so"_s} << QString()
        << QStringList{utf8, svp, u"LD_PRELOAD=/lib/shim.so:/lib/theirs.so"_s, tunables};
    QTest::newRow("their allocator tunables kept")
        << QStringList{utf8, u"GLIBC_TUNABLES=glibc.malloc.check=3"_s} << QString()
        << QStringList{utf8, u"GLIBC_TUNABLES=glibc.malloc.check=3"_s, svp, shim};
    QTest::newRow("settings that change the office or lead it to the user replaced")
        << QStringList{utf8, u"SAL_USE_VCLPLUGIN=gtk3"_s, u"TMPDIR=/elsewhere"_s, u"SAL_ENABLE_FILE_LOCKING=1"_s,
                       u"HOME=/home/me"_s, u"XDG_CONFIG_HOME=/home/me/.config"_s, u"XDG_RUNTIME_DIR=/run/user/1"_s,
                       u"DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1/bus"_s, u"MOZILLA_CERTIFICATE_FOLDER=/home/me"_s}
        << QString() << QStringList{utf8, svp, shim, tunables};
    // The office spells names in its locale's encoding: a name that is not ASCII needs UTF-8.
    QTest::newRow("no locale") << QStringList{u"PATH=/bin"_s} << QString()
                               << QStringList{u"PATH=/bin"_s, u"LC_CTYPE=C.UTF-8"_s, svp, shim, tunables};
    QTest::newRow("LANG=C") << QStringList{u"LANG=C"_s} << QString()
                            << QStringList{u"LANG=C"_s, u"LC_CTYPE=C.UTF-8"_s, svp, shim, tunables};
    QTest::newRow("LC_ALL=POSIX over the rest")
        << QStringList{u"LC_ALL=POSIX"_s, u"LC_TIME=de_DE.UTF-8"_s, u"LANG=de_DE.UTF-8"_s} << QString()
        << QStringList{u"LANG=POSIX"_s, u"LC_CTYPE=C.UTF-8"_s, svp, shim, tunables};
    QTest::newRow("a UTF-8 locale kept")
        << QStringList{u"LC_ALL=de_DE.utf8"_s, u"LANG=C"_s} << QString()
        << QStringList{u"LC_ALL=de_DE.utf8"_s, u"LANG=C"_s, svp, shim, tunables};
}

void TestEngineFiles::officeEnvironment()
{
    QFETCH(QStringList, theirs);
    QFETCH(QString, preload);
    QFETCH(QStringList, expected);
    std::vector<QByteArray> entries;
    for (const QString &entry : theirs)
        entries.push_back(entry.toUtf8());
    std::vector<const char *> environment;
    for (const QByteArray &entry : entries)
        environment.push_back(entry.constData());
    environment.push_back(nullptr);

    const QString profile = u"/tmp/a profile"_s;
    const OfficeLaunch launch{u"/opt/office/program"_s, profile, "lindquell-1-2", preload, true, u"/lib/shim.so"_s, 1000};
    const OfficeProcess::Setup setup = OfficeCommandLine(launch, environment.data());
    QStringList env;
    for (const std::string &entry : setup.env)
        env << QString::fromStdString(entry);
    // Its temporary files, settings, caches and certificates in its profile.
    for (const QString &own : {u"TMPDIR=%1/tmp"_s, u"HOME=%1/home"_s, u"XDG_CONFIG_HOME=%1/home/.config"_s,
                               u"XDG_CACHE_HOME=%1/home/.cache"_s, u"XDG_DATA_HOME=%1/home/.local/share"_s,
                               u"XDG_STATE_HOME=%1/home/.local/state"_s, u"XDG_RUNTIME_DIR=%1/tmp"_s,
                               u"MOZILLA_CERTIFICATE_FOLDER=%1/certificates"_s})
        expected << own.arg(profile);
    QCOMPARE(env.mid(0, expected.size()), expected);
    // What the shim lets it read and write, where it has no namespaces.
    QVERIFY(env.contains(u"LINDQUELL_OFFICE_WRITE=%1\n/dev/null\n/tmp/OSL_PIPE_1000_*"_s.arg(profile)));
    QVERIFY(env.filter(u"LINDQUELL_OFFICE_READ="_s).join(QString()).contains(u"\n/opt/office\n"_s));
    QCOMPARE(env.size(), expected.size() + 2);
    QCOMPARE(setup.argv.front(), std::string("/opt/office/program/soffice.bin"));
    const QStringList argv = [&] {
        QStringList list;
        for (const std::string &arg : setup.argv)
            list << QString::fromStdString(arg);
        return list;
    }();
    QVERIFY(argv.contains(u"-env:UserInstallation=file:///tmp/a%20profile"_s));
    QVERIFY(argv.contains(u"--accept=pipe,name=lindquell-1-2;urp;StarOffice.ComponentContext"_s));
    QVERIFY(argv.contains(u"--headless"_s));
    QCOMPARE(setup.errorLog, std::string("/tmp/a profile/office.log"));
    QVERIFY(setup.namespaces);
    // Its view: the installation read-only, its profile read-write where it is, and /tmp
    // inside the profile, where the pipe our link in the real /tmp leads to is made.
    const std::vector<SandboxStep> &steps = setup.sandbox.steps;
    QCOMPARE(setup.sandbox.root, std::string("/tmp/a profile/root"));
    QVERIFY(std::any_of(steps.begin(), steps.end(), [](const SandboxStep &step) {
        return step.kind == SandboxStep::Kind::ReadOnly && step.target == "/opt/office";
    }));
    QVERIFY(std::any_of(steps.begin(), steps.end(), [](const SandboxStep &step) {
        return step.kind == SandboxStep::Kind::Writable && step.source == "/tmp/a profile/tmp" && step.target == "/tmp";
    }));
    QCOMPARE(steps.back().target, std::string("/tmp/a profile"));
    QCOMPARE(setup.pipeLink.first, std::string("/tmp/OSL_PIPE_1000_lindquell-1-2"));
    QCOMPARE(setup.pipeLink.second, std::string("/tmp/a profile/tmp/OSL_PIPE_1000_lindquell-1-2"));
    // The user's fonts, found by the office under its own HOME.
    const bool home = theirs.contains(u"HOME=/home/me"_s);
    QCOMPARE(setup.sandbox.links.size(), home ? size_t(2) : size_t(0));
    if (home)
        QCOMPARE(setup.sandbox.links.front(), std::make_pair(std::string("/tmp/a profile/home/.local/share/fonts"),
                                                             std::string("/home/me/.local/share/fonts")));
}

QTEST_GUILESS_MAIN(TestEngineFiles)
#include "tst_enginefiles.moc"
