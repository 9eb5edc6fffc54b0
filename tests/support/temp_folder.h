#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace korvane::test {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path file(std::string_view name) const { return m_path / name; }

    void write(std::string_view name, std::string_view content) const;
    std::string read(std::string_view name) const; // "" when missing
    bool exists(std::string_view name) const;

private:
    std::filesystem::path m_path;
};

} // namespace korvane::test
