// Files the host writes are replaced whole or not at all: a write that fails
// (a file-size limit, a killed process, an unwritable folder) leaves the old
// file as it was, and the new file keeps the old one's permissions.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/object_files.h"
#include "common/atomic_file.h"
#include "core/child_process.h"
#include "engine/ticks.h"
#include "images/object_readers.h"
#include "support/host_fixture.h"

namespace velcor {
namespace {

namespace fs = std::filesystem;
using testing::ChildOutcome;
using testing::HostFixture;
using testing::RunInChild;
using testing::WriteOut;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void Put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The names in a folder, sorted.
std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Permission bits plus setuid, setgid and sticky. The stat result is not checked, so a missing
// file reads as 0.
unsigned ModeOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// Each test works in an "out" folder under the fixture's appDir. The umask is fixed at 022, so
// "0666 less the umask" is always 0644, and it is restored afterwards.
class AtomicFile : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        dir = appDir + "out/";
        fs::create_directories(dir);
        oldUmask = ::umask(022);
    }
    void TearDown() override {
        ::umask(oldUmask);
        // Gives the owner full rights on the folder again, since one test makes it read-only.
        fs::permissions(dir, fs::perms::owner_all);
        HostFixture::TearDown();
    }
    std::string dir;
    mode_t oldUmask = 0;
    const std::string oldText = "the old content, which must survive a failed write\n";
};

TEST_F(AtomicFile, ReplacesTheFileAndKeepsItsPermissions) {
    const struct {
        const char* what;
        int oldMode;  // -1: no old file
        int mode;     // the mode asked for
        unsigned want;
    } cases[] = {
        {"a new file gets 0666 less the umask", -1, AtomicFileWriter::kKeepMode, 0644},
        {"a new file with a given mode", -1, 0600, 0600},
        {"an old file's permissions are kept", 0640, AtomicFileWriter::kKeepMode, 0640},
        {"an old file's unusual permissions too", 0604, AtomicFileWriter::kKeepMode, 0604},
        {"a given mode wins over the old file's", 0644, 0600, 0600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir + "f.txt";
        // Each case starts without a file, so an old file exists only where the case creates one.
        fs::remove(path);
        if (c.oldMode >= 0) {
            Put(path, oldText);
            ::chmod(path.c_str(), static_cast<mode_t>(c.oldMode));
        }
        std::string error;
        ASSERT_TRUE(WriteFileAtomically(path, std::string("new\n"), error, c.mode)) << error;
        EXPECT_EQ("new\n", Slurp(path));
        EXPECT_EQ(c.want, ModeOf(path));
        EXPECT_EQ(std::vector<std::string>{"f.txt"}, Names(dir)) << "no temporary file is left";
    }
    // Written in pieces, and given up: the old file stays and the temporary goes.
    {
        // The writer is destroyed without commit, which is the giving-up path under test.
        AtomicFileWriter w(dir + "f.txt");
        ASSERT_TRUE(w.open());
        EXPECT_TRUE(w.write("piece one, "));
        EXPECT_EQ(dir, w.temporaryPath().substr(0, dir.size())) << "the temporary lies beside the target";
        EXPECT_TRUE(w.write(std::string("piece two")));
    }
    EXPECT_EQ("new\n", Slurp(dir + "f.txt"));
    EXPECT_EQ(std::vector<std::string>{"f.txt"}, Names(dir));
}

// Contents of several MiB go in steps, in one write or in pieces that do not
// fall on the steps: the file holds every byte in order, old file or not.
TEST_F(AtomicFile, LargeContentsArriveWholeWhateverThePieces) {
    // 2.5 MiB plus 7 bytes: no piece size below divides it evenly. Each byte depends on its
    // position, so a piece written out of place or twice changes the file.
    std::string big((5u << 20) / 2 + 7, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
    const std::string path = dir + "big.bin";
    // The pieces are the whole content, just over 1 MiB, and 700000 bytes. Every round after the
    // first replaces the previous round's file.
    for (const std::size_t piece : {big.size(), std::size_t{(1u << 20) + 3}, std::size_t{700000}}) {
        SCOPED_TRACE(::testing::Message() << "pieces of " << piece << " bytes");
        AtomicFileWriter w(path);
        ASSERT_TRUE(w.open());
        for (std::size_t at = 0; at < big.size(); at += piece)
            ASSERT_TRUE(w.write(big.data() + at, std::min(piece, big.size() - at)));
        ASSERT_TRUE(w.commit()) << w.error();
        EXPECT_TRUE(Slurp(path) == big);
        EXPECT_EQ(std::vector<std::string>{"big.bin"}, Names(dir));
    }
}

TEST_F(AtomicFile, ALinkStaysALinkToTheNewContent) {
    Put(dir + "real.bin", oldText);
    fs::create_symlink("real.bin", dir + "link.bin");
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(dir + "link.bin", std::string("via the link"), error)) << error;
    EXPECT_TRUE(fs::is_symlink(dir + "link.bin"));
    EXPECT_EQ("via the link", Slurp(dir + "real.bin"));
}

TEST_F(AtomicFile, OnlyARegularFileIsReplaced) {
    fs::create_directories(dir + "folder");
    ASSERT_EQ(0, ::mkfifo((dir + "pipe").c_str(), 0600));
    for (const char* name : {"folder", "pipe"}) {
        SCOPED_TRACE(name);
        std::string error;
        EXPECT_FALSE(WriteFileAtomically(dir + name, std::string("x"), error));
        EXPECT_NE(std::string::npos, error.find("not a regular file")) << error;
    }
    EXPECT_TRUE(fs::is_directory(dir + "folder"));
    EXPECT_TRUE(fs::is_fifo(dir + "pipe"));
    EXPECT_EQ((std::vector<std::string>{"folder", "pipe"}), Names(dir));
}

// Every file the host writes goes through the same writer: under a file-size
// limit too small for the new content, each fails and leaves its old file
// whole, with no temporary left behind.
TEST_F(AtomicFile, AWriteBeyondTheFileSizeLimitLeavesTheOldFileWhole) {
    std::vector<std::uint8_t> image(4096, 0xA5);
    // The data folder is pointed at the test folder so the result file lands where it is checked.
    Core(*host).dataDir = dir;
    // The log is made longer than the 4-byte limit used below, so writing it has to fail.
    for (int i = 0; i < 10; ++i) host->LogLine("a log line long enough to pass the limit");
    const struct {
        const char* what;
        std::string name;
        std::function<bool(const std::string&)> write;  // true: the writer reported success
    } writers[] = {
        {"the writer itself", "plain.txt",
         [](const std::string& p) {
             std::string error;
             return WriteFileAtomically(p, std::string(64 << 10, 'n'), error);
         }},
        {"a binary save", "main.bin",
         [&](const std::string& p) {
             std::string error;
             return WriteBinary(p, image.data(), 0, static_cast<std::int64_t>(image.size()) - 1, error);
         }},
        {"a log file", "EFM_x.log", [&](const std::string& p) { return host->writeLog(p); }},
        {"the result file", kResultFileName,
         [&](const std::string&) {
             WriteResultFile(Core(*host));
             return op.boxes.empty();
         }},
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.what);
        const std::string path = dir + w.name;
        Put(path, oldText);
        // The limit applies only inside the child process. The child reports back through its exit
        // code: 3 if the limit could not be set, 1 if the writer claimed success, 0 if it reported
        // failure.
        const ChildOutcome child = RunInChild([&](int) {
            ::signal(SIGXFSZ, SIG_IGN);
            // With SIGXFSZ ignored, passing the 4-byte limit makes the write return an error
            // instead of killing the process.
            const rlimit limit{4, 4};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
            return w.write(path) ? 1 : 0;
        });
        ASSERT_TRUE(child.finished);
        EXPECT_EQ(0, child.exitCode) << "the write must report its failure";
        EXPECT_EQ(oldText, Slurp(path));
        EXPECT_EQ(std::vector<std::string>{w.name}, Names(dir));
        // Removes the file so the next writer's folder check sees only its own file.
        fs::remove(path);
    }
}

TEST_F(AtomicFile, AWriterKilledMidWriteLeavesTheOldFileWhole) {
    const std::string path = dir + "main.bin";
    Put(path, oldText);
    int ready[2];
    // The child signals through this pipe once 1 MiB sits in the temporary file, so the kill lands
    // in the middle of the write.
    ASSERT_EQ(0, ::pipe(ready));
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(ready[0]);
        AtomicFileWriter w(path);
        const std::string half(1 << 20, 'h');
        if (!w.open() || !w.write(half) || ::write(ready[1], "r", 1) != 1) ::_exit(1);
        for (;;) ::pause();  // killed here, in the middle of the file
    }
    ::close(ready[1]);
    char c = 0;
    // The parent closed its write end above, so this read returns 0 if the child exits before
    // signalling, instead of blocking forever.
    const ssize_t got = ::read(ready[0], &c, 1);
    ::close(ready[0]);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_EQ(1, got) << "the child did not get to write";
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(oldText, Slurp(path));
    // The next write goes through in spite of the orphaned temporary.
    std::string error;
    // The temporary left by the killed child must not block a later write.
    EXPECT_TRUE(WriteFileAtomically(path, std::string("after"), error)) << error;
    EXPECT_EQ("after", Slurp(path));
}

TEST_F(AtomicFile, AnUnwritableFolderGivesAClearError) {
    const std::string path = dir + "user.bin";
    Put(path, oldText);
    // The folder becomes read-only while the file itself stays writable, so only creating a file
    // beside it can fail.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    // Permissions do not hold root back: the write runs as an ordinary user.
    const ChildOutcome child = RunInChild([&](int out) {
        // Root would ignore the folder's permissions, so it switches to uid and gid 65534. Exit
        // code 3 means the switch failed.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 3;
        std::string error;
        if (WriteFileAtomically(path, std::string("new"), error)) return 1;
        WriteOut(out, error);
        return 0;
    });
    ASSERT_TRUE(child.finished);
    ASSERT_EQ(0, child.exitCode) << "the write must fail";
    EXPECT_NE(std::string::npos, child.output.find("Permission denied")) << child.output;
    // The error must quote the folder path, without a trailing slash.
    EXPECT_NE(std::string::npos, child.output.find("\"" + appDir + "out\"")) << "names the folder: " << child.output;
    EXPECT_EQ(oldText, Slurp(path));
    EXPECT_EQ(std::vector<std::string>{"user.bin"}, Names(dir));
}

}  // namespace
}  // namespace velcor
