// Pure: called on the control thread before each start (see officecommandline.h).
#include "convert/engine/officecommandline.h"

#include "core/filename.h"

#include <QDir>
#include <QUrl>

#include <algorithm>
#include <iterator>
#include <map>

using namespace Qt::StringLiterals;

namespace lindquell {

namespace {

std::string Encoded(const QString &path)
{
    return EncodeFileName(path).toStdString();
}

using Environment = std::map<std::string, std::string>;

bool Utf8Locale(const std::string &name)
{
    const QString lower = QString::fromStdString(name).toLower();
    return lower.endsWith(u".utf-8"_s) || lower.endsWith(u".utf8"_s) || lower.contains(u".utf-8@"_s)
        || lower.contains(u".utf8@"_s);
}

// The office reads and writes names in the encoding of its locale: in C or POSIX, or with
// no locale at all (cron, env -i), it cannot spell a name that is not ASCII. Its text
// encoding becomes UTF-8; the rest of the user's locale stays.
void Utf8Names(Environment &env)
{
    const auto value = [&](const char *name) {
        const auto it = env.find(name);
        return it == env.end() ? std::string() : it->second;
    };
    std::string ctype = value("LC_ALL");
    if (ctype.empty())
        ctype = value("LC_CTYPE");
    if (ctype.empty())
        ctype = value("LANG");
    if (Utf8Locale(ctype))
        return;
    const std::string all = value("LC_ALL");
    if (!all.empty()) {
        // LC_ALL overrides every category: it becomes the fallback for them instead.
        for (auto it = env.begin(); it != env.end();)
            it = it->first.starts_with("LC_") ? env.erase(it) : std::next(it);
        env["LANG"] = all;
    }
    env["LC_CTYPE"] = "C.UTF-8";
}

// The user's font folders, which fontconfig looks for under HOME.
std::vector<std::pair<std::string, std::string>> FontFolders(const Environment &env, const std::string &home)
{
    const auto it = env.find("HOME");
    if (it == env.end() || it->second.empty() || it->second[0] != '/')
        return {};
    const std::string theirs = it->second;
    const auto data = env.find("XDG_DATA_HOME");
    const std::string dataHome = data != env.end() && !data->second.empty() && data->second[0] == '/'
        ? data->second
        : theirs + "/.local/share";
    return {{home + "/.local/share/fonts", dataHome + "/fonts"}, {home + "/.fonts", theirs + "/.fonts"}};
}

SandboxPlan Plan(const std::string &profile, const std::string &installation,
                 const std::vector<std::pair<std::string, std::string>> &fonts,
                 const std::vector<std::string> &preloads)
{
    using Kind = SandboxStep::Kind;
    SandboxPlan plan;
    plan.root = profile + "/root";
    plan.folders = {profile + "/root",
                    profile + "/tmp",
                    profile + "/home",
                    profile + "/home/.local",
                    profile + "/home/.local/share",
                    profile + "/certificates"};
    plan.links = fonts;
    plan.steps.push_back({Kind::Tmpfs, {}, {}});
    for (const char *system : {"/usr", "/etc", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"})
        plan.steps.push_back({Kind::System, system, system});
    plan.steps.push_back({Kind::Optional, "/var/cache/fontconfig", "/var/cache/fontconfig"});
    plan.steps.push_back({Kind::Tmpfs, {}, "/dev"});
    for (const char *device : {"/dev/null", "/dev/zero", "/dev/full", "/dev/random", "/dev/urandom"})
        plan.steps.push_back({Kind::Device, device, device});
    plan.steps.push_back({Kind::Link, "/proc/self/fd", "/dev/fd"});
    plan.steps.push_back({Kind::Folder, {}, "/dev/shm"});
    plan.steps.push_back({Kind::Proc, {}, "/proc"});
    plan.steps.push_back({Kind::Seal, {}, "/proc/sys"});
    plan.steps.push_back({Kind::Seal, {}, "/proc/sysrq-trigger"});
    // LibreOffice makes its pipes in /tmp whatever TMPDIR says.
    plan.steps.push_back({Kind::Writable, profile + "/tmp", "/tmp"});
    // What may lie anywhere, /tmp included: the installation, our preloads, the user's
    // fonts; then the profile, where the office starts.
    if (!installation.starts_with("/usr/"))
        plan.steps.push_back({Kind::ReadOnly, installation, installation});
    for (const std::string &preload : preloads) {
        if (!preload.starts_with("/usr/"))
            plan.steps.push_back({Kind::File, preload, preload});
    }
    for (const auto &[link, folder] : fonts)
        plan.steps.push_back({Kind::Optional, folder, folder});
    plan.steps.push_back({Kind::Writable, profile, profile});
    return plan;
}

std::string Lines(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines)
        text += (text.empty() ? "" : "\n") + line;
    return text;
}

// The caller's environment in its own order, the first of each name kept.
struct UserEnvironment
{
    explicit UserEnvironment(const char *const *environment)
    {
        for (const char *const *e = environment; e && *e; ++e) {
            const std::string entry = *e;
            const size_t equals = entry.find('=');
            if (equals == std::string::npos || values.contains(entry.substr(0, equals)))
                continue;
            order.push_back(entry.substr(0, equals));
            values[order.back()] = entry.substr(equals + 1);
        }
    }

    Environment values;
    std::vector<std::string> order;
};

// The user's environment less what would change the office's behaviour or lead it to the
// user's own files and session, then the office's own settings in their place.
std::vector<std::string> OfficeEnvironment(UserEnvironment user, const std::string &profile,
                                           const std::vector<std::string> &ours)
{
    Environment &env = user.values;
    const std::string theirPreload = env.contains("LD_PRELOAD") ? env["LD_PRELOAD"] : std::string();
    const bool theirTunables = env.contains("GLIBC_TUNABLES");
    for (const char *name :
         {"SAL_ENABLE_FILE_LOCKING", "SAL_USE_VCLPLUGIN", "TMPDIR", "LD_PRELOAD", "HOME", "XDG_CONFIG_HOME",
          "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "MOZILLA_CERTIFICATE_FOLDER",
          "DBUS_SESSION_BUS_ADDRESS", "LINDQUELL_OFFICE_READ", "LINDQUELL_OFFICE_WRITE"})
        env.erase(name);
    Utf8Names(env);
    std::vector<std::string> result;
    for (const std::string &name : user.order) {
        if (env.contains(name))
            result.push_back(name + '=' + env[name]);
    }
    for (const char *name : {"LANG", "LC_CTYPE"}) {
        if (env.contains(name) && std::find(user.order.begin(), user.order.end(), name) == user.order.end())
            result.push_back(std::string(name) + '=' + env[name]);
    }
    result.push_back("SAL_USE_VCLPLUGIN=svp");
    // Ours first (the speed preload leaves the office's children), then the shim, which
    // stays with them; whatever the user preloads still comes.
    std::string preload;
    for (const std::string &library : ours)
        preload += (preload.empty() ? "" : ":") + library;
    if (!theirPreload.empty())
        preload += (preload.empty() ? "" : ":") + theirPreload;
    if (!preload.empty())
        result.push_back("LD_PRELOAD=" + preload);
    // Every .docx part gets a fresh 1 MiB buffer: kept on the heap instead of a new
    // mapping each time, it saves half the office's page faults (a tenth of its time).
    if (!theirTunables)
        result.push_back("GLIBC_TUNABLES=glibc.malloc.mmap_threshold=4194304:glibc.malloc.trim_threshold=67108864");
    // The office's temporary files, settings, caches and certificates go with its
    // profile, also when it is killed; the user's own are never read or written.
    const std::string home = profile + "/home";
    result.push_back("TMPDIR=" + profile + "/tmp");
    result.push_back("HOME=" + home);
    result.push_back("XDG_CONFIG_HOME=" + home + "/.config");
    result.push_back("XDG_CACHE_HOME=" + home + "/.cache");
    result.push_back("XDG_DATA_HOME=" + home + "/.local/share");
    result.push_back("XDG_STATE_HOME=" + home + "/.local/state");
    result.push_back("XDG_RUNTIME_DIR=" + profile + "/tmp");
    result.push_back("MOZILLA_CERTIFICATE_FOLDER=" + profile + "/certificates");
    return result;
}

} // namespace

OfficeProcess::Setup OfficeCommandLine(const OfficeLaunch &launch, const char *const *environment)
{
    OfficeProcess::Setup setup;
    const std::string profile = Encoded(launch.profile);
    setup.argv = {
        Encoded(launch.programDirectory + u"/soffice.bin"_s),
        "-env:UserInstallation=" + QUrl::fromLocalFile(launch.profile).toString(QUrl::FullyEncoded).toStdString(),
        "--headless",
        "--invisible",
        "--nologo",
        "--norestore",
        "--nodefault",
        "--nolockcheck",
        "--accept=pipe,name=" + launch.pipe + ";urp;StarOffice.ComponentContext",
    };
    const UserEnvironment user(environment);
    const auto fonts = FontFolders(user.values, profile + "/home");
    std::vector<std::string> ours;
    for (const QString &library : {launch.preload, launch.shim}) {
        if (!library.isEmpty())
            ours.push_back(Encoded(library));
    }
    setup.env = OfficeEnvironment(user, profile, ours);

    const std::string installation = Encoded(QDir::cleanPath(launch.programDirectory + u"/.."_s));
    setup.sandbox = Plan(profile, installation, fonts, ours);
    std::vector<std::string> readable{"/usr",   "/etc",   "/bin",    "/sbin",      "/lib",
                                      "/lib32", "/lib64", "/libx32", installation, "/var/cache/fontconfig",
                                      "/proc",  "/dev",   "/sys"};
    for (const auto &[link, folder] : fonts)
        readable.push_back(folder);
    const std::string pipes = "/tmp/OSL_PIPE_" + std::to_string(launch.uid) + '_';
    setup.env.push_back("LINDQUELL_OFFICE_READ=" + Lines(readable));
    setup.env.push_back("LINDQUELL_OFFICE_WRITE=" + Lines({profile, "/dev/null", pipes + '*'}));
    setup.pipeLink = {pipes + launch.pipe, profile + "/tmp/OSL_PIPE_" + std::to_string(launch.uid) + '_' + launch.pipe};
    setup.errorLog = profile + "/office.log";
    setup.namespaces = launch.namespaces;
    return setup;
}

} // namespace lindquell
