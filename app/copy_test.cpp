// The copy commands against the emulated player and a temporary drive C:.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/commands.h"
#include "app/commands_testutil.h"
#include "app/mainscreen.h"
#include "audio/test_audio.h"
#include "ui/progress.h"

namespace {

const char TOO_MANY[] = "Rio cannot handle more than 60 files at the same time !";

using CopyToRioTest = CommandTest;

TEST_F(CopyToRioTest, TheOverallCounterCountsTheBatchsRealBlocks) {
  // Twenty small files: twenty blocks, the last one with nothing left to go.
  static char buf[20][16];
  for (int i = 0; i < 20; i++) {
    snprintf(buf[i], sizeof buf[i], "s%02d.mp3", i);
    make_song(buf[i], 2090);
  }
  refresh();
  for (int i = 0; i < 20; i++) hd_choosen[hd_row(buf[i])] = 1;
  F_copy_to_rio();
  EXPECT_TRUE(boxes.empty()) << boxes[0];
  EXPECT_EQ(total_afaire, 20);
  EXPECT_EQ(total_fait, 20);
}

TEST_F(CopyToRioTest, ASongGoesUpAsItsAudioFramesAndAudioToConvertMayBeLeftOut) {
  const std::string tone = test_mp3_tone(2.0, 128);
  ASSERT_FALSE(tone.empty());
  drive_.put("tagged.mp3", tone);
  TestTags tags;
  tags.artist = "Ann";
  tags.picture_bytes = 200 * 1024;
  tags.id3v1 = true;
  ASSERT_EQ(1, test_tag_mp3(drive_.host("tagged.mp3"), tags));
  const std::vector<uint8_t> pc = drive_.get("tagged.mp3");
  TestFrames at320;
  at320.kbps = 320;
  drive_.put("loud.mp3", test_mpeg_frames(at320));
  refresh();
  mark_hd({"loud.mp3", "tagged.mp3"});
  answers = {'3'};  // leave the file to convert out
  F_copy_to_rio();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(has(boxes[0], "Convert 1 file to MP3 at 128 kbit/s?")) << boxes[0];
  // The progress totals and the player's entry count the audio alone.
  EXPECT_EQ(total_afaire, (int)((tone.size() + 32767) / 32768));
  ASSERT_EQ(n_files, 1);
  EXPECT_STREQ(name[0], "tagged.mp3");
  EXPECT_EQ(size[0], tone.size());
  for (int i = 0; i < 4; i++) EXPECT_EQ((unsigned char)tone[3 - i], props[0][i]) << i;
  EXPECT_TRUE(drive_.get("tagged.mp3") == pc);
}

// F5 on a folder row uploads its songs, then its subfolders', each folder in
// name order; its other files stay on the PC. The player's names are one
// list: CD2/01.mp3 after CD1/01.mp3 is said and left out.
TEST_F(CopyToRioTest, F5OnAFolderUploadsItsSongsAndThoseOfItsSubfolders) {
  drive_.put("album/intro.mp3", test_song(9000, 1));
  make_file("album/cover.jpg", 5000, 2);
  std::ofstream(drive_.host("album/album.m3u")) << "intro.mp3\n";
  drive_.put("album/CD2/01.mp3", test_song(8000, 3));
  drive_.put("album/CD2/02.mp3", test_song(8500, 4));
  drive_.put("album/cd1/01.mp3", test_song(7000, 5));
  make_file("album/cd1/notes.txt", 100, 6);
  make_file("art/front.png", 700, 7);
  refresh();
  hd_selec = hd_row("album");
  ASSERT_GE(hd_selec, 0);
  F_copy_to_rio();
  // CD2's 01.mp3 is a second song of that name: it goes as "01 (2).mp3".
  EXPECT_TRUE(boxes.empty()) << boxes[0];
  EXPECT_EQ((std::vector<std::string>{"intro.mp3", "01.mp3", "01 (2).mp3", "02.mp3"}),
            stored_names());
  ASSERT_EQ(n_files, 4);
  EXPECT_EQ(size[1], 7000u) << "cd1's 01.mp3";
  EXPECT_EQ(size[2], 8000u) << "CD2's 01.mp3";
  // The progress totals count the songs alone.
  EXPECT_EQ(total_afaire, 4);

  // A folder without music says so; the parent folder's row uploads nothing.
  refresh();
  hd_selec = hd_row("art");
  answers = {'x'};
  F_copy_to_rio();
  ASSERT_EQ(1u, boxes.size());
  EXPECT_TRUE(has(boxes[0], "There is no music in the folder \"art\": nothing copied")) << boxes[0];
  ASSERT_EQ(dos::chdir("c:/album"), 0);
  refresh();
  hd_selec = hd_row("..");
  ASSERT_GE(hd_selec, 0);
  F_copy_to_rio();
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(4u, stored_names().size());
  ASSERT_EQ(dos::chdir("c:/"), 0);
}

// Marked folders and files are one batch: the footer counts the folders'
// songs, F5 asks one question for all the songs to convert and sends them
// in the panel's order, each folder's in album order.
TEST_F(CopyToRioTest, MarkedFoldersAndFilesGoAsOneBatchWithOneQuestion) {
  drive_.put("a1/02.mp3", test_song(9000, 1));
  drive_.put("a1/01.mp3", test_song(8000, 2));
  make_file("a1/cover.jpg", 5000, 3);
  std::filesystem::create_directory(root_ + "/a2");
  ASSERT_EQ(1, test_write_sound(drive_.host("a2/01.flac"), "flac", 0.5));
  drive_.put("a3/01.mp3", test_song(7000, 4));
  ASSERT_EQ(1, test_write_sound(drive_.host("lone.wav"), "wav", 0.5));
  refresh();
  mark_hd({"a1", "a2", "lone.wav"});
  draw_background();
  EXPECT_NE(std::string::npos, headless::row(24).find(", 4 song(s), 2 folder(s)"))
      << headless::row(24);
  answers = {'1'};
  F_copy_to_rio();
  ASSERT_EQ(1u, boxes.size()) << boxes[1];
  EXPECT_TRUE(has(boxes[0], "Convert 2 files to MP3")) << boxes[0];
  EXPECT_EQ((std::vector<std::string>{"01.mp3", "02.mp3", "01 (2).mp3", "lone.mp3"}),
            stored_names());
}

TEST_F(CopyToRioTest, UploadsMarkedFilesUpToTheSixtyFileLimit) {
  seed_many(58);
  make_song("a.mp3", 5000);
  make_song("b.mp3", 40000);
  refresh();
  mark_hd({"a.mp3", "b.mp3"});
  F_copy_to_rio();
  EXPECT_TRUE(boxes.empty()) << boxes[0];
  ASSERT_EQ(n_files, 60);
  EXPECT_STREQ(name[58], "a.mp3");
  EXPECT_EQ(size[58], 5000u);
  EXPECT_STREQ(name[59], "b.mp3");
  EXPECT_EQ(size[59], 40000u);
  EXPECT_EQ(size_align[59], 2u);
}

TEST_F(CopyToRioTest, ABatchBeyondSixtyFilesIsRefusedWhole) {
  seed_many(58);
  make_file("a.mp3", 100);
  make_file("b.mp3", 100);
  make_file("c.mp3", 100);
  refresh();
  mark_hd({"a.mp3", "b.mp3", "c.mp3"});
  hd_selec = 2;
  answers = {'x'};
  F_copy_to_rio();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(has(boxes[0], TOO_MANY)) << boxes[0];
  EXPECT_EQ(stored_names().size(), 58u);
  // Nothing was re-read: the marks and the cursor stay.
  EXPECT_EQ(hd_selection_n(), 3);
  EXPECT_EQ(hd_selec, 2);
}

TEST_F(CopyToRioTest, AReplacementCountsAsOneMoreFileOnAFullPlayer) {
  seed_many(60);
  make_file("f07.mp3", 100);
  refresh();
  mark_hd({"f07.mp3"});
  answers = {'1', 'x'};
  F_copy_to_rio();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_TRUE(has(boxes[0], "There is already at least one \"f07.mp3\" file on Rio.")) << boxes[0];
  EXPECT_TRUE(has(boxes[1], TOO_MANY)) << boxes[1];
  std::vector<std::string> names = stored_names();
  ASSERT_EQ(names.size(), 60u);
  EXPECT_EQ(names[7], "f07.mp3");
}

TEST_F(CopyToRioTest, SameNameInOtherCaseAsksAndCancelReReadsBothPanels) {
  seed_player({{"song.mp3", 100}});
  make_file("SONG.MP3", 2000);
  make_file("other.mp3", 2000);
  refresh();
  mark_hd({"SONG.MP3", "other.mp3"});
  choosen[0] = 1;
  answers = {'3'};
  F_copy_to_rio();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0],
            "There is already at least one \"SONG.MP3\" file on Rio. Do you want to erase it [1] "
            "or do not copy THIS file [2] ? (Press [3] to Cancel)");
  EXPECT_EQ(stored_names(), std::vector<std::string>{"song.mp3"});
  EXPECT_EQ(hd_selection_n(), 0);
  EXPECT_EQ(choosen[0], -1);
}

TEST_F(CopyToRioTest, AnswerOneReplacesThePlayersFile) {
  seed_player({{"song.mp3", 100}, {"keep.mp3", 100}});
  make_song("song.mp3", 3000);
  refresh();
  mark_hd({"song.mp3"});
  answers = {'1'};
  F_copy_to_rio();
  EXPECT_EQ(device_names(), (std::vector<std::string>{"keep.mp3", "song.mp3"}));
  EXPECT_EQ(size[1], 3000u);
}

TEST_F(CopyToRioTest, AnswerOneReplacesAFileWhoseNameDiffersInLetterCaseOnly) {
  seed_player({{"song.mp3", 100}, {"keep.mp3", 100}});
  make_song("SONG.MP3", 3000);
  refresh();
  mark_hd({"SONG.MP3"});
  answers = {'1'};
  F_copy_to_rio();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(has(boxes[0], "\"SONG.MP3\" file on Rio")) << boxes[0];
  EXPECT_EQ(device_names(), (std::vector<std::string>{"keep.mp3", "SONG.MP3"}));
  EXPECT_EQ(size[1], 3000u);
}

TEST_F(CopyToRioTest, AnUnreadableFileIsReportedAndTheNextOneStillStored) {
  make_song("a.mp3", 1254);
  make_song("b.mp3", 1254);
  refresh();
  mark_hd({"a.mp3", "b.mp3"});
  std::filesystem::remove(root_ + "/a.mp3");
  answers = {'x'};
  F_copy_to_rio();
  ASSERT_EQ(boxes.size(), 1u);
  // From the root the path is the directory "c:/", a backslash and the name.
  EXPECT_EQ(boxes[0], "Error: unable to open 'c:/\\a.mp3' for read");
  EXPECT_EQ(stored_names(), std::vector<std::string>{"b.mp3"});
}

TEST_F(CopyToRioTest, PathFromTheRootReachesTheHostFile) {
  std::string host = make_song("x.mp3", 70000, 9);
  refresh();
  hd_selec = hd_row("x.mp3");
  F_copy_to_rio();
  EXPECT_TRUE(boxes.empty());
  ASSERT_EQ(device_names(), std::vector<std::string>{"x.mp3"});
  EXPECT_EQ(size[0], 70000u);
  // The bytes on the player are the host file's.
  std::filesystem::remove(host);
  char back[] = "x.mp3";
  ASSERT_TRUE(cRio->RxFile(back, nullptr)) << last_error;
  EXPECT_EQ(read_file(host).size(), 70000u);
  EXPECT_EQ(read_file(host), test_song(70000, 9));
}

TEST_F(CopyToRioTest, SubdirectoryPathIsItsDirectoryABackslashAndTheName) {
  std::filesystem::create_directory(root_ + "/music");
  make_file("music/one.mp3", 10);
  ASSERT_EQ(dos::chdir("c:/music"), 0);
  refresh();
  hd_selec = hd_row("one.mp3");
  std::filesystem::remove(root_ + "/music/one.mp3");
  answers = {'x'};
  F_copy_to_rio();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Error: unable to open 'c:/music\\one.mp3' for read");
}

// A row read from a directory that is gone since stands for that
// directory's file: F5 says it cannot be opened, and never takes the file of
// the same name in the directory the drive falls back to.
TEST_F(CopyToRioTest, ARowOfAVanishedDirectoryNeverUploadsTheParentsFileOfThatName) {
  struct Case {
    const char *row;
    const char *box;
  };
  const Case cases[] = {
      {"one.mp3", "Error: unable to open 'c:/music\\one.mp3' for read"},
      {"list.m3u", "Error: cannot open 'list.m3u'"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.row);
    make_file("one.mp3", 5000, 1);
    drive_.put("list.m3u", std::string("one.mp3\n"));
    make_file("music/one.mp3", 5000, 2);
    drive_.put("music/list.m3u", std::string("one.mp3\n"));
    ASSERT_EQ(dos::chdir("c:/music"), 0);
    refresh();
    hd_selec = hd_row(c.row);
    ASSERT_GE(hd_selec, 0);
    std::filesystem::remove_all(root_ + "/music");
    answers = {'x'};
    F_copy_to_rio();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], c.box);
    EXPECT_TRUE(stored_names().empty());
    ASSERT_EQ(dos::chdir("c:/"), 0);
  }
}

// A folder that cannot be read says why: Enter on it leaves the panel
// where it was, F5 of it stores nothing.
TEST_F(CopyToRioTest, AFolderThatCannotBeReadSaysWhyAndChangesNothing) {
  make_song("music/lock/a.mp3", 5000);
  make_song("music/open/cd/b.mp3", 5000);
  ASSERT_EQ(dos::chdir("c:/music"), 0);
  refresh();
  const char *const why = "cannot be read: Permission denied";
  const struct {
    const char *row, *failing, *box;
  } cases[] = {
      {"lock", "/music/lock", "Error: the folder \"lock\" "},
      {"open", "/music/open/cd", "Error: the folder \"open/cd\" "},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.failing);
    dos::fail_searches_in(root_ + c.failing, EACCES);
    const int row = hd_row(c.row);
    ASSERT_GE(row, 0);
    hd_selec = row;
    answers = {'\r'};
    if (std::string(c.row) == "lock") {
      changedir(hd_name[row]);
      EXPECT_EQ(boxes, std::vector<std::string>{std::string(c.box) + why});
      char wd[dos::MAXPATH];
      EXPECT_STREQ("c:/music", dos::getwd(wd, sizeof wd));
      EXPECT_EQ(row, hd_selec);
      boxes.clear();
      answers = {'\r'};
    }
    F_copy_to_rio();
    dos::fail_searches_in("", 0);
    EXPECT_EQ(boxes, std::vector<std::string>{std::string(c.box) + why});
    EXPECT_TRUE(stored_names().empty());
    refresh();
  }
}

TEST_F(CopyToRioTest, APathTooLongForItsBufferIsNotCutShort) {
  // Cut to its 511 characters the path would name the file "song." instead.
  std::string rel;
  while (rel.size() + 100 < 502) rel += std::string(99, 'd') + "/";
  rel += std::string(502 - rel.size(), 'e');
  std::filesystem::create_directories(root_ + "/" + rel);
  make_file(rel + "/song.mp3", 100);
  make_file(rel + "/song.", 100);
  ASSERT_EQ(dos::chdir(("c:/" + rel).c_str()), 0);
  char cwd[dos::MAXPATH];
  ASSERT_EQ(strlen(dos::getwd(cwd, sizeof cwd)), 505u);
  refresh();
  hd_selec = hd_row("song.mp3");
  answers = {'x'};
  F_copy_to_rio();
  EXPECT_EQ(boxes, std::vector<std::string>{"Error: the path of 'song.mp3' is too long"});
  EXPECT_TRUE(stored_names().empty());
}

TEST_F(CopyToRioTest, CursorFileIsTakenWhenEveryMarkedFileIsLeftOut) {
  seed_player({{"a.mp3", 100}});
  make_song("a.mp3", 70000);
  make_song("b.mp3", 600);
  refresh();
  mark_hd({"a.mp3"});
  hd_selec = hd_row("b.mp3");
  answers = {'2'};
  F_copy_to_rio();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(device_names(), (std::vector<std::string>{"a.mp3", "b.mp3"}));
  EXPECT_EQ(size[0], 100u);
  // The block total counts the files copied: b.mp3's one block.
  EXPECT_EQ(total_afaire, 1);
}

// Files that no player can hold: F5 says so and takes the others. Sparse,
// so they take no disk space.
TEST_F(CopyToRioTest, AFileTooLargeForThePlayerIsRefusedAndTheOthersGoOn) {
  struct Case {
    const char *name;
    uint64_t bytes;
  } cases[] = {
      {"a-five.wav", 5ull << 30}, {"b-over4g.wav", (4ull << 30) + 1}, {"c-40mb.wav", 40ull << 20}};
  for (const Case &c : cases) {
    { std::ofstream(root_ + "/" + c.name); }
    std::filesystem::resize_file(root_ + "/" + c.name, c.bytes);
  }
  make_song("small.mp3", 600);
  refresh();
  for (const Case &c : cases) {
    EXPECT_EQ(c.bytes, hd_size[hd_row(c.name)]);
    hd_choosen[hd_row(c.name)] = 1;
  }
  mark_hd({"small.mp3"});
  answers = {13, 13, 13};
  F_copy_to_rio();
  ASSERT_EQ(3u, boxes.size());
  for (size_t i = 0; i < 3; i++) {
    char want[160];
    snprintf(want, sizeof want,
             "Error: cannot copy '%s': too large for the player (%llu MB, it holds", cases[i].name,
             (unsigned long long)(cases[i].bytes >> 20));
    EXPECT_NE(std::string::npos, boxes[i].find(want)) << boxes[i];
  }
  EXPECT_EQ(device_names(), (std::vector<std::string>{"small.mp3"}));
}

// Past the design's 1,024 rows: the last file of 3,000 is reached with End and copied.
TEST_F(CopyToRioTest, TheLastOfThreeThousandFilesIsReachedAndCopied) {
  for (int i = 0; i < 3000; i++) {
    char n[32];
    snprintf(n, sizeof n, "t%04d.mp3", i);
    make_song(n, 1254, static_cast<uint32_t>(i + 1));
  }
  refresh();
  ASSERT_EQ(3000, hd_n_files);
  apply_key(-79);  // End
  EXPECT_EQ(2999, hd_selec);
  F_copy_to_rio();
  EXPECT_TRUE(boxes.empty()) << boxes[0];
  EXPECT_EQ(device_names(), (std::vector<std::string>{"t2999.mp3"}));
}

// A folder stands for its songs, never for an entry of its own: an empty
// one says so and stores nothing.
TEST_F(CopyToRioTest, DirectoriesAreNeverUploaded) {
  std::filesystem::create_directory(root_ + "/sub");
  refresh();
  ASSERT_EQ(hd_row("sub"), 0);
  hd_choosen[0] = 1;
  hd_selec = 0;
  answers = {'x'};
  F_copy_to_rio();
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ("There is no music in the folder \"sub\": nothing copied", boxes[0]);
  EXPECT_TRUE(stored_names().empty());
  EXPECT_EQ(hd_choosen[0], 1);  // nothing else happened, not even a re-read
}

TEST_F(CopyToRioTest, AFailedUploadNeverReachesThePlayerThroughTheNextStore) {
  seed_player({{"old.mp3", 100}});
  std::string a = make_song("a.mp3", 40000);
  make_song("b.mp3", 2090);
  refresh();
  mark_hd({"a.mp3", "b.mp3"});
  int before = remaining;
  // a.mp3 shrinks once its first block is on the way: the upload fails with
  // its entry already in the in-memory directory.
  port_.shrink_on_use = a;
  answers = {'x'};
  F_copy_to_rio();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Error: error reading from file 'c:/\\a.mp3'");
  EXPECT_EQ(stored_names(), (std::vector<std::string>{"old.mp3", "b.mp3"}));
  // Only b.mp3's block is taken: those of the failed upload are free.
  EXPECT_EQ(remaining, before - 32);
}

TEST_F(CopyToRioTest, AFailedReplacementKeepsThePlayersFile) {
  seed_player({{"a.mp3", 100}});
  make_song("a.mp3", 1254);
  make_song("b.mp3", 1254);
  refresh();
  mark_hd({"a.mp3", "b.mp3"});
  std::filesystem::remove(root_ + "/a.mp3");
  answers = {'1', 'x'};
  F_copy_to_rio();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(stored_names(), (std::vector<std::string>{"a.mp3", "b.mp3"}));
}

TEST_F(CopyToRioTest, APlayerThatStopsAnsweringEndsTheBatch) {
  make_song("a.mp3", 1254);
  make_song("b.mp3", 1254);
  refresh();
  mark_hd({"a.mp3", "b.mp3"});
  port_.dead = true;
  answers = {'x', 'x', 'n'};
  EXPECT_EQ(exit_code(F_copy_to_rio), 0) << "the re-read should have asked and ended the program";
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0], "Error: too many retries for tx block");
  EXPECT_EQ(boxes[1], "Error: too many retries for rx block");
  EXPECT_EQ(boxes[2], "Cannot access on Rio ! Do you want to retry ?");
}

using CopyToDiskTest = CommandTest;

TEST_F(CopyToDiskTest, CopiesTheCursorFileWhenNothingIsMarked) {
  seed_player({{"a.mp3", 65536}, {"b.mp3", 10}});
  refresh();
  selec = 0;
  F_copy_to_disk();
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(disk_tree(), std::set<std::string>{"a.mp3"});
  EXPECT_EQ(read_file(root_ + "/a.mp3").size(), 65536u);
  EXPECT_EQ(total_afaire, 2);     // the file's own blocks
  EXPECT_EQ(hd_row("a.mp3"), 0);  // the disk panel was re-read
}

TEST_F(CopyToDiskTest, OverwriteQuestionAndItsAnswers) {
  struct Case {
    int answer;
    bool replaced;
    bool reread;
  } cases[] = {{'1', true, true}, {'2', false, false}, {'3', false, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<char>(c.answer));
    seed_player({{"song.mp3", 3000}});
    make_file("song.mp3", 10, 77);
    refresh();
    selec = 0;
    hd_choosen[0] = 1;
    answers = {c.answer};
    boxes.clear();
    F_copy_to_disk();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0],
              "There is already at least one \"song.mp3\" file on Disk. Do you want to erase it "
              "[1] or do not copy THIS file [2] ? (Press [3] to Cancel)");
    EXPECT_EQ(read_file(root_ + "/song.mp3").size(), c.replaced ? 3000u : 10u);
    EXPECT_EQ(hd_choosen[0], c.reread ? -1 : 1);
    std::filesystem::remove(root_ + "/song.mp3");
    player_.format();
    ASSERT_TRUE(cRio->RxDirectory());
  }
}

TEST_F(CopyToDiskTest, CancelAtTheSecondQuestionCopiesNothing) {
  seed_player({{"a.mp3", 10}, {"b.mp3", 10}, {"c.mp3", 10}});
  make_file("a.mp3", 1);
  make_file("b.mp3", 1);
  refresh();
  mark_dev({"a.mp3", "b.mp3", "c.mp3"});
  answers = {'1', '3'};
  F_copy_to_disk();
  EXPECT_EQ(boxes.size(), 2u);
  EXPECT_EQ(disk_tree(), (std::set<std::string>{"a.mp3", "b.mp3"}));
  EXPECT_EQ(read_file(root_ + "/a.mp3").size(), 1u);
  EXPECT_EQ(rio_selection_n(), 0);
}

TEST_F(CopyToDiskTest, FilesLeftOutDoNotCountInTheBlockTotal) {
  seed_player({{"a.mp3", 40000}, {"b.mp3", 40000}, {"c.mp3", 100}});
  make_file("a.mp3", 1);
  make_file("b.mp3", 1);
  refresh();
  mark_dev({"a.mp3", "b.mp3", "c.mp3"});
  answers = {'2', '2'};
  F_copy_to_disk();
  EXPECT_EQ(boxes.size(), 2u);
  EXPECT_EQ(read_file(root_ + "/c.mp3").size(), 100u);
  EXPECT_EQ(read_file(root_ + "/a.mp3").size(), 1u);
  EXPECT_EQ(total_afaire, 1);
}

TEST_F(CopyToDiskTest, AllMarkedLeftOutThenTheCursorFileIsAskedAbout) {
  seed_player({{"a.mp3", 10}, {"b.mp3", 20}});
  make_file("a.mp3", 1);
  make_file("b.mp3", 1);
  refresh();
  mark_dev({"a.mp3"});
  selec = 1;
  answers = {'2', '1'};
  F_copy_to_disk();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_TRUE(has(boxes[1], "\"b.mp3\" file on Disk")) << boxes[1];
  EXPECT_EQ(read_file(root_ + "/a.mp3").size(), 1u);
  EXPECT_EQ(read_file(root_ + "/b.mp3").size(), 20u);
}

TEST_F(CopyToDiskTest, EmptyPlayerDoesNothing) {
  refresh();
  selec = 3;
  F_copy_to_disk();
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(selec, 3);
  EXPECT_TRUE(disk_tree().empty());
}

// F5 on the device panel while no PC file may grow past `bytes` (a full
// disk, as far as the copy can tell). False when the limit cannot be set.
bool copy_to_disk_under_a_file_size_limit(rlim_t bytes) {
  struct rlimit old;
  if (getrlimit(RLIMIT_FSIZE, &old) != 0) return false;
  struct rlimit lim = old;
  lim.rlim_cur = bytes;
  void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  if (setrlimit(RLIMIT_FSIZE, &lim) != 0) return false;
  F_copy_to_disk();
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, old_handler);
  return true;
}

TEST_F(CopyToDiskTest, AWriteFailureIsReportedAndTheNextFileCopied) {
  seed_player({{"big.mp3", 100000}, {"small.mp3", 1000}});
  refresh();
  mark_dev({"big.mp3", "small.mp3"});
  answers = {'x'};
  ASSERT_TRUE(copy_to_disk_under_a_file_size_limit(50000));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Error: error writing to file 'big.mp3': File too large");
  EXPECT_EQ(read_file(root_ + "/small.mp3").size(), 1000u);
}

TEST_F(CopyToDiskTest, AFailedOverwriteGivesThePCItsOwnFileBack) {
  seed_player({{"big.mp3", 100000}, {"small.mp3", 1000}});
  make_file("big.mp3", 10, 5);
  make_file("small.mp3", 20, 6);
  const std::string old_big = read_file(root_ + "/big.mp3");
  refresh();
  mark_dev({"big.mp3", "small.mp3"});
  answers = {'1', '1', 'x'};  // overwrite both; the error box
  ASSERT_TRUE(copy_to_disk_under_a_file_size_limit(50000));
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[2], "Error: error writing to file 'big.mp3': File too large");
  EXPECT_EQ(read_file(root_ + "/big.mp3"), old_big) << "the PC's own copy is back";
  EXPECT_EQ(read_file(root_ + "/small.mp3").size(), 1000u) << "a whole copy replaces the old one";
  EXPECT_EQ(disk_tree(), (std::set<std::string>{"big.mp3", "small.mp3"}));
}

// Any disk entry of the song's name is there: a directory or a FIFO is
// asked about as a file is; on [1] a FIFO gives way to the song, but a
// directory (empty or not) is never replaced and the error says why.
TEST_F(CopyToDiskTest, AnyDiskEntryOfTheNameIsAskedAboutAndADirectoryIsNeverReplaced) {
  const struct {
    const char *what;
    void (*make)(const std::string &at);
    bool replaced;
  } cases[] = {
      {"full directory",
       [](const std::string &at) {
         std::filesystem::create_directory(at);
         std::ofstream(at + "/inside.txt") << "kept";
       },
       false},
      {"empty directory", [](const std::string &at) { std::filesystem::create_directory(at); },
       false},
      {"fifo", [](const std::string &at) { ASSERT_EQ(0, mkfifo(at.c_str(), 0600)); }, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    seed_player({{"song.mp3", 3000}});
    const std::string at = root_ + "/song.mp3";
    c.make(at);
    refresh();
    selec = 0;
    answers = {'1', 'x'};  // replace it; the error box
    boxes.clear();
    F_copy_to_disk();
    ASSERT_LE(1u, boxes.size());
    EXPECT_EQ(0u, boxes[0].find("There is already at least one \"song.mp3\" file on Disk."))
        << boxes[0];
    if (c.replaced) {
      EXPECT_EQ(1u, boxes.size());
      EXPECT_TRUE(std::filesystem::is_regular_file(at));
      EXPECT_EQ(3000u, read_file(at).size());
    } else {
      ASSERT_EQ(2u, boxes.size());
      EXPECT_EQ("Error: unable to open 'song.mp3' for write: a directory of that name is there",
                boxes[1]);
      EXPECT_TRUE(std::filesystem::is_directory(at));
    }
    if (std::string(c.what) == "full directory") {
      EXPECT_EQ("kept", read_file(at + "/inside.txt"));
    }
    // Nothing else is left beside it: no part file, no old copy.
    EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(root_),
                               std::filesystem::directory_iterator()));
    std::filesystem::remove_all(at);
    player_.format();
    ASSERT_TRUE(cRio->RxDirectory());
  }
}

TEST_F(CopyToDiskTest, ANameThatIsNotAPlainFileNameIsRefused) {
  std::string other = extra_dir();
  dos::set_drives({{'C', root_}, {'D', other}});
  std::filesystem::create_directory(root_ + "/sub");
  const char *bad[] = {"", ".", "..", "../evil", "sub/evil", "..\\evil", "d:evil", "x:evil", "a:b"};
  for (const char *n : bad) {
    SCOPED_TRACE(n);
    // The player holds "evil", which a bad name would download under its own name.
    player_.format();
    ASSERT_TRUE(cRio->RxDirectory());
    seed_player({{"evil", 5000}, {"tmp", 10}});
    snprintf(cRio->m_cDirBlock.m_acDirEntry[1].m_szName, CRIO_SIZE_NAME, "%s", n);
    ASSERT_TRUE(cRio->TxDirectory());
    ASSERT_EQ(dos::chdir("c:/sub"), 0);
    refresh();
    selec = 1;
    answers = {'x'};
    F_copy_to_disk();
    EXPECT_EQ(boxes, std::vector<std::string>{std::string("Error: cannot copy '") + n +
                                              "': not a plain file name"});
    EXPECT_EQ(disk_tree(), std::set<std::string>{"sub"});
    EXPECT_TRUE(std::filesystem::is_empty(other));
    ASSERT_EQ(dos::chdir("c:/"), 0);
  }
}

// Only a file left out by the answer [2] hands the command to the cursor's
// file; one refused with its reason does not make another go in its place.
TEST_F(CopyToDiskTest, AMarkedFileRefusedWithItsReasonLeavesTheCursorFileAlone) {
  seed_player({{"evil", 5000}, {"tmp", 10}});
  snprintf(cRio->m_cDirBlock.m_acDirEntry[1].m_szName, CRIO_SIZE_NAME, "%s", "../evil");
  ASSERT_TRUE(cRio->TxDirectory());
  refresh();
  mark_dev({"../evil"});
  selec = dev_row("evil");
  answers = {13};
  F_copy_to_disk();
  EXPECT_EQ(boxes, std::vector<std::string>{"Error: cannot copy '../evil': not a plain file name"});
  EXPECT_FALSE(std::filesystem::exists(root_ + "/evil"));
}

TEST(ExistTest, TrueOnlyForAFileThatOpensForReading) {
  TempDrive drive;
  drive.put("here.mp3", "x");
  EXPECT_EQ(exist("here.mp3"), 1);
  EXPECT_EQ(exist("HERE.MP3"), 0);
  EXPECT_EQ(exist("gone.mp3"), 0);
}

}  // namespace

TEST_F(CopyToRioTest, AReplacementThatFailsPartWayLeavesTheOldFileWhole) {
  seed_player({{"a.mp3", 70000}});  // three blocks, contents from seed 3
  std::string a = make_song("a.mp3", 70000, 9);
  refresh();
  mark_hd({"a.mp3"});
  // The new a.mp3 shrinks once its first block is on the way.
  port_.shrink_on_use = a;
  answers = {'1', 'x'};
  F_copy_to_rio();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(stored_names(), (std::vector<std::string>{"a.mp3"}));
  std::string back = extra_dir() + "/a.mp3";
  std::string dos_back = "c:/a.mp3";
  std::filesystem::remove(a);
  ASSERT_TRUE(cRio->RxFile(dos_back.data(), nullptr)) << last_error;
  std::filesystem::rename(root_ + "/a.mp3", back);
  EXPECT_TRUE(file_bytes(back) == content(70000, 3))
      << "the player's a.mp3 no longer holds the old file";
}

TEST_F(CopyToRioTest, AReplacementTakesTheOldFilesPlaceOnlyOnceStored) {
  seed_player({{"a.mp3", 70000}, {"b.mp3", 100}});
  make_song("a.mp3", 40000, 9);
  refresh();
  mark_hd({"a.mp3"});
  answers = {'1'};
  F_copy_to_rio();
  EXPECT_TRUE(boxes.size() == 1u) << "only the question";
  EXPECT_EQ(stored_names(), (std::vector<std::string>{"b.mp3", "a.mp3"}));
  EXPECT_EQ(size[1], 40000u);
}

TEST_F(CopyToRioTest, AKeyTypedDuringTheTransferDoesNotCloseTheErrorBox) {
  std::string a = make_song("a.mp3", 40000);
  refresh();
  mark_hd({"a.mp3"});
  port_.shrink_on_use = a;
  headless::type_ahead(0, 0x50);  // Down, pressed while the file goes up
  answers = {'x'};
  F_copy_to_rio();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Error: error reading from file 'c:/\\a.mp3'");
}

namespace {

// A progress hook that has an end signal come while block `block` of file
// `file` goes (files counted from 0 by their first block).
struct SignalAt {
  static inline int file = 0, block = 0, sig = 0, files_seen = -1;
  static inline LeverPort *port = nullptr;
  static void hook(int fait, int afaire) {
    refresh_indic(fait, afaire);
    if (fait == 0) files_seen++;
    if (files_seen == file && fait == block) port->signal_on_use = sig;
  }
  static void arm(LeverPort *p, int f, int b, int s) {
    port = p;
    file = f;
    block = b;
    sig = s;
    files_seen = -1;
    set_progress_hook(hook);
  }
};

TEST_F(CommandTest, AnEndSignalEndsTheBatchAtTheNextBlockBoundary) {
  struct Case {
    bool up;
    int file, block, sig;
    std::vector<std::string> on_player;  // stored names after the end
    std::set<std::string> on_disk;       // files on drive C: after the end
    const char *undone;                  // the file the note names, "" none
  };
  const Case cases[] = {
      // A cut upload is not stored; the files after it are not begun.
      {true, 0, 1, SIGTERM, {"old.mp3"}, {"a.mp3", "b.mp3", "c.mp3"}, "a.mp3"},
      // In a file's last block: that file is stored, the next one never starts.
      {true, 1, 2, SIGINT, {"old.mp3", "a.mp3", "b.mp3"}, {"a.mp3", "b.mp3", "c.mp3"}, "c.mp3"},
      // In the last file's last block: the batch is whole, nothing is undone.
      {true, 2, 2, SIGHUP, {"old.mp3", "a.mp3", "b.mp3", "c.mp3"}, {"a.mp3", "b.mp3", "c.mp3"}, ""},
      // A cut download leaves no incomplete file.
      {false, 0, 1, SIGHUP, {"old.mp3", "a.mp3", "b.mp3", "c.mp3"}, {}, "a.mp3"},
      {false, 1, 1, SIGTERM, {"old.mp3", "a.mp3", "b.mp3", "c.mp3"}, {"a.mp3"}, "b.mp3"},
  };
  ExitCatcher catcher;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << (c.up ? "upload" : "download") << " file " << c.file << " block " << c.block);
    ASSERT_TRUE(WUBO_reset_rio());
    for (const char *f : {"a.mp3", "b.mp3", "c.mp3"}) std::filesystem::remove(root_ + "/" + f);
    if (c.up) {
      seed_player({{"old.mp3", 10}});
      for (const char *f : {"a.mp3", "b.mp3", "c.mp3"}) make_song(f, 70000);  // 3 blocks each
    } else {
      seed_player({{"old.mp3", 10}, {"a.mp3", 70000}, {"b.mp3", 70000}, {"c.mp3", 70000}});
    }
    refresh();
    if (c.up)
      mark_hd({"a.mp3", "b.mp3", "c.mp3"});
    else
      mark_dev({"a.mp3", "b.mp3", "c.mp3"});
    SignalAt::arm(&port_, c.file, c.block, c.sig);
    int code = exit_code([&] { c.up ? F_copy_to_rio() : F_copy_to_disk(); });
    set_progress_hook(refresh_indic);
    EXPECT_EQ(code, 128 + c.sig);
    EXPECT_TRUE(boxes.empty()) << boxes[0];
    EXPECT_EQ(stored_names(), c.on_player);
    EXPECT_EQ(disk_tree(), c.on_disk);
    std::string note = signal_note();
    if (*c.undone)
      EXPECT_EQ(note, std::string("zuna: ended by a signal: \"") + c.undone + "\" was left undone");
    else
      EXPECT_EQ(note, "");
    g_signal_pending = 0;
  }
}

}  // namespace

namespace {

TEST_F(CopyToRioTest, ThePlayerGetsTheNameTheDiskPanelLists) {
  struct Case {
    const char *host, *listed;
    size_t questions;  // "already on Rio" when the listed name is there: [2] for the
                       // marked file, then for the cursor's, the same
  };
  const Case cases[] = {
      {"ab:cd.mp3", "ab:cd.mp3", 0}, {"cd.mp3", "cd.mp3", 2}, {"x:y.mp3", "x?y.mp3", 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.host);
    ASSERT_TRUE(WUBO_reset_rio());
    seed_player({{"cd.mp3", 40000}});
    std::filesystem::remove_all(root_);
    std::filesystem::create_directory(root_);
    make_song(c.host, 2090, 7);
    refresh();
    mark_hd({c.listed});
    answers = {'2', '2'};
    F_copy_to_rio();
    EXPECT_EQ(boxes.size(), c.questions);
    std::vector<std::string> want = {"cd.mp3"};
    if (c.questions == 0) want.push_back(c.listed);
    EXPECT_EQ(stored_names(), want);
    EXPECT_EQ(size[0], 40000u) << "the player's cd.mp3 is still the old one";
  }
}

// A player of 11 blocks: block 0, song.mp3 (6 blocks) and 4 free.
class NearlyFullTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    seed_player({{"song.mp3", 6 * 32768}});
    CDirHeader &h = cRio->m_cDirBlock.m_cDirHeader;
    h.m_usCount32KBlockAvailable = 11;
    h.m_usCount32KBlockRemaining = 4;
    ASSERT_TRUE(cRio->TxDirectory());
  }
};

TEST_F(NearlyFullTest, AReplacementThatFitsOnlyOnceTheOldFileIsGoneAsksFirst) {
  struct Case {
    size_t bytes;
    std::deque<int> answers;
    std::vector<std::string> boxes;
    uint32_t size_after;  // of the player's song.mp3
  };
  const std::string same = "There is already at least one \"song.mp3\" file on Rio.";
  const std::string first =
      "Not enough room to keep the old \"song.mp3\" until the new one is stored. Delete it first ?";
  const Case cases[] = {
      {3 * 32768, {'1'}, {same}, 3 * 32768},              // both fit: no second question
      {5 * 32768, {'1', 'y'}, {same, first}, 5 * 32768},  // yes: the old one goes first
      {5 * 32768, {'1', 'n'}, {same, first}, 6 * 32768},  // no: this file is left
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.answers.size() > 1 ? (char)c.answers[1] : '-');
    make_song("song.mp3", c.bytes, 8);
    refresh();
    mark_hd({"song.mp3"});
    answers = c.answers;
    F_copy_to_rio();
    ASSERT_EQ(boxes.size(), c.boxes.size());
    for (size_t i = 0; i < boxes.size(); i++) EXPECT_TRUE(has(boxes[i], c.boxes[i])) << boxes[i];
    EXPECT_EQ(stored_names(), std::vector<std::string>{"song.mp3"});
    EXPECT_EQ(size[0], c.size_after);
    // The player is as it began for the next case.
    if (c.size_after != 6 * 32768) {
      ASSERT_TRUE(WUBO_reset_rio());
      SetUp();
    }
  }
}

}  // namespace

namespace {

TEST_F(CommandTest, ANameWithAColonGoesUpAndComesBackByteForByte) {
  make_song("ab:cd.mp3", 70000, 5);
  const std::string sent = read_file(root_ + "/ab:cd.mp3");
  refresh();
  mark_hd({"ab:cd.mp3"});
  F_copy_to_rio();
  EXPECT_TRUE(boxes.empty()) << boxes[0];
  EXPECT_EQ(stored_names(), std::vector<std::string>{"ab:cd.mp3"});

  std::filesystem::create_directory(root_ + "/back");
  ASSERT_EQ(dos::chdir("c:/back"), 0);
  refresh();
  inuse = -1;
  selec = dev_row("ab:cd.mp3");
  F_copy_to_disk();
  EXPECT_TRUE(boxes.empty()) << boxes[0];
  EXPECT_EQ(read_file(root_ + "/back/ab:cd.mp3"), sent);
  ASSERT_EQ(dos::chdir("c:/"), 0);
}

}  // namespace

namespace {

// Files named as music without an MPEG stream in them: one question for the
// batch, asked before the conversion's; [1] (the first answer) leaves them
// out, and a batch left with nothing says so; [2] sends them byte for byte;
// [3] cancels the whole batch.
TEST_F(CopyToRioTest, FilesNamedAsMusicWithoutAStreamAreAskedAboutOnceForTheBatch) {
  const std::string one =
      "\"x.mp3\" is not an MPEG audio stream. Do you want to leave it out [1] or copy it as it "
      "is [2] ? (Press [3] to Cancel)";
  const std::string two =
      "2 files (\"x.mp3\", ...) are not MPEG audio streams. Do you want to leave them out [1] or "
      "copy them as they are [2] ? (Press [3] to Cancel)";
  const std::string convert = "Convert 1 file to MP3 at 128 kbit/s?";
  struct Case {
    std::vector<std::string> marked;
    std::deque<int> answers;
    std::vector<std::string> boxes;  // each box begins so
    std::vector<std::string> stored;
    int blocks;  // the progress total
  };
  const Case cases[] = {
      {{"x.mp3"}, {'1', 'x'}, {one, "x.mp3 is not an MPEG audio stream: not copied"}, {}, 0},
      {{"x.mp3"}, {'2'}, {one}, {"x.mp3"}, 2},
      {{"x.mp3"}, {'3'}, {one}, {}, 0},
      {{"x.mp3", "y.mp3"},
       {'1', 'x'},
       {two, "None of the 2 files is an MPEG audio stream: nothing copied"},
       {},
       0},
      // The song and the text file go; the files named as music do not.
      {{"song.mp3", "notes.txt", "x.mp3", "y.mp3"}, {'1'}, {two}, {"notes.txt", "song.mp3"}, 2},
      {{"song.mp3", "x.mp3", "y.mp3"}, {'2'}, {two}, {"song.mp3", "x.mp3", "y.mp3"}, 4},
      // The question about them first, then the conversion's.
      {{"loud.mp3", "song.mp3", "x.mp3"}, {'1', '3'}, {one, convert}, {"song.mp3"}, 1},
      {{"loud.mp3", "x.mp3"}, {'1', '3'}, {one, convert}, {}, 0},
      {{"loud.mp3", "song.mp3", "x.mp3"}, {'2', '4'}, {one, convert}, {}, 0},
  };
  TestFrames at320;
  at320.kbps = 320;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.marked.size() << " marked, " << (char)c.answers[0]);
    ASSERT_TRUE(WUBO_reset_rio());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directory(root_);
    make_file("x.mp3", 40000, 1);  // random bytes: no frame in sync
    drive_.put("y.mp3", std::string("a text file called y.mp3\n"));
    make_file("notes.txt", 700, 2);
    make_song("song.mp3", 3000, 3);
    drive_.put("loud.mp3", test_mpeg_frames(at320));
    refresh();
    for (const std::string &n : c.marked) hd_choosen[hd_row(n.c_str())] = 1;
    answers = c.answers;
    total_afaire = 0;
    F_copy_to_rio();
    ASSERT_EQ(boxes.size(), c.boxes.size());
    for (size_t i = 0; i < boxes.size(); i++)
      EXPECT_EQ(0u, boxes[i].rfind(c.boxes[i], 0)) << boxes[i];
    EXPECT_TRUE(answers.empty());
    std::vector<std::string> stored = stored_names();
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, c.stored);
    EXPECT_EQ(total_afaire, c.blocks);
    // As they are: every byte, the PC's file unchanged.
    if (std::find(stored.begin(), stored.end(), "x.mp3") != stored.end()) {
      std::filesystem::create_directories(root_ + "/down");
      char back[] = "c:/down/x.mp3";
      ASSERT_TRUE(cRio->RxFile(back, nullptr)) << last_error;
      EXPECT_EQ(read_file(root_ + "/down/x.mp3"), read_file(root_ + "/x.mp3"));
    }
  }
}

}  // namespace

namespace {

// A progress hook that has the window take a new size while block 1 of the
// first file goes, and keeps the picture as it stood right after.
struct ResizeAt {
  static inline std::string box, right_row, top_row;
  static inline int seen = 0;
  static void hook(int fait, int afaire) {
    refresh_indic(fait, afaire);
    if (seen++ != 1) return;
    headless::resize(132, 43);
    box = box_text();
    top_row = headless::row(1);
    right_row = headless::text(67, 8, 65);
  }
};

TEST_F(CopyToRioTest, ANewWindowSizeShowsThePanelsAndTheProgressWindowAtOnce) {
  make_song("a.mp3", 70000);  // 3 blocks
  refresh();
  mark_hd({"a.mp3"});
  ResizeAt::seen = 0;
  console_on_resize(repaint_screen);  // as the program does at start-up
  set_progress_hook(ResizeAt::hook);
  F_copy_to_rio();
  set_progress_hook(refresh_indic);
  EXPECT_EQ(stored_names(), std::vector<std::string>{"a.mp3"});
  // The frame spans the new width, the disk panel's first row is in place
  // and the window, centred, shows the block just begun.
  EXPECT_EQ(ResizeAt::top_row, "\xDA" + std::string(130, '\xC4') + "\xBF");
  EXPECT_EQ(ResizeAt::right_row.substr(0, 13), "a.mp3 -- 7000");
  EXPECT_EQ(ResizeAt::box.substr(0, 18), "Copying \"a.mp3\"...");
  EXPECT_NE(ResizeAt::box.find("   1/   3"), std::string::npos) << ResizeAt::box;
}

}  // namespace

namespace {

// A progress hook that keeps the code point of the first cell of the file's
// name in the window ("Copying \"" takes columns 10 to 18 of row 7).
struct NameCell {
  static inline uint32_t first = 0;
  static void hook(int fait, int afaire) {
    refresh_indic(fait, afaire);
    first = console_glyphs(vtxt)[6 * text_cols() + 18];
  }
};

TEST_F(CopyToRioTest, OnAUtf8TerminalTheProgressWindowNamesTheFileAsThePCDoes) {
  make_song("\xE6\x97\xA5\xE6\x9C\xAC.mp3", 40000);  // 日本.mp3
  console_set_unicode(true);
  refresh();
  mark_hd({"??.mp3"});
  NameCell::first = 0;
  set_progress_hook(NameCell::hook);
  F_copy_to_rio();
  set_progress_hook(refresh_indic);
  EXPECT_EQ(0x65E5u, NameCell::first);
  // The player keeps the CP437 name.
  EXPECT_EQ(stored_names(), std::vector<std::string>{"??.mp3"});
}

}  // namespace
