// The layer order of the tree, checked on its includes and on the libraries
// its build links. Every folder may use its own headers and those of the
// folders below it; a test may also use the emulated player (its player) and
// the test support; the programs on top (bench/, fuzz/) may use everything.
// The one call that goes up, the link's progress routine before each block,
// is a hook set through devicelink/progress.h, so nothing goes up for it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Folder {
  const char *name;
  const char *code;   // folders its code may include besides its own; "*" all
  const char *tests;  // folders its tests may include besides those and emulator/
  bool test_support;  // only tests and the programs on top may include it
};

// Lowest first. A new folder needs a row here and a line in the README's layout.
// A folder of test support may include every layer ("*", true).
const std::vector<Folder> folders = {
    {"platform", "", "", false},
    {"emulator", "platform", "devicelink", false},  // the model the link is tested against
    {"audio", "platform", "", false},               // what a file holds as music
    {"devicelink", "platform", "", false},
    {"ui", "platform devicelink", "", false},
    {"session", "platform devicelink ui audio", "", false},
    {"app", "platform devicelink ui session audio", "", false},
    {"fakeppdev", "*", "", true},  // the ppdev stand-in: tests, benchmarks, journeys
    {"bench", "*", "", false},
    {"fuzz", "*", "", false},
    {"e2e", "*", "", false},
    {"checks", "", "", false},
};

// The program files of app/ that plug a player in: the emulated one may be
// included there, and nowhere else outside tests.
bool is_program(const std::string &folder, const std::string &file) {
  return folder == "app" && file.rfind("main_", 0) == 0;
}

bool is_test_file(const std::string &file) {
  return (file.size() > 9 && file.compare(file.size() - 9, 9, "_test.cpp") == 0) ||
         file.find("_testutil.") != std::string::npos || file.rfind("test_", 0) == 0;
}

bool is_source(const fs::path &p) {
  return p.extension() == ".cpp" || p.extension() == ".h";
}

const Folder *find_folder(const std::vector<Folder> &order, const std::string &name) {
  for (const Folder &f : order)
    if (name == f.name) return &f;
  return nullptr;
}

bool listed(const char *list, const std::string &name) {
  std::istringstream in(list);
  std::string w;
  while (in >> w)
    if (w == "*" || w == name) return true;
  return false;
}

// The path of an #include line, or "" for any other line.
std::string included(const std::string &line) {
  size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos || line[i] != '#') return "";
  i = line.find_first_not_of(" \t", i + 1);
  if (i == std::string::npos || line.compare(i, 7, "include") != 0) return "";
  i = line.find_first_not_of(" \t", i + 7);
  if (i == std::string::npos || (line[i] != '"' && line[i] != '<')) return "";
  size_t end = line.find(line[i] == '"' ? '"' : '>', i + 1);
  if (end == std::string::npos) return "";
  return line.substr(i + 1, end - i - 1);
}

// Whether `folder`'s code (its tests, its program files) may use `to`.
bool may_use(const Folder &folder, const Folder &to, bool test, bool program) {
  const std::string name = to.name;
  if (name == folder.name || listed(folder.code, name)) return true;
  if (test && (name == "emulator" || to.test_support || listed(folder.tests, name))) return true;
  return program && name == "emulator";
}

// ", which F/ may not use (its code may include ...)", for a fault.
std::string rights(const Folder &folder, bool test) {
  std::string may = folder.name;
  std::istringstream more(std::string(folder.code) + " " + (test ? folder.tests : ""));
  for (std::string w; more >> w;) may += " " + w;
  if (test && folder.name != std::string("emulator")) may += " emulator";
  if (test) may += " and the test support";
  return std::string(", which ") + folder.name + "/ may not use (" +
         (test ? "its tests" : "its code") + " may include " + may + ")";
}

// The headers of the audio libraries: only the audio module's files
// (*_lib.cpp, *_lib.h) and audio/'s tests and test audio include them.
bool audio_library_header(const std::string &inc) {
  for (const char *h : {"mpg123.h", "sndfile.h", "lame/", "taglib/", "soxr.h", "ebur128.h"})
    if (inc.rfind(h, 0) == 0) return true;
  return false;
}

bool audio_module_file(const Folder &folder, const std::string &file, bool test) {
  return folder.name == std::string("audio") && (test || file.find("_lib.") != std::string::npos);
}

// One fault per include that breaks the order, as "file:line: what".
void check_file(const fs::path &root, const fs::path &path, const std::vector<Folder> &order,
                const Folder &folder, std::vector<std::string> &faults) {
  const std::string rel = fs::relative(path, root).generic_string();
  const std::string file = path.filename().string();
  const bool test = folder.test_support || is_test_file(file);
  std::ifstream in(path);
  std::string line;
  for (int n = 1; std::getline(in, line); n++) {
    const std::string inc = included(line);
    if (inc.empty()) continue;
    const std::string where = rel + ":" + std::to_string(n) + ": ";
    if (audio_library_header(inc) && !audio_module_file(folder, file, test)) {
      faults.push_back(where + "includes " + inc +
                       ", an audio library, outside the audio module (audio/*_lib.cpp)");
      continue;
    }
    if (inc.find("..") != std::string::npos) {
      faults.push_back(where + "includes " + inc + ": write includes from the top of the tree");
      continue;
    }
    const size_t slash = inc.find('/');
    if (slash == std::string::npos) continue;  // the folder's own or the system's
    const std::string to = inc.substr(0, slash);
    const Folder *target = find_folder(order, to);
    if (!target) continue;  // a library's header, such as <gtest/gtest.h>
    const bool top = listed(folder.code, "*");
    if (!test && !top &&
        (target->test_support || is_test_file(fs::path(inc).filename().string()))) {
      faults.push_back(where + "includes " + inc + ", test support, into the program");
      continue;
    }
    if (may_use(folder, *target, test, is_program(folder.name, file))) continue;
    faults.push_back(where + "includes " + inc + rights(folder, test));
  }
}

// The folder a library of the build comes from: zuna_<folder>, its position
// independent copy zuna_<folder>_pic, and zuna_terminal and zuna_testsupport
// of platform/.
const Folder *library_folder(const std::vector<Folder> &order, std::string lib) {
  if (lib.rfind("zuna_", 0) != 0) return nullptr;
  lib = lib.substr(5);
  if (lib == "terminal" || lib == "testsupport") lib = "platform";
  if (lib.size() > 4 && lib.compare(lib.size() - 4, 4, "_pic") == 0) lib.resize(lib.size() - 4);
  return find_folder(order, lib);
}

// A library of test support, by its name, as test_support.cpp is by its own.
bool is_support_library(const std::string &lib) {
  return lib.find("test") != std::string::npos;
}

// One fault per library that a folder's CMakeLists.txt links against the
// order: zuna_library(LIB DEPS...), zuna_tests(NAME DEPS...) and
// target_link_libraries(TARGET ... DEPS...), judged by the folder of the
// target (a program takes the folder it is built in).
void check_links(const fs::path &root, const fs::path &path, const std::vector<Folder> &order,
                 const Folder &folder, std::vector<std::string> &faults) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  std::string text = all.str();
  for (size_t i = 0; i < text.size(); i++)  // comments out, lines kept
    if (text[i] == '#')
      while (i < text.size() && text[i] != '\n') text[i++] = ' ';
  const std::string rel = fs::relative(path, root).generic_string();
  for (const char *command : {"zuna_library(", "zuna_tests(", "target_link_libraries("}) {
    for (size_t at = text.find(command); at != std::string::npos; at = text.find(command, at + 1)) {
      if (at > 0 && (isalnum((unsigned char)text[at - 1]) || text[at - 1] == '_')) continue;
      const size_t open = at + strlen(command), close = text.find(')', open);
      std::istringstream args(text.substr(open, close - open));
      std::string target;
      args >> target;
      const Folder *owner = library_folder(order, target);
      bool test = std::string(command) == "zuna_tests(";
      if (test) owner = find_folder(order, target.substr(0, target.rfind("_tests")));
      if (!owner) owner = &folder;
      const bool program = !library_folder(order, target) && !test && owner == &folder;
      test = test || owner->test_support || is_support_library(target);
      const std::string where =
          rel + ":" + std::to_string(1 + std::count(text.begin(), text.begin() + at, '\n')) + ": ";
      for (std::string lib; args >> lib;) {
        if ((lib.rfind("PkgConfig::", 0) == 0 || lib == "${ZUNA_AUDIO_LIBS}") &&
            owner->name != std::string("audio")) {
          faults.push_back(where + target + " links " + lib +
                           ", an audio library, outside the audio module");
          continue;
        }
        const Folder *to = library_folder(order, lib);
        if (!to) continue;  // a keyword, a variable or a library from outside
        if ((to->test_support || is_support_library(lib)) && !test && !listed(owner->code, "*")) {
          faults.push_back(where + target + " links " + lib + ", test support, into the program");
          continue;
        }
        if (may_use(*owner, *to, test, program && owner->name == std::string("app"))) continue;
        faults.push_back(where + target + " links " + lib + rights(*owner, test));
      }
    }
  }
}

// Build trees (a CMakeCache.txt) and hidden folders hold no code of the tree.
bool skipped(const fs::path &dir) {
  return dir.filename().string()[0] == '.' || fs::exists(dir / "CMakeCache.txt");
}

bool holds_sources(const fs::path &dir) {
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->is_directory() && skipped(it->path())) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && is_source(it->path())) return true;
  }
  return false;
}

/// Every include and every link of the tree at `root` that breaks the layer
/// `order`, as "file:line: what", and every folder of sources the order does
/// not place.
std::vector<std::string> layer_faults(const fs::path &root,
                                      const std::vector<Folder> &order = folders) {
  std::vector<std::string> faults;
  std::set<fs::path> dirs;
  for (const fs::directory_entry &e : fs::directory_iterator(root))
    if (e.is_directory() && !skipped(e.path())) dirs.insert(e.path());
  for (const fs::path &dir : dirs) {
    const Folder *folder = find_folder(order, dir.filename().string());
    if (!folder) {
      if (holds_sources(dir))
        faults.push_back(dir.filename().string() +
                         "/: a folder of sources that the layer order does not place");
      continue;
    }
    std::set<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
         ++it) {
      if (it->is_directory() && skipped(it->path())) {
        it.disable_recursion_pending();
        continue;
      }
      if (it->is_regular_file() && is_source(it->path())) files.insert(it->path());
    }
    for (const fs::path &f : files) check_file(root, f, order, *folder, faults);
    if (fs::exists(dir / "CMakeLists.txt"))
      check_links(root, dir / "CMakeLists.txt", order, *folder, faults);
  }
  return faults;
}

std::string joined(const std::vector<std::string> &lines) {
  std::string s;
  for (const std::string &l : lines) s += l + "\n";
  return s;
}

TEST(Layers, EveryIncludeAndLinkOfTheTreeGoesDown) {
  std::vector<std::string> faults = layer_faults(ZUNA_SOURCE_DIR);
  EXPECT_TRUE(faults.empty()) << joined(faults);
}

// A tree of one file, to show what the check accepts and what it reports.
class LayersOfOneFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "zuna-layers-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(tmpl.data()));
    root_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // The faults of the tree holding only `file`, under the order and a
  // folder of test support, support/.
  std::vector<std::string> faults_of(const std::string &file, const std::string &text) {
    fs::create_directories((root_ / file).parent_path());
    std::ofstream(root_ / file) << "// A file.\n" << text << "\n";
    std::vector<Folder> order = folders;
    order.push_back({"support", "*", "", true});
    return layer_faults(root_, order);
  }

  fs::path root_;
};

TEST_F(LayersOfOneFile, IncludesAndLinksThatGoDownOrStayArePassed) {
  const struct {
    const char *file, *text;
  } cases[] = {
      {"platform/a.cpp", "#include \"platform/dos.h\""},
      {"platform/a.cpp", "#include <gtest/gtest.h>"},
      {"platform/a.cpp", "#include \"dos.h\""},
      {"devicelink/a.cpp", "#include \"platform/iobus.h\""},
      {"ui/a.h", "#include \"devicelink/progress.h\""},
      {"session/a.cpp", "#  include \"ui/msgbox.h\""},
      {"app/a.cpp", "#include \"session/session.h\""},
      {"audio/a.cpp", "#include \"platform/dos.h\""},
      {"session/a.cpp", "#include \"audio/probe.h\""},
      {"app/a.cpp", "#include \"audio/probe.h\""},
      {"session/CMakeLists.txt", "zuna_library(zuna_session zuna_audio zuna_platform)"},
      {"app/main_x.cpp", "#include \"emulator/player.h\""},
      {"devicelink/a_test.cpp", "#include \"emulator/player.h\""},
      {"emulator/a_test.cpp", "#include \"devicelink/crio.h\""},
      {"session/a.cpp", "// #include \"app/devpanel.h\" is a comment"},
      {"app/a_test.cpp", "#include \"app/a_testutil.h\""},
      {"devicelink/a_test.cpp", "#include \"support/tempdrive.h\""},
      {"support/tempdrive.h", "#include \"app/mainloop.h\""},
      {"fuzz/a.cpp", "#include \"support/tempdrive.h\""},
      {"bench/a_bench.cpp", "#include \"app/mainloop.h\""},
      {"fuzz/a.cpp", "#include \"platform/test_pattern.h\""},
      {"cmake/notes.txt", "#include \"app/mainloop.h\""},
      {"ui/CMakeLists.txt", "zuna_library(zuna_ui zuna_devicelink zuna_platform)"},
      {"ui/CMakeLists.txt", "zuna_tests(ui_tests zuna_ui zuna_emulator zuna_support)"},
      {"emulator/CMakeLists.txt", "zuna_tests(emulator_tests zuna_emulator\n  zuna_devicelink)"},
      {"app/CMakeLists.txt", "target_link_libraries(zuna-emu PRIVATE zuna_app zuna_emulator)"},
      {"platform/CMakeLists.txt", "target_link_libraries(zuna_terminal PUBLIC zuna_platform)"},
      {"support/CMakeLists.txt", "target_link_libraries(zuna_pre PRIVATE zuna_emulator_pic)"},
      {"bench/CMakeLists.txt", "target_link_libraries(${n} PRIVATE zuna_app zuna_support)"},
      {"fuzz/CMakeLists.txt", "target_link_libraries(a_fuzz PRIVATE zuna_app zuna_testsupport)"},
      {"ui/CMakeLists.txt", "zuna_tests(ui_tests zuna_ui zuna_testsupport)"},
      {"platform/CMakeLists.txt", "target_link_libraries(zuna_testsupport PUBLIC zuna_platform)"},
      {"ui/CMakeLists.txt", "# target_link_libraries(zuna_devicelink INTERFACE zuna_ui)"},
      {"build/CMakeCache.txt", ""},
      {"audio/resample_lib.cpp", "#include <soxr.h>"},
      {"audio/stream_lib.h", "#include <taglib/tiostream.h>"},
      {"audio/convert_test.cpp", "#include <lame/lame.h>"},
      {"audio/test_audio.cpp", "#include <sndfile.h>"},
      {"audio/CMakeLists.txt", "target_link_libraries(zuna_audio_module PRIVATE PkgConfig::SOXR)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.text);
    std::vector<std::string> faults = faults_of(c.file, c.text);
    EXPECT_TRUE(faults.empty()) << joined(faults);
    fs::remove_all(root_ / fs::path(c.file).begin()->string());
  }
}

TEST_F(LayersOfOneFile, IncludesAndLinksThatGoUpAreNamedWithTheirLine) {
  const struct {
    const char *file, *text, *fault;
  } cases[] = {
      {"platform/a.cpp", "#include \"devicelink/crio.h\"",
       "platform/a.cpp:2: includes devicelink/crio.h"},
      {"devicelink/a.cpp", "#include \"ui/progress.h\"",
       "devicelink/a.cpp:2: includes ui/progress.h"},
      {"devicelink/a.cpp", "#include \"emulator/player.h\"",
       "devicelink/a.cpp:2: includes emulator"},
      {"ui/a.h", "#include <session/session.h>", "ui/a.h:2: includes session/session.h"},
      {"session/a.cpp", "#include \"app/devpanel.h\"", "session/a.cpp:2: includes app/devpanel.h"},
      {"session/a.cpp", "#include \"emulator/player.h\"", "session/a.cpp:2: includes emulator"},
      {"app/a.cpp", "#include \"emulator/player.h\"", "app/a.cpp:2: includes emulator"},
      {"emulator/a.cpp", "#include \"devicelink/crio.h\"", "emulator/a.cpp:2: includes devicelink"},
      {"ui/a_test.cpp", "#include \"session/session.h\"", "ui/a_test.cpp:2: includes session"},
      {"audio/a.cpp", "#include \"devicelink/crio.h\"", "audio/a.cpp:2: includes devicelink"},
      {"audio/a.cpp", "#include \"session/session.h\"", "audio/a.cpp:2: includes session"},
      {"devicelink/a.cpp", "#include \"audio/probe.h\"", "devicelink/a.cpp:2: includes audio"},
      {"ui/a.cpp", "#include \"audio/probe.h\"", "ui/a.cpp:2: includes audio"},
      {"audio/CMakeLists.txt", "zuna_library(zuna_audio zuna_devicelink)",
       "audio/CMakeLists.txt:2: zuna_audio links zuna_devicelink, which audio/ may not use"},
      {"app/a.cpp", "#include \"app/a_testutil.h\"",
       "app/a.cpp:2: includes app/a_testutil.h, test"},
      {"platform/a.cpp", "#include \"platform/test_pattern.h\"",
       "platform/a.cpp:2: includes platform/test_pattern.h, test"},
      {"session/a.cpp", "#include \"support/tempdrive.h\"",
       "session/a.cpp:2: includes support/tempdrive.h, test"},
      {"ui/a.cpp", "#include \"../session/session.h\"", "ui/a.cpp:2: includes ../session"},
      {"ui/CMakeLists.txt", "target_link_libraries(zuna_devicelink INTERFACE zuna_ui)",
       "ui/CMakeLists.txt:2: zuna_devicelink links zuna_ui, which devicelink/ may not use"},
      {"session/CMakeLists.txt", "zuna_library(zuna_session\n zuna_app)",
       "session/CMakeLists.txt:2: zuna_session links zuna_app, which session/ may not use"},
      {"app/CMakeLists.txt", "target_link_libraries(zuna PRIVATE zuna_app zuna_support)",
       "app/CMakeLists.txt:2: zuna links zuna_support, test support"},
      {"session/CMakeLists.txt", "zuna_library(zuna_session zuna_testsupport)",
       "session/CMakeLists.txt:2: zuna_session links zuna_testsupport, test support"},
      {"ui/CMakeLists.txt", "zuna_tests(ui_tests zuna_ui zuna_session)",
       "ui/CMakeLists.txt:2: ui_tests links zuna_session, which ui/ may not use (its tests"},
      {"audio/convert.cpp", "#include <soxr.h>",
       "audio/convert.cpp:2: includes soxr.h, an audio library, outside the audio module"},
      {"app/a_test.cpp", "#include <ebur128.h>", "app/a_test.cpp:2: includes ebur128.h, an audio"},
      {"session/a.cpp", "#include <taglib/tag.h>", "session/a.cpp:2: includes taglib/tag.h, an"},
      {"app/CMakeLists.txt", "target_link_libraries(zuna PRIVATE zuna_app PkgConfig::SOXR)",
       "app/CMakeLists.txt:2: zuna links PkgConfig::SOXR, an audio library, outside"},
      {"fuzz/CMakeLists.txt", "target_link_libraries(a_fuzz PRIVATE ${ZUNA_AUDIO_LIBS})",
       "fuzz/CMakeLists.txt:2: a_fuzz links ${ZUNA_AUDIO_LIBS}, an audio library"},
      {"newfolder/deep/a.h", "",
       "newfolder/: a folder of sources that the layer order does not place"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.text);
    std::vector<std::string> faults = faults_of(c.file, c.text);
    ASSERT_EQ(1u, faults.size()) << joined(faults);
    EXPECT_EQ(0u, faults[0].find(c.fault)) << faults[0];
    fs::remove_all(root_ / fs::path(c.file).begin()->string());
  }
}

}  // namespace
