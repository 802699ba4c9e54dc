// ReplacementFile on the real file system, each test in a folder of its own.
#include "support/ReplacementFile.h"

#include <acl/libacl.h>
#include <endian.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <signal.h>
#include <sys/acl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace
{
// A file that is missing or cannot be opened gives "" just as an empty one does, so tests that
// care about the difference look at Names or Snapshot as well.
std::string Content(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

void Put(const fs::path& file, const std::string& content, mode_t mode = 0644)
{
    // The unnamed stream is destroyed at the end of this statement, so the bytes are on file
    // before chmod runs. That order lets a mode without write bits, such as 0444, be asked for,
    // and chmod sets the exact mode whatever the umask.
    std::ofstream(file, std::ios::binary) << content;
    ASSERT_EQ(::chmod(file.c_str(), mode), 0) << file;
}

struct stat StatOf(const fs::path& path)
{
    struct stat found = {};
    // lstat describes a link itself, not what it points to. On failure the test is marked failed
    // and the caller gets a zeroed struct.
    EXPECT_EQ(::lstat(path.c_str(), &found), 0) << path;
    return found;
}

// What a path is, as far as a replacement could change it: the node, its
// kind, mode, owner and links, and for a regular file its content, for a
// link where it points. Times are left out: others may touch a shared node.
std::string Snapshot(const fs::path& path)
{
    struct stat found = {};
    if (::lstat(path.c_str(), &found) != 0)
        return "absent";
    std::ostringstream text;
    // The inode number is what gives a replacement away: a new file renamed over the old one has
    // another inode even when bytes, mode and owner are equal. The mode is printed in octal, then
    // the stream goes back to decimal for the counts and ids.
    text << "inode " << found.st_ino << " mode " << std::oct << found.st_mode << std::dec << " links " << found.st_nlink
         << " owner " << found.st_uid << ":" << found.st_gid;
    // Only regular files are opened; reading a FIFO here would block until some writer came.
    if (S_ISREG(found.st_mode))
        text << " content '" << Content(path) << "'";
    if (S_ISLNK(found.st_mode))
        text << " to '" << fs::read_symlink(path).string() << "'";
    return text.str();
}

// Every entry under folder, with its snapshot; links are not followed.
void AddFolderState(const fs::path& folder, const std::string& prefix, std::map<std::string, std::string>& state)
{
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    {
        const std::string name = prefix + entry.path().filename().string();
        state[name] = Snapshot(entry.path());
        // symlink_status looks at the entry itself, so a link to a folder is recorded as a link
        // and not entered. Otherwise a link could lead the walk out of the test folder or round in
        // a loop.
        if (fs::is_directory(entry.symlink_status()))
            AddFolderState(entry.path(), name + "/", state);
    }
}

// Keys are paths relative to folder, such as "own/settings.ini", so two states of the same folder
// can be compared with == to show that nothing was created, removed or changed.
std::map<std::string, std::string> FolderState(const fs::path& folder)
{
    std::map<std::string, std::string> state;
    AddFolderState(folder, "", state);
    return state;
}

std::set<std::string> Names(const fs::path& folder)
{
    // Only direct entries, but hidden ones too: a temporary file left behind shows up whatever its
    // name.
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

mode_t ModeOf(const fs::path& path)
{
    // The mask keeps the permission bits with set-user-id, set-group-id and sticky, and drops the
    // bits that tell the kind of file.
    return StatOf(path).st_mode & 07777;
}

// How a forked child ended, and what it said on the way.
struct ChildEnd
{
    int status = 0; // as waitpid gives it
    std::string said;
};

// Runs body in a child process, which ends with body's result. What body puts
// in its text comes back to the test.
ChildEnd InChild(const std::function<int(std::string& say)>& body)
{
    int channel[2];
    EXPECT_EQ(::pipe(channel), 0);
    // A child is used because user ids, resource limits and signal handlers belong to the whole
    // process; changed here, they vanish with the child and cannot reach later tests.
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::close(channel[0]);
        std::string say;
        const int code = body(say);
        // The text is sent only after body has returned, so a child killed by a signal says
        // nothing. 125 marks a failed write and is kept apart from the codes the bodies return.
        // _exit leaves without flushing stdio buffers or running exit handlers inherited from the
        // test process.
        if (::write(channel[1], say.data(), say.size()) < 0)
            ::_exit(125);
        ::_exit(code);
    }
    ::close(channel[1]);
    // The parent has closed its own write end by now; with it open, the read below would never see
    // the end of the pipe.
    ChildEnd end;
    char buffer[512];
    // Reading to the end comes before waitpid: a child with more text than the pipe holds would
    // otherwise block in write while the parent waits for it to exit.
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        end.said.append(buffer, static_cast<size_t>(got));
    ::close(channel[0]);
    EXPECT_EQ(::waitpid(child, &end.status, 0), child);
    return end;
}

std::string Describe(int status)
{
    // The status must be asked for its kind first, since the exit code and the signal number each
    // mean something only for their own kind of ending.
    if (WIFEXITED(status))
        return "exited with " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string("killed by ") + ::strsignal(WTERMSIG(status));
    return "ended oddly";
}

// The users a test runs as or gives files to. Another stands for a third user, neither root nor nobody:
// the kernel gives a file to a user id that has no account as readily as to one that has.
enum class Who
{
    Root,
    Nobody,
    Another,
};

const passwd& NobodyAccount()
{
    // The entry is looked up once and copied, because getpwnam may reuse its storage on a later
    // call. Its string members still point into that storage, so only the numeric ids are used.
    // Without the account both ids are 0, and the failed expectation records it.
    static const passwd account = [] {
        const passwd* found = ::getpwnam("nobody");
        EXPECT_NE(found, nullptr) << "no user nobody";
        return found != nullptr ? *found : passwd{};
    }();
    return account;
}

uid_t UidOf(Who who)
{
    switch (who)
    {
    case Who::Root:
        return 0;
    case Who::Nobody:
        return NobodyAccount().pw_uid;
    case Who::Another:
        return 4242;
    }
    return 0;
}

gid_t GidOf(Who who)
{
    // Root and Another use their user id as group id too, giving 0:0 and 4242:4242; only nobody's
    // group comes from the account entry.
    return who == Who::Nobody ? NobodyAccount().pw_gid : static_cast<gid_t>(UidOf(who));
}

// In a child process: becomes who, with that user's group and no other. False when it could not.
bool Become(Who who)
{
    // Nothing is changed for Root, so the child keeps the identity of the test run itself.
    if (who == Who::Root)
        return true;
    const gid_t group = GidOf(who);
    const uid_t user = UidOf(who);
    // Groups go first, since a process that has given up root may no longer change them. Emptying
    // the supplementary list matters: a group left over from root would make nobody a member of
    // it. Setting real, effective and saved ids together leaves no way back to root.
    return ::setgroups(0, nullptr) == 0 && ::setresgid(group, group, group) == 0 && ::setresuid(user, user, user) == 0;
}

void GiveTo(const fs::path& path, Who who)
{
    // lchown changes a link itself; chown would give away the file behind it. ASSERT in a helper
    // ends only the helper, so the calling test goes on after a failure.
    ASSERT_EQ(::lchown(path.c_str(), UidOf(who), GidOf(who)), 0) << path;
}

// What a child that replaced a file (or was refused) tells.
enum ReplacementEnd
{
    // These values become the child's exit code and stay clear of the 125 that InChild uses for a
    // failed write.
    Replaced = 0,
    Refused = 1,
    CouldNotBecomeTheUser = 2,
    RefusedLate = 3, // at Commit
};

// In a child process as who: replaces target with "new", saying the problem, if any.
ChildEnd ReplaceAs(Who who, const fs::path& target)
{
    return InChild([&](std::string& say) {
        // Each return has the same enum type, which the lambda needs to deduce its result; InChild
        // then sees it as an int.
        if (!Become(who))
            return CouldNotBecomeTheUser;
        ReplacementFile file(target);
        // The reason is copied before the check, so that a refusal on opening is reported too.
        say = file.Problem();
        if (!file.IsOpen())
            return Refused;
        // Commit is not tried after a failed Write, so RefusedLate covers both. The object goes
        // out of scope when the body returns, before InChild leaves by _exit, so its destructor
        // still gets to remove a file that was not committed.
        const bool replaced = file.Write("new") && file.Commit();
        say = file.Problem();
        return replaced ? Replaced : RefusedLate;
    });
}

std::string Ended(const ChildEnd& end)
{
    return Describe(end.status) + ", saying '" + end.said + "'";
}

bool EndedWith(const ChildEnd& end, ReplacementEnd code)
{
    // A child killed by a signal matches no code at all, not even Replaced, whose value is 0.
    return WIFEXITED(end.status) && WEXITSTATUS(end.status) == code;
}

class ReplacementFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X's in the string it is given, so the pattern must be a
        // writable copy, and afterwards it holds the folder's real name.
        std::string pattern = (fs::temp_directory_path() / "quorrel-replacement-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path At(const std::string& name) const { return folder / name; }
    // The test's folder made afresh, with a folder "own" of user nobody's in
    // it; the name of a file there, not made yet.
    fs::path TargetInAFolderOfNobodys()
    {
        fs::remove_all(folder);
        fs::create_directory(folder);
        // mkdtemp makes a folder only its owner may enter, and a fresh one depends on the umask;
        // 0755 lets a child running as nobody pass through to "own".
        EXPECT_EQ(::chmod(folder.c_str(), 0755), 0);
        fs::create_directory(At("own"));
        // Nobody must own this folder to be able to create a new file beside the target and rename
        // it into place.
        GiveTo(At("own"), Who::Nobody);
        return At("own/settings.ini");
    }

    fs::path folder;
};

TEST_F(ReplacementFileTest, NewFileGetsTheContentAndTheModeFopenWouldGive)
{
    // The umask is fixed to make the result predictable: fopen asks for 0666, and 0666 without the
    // bits of 027 is 0640, the mode expected below. It belongs to the whole process, so the old
    // value is put back after the block.
    const mode_t before = ::umask(027);
    {
        ReplacementFile file(At("settings.ini"));
        ASSERT_TRUE(file.IsOpen()) << file.Problem();
        EXPECT_TRUE(file.Write("[line 1]\n"));
        // A second, much larger write shows that the calls add up in order: 9 bytes, then 70000.
        EXPECT_TRUE(file.Write(std::string(70000, 'x')));
        EXPECT_FALSE(fs::exists(At("settings.ini"))) << "in place before Commit";
        EXPECT_TRUE(file.Commit()) << file.Problem();
        EXPECT_EQ(file.Problem(), "");
        EXPECT_FALSE(file.IsOpen());
        EXPECT_FALSE(file.Write("more")) << "a committed file takes no more bytes";
    }
    ::umask(before);
    EXPECT_EQ(Content(At("settings.ini")), "[line 1]\n" + std::string(70000, 'x'));
    EXPECT_EQ(ModeOf(At("settings.ini")), 0640u);
    EXPECT_EQ(Names(folder), std::set<std::string>{"settings.ini"});
}

TEST_F(ReplacementFileTest, ReplacingKeepsTheMode)
{
    // Modes that a plain new file would not get. With a umask of 022, for example, 0664 would come
    // out as 0644 if the mode were only passed to open and not set afterwards. 0200 shows that the
    // old file need not be readable.
    for (mode_t mode : {0600, 0640, 0664, 0755, 0200})
    {
        Put(At("settings.ini"), "old", mode);
        {
            ReplacementFile file(At("settings.ini"));
            ASSERT_TRUE(file.IsOpen()) << file.Problem();
            EXPECT_TRUE(file.Write("new"));
            EXPECT_TRUE(file.Commit()) << file.Problem();
        }
        EXPECT_EQ(ModeOf(At("settings.ini")), mode) << std::oct << mode;
        ASSERT_EQ(::chmod(At("settings.ini").c_str(), 0600), 0); // a write-only file is read back too
        EXPECT_EQ(Content(At("settings.ini")), "new") << std::oct << mode;
        EXPECT_EQ(Names(folder), std::set<std::string>{"settings.ini"});
    }
}

TEST_F(ReplacementFileTest, ReplacingKeepsTheOwnerAndGroup)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may give a file to another user";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    // With mode 0600 the owner matters most: a file that came back as root's would shut nobody out
    // of its own settings.
    Put(At("settings.ini"), "old", 0600);
    ASSERT_EQ(::chown(At("settings.ini").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    {
        ReplacementFile file(At("settings.ini"));
        ASSERT_TRUE(file.IsOpen()) << file.Problem();
        EXPECT_TRUE(file.Write("new"));
        EXPECT_TRUE(file.Commit()) << file.Problem();
    }
    const struct stat replaced = StatOf(At("settings.ini"));
    EXPECT_EQ(replaced.st_uid, nobody->pw_uid);
    EXPECT_EQ(replaced.st_gid, nobody->pw_gid);
    EXPECT_EQ(replaced.st_mode & 07777, 0600u);
    EXPECT_EQ(Content(At("settings.ini")), "new");
}

// The ACL of path as text, "" where it has none beyond its mode.
std::string AclOf(const fs::path& path)
{
    const acl_t acl = ::acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
    // The error text is returned in place of an ACL, so a comparison fails and prints the reason.
    if (acl == nullptr)
        return "cannot read the ACL: " + std::string(std::strerror(errno));
    // The entries are joined by commas with no prefix and no notes on effective rights, the same
    // form that SetAcl takes, so the text set can be compared directly with the text read back.
    // Text and ACL are separate allocations, each released with acl_free.
    char* text = ::acl_to_any_text(acl, nullptr, ',', 0);
    std::string result = text != nullptr ? text : "";
    ::acl_free(text);
    ::acl_free(acl);
    return result;
}

void SetAcl(const fs::path& path, const std::string& text)
{
    const acl_t acl = ::acl_from_text(text.c_str());
    ASSERT_NE(acl, nullptr) << text;
    // EXPECT and not ASSERT, so that the function goes on to release acl after a failure.
    EXPECT_EQ(::acl_set_file(path.c_str(), ACL_TYPE_ACCESS, acl), 0) << std::strerror(errno);
    ::acl_free(acl);
}

std::optional<std::string> AttributeOf(const fs::path& path, const char* name)
{
    char value[256];
    const ssize_t length = ::lgetxattr(path.c_str(), name, value, sizeof value);
    // Any failure gives nullopt: an absent attribute, but also a value longer than the 256 bytes
    // of the buffer. An attribute that is present but empty gives an empty string instead.
    if (length < 0)
        return std::nullopt;
    return std::string(value, static_cast<size_t>(length));
}

// A file capability (here: to bind low ports), an attribute that only root may set.
void GiveFileCapability(const fs::path& path)
{
    vfs_cap_data capability = {};
    // The kernel stores this structure in little-endian order on every machine, hence htole32 for
    // each word.
    capability.magic_etc = htole32(VFS_CAP_REVISION_2);
    // Each capability is one bit, and data[0] holds numbers 0 to 31. CAP_NET_BIND_SERVICE is
    // number 10, so the word is 0x400.
    capability.data[0].permitted = htole32(1u << CAP_NET_BIND_SERVICE);
    ASSERT_EQ(::setxattr(path.c_str(), "security.capability", &capability, sizeof capability, 0), 0)
        << std::strerror(errno);
}

// The owner's own file in a folder of the owner's, with an ACL entry for another user and an
// extended attribute of its own.
TEST_F(ReplacementFileTest, ReplacingKeepsTheAclAndTheExtendedAttributes)
{
    // The mask caps what named users and groups get, and it takes the place of the group bits in
    // the mode. Here group::r-- with mask::rw- turns the file's 0640 into 0660, so a replacement
    // that copied only the mode would grant the group write access.
    const std::string acl =
        "user::rw-,user:" + std::to_string(UidOf(Who::Another)) + ":rw-,group::r--,mask::rw-,other::---";
    // Root could give the new file any owner, whereas nobody gets the right one just by creating
    // it; both ways must end with the same owner, ACL and attributes.
    for (Who runner : {Who::Root, Who::Nobody})
    {
        SCOPED_TRACE(runner == Who::Root ? "as root" : "as the owner, not root");
        const fs::path target = TargetInAFolderOfNobodys();
        Put(target, "old", 0640);
        GiveTo(target, Who::Nobody);
        SetAcl(target, acl);
        // 5 is the length of "van 3", without a terminating null. The name needs its "user."
        // prefix: that is the namespace ordinary users may write to.
        ASSERT_EQ(::setxattr(target.c_str(), "user.quorrel.vehicle", "van 3", 5, 0), 0) << std::strerror(errno);
        // Taken after the ACL is set, since setting it changes the mode.
        const struct stat before = StatOf(target);
        ASSERT_EQ(AclOf(target), acl);
        ASSERT_EQ(before.st_mode & 07777, 0660u) << "the group bits show the ACL's mask";

        const ChildEnd end = ReplaceAs(runner, target);
        if (!EndedWith(end, Replaced))
        {
            ADD_FAILURE() << Ended(end);
            // ADD_FAILURE does not leave the loop by itself; continue goes on to the next runner,
            // where an ASSERT would end the whole test.
            continue; // the rest would only repeat it
        }
        const struct stat after = StatOf(target);
        EXPECT_EQ(Content(target), "new");
        EXPECT_NE(after.st_ino, before.st_ino) << "a new file in its place";
        EXPECT_EQ(AclOf(target), acl);
        // Compares the whole mode, so with the ACL in place the group bits must again show the
        // mask, 0660.
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(AttributeOf(target, "user.quorrel.vehicle"), "van 3");
        EXPECT_EQ(Names(At("own")), std::set<std::string>{"settings.ini"});
    }
}

// Files that user nobody may write, in a folder of nobody's, that lose something of theirs in a
// replacement by nobody; each refused before anything else happens.
struct UnkeepableFile
{
    const char* what;
    Who owner;
    // Kept apart from owner, so that a row can give nobody's file a foreign group.
    Who group;
    mode_t mode;
    // A row with a capability runs twice: with it set before the file is opened, and with it set
    // between Write and Commit.
    bool capability;
    std::string problem; // after the name
};

// The modes and owners let nobody write to each of these files, and nobody owns the folder, so a
// rename would succeed. What is refused is the loss that would follow, not a missing permission.
// EPERM in the last row is what the kernel answers when an ordinary user tries to set a
// capability.
const UnkeepableFile UnkeepableFiles[] = {
    {"root's file that anyone may write", Who::Root, Who::Root, 0666, false,
     " belongs to another user; only that user or root may replace it"},
    {"nobody's file in a group nobody is not in", Who::Nobody, Who::Root, 0660, false,
     " belongs to a group this user is not a member of; only a member or root may replace it"},
    {"nobody's file with a capability that only root may give", Who::Nobody, Who::Nobody, 0755, true,
     ": its extended attributes cannot be kept: " + std::string(std::strerror(EPERM))},
};

TEST_F(ReplacementFileTest, FilesThatWouldLoseTheirOwnerGroupOrAttributesAreRefused)
{
    for (const UnkeepableFile& row : UnkeepableFiles)
        for (bool lateCapability : {false, true})
        {
            // Only the last row has a late form, so three rows make four runs.
            if (lateCapability && !row.capability)
                continue;
            SCOPED_TRACE(std::string(row.what) + (lateCapability ? ", given after the file was prepared" : ""));
            const fs::path target = TargetInAFolderOfNobodys();
            Put(target, "old", row.mode);
            ASSERT_EQ(::chown(target.c_str(), UidOf(row.owner), GidOf(row.group)), 0);
            // Must come after chown, because the kernel drops a file's capability when its owner
            // is changed.
            if (row.capability && !lateCapability)
                GiveFileCapability(target);

            // Neither of these is const: the late case takes both again at the moment its child is
            // about to commit.
            std::map<std::string, std::string> before = FolderState(folder);
            std::optional<std::string> capabilityBefore = AttributeOf(target, "security.capability");
            ChildEnd end;
            if (!lateCapability)
            {
                end = ReplaceAs(Who::Nobody, target);
                if (!EndedWith(end, Refused))
                {
                    ADD_FAILURE() << Ended(end);
                    continue; // the rest would only repeat it
                }
            }
            else
            {
                // The capability comes while the new file is written: Commit finds it out.
                int prepared[2];
                // Two one-way pipes put the steps in order: the child reports on prepared that its
                // file is written, the parent sets the capability and answers on given, and only
                // then does the child commit.
                int given[2];
                ASSERT_EQ(::pipe(prepared), 0);
                ASSERT_EQ(::pipe(given), 0);
                // Forked by hand because InChild has no way for the test to act while the child is
                // still running.
                const pid_t child = ::fork();
                if (child == 0)
                {
                    if (!Become(Who::Nobody))
                        ::_exit(CouldNotBecomeTheUser);
                    int code = Refused;
                    std::string problem;
                    {
                        ReplacementFile file(target);
                        // If opening or writing fails, the child still goes through the exchange,
                        // so the parent is not left waiting, and then reports the early Refused,
                        // which the parent counts as a failure.
                        const bool open = file.IsOpen() && file.Write("new");
                        char byte = 0;
                        // The read blocks until the parent has set the capability.
                        if (::write(prepared[1], "p", 1) != 1 || ::read(given[0], &byte, 1) != 1)
                            ::_exit(125);
                        if (open)
                            code = file.Commit() ? Replaced : RefusedLate;
                        // The reason is copied while the object exists; the object is then
                        // destroyed, and its new file removed, before anything more is sent.
                        problem = file.Problem();
                    }
                    // Follows the single "p" on the same pipe; the parent has read that byte
                    // already, so what remains is the problem text.
                    if (::write(prepared[1], problem.data(), problem.size()) < 0)
                        ::_exit(125);
                    ::_exit(code);
                }
                ::close(prepared[1]);
                ::close(given[0]);
                char byte = 0;
                // The parent has closed its copy of the write end, so a child that ends early
                // gives 0 here and fails the test where it would otherwise hang.
                ASSERT_EQ(::read(prepared[0], &byte, 1), 1);
                GiveFileCapability(target);
                // The folder now also holds the child's waiting file. Its entry is erased from the
                // expected state, and exactly one must match, so the comparison at the end demands
                // that a refused Commit took that file away.
                before = FolderState(folder);
                EXPECT_EQ(std::erase_if(
                              before, [](const auto& entry) { return entry.first.find(".new-") != std::string::npos; }),
                          1u)
                    << "the new file waits";
                // Read again because the target had no capability when the first value was taken.
                capabilityBefore = AttributeOf(target, "security.capability");
                EXPECT_EQ(::write(given[1], "g", 1), 1);
                ::close(given[1]);
                char buffer[512];
                // Reads until the child exits and closes the pipe, before waiting for it, as
                // InChild does.
                for (ssize_t got; (got = ::read(prepared[0], buffer, sizeof buffer)) > 0;)
                    end.said.append(buffer, static_cast<size_t>(got));
                ::close(prepared[0]);
                EXPECT_EQ(::waitpid(child, &end.status, 0), child);
                // RefusedLate and not Refused: opening succeeded, and the loss was noticed at
                // Commit.
                if (!EndedWith(end, RefusedLate))
                {
                    ADD_FAILURE() << Ended(end);
                    continue; // the rest would only repeat it
                }
            }
            EXPECT_EQ(end.said, target.string() + row.problem);
            EXPECT_EQ(FolderState(folder), before) << "the old file as it was";
            EXPECT_EQ(Content(target), "old");
            // For rows without a capability both sides are nullopt. Snapshot does not record
            // extended attributes, so they are compared here on their own.
            EXPECT_EQ(AttributeOf(target, "security.capability"), capabilityBefore);
        }
}

// Things planted under the name a careless writer would have used.
struct Planted
{
    const char* what;
    // Puts something at name; other is an existing file that a planted link can point to.
    std::function<void(const fs::path& name, const fs::path& other)> plant;
};

// Writing through the link would damage the other file, clearing the name away would delete the
// file or the empty directory, and giving up would block the save. The test accepts none of these.
const Planted PlantedPartials[] = {
    {"a file", [](const fs::path& name, const fs::path&) { Put(name, "planted"); }},
    {"a link to another file", [](const fs::path& name, const fs::path& other) { fs::create_symlink(other, name); }},
    {"an empty directory", [](const fs::path& name, const fs::path&) { fs::create_directory(name); }},
};

TEST_F(ReplacementFileTest, PlantedPartialNamesAreNeverUsedNorRemoved)
{
    // Both endings are tried, since clean-up without Commit could remove the planted entry just as
    // well as a rename could.
    for (const Planted& planted : PlantedPartials)
        for (bool commit : {false, true})
        {
            SCOPED_TRACE(std::string(planted.what) + (commit ? ", committed" : ", abandoned"));
            fs::remove_all(folder);
            fs::create_directory(folder);
            Put(At("other.txt"), "someone else's");
            planted.plant(At("s.ini.partial"), At("other.txt"));
            Put(At("s.ini"), "old");
            const std::map<std::string, std::string> before = FolderState(folder);
            {
                ReplacementFile file(At("s.ini"));
                ASSERT_TRUE(file.IsOpen()) << file.Problem();
                EXPECT_TRUE(file.Write("new"));
                if (commit)
                {
                    EXPECT_TRUE(file.Commit()) << file.Problem();
                }
            }
            std::map<std::string, std::string> after = FolderState(folder);
            EXPECT_EQ(Content(At("s.ini")), commit ? "new" : "old");
            // The target is taken out of both states, because a commit rightly gives it a new
            // inode and its content was checked above. The result 1 shows it is still there.
            EXPECT_EQ(after.erase("s.ini"), 1u);
            std::map<std::string, std::string> expected = before;
            expected.erase("s.ini");
            // The rest must match to the inode: the planted entry, the file it may point to, and
            // no temporary name left over.
            EXPECT_EQ(after, expected);
        }
}

// A target reached through links; the test folder has a folder "real".
struct LinkedTarget
{
    const char* what;
    std::function<fs::path(const fs::path& folder)> make; // the path given
    // Decides the mode expected: an existing file keeps its 0640, a newly made one gets 0644.
    bool existed;                                         // whether real/r.ini was there
};

const LinkedTarget LinkedTargets[] = {
    {"a link to a file",
     [](const fs::path& folder) {
         Put(folder / "real/r.ini", "old", 0640);
         fs::create_symlink("real/r.ini", folder / "s.ini");
         return folder / "s.ini";
     },
     true},
    {"a dangling link",
     [](const fs::path& folder) {
         // The target does not exist yet, so the write has to create real/r.ini and leave the link
         // as it is, as opening the link for writing would.
         fs::create_symlink("real/r.ini", folder / "s.ini");
         return folder / "s.ini";
     },
     false},
    {"a chain of links, one absolute",
     [](const fs::path& folder) {
         Put(folder / "real/r.ini", "old", 0640);
         fs::create_symlink("real/r.ini", folder / "middle.ini");
         // Here the path starts with the test folder's full name, so each step of the chain has to
         // be joined according to its own kind, relative or absolute.
         fs::create_symlink(folder / "middle.ini", folder / "s.ini");
         return folder / "s.ini";
     },
     true},
    {"a link whose relative path starts from the link's own folder",
     [](const fs::path& folder) {
         Put(folder / "real/r.ini", "old", 0640);
         fs::create_directory(folder / "sub");
         // From sub this leads to real/r.ini in the test folder. Taken from the test folder or the
         // working directory, the ".." would climb to another place.
         fs::create_symlink("../real/r.ini", folder / "sub/s.ini");
         return folder / "sub/s.ini";
     },
     true},
};

TEST_F(ReplacementFileTest, LinksAreFollowedToTheFileTheyName)
{
    // Fixed for the case in which r.ini is created: 0666 without the bits of 022 is 0644.
    const mode_t mask = ::umask(022);
    for (const LinkedTarget& row : LinkedTargets)
    {
        SCOPED_TRACE(row.what);
        fs::remove_all(folder);
        fs::create_directories(folder / "real");
        const fs::path given = row.make(folder);
        std::map<std::string, std::string> links;
        // Only the links are kept for the later comparison; the file behind them is meant to
        // change.
        for (const auto& [name, snapshot] : FolderState(folder))
            if (fs::is_symlink(folder / name))
                links[name] = snapshot;
        {
            ReplacementFile file(given);
            ASSERT_TRUE(file.IsOpen()) << file.Problem();
            EXPECT_TRUE(file.Write("new"));
            EXPECT_TRUE(file.Commit()) << file.Problem();
        }
        EXPECT_EQ(Content(folder / "real/r.ini"), "new");
        EXPECT_EQ(ModeOf(folder / "real/r.ini"), row.existed ? 0640u : 0644u);
        // The folder of the real file must be clean as well, not just the one that holds the link.
        EXPECT_EQ(Names(folder / "real"), std::set<std::string>{"r.ini"});
        for (const auto& [name, snapshot] : links)
        {
            // Renaming the new file onto the path given would put a regular file where the link
            // was, and real/r.ini would keep its old content.
            EXPECT_EQ(Snapshot(folder / name), snapshot) << name << " is still the same link";
        }
    }
    ::umask(mask);
}

// Where a link in the folder "shared" leads: the test folder also holds "private" (mode 0700, the
// runner's) with the runner's "victim.conf" in it.
enum class Leads
{
    ToAFile,               // shared/settings.ini -> private/victim.conf
    Nowhere,               // shared/settings.ini -> private/created.conf, which is not there
    AsTheFolderPart,       // shared/configs -> private; the name given is shared/configs/victim.conf
    ThroughTheRunnersLink, // mine.ini -> shared/settings.ini -> private/victim.conf
};

struct LinkInASharedFolder
{
    const char* what;
    // Together with the owners below it decides the case: the rule looks at a link only where the
    // folder is both sticky and writable by others.
    mode_t folderMode;
    Who folderOwner;
    Who linkOwner;
    Who runner;
    Leads leads;
    // False: the child must end with Refused and leave every file alone. True: the file behind the
    // link gets the new content and the link stays.
    bool followed;
};

// The mode of a shared temporary folder: all may create entries, and the sticky bit keeps users
// from removing or renaming those of others.
constexpr mode_t StickyForAll = 01777;

// The kernel's rule for protected links, kept whatever the machine's setting: a link in a sticky
// folder anyone may write to is followed only when it is the runner's or the folder owner's.
const LinkInASharedFolder LinksInSharedFolders[] = {
    {"another user's link to a private file", StickyForAll, Who::Root, Who::Nobody, Who::Root, Leads::ToAFile, false},
    {"another user's dangling link", StickyForAll, Who::Root, Who::Nobody, Who::Root, Leads::Nowhere, false},
    {"another user's link as the folder part of the name", StickyForAll, Who::Root, Who::Nobody, Who::Root,
     Leads::AsTheFolderPart, false},
    {"another user's link reached through the runner's own", StickyForAll, Who::Root, Who::Nobody, Who::Root,
     Leads::ThroughTheRunnersLink, false},
    {"the folder owner's link", StickyForAll, Who::Nobody, Who::Nobody, Who::Root, Leads::ToAFile, true},
    {"the folder owner's dangling link", StickyForAll, Who::Nobody, Who::Nobody, Who::Root, Leads::Nowhere, true},
    {"the runner's link in another user's folder", StickyForAll, Who::Nobody, Who::Root, Who::Root, Leads::ToAFile,
     true},
    {"the runner's folder link in another user's folder", StickyForAll, Who::Nobody, Who::Root, Who::Root,
     Leads::AsTheFolderPart, true},
    {"another user's link in a folder anyone may write to, not sticky", 0777, Who::Root, Who::Nobody, Who::Root,
     Leads::ToAFile, true},
    {"another user's link in a sticky folder only its owner may write to", 01755, Who::Root, Who::Nobody, Who::Root,
     Leads::ToAFile, true},
    {"root's link in root's folder, followed by another user", StickyForAll, Who::Root, Who::Root, Who::Nobody,
     Leads::ToAFile, true},
    {"root's folder link in root's folder, followed by another user", StickyForAll, Who::Root, Who::Root, Who::Nobody,
     Leads::AsTheFolderPart, true},
    {"a third user's link, for another user", StickyForAll, Who::Root, Who::Another, Who::Nobody, Leads::ToAFile,
     false},
    {"a third user's dangling link, for another user", StickyForAll, Who::Root, Who::Another, Who::Nobody,
     Leads::Nowhere, false},
    {"the runner's own dangling link, not root", StickyForAll, Who::Root, Who::Nobody, Who::Nobody, Leads::Nowhere,
     true},
};

TEST_F(ReplacementFileTest, LinksOthersPlantedInFoldersAnyoneMayWriteToAreNotFollowed)
{
    const std::string refusal = " is a link that another user made in a folder anyone may write to; it is not followed";
    for (const LinkInASharedFolder& row : LinksInSharedFolders)
    {
        SCOPED_TRACE(row.what);
        fs::remove_all(folder);
        fs::create_directory(folder);
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0); // every runner reaches the folders in it
        fs::create_directory(At("private"));
        // Only the runner can get in here, so another user's link must not be what steers a write
        // to this place.
        ASSERT_EQ(::chmod(At("private").c_str(), 0700), 0);
        GiveTo(At("private"), row.runner);
        Put(At("private/victim.conf"), "victim", 0600);
        GiveTo(At("private/victim.conf"), row.runner);
        fs::create_directory(At("shared"));
        // The later chmod sets the exact mode of the shared folder, since create_directory cuts
        // its own by the umask and would not set the sticky bit.
        GiveTo(At("shared"), row.folderOwner);
        ASSERT_EQ(::chmod(At("shared").c_str(), row.folderMode), 0);

        // The three paths start out right for ToAFile: given is what the child is asked to
        // replace, link is the entry under test, and reached is the file a followed link leads to.
        // The other cases change what differs for them.
        fs::path given = At("shared/settings.ini");
        fs::path link = given;
        fs::path reached = At("private/victim.conf");
        switch (row.leads)
        {
        case Leads::ToAFile:
            fs::create_symlink(At("private/victim.conf"), link);
            break;
        case Leads::Nowhere:
            fs::create_symlink(At("private/created.conf"), link);
            // Nothing is there yet; a followed link has to create this file inside private.
            reached = At("private/created.conf");
            break;
        case Leads::AsTheFolderPart:
            // The link stands in the middle of the path, so the last component is a regular file
            // and looks harmless by itself. Checking only the final name would miss this case.
            link = At("shared/configs");
            fs::create_symlink(At("private"), link);
            given = At("shared/configs/victim.conf");
            break;
        case Leads::ThroughTheRunnersLink:
            fs::create_symlink(At("private/victim.conf"), link);
            // The first link belongs to the runner and lies in a folder that is not sticky, so it
            // is followed. The refusal has to come at the second hop, which shows that every link
            // of a chain is checked.
            given = At("mine.ini");
            fs::create_symlink(At("shared/settings.ini"), given);
            GiveTo(given, row.runner);
            break;
        }
        // Done once for all cases, after the link exists. A link is made with the owner of the
        // test process, and that owner is what the rule compares.
        GiveTo(link, row.linkOwner);
        const std::map<std::string, std::string> before = FolderState(folder);

        const ChildEnd end = ReplaceAs(row.runner, given);
        if (row.followed)
        {
            if (!EndedWith(end, Replaced))
            {
                ADD_FAILURE() << Ended(end);
                continue; // the rest would only repeat it
            }
            EXPECT_EQ(Content(reached), "new");
            // Keys in before are relative to the test folder, so the full path of the link becomes
            // "shared/settings.ini" or "shared/configs" for the lookup.
            EXPECT_EQ(Snapshot(link), before.at(link.lexically_relative(folder).string())) << "the link stays";
        }
        else
        {
            if (!EndedWith(end, Refused))
            {
                ADD_FAILURE() << Ended(end);
                continue; // the rest would only repeat it
            }
            // The message always begins with the path given. When the link is met further along,
            // its own path is added: "mine.ini: shared/settings.ini is a link that another user
            // made...", each with its full path.
            const bool givenIsTheLink = given == link;
            EXPECT_EQ(end.said,
                      givenIsTheLink ? given.string() + refusal : given.string() + ": " + link.string() + refusal);
            EXPECT_EQ(FolderState(folder), before) << "nothing created, nothing changed";
        }
    }
}

// A target that must be refused, with nothing created or changed.
struct RefusedTarget
{
    const char* what;
    // Builds the target afresh in the emptied folder and returns a string, so that the last row
    // can return no name at all.
    std::function<std::string(const fs::path& folder)> make; // the path given
    std::string problem;                                     // expected after the path given
};

const RefusedTarget RefusedTargets[] = {
    {"a directory",
     [](const fs::path& folder) {
         fs::create_directory(folder / "settings.ini");
         // A file inside shows in the later comparison that the directory was neither emptied nor
         // replaced. The next row has none, because an empty directory could be removed more
         // easily.
         Put(folder / "settings.ini/inside", "kept");
         return (folder / "settings.ini").string();
     },
     " is a directory"},
    {"an empty directory",
     [](const fs::path& folder) {
         fs::create_directory(folder / "settings.ini");
         return (folder / "settings.ini").string();
     },
     " is a directory"},
    {"a FIFO",
     [](const fs::path& folder) {
         // Opening a FIFO may block until the other end is opened, so its kind has to be found out
         // without opening it.
         EXPECT_EQ(::mkfifo((folder / "settings.ini").c_str(), 0644), 0);
         return (folder / "settings.ini").string();
     },
     " is not a regular file"},
    {"a character device", [](const fs::path&) { return std::string("/dev/null"); }, " is not a regular file"},
    {"a link to a directory",
     [](const fs::path& folder) {
         fs::create_directory(folder / "dir");
         fs::create_symlink("dir", folder / "settings.ini");
         return (folder / "settings.ini").string();
     },
     " is a directory"},
    {"a link to a FIFO",
     [](const fs::path& folder) {
         EXPECT_EQ(::mkfifo((folder / "fifo").c_str(), 0644), 0);
         fs::create_symlink("fifo", folder / "settings.ini");
         return (folder / "settings.ini").string();
     },
     " is not a regular file"},
    {"a link to a character device",
     [](const fs::path& folder) {
         fs::create_symlink("/dev/null", folder / "stdout");
         return (folder / "stdout").string();
     },
     " is not a regular file"},
    {"a link to a descriptor of this process (as /dev/stdout is)",
     [](const fs::path& folder) {
         // A regular file held open, as a shell's "> log" holds standard output.
         Put(folder / "log", "kept");
         // The descriptor stays open in this process, where the check also runs, so /proc/self
         // leads to the right one.
         const int fd = ::open((folder / "log").c_str(), O_RDONLY | O_CLOEXEC);
         EXPECT_GE(fd, 0);
         static std::vector<int> held; // open for the rest of the test run
         held.push_back(fd);
         // Followed as a path, this link ends at the regular file "log", and a check of the final
         // target alone would pass. Replacing "log" would leave the holder of the descriptor with
         // the old file, so the link itself has to be recognised.
         fs::create_symlink("/proc/self/fd/" + std::to_string(fd), folder / "stdout");
         return (folder / "stdout").string();
     },
     " is an open descriptor of a process, not a file"},
    {"a file with another hard link",
     [](const fs::path& folder) {
         Put(folder / "settings.ini", "old");
         // Both names share one inode. A rename would give settings.ini the new content and leave
         // backup.ini with the old, parting two names that belonged together.
         fs::create_hard_link(folder / "settings.ini", folder / "backup.ini");
         return (folder / "settings.ini").string();
     },
     " has other hard links"},
    {"a file without write bits",
     [](const fs::path& folder) {
         // A rename asks only for write permission on the folder, so without a check of its own a
         // read-only file would be replaced, by root or by its owner.
         Put(folder / "settings.ini", "old", 0444);
         return (folder / "settings.ini").string();
     },
     " is read-only"},
    {"a file in a missing folder", [](const fs::path& folder) { return (folder / "missing/settings.ini").string(); },
     ": no such folder"},
    {"a file below a file",
     [](const fs::path& folder) {
         // The parent of the path exists but is a regular file, so a test for mere existence would
         // let it through.
         Put(folder / "plain", "old");
         return (folder / "plain/settings.ini").string();
     },
     ": no such folder"},
    {"a dangling link into a missing folder",
     [](const fs::path& folder) {
         fs::create_symlink("missing/r.ini", folder / "settings.ini");
         return (folder / "settings.ini").string();
     },
     ": no such folder"},
    {"a loop of links",
     [](const fs::path& folder) {
         // Each link names the other, so following has to stop at some bound; the text expected is
         // the system's own for ELOOP.
         fs::create_symlink("b.ini", folder / "a.ini");
         fs::create_symlink("a.ini", folder / "b.ini");
         return (folder / "a.ini").string();
     },
     ": " + std::string(std::strerror(ELOOP))},
    {"no name", [](const fs::path&) { return std::string(); }, "No file name given"},
};

TEST_F(ReplacementFileTest, RefusedTargetsAreLeftAsTheyWere)
{
    for (const RefusedTarget& row : RefusedTargets)
    {
        SCOPED_TRACE(row.what);
        fs::remove_all(folder);
        fs::create_directory(folder);
        const std::string given = row.make(folder);
        // An empty path has no parent; the new file would have landed in the working directory, so
        // that is the folder watched.
        const fs::path givenFolder = given.empty() ? fs::path(".") : fs::path(given).parent_path();
        const std::map<std::string, std::string> before = FolderState(folder);
        // Taken apart from the folder's state, since /dev/null lies outside the test folder and
        // would not be covered by it.
        const std::string node = Snapshot(given);
        // Shows that no temporary file appeared next to the target, in /dev for instance. A
        // missing parent gives an empty set, and the comparison below is then skipped.
        const std::set<std::string> namesBeside =
            !given.empty() && fs::is_directory(givenFolder) ? Names(givenFolder) : std::set<std::string>{};
        {
            ReplacementFile file(given);
            EXPECT_FALSE(file.IsOpen());
            // The problem starts with the path exactly as given, not with the file a link led to.
            // For the empty name the path adds nothing, and the row's text is the whole message.
            EXPECT_EQ(file.Problem(), given + row.problem);
            // A refused object may still be used: its calls return false and do not replace the
            // first reason, so a caller can write without checking and ask at the end.
            EXPECT_FALSE(file.Write("new"));
            EXPECT_FALSE(file.Commit());
            EXPECT_EQ(file.Problem(), given + row.problem) << "the first reason stays";
        }
        EXPECT_EQ(FolderState(folder), before);
        EXPECT_EQ(Snapshot(given), node);
        if (!namesBeside.empty())
        {
            EXPECT_EQ(Names(givenFolder), namesBeside);
        }
    }
}

TEST_F(ReplacementFileTest, WithoutCommitTheNewFileGoesAndTheOldStays)
{
    Put(At("settings.ini"), "old", 0640);
    // The snapshot holds the inode, so equality later proves that the old file was never moved
    // away and put back as a copy.
    const std::string before = Snapshot(At("settings.ini"));
    {
        ReplacementFile file(At("settings.ini"));
        ASSERT_TRUE(file.IsOpen()) << file.Problem();
        EXPECT_TRUE(file.Write("new"));
        EXPECT_EQ(Names(folder).size(), 2u) << "the new file waits beside the old one";
    }
    // Leaving the block without Commit is the whole cancellation: the destructor removes the
    // waiting file.
    EXPECT_EQ(Names(folder), std::set<std::string>{"settings.ini"});
    EXPECT_EQ(Snapshot(At("settings.ini")), before);

    {
        // The same for a target that never existed: neither the temporary file nor an empty
        // new.ini may remain.
        ReplacementFile file(At("new.ini"));
        ASSERT_TRUE(file.IsOpen()) << file.Problem();
        EXPECT_TRUE(file.Write("new"));
    }
    EXPECT_EQ(Names(folder), std::set<std::string>{"settings.ini"});
}

TEST_F(ReplacementFileTest, FailedWriteLeavesTheOldFile)
{
    for (bool existed : {true, false})
    {
        SCOPED_TRACE(existed ? "replacing a file" : "a new file");
        fs::remove_all(folder);
        fs::create_directory(folder);
        if (existed)
            Put(At("settings.ini"), "old", 0640);
        const std::map<std::string, std::string> before = FolderState(folder);
        const fs::path target = At("settings.ini");
        // The limit cannot be raised again by an ordinary user, so it is set in a child that ends
        // with the case.
        const ChildEnd end = InChild([&](std::string& say) {
            // The file-size limit makes the disk "full" for this process alone.
            const rlimit limit = {100, 100};
            // Going past the limit sends SIGXFSZ, which kills a process by default. With it
            // ignored, write fails with EFBIG and the code under test can handle that. The limit
            // applies to files, so the pipe back to the test is not affected.
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0 || ::signal(SIGXFSZ, SIG_IGN) == SIG_ERR)
                return 10;
            // The codes from 10 to 14 name the step that went wrong, since a failed expectation in
            // the child would not reach the test.
            ReplacementFile file(target);
            if (!file.IsOpen())
                return 11;
            // 1000 bytes do not fit under the limit of 100. Write itself has to report that, not a
            // later Commit, and part of the data may already be in the new file.
            const bool wrote = file.Write(std::string(1000, 'x'));
            say = file.Problem();
            if (wrote)
                return 12;
            // One byte less than before, or even one byte alone, must not succeed after a gap:
            // Commit would then install a file with a hole in its content.
            if (file.Write("y"))
                return 13; // later calls keep failing
            if (file.Commit())
                return 14;
            // The object is destroyed as the body returns, so the partial file is gone before the
            // test compares the folder.
            return 0;
        });
        ASSERT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0) << Describe(end.status);
        EXPECT_EQ(end.said, target.string() + ": " + std::strerror(EFBIG));
        EXPECT_EQ(FolderState(folder), before);
    }
}

TEST_F(ReplacementFileTest, CommitThatCannotRenameLeavesWhatIsThere)
{
    // Declared outside the block because the last comparison runs after the object is destroyed.
    std::map<std::string, std::string> expected;
    {
        ReplacementFile file(At("settings.ini"));
        ASSERT_TRUE(file.IsOpen()) << file.Problem();
        EXPECT_TRUE(file.Write("new"));
        // Someone makes a folder of that name before the file is put in place.
        fs::create_directory(At("settings.ini"));
        Put(At("settings.ini/inside"), "kept");
        expected = FolderState(folder);
        // Takes the waiting file out of the expected state; exactly one name may match, which also
        // shows that the file was there.
        EXPECT_EQ(
            std::erase_if(expected, [](const auto& entry) { return entry.first.find(".new-") != std::string::npos; }),
            1u);
        EXPECT_FALSE(file.Commit());
        // The path was free when the object was opened, so only the rename can notice. Renaming a
        // file onto a directory fails with EISDIR.
        EXPECT_EQ(file.Problem(), At("settings.ini").string() + ": " + std::strerror(EISDIR));
        // A failed Commit ends the object's use; it is not left open for another try.
        EXPECT_FALSE(file.IsOpen());
    }
    EXPECT_EQ(FolderState(folder), expected);
}

TEST_F(ReplacementFileTest, CommitAsNewNeverReplaces)
{
    {
        ReplacementFile file(At("memory.bin"));
        ASSERT_TRUE(file.IsOpen()) << file.Problem();
        EXPECT_TRUE(file.Write("first"));
        EXPECT_TRUE(file.CommitAsNew()) << file.Problem();
        // After a success the flag stays false, so it tells a taken name from other outcomes.
        EXPECT_FALSE(file.TargetAppeared());
    }
    EXPECT_EQ(Content(At("memory.bin")), "first");

    {
        ReplacementFile file(At("other.bin"));
        ASSERT_TRUE(file.IsOpen()) << file.Problem();
        EXPECT_TRUE(file.Write("second"));
        // The name is taken after opening, so a check made then comes too late; the step that puts
        // the file in place has to refuse an existing name itself. Commit would have replaced this
        // file.
        Put(At("other.bin"), "made meanwhile");
        EXPECT_FALSE(file.CommitAsNew());
        // Lets a caller tell this failure from a full disk, for example, and choose another name
        // without reading the message.
        EXPECT_TRUE(file.TargetAppeared());
        EXPECT_EQ(file.Problem(), At("other.bin").string() + " already exists");
    }
    EXPECT_EQ(Content(At("other.bin")), "made meanwhile");
    // No temporary name is left after either outcome.
    EXPECT_EQ(Names(folder), (std::set<std::string>{"memory.bin", "other.bin"}));
}

// The signals whose default ends the program and that a person or the system sends.
const int EndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2};

// What the program had set for those signals before a file was pending.
struct Disposition
{
    const char* what;
    // In the form signal takes, so the constants SIG_DFL and SIG_IGN fit beside a real function.
    void (*handler)(int);
    bool endsTheProgram;
};

// The type that a signal handler may write to. Each child starts with a copy of the test process's
// 0, so counts do not carry over between cases.
volatile sig_atomic_t g_handled = 0;
void CountSignal(int)
{
    // Written out because ++ on a volatile is deprecated in C++20.
    g_handled = g_handled + 1;
}

const Disposition Dispositions[] = {
    {"the default", SIG_DFL, true},
    {"ignored", SIG_IGN, false},
    {"the program's own handler", CountSignal, false},
};

TEST_F(ReplacementFileTest, SignalWhilePendingRemovesTheNewFile)
{
    // Three dispositions, eight signals and one or two files make 48 children.
    for (const Disposition& disposition : Dispositions)
        for (int signal : EndingSignals)
            for (int files : {1, 2})
            {
                SCOPED_TRACE(std::string(disposition.what) + ", " + ::strsignal(signal) + ", " + std::to_string(files) +
                             " file(s)");
                fs::remove_all(folder);
                fs::create_directory(folder);
                // a.ini exists and b.ini does not, so with two files both a replacement and a new
                // file are pending.
                Put(At("a.ini"), "old a", 0640);
                const std::map<std::string, std::string> before = FolderState(folder);
                const ChildEnd end = InChild([&](std::string& say) {
                    const rlimit noCore = {0, 0}; // SIGQUIT's default leaves a core file
                    if (::setrlimit(RLIMIT_CORE, &noCore) != 0)
                        return 9;
                    // Set before the first ReplacementFile is made, because what it does about a
                    // signal depends on the disposition it finds.
                    for (int number : EndingSignals)
                        if (::signal(number, disposition.handler) == SIG_ERR)
                            return 10;
                    ReplacementFile a(At("a.ini"));
                    // An optional allows the second object to be made only when the case asks for
                    // it, yet to live as long as the first.
                    std::optional<ReplacementFile> b;
                    if (files == 2)
                        b.emplace(At("b.ini"));
                    if (!a.Write("new a") || (b && !b->Write("new b")))
                        say = a.Problem() + (b ? b->Problem() : "");
                    // The folder starts with one entry, so 2 or 3 names are expected now. Without
                    // this check a signal that had nothing to remove would pass.
                    if (Names(folder).size() != before.size() + files)
                        return 11; // no new file to remove
                    ::raise(signal);
                    // Only a signal the program handles or ignores comes back here.
                    if (disposition.handler == CountSignal && g_handled != 1)
                        return 12;
                    // The signal did not end the program, so the pending file must have survived
                    // it and still be usable. Only a is committed; b goes with its object.
                    if (!a.Commit())
                        return 13;
                    return 0;
                });
                if (disposition.endsTheProgram)
                {
                    // The child has to die of that very signal and not merely exit, so that a
                    // shell or parent process sees the ending it would have seen without a pending
                    // file.
                    ASSERT_TRUE(WIFSIGNALED(end.status) && WTERMSIG(end.status) == signal) << Describe(end.status);
                    // No destructor runs in a process that a signal ends, so the new files can
                    // only have been removed on the signal's way.
                    EXPECT_EQ(FolderState(folder), before);
                }
                else
                {
                    ASSERT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0)
                        << Describe(end.status) << " " << end.said;
                    EXPECT_EQ(Content(At("a.ini")), "new a");
                    // The uncommitted b.ini has left neither its own name nor a temporary one.
                    EXPECT_EQ(Names(folder), std::set<std::string>{"a.ini"});
                }
            }
}

TEST_F(ReplacementFileTest, DispositionsAreTheProgramsAgainOnceNoFileIsPending)
{
    // This test changes handlers in the test process itself, so the full actions, with masks and
    // flags, are saved for the end.
    std::map<int, struct sigaction> saved;
    for (int signal : EndingSignals)
        ASSERT_EQ(::sigaction(signal, nullptr, &saved[signal]), 0);
    const auto current = [](int signal) {
        struct sigaction now = {};
        // A null new action makes sigaction only report, so looking does not disturb what is
        // tested.
        EXPECT_EQ(::sigaction(signal, nullptr, &now), 0);
        return now.sa_handler;
    };
    for (const Disposition& disposition : Dispositions)
    {
        SCOPED_TRACE(disposition.what);
        for (int signal : EndingSignals)
            ::signal(signal, disposition.handler);
        {
            // Held by pointer so that the first object can be ended while the second goes on.
            auto first = std::make_unique<ReplacementFile>(At("a.ini"));
            ReplacementFile second(At("b.ini"));
            ASSERT_TRUE(first->IsOpen() && second.IsOpen());
            for (int signal : EndingSignals)
            {
                if (disposition.handler == SIG_DFL)
                {
                    EXPECT_NE(current(signal), SIG_DFL) << ::strsignal(signal) << " removes a pending file";
                }
                else
                {
                    // An ignored signal does not end the program, and a program's own handler
                    // decides for itself, so neither is taken over.
                    EXPECT_EQ(current(signal), disposition.handler) << "the program's choice is kept";
                }
            }
            first.reset();
            if (disposition.handler == SIG_DFL)
            {
                // The handlers are shared by all pending files. If the end of the first one
                // restored the default, a SIGTERM now would leave the second one's file behind.
                // SIGTERM stands for the others here.
                EXPECT_NE(current(SIGTERM), SIG_DFL) << "the second file is still pending";
            }
        }
        for (int signal : EndingSignals)
        {
            // Both objects are gone. For the default this means it was put back; for the other
            // two, that it was never touched.
            EXPECT_EQ(current(signal), disposition.handler) << ::strsignal(signal);
        }
    }
    // The last round leaves CountSignal installed, so later tests need the saved actions back.
    for (const auto& [signal, action] : saved)
        ::sigaction(signal, &action, nullptr);
}
} // namespace
