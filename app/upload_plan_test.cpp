// The upload's plan: which files go as they are, which as their audio
// frames, which are refused and why.
#include "app/upload_plan.h"

#include <gtest/gtest.h>

#include <string>

#include "audio/test_audio.h"
#include "platform/test_support.h"

namespace {

// Fills one drive with files whose names and contents agree or clash in different ways, then
// checks each row for its kind, byte range, refusal text and gaps.
TEST(UploadPlan, MusicGoesAsItsFramesOtherFilesAsTheyAre) {
  TempDrive drive;
  const std::string tone = test_mp3_tone(1.0, 128);
  drive.put("tagged.mp3", tone);
  TestTags tags;
  tags.artist = "Ann";
  tags.picture_bytes = 200 * 1024;
  tags.id3v1 = true;
  ASSERT_EQ(1, test_tag_mp3(drive.host("tagged.mp3"), tags));
  const int64_t tagged_size = (int64_t)drive.get("tagged.mp3").size();
  drive.put("song.bin", drive.get("tagged.mp3"));
  drive.put("notes.txt", "words");
  drive.put("x.mp3", "a text file, named as music");
  TestFrames at320;
  at320.kbps = 320;
  drive.put("loud.mp3", test_mpeg_frames(at320));
  ASSERT_EQ(1, test_write_sound(drive.host("song.flac"), "flac", 0.5));
  drive.put("flac.dat", drive.get("song.flac"));
  // An empty file has no frames to find, so its name alone must make it a refusal and not an
  // upload of zero bytes.
  drive.put("empty.mp3", "");
  // MPEG frames after other data: music when named so, else bytes as any.
  std::string pdf = "%PDF-1.4\n";
  while (pdf.size() < 20000) pdf += "1 0 obj << /Type /Page >> endobj\n";
  const std::string frames = test_mpeg_frames(TestFrames());
  // Both names get the same bytes, so only the extension can part their verdicts. The filler is a
  // first line of 9 bytes and 606 lines of 33, 20007 in all, which is the offset expected of
  // doc.mp3; the trailer after the frames must fall outside its length.
  drive.put("doc.pdf", pdf + frames + "%%EOF\n");
  drive.put("doc.mp3", pdf + frames + "%%EOF\n");
  drive.put("disk.img", std::string(4096, '\0') + test_mpeg_frames(at320));
  // Two streams with 300 zero bytes between them: the planned range spans both and the hole, and
  // upload_gaps must then name the hole.
  drive.put("joined.mp3", frames + std::string(300, '\0') + frames);

  // The tone sits between a tag in front, whose size is not computed here, and the 128 bytes of an
  // ID3v1 tag behind, so its start is counted back from the end of the file.
  const int64_t start = tagged_size - 128 - (int64_t)tone.size();
  const struct {
    const char *file;
    bool keep_tags;
    int kind;
    int64_t offset, length;
    const char *why;
  } cases[] = {
      {"tagged.mp3", false, UPLOAD_AUDIO, start, (int64_t)tone.size(), ""},
      {"tagged.mp3", true, UPLOAD_AUDIO, 0, -1, ""},
      {"song.bin", false, UPLOAD_AUDIO, start, (int64_t)tone.size(), ""},  // told by its content
      {"notes.txt", false, UPLOAD_BYTES, 0, -1, ""},
      {"x.mp3", false, UPLOAD_NOT_AUDIO, 0, -1, "x.mp3 is not an MPEG audio stream"},
      {"empty.mp3", false, UPLOAD_NOT_AUDIO, 0, -1, "empty.mp3 is not an MPEG audio stream"},
      {"loud.mp3", false, UPLOAD_CONVERT, 0, -1,
       "loud.mp3: 320 kbit/s is above what the player plays"},
      {"loud.mp3", true, UPLOAD_CONVERT, 0, -1,
       "loud.mp3: 320 kbit/s is above what the player plays"},
      {"song.flac", false, UPLOAD_CONVERT, 0, -1, "song.flac: the player does not play FLAC"},
      {"flac.dat", false, UPLOAD_CONVERT, 0, -1, "flac.dat: the player does not play FLAC"},
      {"gone.mp3", false, UPLOAD_BYTES, 0, -1, ""},  // the upload says why it cannot be read
      {"doc.pdf", false, UPLOAD_BYTES, 0, -1, ""},
      {"doc.mp3", false, UPLOAD_AUDIO, (int64_t)pdf.size(), (int64_t)frames.size(), ""},
      {"disk.img", false, UPLOAD_BYTES, 0, -1, ""},
      {"joined.mp3", false, UPLOAD_AUDIO, 0, 2 * (int64_t)frames.size() + 300, ""},
  };
  for (const auto &c : cases) {
    // The suffix tells apart the two rows that tagged.mp3 and loud.mp3 each have.
    SCOPED_TRACE(std::string(c.file) + (c.keep_tags ? " --keep-tags" : ""));
    UploadPlan p;
    plan_upload(("c:/" + std::string(c.file)).c_str(), c.file, c.keep_tags, &p);
    EXPECT_EQ(c.kind, p.kind);
    EXPECT_EQ(c.offset, p.offset);
    EXPECT_EQ(c.length, p.length);
    EXPECT_STREQ(c.why, p.why);
    // The zero bytes inside the stream are left out; nothing else is.
    const auto gaps = upload_gaps(p);
    // Gaps are counted from the start of the file, not from the plan's offset; the two agree here
    // because the joined stream begins at 0.
    if (std::string(c.file) == "joined.mp3" && !c.keep_tags)
      EXPECT_EQ(gaps, (std::vector<std::pair<int64_t, int64_t>>{{(int64_t)frames.size(), 300}}));
    else
      EXPECT_TRUE(gaps.empty());
  }
}

TEST(UploadPlan, AnMp4NotNamedAsMusicIsJudgedOnlyWhenItsBrandIsOneOfAudio) {
  if (!have_program("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
  TempDrive drive;
  const std::string tone = "sine=f=440:d=0.5";
  ASSERT_EQ(0, run_program({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", tone,
                            "-c:a", "aac", drive.host("tone.m4a")}));
  ASSERT_EQ(0, run_program({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                            "testsrc=d=0.5:s=32x32", "-f", "lavfi", "-i", tone, "-c:v", "mpeg4",
                            "-c:a", "aac", drive.host("clip.mov")}));
  // The sound-only MP4 loses its music name and must still be told by its content, while clip.mov,
  // with a video track beside the same tone, must go as plain bytes.
  drive.put("tone.dat", drive.get("tone.m4a"));
  for (const auto &[file, kind] :
       {std::pair{"tone.dat", UPLOAD_CONVERT}, std::pair{"clip.mov", UPLOAD_BYTES}}) {
    SCOPED_TRACE(file);
    UploadPlan p;
    plan_upload(("c:/" + std::string(file)).c_str(), file, false, &p);
    EXPECT_EQ(kind, p.kind);
  }
}

}  // namespace
