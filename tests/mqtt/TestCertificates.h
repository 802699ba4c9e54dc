#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

// Certificates for a test's TLS broker and clients, made with the openssl
// command line in a folder: a certificate authority of the test's own, and
// certificates it signs for the server (127.0.0.1 and localhost) and for a
// client. Elliptic-curve keys, quick to make. Every file may be read by
// anyone: the broker reads them after giving up root.
class TestCertificates
{
public:
    struct Pair
    {
        std::string cert;
        std::string key;
    };

    // A new authority named name in folder (which must exist).
    TestCertificates(const std::filesystem::path& folder, const std::string& name) : m_folder(folder), m_name(name)
    {
        std::ofstream(File("openssl.cnf")) << "[req]\n"
                                              "distinguished_name = subject\n"
                                              "prompt = no\n"
                                              "[subject]\n"
                                              "[authority]\n"
                                              "basicConstraints = critical, CA:TRUE\n"
                                              "keyUsage = critical, keyCertSign, cRLSign\n"
                                              "subjectKeyIdentifier = hash\n"
                                              "[server]\n"
                                              "basicConstraints = CA:FALSE\n"
                                              "extendedKeyUsage = serverAuth\n"
                                              "subjectAltName = IP:127.0.0.1, DNS:localhost\n"
                                              "[client]\n"
                                              "basicConstraints = CA:FALSE\n"
                                              "extendedKeyUsage = clientAuth\n";
        Run("req -x509 -config " + File("openssl.cnf") + " -extensions authority" + NewKey(File("ca.key")) +
            " -days 2 -subj '/CN=" + name + " test authority' -out " + File("ca.pem"));
    }

    // The authority's certificate, for a cafile.
    std::string Authority() const { return File("ca.pem"); }

    // A certificate for the server at 127.0.0.1 and localhost.
    Pair Server() { return Signed("server", "localhost"); }
    // A certificate for a client.
    Pair Client() { return Signed("client", "quorrel-client"); }

private:
    std::string File(const std::string& name) const { return (m_folder / (m_name + "-" + name)).string(); }

    static std::string NewKey(const std::string& keyFile)
    {
        return " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + keyFile;
    }

    static void MakeReadable(const std::string& file)
    {
        std::filesystem::permissions(file, std::filesystem::perms::others_read | std::filesystem::perms::group_read,
                                     std::filesystem::perm_options::add);
    }

    // What openssl says is shown only when it fails.
    static void Run(const std::string& arguments)
    {
        const std::string command = "openssl " + arguments + " 2>&1";
        std::FILE* said = ::popen(command.c_str(), "r");
        ASSERT_NE(said, nullptr) << command;
        std::string text;
        char buffer[1024];
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, said)) > 0;)
            text.append(buffer, got);
        EXPECT_EQ(::pclose(said), 0) << command << "\n" << text;
    }

    // The extensions are the config's section of the same name as kind.
    Pair Signed(const std::string& kind, const std::string& commonName)
    {
        const Pair pair{File(kind + ".pem"), File(kind + ".key")};
        Run("req -new -config " + File("openssl.cnf") + NewKey(pair.key) + " -subj '/CN=" + commonName + "' -out " +
            File(kind + ".csr"));
        Run("x509 -req -in " + File(kind + ".csr") + " -CA " + Authority() + " -CAkey " + File("ca.key") +
            " -set_serial " + std::to_string(++m_serial) + " -days 2 -extfile " + File("openssl.cnf") +
            " -extensions " + kind + " -out " + pair.cert);
        MakeReadable(pair.key);
        return pair;
    }

    std::filesystem::path m_folder;
    std::string m_name;
    int m_serial = 0;
};
