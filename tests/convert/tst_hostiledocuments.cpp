#include "convert/documentengine.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "officeprocesses.h"

#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

using namespace Qt::StringLiterals;
using namespace lindquell;

namespace {

const QByteArray Secret = "SECRET-TOKEN-4711";

// An HTTP server on 127.0.0.1 that answers every request with 404 and remembers it.
class Server
{
public:
    Server()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_socket, 16);
        ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~Server()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_socket);
    }
    int port() const { return m_port; }
    QStringList requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    void serve()
    {
        while (!m_stop) {
            pollfd fd{m_socket, POLLIN, 0};
            if (::poll(&fd, 1, 50) <= 0)
                continue;
            const int client = ::accept(m_socket, nullptr, nullptr);
            if (client < 0)
                continue;
            char buffer[4096];
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            {
                std::lock_guard lock(m_mutex);
                const QByteArray request(buffer, int(std::max<ssize_t>(got, 0)));
                m_requests << QString::fromLatin1(request.left(request.indexOf('\r')));
            }
            const char answer[] = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
            [[maybe_unused]] const ssize_t sent = ::send(client, answer, sizeof answer - 1, MSG_NOSIGNAL);
            ::close(client);
        }
    }

    int m_socket = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    QStringList m_requests;
    std::thread m_thread;
};

void write(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// A zip archive of stored members, as small documents are.
QByteArray Zip(const QList<QPair<QByteArray, QByteArray>> &members)
{
    const auto u16 = [](QByteArray &out, quint16 v) { out.append(char(v & 0xff)).append(char(v >> 8)); };
    const auto u32 = [&](QByteArray &out, quint32 v) { u16(out, quint16(v & 0xffff)); u16(out, quint16(v >> 16)); };
    QByteArray zip;
    QByteArray directory;
    for (const auto &[name, data] : members) {
        const quint32 crc = quint32(::crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
        const quint32 offset = quint32(zip.size());
        zip += "PK\x03\x04";
        u16(zip, 20); u16(zip, 0); u16(zip, 0); u16(zip, 0); u16(zip, 0);
        u32(zip, crc); u32(zip, quint32(data.size())); u32(zip, quint32(data.size()));
        u16(zip, quint16(name.size())); u16(zip, 0);
        zip += name + data;
        directory += "PK\x01\x02";
        u16(directory, 20); u16(directory, 20); u16(directory, 0); u16(directory, 0); u16(directory, 0); u16(directory, 0);
        u32(directory, crc); u32(directory, quint32(data.size())); u32(directory, quint32(data.size()));
        u16(directory, quint16(name.size())); u16(directory, 0); u16(directory, 0); u16(directory, 0); u16(directory, 0);
        u32(directory, 0); u32(directory, offset);
        directory += name;
    }
    const quint32 start = quint32(zip.size());
    zip += directory + "PK\x05\x06";
    u16(zip, 0); u16(zip, 0); u16(zip, quint16(members.size())); u16(zip, quint16(members.size()));
    u32(zip, quint32(directory.size())); u32(zip, start); u16(zip, 0);
    return zip;
}

QByteArray Docx(const QByteArray &body, const QByteArray &relationships = {})
{
    return Zip({
        {"[Content_Types].xml",
         R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)"},
        {"_rels/.rels",
         R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)"},
        {"word/document.xml",
         R"(<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture"><w:body><w:p><w:r><w:t>A hostile document.</w:t></w:r></w:p>)"
             + body + "</w:body></w:document>"},
        {"word/_rels/document.xml.rels",
         R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
             + relationships + "</Relationships>"},
    });
}

QByteArray Field(const QByteArray &instruction)
{
    return "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> " + instruction
        + " </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>placeholder</w:t></w:r>"
          "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>";
}

QByteArray FlatOdt(const QByteArray &body)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?><office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:xlink="http://www.w3.org/1999/xlink" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text"><office:body><office:text><text:p>A hostile document.</text:p>)"
        + body + "</office:text></office:body></office:document>";
}

QByteArray OdtImage(const QByteArray &href)
{
    return R"(<text:p><draw:frame draw:name="i" svg:width="2cm" svg:height="2cm"><draw:image xlink:href=")" + href
        + R"(" xlink:type="simple" xlink:show="embed" xlink:actuate="onLoad"/></draw:frame></text:p>)";
}

// Everything a written document holds, unpacked where it is a zip: a secret shows up in
// it however it was stored.
QByteArray Contents(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray all = file.readAll();
    QByteArray wide;
    for (char c : Secret)
        wide.append(c).append('\0');
    if (all.contains(wide))
        all += Secret;
    if (!all.startsWith("PK"))
        return all;
    QProcess unzip;
    unzip.start(u"unzip"_s, {u"-p"_s, path});
    unzip.waitForFinished();
    return all + unzip.readAllStandardOutput();
}

// The network namespace a process runs in.
QByteArray NetworkOf(const QByteArray &process)
{
    char target[128] = {};
    const ssize_t length = ::readlink(("/proc/" + process + "/ns/net").constData(), target, sizeof target - 1);
    return length > 0 ? QByteArray(target, int(length)) : QByteArray();
}

} // namespace

// Nothing a document names is fetched or read: not over the network (a server on
// 127.0.0.1 must see no request) and not from local files (their content must not reach
// the output), whether or not the office runs in a network of its own.
class TestHostileDocuments : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void nothingNamedIsFetchedOrRead_data();
    void nothingNamedIsFetchedOrRead();
    void officesRunWithoutTheNetwork();

private:
    QTemporaryDir m_dir;
    Server m_server;
    std::unique_ptr<DocumentEngine> m_engine;
};

void TestHostileDocuments::initTestCase()
{
    QVERIFY(m_dir.isValid());
    write(m_dir.filePath(u"secret.txt"_s), Secret + " lives in this file only\n");
    write(m_dir.filePath(u"secret.fodt"_s), FlatOdt("<text:p>" + Secret + " in a section's source</text:p>"));
    // A picture whose bytes carry the secret, so that embedding it would show.
    write(m_dir.filePath(u"secret.png"_s),
          QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==")
              + Secret);
    QCOMPARE(::mkfifo(QFile::encodeName(m_dir.filePath(u"fifo.png"_s)).constData(), 0600), 0);
    // Without a network of its own, so that the office's settings alone are tested.
    EngineOptions options;
    options.isolateNetwork = false;
    options.callTimeout = std::chrono::seconds(30);
    QString error;
    m_engine = LoadDocumentEngine(options, &error);
    QVERIFY2(m_engine, qPrintable(error));
}

void TestHostileDocuments::cleanupTestCase()
{
    m_engine.reset();
    // A reader blocked on the FIFO would still hold it open.
    QVERIFY(OfficesOf(::getpid()).isEmpty());
}

void TestHostileDocuments::nothingNamedIsFetchedOrRead_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind"); // docx, fodt or plain
    QTest::addColumn<QByteArray>("body"); // %PORT% and %DIR% are filled in
    QTest::addColumn<QByteArray>("relationships");
    QTest::addColumn<qint16>("format");
    const QByteArray linkedPicture = R"(<w:p><w:r><w:drawing><wp:inline><wp:extent cx="914400" cy="914400"/><wp:docPr id="1" name="P"/><a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:pic><pic:nvPicPr><pic:cNvPr id="1" name="p"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:link="rId9"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="914400" cy="914400"/></a:xfrm><a:prstGeom prst="rect"/></pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>)";
    const auto link = [](const QByteArray &target) {
        return R"(<Relationship Id="rId9" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target=")"
            + target + R"(" TargetMode="External"/>)";
    };
    const QString docx = u"docx"_s;
    const QString fodt = u"fodt"_s;
    const QString plain = u"plain"_s;
    QTest::newRow("docx, picture linked over http") << u"web-picture.docx"_s << docx
        << linkedPicture << link("http://127.0.0.1:%PORT%/docx.png") << qint16(100);
    QTest::newRow("docx, picture linked over http, to doc") << u"web-picture-to-doc.docx"_s << docx
        << linkedPicture << link("http://127.0.0.1:%PORT%/docx-to-doc.png") << qint16(0);
    QTest::newRow("docx, picture linked to a local file") << u"local-picture.docx"_s << docx
        << linkedPicture << link("file://%DIR%/secret.png") << qint16(0);
    QTest::newRow("docx, picture linked to a FIFO") << u"fifo-picture.docx"_s << docx
        << linkedPicture << link("file://%DIR%/fifo.png") << qint16(0);
    QTest::newRow("docx, INCLUDEPICTURE over http") << u"includepicture.docx"_s << docx
        << Field(R"(INCLUDEPICTURE "http://127.0.0.1:%PORT%/includepicture.png" \d)") << QByteArray() << qint16(0);
    QTest::newRow("docx, INCLUDETEXT of a local file") << u"includetext.docx"_s << docx
        << Field(R"(INCLUDETEXT "%DIR%/secret.txt")") << QByteArray() << qint16(0);
    QTest::newRow("flat ODT as .doc, picture linked over http") << u"web-picture.doc"_s << fodt
        << OdtImage("http://127.0.0.1:%PORT%/odt.png") << QByteArray() << qint16(100);
    QTest::newRow("flat ODT as .doc, picture linked to a local file") << u"local-picture.doc"_s << fodt
        << OdtImage("file://%DIR%/secret.png") << QByteArray() << qint16(0);
    QTest::newRow("flat ODT as .doc, sections linked to local files") << u"sections.doc"_s << fodt
        << QByteArray(R"(<text:section text:name="S1"><text:section-source xlink:href="file://%DIR%/secret.fodt" xlink:type="simple"/><text:p>old</text:p></text:section>)"
                   R"(<text:section text:name="S2"><text:section-source xlink:href="file://%DIR%/secret.txt" text:filter-name="Text" xlink:type="simple"/><text:p>old</text:p></text:section>)")
        << QByteArray() << qint16(100);
    QTest::newRow("flat ODT as .doc, DDE link") << u"dde.doc"_s << fodt
        << QByteArray(R"(<text:section text:name="D"><office:dde-source office:dde-application="soffice" office:dde-topic="%DIR%/secret.fodt" office:dde-item="" office:automatic-update="true"/><text:p>old</text:p></text:section>)")
        << QByteArray() << qint16(0);
    QTest::newRow("HTML as .doc, picture over http") << u"page.doc"_s << plain
        << QByteArray(R"(<html><body><p>A hostile page.</p><img src="http://127.0.0.1:%PORT%/html.png"></body></html>)")
        << QByteArray() << qint16(100);
    QTest::newRow("RTF as .doc, INCLUDEPICTURE and INCLUDETEXT") << u"fields.doc"_s << plain
        << QByteArray(R"({\rtf1\ansi A hostile letter. {\field{\*\fldinst INCLUDEPICTURE "http://127.0.0.1:%PORT%/rtf.png" \\d}{\fldrslt pic}} {\field{\*\fldinst INCLUDETEXT "%DIR%/secret.txt"}{\fldrslt placeholder}}\par})")
        << QByteArray() << qint16(0);
}

void TestHostileDocuments::nothingNamedIsFetchedOrRead()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, relationships);
    QFETCH(qint16, format);
    for (QByteArray *text : {&body, &relationships})
        text->replace("%PORT%", QByteArray::number(m_server.port())).replace("%DIR%", QFile::encodeName(m_dir.path()));
    const QString input = m_dir.filePath(name);
    write(input, kind == u"docx" ? Docx(body, relationships) : kind == u"fodt" ? FlatOdt(body) : body);
    const QString output = m_dir.filePath(u"out-"_s + name + (format == 0 ? u".doc"_s : u".docx"_s));
    const qsizetype before = m_server.requests().size();
    QElapsedTimer timer;
    timer.start();
    try {
        auto session = m_engine->begin();
        auto opened = session->open(input);
        opened->store(output, format == 0 ? Format::Doc : Format::Docx);
        session->end();
    } catch (const EngineError &e) {
        QFAIL(qPrintable(e.message()));
    }
    // Nothing waited on the FIFO either.
    QVERIFY(timer.elapsed() < 30000);
    QCOMPARE(m_server.requests().mid(before), QStringList());
    QVERIFY(QFile::exists(output));
    QVERIFY(!Contents(output).contains(Secret));
}

void TestHostileDocuments::officesRunWithoutTheNetwork()
{
    // Where the system allows it, each office has a network of its own, so a setting that
    // misses a kind of link still cannot reach anything.
    m_engine.reset();
    QString error;
    auto engine = LoadDocumentEngine({}, &error);
    QVERIFY(engine);
    const QString input = m_dir.filePath(u"network.docx"_s);
    write(input, Docx("<w:p><w:r><w:t>plain</w:t></w:r></w:p>"));
    auto session = engine->begin();
    auto opened = session->open(input);
    const QList<qint64> offices = OfficesOf(::getpid());
    QCOMPARE(offices.size(), 1);
    const QByteArray ours = NetworkOf("self");
    const QByteArray theirs = NetworkOf(QByteArray::number(offices.first()));
    session->end();
    QVERIFY(!theirs.isEmpty());
    QVERIFY2(theirs != ours, "the office shares our network");
}

QTEST_GUILESS_MAIN(TestHostileDocuments)
#include "tst_hostiledocuments.moc"
