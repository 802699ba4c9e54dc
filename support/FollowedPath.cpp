#include "support/FollowedPath.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace
{
constexpr int MaxLinks = 40; // as the kernel follows them

// Puts the components of text on the stack of those still to walk, the first
// on top. A name that ends in '/' must be a folder: the "." after it says so.
void PushComponents(const std::string& text, std::vector<std::string>& pending)
{
    std::vector<std::string> components;
    size_t start = 0;
    while (start < text.size())
    {
        size_t slash = text.find('/', start);
        if (slash == std::string::npos)
            slash = text.size();
        if (slash > start)
            components.push_back(text.substr(start, slash - start));
        start = slash + 1;
    }
    if (text.back() == '/')
        components.push_back(".");
    pending.insert(pending.end(), components.rbegin(), components.rend());
}

// The folder as a path: the walk keeps the root as "", so that a name joins it with one '/'.
std::string AsPath(const std::string& folder)
{
    return folder.empty() ? "/" : folder;
}

std::string ParentOf(const std::string& folder)
{
    return folder.substr(0, folder.rfind('/')); // the root's parent is the root
}

// The links of a process's own folder in /proc (fd/N, cwd, exe, root) lead to
// what it holds open, and their text only describes it. /proc/self itself and
// the other links directly in /proc hold plain paths.
bool IsInAProcessFolder(const std::string& folder)
{
    return folder.starts_with("/proc/");
}

// The kernel's rule for protected symlinks (may_follow_link in fs/namei.c),
// which it applies with the file-system user id; that is the effective user's
// unless the program changed it, which ours never do.
bool IsPlanted(const struct stat& folder, const struct stat& link)
{
    if ((folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH))
        return false;
    return link.st_uid != ::geteuid() && link.st_uid != folder.st_uid;
}

class Walk
{
public:
    explicit Walk(const std::string& given) : m_given(given) {}

    FollowedPath Follow();

private:
    FollowedPath Found(const std::string& path, bool exists, const struct stat& status);
    FollowedPath Stop(FollowedPath::Problem problem, const std::string& message);
    FollowedPath Failed(int error);
    FollowedPath FollowLink(const std::string& path, const struct stat& status, bool givenLast);

    const std::string& m_given;
    std::string m_folder; // absolute, walked so far, no links; "" for the root
    std::vector<std::string> m_pending;
    int m_links = 0;
};

FollowedPath Walk::Found(const std::string& path, bool exists, const struct stat& status)
{
    FollowedPath found;
    found.path = path;
    found.exists = exists;
    found.status = status;
    return found;
}

FollowedPath Walk::Stop(FollowedPath::Problem problem, const std::string& message)
{
    FollowedPath stopped;
    stopped.problem = problem;
    stopped.message = message;
    return stopped;
}

FollowedPath Walk::Failed(int error)
{
    FollowedPath failed = Stop(FollowedPath::Problem::SystemError, m_given + ": " + std::strerror(error));
    failed.error = error;
    return failed;
}

FollowedPath Walk::Follow()
{
    if (m_given.empty())
        return Stop(FollowedPath::Problem::NoName, "No file name given");
    if (m_given.front() != '/')
    {
        char current[PATH_MAX];
        if (::getcwd(current, sizeof current) == nullptr)
            return Failed(errno);
        m_folder = current;
        if (m_folder == "/")
            m_folder.clear();
    }
    PushComponents(m_given, m_pending);
    while (!m_pending.empty())
    {
        const std::string name = m_pending.back();
        m_pending.pop_back();
        const bool last = m_pending.empty();
        // The folder walked so far holds no links, so its parent is simply the path without its last name.
        if (name == "." || name == "..")
        {
            if (name == "..")
                m_folder = ParentOf(m_folder);
            if (!last)
                continue;
            struct stat status = {};
            if (::lstat(AsPath(m_folder).c_str(), &status) != 0)
                return Failed(errno);
            return Found(AsPath(m_folder), true, status);
        }
        const std::string path = m_folder + "/" + name;
        struct stat status = {};
        if (::lstat(path.c_str(), &status) != 0)
        {
            if (errno == ENOENT && last)
                return Found(path, false, {}); // to be created
            if (errno == ENOENT || errno == ENOTDIR)
                return Stop(FollowedPath::Problem::NoSuchFolder, m_given + ": no such folder");
            return Failed(errno);
        }
        if (S_ISLNK(status.st_mode))
        {
            // Before any link, the components are the given name's own.
            const bool givenLast = last && m_links == 0;
            FollowedPath refused = FollowLink(path, status, givenLast);
            if (!refused.Followed())
                return refused;
            continue;
        }
        if (last)
            return Found(path, true, status);
        if (!S_ISDIR(status.st_mode))
            return Stop(FollowedPath::Problem::NoSuchFolder, m_given + ": no such folder");
        m_folder = path;
    }
    return Failed(ENOENT); // not reached: the given name has at least one component
}

// Checks the link at path, then puts its text on the stack in its place. A
// refusal comes back; a followed link gives an empty FollowedPath.
FollowedPath Walk::FollowLink(const std::string& path, const struct stat& status, bool givenLast)
{
    if (IsInAProcessFolder(m_folder))
    {
        FollowedPath refused =
            Stop(FollowedPath::Problem::ProcessDescriptor, m_given + " is an open descriptor of a process, not a file");
        refused.link = path;
        return refused;
    }
    struct stat folder = {};
    if (::lstat(AsPath(m_folder).c_str(), &folder) != 0)
        return Failed(errno);
    if (IsPlanted(folder, status))
    {
        const std::string why = " is a link that another user made in a folder anyone may write to; it is not followed";
        FollowedPath refused =
            Stop(FollowedPath::Problem::PlantedLink, givenLast ? m_given + why : m_given + ": " + path + why);
        refused.link = path;
        return refused;
    }
    if (m_links++ == MaxLinks)
        return Failed(ELOOP);
    char text[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), text, sizeof text);
    if (length < 0)
        return Failed(errno);
    if (length == 0)
        return Failed(ENOENT);
    if (static_cast<size_t>(length) == sizeof text)
        return Failed(ENAMETOOLONG);
    const std::string destination(text, static_cast<size_t>(length));
    // A relative link starts from its own folder, where the walk stands.
    if (destination.front() == '/')
        m_folder.clear();
    PushComponents(destination, m_pending);
    return {};
}
} // namespace

FollowedPath FollowPath(const std::string& given)
{
    return Walk(given).Follow();
}
