#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

// A real mosquitto broker of the test's own: its own configuration file in a
// folder of its own, listening on a free loopback port, anonymous clients
// allowed, nothing kept on disk; with TLS, a second listener that speaks TLS
// only. Started by the constructor, which returns
// once the broker accepts connections; killed by the destructor. The
// broker's log is broker.log in the folder. Never the system's service.
class MosquittoBroker
{
public:
    // The TLS listener's files (PEM), which the broker must be able to read
    // after giving up root; with requireCertificate it admits only clients
    // whose certificate caFile's authorities signed.
    struct Tls
    {
        std::string caFile;
        std::string certFile;
        std::string keyFile;
        bool requireCertificate = false;
    };

    static constexpr const char* Program = "/usr/sbin/mosquitto";
    static constexpr const char* PasswordTool = "/usr/bin/mosquitto_passwd";

    // Anonymous clients allowed; or, with users (name and password), only
    // those users, from a password file made with mosquitto_passwd.
    // With tls, a TLS listener on TlsPort() as well. moreConfig: lines added
    // to the configuration as they are (a bridge's, say).
    explicit MosquittoBroker(const std::vector<std::pair<std::string, std::string>>& users = {},
                             const std::optional<Tls>& tls = std::nullopt, const std::string& moreConfig = {})
    {
        m_folder = std::filesystem::temp_directory_path() /
                   ("quorrel-mqtt-broker-" + std::to_string(::getpid()) + "-" + std::to_string(s_count++));
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        m_port = FreePort();
        std::ofstream config(m_folder / "mosquitto.conf");
        config << "listener " << m_port << " 127.0.0.1\n"
               << "persistence false\n"
               << "log_dest stderr\n"
               << "log_type all\n";
        if (users.empty())
        {
            config << "allow_anonymous true\n";
        }
        else
        {
            SetUsers(users);
            config << "allow_anonymous false\n"
                   << "password_file " << (m_folder / "passwords").string() << "\n";
        }
        if (tls)
        {
            do
                m_tlsPort = FreePort(); // the plain listener's port is not taken yet
            while (m_tlsPort == m_port);
            config << "listener " << m_tlsPort << " 127.0.0.1\n"
                   << "cafile " << tls->caFile << "\n"
                   << "certfile " << tls->certFile << "\n"
                   << "keyfile " << tls->keyFile << "\n"
                   << "require_certificate " << (tls->requireCertificate ? "true" : "false") << "\n";
        }
        config << moreConfig;
        config.close();
        Start();
    }
    ~MosquittoBroker()
    {
        Kill();
        std::filesystem::remove_all(m_folder);
    }
    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;

    int Port() const { return m_port; }
    int TlsPort() const { return m_tlsPort; }

    // Writes the password file anew with only these users (name and
    // password); a running broker takes it at Reload.
    void SetUsers(const std::vector<std::pair<std::string, std::string>>& users)
    {
        const std::filesystem::path passwords = m_folder / "passwords";
        std::filesystem::remove(passwords);
        for (const auto& [name, password] : users)
        {
            const std::string command = std::string(PasswordTool) + (std::filesystem::exists(passwords) ? "" : " -c") +
                                        " -b '" + passwords.string() + "' '" + name + "' '" + password + "'";
            EXPECT_EQ(std::system(command.c_str()), 0) << command;
        }
        // A broker started as root reads it after giving up root for its own user.
        std::filesystem::permissions(passwords, std::filesystem::perms::owner_read |
                                                    std::filesystem::perms::owner_write |
                                                    std::filesystem::perms::others_read);
    }

    // Makes the running broker read its configuration and password file
    // again (SIGHUP); returns once it has.
    void Reload()
    {
        const size_t reloads = Count(ReloadedText);
        ::kill(m_pid, SIGHUP);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Count(ReloadedText) == reloads)
        {
            ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "mosquitto did not reload:\n" << Log();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::string Log() const
    {
        std::ifstream in(m_folder / "broker.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Whether the log comes to hold text, looked at every few milliseconds
    // within a bound that is only a safety net.
    bool AwaitLog(const std::string& text) const
    {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Log().find(text) == std::string::npos)
        {
            if (std::chrono::steady_clock::now() > giveUp)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

private:
    static constexpr const char* ReloadedText = "Reloading config.";

    size_t Count(const std::string& text) const
    {
        const std::string log = Log();
        size_t count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++count;
        return count;
    }

    // A port nobody listens on now: the kernel's choice for a socket bound to port 0.
    static int FreePort()
    {
        const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
        ::close(probe);
        return ntohs(address.sin_port);
    }

    bool Accepts() const
    {
        const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(m_port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool accepted = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(probe);
        return accepted;
    }

public:
    // Starts the broker on its port, knowing nothing retained, and returns
    // once it accepts connections.
    void Start()
    {
        ASSERT_TRUE(std::filesystem::exists(Program)) << Program << " is missing: setup.sh installs mosquitto";
        const std::string config = (m_folder / "mosquitto.conf").string();
        const std::string log = (m_folder / "broker.log").string();
        m_pid = ::fork();
        if (m_pid == 0)
        {
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (out < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0)
                ::_exit(127);
            ::execl(Program, Program, "-c", config.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ASSERT_GT(m_pid, 0);
        // Up as soon as it listens; the bound is only a safety net.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!Accepts())
        {
            int status = 0;
            ASSERT_EQ(::waitpid(m_pid, &status, WNOHANG), 0) << "mosquitto ended:\n" << Log();
            ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "mosquitto does not listen:\n" << Log();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // The broker gone at once, as a crash or a lost link leaves it.
    void Kill()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    static inline int s_count = 0;
    std::filesystem::path m_folder;
    int m_port = 0;
    int m_tlsPort = 0;
    pid_t m_pid = -1;
};
