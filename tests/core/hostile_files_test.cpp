// Files that are not what they claim: every reader opens through InputFile
// (a pipe, a device, a folder or a file over its kind's size is refused at
// once, reads never go past the size at open time), every save goes through
// AtomicFileWriter (a device node, a pipe or a folder is never replaced, a
// link is written through), and text from files is printable before it
// reaches a terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/atomic_file.h"
#include "common/input_file.h"
#include "common/stop_signals.h"
#include "common/terminal_text.h"
#include "images/image_buffers.h"
#include "images/key_files.h"
#include "images/object_readers.h"
#include "images/project_store.h"
#include "core/child_process.h"

namespace velcor {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class HostileFiles : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = (fs::temp_directory_path() / (std::string("velcor-hostile-") + info->name())).string() + "/";
        fs::remove_all(dir);
        fs::create_directories(dir);
        ASSERT_EQ(0, ::mkfifo((dir + "fifo").c_str(), 0600));
        fs::create_directories(dir + "folder");
        // Sparse: no disk space, but larger than every kind's limit.
        const int fd = ::open((dir + "huge").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(0, ::ftruncate(fd, 8LL << 30));
        ::close(fd);
        std::ofstream(dir + "small.txt") << "line one\nline two\n";
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string dir;
};

TEST_F(HostileFiles, OnlyRegularFilesWithinTheKindsLimitAreOpened) {
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {dir + "fifo", "named pipe (FIFO)"},
        {"/dev/zero", "character device"},
        {dir + "folder", "folder"},
        {dir + "huge", "more than the"},
        {dir + "missing", "No such file"},
    };
    for (const InputKind kind : {InputKind::ObjectFile, InputKind::Project, InputKind::KeyFile, InputKind::SeFirmware,
                                 InputKind::ConnectionFile, InputKind::CodesFile, InputKind::SettingsFile}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.path + " as " + InputKindName(kind));
            const auto start = std::chrono::steady_clock::now();
            InputFile file;
            std::string error;
            EXPECT_FALSE(file.open(c.path, kind, error));
            EXPECT_NE(std::string::npos, error.find(c.reason)) << error;
            EXPECT_FALSE(file.isOpen());
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "the open waited";
        }
    }
    std::string text, error;
    ASSERT_TRUE(ReadInputFile(dir + "small.txt", InputKind::KeyFile, text, error)) << error;
    EXPECT_EQ("line one\nline two\n", text);
}

TEST_F(HostileFiles, AFileThatGrowsIsReadAsItWasOpened) {
    InputFile file;
    std::string error;
    ASSERT_TRUE(file.open(dir + "small.txt", InputKind::CodesFile, error)) << error;
    std::ofstream(dir + "small.txt", std::ios::app) << std::string(1 << 20, 'x');
    char buffer[4096];
    EXPECT_EQ(18, file.readFull(buffer, sizeof buffer, error));
    EXPECT_EQ(0, file.read(buffer, sizeof buffer, error));
}

// The readers themselves, not only a check in front of them.
TEST_F(HostileFiles, EveryReaderRefusesAPipeADeviceAFolderAndAHugeFile) {
    ImageBuffers images;
    for (const std::string& path : {dir + "fifo", std::string("/dev/zero"), dir + "folder", dir + "huge"}) {
        SCOPED_TRACE(path);
        std::uint32_t sum = 0, start = 0, end = 0;
        ReadTarget target;
        target.dest = images.mainImage();
        target.destWindow = 1024;
        target.info = images.infoImage();
        const auto never = [](int, int) { return false; };
        EXPECT_FALSE(ReadIntelHex(path, target, sum, start, end, never).opened);
        EXPECT_FALSE(ReadSRecord(path, target, sum, start, end, never).opened);
        EXPECT_FALSE(ReadBinary(path, images.mainImage(), 1024, end, sum).opened);
        ProjectImage project;
        std::string error;
        EXPECT_EQ(kProjectIoError, ReadProjectImage(path, project, error));
        KeyReadResult keys;
        EXPECT_FALSE(ReadKeyFile(KeyFileKind::Aes, path, images.keyArea.data(), keys, error));
    }
}

TEST_F(HostileFiles, SavesNeverReplaceWhatIsNotARegularFile) {
    const std::string out = dir + "out/";
    fs::create_directories(out + "real");
    ASSERT_EQ(0, ::mkfifo((out + "pipe").c_str(), 0600));
    fs::create_directories(out + "folder");
    fs::create_symlink("pipe", out + "link-to-pipe");
    fs::create_symlink("loop-b", out + "loop-a");
    fs::create_symlink("loop-a", out + "loop-b");
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(0, ::mknod((out + "null").c_str(), S_IFCHR | 0666, makedev(1, 3)));
    }
    for (const char* name : {"pipe", "folder", "link-to-pipe", "loop-a", "null"}) {
        if (std::string(name) == "null" && !root) continue;
        SCOPED_TRACE(name);
        std::string error;
        EXPECT_FALSE(WriteFileAtomically(out + name, std::string("x"), error));
        EXPECT_FALSE(error.empty());
    }
    EXPECT_TRUE(fs::is_fifo(out + "pipe"));
    EXPECT_TRUE(fs::is_directory(out + "folder"));
    EXPECT_TRUE(fs::is_symlink(out + "link-to-pipe"));
    EXPECT_TRUE(fs::is_symlink(out + "loop-a"));
    if (root) {
        EXPECT_TRUE(fs::is_character_file(out + "null"));
    }

    // Links are written through, also into another folder and to a file
    // that does not exist yet; the temporary lies beside the target.
    fs::create_symlink("real/target", out + "link");
    fs::create_symlink(out + "real/new", out + "dangling");
    for (const char* name : {"link", "dangling"}) {
        SCOPED_TRACE(name);
        AtomicFileWriter w(out + name);
        ASSERT_TRUE(w.open()) << w.error();
        EXPECT_EQ(out + "real/", w.temporaryPath().substr(0, out.size() + 5));
        ASSERT_TRUE(w.write(std::string("through ") + name));
        ASSERT_TRUE(w.commit()) << w.error();
        EXPECT_TRUE(fs::is_symlink(out + name));
    }
    EXPECT_EQ("through link", Slurp(out + "real/target"));
    EXPECT_EQ("through dangling", Slurp(out + "real/new"));
}

// The project writer had a save of its own that replaced a device node or a
// pipe by a regular file and a link by a file.
TEST_F(HostileFiles, AProjectIsSavedThroughTheSameWriter) {
    ProjectImage project;
    project.partName = "EFM32G210F128";
    project.mainFlash.assign(1024, 0x5A);
    project.userData.assign(kProjectUserDataLength, 0xFF);
    const RandomByteSource random = [] { return std::uint8_t{7}; };
    ASSERT_EQ(0, ::mkfifo((dir + "job.PJV").c_str(), 0600));
    EXPECT_FALSE(WriteProjectBytes(dir + "job.PJV", project, random).ok);
    EXPECT_TRUE(fs::is_fifo(dir + "job.PJV"));
    fs::create_directories(dir + "real");
    fs::create_symlink("real/job.PJV", dir + "link.PJV");
    const ProjectWriteResult r = WriteProjectBytes(dir + "link.PJV", project, random);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(fs::is_symlink(dir + "link.PJV"));
    ProjectImage back;
    std::string error;
    EXPECT_EQ(kProjectOk, ReadProjectImage(dir + "real/job.PJV", back, error)) << error;
}

// SIGTERM in the middle of a save, with no event loop to run a shutdown: the
// process ends with the given code, the temporary goes, the old file stays.
// A read that waits (a pipe opened the blocking way) ends the same way.
TEST_F(HostileFiles, AStopSignalEndsTheProcessAndRemovesTheTemporaryOfASave) {
    const std::string target = dir + "kept.txt";
    std::ofstream(target) << "old";
    const auto outcome = testing::RunInChild([&](int) {
        ExitOnStopSignals(8);
        AtomicFileWriter w(target);
        if (!w.open() || !w.write(std::string("half of the new"))) return 1;
        ::raise(SIGTERM);
        return 2;
    });
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(8, outcome.exitCode);
    EXPECT_EQ("old", Slurp(target));
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(std::string::npos, e.path().filename().string().find(".tmp")) << e.path();

    const auto blocked = testing::RunInChild([&](int) {
        ExitOnStopSignals(8);
        ::alarm(0);
        std::thread([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            ::kill(::getpid(), SIGTERM);
        }).detach();
        const int fd = ::open((dir + "fifo").c_str(), O_RDONLY);  // waits for a writer that never comes
        return fd >= 0 ? 3 : 4;
    }, std::chrono::seconds(5));
    ASSERT_TRUE(blocked.finished) << "the signal did not end a blocked open";
    EXPECT_EQ(8, blocked.exitCode);
}

TEST(TerminalText, ControlCharactersAreEscapedPrintableTextStays) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"EFM32G210F128", "EFM32G210F128"},
        {"芯片擦除 C1：开始", "芯片擦除 C1：开始"},
        {"name\x1b]0;owned\x07", "name\\x1B]0;owned\\x07"},
        {"a\nb\rc\td", "a\\x0Ab\\x0Dc\\x09d"},
        {"del\x7f", "del\\x7F"},
        {"c1 \xc2\x9b" "31m", "c1 \\xC2\\x9B31m"},           // U+009B, the one-byte CSI
        {"bad \xff\xfe utf8 \xe4\xb8", "bad \\xFF\\xFE utf8 \\xE4\\xB8"},
        {"rtl \xe2\x80\xae" "gpj.exe", "rtl \\xE2\\x80\\xAEgpj.exe"},  // U+202E
        {"C:\\Jobs\\a.hex", "C:\\Jobs\\a.hex"},
        {"\x1B[2J\x07" "code", "\\x1B[2J\\x07code"},  // a station's code that would clear the screen
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"\xFF\xC3", "\\xFF\\xC3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(c.out, TerminalSafe(c.in));
        EXPECT_EQ(c.in == c.out, IsTerminalSafe(c.in));
    }
}

}  // namespace
}  // namespace velcor
