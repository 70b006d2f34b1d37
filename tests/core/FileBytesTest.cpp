/*
 * Writes byte vectors to disk and reads them back, checking that the contents survive and that
 * failure comes back as a false result from either call. Each test gets an empty scratch folder,
 * which is removed again when the test ends.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/FileBytes.h"

namespace swc {
namespace {

namespace fs = std::filesystem;

class FileBytes : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps two test processes running at once out of each other's folder.
        dir = fs::temp_directory_path() / ("swc-filebytes-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

// Sizes around the read buffer's 4096 bytes, with NUL and high bytes in them.
TEST_F(FileBytes, WritesAndReadsBackEveryByteAtAnySize) {
    for (const std::size_t size : {0u, 1u, 4095u, 4096u, 4097u, 3u * 4096u}) {
        std::vector<std::uint8_t> bytes(size);
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
        const std::string path = (dir / "f.bin").string();
        ASSERT_TRUE(WriteFileBytes(path, bytes)) << size;
        const auto back = ReadFileBytes(path);
        ASSERT_TRUE(back) << size;
        EXPECT_EQ(std::vector<std::uint8_t>(back->begin(), back->end()), bytes) << size;
        // The second argument is a limit: a file of exactly that size is read, one byte more is
        // refused, not cut short.
        EXPECT_EQ(ReadFileBytes(path, size), back) << size;
        if (size > 0) {
            EXPECT_FALSE(ReadFileBytes(path, size - 1)) << size;
        }
    }
}

TEST_F(FileBytes, WhatCannotBeReadOrWrittenIsSaid) {
    EXPECT_FALSE(ReadFileBytes((dir / "absent").string()));
    EXPECT_FALSE(ReadFileBytes(dir.string()));  // a folder opens, but reads nothing
    const std::vector<std::uint8_t> bytes{1, 2, 3};
    EXPECT_FALSE(WriteFileBytes((dir / "no-such-folder" / "f.bin").string(), bytes));
    EXPECT_FALSE(WriteFileBytes(dir.string(), bytes));
}

}  // namespace
}  // namespace swc
