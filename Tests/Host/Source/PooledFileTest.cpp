#include "Host/Source/PooledFile.h"

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "Host/ScratchFolder.h"

namespace VL::Host
{
namespace
{

class PooledFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        mCapacity = PooledFile::GetCapacity();
        PooledFile::SetCapacity(3);
    }
    void TearDown() override { PooledFile::SetCapacity(mCapacity); }

    // A file whose byte k is (k * 7 + inSeed) mod 251.
    std::filesystem::path Make(int inSeed, std::size_t inBytes = 1000)
    {
        const std::filesystem::path path = mFolder / ("f" + std::to_string(inSeed));
        std::ofstream out(path, std::ios::binary);
        for (std::size_t k = 0; k < inBytes; ++k)
        {
            out.put(static_cast<char>((k * 7 + static_cast<std::size_t>(inSeed)) % 251));
        }
        return path;
    }

    VL::Test::ScratchFolder mFolder;
    std::size_t mCapacity = 0;
};

// Eight files through three descriptors, read in turns from where each
// stood: every read is that file's bytes, and no more than three are ever
// open.
TEST_F(PooledFileTest, FilesTakeTurnsWithTheirPositionsKept)
{
    std::vector<std::unique_ptr<PooledFile>> files;
    for (int seed = 0; seed < 8; ++seed)
    {
        int error = 0;
        files.push_back(PooledFile::Open(Make(seed), error));
        ASSERT_TRUE(files.back()) << error;
        EXPECT_LE(PooledFile::GetOpenCount(), 3u);
    }
    EXPECT_EQ(files[5]->Seek(10, SEEK_SET), 10);
    EXPECT_EQ(files[6]->Seek(-4, SEEK_END), 996);
    std::vector<int64_t> position(8, 0);
    position[5] = 10;
    position[6] = 996;
    for (int round = 0; round < 12; ++round)
    {
        for (int seed = 0; seed < 8; ++seed)
        {
            unsigned char bytes[17];
            const int64_t got = files[seed]->Read(bytes, sizeof bytes);
            const int64_t expected = std::min<int64_t>(sizeof bytes, 1000 - position[seed]);
            ASSERT_EQ(got, expected) << seed;
            for (int64_t k = 0; k < got; ++k)
            {
                ASSERT_EQ(bytes[k], ((position[seed] + k) * 7 + seed) % 251)
                    << seed << " at " << position[seed] + k;
            }
            position[seed] += got;
            EXPECT_EQ(files[seed]->Tell(), position[seed]);
            EXPECT_LE(PooledFile::GetOpenCount(), 3u);
        }
    }
    EXPECT_EQ(files[2]->GetLength(), 1000);
    files.clear();
    EXPECT_EQ(PooledFile::GetOpenCount(), 0u);
}

// A file whose descriptor the pool took is opened again by its path: a file
// put in its place meanwhile is not read as if it were the same. A path
// that is not there is ENOENT.
TEST_F(PooledFileTest, AFileReplacedWhileClosedReadsNothing)
{
    int error = 0;
    std::unique_ptr<PooledFile> replaced = PooledFile::Open(Make(1), error);
    std::unique_ptr<PooledFile> kept = PooledFile::Open(Make(2), error);
    ASSERT_TRUE(replaced && kept);
    unsigned char byte = 0;
    ASSERT_EQ(kept->Read(&byte, 1), 1);
    // Two others take the last descriptor and the least recently used one,
    // the replaced file's.
    std::vector<std::unique_ptr<PooledFile>> others;
    for (int seed = 10; seed < 12; ++seed)
    {
        others.push_back(PooledFile::Open(Make(seed), error));
    }
    std::filesystem::rename(Make(3), mFolder / "f1");
    EXPECT_EQ(kept->Read(&byte, 1), 1);
    EXPECT_EQ(replaced->Read(&byte, 1), 0);
    EXPECT_EQ(replaced->GetLength(), -1);
    int missing = 0;
    EXPECT_FALSE(PooledFile::Open(mFolder / "none", missing));
    EXPECT_EQ(missing, ENOENT);
}

// Threads reading files of their own through three descriptors, while
// another opens and drops files: every read is its file's bytes from where
// that file stood, however often its descriptor was taken away.
TEST_F(PooledFileTest, ThreadsShareThePoolWithoutMixingTheirFiles)
{
    constexpr int kThreads = 6;
    constexpr int kFilesEach = 3;
    std::vector<std::filesystem::path> paths;
    for (int seed = 0; seed < kThreads * kFilesEach + 1; ++seed)
    {
        paths.push_back(Make(seed, 4000));
    }
    std::atomic<bool> reading{true};
    std::vector<std::string> faults(kThreads + 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                std::vector<std::unique_ptr<PooledFile>> files;
                std::vector<int64_t> position(kFilesEach, 0);
                for (int k = 0; k < kFilesEach; ++k)
                {
                    int error = 0;
                    files.push_back(PooledFile::Open(paths[t * kFilesEach + k], error));
                    if (!files.back())
                    {
                        faults[t] = "open failed";
                        return;
                    }
                }
                for (int round = 0; round < 400 && faults[t].empty(); ++round)
                {
                    const int k = round % kFilesEach;
                    const int seed = t * kFilesEach + k;
                    if (round % 7 == 0)
                    {
                        position[k] = (round * 131) % 3990;
                        files[k]->Seek(position[k], SEEK_SET);
                    }
                    unsigned char bytes[13];
                    const int64_t got = files[k]->Read(bytes, sizeof bytes);
                    if (got != std::min<int64_t>(sizeof bytes, 4000 - position[k]))
                    {
                        faults[t] = "short read of file " + std::to_string(seed);
                    }
                    for (int64_t i = 0; i < got && faults[t].empty(); ++i)
                    {
                        if (bytes[i] != ((position[k] + i) * 7 + seed) % 251)
                        {
                            faults[t] = "wrong byte in file " + std::to_string(seed);
                        }
                    }
                    position[k] += got;
                }
            });
    }
    threads.emplace_back(
        [&]
        {
            while (reading.load())
            {
                int error = 0;
                std::unique_ptr<PooledFile> file = PooledFile::Open(paths.back(), error);
                unsigned char byte = 0;
                if (!file || file->Read(&byte, 1) != 1 || byte != (kThreads * kFilesEach) % 251)
                {
                    faults[kThreads] = "the churning file read wrong";
                    return;
                }
            }
        });
    for (int t = 0; t < kThreads; ++t)
    {
        threads[t].join();
    }
    reading = false;
    threads.back().join();
    for (const std::string& fault : faults)
    {
        EXPECT_EQ(fault, "");
    }
    EXPECT_EQ(PooledFile::GetOpenCount(), 0u);
}

} // namespace
} // namespace VL::Host
