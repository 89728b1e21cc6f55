#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

// A fresh folder under the system's temporary folder, removed afterwards.
// The tag names the test in the folder's name; two random draws keep
// parallel runs apart.
class TestTempDir
{
public:
    explicit TestTempDir(const char* pszTag = "test")
    {
        std::random_device rd;
        m_Root = std::filesystem::temp_directory_path()
            / (std::string("quandor_") + pszTag + "_" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(m_Root);
    }
    ~TestTempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_Root, ec);
    }
    TestTempDir(const TestTempDir&) = delete;
    TestTempDir& operator=(const TestTempDir&) = delete;

    // Writes content to a file below the root, making its folders.
    void Write(const std::string& rel, const std::string& content) const
    {
        std::filesystem::path p = m_Root / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
    }
    // The whole file below the root, or "" where it cannot be opened.
    std::string Read(const std::string& rel) const
    {
        std::ifstream in(m_Root / rel, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string Root() const { return m_Root.string(); }
    std::string Folder(const std::string& rel) const { return (m_Root / rel).string(); }
    std::filesystem::path Path(const std::string& rel) const { return m_Root / rel; }

private:
    std::filesystem::path m_Root;
};
