// The command line as real processes without a terminal: exit statuses, the
// lines on stderr, nothing on stdout but a command's output, and the image
// after the command.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/test_support.h"

namespace {

struct Outcome {
  int status;     // exit status, or 128 + signal
  bool signaled;  // ended by the signal itself, not by an exit
  std::string out, err;
};

std::string slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

class CliProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *b = getenv("ZUNA_BUILD_DIR");
    ASSERT_NE(nullptr, b) << "run through ctest";
    bin_ = std::string(b) + "/app/";
  }

  /// Runs build/app/PROG with `args`, stdin from /dev/null, in the test's
  /// directory, with stdout and stderr to files.
  Outcome run(const std::string &prog, std::vector<std::string> args, int signal = 0,
              int after_ms = 0) {
    pid_t pid = start(prog, std::move(args));
    if (signal) {
      usleep(static_cast<useconds_t>(after_ms) * 1000);
      kill(pid, signal);
    }
    return finish(pid);
  }
  /// Starts build/app/PROG as run() does; finish() waits for it.
  pid_t start(const std::string &prog, std::vector<std::string> args) {
    std::string path = bin_ + prog;
    std::vector<char *> argv{path.data()};
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string out = dir_ + "/.out", err = dir_ + "/.err";
    pid_t pid = fork();
    if (pid == 0) {
      int in = open("/dev/null", O_RDONLY);
      int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (in < 0 || o < 0 || e < 0 || chdir(dir_.c_str()) != 0) _exit(99);
      dup2(in, 0);
      dup2(o, 1);
      dup2(e, 2);
      for (int fd : closed_) close(fd);
      int p[2];
      if (broken_pipe_ && pipe(p) == 0) {
        close(p[0]);  // nobody reads: the first write raises SIGPIPE
        dup2(p[1], 1);
      }
      // Directories kept by the program's stores, and its cache (the player's
      // names, converted files), go to the test's directory, not the user's;
      // the settings are the test's own, and so is zuna-emu's default image.
      setenv("XDG_DATA_HOME", (dir_ + "/.data").c_str(), 1);
      setenv("XDG_STATE_HOME", (dir_ + "/.state").c_str(), 1);
      setenv("XDG_CACHE_HOME", (dir_ + "/.cache").c_str(), 1);
      setenv("XDG_CONFIG_HOME", (dir_ + "/.config").c_str(), 1);
      if (!path_first_.empty())
        setenv("PATH", (path_first_ + ":" + (getenv("PATH") ? getenv("PATH") : "")).c_str(), 1);
      execv(path.c_str(), argv.data());
      _exit(98);
    }
    return pid;
  }
  Outcome finish(pid_t pid) {
    int ws = 0;
    waitpid(pid, &ws, 0);
    Outcome r;
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    r.signaled = WIFSIGNALED(ws);
    r.out = slurp(dir_ + "/.out");
    r.err = slurp(dir_ + "/.err");
    return r;
  }
  /// zuna-emu on the test's image with instant timing.
  Outcome emu(std::vector<std::string> args) {
    args.insert(args.begin(), {"--image", image_, "--timing", "instant"});
    return run("zuna-emu", args);
  }

  /// A file of `bytes` reproducible bytes in the test's directory.
  std::string file(const std::string &n, size_t bytes, int seed) {
    tmp_.put(n, content(bytes, static_cast<uint32_t>(seed)));
    return tmp_.host(n);
  }

  std::string bin_;
  std::vector<int> closed_;   // standard descriptors the next run starts without
  bool broken_pipe_ = false;  // the next run's stdout: a pipe nobody reads
  std::string path_first_;    // a folder the next runs look in first for programs
  TempDir tmp_;
  const std::string dir_ = tmp_.root(), image_ = tmp_.host("player.img");
};

TEST_F(CliProcessTest, OptionsHelpAndVersionOfBothPrograms) {
  for (const char *prog : {"zuna", "zuna-emu"}) {
    std::string p = prog;
    Outcome r = run(p, {"--help"});
    EXPECT_EQ(0, r.status) << p;
    EXPECT_EQ(0u, r.out.find("Usage: " + p + " [OPTION]... [COMMAND [ARG]...]\n")) << r.out;
    EXPECT_EQ("", r.err);

    EXPECT_EQ(r.out, run(p, {"-h"}).out);

    r = run(p, {"--version"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(p + " " ZUNA_VERSION "\n", r.out);
    r = run(p, {"-V"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(p + " " ZUNA_VERSION "\n", r.out);

    r = run(p, {"-x"});
    EXPECT_EQ(2, r.status);
    EXPECT_EQ(p + ": unknown option '-x' (try --help)\n", r.err);

    r = run(p, {"--colour"});
    EXPECT_EQ(2, r.status);
    EXPECT_EQ(p + ": unknown option '--colour' (try --help)\n", r.err);
    EXPECT_EQ("", r.out);

    r = run(p, {"--base", "0x123", "ls"});
    EXPECT_EQ(2, r.status);
    EXPECT_EQ(p + ": --base '0x123' is not one of 0x378, 0x3BC, 0x278\n", r.err);

    r = run(p, {"frobnicate"});
    EXPECT_EQ(2, r.status);
    EXPECT_EQ(p + ": unknown command 'frobnicate' (try --help)\n", r.err);

    r = run(p, {"ls", "--help"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(0u, r.out.find("Usage: " + p + " ls [-1 | -l | --json]\n")) << r.out;
  }
}

TEST_F(CliProcessTest, LsWithoutATerminalAndWithoutAPlayer) {
  Outcome r = emu({"ls"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("0 file(s), 0 KB used, 32768 KB free\n", r.out);
  EXPECT_EQ("", r.err);

  r = emu({"--fault", "unplugged", "ls"});
  EXPECT_EQ(3, r.status);
  EXPECT_EQ(0u, r.err.rfind("zuna-emu: ", 0)) << r.err;
  EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
  EXPECT_EQ("", r.out);
}

TEST_F(CliProcessTest, ASyncCutPartWayIsFinishedByTheNextOne) {
  std::filesystem::create_directory(dir_ + "/music");
  for (int i = 1; i <= 3; i++) file("music/s" + std::to_string(i) + ".mp3", 5 * 32768 - 100, i);
  // About 68 erases and programs a block: the cut falls in the second song.
  Outcome r = emu({"--fault", "cut:600", "sync", "--as-is", dir_ + "/music"});
  EXPECT_EQ(1, r.status) << r.err;
  EXPECT_EQ(0u, r.err.rfind("zuna-emu: ", 0)) << r.err;
  r = emu({"ls", "-1"});
  ASSERT_EQ(0, r.status) << r.err;  // the directory is sound
  EXPECT_EQ("s1.mp3\n", r.out);

  r = emu({"sync", "--as-is", dir_ + "/music"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(0u, r.out.find("keep s1.mp3\nupload s2.mp3\nupload s3.mp3\n")) << r.out;
  std::filesystem::create_directory(dir_ + "/back");
  r = emu({"get", "--all", "-C", dir_ + "/back"});
  EXPECT_EQ(0, r.status) << r.err;
  for (const char *n : {"s1.mp3", "s2.mp3", "s3.mp3"})
    EXPECT_EQ(slurp(dir_ + "/music/" + n), slurp(dir_ + "/back/" + n)) << n;
}

TEST_F(CliProcessTest, ADownloadThatFailsPartWayLeavesNoPCFile) {
  std::string song = file("song.mp3", 30 * 32768, 1);
  ASSERT_EQ(0, emu({"put", "--as-is", song}).status);
  std::filesystem::create_directory(dir_ + "/back");
  // The player stops answering some blocks into the file (detection reads the
  // directory in normal mode, about 1.6 million accesses; a block in UHS, 137 000).
  Outcome r =
      emu({"--uhs", "--fault", "die-after:2300000", "get", "song.mp3", "-C", dir_ + "/back"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("zuna-emu: too many retries for rx block\n", r.err);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/back/song.mp3"));

  // With --force the PC's own file of that name stays as it was.
  std::string old = file("back/song.mp3", 5000, 7);
  std::string before = slurp(old);
  r = emu({"--uhs", "--fault", "die-after:2300000", "get", "--force", "song.mp3", "-C",
           dir_ + "/back"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(before, slurp(old));
  EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(dir_ + "/back"),
                             std::filesystem::directory_iterator()));  // nothing left beside it
  r = emu({"get", "--force", "song.mp3", "-C", dir_ + "/back"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(slurp(song), slurp(old));
  EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(dir_ + "/back"),
                             std::filesystem::directory_iterator()));
}

TEST_F(CliProcessTest, ASignalEndsTheCommandAtABlockBoundary) {
  std::string song = file("long.mp3", 40 * 32768, 1);
  // SIGQUIT (Ctrl-\\) as SIGTERM: no torn store, no core.
  for (int sig : {SIGTERM, SIGINT, SIGQUIT}) {
    // Sent long before the 40 blocks (about 6 s with real timing) are done.
    Outcome r = run("zuna-emu", {"--image", image_, "put", "--as-is", song}, sig, 400);
    EXPECT_EQ(128 + sig, r.status) << r.err;
    EXPECT_FALSE(r.signaled) << sig;
    // Interrupted in the transfer, or before it began; and the command
    // says it was cut short.
    const std::string why = sig == SIGINT    ? "zuna-emu: interrupted (SIGINT)\n"
                            : sig == SIGTERM ? "zuna-emu: ended by SIGTERM\n"
                                             : "zuna-emu: ended by SIGQUIT\n";
    EXPECT_TRUE(r.err == "zuna-emu: operation interrupted\n" + why ||
                r.err == "zuna-emu: 'long.mp3' left undone\n" + why)
        << r.err;
    r = emu({"ls"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("0 file(s), 0 KB used, 32768 KB free\n", r.out);
  }
}

// A download killed outright (SIGKILL, a power cut of the PC) leaves no
// short file under the song's name: the PC's own copy, or nothing.
TEST_F(CliProcessTest, AKilledDownloadNeverLeavesAShortFileUnderTheSongsName) {
  std::string song = file("long.mp3", 40 * 32768, 1);
  ASSERT_EQ(0, emu({"--uhs", "put", "--as-is", song}).status);
  std::filesystem::create_directory(dir_ + "/back");
  for (bool old : {false, true}) {
    std::string before = old ? slurp(file("back/long.mp3", 5000, 7)) : "";
    Outcome r =
        run("zuna-emu",
            {"--image", image_, "--uhs", "get", "--force", "long.mp3", "-C", dir_ + "/back"},
            SIGKILL, 4000);
    ASSERT_EQ(128 + SIGKILL, r.status) << "the download ended before the kill: " << r.err;
    if (old) {
      EXPECT_EQ(before, slurp(dir_ + "/back/long.mp3"));
    } else {
      EXPECT_FALSE(std::filesystem::exists(dir_ + "/back/long.mp3"));
    }
    for (const auto &e : std::filesystem::directory_iterator(dir_ + "/back"))
      std::filesystem::remove(e.path());
  }
}

TEST_F(CliProcessTest, VerboseNamesEachFileDoneAndABusyImageIsStatus3) {
  std::string a = file("a.mp3", 40000, 1), b = file("b.mp3", 5000, 2);
  Outcome r = emu({"-v", "put", "--as-is", a, b});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("uploaded a.mp3\nuploaded b.mp3\n", r.out);
  EXPECT_EQ("", r.err);
  std::filesystem::create_directory(dir_ + "/back");
  r = emu({"--verbose", "get", "--all", "-C", dir_ + "/back"});
  EXPECT_EQ("downloaded a.mp3\ndownloaded b.mp3\n", r.out);
  r = emu({"-v", "rm", "a.mp3"});
  EXPECT_EQ("deleted a.mp3\n", r.out);
  r = emu({"rm", "b.mp3"});  // without -v: nothing
  EXPECT_EQ("", r.out);

  // Another zuna-emu on the image: the player cannot be reached (3), as for
  // a port another program holds; not a usage error.
  int fd = open(image_.c_str(), O_RDWR);
  ASSERT_LE(0, fd);
  ASSERT_EQ(0, flock(fd, LOCK_EX | LOCK_NB));
  r = emu({"ls"});
  // What needs no player runs all the same: info of a PC file, a command's help.
  Outcome info = emu({"info", a}), help = emu({"ls", "--help"});
  close(fd);
  EXPECT_EQ(3, r.status);
  EXPECT_EQ("zuna-emu: image " + image_ + " is in use by another emulated player\n", r.err);
  EXPECT_NE(3, info.status) << info.err;
  EXPECT_EQ(0u, info.out.find(a + "\n")) << info.out;
  EXPECT_EQ(0, help.status) << help.err;
}

TEST_F(CliProcessTest, AClosedPipeEndsTheCommandAsASignalDoes) {
  std::filesystem::create_directory(dir_ + "/music");
  for (int i = 1; i <= 3; i++) file("music/s" + std::to_string(i) + ".mp3", 6 * 32768 - 9, i);
  broken_pipe_ = true;
  Outcome r = emu({"sync", "--as-is", dir_ + "/music"});
  broken_pipe_ = false;
  // `sync DIR | head -1`: the program ends itself, with the status a closed
  // pipe gives and a word on stderr, its directory stored whole.
  EXPECT_FALSE(r.signaled);
  EXPECT_EQ(128 + SIGPIPE, r.status);
  EXPECT_NE("", r.err);
  EXPECT_EQ(0, emu({"check"}).status);
}

TEST_F(CliProcessTest, ClosedStandardDescriptorsNeverReceiveTheImage) {
  std::string song = file("a.mp3", 3 * 32768 - 5, 1);
  ASSERT_EQ(0, emu({"put", "--as-is", song}).status);
  // Each command writes to the descriptor it starts without: its output, its
  // error message, or (fd 0) a question's answer read from it.
  const struct {
    std::vector<int> closed;
    std::vector<std::string> args;
  } cases[] = {
      {{1}, {"ls"}}, {{2}, {"rm", "nosuch.mp3"}}, {{1, 2}, {"get", "nosuch.mp3"}},
      {{0}, {"ls"}}, {{0, 1, 2}, {"check"}},
  };
  for (const auto &c : cases) {
    closed_ = c.closed;
    (void)emu(c.args);
    closed_.clear();
    Outcome r = emu({"ls", "-1"});
    EXPECT_EQ(0, r.status) << c.args[0] << " without fd " << c.closed[0] << ": " << r.err;
    EXPECT_EQ("a.mp3\n", r.out);
    EXPECT_EQ(0, emu({"check"}).status) << c.args[0];
  }
}

// Process `pid` as /proc shows it: its state letter ('?' once it is gone)
// and its parent.
struct ProcState {
  char state;
  int parent;
};
ProcState proc_state(int pid) {
  const std::string s = slurp("/proc/" + std::to_string(pid) + "/stat");
  const size_t name_end = s.rfind(')');
  if (name_end == std::string::npos || name_end + 4 >= s.size()) return {'?', 0};
  return {s[name_end + 2], atoi(s.c_str() + name_end + 4)};
}

// A decoder that never answers goes with the program even when that is
// killed outright, where no handler of its own runs: the kernel ends it.
TEST_F(CliProcessTest, AHungDecoderDiesWithTheProgramKilledOutright) {
  const std::string pid_file = dir_ + "/ffmpeg.pid";
  tmp_.put("bin/ffmpeg", "#!/bin/sh\necho $$ > '" + pid_file + "'\nexec sleep 100000\n");
  ASSERT_EQ(0, chmod(tmp_.host("bin/ffmpeg").c_str(), 0755));
  path_first_ = tmp_.host("bin");
  // No library reads it; its name is one the ffmpeg program reads.
  tmp_.put("a.aac", std::string(20000, '\0'));
  const struct {
    const char *prog;
    std::vector<std::string> args;
  } cases[] = {
      {"zuna-emu", {"--image", image_, "--timing", "instant", "put", "a.aac"}},
      {"zuna", {"info", "a.aac"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.prog);
    std::filesystem::remove(pid_file);
    const pid_t prog = start(c.prog, c.args);
    // The child once it runs the hung program (the script's exec done).
    int child = 0;
    for (int i = 0; i < 6000 && !child; i++) {
      const int p = atoi(slurp(pid_file).c_str());
      if (p > 0 && slurp("/proc/" + std::to_string(p) + "/cmdline").rfind("sleep", 0) == 0)
        child = p;
      else
        usleep(10000);
    }
    EXPECT_NE(0, child) << "the decoder never started";
    if (child) {
      EXPECT_EQ(prog, proc_state(child).parent);
    }
    kill(prog, SIGKILL);
    EXPECT_EQ(128 + SIGKILL, finish(prog).status);
    if (!child) continue;
    // Gone, or dead and not yet collected by its new parent.
    bool gone = false;
    for (int i = 0; i < 1000 && !gone; i++) {
      const char st = proc_state(child).state;
      gone = st == '?' || st == 'Z' || st == 'X';
      if (!gone) usleep(10000);
    }
    EXPECT_TRUE(gone) << "the decoder " << child << " outlived the program";
    if (!gone) kill(child, SIGKILL);
  }
  path_first_.clear();
}

// 0.1 s of silence, 8 kHz mono 16-bit: as much WAV as the probe needs.
std::string silent_wav() {
  std::string w(
      "RIFF\x64\x06\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0"
      "data\x40\x06\0\0",
      44);
  return w + std::string(1600, '\0');
}

TEST_F(CliProcessTest, TheSettingsFileIsReadAtStartAndItsBadLinesChangeNoStatus) {
  tmp_.mkdir(".config/zuna");
  tmp_.put(".config/zuna/zuna.conf", "link = uhs\nlevel = loud\n");
  for (const char *prog : {"zuna", "zuna-emu"}) {
    Outcome r = std::string(prog) == "zuna" ? run(prog, {"config"}) : emu({"ls"});
    EXPECT_EQ(0, r.status) << prog << ": " << r.err;
    EXPECT_EQ(std::string(prog) + ": " + dir_ +
                  "/.config/zuna/zuna.conf:2: level takes off, track or album, not 'loud': off "
                  "is used\n",
              r.err);
  }
  Outcome r = run("zuna", {"config"});
  EXPECT_NE(std::string::npos,
            r.out.find("link        = uhs     # " + dir_ + "/.config/zuna/zuna.conf:1\n"))
      << r.out;
}

TEST_F(CliProcessTest, TheAudioModuleIsLoadedOnFirstUseFromTheProgramsFolderOnly) {
  tmp_.put("tone.wav", silent_wav());
  // What the dynamic loader opens: nothing of audio for a command that
  // probes no file, the module and its libraries for one that does.
  setenv("LD_DEBUG", "files", 1);
  Outcome ls = emu({"ls"});
  Outcome info = run("zuna", {"info", "tone.wav"});
  unsetenv("LD_DEBUG");
  EXPECT_EQ(0, ls.status) << ls.err;
  EXPECT_EQ(std::string::npos, ls.err.find("zuna-audio.so"));
  for (const char *lib :
       {"libtag", "libmpg123", "libsndfile", "libmp3lame", "libsoxr", "libebur128"})
    EXPECT_EQ(std::string::npos, ls.err.find(lib)) << lib;
  EXPECT_NE(std::string::npos, info.err.find("zuna-audio.so"));
  EXPECT_NE(std::string::npos, info.err.find("libtag"));
  EXPECT_NE(std::string::npos, info.err.find("libsoxr"));
  EXPECT_NE(std::string::npos, info.out.find("format:  WAV, 8000 Hz, mono")) << info.out;

  // The program copied alone into a folder finds no module: the file is
  // not read, and the reason says what to do.
  tmp_.mkdir("alone");
  for (const char *p : {"zuna", "zuna-emu"})
    std::filesystem::copy_file(bin_ + p, tmp_.host(std::string("alone/") + p));
  const std::string built = bin_;
  bin_ = tmp_.host("alone/");
  Outcome r = run("zuna", {"info", "tone.wav"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", r.out);
  const std::string missing =
      "the module zuna-audio.so is missing beside the program and in ../lib/zuna/modules: "
      "reinstall Zuna";
  EXPECT_EQ("zuna: tone.wav: " + missing + "\n", r.err);
  // No song can be judged, so none goes up as it is.
  r = emu({"put", "tone.wav"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("zuna-emu: tone.wav: " + missing + ": not copied\n", r.err);
  bin_ = built;
  EXPECT_EQ("", emu({"ls", "-1"}).out);
  bin_ = tmp_.host("alone/");
  // Nor does a file of that name that is no module.
  tmp_.put("alone/zuna-audio.so", "not a module");
  r = run("zuna", {"info", "tone.wav"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(0u, r.err.find("zuna: tone.wav: the module " + tmp_.host("alone/zuna-audio.so") +
                           " cannot be loaded: "))
      << r.err;
}

TEST_F(CliProcessTest, InfoKeepsWhatItLearntForTheNextCommandInBothPrograms) {
  // info reaches no player; what it learnt of a file is kept all the same,
  // so that a second info over a library probes and measures nothing again.
  tmp_.put("tone.wav", silent_wav());
  const std::string index = dir_ + "/.cache/zuna/library-index";
  for (const char *prog : {"zuna", "zuna-emu"}) {
    std::filesystem::remove(index);
    Outcome r = run(prog, {"info", "tone.wav"});
    EXPECT_NE(std::string::npos, r.out.find("format:  WAV")) << prog << ": " << r.err;
    EXPECT_TRUE(std::filesystem::exists(index)) << prog;
  }
}

}  // namespace
