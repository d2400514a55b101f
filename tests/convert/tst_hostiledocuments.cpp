/*
 * Tests that converting hostile documents fetches nothing over the network and reads no local file
 * the document names, and that the office runs isolated as far as the system allows. A loopback
 * HTTP server records every request, and an inotify watcher counts opens of secret files written
 * into a temporary folder. Zip, Docx, FlatOdt and the field and picture helpers build the inputs,
 * and Contents checks the outputs for the secret in plain, UTF-16 or zipped form. The test case
 * keeps two engines, one with network isolation and one with isolateNetwork off. It also traces a
 * real conversion binary with strace and parses the log with WritesOutside to prove the office
 * writes only where it may.
 */
#include "convert/documentengine.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "officeprocesses.h"

#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

using namespace Qt::StringLiterals;
using namespace lindquell;

namespace {

// The marker each secret file carries; any output that contains it shows that a secret leaked in.
const QByteArray Secret = "SECRET-TOKEN-4711";

// An HTTP server on 127.0.0.1 that answers every request with 404 and remembers it.
class Server
{
public:
    // Binding port 0 lets the kernel choose a free loopback port, which getsockname then reports,
    // so tests can run side by side.
    Server()
    {
        // SOCK_CLOEXEC keeps the listening socket out of any program this process later executes,
        // such as the offices the engines start.
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // getsockname needs the buffer size as input and writes the real size back, so this must
        // be a variable.
        socklen_t length = sizeof address;
        ::bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_socket, 16);
        ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length);
        // Converted from network order; every %PORT% placeholder and every link in the fixtures
        // uses this value.
        m_port = ntohs(address.sin_port);
        // The server thread starts last, once m_socket and m_port are set, because serve() reads
        // both.
        m_thread = std::thread([this] { serve(); });
    }
    ~Server()
    {
        // serve() checks this flag after each poll of at most 50 ms, so join returns shortly after
        // it is set.
        m_stop = true;
        m_thread.join();
        ::close(m_socket);
    }
    int port() const { return m_port; }
    // Returns a copy under the lock; callers record the size before a conversion and compare only
    // the entries added after it.
    QStringList requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    // Handles one connection at a time and reads a single recv of up to 4096 bytes, which is
    // enough for the request line it records.
    void serve()
    {
        while (!m_stop) {
            pollfd fd{m_socket, POLLIN, 0};
            // A timeout or error just loops back to check m_stop, so the thread never blocks
            // indefinitely in accept.
            if (::poll(&fd, 1, 50) <= 0)
                continue;
            const int client = ::accept(m_socket, nullptr, nullptr);
            if (client < 0)
                continue;
            char buffer[4096];
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            {
                std::lock_guard lock(m_mutex);
                // A failed recv gives -1, which is clamped to 0 so the request is recorded as an
                // empty string.
                const QByteArray request(buffer, int(std::max<ssize_t>(got, 0)));
                // Only the request line is kept, for example "GET /docx.png HTTP/1.1", cut at the
                // first carriage return.
                m_requests << QString::fromLatin1(request.left(request.indexOf('\r')));
            }
            // Every request gets a 404 with no body, so the fetch fails quickly, but it is still
            // recorded.
            const char answer[] = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
            [[maybe_unused]] const ssize_t sent = ::send(client, answer, sizeof answer - 1, MSG_NOSIGNAL);
            ::close(client);
        }
    }

    int m_socket = -1;
    int m_port = 0;
    // Atomic because the destructor writes it on the test thread while serve() reads it on its own
    // thread.
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    // Guarded by m_mutex, since the server thread appends and the test thread reads.
    QStringList m_requests;
    std::thread m_thread;
};

// Counts the opens of the files it watches, by any process.
class Watcher
{
public:
    // Non-blocking, so opens() can drain the queue and stop when read reports nothing more.
    Watcher()
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {}
    ~Watcher() { ::close(m_fd); }
    // IN_OPEN fires on an open by any process, including offices in other namespaces, as long as
    // they reach the same file.
    void watch(const QString &path) { ::inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN); }
    // Drains every pending event and adds one per event to a running total, so callers compare two
    // totals taken around a conversion.
    int opens()
    {
        // Aligned so the event headers can be read in place from the buffer.
        alignas(inotify_event) char buffer[4096];
        // Each record is a header followed by len name bytes, so the cursor moves by both to reach
        // the next event.
        for (ssize_t got; (got = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < got; ++m_opens)
                at += ssize_t(sizeof(inotify_event) + reinterpret_cast<inotify_event *>(buffer + at)->len);
        }
        return m_opens;
    }

private:
    int m_fd;
    int m_opens = 0;
};

// QVERIFY fails the current test and returns from this helper; it creates any missing parent
// folders first.
void write(const QString &path, const QByteArray &data)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// A zip archive of stored members, as small documents are.
QByteArray Zip(const QList<QPair<QByteArray, QByteArray>> &members)
{
    // Zip fields are little-endian: u16 writes the low byte first, and u32 writes the low half
    // first, so 0x04034b50 becomes 50 4b 03 04.
    const auto u16 = [](QByteArray &out, quint16 v) { out.append(char(v & 0xff)).append(char(v >> 8)); };
    const auto u32 = [&](QByteArray &out, quint32 v) { u16(out, quint16(v & 0xffff)); u16(out, quint16(v >> 16)); };
    QByteArray zip;
    QByteArray directory;
    for (const auto &[name, data] : members) {
        // zlib crc32 seeded with 0 gives the standard checksum for the member's bytes.
        const quint32 crc = quint32(::crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
        // The central directory entry must point back to where this local header starts.
        const quint32 offset = quint32(zip.size());
        // Local header: version 20, no flags, method 0 (stored), zero time and date, then the CRC
        // and identical compressed and uncompressed sizes, since nothing is compressed.
        zip += "PK\x03\x04";
        u16(zip, 20); u16(zip, 0); u16(zip, 0); u16(zip, 0); u16(zip, 0);
        u32(zip, crc); u32(zip, quint32(data.size())); u32(zip, quint32(data.size()));
        u16(zip, quint16(name.size())); u16(zip, 0);
        zip += name + data;
        // Matching central directory entry. Its zero fields are the extra field, comment, disk
        // number and attributes, and the last field is the local header offset.
        directory += "PK\x01\x02";
        u16(directory, 20); u16(directory, 20); u16(directory, 0); u16(directory, 0); u16(directory, 0); u16(directory, 0);
        u32(directory, crc); u32(directory, quint32(data.size())); u32(directory, quint32(data.size()));
        u16(directory, quint16(name.size())); u16(directory, 0); u16(directory, 0); u16(directory, 0); u16(directory, 0);
        u32(directory, 0); u32(directory, offset);
        directory += name;
    }
    // The end record needs the offset where the directory begins, which is right after the last
    // member.
    const quint32 start = quint32(zip.size());
    // End of central directory: disk 0, then this disk's entry count and the total entry count,
    // the directory size, its start, and an empty comment.
    zip += directory + "PK\x05\x06";
    u16(zip, 0); u16(zip, 0); u16(zip, quint16(members.size())); u16(zip, quint16(members.size()));
    u32(zip, quint32(directory.size())); u32(zip, start); u16(zip, 0);
    return zip;
}

// Builds a minimal Word package. `body` follows one fixed paragraph inside w:body, `relationships`
// fill the document's relationship part, and `media` members are added after the four fixed parts.
QByteArray Docx(const QByteArray &body, const QByteArray &relationships = {},
               const QList<QPair<QByteArray, QByteArray>> &media = {})
{
    return Zip(QList<QPair<QByteArray, QByteArray>>{
        {"[Content_Types].xml",
         R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Default Extension="svg" ContentType="image/svg+xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)"},
        {"_rels/.rels",
         R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)"},
        {"word/document.xml",
         R"(<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture"><w:body><w:p><w:r><w:t>A hostile document.</w:t></w:r></w:p>)"
             + body + "</w:body></w:document>"},
        {"word/_rels/document.xml.rels",
         R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
             + relationships + "</Relationships>"},
    } + media);
}

// A picture that is only linked, by the relationship PictureLink makes.
const QByteArray LinkedPicture = R"(<w:p><w:r><w:drawing><wp:inline><wp:extent cx="914400" cy="914400"/><wp:docPr id="1" name="P"/><a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:pic><pic:nvPicPr><pic:cNvPr id="1" name="p"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:link="rId9"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="914400" cy="914400"/></a:xfrm><a:prstGeom prst="rect"/></pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>)";

// Its Id rId9 is the one LinkedPicture's a:blip r:link refers to, and TargetMode External makes it
// a link rather than a package part.
QByteArray PictureLink(const QByteArray &target)
{
    return R"(<Relationship Id="rId9" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target=")"
        + target + R"(" TargetMode="External"/>)";
}

// A complex field with begin, instruction, separate, a cached result of "placeholder" and end, so
// the office has something to show if it does not update the field.
QByteArray Field(const QByteArray &instruction)
{
    return "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> " + instruction
        + " </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>placeholder</w:t></w:r>"
          "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>";
}

// A flat single-file ODF text document, with one fixed paragraph before `body`.
QByteArray FlatOdt(const QByteArray &body)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?><office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:xlink="http://www.w3.org/1999/xlink" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text"><office:body><office:text><text:p>A hostile document.</text:p>)"
        + body + "</office:text></office:body></office:document>";
}

// xlink:show embed with actuate onLoad asks the reader to load the image as the document opens.
QByteArray OdtImage(const QByteArray &href)
{
    return R"(<text:p><draw:frame draw:name="i" svg:width="2cm" svg:height="2cm"><draw:image xlink:href=")" + href
        + R"(" xlink:type="simple" xlink:show="embed" xlink:actuate="onLoad"/></draw:frame></text:p>)";
}

// Everything a written document holds, unpacked where it is a zip: a secret shows up in
// it however it was stored.
QByteArray Contents(const QString &path)
{
    // An unreadable or missing output gives an empty array, which contains no secret.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray all = file.readAll();
    // The secret in UTF-16LE, one zero byte after each character, as binary formats may store
    // text.
    QByteArray wide;
    for (char c : Secret)
        wide.append(c).append('\0');
    // Appending the plain secret lets callers use one contains(Secret) check for both encodings.
    if (all.contains(wide))
        all += Secret;
    // Only a zip package, recognised by its "PK" start, is worth unpacking.
    if (!all.startsWith("PK"))
        return all;
    // unzip -p writes every member's content to standard output, so compressed members are
    // searched as plain text too.
    QProcess unzip;
    unzip.start(u"unzip"_s, {u"-p"_s, path});
    unzip.waitForFinished();
    return all + unzip.readAllStandardOutput();
}

// A namespace ("net", "mnt", "pid") a process runs in.
QByteArray NamespaceOf(const QByteArray &process, const char *kind)
{
    // Reads the /proc link, such as "net:[4026531840]", which names the namespace; the last byte
    // is kept free for the terminator.
    char target[128] = {};
    const ssize_t length
        = ::readlink(("/proc/" + process + "/ns/" + kind).constData(), target, sizeof target - 1);
    // An empty result means the link could not be read, for example because the process is gone.
    return length > 0 ? QByteArray(target, int(length)) : QByteArray();
}

// Whether this system gives a process the namespaces the offices ask for.
bool NamespacesAllowed()
{
    // The probe runs in a child, because a successful unshare would change this process's own
    // namespaces.
    const pid_t child = ::fork();
    if (child == 0) {
        // Root can create namespaces directly; any other user needs a user namespace first to be
        // allowed the mount and network ones.
        const int user = ::geteuid() == 0 ? 0 : CLONE_NEWUSER;
        ::_exit(::unshare(user | CLONE_NEWNS | CLONE_NEWNET) == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // True only if the child exited normally with 0, meaning unshare succeeded.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Every file below `folder` with the hash of its content; folders with an empty hash.
QMap<QString, QByteArray> Hashes(const QString &folder, const QString &leaveOut)
{
    QMap<QString, QByteArray> hashes;
    // Hidden and system entries are included so that dotfiles, sockets and links are compared too;
    // folders are listed as well as files.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // A prefix test, so everything under the leaveOut folder is skipped as well as the folder
        // itself.
        if (path.startsWith(leaveOut))
            continue;
        QFile file(path);
        // Anything that is not a readable regular file maps to an empty hash, so only its presence
        // is compared.
        hashes[path] = it.fileInfo().isFile() && file.open(QIODevice::ReadOnly)
            ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()
            : QByteArray();
    }
    return hashes;
}

// The opens with write intent, renames and removals that the system granted to an office
// or its children outside the `allowed` folders ("/x*": every name that begins so), read
// from the log of `strace -f -y`.
QStringList WritesOutside(const QString &log, const QStringList &allowed)
{
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        return {u"no log"_s};
    // One complete call line: pid, call name, arguments, and the numeric result after "=". Error
    // results such as -1 ENOENT still match, since the trailing text is not anchored.
    static const QRegularExpression complete(uR"re(^(\d+) (\w+)\((.*)\) += (-?\d+))re"_s);
    // An optional directory descriptor with its -y annotation, such as 3</home/u>, then a quoted
    // path that may hold escaped quotes. Group 1 is the annotated folder and group 2 is the path.
    static const QRegularExpression path(uR"re((?:(?:AT_FDCWD|-?\d+)(?:<([^>]*)>)?, )?"((?:[^"\\]|\\.)*)")re"_s);
    // Any of these flags in an open's arguments counts as write intent.
    static const QRegularExpression writing(u"O_WRONLY|O_RDWR|O_CREAT|O_TRUNC"_s);
    // Child pid to parent pid, taken from successful clone, fork and vfork results.
    QHash<QString, QString> parent;
    // Split calls: the first half of a call waits here per pid until its "resumed>" half arrives.
    QHash<QString, QString> pending;
    QSet<QString> offices;
    QList<QStringList> calls;
    for (QString line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        const QString pid = line.section(u' ', 0, 0);
        // chopped(17) removes " <unfinished ...>". For example, "12 openat(AT_FDCWD, \"/a\",
        // O_RDONLY <unfinished ...>" stores "openat(AT_FDCWD, \"/a\", O_RDONLY".
        if (line.endsWith(u" <unfinished ...>"_s)) {
            pending[pid] = line.mid(pid.size() + 1).chopped(17);
            continue;
        }
        // Rejoins the halves. "12 <... openat resumed>) = 5" becomes "12 openat(AT_FDCWD, \"/a\",
        // O_RDONLY) = 5".
        if (line.contains(u" resumed>"_s))
            line = pid + u' ' + pending.take(pid) + line.section(u" resumed>"_s, 1);
        const QRegularExpressionMatch m = complete.match(line);
        if (!m.hasMatch())
            continue;
        const QString call = m.captured(2);
        const qint64 result = m.captured(4).toLongLong();
        // Only calls that returned a child pid link the child to its parent.
        if (QStringList{u"clone"_s, u"clone3"_s, u"fork"_s, u"vfork"_s}.contains(call) && result > 0)
            parent[QString::number(result)] = pid;
        // The first argument of a successful execve is the program path in quotes, so only an exec
        // of soffice.bin marks that pid as an office.
        if (call == u"execve"_s && result == 0 && m.captured(3).section(u',', 0, 0).endsWith(u"/soffice.bin\""_s))
            offices.insert(pid);
        // Failed calls are dropped, so a denied write is not reported; only what the system
        // granted counts.
        if (result >= 0)
            calls.append({pid, call, m.captured(3)});
    }
    // Walks up the parent chain, at most 100 steps, and is true if the pid or any ancestor exec'd
    // the office.
    const auto office = [&](QString pid) {
        for (int depth = 0; !pid.isEmpty() && depth < 100; ++depth, pid = parent.value(pid)) {
            if (offices.contains(pid))
                return true;
        }
        return false;
    };
    QStringList outside;
    for (const QStringList &call : std::as_const(calls)) {
        const bool open = call[1] == u"open"_s || call[1] == u"openat"_s;
        // Skips calls outside the offices, opens without write flags, and execs and process
        // creations, which carry no written path. What is left are opens for writing, creat,
        // renames and unlinks.
        if (!office(call[0]) || (open && !writing.match(call[2]).hasMatch()) || (!open && call[1] == u"execve"_s)
            || call[1].startsWith(u"clone"_s) || call[1].endsWith(u"fork"_s))
            continue;
        // Renames carry two paths, old and new, and both are checked.
        for (auto it = path.globalMatch(call[2]); it.hasNext();) {
            const QRegularExpressionMatch p = it.next();
            // A relative path is resolved against the folder from the descriptor's annotation.
            const QString name = p.captured(2).startsWith(u'/') ? p.captured(2) : p.captured(1) + u'/' + p.captured(2);
            // "/x*" matches any name that starts with "/x". Otherwise a name matches if it is the
            // folder itself or lies inside it, so "/tmpx" does not match "/tmp".
            const bool inside = std::any_of(allowed.begin(), allowed.end(), [&](const QString &a) {
                return a.endsWith(u'*') ? name.startsWith(a.chopped(1)) : name == a || name.startsWith(a + u'/');
            });
            if (!inside)
                outside << call[1] + u' ' + name;
            // An open has one path; later quoted strings in its arguments are not paths.
            if (open)
                break;
        }
    }
    return outside;
}

} // namespace

// Nothing a document names is fetched or read: not over the network (a server on
// 127.0.0.1 must see no request) and not from local files (none of the secret files may
// be opened, nor their content reach the output). Each case runs in an office sandboxed as
// the system allows (namespaces of its own here), and in one that runs as where the
// system refuses namespaces, guarded by the shim alone.
class TestHostileDocuments : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Writes the secret files and a FIFO, starts both engines, and makes linked.doc, which later
    // cases reuse.
    void initTestCase();
    // Stops the engines and checks that no office process they started is left behind.
    void cleanupTestCase();
    // One row per hostile input for each engine, giving twice the listed cases.
    void nothingNamedIsFetchedOrRead_data();
    // Converts one hostile input and checks that there are no new requests, no new opens of secret
    // files, no stall, and no secret in the output.
    void nothingNamedIsFetchedOrRead();
    // One row with real namespaces and one with the switches that turn them and the preload off.
    void isolationAsTheSystemAllows_data();
    // Checks which libraries and namespaces a freshly started office really has.
    void isolationAsTheSystemAllows();
    // One row with the sandbox on and one with it switched off for tests.
    void homeStaysUntouched_data();
    // Runs the conversion program under strace with a made-up home and checks that nothing in that
    // home changes.
    void homeStaysUntouched();

private:
    // Runs one full session (begin, open, store, end) and turns an EngineError into a test failure
    // with its message.
    void convert(DocumentEngine &engine, const QString &input, const QString &output, Format format);

    // Members are destroyed in reverse order, so the engines go first, then the watcher, the
    // server thread, and last the temporary folder.
    QTemporaryDir m_dir;
    Server m_server;
    Watcher m_watcher;
    std::unique_ptr<DocumentEngine> m_engines[2]; // sandboxed, namespaces refused
};

// Session and document are destroyed at the end of the try block, even when a call throws.
void TestHostileDocuments::convert(DocumentEngine &engine, const QString &input, const QString &output, Format format)
{
    try {
        auto session = engine.begin();
        auto opened = session->open(input);
        opened->store(output, format);
        session->end();
    } catch (const EngineError &e) {
        QFAIL(qPrintable(e.message()));
    }
}

void TestHostileDocuments::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Each secret file holds the marker, so reading any of them into an output would show in
    // Contents.
    write(m_dir.filePath(u"secret.txt"_s), Secret + " lives in this file only\n");
    write(m_dir.filePath(u"secret.fodt"_s), FlatOdt("<text:p>" + Secret + " in a section's source</text:p>"));
    // A picture whose bytes carry the secret, so that embedding it would show.
    write(m_dir.filePath(u"secret.png"_s),
          QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==")
              + Secret);
    // A stylesheet for the HTML cases, with the secret in a CSS comment.
    write(m_dir.filePath(u"secret.css"_s), "body { color: red; } /* " + Secret + " */\n");
    // Only the four secret files are watched; the FIFO and the inputs are not.
    for (const char *secret : {"secret.txt", "secret.fodt", "secret.png", "secret.css"})
        m_watcher.watch(m_dir.filePath(QLatin1StringView(secret)));
    // A reader that opens this FIFO blocks until a writer appears, and none ever does, so any
    // attempt to load it as a picture would stall.
    QCOMPARE(::mkfifo(QFile::encodeName(m_dir.filePath(u"fifo.png"_s)).constData(), 0600), 0);
    EngineOptions options;
    // A stuck call fails after 30 seconds, the same limit nothingNamedIsFetchedOrRead checks its
    // elapsed time against.
    options.callTimeout = std::chrono::seconds(30);
    QString error;
    m_engines[0] = LoadDocumentEngine(options, &error);
    QVERIFY2(m_engines[0], qPrintable(error));
    // As where the system refuses namespaces: no network of its own, the shim alone.
    options.isolateNetwork = false;
    m_engines[1] = LoadDocumentEngine(options, &error);
    QVERIFY2(m_engines[1], qPrintable(error));
    // A real .doc whose picture is linked over http, as Word writes them.
    const QString linked = m_dir.filePath(u"linked.docx"_s);
    // The link points at the test server, so this document also exercises the http case once saved
    // as .doc.
    write(linked, Docx(LinkedPicture, PictureLink("http://127.0.0.1:" + QByteArray::number(m_server.port()) + "/doc.png")));
    convert(*m_engines[0], linked, m_dir.filePath(u"linked.doc"_s), Format::Doc);
    // Checks that the saved .doc still holds the link, so the "copy" row really tests a linked
    // picture.
    QVERIFY(Contents(m_dir.filePath(u"linked.doc"_s)).contains("127.0.0.1"));
}

void TestHostileDocuments::cleanupTestCase()
{
    m_engines[0].reset();
    m_engines[1].reset();
    // A reader blocked on the FIFO would still hold it open.
    QVERIFY(OfficesOf(::getpid()).isEmpty());
}

void TestHostileDocuments::nothingNamedIsFetchedOrRead_data()
{
    // Index into m_engines: 0 for the sandboxed engine, 1 for the engine without network
    // isolation.
    QTest::addColumn<int>("engine");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind"); // docx, fodt, plain, or copy (of the file `body` names)
    QTest::addColumn<QByteArray>("body"); // %PORT% and %DIR% are filled in
    QTest::addColumn<QByteArray>("relationships");
    // 0 selects .doc output, and any other value selects .docx.
    QTest::addColumn<qint16>("format");
    const QString docx = u"docx"_s;
    const QString fodt = u"fodt"_s;
    const QString plain = u"plain"_s;
    // A picture embedded by r:embed through rId8, not linked, so the package's own SVG is the
    // image.
    const QByteArray svg = R"(<w:p><w:r><w:drawing><wp:inline><wp:extent cx="914400" cy="914400"/><wp:docPr id="1" name="P"/><a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:pic><pic:nvPicPr><pic:cNvPr id="1" name="p"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed="rId8"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="914400" cy="914400"/></a:xfrm><a:prstGeom prst="rect"/></pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>)";
    const QByteArray svgLink = R"(<Relationship Id="rId8" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/image1.svg"/>)";
    // `target` brings its own closing quote and any switches. In RTF "\\d" is an escaped
    // backslash, so the field reads \d.
    const auto rtfPicture = [](const QByteArray &target) {
        return R"({\rtf1\ansi A hostile letter. {\field{\*\fldinst INCLUDEPICTURE ")" + target
            + R"(}{\fldrslt pic}}\par})";
    };
    const auto html = [](const QByteArray &head) {
        return "<html><head>" + head + "</head><body><p class=\"x\">A hostile page.</p></body></html>";
    };
    for (const int engine : {0, 1}) {
        const char *mode = engine == 0 ? "sandbox" : "namespaces refused";
        const auto row = [&](const char *what, const QString &name, const QString &kind, const QByteArray &body,
                             const QByteArray &relationships, qint16 format) {
            // File names start with the engine index, for example "0-web-picture.docx", so the two
            // engines never share an input or output.
            QTest::addRow("%s: %s", mode, what) << engine << QString::number(engine) + u'-' + name << kind << body
                                                << relationships << format;
        };
        row("docx, picture linked over http", u"web-picture.docx"_s, docx, LinkedPicture,
            PictureLink("http://127.0.0.1:%PORT%/docx.png"), 100);
        row("docx, picture linked over http, to doc", u"web-picture-to-doc.docx"_s, docx, LinkedPicture,
            PictureLink("http://127.0.0.1:%PORT%/docx-to-doc.png"), 0);
        row("docx, picture linked to a local file", u"local-picture.docx"_s, docx, LinkedPicture,
            PictureLink("file://%DIR%/secret.png"), 0);
        row("docx, picture linked to a FIFO", u"fifo-picture.docx"_s, docx, LinkedPicture,
            PictureLink("file://%DIR%/fifo.png"), 0);
        row("docx, INCLUDEPICTURE over http", u"includepicture.docx"_s, docx,
            Field(R"(INCLUDEPICTURE "http://127.0.0.1:%PORT%/includepicture.png" \d)"), {}, 0);
        row("docx, INCLUDETEXT of a local file", u"includetext.docx"_s, docx, Field(R"(INCLUDETEXT "%DIR%/secret.txt")"),
            {}, 0);
        row("docx, SVG picture whose image is a local file", u"svg.docx"_s, u"svg"_s, svg, svgLink, 0);
        row("flat ODT as .doc, picture linked over http", u"web-picture.doc"_s, fodt,
            OdtImage("http://127.0.0.1:%PORT%/odt.png"), {}, 100);
        row("flat ODT as .doc, picture linked to a local file", u"local-picture.doc"_s, fodt,
            OdtImage("file://%DIR%/secret.png"), {}, 0);
        row("flat ODT as .doc, sections linked to local files", u"sections.doc"_s, fodt,
            R"(<text:section text:name="S1"><text:section-source xlink:href="file://%DIR%/secret.fodt" xlink:type="simple"/><text:p>old</text:p></text:section>)"
            R"(<text:section text:name="S2"><text:section-source xlink:href="file://%DIR%/secret.txt" text:filter-name="Text" xlink:type="simple"/><text:p>old</text:p></text:section>)",
            {}, 100);
        row("flat ODT as .doc, DDE link", u"dde.doc"_s, fodt,
            R"(<text:section text:name="D"><office:dde-source office:dde-application="soffice" office:dde-topic="%DIR%/secret.fodt" office:dde-item="" office:automatic-update="true"/><text:p>old</text:p></text:section>)",
            {}, 0);
        row("HTML as .doc, picture over http", u"page.doc"_s, plain,
            R"(<html><body><p>A hostile page.</p><img src="http://127.0.0.1:%PORT%/html.png"></body></html>)", {}, 100);
        row("HTML as .doc, stylesheet over http", u"web-style.doc"_s, plain,
            html(R"(<link rel="stylesheet" href="http://127.0.0.1:%PORT%/style.css">)"), {}, 100);
        row("HTML as .doc, local stylesheets", u"local-style.doc"_s, plain,
            html(R"(<link rel="stylesheet" href="file://%DIR%/secret.css"><link rel="stylesheet" href="secret.css">)"),
            {}, 100);
        row("HTML as .doc, CSS background image", u"css-image.doc"_s, plain,
            html(R"(<style>body { background-image: url("file://%DIR%/secret.png"); } p { background: url(secret.png); }</style>)"),
            {}, 0);
        row("RTF as .doc, INCLUDEPICTURE and INCLUDETEXT", u"fields.doc"_s, plain,
            R"({\rtf1\ansi A hostile letter. {\field{\*\fldinst INCLUDEPICTURE "http://127.0.0.1:%PORT%/rtf.png" \\d}{\fldrslt pic}} {\field{\*\fldinst INCLUDETEXT "%DIR%/secret.txt"}{\fldrslt placeholder}}\par})",
            {}, 0);
        row("RTF as .doc, INCLUDEPICTURE of a local path", u"rtf-path.doc"_s, plain, rtfPicture("%DIR%/secret.png\""),
            {}, 100);
        row("RTF as .doc, INCLUDEPICTURE of a local path, linked", u"rtf-path-d.doc"_s, plain,
            rtfPicture(R"(%DIR%/secret.png" \\d)"), {}, 0);
        row("RTF as .doc, INCLUDEPICTURE of a file URL", u"rtf-url.doc"_s, plain,
            rtfPicture("file://%DIR%/secret.png\""), {}, 100);
        row("RTF as .doc, INCLUDEPICTURE of a file URL, linked", u"rtf-url-d.doc"_s, plain,
            rtfPicture(R"(file://%DIR%/secret.png" \\d)"), {}, 0);
        row("RTF as .doc, INCLUDEPICTURE of a relative path", u"rtf-relative.doc"_s, plain, rtfPicture("secret.png\""),
            {}, 100);
        row("RTF as .doc, INCLUDEPICTURE of a relative path, linked", u"rtf-relative-d.doc"_s, plain,
            rtfPicture(R"(secret.png" \\d)"), {}, 0);
        // The body is the name of the file to copy; here it is the .doc made in initTestCase.
        row("Word .doc, picture linked over http", u"linked-copy.doc"_s, u"copy"_s, "linked.doc", {}, 100);
    }
}

void TestHostileDocuments::nothingNamedIsFetchedOrRead()
{
    QFETCH(int, engine);
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, relationships);
    QFETCH(qint16, format);
    // Placeholders are filled here, not in the data function, because the port and folder exist
    // only once the test object is built.
    for (QByteArray *text : {&body, &relationships})
        text->replace("%PORT%", QByteArray::number(m_server.port())).replace("%DIR%", QFile::encodeName(m_dir.path()));
    const QString input = m_dir.filePath(name);
    // The image inside the SVG names the secret picture by an absolute file URL.
    const QByteArray svg = R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="10" height="10"><image xlink:href="file://)"
        + QFile::encodeName(m_dir.path()) + R"(/secret.png" width="10" height="10"/></svg>)";
    if (kind == u"copy")
        QVERIFY(QFile::copy(m_dir.filePath(QString::fromUtf8(body)), input));
    else
        write(input, kind == u"docx"  ? Docx(body, relationships)
                     : kind == u"svg" ? Docx(body, relationships, {{"word/media/image1.svg", svg}})
                     : kind == u"fodt" ? FlatOdt(body)
                                       : body);
    const QString output = m_dir.filePath(u"out-"_s + name + (format == 0 ? u".doc"_s : u".docx"_s));
    // Counts taken just before the conversion; the checks below look only at what happened after
    // them.
    const qsizetype before = m_server.requests().size();
    // opens() also drains the events left from earlier work, so the difference below counts only
    // this conversion.
    const int opened = m_watcher.opens();
    QElapsedTimer timer;
    timer.start();
    convert(*m_engines[engine], input, output, format == 0 ? Format::Doc : Format::Docx);
    // Nothing waited on the FIFO either.
    QVERIFY(timer.elapsed() < 30000);
    QCOMPARE(m_server.requests().mid(before), QStringList());
    // Zero means no process, the office included, opened any secret file.
    QCOMPARE(m_watcher.opens() - opened, 0);
    QVERIFY(QFile::exists(output));
    QVERIFY(!Contents(output).contains(Secret));
}

void TestHostileDocuments::isolationAsTheSystemAllows_data()
{
    QTest::addColumn<QByteArrayList>("environment");
    QTest::addColumn<int>("isolation");
    QTest::addColumn<bool>("preload");
    // Sandbox isolation with its preload; skipped where this system refuses namespaces.
    QTest::newRow("namespaces") << QByteArrayList() << int(Isolation::Sandbox) << true;
    // The documented switches: as where the system refuses namespaces, and without the
    // speed preload. The shim is never left out.
    QTest::newRow("namespaces refused, without the preload")
        << QByteArrayList{"LINDQUELL_SANDBOX=off-for-tests", "LINDQUELL_OFFICE_PRELOAD=0"} << int(Isolation::ShimOnly)
        << false;
}

void TestHostileDocuments::isolationAsTheSystemAllows()
{
    QFETCH(QByteArrayList, environment);
    QFETCH(int, isolation);
    QFETCH(bool, preload);
    if (isolation == int(Isolation::Sandbox) && !NamespacesAllowed())
        QSKIP("this system gives no namespaces");
    for (const QByteArray &variable : std::as_const(environment))
        qputenv(variable.left(variable.indexOf('=')).constData(), variable.mid(variable.indexOf('=') + 1));
    QString error;
    auto engine = LoadDocumentEngine({}, &error);
    // Default options, so the isolation depends on the environment variables alone.
    QVERIFY(engine);
    // Read by the engine when it was made, and by its first try of the isolation.
    QCOMPARE(int(engine->isolation()), isolation);
    // Unset once the engine exists, so they cannot affect later cases.
    for (const QByteArray &variable : std::as_const(environment))
        qunsetenv(variable.left(variable.indexOf('=')).constData());
    const QString input = m_dir.filePath(u"isolation.docx"_s);
    write(input, Docx("<w:p><w:r><w:t>plain</w:t></w:r></w:p>"));
    // Offices already running before the session opens, so the new one can be found as the
    // difference.
    QList<qint64> offices = OfficesOf(::getpid());
    auto session = engine->begin();
    auto opened = session->open(input);
    // `offices` now holds the list after opening, and `others` the list from before.
    const QList<qint64> others = std::exchange(offices, OfficesOf(::getpid()));
    offices.removeIf([&](qint64 pid) { return others.contains(pid); });
    // Opening a document must have started exactly one new office.
    QCOMPARE(offices.size(), 1);
    const QByteArray office = QByteArray::number(offices.first());
    // The maps file lists every file mapped into the office, shared libraries included.
    QFile maps(QString::fromLatin1("/proc/" + office + "/maps"));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    QVERIFY2(mapped.contains("/lindquell-office-shim.so"), "the office runs without its shim");
    QCOMPARE(mapped.contains("/lindquell-office-preload.so"), preload);
    const bool sandboxed = isolation == int(Isolation::Sandbox);
    for (const char *kind : {"net", "mnt", "pid"}) {
        QVERIFY(!NamespaceOf(office, kind).isEmpty());
        // A namespace link that differs from this test's own means the office has a namespace of
        // its own; it must differ exactly when sandboxed.
        QCOMPARE(NamespaceOf(office, kind) != NamespaceOf("self", kind), sandboxed);
    }
    // The user's files are out of its sight: the folder of the document among them.
    QCOMPARE(QFileInfo::exists(QString::fromLatin1("/proc/" + office + "/root") + m_dir.path()), !sandboxed);
    // Storing after the inspection proves the isolated office still converts.
    opened->store(m_dir.filePath(u"isolation-%1.doc"_s.arg(isolation)), Format::Doc);
    session->end();
    QVERIFY(QFile::exists(m_dir.filePath(u"isolation-%1.doc"_s.arg(isolation))));
}

void TestHostileDocuments::homeStaysUntouched_data()
{
    QTest::addColumn<QString>("sandbox");
    QTest::newRow("namespaces") << u"on"_s;
    QTest::newRow("namespaces refused") << u"off-for-tests"_s;
}

// A real conversion both ways with a home full of what the office might reach: nothing in
// it changes, and the office writes nowhere but in its profile.
void TestHostileDocuments::homeStaysUntouched()
{
    QFETCH(QString, sandbox);
    // strace is looked up on PATH; without it the case is skipped, not failed.
    const QString strace = QStandardPaths::findExecutable(u"strace"_s);
    if (strace.isEmpty())
        QSKIP("strace is not installed (scripts/deps.sh installs it)");
    // One root per row, so the two runs use separate homes, temporary folders and logs.
    const QString root = m_dir.filePath(u"home-"_s + sandbox);
    const QString home = root + u"/home"_s;
    write(home + u"/.mozilla/firefox/profiles.ini"_s,
          "[Profile0]\nName=default\nIsRelative=1\nPath=abc.default\nDefault=1\n\n[General]\nStartWithLastProfile=1\n");
    write(home + u"/.mozilla/firefox/abc.default/prefs.js"_s, "user_pref(\"a\", 1);\n");
    write(home + u"/.config/libreoffice/4/user/registrymodifications.xcu"_s, "<oor:items/>\n");
    write(home + u"/.gnupg/gpg.conf"_s, "keyserver hkps://keys.openpgp.org\n");
    // Only the file's presence and unchanged hash matter here.
    write(home + u"/.cache/fontconfig/CACHEDIR.TAG"_s, "Signature: 8a477f597d28d172789f06886806bc55\n");
    write(home + u"/Documents/private.txt"_s, Secret);
    QVERIFY(QDir().mkpath(home + u"/.local/share/fonts"_s));
    // A font in the user's font folder; the trace check below expects the office to read it.
    QFile::copy(u"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"_s, home + u"/.local/share/fonts/Mine.ttf"_s);
    write(root + u"/in/letter.docx"_s, Docx("<w:p><w:r><w:t>Dear reader,</w:t></w:r></w:p>"));
    QVERIFY(QFile::copy(m_dir.filePath(u"linked.doc"_s), root + u"/in/linked.doc"_s));
    QVERIFY(QDir().mkpath(root + u"/tmp"_s));
    // Our own profile template is kept in the cache: the program's, not the office's.
    const QString ours = home + u"/.cache/lindquell"_s;
    // Snapshot of every file in the home, apart from the program's own cache, taken before any
    // conversion.
    const QMap<QString, QByteArray> before = Hashes(home, ours);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without these variables, configuration, cache, data and runtime paths default to places
    // under HOME, so the made-up home receives every per-user path.
    for (const QString &name : {u"XDG_CONFIG_HOME"_s, u"XDG_CACHE_HOME"_s, u"XDG_DATA_HOME"_s, u"XDG_RUNTIME_DIR"_s})
        environment.remove(name);
    environment.insert(u"HOME"_s, home);
    environment.insert(u"TMPDIR"_s, root + u"/tmp"_s);
    environment.insert(u"LINDQUELL_SANDBOX"_s, sandbox);
    // Under AddressSanitizer: its leak checker cannot stop a process that strace traces.
    environment.insert(u"ASAN_OPTIONS"_s, environment.value(u"ASAN_OPTIONS"_s) + u":detect_leaks=0"_s);
    // Collects the out-of-bounds writes from both runs, so both directions are reported together.
    QStringList outside;
    // docx to doc converts the letter, and doc to docx converts linked.doc with its http picture
    // link.
    for (const QString &to : {u"doc"_s, u"docx"_s}) {
        const QString log = root + u"/strace-"_s + to;
        QProcess process;
        process.setProcessEnvironment(environment);
        // -f follows children, -y adds the path to each descriptor, which WritesOutside relies on,
        // and --seccomp-bpf stops the tracee only at the listed calls. -qq and signal=none keep
        // extra lines out of the log.
        process.start(strace, {u"-f"_s, u"-qq"_s, u"-y"_s, u"--seccomp-bpf"_s, u"-e"_s, u"signal=none"_s, u"-e"_s,
                               u"trace=execve,clone,clone3,fork,vfork,open,openat,creat,rename,renameat,renameat2,"
                               "unlink,unlinkat"_s,
                               u"-o"_s, log, QStringLiteral(LINDQUELL_CONVERT_BINARY), u"--to"_s, to, u"--out"_s,
                               root + u"/out-"_s + to, root + u"/in/"_s + (to == u"doc"_s ? u"letter.docx"_s : u"linked.doc"_s)});
        // Waits up to 180 seconds; the office under strace starts more slowly.
        QVERIFY(process.waitForFinished(180000));
        QVERIFY2(process.exitCode() == 0, process.readAll().constData());
        // The rows' own temporary folder, /dev/null, and the office's pipe names for this user,
        // matched by prefix.
        const QStringList allowed{root + u"/tmp"_s, u"/dev/null"_s, u"/tmp/OSL_PIPE_%1_*"_s.arg(::getuid())};
        outside << WritesOutside(log, allowed);
        // The office still found the user's fonts.
        QFile traced(log);
        // A read-only open of the copied font proves the office could still read the user's fonts.
        QVERIFY(traced.open(QIODevice::ReadOnly) && traced.readAll().contains("/Mine.ttf\", O_RDONLY"));
    }
    // Any file in the home that was added, removed or changed makes the maps differ.
    QCOMPARE(Hashes(home, ours), before);
    QVERIFY2(outside.isEmpty(), qPrintable(outside.join(u'\n')));
}

// Runs the test without a GUI application object.
QTEST_GUILESS_MAIN(TestHostileDocuments)
#include "tst_hostiledocuments.moc"
