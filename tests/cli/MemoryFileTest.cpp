// quorrelctl's simulated memory file as users meet it: files it must refuse,
// files reached through links, and runs that share one file at the same time.
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/ToolRun.h"

namespace fs = std::filesystem;

namespace
{
constexpr const char* Memory = "memory.bin";
constexpr size_t MemorySize = 1024;
const std::vector<std::string> SetDelay = {"set", "Delay before PSU startup", "9"};

// What a run could have changed about a path: the node, its kind, mode and
// size, and the content of a file small enough to be a memory file.
std::string Snapshot(const fs::path& path)
{
    struct stat found = {};
    if (::lstat(path.c_str(), &found) != 0)
        return "absent";
    std::ostringstream text;
    text << "inode " << found.st_ino << " mode " << std::oct << found.st_mode << std::dec << " size " << found.st_size
         << " blocks " << found.st_blocks;
    if (S_ISREG(found.st_mode) && found.st_size <= 4096)
        text << " content '" << ReadFile(path) << "'";
    if (S_ISLNK(found.st_mode))
        text << " to '" << fs::read_symlink(path).string() << "'";
    return text.str();
}

std::vector<std::string> Simulating(const std::string& file, std::vector<std::string> args)
{
    args.insert(args.begin(), "--simulate=" + file);
    return args;
}

struct BadMemoryFile
{
    const char* name;
    // Makes the file in the folder; returns what --simulate is given.
    std::function<std::string(const ToolFolder& folder)> make;
    std::string message; // all of standard error, without the newline
    bool asRootReadable; // root reads it all the same: the row means nothing then
};

void Sized(const fs::path& file, off_t size)
{
    WriteFile(file, "");
    // Sparse: nothing is stored, so only a run that reads it all would notice how long it is.
    ASSERT_EQ(::truncate(file.c_str(), size), 0) << std::strerror(errno);
}

const BadMemoryFile BadMemoryFiles[] = {
    {"Directory",
     [](const ToolFolder& folder) {
         fs::create_directory(folder.File(Memory));
         return std::string(Memory);
     },
     "The simulated memory file memory.bin is a directory", false},
    {"Fifo",
     [](const ToolFolder& folder) {
         EXPECT_EQ(::mkfifo(folder.File(Memory).c_str(), 0644), 0);
         return std::string(Memory);
     },
     "The simulated memory file memory.bin is not a regular file", false},
    {"LinkToFifo",
     [](const ToolFolder& folder) {
         EXPECT_EQ(::mkfifo(folder.File("fifo").c_str(), 0644), 0);
         fs::create_symlink("fifo", folder.File(Memory));
         return std::string(Memory);
     },
     "The simulated memory file memory.bin is not a regular file", false},
    {"DevZero", [](const ToolFolder&) { return std::string("/dev/zero"); },
     "The simulated memory file /dev/zero is not a regular file", false},
    {"SparseGigabyte",
     [](const ToolFolder& folder) {
         Sized(folder.File(Memory), off_t(1) << 30);
         return std::string(Memory);
     },
     "The simulated memory file memory.bin is not 1024 bytes long", false},
    // Far more than any test machine's memory: a run that reads it all never ends.
    {"SparseTerabyte",
     [](const ToolFolder& folder) {
         Sized(folder.File(Memory), off_t(1) << 40);
         return std::string(Memory);
     },
     "The simulated memory file memory.bin is not 1024 bytes long", false},
    {"Empty",
     [](const ToolFolder& folder) {
         WriteFile(folder.File(Memory), "");
         return std::string(Memory);
     },
     "The simulated memory file memory.bin is not 1024 bytes long", false},
    {"OneByteShort",
     [](const ToolFolder& folder) {
         WriteFile(folder.File(Memory), std::string(MemorySize - 1, '\xFF'));
         return std::string(Memory);
     },
     "The simulated memory file memory.bin is not 1024 bytes long", false},
    {"OneByteLong",
     [](const ToolFolder& folder) {
         WriteFile(folder.File(Memory), std::string(MemorySize + 1, '\xFF'));
         return std::string(Memory);
     },
     "The simulated memory file memory.bin is not 1024 bytes long", false},
    // A regular file whose reading fails for everyone, root included: the tool's own memory at
    // address 0, which is never mapped.
    {"ReadFails", [](const ToolFolder&) { return std::string("/proc/self/mem"); },
     "Cannot read the simulated memory file /proc/self/mem: " + std::string(std::strerror(EIO)), false},
    {"NoReadPermission",
     [](const ToolFolder& folder) {
         WriteFile(folder.File(Memory), std::string(MemorySize, '\xFF'));
         fs::permissions(folder.File(Memory), fs::perms::none);
         return std::string(Memory);
     },
     "Cannot read the simulated memory file memory.bin: " + std::string(std::strerror(EACCES)), true},
    {"MissingFolder", [](const ToolFolder&) { return std::string("missing/memory.bin"); },
     "Cannot create the simulated memory file: missing/memory.bin: no such folder", false},
};

void PrintTo(const BadMemoryFile& row, std::ostream* out)
{
    *out << row.name;
}

class BadMemoryFileTest : public testing::TestWithParam<BadMemoryFile>
{
protected:
    ToolFolder folder;
};

TEST_P(BadMemoryFileTest, IsRefusedAndLeftAsItWas)
{
    const BadMemoryFile& row = GetParam();
    if (row.asRootReadable && ::geteuid() == 0)
        GTEST_SKIP() << "root reads a file without read permission";
    const std::string file = row.make(folder);
    const fs::path path = fs::path(file).is_absolute() ? fs::path(file) : folder.File(file);
    const std::string before = Snapshot(path);
    for (const std::vector<std::string>& command : {std::vector<std::string>{"get", "Voltage 0"}, SetDelay})
    {
        const ToolResult result = folder.Run(Simulating(file, command));
        EXPECT_EQ(result.status, 2) << Joined(command);
        EXPECT_EQ(result.err, row.message + "\n") << Joined(command);
        EXPECT_EQ(result.out, "") << Joined(command);
        EXPECT_EQ(Snapshot(path), before) << Joined(command);
    }
    if (row.name == std::string("MissingFolder"))
    {
        EXPECT_FALSE(fs::exists(folder.File("missing")));
    }
}

INSTANTIATE_TEST_SUITE_P(MemoryFile, BadMemoryFileTest, testing::ValuesIn(BadMemoryFiles),
                         [](const testing::TestParamInfo<BadMemoryFile>& info) { return info.param.name; });

struct MemoryFileTest : testing::Test
{
    ToolFolder folder;

    ToolResult Sim(const std::string& file, const std::vector<std::string>& args) const
    {
        return folder.Run(Simulating(file, args));
    }
};

TEST_F(MemoryFileTest, LinkedMemoryFileIsWrittenThrough)
{
    fs::create_directory(folder.File("store"));
    fs::create_symlink("store/memory.bin", folder.File("link.bin"));

    // A dangling link: the file it names is made.
    const ToolResult first = Sim("link.bin", {"get", "Delay before PSU startup"});
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(ReadFile(folder.File("store/memory.bin")).size(), MemorySize);
    ASSERT_EQ(::chmod(folder.File("store/memory.bin").c_str(), 0600), 0);
    const std::string factory = ReadFile(folder.File("store/memory.bin"));

    const ToolResult set = Sim("link.bin", SetDelay);
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_TRUE(fs::is_symlink(folder.File("link.bin")));
    EXPECT_EQ(fs::read_symlink(folder.File("link.bin")), "store/memory.bin");
    EXPECT_NE(ReadFile(folder.File("store/memory.bin")), factory);
    EXPECT_EQ(Sim("store/memory.bin", {"get", "Delay before PSU startup"}).out, "9\n");
    EXPECT_EQ(fs::status(folder.File("store/memory.bin")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    std::vector<std::string> stored;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder.File("store")))
        stored.push_back(entry.path().filename().string());
    EXPECT_EQ(stored, std::vector<std::string>{"memory.bin"});
}

// In a sticky folder anyone may write to (as /tmp is), a link another user
// made is not followed: root would otherwise read and replace, or create,
// the file it names.
TEST_F(MemoryFileTest, LinkPlantedByAnotherUserIsNotFollowed)
{
    const uid_t nobody = 65534;
    fs::create_directory(folder.File("shared"));
    fs::permissions(folder.File("shared"), fs::perms::all | fs::perms::sticky_bit);
    const std::string victim = std::string(MemorySize, '\x5A');
    WriteFile(folder.File("victim.bin"), victim);
    fs::create_symlink("../victim.bin", folder.File("shared/memory.bin"));
    fs::create_symlink("../created.bin", folder.File("shared/dangling.bin"));
    for (const char* link : {"shared/memory.bin", "shared/dangling.bin"})
    {
        if (::lchown(folder.File(link).c_str(), nobody, nobody) != 0)
            GTEST_SKIP() << "only root may give a link to another user";
    }

    for (const std::string link : {"shared/memory.bin", "shared/dangling.bin"})
    {
        for (const std::vector<std::string>& command : {std::vector<std::string>{"get", "Voltage 0"}, SetDelay})
        {
            const ToolResult result = Sim(link, command);
            EXPECT_EQ(result.status, 2) << link << ": " << Joined(command);
            EXPECT_EQ(result.out, "") << link;
            EXPECT_EQ(result.err, "The simulated memory file " + link +
                                      " is a link that another user made in a folder anyone may write to; it is "
                                      "not followed\n");
        }
    }
    EXPECT_EQ(ReadFile(folder.File("victim.bin")), victim);
    EXPECT_FALSE(fs::exists(folder.File("created.bin")));
    // The folder's owner's link is followed as before.
    ASSERT_EQ(::lchown(folder.File("shared/memory.bin").c_str(), ::geteuid(), ::getegid()), 0);
    EXPECT_EQ(Sim("shared/memory.bin", SetDelay).status, 0);
    EXPECT_NE(ReadFile(folder.File("victim.bin")), victim);
}

TEST_F(MemoryFileTest, ReadOnlyMemoryFileIsReadButNeverReplaced)
{
    ASSERT_EQ(Sim(Memory, {"get", "Voltage 0"}).status, 0);
    ASSERT_EQ(::chmod(folder.File(Memory).c_str(), 0444), 0);
    const std::string before = Snapshot(folder.File(Memory));

    const ToolResult get = Sim(Memory, {"get", "Delay before PSU startup"});
    EXPECT_EQ(get.status, 0) << get.err;
    EXPECT_EQ(get.out, "5\n");

    const ToolResult show = Sim(Memory, {"script", "show", "1"});
    EXPECT_EQ(show.status, 0) << show.err;
    EXPECT_EQ(Snapshot(folder.File(Memory)), before);
}

TEST_F(MemoryFileTest, ExportIsNeverWrittenOverTheMemoryFileInUse)
{
    ASSERT_EQ(Sim(Memory, SetDelay).status, 0);
    fs::create_symlink(Memory, folder.File("link.bin"));
    const std::string before = Snapshot(folder.File(Memory));
    fs::create_directory(folder.File("sub"));
    for (const std::string& target :
         std::vector<std::string>{"memory.bin", "./memory.bin", "link.bin", "sub/../memory.bin"})
    {
        const ToolResult result = Sim(Memory, {"export", target});
        EXPECT_EQ(result.status, 2) << target;
        EXPECT_EQ(result.err, "ERROR (Device ===> File)\n" + target + " is the simulated memory file in use\n");
        EXPECT_EQ(Snapshot(folder.File(Memory)), before) << target;
    }
    EXPECT_EQ(Sim(Memory, {"get", "Delay before PSU startup"}).out, "9\n");
}

// A memory file that a save would be refused: every command that may change
// the memory is refused before it sends anything, instead of reporting a
// change that is then lost.
struct UnsavableMemoryFile
{
    const char* name;
    std::function<void(const ToolFolder& folder)> make; // from a memory file the folder holds
    std::string message;
};

const UnsavableMemoryFile UnsavableMemoryFiles[] = {
    {"ReadOnly", [](const ToolFolder& folder) { fs::permissions(folder.File(Memory), fs::perms::owner_read); },
     "Cannot write the simulated memory file: memory.bin is read-only"},
    {"HardLinked",
     [](const ToolFolder& folder) { fs::create_hard_link(folder.File(Memory), folder.File("other.bin")); },
     "Cannot write the simulated memory file: memory.bin has other hard links"},
};

void PrintTo(const UnsavableMemoryFile& row, std::ostream* out)
{
    *out << row.name;
}

class UnsavableMemoryFileTest : public testing::TestWithParam<UnsavableMemoryFile>
{
protected:
    ToolFolder folder;
};

TEST_P(UnsavableMemoryFileTest, CommandsThatChangeTheMemoryAreRefusedBeforeAnythingIsSent)
{
    // A settings file that differs from the memory, made on a memory of its own.
    ASSERT_EQ(folder.Run(Simulating("source.bin", SetDelay)).status, 0);
    ASSERT_EQ(folder.Run(Simulating("source.bin", {"export", "settings.ini"})).status, 0);
    ASSERT_EQ(folder.Run(Simulating(Memory, {"get", "Voltage 0"})).status, 0);
    GetParam().make(folder);
    const std::string before = Snapshot(folder.File(Memory));

    const std::vector<std::vector<std::string>> changes = {
        SetDelay,
        {"script", "set", "2", "vout=12"},
        {"defaults", "--yes"},
        {"vout", "12", "--save"},
        {"import", "settings.ini"},
    };
    for (const std::vector<std::string>& command : changes)
    {
        const ToolResult result = folder.Run(Simulating(Memory, command));
        EXPECT_EQ(result.status, 2) << Joined(command);
        EXPECT_EQ(result.out, "") << Joined(command);
        EXPECT_EQ(result.err, GetParam().message + "\n") << Joined(command);
        EXPECT_EQ(Snapshot(folder.File(Memory)), before) << Joined(command);
    }
    // Setting the output voltage without keeping it changes no memory.
    EXPECT_EQ(folder.Run(Simulating(Memory, {"vout", "12"})).status, 0);
}

INSTANTIATE_TEST_SUITE_P(MemoryFile, UnsavableMemoryFileTest, testing::ValuesIn(UnsavableMemoryFiles),
                         [](const testing::TestParamInfo<UnsavableMemoryFile>& info) { return info.param.name; });

// A file system with no room left: the save fails only when it is tried, and
// then nothing claims the change.
TEST_F(MemoryFileTest, SaveThatFailsIsTheRunsFailureAndNoValueIsPrinted)
{
    const fs::path disk = folder.File("disk");
    fs::create_directory(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
    // Unmounted however the test ends, so that its folder can go.
    struct Mounted
    {
        const fs::path& at;
        ~Mounted() { EXPECT_EQ(::umount(at.c_str()), 0) << std::strerror(errno); }
    } mounted{disk};
    const std::string memory = "disk/memory.bin"; // relative: messages cut long paths
    ASSERT_EQ(Sim(memory, {"get", "Voltage 0"}).status, 0);
    {
        // Fills what is left; a file system holds a little back, so write until it says no more.
        std::ofstream filler(disk / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        for (int i = 0; i < 64 && filler.write(block.data(), block.size()); ++i)
            filler.flush();
    }
    const std::string before = ReadFile(disk / Memory);

    for (const bool json : {false, true})
    {
        std::vector<std::string> args = Simulating(memory, SetDelay);
        if (json)
            args.insert(args.begin(), "--json");
        const ToolResult set = folder.Run(args);
        EXPECT_EQ(set.status, 1) << Joined(args);
        EXPECT_EQ(set.out, "") << Joined(args);
        EXPECT_EQ(set.err, "Cannot write the simulated memory file: " + memory + ": " + std::strerror(ENOSPC) + "\n")
            << Joined(args);
        EXPECT_EQ(ReadFile(disk / Memory), before) << Joined(args);
    }
}

// A reader that stops reading ends the run by SIGPIPE at its first result:
// the change it reports is kept by then.
TEST_F(MemoryFileTest, ChangeIsKeptWhenTheReaderOfTheResultsHasGone)
{
    for (const bool json : {false, true})
    {
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        ::close(ends[0]);
        const std::string value = json ? "31" : "32";
        std::vector<std::string> args = {QUORRELCTL, "--simulate=" + folder.File(Memory).string(), "set",
                                         "Delay before PSU startup", value};
        if (json)
            args.insert(args.begin() + 1, "--json");
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        const pid_t child = ::fork();
        if (child == 0)
        {
            ::signal(SIGPIPE, SIG_DFL);
            if (::dup2(ends[1], STDOUT_FILENO) < 0)
                ::_exit(127);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(ends[1]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << "status " << status;
        EXPECT_EQ(Sim(Memory, {"get", "Delay before PSU startup"}).out, value + "\n");
    }
}

// A child's account of its runs: empty when every run went as it should.
struct Worker
{
    pid_t pid = -1;
    int report = -1; // read end of the child's pipe
};

// Runs body in a child process of its own (with a tool folder of its own, as
// runs from different shells would have). What body returns is its account.
Worker StartWorker(const std::function<std::string(const ToolFolder& own)>& body)
{
    int channel[2];
    EXPECT_EQ(::pipe(channel), 0);
    Worker worker;
    worker.pid = ::fork();
    if (worker.pid == 0)
    {
        ::close(channel[0]);
        std::string account;
        {
            const ToolFolder own;
            account = body(own);
        }
        const bool told = ::write(channel[1], account.data(), account.size()) == static_cast<ssize_t>(account.size());
        ::_exit(told ? 0 : 1);
    }
    ::close(channel[1]);
    worker.report = channel[0];
    return worker;
}

std::string Finish(const Worker& worker)
{
    std::string account;
    char buffer[512];
    for (ssize_t got; (got = ::read(worker.report, buffer, sizeof buffer)) > 0;)
        account.append(buffer, static_cast<size_t>(got));
    ::close(worker.report);
    int status = 0;
    if (::waitpid(worker.pid, &status, 0) != worker.pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        account += " (the worker did not finish cleanly)";
    return account;
}

constexpr int RunsPerWorker = 20;
// Above every factory value, so that a reader tells a writer's values from the factory's.
constexpr int FirstWritten = 101;
constexpr int LastWritten = FirstWritten + RunsPerWorker - 1;

TEST_F(MemoryFileTest, RunsSharingTheFileTakeTurns)
{
    // Absolute, since each worker runs in its own folder; missing, so that the first runs race to make it.
    const std::string memory = folder.File(Memory).string();
    const auto writer = [memory](const std::string& parameter) {
        return [memory, parameter](const ToolFolder& own) -> std::string {
            for (int value = FirstWritten; value <= LastWritten; ++value)
            {
                const ToolResult set = own.Run(Simulating(memory, {"set", parameter, std::to_string(value)}));
                if (set.status != 0 || set.out != std::to_string(value) + "\n")
                    return "set " + parameter + " " + std::to_string(value) + ": exit " + std::to_string(set.status) +
                           ", " + set.out + set.err;
            }
            return "";
        };
    };
    // Each writer's runs follow one another, and so do the reader's: the reader may see a value
    // late, but never one older than a value it saw before.
    const auto reader = [memory](const ToolFolder& own) -> std::string {
        int seen[2] = {0, 0};
        const std::string parameters[2] = {"Delay before PSU startup", "ON Pulse delay"};
        for (int run = 0; run < 2 * RunsPerWorker; ++run)
        {
            const int which = run % 2;
            const ToolResult get = own.Run(Simulating(memory, {"get", parameters[which]}));
            if (get.status != 0)
                return "get " + parameters[which] + ": exit " + std::to_string(get.status) + ", " + get.err;
            const int value = std::atoi(get.out.c_str());
            const bool factory = value < FirstWritten && seen[which] == 0;
            if (!factory && (value < seen[which] || value < FirstWritten || value > LastWritten))
                return "get " + parameters[which] + " read " + get.out + " after " + std::to_string(seen[which]);
            if (!factory)
                seen[which] = value;
        }
        return "";
    };

    const Worker workers[] = {
        StartWorker(writer("Delay before PSU startup")),
        StartWorker(writer("ON Pulse delay")),
        StartWorker(reader),
    };
    for (const Worker& worker : workers)
        EXPECT_EQ(Finish(worker), "");

    EXPECT_EQ(Sim(memory, {"get", "Delay before PSU startup"}).out, std::to_string(LastWritten) + "\n");
    EXPECT_EQ(Sim(memory, {"get", "ON Pulse delay"}).out, std::to_string(LastWritten) + "\n");
    EXPECT_EQ(ReadFile(memory).size(), MemorySize);
    for (const fs::directory_entry& entry : fs::directory_iterator(folder.Path()))
    {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == Memory || name == ".stdout" || name == ".stderr") << name << " left behind";
    }
}
} // namespace
